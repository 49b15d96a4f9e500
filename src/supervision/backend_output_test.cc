/*
 * Checks the handshake parser against a table of lines, then feeds the stdout and stderr readers
 * from in-memory pipes and compares what they echo to standard error, what they append to the
 * logs, and what reaches the handshake channel. Each reader runs to the end of its pipe on the
 * test's own thread, so every check happens after the stream is done.
 */
#include "supervision/backend_output.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "storage/host_log.h"
#include "supervision/testing/string_pipe.h"
#include "testing/test_data_dir.h"

namespace tavrin {
namespace {

using testing::StringPipe;

// Two cases show that only top-level keys are checked for duplicates: the nested object with "y"
// twice still passes. A fraction such as 80.0 is refused because the parser reads it as a
// floating-point number, not an integer.
TEST(HandshakeLineTest, Table) {
  struct Case {
    std::string line;
    std::optional<SidecarBoundMessage> expected;
  } cases[] = {
      {R"(TAVRIN_SIDECAR_BOUND {"port":4123,"launch_id":"abc"})", SidecarBoundMessage{4123, "abc"}},
      {R"(TAVRIN_SIDECAR_BOUND {"launch_id":"abc","port":4123})", SidecarBoundMessage{4123, "abc"}},
      {R"(TAVRIN_SIDECAR_BOUND [4123,"abc"])", SidecarBoundMessage{4123, "abc"}},
      {R"(TAVRIN_SIDECAR_BOUND {"port":1,"launch_id":"a","version":"1.2","x":{"y":1,"y":2}})",
       SidecarBoundMessage{1, "a"}},
      {"TAVRIN_SIDECAR_BOUND  \t{\"port\":65535,\"launch_id\":\"a\\\"b\\u00fc\"} \r\t",
       SidecarBoundMessage{65535, "a\"b\xC3\xBC"}},
      // Refused later by the launcher, but a valid record here.
      {R"(TAVRIN_SIDECAR_BOUND {"port":0,"launch_id":"other"})", SidecarBoundMessage{0, "other"}},
      // Not a record.
      {R"(TAVRIN_SIDECAR_BOUND {"port":1,"port":2,"launch_id":"a"})", std::nullopt},
      {R"(TAVRIN_SIDECAR_BOUND {"port":1,"launch_id":"a","launch_id":"a"})", std::nullopt},
      {R"(TAVRIN_SIDECAR_BOUND {"port":70000,"launch_id":"a"})", std::nullopt},
      {R"(TAVRIN_SIDECAR_BOUND {"port":1.5,"launch_id":"a"})", std::nullopt},
      {R"(TAVRIN_SIDECAR_BOUND {"port":80.0,"launch_id":"a"})", std::nullopt},
      {R"(TAVRIN_SIDECAR_BOUND {"port":-1,"launch_id":"a"})", std::nullopt},
      {R"(TAVRIN_SIDECAR_BOUND {"port":"80","launch_id":"a"})", std::nullopt},
      {R"(TAVRIN_SIDECAR_BOUND {"port":80,"launch_id":5})", std::nullopt},
      {R"(TAVRIN_SIDECAR_BOUND {"port":80})", std::nullopt},
      {R"(TAVRIN_SIDECAR_BOUND ["abc",80])", std::nullopt},
      {R"(TAVRIN_SIDECAR_BOUND [80,"abc",1])", std::nullopt},
      {R"(TAVRIN_SIDECAR_BOUND {"port":80,"launch_id":"a",})", std::nullopt},
      {R"(TAVRIN_SIDECAR_BOUND {"port":80,"launch_id":"a"} {})", std::nullopt},
      {R"(TAVRIN_SIDECAR_BOUND {"port":80,"launch_id":"a"} x)", std::nullopt},
      {R"(TAVRIN_SIDECAR_BOUND{"port":80,"launch_id":"a"})", std::nullopt},
      {R"(log: TAVRIN_SIDECAR_BOUND {"port":80,"launch_id":"a"})", std::nullopt},
      {R"( TAVRIN_SIDECAR_BOUND {"port":80,"launch_id":"a"})", std::nullopt},
      {"TAVRIN_SIDECAR_BOUND ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_handshake_line(c.line), c.expected) << c.line;
}

class BackendOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::clear_test_data_dir(); }

  // The log is read in binary mode so that a carriage return kept on a last line survives the
  // comparison.
  static std::string log_file(std::string_view name) {
    std::ifstream in(logs_dir() / name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
};

TEST_F(BackendOutputTest, StdoutReaderHandsOverTheFirstHandshakeAndHidesIt) {
  const std::string handshake = R"(TAVRIN_SIDECAR_BOUND {"port":4123,"launch_id":"secret-id"})";
  const std::string refused = R"(TAVRIN_SIDECAR_BOUND {"port":70000,"launch_id":"x"})";
  // The chunks test read boundaries. "hello\r" ends a read and its line feed begins the next, so
  // the carriage return is still dropped. The handshake is split at byte 30 across two reads. The
  // 10000-byte line is longer than the 8192-byte read buffer, so it builds up over several reads.
  // "last\r" has no line feed, so it keeps its carriage return.
  StringPipe pipe({"hello\r", "\nbad \xFF byte\n\n", handshake.substr(0, 30), handshake.substr(30) + "\n" + refused,
                   "\n" + std::string(R"(TAVRIN_SIDECAR_BOUND {"port":1,"launch_id":"second"})") + "\n",
                   std::string(10000, 'x') + "\nlast\r"});
  auto channel = make_handshake_channel();

  ::testing::internal::CaptureStderr();
  pump_backend_stdout(std::move(channel.sender), pipe);
  std::string echoed = ::testing::internal::GetCapturedStderr();

  // A zero wait is enough here: the reader has already finished and sent the first valid
  // handshake.
  auto got = channel.receiver.receive_within(std::chrono::milliseconds(0));
  ASSERT_TRUE(std::holds_alternative<SidecarBoundMessage>(got));
  EXPECT_EQ(std::get<SidecarBoundMessage>(got), (SidecarBoundMessage{4123, "secret-id"}));
  const std::string long_line(10000, 'x');
  // Byte 0xFF comes out as EF BF BD (U+FFFD). The blank line is echoed as the bare prefix. The
  // port-70000 line is not a valid record, so it is echoed like any other line. The "second"
  // handshake is never echoed.
  EXPECT_EQ(echoed, "[backend] hello\n[backend] bad \xEF\xBF\xBD byte\n[backend] \n[backend] " + refused +
                        "\n[backend] " + long_line + "\n[backend] last\r\n");
  // "sidecar listener bound" appears twice, for the first and the second valid handshake. The note
  // is still written after the sender has been released; only the channel send stops.
  EXPECT_EQ(log_file(kSidecarStdoutLog), "hello\nbad \xEF\xBF\xBD byte\n\nsidecar listener bound\n" + refused +
                                             "\nsidecar listener bound\n" + long_line + "\nlast\r\n");
  EXPECT_EQ(echoed.find("secret-id"), std::string::npos);
}

TEST_F(BackendOutputTest, StdoutEndingWithoutHandshakeClosesTheChannel) {
  StringPipe pipe({"starting\n", "crashed"});
  auto channel = make_handshake_channel();
  ::testing::internal::CaptureStderr();
  pump_backend_stdout(std::move(channel.sender), pipe);
  ::testing::internal::GetCapturedStderr();
  // With no handshake, the sender is released when the stream ends, so the receiver gets Closed
  // straight away instead of timing out.
  EXPECT_EQ(std::get<HandshakeReceiver::Failure>(channel.receiver.receive_within(std::chrono::milliseconds(0))),
            HandshakeReceiver::Failure::Closed);
}

TEST_F(BackendOutputTest, StderrReaderEchoesAndLogsEveryLine) {
  // The stderr reader does not look for handshakes. The unterminated handshake-like text is still
  // passed on as a last line.
  StringPipe pipe({"Traceback\r\n  File \"x\"\n", R"(TAVRIN_SIDECAR_BOUND {"port":1,"launch_id":"a"})"});
  ::testing::internal::CaptureStderr();
  pump_backend_stderr(pipe);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[backend:err] Traceback\n[backend:err]   File \"x\"\n"
            "[backend:err] TAVRIN_SIDECAR_BOUND {\"port\":1,\"launch_id\":\"a\"}\n");
  EXPECT_EQ(log_file(kSidecarStderrLog),
            "Traceback\n  File \"x\"\nTAVRIN_SIDECAR_BOUND {\"port\":1,\"launch_id\":\"a\"}\n");
  // The stderr reader writes only to its own log file.
  EXPECT_FALSE(std::filesystem::exists(logs_dir() / kSidecarStdoutLog));
}

}  // namespace
}  // namespace tavrin
