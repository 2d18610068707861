// MCU crashes the simulated watch survives, end to end, in the watch as
// sim/run-watch.sh starts it (nothing here does a step of the system's own
// programs: the supervisor boots the MCU again, the registry marker marks
// each new boot, the health service brings the listening client's heart rate
// back). A health client (heart_rate_watch_client) starts tracking the heart
// rate once and then only listens.
//
// `McuFault` through the MCU's shell crashes the firmware, kind after kind:
// the four kinds a developer reaches for (FATAL_LOG, MPU, DIV0,
// STACK_OVERFLOW) three times over, then each other kind the shell offers
// that leaves a crash record on the MCU once. Each crash is one of an image
// booted after the crash before it, so every kind of boot after a crash
// crashes in turn. After each crash the boot fetches
// the snapshot and the core dump; the report has the faulting context's
// registers as the fault leaves them, the fault address where there is one,
// a backtrace that lists no frame twice and the logs up to a line the shell
// has the MCU log just before the crash; the core file reads with readelf,
// every thread has its registers and the faulting stack lies in one of its
// segments; and the client's heart rate comes back within 60 s.
//
// The kinds left out: WATCHDOG and AP_WATCHDOG stop the MCU without a crash
// record (the application processor's watchdog reports them after its
// time-out, which watch_restart_e2e_test covers).
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kCrashLog[] = "/data/vendor/log/mcu/crash";
constexpr char kCoreFile[] = "/data/vendor/log/mcu/coredump";
constexpr char kReportLine[] = "F/CRASH: Crash report successfully sent";
constexpr char kCoreFetched[] = "Core dump transfer finished successfully";

size_t Count(const std::string& text, const std::string& what, size_t from = 0) {
  size_t n = 0;
  for (size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

uint32_t Hex(const std::string& text) {
  return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

// What a kind's report must show beyond the registers every report has.
struct Kind {
  const char* name;
  const char* abort;      // in the abort message
  const char* cfsr;       // the fault status
  const char* registers;  // a register line's text, or ""
  bool fault_address;     // MMFAR valid: its line
  bool sp_at_limit;       // a stack overflow
  bool caller_registers;  // FATAL_LOG: r0 and r1 hold the call's operands
};

constexpr Kind kFatalLog{"FATAL_LOG", "Crash: McuFault Test", "00000000", "", false, false, true};
constexpr Kind kMpu{"MPU", "DACCVIOL", "00000082", "", true, false, false};
constexpr Kind kDiv0{"DIV0", "DIVBYZERO", "02000000", "    r0   00000001 r1   00000000",
                     false,  false,       false};
constexpr Kind kStackOverflow{"STACK_OVERFLOW", "STKOF", "00100000", "", false, true, false};
constexpr Kind kOthers[] = {
    {"FATAL_LOG_INT", "Crash: Delayed McuFault Test", "00000000", "", false, false, true},
    {"MPU_INT", "DACCVIOL", "00000082", "", true, false, false},
    {"DIV0_INT", "DIVBYZERO", "02000000", "    r0   00000001 r1   00000000", false, false, false},
    {"DIV0_u64", "DIVBYZERO", "02000000", "    r0   00000001 r1   00000000", false, false, false},
    {"DIV0_u64_INT", "DIVBYZERO", "02000000", "    r0   00000001 r1   00000000", false, false,
     false},
    {"DIV0_s64", "DIVBYZERO", "02000000", "    r0   00000001 r1   00000000", false, false, false},
    {"DIV0_s64_INT", "DIVBYZERO", "02000000", "    r0   00000001 r1   00000000", false, false,
     false},
};

// The core file's segments and the pc of each thread's registers (NT_PRSTATUS).
struct Core {
  struct Segment {
    uint32_t type, address, size;
  };
  std::vector<Segment> segments;
  std::vector<uint32_t> thread_pcs;
};

uint32_t Word(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

Core ReadCore(const std::string& bytes) {
  Core core;
  if (bytes.size() < 52) return core;
  const uint32_t phoff = Word(bytes, 28);
  const uint32_t phnum = Word(bytes, 44) & 0xFFFF;
  for (uint32_t i = 0; i < phnum; ++i) {
    const size_t at = phoff + 32 * i;
    const uint32_t type = Word(bytes, at), offset = Word(bytes, at + 4);
    core.segments.push_back({type, Word(bytes, at + 8), Word(bytes, at + 16)});
    if (type != 4) continue;
    for (size_t note = offset; note + 12 <= offset + Word(bytes, at + 16);) {
      const uint32_t name_size = Word(bytes, note), desc_size = Word(bytes, note + 4);
      const uint32_t note_type = Word(bytes, note + 8);
      const size_t desc = note + 12 + ((name_size + 3) & ~3u);
      // elf_prstatus: the registers at 72, pc the 16th.
      if (note_type == 1) core.thread_pcs.push_back(Word(bytes, desc + 72 + 4 * 15));
      note = desc + ((desc_size + 3) & ~3u);
    }
  }
  return core;
}

class McuCrashWatchTest : public RunWatchScriptTest {
 protected:
  void TearDown() override {
    client_.reset();
    RunWatchScriptTest::TearDown();
  }

  std::string State() {
    return ReadFile(pathroot::Resolve("/dev/__properties__/vendor.vek.state"));
  }
  std::string ClientOutput() const { return ReadFile(client_log_); }
  size_t HeartRates() const { return Count(ClientOutput(), "heart rate MetricData"); }

  // The crash: `McuFault fault_type=<kind>` on the shell; its report, its
  // core file and the heart rate back at the client.
  void CrashAndCheck(const Kind& kind) {
    SCOPED_TRACE(kind.name);
    const std::string before = WatchLog();
    const size_t reports = Count(before, kReportLine);
    const size_t cores = Count(before, kCoreFetched);
    const std::string shell = std::string(VEK_MCU_SHELL) + " --root " + root_.string();
    // A line the MCU logs just before the crash (the crash logs must reach it).
    {
      auto [status, output] = RunProgram("python3", shell + " McuTrimVer");
      ASSERT_EQ(status, 0) << output;
    }
    const auto crashed_at = std::chrono::steady_clock::now();
    RunProgram("python3", shell + " McuFault fault_type=" + kind.name);
    ASSERT_TRUE(WaitUntil([&] { return Count(WatchLog(), kReportLine) > reports; }, 120s, 200ms))
        << "no crash report\n"
        << Tail(WatchLog().substr(before.size()));
    // The readings counted from here on are the new boot's: a reading the
    // MCU sent just before it crashed can still arrive after the crash, but
    // not after the next boot has reported it.
    const size_t rates = HeartRates();
    ExpectReport(kind, before.size());
    // The boot after the crash fetches the core dump too, once it has
    // printed the crash logs (about 1,100 lines after a crash half a minute
    // into a boot: over a minute under the sanitizers on a loaded machine).
#if defined(__SANITIZE_ADDRESS__)
    constexpr auto kCoreWait = 180s;
#else
    constexpr auto kCoreWait = 60s;
#endif
    ASSERT_TRUE(
        WaitUntil([&] { return Count(WatchLog(), kCoreFetched) > cores; }, kCoreWait, 200ms))
        << "no core dump\n"
        << Tail(WatchLog().substr(before.size()));
    const auto core_at = std::chrono::steady_clock::now();
    ExpectCore();
    ExpectCrashLogs(before.size());
    const bool rate_back = WaitUntil([&] { return HeartRates() > rates; },
                                     60s - std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - crashed_at),
                                     200ms);
    // How long each step took: the margins the waits leave on this machine.
    const auto seconds = [&](std::chrono::steady_clock::time_point at) {
      return std::chrono::duration<double>(at - crashed_at).count();
    };
    std::printf("%s: core dump after %.1f s, heart rate %s after %.1f s\n", kind.name,
                seconds(core_at), rate_back ? "back" : "not back",
                seconds(std::chrono::steady_clock::now()));
    EXPECT_TRUE(rate_back) << "no heart rate within 60 s of the crash\n"
                           << Tail(ClientOutput()) << Tail(WatchLog().substr(before.size()));
    // The next crash is one of the image the supervisor has just booted.
    ASSERT_TRUE(WaitUntil([&] { return State() == "running"; }, 60s, 100ms));
  }

  void ExpectReport(const Kind& kind, size_t from) {
    const std::string report = ReadFile(pathroot::Resolve(kCrashLog));
    EXPECT_NE(report.find("Abort message: MCU crash ("), std::string::npos) << report;
    EXPECT_NE(report.find(kind.abort), std::string::npos) << report;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report, m, std::regex("r0   ([0-9a-f]{8}) r1   ([0-9a-f]{8})")))
        << report;
    if (kind.caller_registers) {
      EXPECT_NE(m[1].str(), "00000000") << report;
      EXPECT_NE(m[2].str(), "00000000") << report;
    }
    ASSERT_TRUE(std::regex_search(report, m,
                                  std::regex("ip   ([0-9a-f]{8}) sp   ([0-9a-f]{8}) lr   "
                                             "([0-9a-f]{8}) pc    ([0-9a-f]{8})")))
        << report;
    const uint32_t sp = Hex(m[2]), lr = Hex(m[3]), pc = Hex(m[4]);
    EXPECT_NE(sp, 0u) << report;
    EXPECT_NE(lr, 0u) << report;
    EXPECT_NE(pc, 0u) << report;
    sp_ = sp;
    ASSERT_TRUE(std::regex_search(report, m,
                                  std::regex("xpsr ([0-9a-f]{8}) hfsr ([0-9a-f]{8}) "
                                             "cfsr ([0-9a-f]{8}) splim ([0-9a-f]{8})")))
        << report;
    EXPECT_NE(m[1].str(), "00000000") << report;
    EXPECT_EQ(m[3].str(), kind.cfsr) << report;
    if (kind.sp_at_limit) {
      EXPECT_EQ(Hex(m[4]), sp) << report;
    }
    if (kind.registers[0] != '\0') {
      EXPECT_NE(report.find(kind.registers), std::string::npos) << report;
    }
    // The fault address registers of the snapshot's state; MMFAR is the
    // address read (0).
    EXPECT_TRUE(std::regex_search(report, m, std::regex("mmfar ([0-9a-f]{8}) bfar ([0-9a-f]{8})")))
        << report;
    if (kind.fault_address) {
      EXPECT_EQ(m[1].str(), "00000000") << report;
    }
    // Each frame once, pc first.
    std::vector<uint32_t> frames;
    const std::regex frame("#[0-9]{2} pc ([0-9a-f]{8})");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), frame);
         it != std::sregex_iterator(); ++it) {
      frames.push_back(Hex((*it)[1]) & ~1u);
    }
    ASSERT_FALSE(frames.empty()) << report;
    EXPECT_EQ(frames.front(), pc & ~1u) << report;
    EXPECT_EQ(std::set<uint32_t>(frames.begin(), frames.end()).size(), frames.size()) << report;
  }

  // The logs up to the crash: the line the MCU logged just before it. The
  // supervisor prints the snapshot's logs after the report's lines, a
  // thousand lines for a crash half a minute after the boot, and before it
  // fetches the core dump: read once the core dump is there (read at the
  // report's last line, the printing was still under way for about 1 crash
  // in 5).
  void ExpectCrashLogs(size_t from) {
    const std::string log = WatchLog();
    const size_t logs = log.find("MCU Crash Logs", from);
    ASSERT_NE(logs, std::string::npos) << Tail(log.substr(from));
    std::string crash_logs;
    std::istringstream lines(log.substr(logs));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("E/CRASH: ", 0) == 0) crash_logs += line + "\n";
    }
    EXPECT_NE(crash_logs.find("MCU trim version"), std::string::npos)
        << "the crash logs end before the crash\n"
        << Tail(crash_logs);
  }

  void ExpectCore() {
    const std::string path = pathroot::Resolve(kCoreFile);
    auto [status, output] = RunProgram(VEK_READELF, "-h -l -n " + path);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("CORE (Core file)"), std::string::npos) << output;
    EXPECT_NE(output.find("NT_PRSTATUS"), std::string::npos) << output;
    EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
    const Core core = ReadCore(ReadFile(path));
    bool stack_in_core = false;
    for (const Core::Segment& s : core.segments) {
      stack_in_core =
          stack_in_core || (s.type == 1 && sp_ >= s.address && sp_ - s.address < s.size);
    }
    EXPECT_TRUE(stack_in_core) << "sp " << std::hex << sp_ << " in no segment\n" << output;
    EXPECT_GE(core.thread_pcs.size(), 10u);
    size_t without = 0;
    for (uint32_t pc : core.thread_pcs) without += pc == 0;
    EXPECT_EQ(without, 0u) << without << " of " << core.thread_pcs.size()
                           << " threads without registers";
  }

  std::string client_log_;
  std::unique_ptr<Process> client_;
  uint32_t sp_ = 0;
};

TEST_F(McuCrashWatchTest, EveryFaultKindIsReportedWholeAndTheHeartRateComesBack) {
  ASSERT_NO_FATAL_FAILURE(RunWatchScriptTest::StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR));
  ASSERT_TRUE(WaitUntil([&] { return State() == "running"; }, 240s, 200ms)) << Tail(WatchLog());
  client_log_ = (root_ / "client.log").string();
  client_ = std::make_unique<Process>(VEK_HEART_RATE_CLIENT, root_.string(), client_log_);
  ASSERT_TRUE(WaitUntil([&] { return HeartRates() >= 2; }, 120s, 200ms))
      << "no heart rate before the crashes\n"
      << ClientOutput() << Tail(WatchLog());

  // The four kinds a developer reaches for three times over (once under the
  // sanitizers, where a crash cycle takes three times as long), then each
  // variant once.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kRounds = 1;
#else
  constexpr int kRounds = 3;
#endif
  std::vector<Kind> kinds;
  for (int round = 0; round < kRounds; ++round) {
    for (const Kind& k : {kFatalLog, kMpu, kDiv0, kStackOverflow}) kinds.push_back(k);
  }
  for (const Kind& k : kOthers) kinds.push_back(k);
  for (const Kind& kind : kinds) {
    ASSERT_NO_FATAL_FAILURE(CrashAndCheck(kind));
  }
  // A report for each crash.
  EXPECT_EQ(Count(WatchLog(), kReportLine), kinds.size());
}

}  // namespace
}  // namespace vek::e2e
