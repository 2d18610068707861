// The simulated watch's debug UART, end to end: the firmware's host image
// runs as a process whose standard input is the UART's receive line and
// whose standard output carries what the UART sends. The image announces its
// start-up ("BOOT", then "PostSchedulerInit") and the debug shell answers a
// line typed on the UART.
//
// The image runs on the wall clock (real-time mode), so the waits here only
// bound how long a broken system may take to fail.

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One framed JSON line as the UART carries it.
std::string Framed(const std::string& json) { return "\x02" + json + "\r\n\x03"; }

// The image with pipes on its standard input and output; killed when
// dropped.
class Image {
 public:
  explicit Image(const std::string& root) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(out[1], STDERR_FILENO);
      ::close(in[1]);
      ::close(out[0]);
      ::setenv("VEK_SIM_ROOT", root.c_str(), 1);
      ::setenv("VEK_SIM_REALTIME", "1", 1);
      ::execl(VEK_MCU_FIRMWARE, VEK_MCU_FIRMWARE, static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    uart_in_ = in[1];
    out_ = out[0];
  }
  ~Image() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (uart_in_ >= 0) ::close(uart_in_);
    if (out_ >= 0) ::close(out_);
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  bool started() const { return pid_ > 0 && uart_in_ >= 0 && out_ >= 0; }

  // Types `text` on the UART.
  bool Type(const std::string& text) {
    return ::write(uart_in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // Reads the output until it holds `text` after position `from`, or until
  // `limit` passes or the output ends; the position after it, or npos.
  size_t WaitFor(const std::string& text, size_t from = 0, Clock::duration limit = 30s) {
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
      const size_t at = output_.find(text, from);
      if (at != std::string::npos) return at + text.size();
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::string::npos;
      pollfd fd{out_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof(buffer));
      if (n <= 0) return std::string::npos;  // the image has gone
      output_.append(buffer, static_cast<size_t>(n));
    }
  }

  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int uart_in_ = -1;
  int out_ = -1;
  std::string output_;
};

class DebugUartShellE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A write to an image that has gone fails instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    root_ = fs::temp_directory_path() / ("vek_uart_e2e_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::chmod(root_.c_str(), 0700);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(DebugUartShellE2eTest, StartUpEventsThenTheShellAnswersALineTypedOnTheUart) {
  const std::string boot = Framed(R"({"type": "event", "name": "BOOT"})");
  const std::string post = Framed(R"({"type": "event", "name": "PostSchedulerInit"})");
  const std::string ack = Framed(R"({"type": "ack", "name": "help", "status": 0})");
  const std::string listed = Framed(
      R"({"type": "stream", "name": "help", "value": {"name": "help", "args": 0, "doc": "List available RPCs"}})");
  const std::string reply =
      Framed(R"({"type": "rpc", "name": "help", "status": 0, "value": null})");

  Image image(root_.string());
  ASSERT_TRUE(image.started());
  const size_t after_boot = image.WaitFor(boot);
  ASSERT_NE(after_boot, std::string::npos) << "no BOOT event in:\n" << image.output();
  const size_t after_post = image.WaitFor(post, after_boot);
  ASSERT_NE(after_post, std::string::npos) << "no PostSchedulerInit after BOOT in:\n"
                                           << image.output();

  ASSERT_TRUE(image.Type("help\r\n"));
  const size_t after_ack = image.WaitFor(ack, after_post);
  ASSERT_NE(after_ack, std::string::npos) << "no acknowledgement in:\n" << image.output();
  const size_t after_listed = image.WaitFor(listed, after_ack);
  EXPECT_NE(after_listed, std::string::npos) << "help lists no help in:\n" << image.output();
  EXPECT_NE(image.WaitFor(reply, after_ack), std::string::npos) << "no reply in:\n"
                                                                << image.output();

  // Built with the sanitizers, the image reports what it caught here.
  for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
    EXPECT_EQ(image.output().find(report), std::string::npos) << "the image reports " << report;
  }
}

}  // namespace
