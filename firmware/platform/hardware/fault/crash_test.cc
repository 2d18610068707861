// The crash path end to end on the host: a failed check, the drop box
// record, the emergency record on the debug UART, the snapshot and the core
// dump, and the report at the next boot.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "am_mcu_apollo.h"
#include "am_sim/sim.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "hardware/fault/crash_test_platform.h"
#include "hardware/fault/drop_box.h"
#include "pw_assert/check.h"
#include "pw_assert/handler.h"
#include "pw_cpu_exception_cortex_m/cpu_state.h"
#include "pw_log/log.h"
#include "pw_tokenizer/detokenize.h"
#include "snapshot.pb.h"
#include "snapshot/coredump.h"
#include "vek/log/log.h"
#include "vek/log/trace.h"
#include "vek/stats/stat_variable.h"

namespace vek::hardware::fault {
namespace {

namespace cm = pw::cpu_exception::cortex_m;

// Thrown at the point where the crash path would loop for good, so that a test gets control back
// from code that does not return on the board.
struct CrashEnded {};
[[noreturn]] void ThrowCrashEnded() { throw CrashEnded{}; }

// The snapshot test looks this variable up by the low 32 bits of its name's address, because the
// snapshot stores the name as that number and the value as text.
vek::stats::StatVariable<uint32_t> g_answer("test_answer", "%u", 42u);

// The log tokens are embedded in the test binary, so its own ELF file serves as the token
// database. It is parsed once, on the first call.
const pw::tokenizer::Detokenizer& OwnDetokenizer() {
  static const pw::tokenizer::Detokenizer detokenizer =
      *pw::tokenizer::Detokenizer::FromElfFile("/proc/self/exe");
  return detokenizer;
}

// A message that cannot be decoded becomes "?", which matches none of the texts the tests look
// for, so it fails a check rather than stopping the run.
std::string Detokenize(const std::string& message) {
  return OwnDetokenizer().Detokenize(pw::as_bytes(pw::span<const char>(message))).value_or("?");
}

// Everything the simulated UART 0 has sent since it was last reset or cleared, control characters
// included.
std::string UartText() {
  const std::vector<uint8_t> out = am_sim::UartOutput(0);
  return std::string(out.begin(), out.end());
}

// Framed lines (STX ... CR LF ETX) of the debug UART.
std::vector<std::string> UartLines() {
  const std::string text = UartText();
  std::vector<std::string> lines;
  // The search goes on from the end of the last frame, so bytes between frames are skipped. A
  // frame without its end mark is dropped. For STX "ab" CR LF ETX, at is 0 and end is 3, which
  // gives the two characters from 1.
  for (size_t at = 0; (at = text.find('\x02', at)) != std::string::npos;) {
    const size_t end = text.find("\r\n\x03", at);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at + 1, end - at - 1));
    at = end;
  }
  return lines;
}

// The stream is a temporary that is flushed and closed at the end of its statement, so a tool
// started afterwards sees the whole file.
std::string WriteFile(const std::string& name, const std::byte* data, size_t size) {
  const std::string path = std::string(VEK_TEST_OUTPUT_DIR) + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

// Runs `command`; returns its output and sets `status` to its exit status.
std::string RunCommand(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  // The -1 makes a caller's check for status 0 fail when no pipe could be opened.
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  // The output has been read to its end by now, so the child cannot be stuck on a full pipe. The
  // result is a wait status: 0 means a clean exit with 0, but other values are not the bare exit
  // code.
  status = pclose(pipe);
  return output;
}

// Starts each test from a simulated power-on. A test may call Boot() again to play the next boot,
// which reports through the log what the crash left in the drop box.
class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override { Boot(); }
  // The handler is global and would otherwise stay installed after the fixture is gone.
  void TearDown() override { pw::assert::SetFailureHandler(nullptr); }

  // The PSRAM window as start-up maps it (the core dump's buffer lies in the
  // persistent PSRAM after it).
  static void MapPsram() {
    // Initializing yields the handle that the later calls need, and the memory-mapped window is
    // switched on last, when the interface is powered and enabled.
    void* handle = nullptr;
    ASSERT_EQ(am_hal_mspi_initialize(0, &handle), AM_HAL_STATUS_SUCCESS);
    ASSERT_EQ(am_hal_mspi_power_control(handle, AM_HAL_SYSCTRL_WAKE, false), AM_HAL_STATUS_SUCCESS);
    ASSERT_EQ(am_hal_mspi_enable(handle), AM_HAL_STATUS_SUCCESS);
    ASSERT_EQ(am_hal_mspi_control(handle, AM_HAL_MSPI_REQ_XIP_EN, nullptr), AM_HAL_STATUS_SUCCESS);
  }

  // A power-on and start-up as far as the drop box is concerned.
  void Boot() {
    // The drop box memory has to keep its contents over this reset, as the tests read a crash back
    // after a second Boot().
    am_sim::PowerOnReset();
    MapPsram();
    freertos::test::ResetPort();
    // A crash earlier in this process left logging in its crash-time mode, which a real reset
    // would have ended.
    vek::log::internal::ResetCrashTimeLoggingModeForTest();
    // This also clears tty_enabled, so the next crash enables the UART again after the simulated
    // reset.
    crash::test::Platform() = crash::test::PlatformState{};
    // Without this the crash count of an earlier crash would remain, and the next one would be
    // handled as nested.
    DropBox::Instance().ResetForTest();
    vek::log::GetMultiSink().AttachDrain(drain_);
    // Reads off the older entries before Init(), so that the next call returns what this boot
    // logged.
    DrainLogs();
    DropBox::Instance().Init();
    pw::assert::SetFailureHandler(&crash::HandleAssertFailure);
    // Two records are enough to compare one with the other. The throw then unwinds through the
    // crash path to the test's EXPECT_THROW.
    crash::SetHostEmergencyLoopEnd(2, &ThrowCrashEnded);
  }

  // The text of every log entry since the last call.
  std::vector<std::string> DrainLogs() {
    std::vector<std::string> texts;
    std::byte buffer[vek::log::kMaxLogEntrySize];
    for (;;) {
      uint32_t drops, ingress;
      auto entry = drain_.GetEntry(buffer, drops, ingress);
      if (!entry.ok()) break;
      pw::log::LogEntry parsed;
      parsed.ParseFromArray(entry->data(), static_cast<int>(entry->size()));
      // An entry without a module name carries a tokenized message, one with a name carries plain
      // text.
      texts.push_back(parsed.module().empty() ? Detokenize(parsed.message()) : parsed.message());
    }
    return texts;
  }

  // Matches substrings, so callers need not know the text around the part they check.
  static bool AnyContains(const std::vector<std::string>& texts, const std::string& text) {
    for (const auto& t : texts) {
      if (t.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // A member, so that the reading position carries over from one DrainLogs() call to the next.
  pw::multisink::MultiSink::Drain drain_;
};

// Follows one failed check through every output. The checks on the record, the snapshot and the
// core dump must come before the second Boot(), since box refers to the live record and Init()
// clears its flags.
TEST_F(CrashTest, FailedCheckFillsTheDropBoxPrintsTheRecordAndKeepsSnapshotAndCoreDump) {
  // The count carries over between tests, so it is compared with its starting value and not with a
  // fixed number.
  const uint32_t boots = DropBox::Instance().record().boot_count;
  PW_LOG_INFO("Before the crash: %d", 1234);
  VekTraceEnableInternal(false);
  VekTraceEnableInternal(true);
  // The last event before the crash. Its second argument is expected in the upper 32 bits of the
  // first trace entry of the snapshot.
  VekTraceEventInternal(5, 0xBEEF, 0);
  EXPECT_THROW([] { PW_CHECK_INT_EQ(1, 2, "forced"); }(), CrashEnded);

  // The record.
  const DropBoxRecord& box = DropBox::Instance().record();
  EXPECT_EQ(box.has_crash, 1);
  // A failed check counts as source 0, although it reaches the handler through the debug monitor
  // exception.
  EXPECT_EQ(box.fault_source, 0u);
  EXPECT_EQ(box.from_exception, 0);
  // This is the last stage set before the emergency loop, so finding it shows that the handler got
  // through all the steps before.
  EXPECT_EQ(box.stage, static_cast<uint8_t>(CrashStage::kCoredumpDone));
  // Zero is the code of an OK pw::Status, so the collector reported success.
  EXPECT_EQ(box.snapshot_result, 0);
  EXPECT_EQ(box.nested, 0);
  EXPECT_EQ(box.complete_marker, kCrashInfoCompleteMarker);
  EXPECT_STREQ(box.reason, "Check failed: 1 (=1) == 2 (=2). forced");
  EXPECT_EQ(box.boot_count, boots);
  EXPECT_EQ(DropBox::Instance().crash_count(), 1u);

  // The debug UART: crash-time log lines, then the emergency record twice,
  // each after a wake pulse.
  const std::vector<std::string> lines = UartLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines.front().find(R"("name": "LOG")"), std::string::npos);
  const std::string& record = lines.back();
  EXPECT_EQ(record, lines[lines.size() - 2]);
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test. The UUID is the test generator's 16 bytes, 0xA0 to 0xAF.
  EXPECT_EQ(
      record.rfind(
          R"({"type": "crash", "version": 2, "uuid": "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf", "data": ")",
          0),
      0u)
      << record;
  EXPECT_NE(record.find(R"("msg": "Check failed: 1 (=1) == 2 (=2). forced", "device": "hollin", )"
                        R"("firmware_version": ")"),
            std::string::npos)
      << record;
  EXPECT_NE(
      record.find(
          R"("application_name": "diagnostic", "release_configuration": "next", "gnu_build_id": ")"),
      std::string::npos);
  // "data": 21 words and the backtrace count.
  const size_t data = record.find(R"("data": ")") + 9;
  const std::string words = record.substr(data, record.find('"', data) - data);
  ASSERT_GE(words.size(), 21u * 8 + 1);
  EXPECT_EQ(words.substr(0, 8), "00000000");  // MANUAL
  // The 21 words of 8 hex digits fill characters 0 to 167, so character 168 is the backtrace count
  // as a single hex digit. A count of 3 gives 168 + 1 + 24 = 193 characters.
  EXPECT_EQ(words.size(), 21u * 8 + 1 + 8 * std::stoul(words.substr(168, 1), nullptr, 16));
  EXPECT_GE(crash::test::Platform().wake_pulses, 3);  // at the crash and before each record
  // Pin 104 is the test board's wake line. Each pulse sets and then clears it, so it must end low
  // although its first write was high.
  const am_sim::PinState wake = am_sim::GetPinState(104);
  EXPECT_FALSE(wake.level);
  EXPECT_EQ(wake.writes.front(), true);

  // The snapshot.
  PersistentSnapshot& persistent = DropBox::Instance().persistent_snapshot();
  ASSERT_TRUE(persistent.has_value());
  vek::snapshot::SnapshotVek snapshot;
  ASSERT_TRUE(snapshot.ParseFromArray(persistent.data(), static_cast<int>(persistent.size())));
  EXPECT_EQ(snapshot.metadata().reason(), box.reason);
  EXPECT_TRUE(snapshot.metadata().fatal());
  EXPECT_EQ(snapshot.metadata().cpu_arch(), 3u);
  // The length of the boot UUID that Init() took from the generator.
  EXPECT_EQ(snapshot.metadata().snapshot_uuid().size(), 16u);
  EXPECT_EQ(snapshot.metadata().software_build_uuid().size(), 20u);
  EXPECT_EQ(snapshot.metadata().project_name(), "hollin");
  EXPECT_EQ(snapshot.application_name(), "diagnostic");
  EXPECT_EQ(snapshot.core_name(), "m55");
  EXPECT_TRUE(snapshot.has_armv7m_cpu_state());
  // The host simulates the exception that a failed check pends on the MCU, and its number shows up
  // here.
  EXPECT_EQ(snapshot.armv7m_cpu_state().icsr(), cm::kDebugMonitor);
  ASSERT_GE(snapshot.threads_size(), 1);
  // No scheduler is running in this test, so the crash belongs to the main stack and not to a
  // task.
  EXPECT_EQ(snapshot.threads(0).name(), "Main Stack (Thread Mode)");
  EXPECT_EQ(snapshot.threads(0).state(), vek::snapshot::RUNNING);
  bool logged = false;
  for (const auto& entry : snapshot.logs()) {
    logged =
        logged || Detokenize(entry.message()).find("Before the crash: 1234") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  bool stat = false;
  for (const auto& v : snapshot.stat_variables()) {
    // The name is compared as an address cut to 32 bits, the width of a pointer on the device.
    stat =
        stat || (v.name() == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_answer.name())) &&
                 v.value() == "42");
  }
  EXPECT_TRUE(stat);
  ASSERT_GE(snapshot.system_trace_size(), 1);
  EXPECT_EQ(snapshot.system_trace(0) >> 32, 0xBEEFu);  // newest first
  EXPECT_GE(snapshot.metrics_size(), 1);

  const std::string snapshot_file =
      WriteFile("crash_test_snapshot.pb", persistent.data(), persistent.size());
  int status = 0;
  const std::string raw =
      RunCommand(std::string(VEK_PROTOC) + " --decode_raw < " + snapshot_file, status);
  EXPECT_EQ(status, 0) << raw;
  // Raw decoding needs no schema, so it checks the field numbers on the wire apart from the
  // generated classes. "16 {" stands for a nested message in field 16.
  for (const char* field : {"16 {", "18 {", "20 {", "1 {", "1032: \"nff1\""}) {
    EXPECT_NE(raw.find(field), std::string::npos) << field << "\n" << raw;
  }

  // The core dump.
  auto& coredump = ambiq::apollo5::Coredump::Instance().buffer();
  ASSERT_TRUE(coredump.has_value());
  const std::string core_file = WriteFile("crash_test.core", coredump.data(), coredump.size());
  const std::string elf = RunCommand(std::string(VEK_READELF) + " -h -l -n " + core_file, status);
  EXPECT_EQ(status, 0) << elf;
  // The thread name is expected cut to its first 15 characters, "Main Stack (Thr".
  for (const char* text : {"ELF32", "CORE (Core file)", "ARM", "LOAD", "0x20000000", "0x380000",
                           "RWE", "NT_GNU_BUILD_ID", "Main Stack (Thr", "NT_PRPSINFO",
                           "NT_PRSTATUS", "0x0000007c", "0x00000094"}) {
    EXPECT_NE(elf.find(text), std::string::npos) << text << "\n" << elf;
  }
  // readelf can complain about a header and still print the rest, so its text is searched for
  // warnings as well.
  EXPECT_EQ(elf.find("Warning"), std::string::npos) << elf;

  // The next boot reports the crash and clears the record.
  Boot();
  const std::vector<std::string> report = DrainLogs();
  EXPECT_TRUE(AnyContains(report, "DBX: Dropbox not empty. Contents:"));
  EXPECT_TRUE(AnyContains(
      report, "Abort message: MCU Crash (MANUAL[0]: Check failed: 1 (=1) == 2 (=2). forced)"));
  EXPECT_TRUE(AnyContains(report, "Snapshot (with registers, stats, trace, etc.) is available"));
  EXPECT_TRUE(AnyContains(report, "DBX: Done"));
  EXPECT_FALSE(AnyContains(report, "Possible nested crash"));
  // The contents have been reported by now, and the flags must be down so that the following boot
  // does not report the same crash again.
  EXPECT_EQ(DropBox::Instance().record().has_crash, 0);
  EXPECT_EQ(DropBox::Instance().record().stage, 0);
  EXPECT_EQ(DropBox::Instance().record().snapshot_result, kSnapshotResultAtBoot);
  EXPECT_EQ(DropBox::Instance().record().boot_count, boots + 1);
}

// More logs than the snapshot holds: it keeps the newest, up to the line
// just before the crash.
TEST_F(CrashTest, TheSnapshotKeepsTheNewestLogsUpToTheCrash) {
  // More than the multisink retains, and more than the snapshot has room for.
  for (int i = 0; i < 3000; ++i) PW_LOG_INFO("Filler line %d of the log before the crash", i);
  PW_LOG_INFO("The last line before the crash");
  EXPECT_THROW([] { PW_CRASH("after the logs"); }(), CrashEnded);
  PersistentSnapshot& persistent = DropBox::Instance().persistent_snapshot();
  ASSERT_TRUE(persistent.has_value());
  vek::snapshot::SnapshotVek snapshot;
  ASSERT_TRUE(snapshot.ParseFromArray(persistent.data(), static_cast<int>(persistent.size())));
  std::vector<std::string> texts;
  for (const auto& entry : snapshot.logs()) texts.push_back(Detokenize(entry.message()));
  ASSERT_FALSE(texts.empty());
  EXPECT_TRUE(AnyContains(texts, "The last line before the crash"));
  // Those kept are in their order, the newest last.
  size_t last_filler = 0;
  // The loop above ends with number 2999, so the last filler found must carry it. A snapshot that
  // lost its newest entries, or held them reversed, would end on another number.
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].find("Filler line") != std::string::npos) last_filler = i;
  }
  EXPECT_NE(texts[last_filler].find("Filler line 2999 of"), std::string::npos);
}

// A made-up state of a fault in thread mode. The exception number goes into icsr, from which the
// handler derives the fault source, and the stack pointer lies 0xB00 bytes above its limit, so it
// does not look like an overflow.
pw_cpu_exception_State FaultState(uint32_t exception) {
  pw_cpu_exception_State state = {};
  state.extended.icsr = exception;
  state.extended.exc_return = 0xFFFFFFF9;  // thread mode, main stack
  state.extended.msp = 0x20000B00;
  state.extended.msplim = 0x20000000;
  state.base.pc = 0x00450101;
  state.base.lr = 0x00450201;
  // Bit 24 is the Thumb bit, without which Dump() leaves the xPSR out of its report.
  state.base.psr = 1u << 24;
  return state;
}

TEST_F(CrashTest, FaultSourcesAndTheWatchdogReason) {
  struct Case {
    uint32_t exception;
    uint32_t source;
    const char* name;
  };
  // Exception 17 is external interrupt 1, the watchdog. Exception 40 has no case of its own and
  // takes the default, a hard fault.
  for (const Case& c : {Case{cm::kNmi, 6, "NMI(WDT)"}, Case{cm::kHardFault, 1, "HARD FAULT"},
                        Case{cm::kMemManage, 3, "MPU"}, Case{cm::kBusFault, 7, "BUS"},
                        Case{cm::kUsageFault, 4, "USAGE"}, Case{cm::kSecureFault, 5, "SECURE"},
                        Case{17, 2, "WDT"}, Case{40, 1, "HARD FAULT"}}) {
    EXPECT_EQ(FaultSourceFromException(c.exception), c.source) << c.exception;
    EXPECT_STREQ(FaultSourceName(c.source), c.name);
  }
  // The names end at 7, "BUS", so 8 is the first number past the table.
  EXPECT_STREQ(FaultSourceName(8), "CUSTOM");

  // The watchdog interrupt while the main stack ran: its name in the reason.
  const pw_cpu_exception_State state = FaultState(17);
  // For both watchdog sources the handler builds the reason from the interrupted thread's name and
  // leaves the passed text unused.
  EXPECT_THROW(DropBox::Instance().HandleExceptionAndDie(state, "ignored"), CrashEnded);
  const DropBoxRecord& box = DropBox::Instance().record();
  EXPECT_EQ(box.fault_source, 2u);
  EXPECT_EQ(box.from_exception, 1);
  EXPECT_STREQ(box.reason, "Watchdog on Main Stack (Thread Mode) thread");
}

TEST_F(CrashTest, HardFaultSkipsTheCoreDumpAndAFaultInTheHandlerIsNested) {
  // An earlier test may have left a dump in the buffer, which would hide whether this crash wrote
  // one.
  ambiq::apollo5::Coredump::Instance().buffer().clear();
  const pw_cpu_exception_State state = FaultState(cm::kHardFault);
  EXPECT_THROW(pw_cpu_exception_DefaultHandler(const_cast<pw_cpu_exception_State*>(&state)),
               CrashEnded);
  EXPECT_FALSE(ambiq::apollo5::Coredump::Instance().buffer().has_value());
  DropBoxRecord& box = DropBox::Instance().record();
  EXPECT_EQ(box.fault_source, 1u);
  EXPECT_NE(std::string(box.reason).find("thread exception at pc 0x00450101"), std::string::npos)
      << box.reason;
  // The handler crashing again: nested, the first crash's stage kept, the
  // record printed at once.
  box.stage = static_cast<uint8_t>(CrashStage::kSnapshotLogs);
  // The first crash printed records too. Clearing them leaves only what the nested crash prints.
  am_sim::ClearUartOutput(0);
  // No Boot() came in between, so the crash count is still 1 and Crash() goes straight to the
  // emergency loop without touching the stage.
  EXPECT_THROW([] { PW_CHECK(false, "again"); }(), CrashEnded);
  EXPECT_EQ(box.nested, 1);
  EXPECT_EQ(box.stage, static_cast<uint8_t>(CrashStage::kSnapshotLogs));
  EXPECT_NE(UartText().find(R"({"type": "crash")"), std::string::npos);

  // The next boot tells that the crash handling was cut short.
  box.has_crash = 0;
  // A stage without has_crash is what remains when the handler stops before it begins the record,
  // and this makes Init() take its second branch.
  Boot();
  EXPECT_TRUE(AnyContains(DrainLogs(),
                          "Possible nested crash found before snapshot collection. "
                          "Last crash handling stage: 18"));
}

TEST_F(CrashTest, AccessToSleepingPsramIsRetriedNotACrash) {
  crash::test::Platform().psram_asleep = true;
  pw_cpu_exception_State state = FaultState(cm::kMemManage);
  // Both bits are needed: a data access violation, and a fault address register that holds a valid
  // address.
  state.extended.cfsr = cm::kCfsrDaccviol | cm::kCfsrMmarvalid;
  // Within the range that the test board treats as PSRAM, 0x60000000 up to but not including
  // 0x60800000.
  state.extended.mmfar = 0x60001000;
  pw_cpu_exception_DefaultHandler(&state);  // returns: the access is retried
  EXPECT_EQ(crash::test::Platform().psram_wakes, 1);
  // The handler returned before the drop box was involved, so nothing was counted.
  EXPECT_EQ(DropBox::Instance().crash_count(), 0u);
}

TEST_F(CrashTest, WithoutPsramOrUuid) {
  crash::test::Platform().psram_enabled = false;
  crash::test::Platform().with_uuid = false;
  // SetUp() has already stored a UUID. Resetting drops it, and the second Init() finds no
  // generator to take a new one from.
  DropBox::Instance().ResetForTest();
  DropBox::Instance().Init();
  ambiq::apollo5::Coredump::Instance().buffer().clear();
  EXPECT_THROW([] { PW_CRASH("on purpose"); }(), CrashEnded);
  EXPECT_FALSE(ambiq::apollo5::Coredump::Instance().buffer().has_value());
  EXPECT_STREQ(DropBox::Instance().record().reason, "Crash: on purpose");
  const std::string record = UartLines().back();
  EXPECT_EQ(record.find("\"uuid\""), std::string::npos);
  vek::snapshot::SnapshotVek snapshot;
  auto& persistent = DropBox::Instance().persistent_snapshot();
  ASSERT_TRUE(snapshot.ParseFromArray(persistent.data(), static_cast<int>(persistent.size())));
  EXPECT_TRUE(snapshot.metadata().snapshot_uuid().empty());
}

}  // namespace
}  // namespace vek::hardware::fault
