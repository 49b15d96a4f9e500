/*
 * Downloads an update's installer straight into a new file in a private folder, reporting each
 * piece, then checks the minisign signature of the file as it lies on disk before starting it
 * detached and ending the process. The file is closed before verification and start, since a
 * program cannot be started while a descriptor writes to it. Any failure in download, close or
 * verification returns an Error before the installer is started.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "update_installer.h"
#include "webframe/updater.h"

namespace webframe {
namespace {

using namespace std::chrono_literals;

// A download may take long; one that stalls may not.
constexpr auto kDownloadStallTimeout = 60s;
constexpr const char* kInstallerFileName = "installer";

// Loops over partial writes and interrupted calls; for example, a 10000-byte span of which write
// takes 4096 goes round again with the remaining 5904.
Status write_all(int fd, std::span<const uint8_t> bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Error::from_errno(errno, "write " + path.string());
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return {};
}

// The installer's file, open for writing; closed when destroyed.
class InstallerFile {
 public:
  static ErrorOr<InstallerFile> create(const std::filesystem::path& path) {
    // O_EXCL and O_NOFOLLOW refuse a file or symbolic link already at the path; mode 0700 lets
    // only the owner run it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0) return Error::from_errno(errno, "create " + path.string());
    return InstallerFile(fd, path);
  }
  // The moved-from object holds -1, so only one of the two closes the descriptor.
  InstallerFile(InstallerFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(other.path_) {}
  InstallerFile& operator=(InstallerFile&&) = delete;
  ~InstallerFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  Status write(std::span<const uint8_t> bytes) { return write_all(fd_, bytes, path_); }
  // A program cannot be started while a descriptor writes to it.
  Status close() {
    // The descriptor is cleared first, so the destructor does not close it again even when this
    // close fails.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return Error::from_errno(errno, "write " + path_.string());
    return {};
  }

 private:
  InstallerFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

}  // namespace

Error Update::download_and_install(const DownloadChunkCallback& on_chunk,
                                   const DownloadFinishedCallback& on_finished) {
  // Written straight into a folder no one else may enter, and verified as it
  // lies there: the file that starts is the file that was verified.
  auto directory = TRY(detail::PrivateDirectory::create());
  const std::filesystem::path installer = directory.path() / kInstallerFileName;
  auto file = TRY(InstallerFile::create(installer));

  // A copy of the client's options, so the stall timeout and Accept header apply only to this
  // download.
  HttpClientOptions options = client_;
  options.stall_timeout = kDownloadStallTimeout;
  options.headers.push_back("Accept: application/octet-stream");
  auto client = TRY(HttpClient::create(std::move(options)));
  std::optional<uint64_t> total;
  Status downloaded = client.get(
      download_url_,
      [&](const HttpResponseHead& head) -> Status {
        // A status outside 2xx stops the download before any byte is written.
        if (head.status < 200 || head.status > 299)
          return Error("`Download request failed with status: " + http_status_text(head.status) + "`");
        // The length may be absent, in which case on_chunk gets no total.
        total = head.content_length;
        return {};
      },
      [&](std::span<const uint8_t> piece) -> Status {
        TRY(file.write(piece));
        on_chunk(piece.size(), total);
        return {};
      });
  // Closed before either result is checked, so the descriptor is released on every path; a
  // download error is reported ahead of a close error.
  Status closed = file.close();
  TRY(downloaded);
  TRY(closed);
  on_finished();

  // Verification reads the closed file from disk, the same file that is then started.
  auto signature = MinisignSignature::from_base64(signature_);
  if (signature.is_error()) return Error("the update's signature could not be read: " + signature.error().message());
  if (auto verified = minisign_verify_file(public_key_, signature.value(), installer); verified.is_error())
    return Error("the update's signature is not valid: " + verified.error().message());

  // before_exit_ runs before the installer starts and the process ends.
  before_exit_();
  detail::start_detached(installer);
  detail::end_process_for_installer();
}

}  // namespace webframe
