// Rule imports of every size, as the frontend's uploads arrive: the route
// answers each itself, and the kept-alive connection carries the next
// request.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "core/json.h"
#include "tests/backend_process.h"
#include "tests/raw_client.h"

namespace devbackend::testing {
namespace {

using namespace std::chrono_literals;

// One mebibyte, the unit in which SendImport streams the file and the case sizes are given.
constexpr size_t kMiB = 1024 * 1024;
constexpr const char* kBoundary = "----tavrin-import-test";

// A status of 0 with an empty body means no complete answer arrived within the timeout.
struct Answer {
  int status = 0;
  Json body;
};

// Reads one answer: its head, then as many body bytes as it announces.
Answer ReadAnswer(RawClient& client) {
  size_t body_start = std::string::npos;
  size_t length = 0;
  const std::string got = client.ReadUntil(
      [&](const std::string& so_far) {
        if (body_start == std::string::npos) {
          const size_t head_end = so_far.find("\r\n\r\n");
          if (head_end == std::string::npos) return false;
          // The 4 bytes skipped are the "\r\n\r\n" that end the head.
          body_start = head_end + 4;
          const size_t field = so_far.find("Content-Length: ");
          // A match past the head's end lies in the body, not in the head; an answer without the
          // field is treated as having no body and stops the reading.
          if (field == std::string::npos || field > head_end) return true;
          // 16 is the length of "Content-Length: ", so the number that follows is parsed.
          length = std::stoul(so_far.substr(field + 16));
        }
        return so_far.size() >= body_start + length;
      },
      30s);
  Answer answer;
  // A timeout before the head or the full body arrived returns the empty Answer.
  if (body_start == std::string::npos || got.size() < body_start + length) return answer;
  // The status is the number after the first space of the status line, e.g. "HTTP/1.1 413 ..."
  // gives 413.
  answer.status = std::stoi(got.substr(got.find(' ') + 1));
  // Parsing with exceptions disabled, so a body that is not JSON yields a discarded value instead
  // of throwing.
  answer.body = Json::parse(got.substr(body_start, length), nullptr, false);
  return answer;
}

// Every request carries the test token and launch id. Content-Type is left out when empty;
// Content-Length is always sent, 0 for a GET.
std::string Head(const std::string& request_line, size_t content_length, const std::string& content_type) {
  std::string head = request_line + "\r\nHost: 127.0.0.1\r\n";
  head += std::string("X-Tavrin-Token: ") + kTestToken + "\r\nX-Tavrin-Launch-Id: " + kTestLaunchId + "\r\n";
  if (!content_type.empty()) head += "Content-Type: " + content_type + "\r\n";
  return head + "Content-Length: " + std::to_string(content_length) + "\r\n\r\n";
}

// Sends a form whose part "file" is `first_line` followed by blank rows up
// to `file_size` bytes, a mebibyte at a time, as a browser streams a
// chosen file; the file is never held whole.
bool SendImport(RawClient& client, const std::string& first_line, size_t file_size) {
  const std::string before = std::string("--") + kBoundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"rules.csv\"\r\n"
                             "Content-Type: text/csv\r\n\r\n" + first_line;
  const std::string after = std::string("\r\n--") + kBoundary + "--\r\n";
  // The announced length is the part header, the whole file and the closing boundary. `file_size`
  // must not be smaller than `first_line`, or the subtraction wraps around.
  const size_t body_size = before.size() + (file_size - first_line.size()) + after.size();
  if (!client.Send(Head("POST /api/rules/import HTTP/1.1", body_size,
                        std::string("multipart/form-data; boundary=") + kBoundary) +
                   before)) {
    return false;
  }
  std::string rows(kMiB, ' ');
  // A newline every 64 bytes, starting at the 64th, turns the spaces into blank rows of 64
  // characters.
  for (size_t i = 64; i < rows.size(); i += 64) rows[i] = '\n';
  for (size_t left = file_size - first_line.size(); left > 0;) {
    const size_t piece = std::min(left, rows.size());
    if (!client.Send(rows.substr(0, piece))) return false;
    left -= piece;
  }
  return client.Send(after);
}

TEST(RuleImportApiTest, EverySizeGetsTheRoutesAnswerAndTheConnectionCarriesOn) {
  BackendProcess backend;
  struct Case {
    const char* name;
    size_t file_size;
    int status;
    std::string error_code;
  };
  // The limit is 1 MiB: one byte over it and a body far above it must both get the route's 413
  // with its error code, not a failure from the server.
  const Case cases[] = {
      {"within the limit", 4096, 200, ""},
      {"one byte over the limit", kMiB + 1, 413, "RULE_IMPORT_TOO_LARGE"},
      {"over the server's own cap for any body", 70 * kMiB, 413, "RULE_IMPORT_TOO_LARGE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection for each case, which the rule listing below then reuses for a second
    // request.
    RawClient client(backend.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(SendImport(client, "term\nAcme AG\n", c.file_size));
    const Answer imported = ReadAnswer(client);
    EXPECT_EQ(imported.status, c.status) << imported.body.dump();
    if (c.error_code.empty()) {
      EXPECT_EQ(imported.body["imported"], 1) << imported.body.dump();
    } else {
      EXPECT_EQ(imported.body["error_code"], c.error_code);
      EXPECT_EQ(imported.body["detail"], "The CSV exceeds the 1 MB import limit.");
    }

    ASSERT_TRUE(client.Send(Head("GET /api/rules HTTP/1.1", 0, "")));
    const Answer listed = ReadAnswer(client);
    EXPECT_EQ(listed.status, 200);
    // The backend is shared by all cases, so the count stays at the one rule added by the first
    // case.
    EXPECT_EQ(listed.body["rules"].size(), 1u) << "only the import within the limit added its rule";
  }
}

}  // namespace
}  // namespace devbackend::testing
