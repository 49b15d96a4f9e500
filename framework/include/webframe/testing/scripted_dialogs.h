// A scripted double of the native dialogs: tests queue the answers the next
// dialogs give and read back what was asked.
//
//   auto dialogs = std::make_shared<webframe::testing::ScriptedDialogs>();
//   builder.plugin(std::make_shared<webframe::DialogPlugin>(dialogs));
//   dialogs->choose({std::filesystem::path("/tmp/a.pdf")});
//   ... the code under test opens a file dialog and gets /tmp/a.pdf ...
//   EXPECT_EQ(dialogs->file_requests()[0].options.title, "Open document");
//
// A dialog without a queued answer panics, as a crashing native dialog would.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "webframe/dialogs.h"

namespace webframe::testing {

class ScriptedDialogs : public DialogBackend {
 public:
  using FileAnswer = ErrorOr<std::optional<std::vector<ChosenLocation>>>;
  struct FileRequest {
    FileDialogKind kind;
    FileDialogOptions options;
  };

  // Queues the answers of the next file dialogs, in order.
  void choose(std::vector<ChosenLocation> locations) { answer_file_dialog(std::optional(std::move(locations))); }
  void cancel() { answer_file_dialog(std::optional<std::vector<ChosenLocation>>()); }
  void answer_file_dialog(FileAnswer answer) {
    std::lock_guard lock(mutex_);
    file_answers_.push_back(std::move(answer));
  }
  // Queues the answers of the next message dialogs.
  void answer_message_dialog(ErrorOr<bool> answer) {
    std::lock_guard lock(mutex_);
    message_answers_.push_back(std::move(answer));
  }

  std::vector<FileRequest> file_requests() const {
    std::lock_guard lock(mutex_);
    return file_requests_;
  }
  std::vector<MessageDialogOptions> message_requests() const {
    std::lock_guard lock(mutex_);
    return message_requests_;
  }

  FileAnswer file_dialog(const AppHandle&, FileDialogKind kind, const FileDialogOptions& options) override {
    std::lock_guard lock(mutex_);
    file_requests_.push_back({kind, options});
    if (file_answers_.empty()) panic("ScriptedDialogs: a file dialog without a scripted answer");
    FileAnswer answer = std::move(file_answers_.front());
    file_answers_.pop_front();
    return answer;
  }

  ErrorOr<bool> message_dialog(const AppHandle&, const MessageDialogOptions& options) override {
    std::lock_guard lock(mutex_);
    message_requests_.push_back(options);
    if (message_answers_.empty()) panic("ScriptedDialogs: a message dialog without a scripted answer");
    ErrorOr<bool> answer = std::move(message_answers_.front());
    message_answers_.pop_front();
    return answer;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<FileAnswer> file_answers_;
  std::deque<ErrorOr<bool>> message_answers_;
  std::vector<FileRequest> file_requests_;
  std::vector<MessageDialogOptions> message_requests_;
};

}  // namespace webframe::testing
