// The MCU's debug shell as a person meets it in the simulated watch: the
// link driver, the MCU from its reset behind the UART bridge (whose standard
// input is the debug UART's receive line), the DSP simulator and
// mcu_supervisord, which boots the MCU, laid out as sim/run-watch.sh does for typed input (deep
// sleep off). Commands go through sim/mcu-shell.py and the supervisor's shell bridge
// ("mcu_xrb_rpc", then the link's console channel); a line is also typed on
// the UART.
//
// The watch runs on the wall clock (real-time mode), so the waits here only
// bound how long a broken system may take to fail.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t Count(const std::vector<std::string>& lines, const std::string& text) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  });
}

std::string Ack(const std::string& name, int status) {
  return R"({"type": "ack", "name": ")" + name + R"(", "status": )" + std::to_string(status) + "}";
}
// The reply of `help rpc=<name>`: the command's documentation.
std::string DocReply(const std::string& name) {
  return R"({"type": "rpc", "name": "help", "status": 0, "value": {")" + name + R"(": )";
}

class McuShellE2eTest : public SimulatedWatchTest {
 protected:
  void SetUp() override {
    // A write to a program that has gone fails instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    SimulatedWatchTest::SetUp();
  }
  void TearDown() override {
    supervisor_.reset();
    dsp_.reset();
    if (uart_in_ >= 0) ::close(uart_in_);
    SimulatedWatchTest::TearDown();
  }

  // Lays out the root, starts the link driver, the MCU behind the UART
  // bridge with a pipe as its receive line, and the daemon; returns once the
  // daemon has set the MCU's deep sleep (off, so the MCU holds its wake
  // lock).
  void StartWatch() {
    auto [status, output] = RunProgram("bash", std::string(VEK_SOURCE_DIR) + "/sim/ap-root.sh " +
                                                   root_.string() + " " + VEK_BUILD_DIR);
    ASSERT_EQ(status, 0) << output;
    WriteInPlace("/dev/__properties__/persist.vendor.mcu_deep_sleep_enabled", "false");
    StartDriver(VEK_LINK_DRIVER);
    const std::string script = (root_ / "mcu_on_uart.sh").string();
    {
      std::ofstream out(script);
      out << "#!/bin/sh\nexec " << VEK_UART_BRIDGE << " /dev/ttyMCU0 " << VEK_MCU_BOOT_CHAIN
          << " --memory " << (root_ / "mcu_memory").string() << " " << VEK_MCU_FIRMWARE << "\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    int uart[2];
    ASSERT_EQ(::pipe(uart), 0);
    const std::string log = log_;
    firmware_ = std::make_unique<Process>(script.c_str(), root_.string(), [&uart, &log] {
      ::dup2(uart[0], STDIN_FILENO);
      ::close(uart[0]);
      ::close(uart[1]);
      FILE* out = std::freopen(log.c_str(), "a", stdout);
      if (out != nullptr) ::dup2(::fileno(stdout), STDERR_FILENO);
    });
    ::close(uart[0]);
    uart_in_ = uart[1];
    ASSERT_TRUE(firmware_->started());
    ASSERT_TRUE(WaitForFile("/dev/ttyMCU0")) << "the MCU's UART did not appear";
    // The DSP joins the image's DSP wire, as in the watch (a link with no DSP
    // would keep the MCU awake).
    dsp_ = std::make_unique<Process>(VEK_DSP_SIMULATOR, root_.string(), log_);
    ASSERT_TRUE(dsp_->started());
    supervisor_ = std::make_unique<Process>(VEK_MCU_SUPERVISORD, root_.string(), log_);
    ASSERT_TRUE(supervisor_->started());
    ASSERT_TRUE(WaitForOutput("Successfully configured deep sleep.", 120s))
        << "the supervisor did not set the MCU's deep sleep";
    ASSERT_TRUE(WaitForFile("/dev/socket/mcu_xrb_rpc"));
  }

  // Runs sim/mcu-shell.py with `input` on its standard input (--stdin), or
  // with `input` as its command line: what it printed, line by line.
  std::vector<std::string> Shell(const std::string& input, bool raw = true) {
    std::string args = std::string(VEK_SOURCE_DIR) + "/sim/mcu-shell.py --root '" + root_.string() +
                       "' --quiet 5 ";
    if (raw) {
      const std::string file = (root_ / "shell_input").string();
      std::ofstream(file, std::ios::binary) << input;
      args += "--stdin < '" + file + "'";
    } else {
      args += input;
    }
    return Lines(RunProgram("python3", args).second);
  }

  std::unique_ptr<Process> supervisor_;
  std::unique_ptr<Process> dsp_;
  int uart_in_ = -1;
};

// Every case written through the bridge gets the shell's acknowledgement or
// reply; none is lost, cut or joined to another. `help` lists every command
// with its documentation.
TEST_F(McuShellE2eTest, TheShellBridgeAnswersEveryLineAndHelpDocumentsEveryCommand) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());

  const std::vector<std::string> listing = Shell("help", false);
  std::vector<std::string> names;
  const std::string item = R"({"type": "stream", "name": "help", "value": {"name": ")";
  for (const std::string& line : listing) {
    if (line.rfind(item, 0) != 0) continue;
    names.push_back(line.substr(item.size(), line.find('"', item.size()) - item.size()));
    EXPECT_NE(line.find(R"(, "doc": ")"), std::string::npos) << "no documentation: " << line;
  }
  ASSERT_EQ(names.size(), 80u) << "help listed:\n" << ::testing::PrintToString(listing);
  EXPECT_EQ(Count(listing, R"({"type": "rpc", "name": "help", "status": 0, "value": null})"), 1u);

  struct Case {
    const char* what;
    std::string input;
    // A text each output line is searched for, and how many lines hold it.
    std::vector<std::pair<std::string, size_t>> expected;
  };
  std::string paste;
  std::vector<std::pair<std::string, size_t>> pasted = {{Ack("help", 0), 50}};
  for (size_t i = 0; i < 50; ++i) {
    paste += "help rpc=" + names[i] + "\r\n";
    pasted.push_back({DocReply(names[i]), 1});
  }
  // 4 KiB that are no text (but no line end or quote, so that no line
  // completes and none stays open): each byte outside the accepted set
  // (printable ASCII and tab) but Ctrl-C clears the line with an
  // acknowledgement; the last is one, so the command after them starts on an
  // empty line.
  std::string binary;
  size_t refused = 0;
  uint32_t state = 12345;
  for (int i = 0; i < 4096; ++i) {
    state = state * 1103515245u + 12345u;
    char c = i == 4095 ? '\x80' : static_cast<char>(state >> 24);
    if (c == '"' || c == '\r' || c == '\n') c = '\x80';
    const bool accepted = (c >= 0x20 && c <= 0x7e) || c == '\t';
    if (!accepted && c != '\x03') ++refused;
    binary.push_back(c);
  }
  binary += "\r\nhelp rpc=McuFault\r\n";
  const std::vector<Case> cases = {
      {"a 300-byte line",
       "help" + std::string(300 - 4 - 15, ' ') + "rpc=GpioWrite\r\n",
       {{Ack("help", 0), 1}, {DocReply("GpioWrite"), 1}}},
      // Beyond the 1500-byte line buffer: refused with the byte that did not
      // fit, and what follows is a line of its own.
      {"a 1600-byte line",
       std::string(1600, 'x') + "\r\n",
       {{Ack("", 8), 1}, {Ack(std::string(99, 'x'), 5), 1}}},
      {"a 50-line paste", paste, pasted},
      {"4 KiB of binary", binary, {{Ack("", 3), refused}, {DocReply("McuFault"), 1}}},
      {"a stray quote after a closed one",
       "help \"rpc=GpioRead\"x\r\n",
       {{Ack("", 3), 1}, {R"("type": "rpc")", 0}}},
      // A quote left open holds the line until the client goes; the bridge
      // then discards it, as the next case shows.
      {"a quote left open", "help \"rpc=GpioRead\r\n", {{"mcu-shell: no reply", 1}}},
      {"two commands in one write",
       "help rpc=GpioRead\r\nhelp rpc=I2cScan\r\n",
       {{Ack("help", 0), 2}, {DocReply("GpioRead"), 1}, {DocReply("I2cScan"), 1}}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> output = Shell(c.input);
    for (const auto& [text, times] : c.expected) {
      EXPECT_EQ(Count(output, text), times) << c.what << ": " << text << " in:\n"
                                            << ::testing::PrintToString(output);
    }
  }

  // A client killed in the middle of a line, then a new client: its command
  // is not joined to the line the other left.
  int sent[2];
  ASSERT_EQ(::pipe(sent), 0);
  const std::string socket_path = pathroot::Resolve("/dev/socket/mcu_xrb_rpc");
  const pid_t client = ::fork();
  if (client == 0) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::send(fd, "SablenBui", 9, 0) == 9) {
      (void)!::write(sent[1], "1", 1);
    }
    ::pause();
    std::_Exit(0);
  }
  ASSERT_GT(client, 0);
  ::close(sent[1]);
  char byte = 0;
  const bool client_sent = ::read(sent[0], &byte, 1) == 1;
  ::close(sent[0]);
  const size_t gone_before = Count(Lines(Output()), "disconnected");
  ::kill(client, SIGKILL);
  ::waitpid(client, nullptr, 0);
  ASSERT_TRUE(client_sent) << "the client could not write";
  ASSERT_TRUE(WaitUntil([&] { return Count(Lines(Output()), "disconnected") > gone_before; }, 30s));
  const std::vector<std::string> after = Shell("help rpc=TouchReset\r\n");
  EXPECT_EQ(Count(after, Ack("help", 0)), 1u) << ::testing::PrintToString(after);
  EXPECT_EQ(Count(after, DocReply("TouchReset")), 1u) << ::testing::PrintToString(after);
  EXPECT_EQ(Count(after, "SablenBui"), 0u) << ::testing::PrintToString(after);
  EXPECT_TRUE(supervisor_->running());
}

// With deep sleep off, as sim/run-watch.sh sets it for typed input, the MCU
// holds its wake lock and a line typed on the debug UART is answered in the
// booted watch.
TEST_F(McuShellE2eTest, ALineTypedOnTheUartIsAnsweredInTheBootedWatch) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  // The supervisor asked the MCU to hold its RPC wake lock.
  ASSERT_TRUE(WaitForOutput("WakeLockSet: LOCK", 30s));
  const std::string line = "help rpc=McuTrimVer\r\n";
  ASSERT_EQ(::write(uart_in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  EXPECT_TRUE(WaitForOutput(DocReply("McuTrimVer"), 30s)) << "no answer to the typed line";
  EXPECT_TRUE(supervisor_->running());
}

}  // namespace
}  // namespace vek::e2e
