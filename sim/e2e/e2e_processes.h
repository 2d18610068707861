#pragma once

// What an end-to-end test of the simulated watch needs: the firmware's host
// image and the link driver as child processes under a private path root,
// their joint output checked for sanitizer reports, a channel node opened as
// a program opens it, and an echo call to the firmware over a scoped
// connection of a link pool. The image can also run with its standard input
// and output on pipes: the debug UART's receive and send lines.
//
// The processes run on the wall clock (the firmware in real-time mode); the
// waits here only bound how long a broken system may take to fail.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"
#include "pathroot/pathroot.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/client.h"
#include "vek/shared/data_link/links.h"

namespace vek::e2e {

// An app id as the firmware's log writes it: "0x" and 16 lower-case digits.
inline std::string AppIdText(uint64_t app_id) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, app_id);
  return text;
}

// The whole of a file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The pid of a process running `program` (its executable's path) under the
// simulation root `root` (its VEK_SIM_ROOT), 0 when none does.
inline pid_t PidOfProgramUnderRoot(const std::string& program, const std::string& root) {
  const std::string root_entry = "VEK_SIM_ROOT=" + root;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_error;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", link_error);
    if (link_error || exe != std::filesystem::path(program)) continue;
    const std::string environment = ReadFile((entry.path() / "environ").string());
    for (size_t at = 0; at < environment.size();) {
      const size_t end = environment.find('\0', at);
      if (environment.compare(at, end - at, root_entry) == 0) return std::stoi(name);
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return 0;
}

// The lines of an AddressSanitizer or LeakSanitizer report that starts at
// `from` in `output`, taken out of the other processes' lines written
// meanwhile: the report's own "==pid==" lines, its stack frames and its
// section headings.
inline std::string SanitizerReportLines(const std::string& output, size_t from) {
  const size_t open = output.find("==", from);
  const size_t close = open == std::string::npos ? open : output.find("==", open + 2);
  const std::string pid_mark =
      close == std::string::npos ? std::string() : output.substr(open, close + 2 - open);
  static constexpr const char* kHeadings[] = {
      "READ of",     "WRITE of",     "freed by thread", "previously allocated by",
      "Thread T",    "SUMMARY:",     "Direct leak",     "Indirect leak",
      "Address",     "allocated by", "is located",      "0x",
      "Shadow bytes"};
  std::string lines;
  std::istringstream in(output.substr(from));
  std::string line;
  while (std::getline(in, line) && lines.size() < 12000) {
    const size_t text = line.find_first_not_of(' ');
    if (text == std::string::npos) continue;
    bool keep = !pid_mark.empty() && line.find(pid_mark) != std::string::npos;
    keep = keep || (line[text] == '#' && text > 0);
    for (const char* heading : kHeadings)
      keep = keep || line.compare(text, std::strlen(heading), heading) == 0;
    if (keep) lines += line + "\n";
  }
  return lines;
}

// Each sanitizer report found in `output` fails the test; `who` names the
// process(es) that wrote it.
inline void ExpectNoSanitizerReports(const std::string& output, const char* who) {
  for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
    const size_t at = output.find(report);
    if (at == std::string::npos) continue;
    // The report itself, from the start of its line.
    const size_t line = output.rfind('\n', at);
    const size_t from = line == std::string::npos ? 0 : line + 1;
    if (report[0] == 'r') {
      ADD_FAILURE() << who << " reports " << report << ":\n" << output.substr(from, 4000);
    } else {
      ADD_FAILURE() << who << " reports " << report << ":\n" << SanitizerReportLines(output, from);
    }
  }
}

// A child process with the simulation's environment; killed when dropped.
class Process {
 public:
  // Standard output and error appended to the file `log`.
  Process(const char* program, const std::string& root, const std::string& log)
      : Process(program, root, [&log] {
          FILE* out = std::freopen(log.c_str(), "a", stdout);
          if (out != nullptr) ::dup2(::fileno(stdout), STDERR_FILENO);
        }) {}
  // `in_child` runs in the child before the program starts: it sets up the
  // standard streams.
  template <typename InChild>
  Process(const char* program, const std::string& root, InChild in_child) {
    pid_ = ::fork();
    if (pid_ == 0) {
      in_child();
      ::setenv("VEK_SIM_ROOT", root.c_str(), 1);
      ::setenv("VEK_SIM_REALTIME", "1", 1);
      ::execl(program, program, static_cast<char*>(nullptr));
      std::_Exit(127);
    }
  }
  ~Process() { Kill(SIGKILL); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }
  void Kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // A "Vm..." line of the process's status in KiB (VmRSS, VmHWM), -1 when
  // it cannot be read.
  long MemoryKiB(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

// sim/run-watch.sh (`script`) with the programs of the build `build_dir`
// under `root` and the script's `options`, in a process group of its own,
// its console (standard output and error) appended to `log`; stopped when
// dropped.
class RunWatchScript {
 public:
  RunWatchScript(const char* script, const char* build_dir, const std::string& root,
                 const std::string& log, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"bash",    script,   "--no-build", "--build-dir",
                                     build_dir, "--root", root};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      std::FILE* out = std::freopen(log.c_str(), "a", stdout);
      if (out != nullptr) ::dup2(::fileno(stdout), STDERR_FILENO);
      std::FILE* in = std::freopen("/dev/null", "r", stdin);
      (void)in;
      ::unsetenv("VEK_SIM_ROOT");
      ::execv("/bin/bash", argv.data());
      std::_Exit(127);
    }
  }
  ~RunWatchScript() { Stop(); }
  RunWatchScript(const RunWatchScript&) = delete;
  RunWatchScript& operator=(const RunWatchScript&) = delete;

  bool started() const { return pid_ > 0; }
  // TERM first: the script stops what it started (for at most 20 s); then
  // the whole group.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 400 && ::waitpid(pid_, &status, WNOHANG) != pid_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A program whose standard input and output are pipes (the image's debug
// UART: what is typed on its receive line, what it sends); killed when
// dropped.
class PipedProcess {
 public:
  using Clock = std::chrono::steady_clock;

  PipedProcess(const char* program, const std::string& root) {
    int in[2], out[2];
    if (::pipe(in) != 0) return;
    if (::pipe(out) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    process_.emplace(program, root, [&in, &out] {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(out[1], STDERR_FILENO);
      ::close(in[1]);
      ::close(out[0]);
    });
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~PipedProcess() {
    if (process_.has_value()) process_->Kill(SIGKILL);
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;

  bool started() const {
    return process_.has_value() && process_->started() && in_ >= 0 && out_ >= 0;
  }

  // Writes `text` to the program's standard input.
  bool Type(const std::string& text) {
    return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // Reads the output until it holds `text` after position `from`, or until
  // `limit` passes or the output ends; the position after it, or npos.
  size_t WaitFor(const std::string& text, size_t from = 0,
                 Clock::duration limit = std::chrono::seconds(30)) {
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
      if (n <= 0) return std::string::npos;  // the program has gone
      output_.append(buffer, static_cast<size_t>(n));
    }
  }

  const std::string& output() const { return output_; }

 private:
  std::optional<Process> process_;
  int in_ = -1;
  int out_ = -1;
  std::string output_;
};

// A connected socket on the channel node at `path` (one datagram per
// message), with `flags` such as SOCK_NONBLOCK added to its type; -1 when it
// cannot be opened.
inline int ConnectNode(const std::string& path, int flags = 0) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | flags, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    ::close(fd);
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The channel node `name` ("/dev/...") under the current path root as a
// program opens it: blocking, a send held more than ten seconds fails.
inline int OpenNode(const char* name) {
  const int fd = ConnectNode(pathroot::Resolve(name));
  if (fd < 0) return -1;
  const timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  return fd;
}

// EchoMessage { string msg = 1; }
inline std::vector<std::byte> EchoMessage(const std::string& text) {
  std::vector<std::byte> bytes{std::byte{0x0A}, static_cast<std::byte>(text.size())};
  for (char c : text) bytes.push_back(static_cast<std::byte>(c));
  return bytes;
}

// Writes `text` to `path` under the path root by renaming a draft into
// place, so a simulated chip that looks for the file at any time finds it
// whole.
inline void WriteInPlace(const char* path, const std::string& text) {
  const std::filesystem::path target = pathroot::Resolve(path);
  const std::filesystem::path draft = target.string() + ".draft";
  {
    std::ofstream out(draft);
    out << text;
  }
  std::filesystem::rename(draft, target);
}

// The firmware and the link driver under a fresh path root.
class SimulatedWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    // Short: the link's sockets live under it.
    root_ = fs::temp_directory_path() / ("vek_e2e_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::chmod(root_.c_str(), 0700);
    log_ = (root_ / "processes.log").string();
    scoped_root_ = std::make_unique<pathroot::ScopedRoot>(root_.string());
  }

  void TearDown() override {
    driver_.reset();
    firmware_.reset();
    scoped_root_.reset();
    const std::string output = Output();
    // Built with the sanitizers, the processes report what they caught here.
    ExpectNoSanitizerReports(output, "a process");
    if (HasFailure()) std::printf("--- processes' output (tail)\n%s", Tail(output).c_str());
    std::filesystem::remove_all(root_);
  }

  std::string Output() const { return ReadFile(log_); }
  static std::string Tail(const std::string& text) {
    constexpr size_t kTail = 16 * 1024;
    return text.size() <= kTail ? text : text.substr(text.size() - kTail);
  }

  // Runs an application-processor program with `args` under the
  // simulation root and waits for it: its exit status and its output.
  std::pair<int, std::string> RunProgram(const char* program, const std::string& args) {
    const std::string command =
        "VEK_SIM_ROOT='" + root_.string() + "' " + program + " " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
  }

  // One MCU at a time: an earlier one is stopped before the next starts, so
  // that the two never serve the link's wire or the UART together.
  void StartFirmware(const char* program) {
    firmware_.reset();
    firmware_ = std::make_unique<Process>(program, root_.string(), log_);
    ASSERT_TRUE(firmware_->started());
  }
  void StartDriver(const char* program) {
    driver_ = std::make_unique<Process>(program, root_.string(), log_);
    ASSERT_TRUE(driver_->started());
  }
  // Asks `done` every `step` until it holds, for at most `limit`; its last
  // answer.
  template <typename Done>
  static bool WaitUntil(Done done, std::chrono::milliseconds limit,
                        std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
    for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += step) {
      if (done()) return true;
      std::this_thread::sleep_for(step);
    }
    return done();
  }
  // Waits (bounded by `limit`) until the processes' output holds `text`.
  bool WaitForOutput(const std::string& text,
                     std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return WaitUntil([&] { return Output().find(text) != std::string::npos; }, limit);
  }

  // Loads the application processor's part of the registry with `vud_tool`
  // (asked again while the link comes up), then waits for the framework's
  // "VUD Ready".
  ::testing::AssertionResult LoadRegistry(const char* vud_tool) {
    using namespace std::chrono_literals;
    auto [status, output] = RunProgram(vud_tool, "registry-set / loaded=1");
    for (int i = 0; i < 5 && status != 0; ++i) {
      std::tie(status, output) = RunProgram(vud_tool, "registry-set / loaded=1");
    }
    if (status != 0) return ::testing::AssertionFailure() << output;
    if (!WaitForOutput("\"VUD Ready\"", 20s))
      return ::testing::AssertionFailure() << "no \"VUD Ready\"";
    return ::testing::AssertionSuccess();
  }

  // Waits (bounded by `limit`) until `system_path` exists under the root.
  bool WaitForFile(const std::string& system_path,
                   std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    const std::string path = pathroot::Resolve(system_path);
    return WaitUntil([&] { return std::filesystem::exists(path); }, limit,
                     std::chrono::milliseconds(10));
  }
  // Starts the MCU behind the UART bridge (`script` runs mcu_uart_sim_bridge
  // on "/dev/ttyMCU0") and waits for its UART. A bridge that was killed left
  // its link to a pty that is gone or, by then, another program's: the link
  // goes first, so that only the new bridge's counts.
  void StartMcuBehindUart(const std::string& script) {
    firmware_.reset();
    std::error_code error;
    std::filesystem::remove(pathroot::Resolve("/dev/ttyMCU0"), error);
    ASSERT_NO_FATAL_FAILURE(StartFirmware(script.c_str()));
    ASSERT_TRUE(WaitForFile("/dev/ttyMCU0")) << "the MCU's UART did not appear";
  }

  // Waits (bounded) until the link driver serves "/dev/<node>".
  bool WaitForNode(const char* node) {
    return WaitForFile(std::string("/dev/") + node, std::chrono::seconds(30));
  }

  // One echo call over a fresh scoped connection: the answer's text, or a
  // description of what failed. `limit` bounds both the connection and the
  // answer.
  static std::string Echo(mcu_supervisord::DataLinkPool& pool, const std::string& text,
                          std::chrono::seconds limit = std::chrono::seconds(10)) {
    constexpr uint32_t kEchoService = pw::rpc::internal::Hash("pw.rpc.EchoService");
    constexpr uint32_t kEchoMethod = pw::rpc::internal::Hash("Echo");
    auto connection = mcu_supervisord::ScopedConnection::Create(
        pool, "E2eEcho", limit, mcu_supervisord::kFirmwareRpcChannel,
        vek::shared::data_link::kRpcPacketBytes);
    if (connection == nullptr) return "no connection";
    std::promise<std::string> answer;
    pw::rpc::RawUnaryReceiver call;
    const auto request = EchoMessage(text);
    const pw::Status sent = connection->client().InvokeUnary(
        call, connection->channel(), kEchoService, kEchoMethod, request,
        [&](pw::ConstByteSpan payload, pw::Status status) {
          if (!status.ok() || payload.size() < 2) {
            answer.set_value("status " + std::to_string(static_cast<int>(status.code())));
            return;
          }
          answer.set_value(
              std::string(reinterpret_cast<const char*>(payload.data()) + 2, payload.size() - 2));
        },
        [&](pw::Status status) {
          answer.set_value("error " + std::to_string(static_cast<int>(status.code())));
        });
    if (!sent.ok()) return "send failed";
    auto future = answer.get_future();
    if (future.wait_for(limit) != std::future_status::ready) return "no answer";
    return future.get();
  }

  std::filesystem::path root_;
  std::string log_;
  std::unique_ptr<pathroot::ScopedRoot> scoped_root_;
  std::unique_ptr<Process> firmware_;
  std::unique_ptr<Process> driver_;
};

// A test of the watch as sim/run-watch.sh (`script`, with the programs of
// the build `build_dir`) starts it under the test's root; its console in
// the processes' log, the watch stopped at the end of the test.
class RunWatchScriptTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    StopWatch();
    SimulatedWatchTest::TearDown();
  }
  void StartWatch(const char* script, const char* build_dir,
                  const std::vector<std::string>& options = {}) {
    watch_ = std::make_unique<RunWatchScript>(script, build_dir, root_.string(), log_, options);
    ASSERT_TRUE(watch_->started());
  }
  void StopWatch() { watch_.reset(); }
  // Every line every program printed (the console filter's record).
  std::string WatchLog() const { return ReadFile(pathroot::Resolve("/run/watch.log")); }

 private:
  std::unique_ptr<RunWatchScript> watch_;
};

}  // namespace vek::e2e
