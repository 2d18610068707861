// The MCU UART reader: framing, dispatch by type, the "log" and "stream"
// handlers, and the reopen on unexpected events (over a pty).
#include "mcu_supervisord/mcu_log/mcu_uart.h"

#include <android/log.h>
#include <android/log_capture.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace mcu_supervisord {
namespace {

using vek::android_log::ScopedCapture;

// Same layout as the line Dispatch() rebuilds, so a recorded line can be compared directly with
// the bytes sent.
std::string Frame(const std::string& json) { return "\x02" + json + "\r\n\x03"; }

// Keeps what it was handed, in call order. Despite its name, `names` holds each frame's "msg"
// value, or an empty string when there is none.
class Recorder : public McuUartHandler {
 public:
  void handle(const std::string& line, const Json::Value& json) override {
    lines.push_back(line);
    names.push_back(json.get("msg", "").asString());
  }
  std::vector<std::string> lines;
  std::vector<std::string> names;
};

TEST(McuUart, LogLineGivesOneMcuLine) {
  ScopedCapture capture;
  McuLogDecoderAndLogger decoder("MCU", nullptr);
  McuUartLogHandler handler(&decoder);
  McuUart uart(nullptr, "", B115200);
  uart.addHandler("log", &handler);
  const std::string frame =
      Frame(R"({"type":"log","path":"a.c","line":7,"time_ms":61000,"level":40,"msg":"hi"})");
  uart.HandleBytes(frame.data(), frame.size());
  const auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].tag, "MCU");
  EXPECT_EQ(entries[0].priority, ANDROID_LOG_ERROR);
  // "a.c:7" is 5 characters, padded with 27 spaces to the 32-wide column; 61000 ms is one minute
  // and one second.
  EXPECT_EQ(entries[0].text, "a.c:7" + std::string(27, ' ') + " 0:01:01.000 hi");

  capture.Clear();
  // Level 20 has no case of its own, and the absent members show the fallbacks: "(null)" for text,
  // 0 for the line and the time.
  const std::string defaults = Frame(R"({"type":"log","level":20})");
  uart.HandleBytes(defaults.data(), defaults.size());
  ASSERT_EQ(capture.Entries().size(), 1u);
  EXPECT_EQ(capture.Entries()[0].priority, ANDROID_LOG_INFO);
  EXPECT_EQ(capture.Entries()[0].text, "(null):0" + std::string(24, ' ') + " 0:00:00.000 (null)");
}

// One reader and its recorders serve all the steps below, so the counts add up from step to step
// and the order of the steps matters.
TEST(McuUart, Framing) {
  ScopedCapture capture;
  Recorder log, other, second;
  McuUart uart(nullptr, "", B115200);
  uart.addHandler("log", &log);
  uart.addHandler("log", &second);
  uart.addHandler("event", &other);
  const std::string a = Frame(R"({"type":"log","msg":"a"})");
  const std::string b = Frame(R"({"type":"log","msg":"b"})");
  // Garbage before a frame, two frames in one read, one split over two.
  std::string bytes = "zz" + a + b + a.substr(0, 5);
  // The last 5 bytes, 0x02 and `{"ty`, have no end marker yet and stay in the buffer until the
  // next call completes them.
  uart.HandleBytes(bytes.data(), bytes.size());
  EXPECT_EQ(log.names, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(capture.Contains("Dropping incomplete frame(s) of 2 bytes"));
  uart.HandleBytes(a.data() + 5, a.size() - 5);
  EXPECT_EQ(log.names, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(second.names, log.names);
  EXPECT_EQ(log.lines[0], a);
  EXPECT_TRUE(other.lines.empty());

  // A 0x03 without a 0x02 drops everything up to it; bad frames are dropped.
  capture.Clear();
  // The 4 dropped bytes are the three letters and the 0x03 itself. The last frame is valid but has
  // a type nobody registered, so it reaches no recorder.
  bytes = std::string("abc\x03") + Frame("{oops") + Frame("[1]") + Frame(R"({"msg":"x"})") +
          Frame(R"({"type":"nobody"})");
  uart.HandleBytes(bytes.data(), bytes.size());
  EXPECT_TRUE(capture.Contains("Dropping incomplete frame(s) of 4 bytes"));
  EXPECT_TRUE(capture.Contains("Failed to parse: {oops"));
  EXPECT_TRUE(capture.Contains("Non-object JSON received.  Possibly corrupted: [1]"));
  EXPECT_TRUE(capture.Contains("Type field missing.  Possibly corrupted: {\"msg\":\"x\"}"));
  EXPECT_EQ(log.names.size(), 3u);

  // A line nested past the JSON reader's limit is refused like any bad line.
  capture.Clear();
  // The frame is 3004 bytes long and must fit in kBufferSize to reach the parser at all; with a
  // smaller buffer this step would exercise the overflow path instead.
  bytes = Frame(std::string(1500, '[') + std::string(1500, ']'));
  uart.HandleBytes(bytes.data(), bytes.size());
  EXPECT_TRUE(capture.Contains("Failed to parse: [[["));
  EXPECT_EQ(log.names.size(), 3u);

  // A whole buffer without 0x03 is dropped; the next frame still comes.
  capture.Clear();
  // Exactly one full buffer, so the drop happens within this call. With one byte fewer, the 0x02
  // of the next frame would fill the buffer and be dropped with the flood, and that frame would be
  // lost.
  const std::string flood(McuUart::kBufferSize, 'x');
  uart.HandleBytes(flood.data(), flood.size());
  EXPECT_TRUE(capture.Contains("UART buffer overflowed. Dropping."));
  uart.HandleBytes(a.data(), a.size());
  EXPECT_EQ(log.names.size(), 4u);

  // Removed handlers are not called again, also when removed mid-dispatch.
  uart.removeHandler(&log);
  uart.HandleBytes(a.data(), a.size());
  EXPECT_EQ(log.names.size(), 4u);
  // Three frames before the flood, one after it and this one; `log` missed only the last.
  EXPECT_EQ(second.names.size(), 5u);
}

// The remover is registered first, so both handlers are already picked as targets when it runs,
// and the victim is held back only by the check made just before each call. The removal also
// happens on the thread that holds the dispatch lock.
TEST(McuUart, HandlerMayRemoveAnotherWhileDispatching) {
  Recorder victim;
  McuUart uart(nullptr, "", B115200);
  struct Remover : McuUartHandler {
    McuUart* uart;
    McuUartHandler* target;
    void handle(const std::string&, const Json::Value&) override { uart->removeHandler(target); }
  } remover;
  // Both pointers start out unset and must be filled in before the first frame arrives.
  remover.uart = &uart;
  remover.target = &victim;
  uart.addHandler("log", &remover);
  uart.addHandler("log", &victim);
  const std::string a = Frame(R"({"type":"log","msg":"a"})");
  uart.HandleBytes(a.data(), a.size());
  EXPECT_TRUE(victim.lines.empty());
}

// The base64 text of a packet with one plain entry "hello" and sequence 0.
constexpr char kStreamPacket[] = "CgkKBWhlbGxvEAIQAA==";

TEST(McuUart, StreamLines) {
  ScopedCapture capture;
  McuLogDecoderAndLogger decoder("MCU", nullptr);
  McuUartLogStreamHandler handler(&decoder, nullptr);
  McuUart uart(nullptr, "", B115200);
  uart.addHandler("stream", &handler);
  const std::string packet = kStreamPacket;
  // Both frames carry a valid packet, so only the name can be what keeps them out. They must not
  // use up the "first UART log" state either, which the next step relies on.
  std::string bytes = Frame(R"({"type":"stream","name":"DLOG","data":")" + packet + "\"}") +
                      Frame(R"({"type":"stream","name":"DBG","data":")" + packet + "\"}");
  uart.HandleBytes(bytes.data(), bytes.size());
  EXPECT_TRUE(capture.Entries().empty());

  // Has no name at all, which is accepted like "LOG".
  bytes = Frame(R"({"type":"stream","data":")" + packet + "\"}");
  uart.HandleBytes(bytes.data(), bytes.size());
  EXPECT_TRUE(capture.Contains("Received first UART log, closing DataLink log receiver"));
  EXPECT_EQ(capture.Texts("MCU"),
            std::vector<std::string>{std::string(32, ' ') + " 0:00:00.000 hello"});

  capture.Clear();
  // Only the first of the four prints. The others lack data, are not base64, or are too large: 260
  // 'A' characters are valid base64 for 195 bytes, more than kDecodeBufferSize.
  bytes = Frame(R"({"type":"stream","name":"LOG","data":")" + packet + "\"}") +
          Frame(R"({"type":"stream","name":"LOG"})") +
          Frame(R"({"type":"stream","data":"not base64!"})") +
          Frame(R"({"type":"stream","data":")" + std::string(260, 'A') + "\"}");
  uart.HandleBytes(bytes.data(), bytes.size());
  EXPECT_EQ(capture.Texts("MCU").size(), 1u);
  // The link receiver is closed on the first accepted packet only, not on later ones.
  EXPECT_FALSE(capture.Contains("Received first UART log"));
  EXPECT_TRUE(
      capture.Contains("Empty JSON data field: \x02{\"type\":\"stream\",\"name\":\"LOG\"}"));
  EXPECT_TRUE(capture.Contains("Invalid base64 encoded json data field: not base64!"));
  EXPECT_TRUE(capture.Contains("Failed to decode the LogEntries."));
}

// A pty stands for the UART: the test writes the MCU's side.
class McuUartPty : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    // The slave side can be opened by path only after grantpt() and unlockpt().
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    path_ = ptsname(master_);
  }
  // Runs after the test body's locals are gone, so the reader has closed its side before the
  // master closes.
  void TearDown() override { close(master_); }

  int master_ = -1;
  std::string path_;
};

TEST_F(McuUartPty, ReadsFromTheLoopAndReopensOnce) {
  // Declared before the reader, whose destructor still unregisters from the loop.
  IoLoop loop;
  Recorder log;
  McuUart uart(&loop, path_, B115200);
  ASSERT_TRUE(uart.Open());
  ScopedCapture capture;
  // The refused second call must leave the first descriptor working, which the read below
  // confirms.
  EXPECT_FALSE(uart.Open());
  EXPECT_TRUE(capture.Contains("Rejecting attempt to open MCU tty with an existing opened tty."));
  uart.addHandler("log", &log);
  const std::string a = Frame(R"({"type":"log","msg":"a"})");
  ASSERT_EQ(write(master_, a.data(), a.size()), static_cast<ssize_t>(a.size()));
  loop.PollOnce();
  EXPECT_EQ(log.names, std::vector<std::string>{"a"});

  // Called directly, since the pty itself has not hung up; with the master still open, the same
  // path can be opened again.
  uart.handleEvents(EPOLLIN | EPOLLHUP);
  EXPECT_TRUE(capture.Contains("McuUart: Unexpected events 0x11, reopening tty."));
  ASSERT_EQ(write(master_, a.data(), a.size()), static_cast<ssize_t>(a.size()));
  // Besides delivering the frame, this plain EPOLLIN clears the mark left by the reopen, so the
  // next unexpected event is again treated as the first.
  loop.PollOnce();
  EXPECT_EQ(log.names.size(), 2u);
  // An EPOLLIN in between: the next unexpected event reopens again.
  uart.handleEvents(EPOLLIN | EPOLLHUP);
  // The second unexpected event in a row ends the process. The death test runs it in a child
  // process, so the test's own reader survives.
  EXPECT_EXIT(uart.handleEvents(EPOLLIN | EPOLLHUP), ::testing::ExitedWithCode(1), "");
}

// The path fails before the null loop matters, so the message checked is the one from opening the
// device.
TEST(McuUartOpen, MissingDeviceFails) {
  ScopedCapture capture;
  McuUart uart(nullptr, "/nonexistent/tty", B115200);
  EXPECT_FALSE(uart.Open());
  EXPECT_TRUE(capture.Contains("Failed to open MCU tty '/nonexistent/tty'"));
}

}  // namespace
}  // namespace mcu_supervisord
