// Crash snapshots: what the decoder reads of them, and the report the crash
// reporter writes from one (crash signal on GPIO).
#include <android/log.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcu_supervisord/crash/crash_reporter.h"
#include "mcu_supervisord/crash/vek_snapshot_decoder.h"
#include "supervisor_test_root.h"
#include "vek_dump.pb.h"

namespace mcu_supervisord {
namespace {

using testing::TestRoot;
using vek::android_log::ScopedCapture;

// Writes protobuf's base-128 form: seven bits a byte, lowest first, with the top bit set on all
// but the last byte. 300 becomes 0xAC 0x02. The do-while makes 0 come out as one zero byte instead
// of nothing.
void Varint(std::string& out, uint64_t value) {
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    out.push_back(static_cast<char>(value != 0 ? byte | 0x80 : byte));
  } while (value != 0);
}
// The key goes through Varint because field numbers from 16 up do not fit one byte: field 16 gives
// 16 << 3 | 2 = 130, written as 0x82 0x01.
void Delimited(std::string& out, uint32_t field, const std::string& body) {
  Varint(out, field << 3 | 2);
  Varint(out, body.size());
  out += body;
}
void VarintField(std::string& out, uint32_t field, uint64_t value) {
  Varint(out, field << 3);
  Varint(out, value);
}
// Borrows the string's bytes; a temporary such as the one in Span(Snapshot(true)) lasts only to
// the end of the full expression.
pw::ConstByteSpan Span(const std::string& bytes) {
  return pw::ConstByteSpan(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
}

// Addresses are 64 bits wide so that a test can pass one above the 32-bit range. Each is written
// as its own field, not packed; an empty list gives a thread with a state and no trace.
std::string Thread(uint64_t state, const std::vector<uint64_t>& backtrace) {
  std::string thread;
  VarintField(thread, 3, state);
  for (uint64_t address : backtrace) VarintField(thread, 4, address);
  return thread;
}

// pc 0x08001234, lr 0x0800abcd, psr, msp/psp and their limits, exc_return,
// cfsr, hfsr, r0..r12 = 0x10..0x1c.
std::string CpuState(uint32_t exc_return) {
  std::string cpu;
  VarintField(cpu, 1, 0x08001234);
  VarintField(cpu, 2, 0x0800abcd);
  VarintField(cpu, 3, 0x61000000);
  // Both stacks and both limits have values of their own, so a report line shows which pair was
  // chosen.
  VarintField(cpu, 4, 0x20001000);  // msp
  VarintField(cpu, 5, 0x20002000);  // psp
  VarintField(cpu, 6, exc_return);
  VarintField(cpu, 7, 0x400);
  VarintField(cpu, 25, 0x40000000);
  VarintField(cpu, 27, 0x20000100);  // msplim
  VarintField(cpu, 28, 0x20001100);  // psplim
  for (uint32_t r = 0; r <= 12; ++r) VarintField(cpu, 12 + r, 0x10 + r);
  return cpu;
}

// The snapshots' build UUID (20 bytes 0xab) as text.
std::string BuildIdHex() {
  std::string hex;
  for (int i = 0; i < 20; ++i) hex += "ab";
  return hex;
}

std::string LogEntry(const std::string& message) {
  std::string entry;
  Delimited(entry, 1, message);
  VarintField(entry, 2, 5 << 3 | 2);
  return entry;
}

std::string Snapshot(bool with_cpu_state, size_t build_id_bytes = 20) {
  std::string metadata;
  Delimited(metadata, 1, "PW_CRASH: McuFault Test");
  Delimited(metadata, 3, "vesper");
  Delimited(metadata, 4, "1.2.4051.P7");
  Delimited(metadata, 5, std::string(build_id_bytes, '\xab'));
  Delimited(metadata, 7, std::string(16, '\x01'));
  std::string snapshot;
  Delimited(snapshot, 1, LogEntry("before the crash"));
  Delimited(snapshot, 16, metadata);
  Delimited(snapshot, 18, Thread(1, {0x1111}));
  // The next running thread's trace replaces this one, and the thread in state 1 is passed over,
  // so 0x08000300 is what remains.
  Delimited(snapshot, 18, Thread(2, {0x08000100, 0x1'08000200}));
  Delimited(snapshot, 18, Thread(2, {0x08000300}));
  if (with_cpu_state) Delimited(snapshot, 20, CpuState(0xFFFFFFFD));
  Delimited(snapshot, 1032, "proto");
  Delimited(snapshot, 1034, "mcu_firmware");
  Delimited(snapshot, 1036, "userdebug");
  return snapshot;
}

TEST(VekSnapshotDecoder, ReadsMetadataThreadsCpuStateAndProjectFields) {
  ScopedCapture capture;
  VekSnapshotDecoder decoder(nullptr);
  EXPECT_TRUE(decoder.TryDecodeSnapshot(Span(Snapshot(true))).ok());
  const auto& data = decoder.data();
  EXPECT_EQ(data.reason, "PW_CRASH: McuFault Test");
  EXPECT_EQ(data.device_name, "vesper");
  EXPECT_EQ(data.firmware_version, "1.2.4051.P7");
  EXPECT_EQ(data.gnu_build_id, BuildIdHex());
  EXPECT_EQ(data.uuid, "01010101010101010101010101010101");
  EXPECT_EQ(data.application_name, "mcu_firmware");
  EXPECT_EQ(data.release_configuration, "userdebug");
  EXPECT_EQ(data.target_hardware_name, "proto");
  EXPECT_TRUE(data.has_cpu_state);
  EXPECT_EQ(data.cpu_state[VekSnapshotDecoder::kPc], 0x08001234u);
  EXPECT_EQ(data.cpu_state[VekSnapshotDecoder::kR0 + 12], 0x1cu);
  // The last running thread's backtrace, low 32 bits of each address.
  EXPECT_EQ(data.backtrace, std::vector<uint32_t>{0x08000300});

  std::vector<std::string> logs;
  VekSnapshotDecoder::ForEachLog(Span(Snapshot(true)), [&](pw::ConstByteSpan entry) {
    // Copies the entry, since the snapshot it was read from is a temporary that is gone after this
    // statement.
    logs.emplace_back(reinterpret_cast<const char*>(entry.data()), entry.size());
  });
  EXPECT_EQ(logs, std::vector<std::string>{LogEntry("before the crash")});
}

TEST(VekSnapshotDecoder, ShortBuildIdIsAnErrorButTheRestIsRead) {
  ScopedCapture capture;
  VekSnapshotDecoder decoder(nullptr);
  // One byte short of 20. The error is returned, yet decoding goes on past it: the application
  // name lies after the metadata in the snapshot and is still read.
  EXPECT_EQ(decoder.TryDecodeSnapshot(Span(Snapshot(false, 19))), pw::Status::InvalidArgument());
  EXPECT_TRUE(capture.Contains("Error decoding Gnu Build-Id: Invalid Size (19)"));
  EXPECT_TRUE(decoder.data().gnu_build_id.empty());
  EXPECT_EQ(decoder.data().firmware_version, "1.2.4051.P7");
  EXPECT_EQ(decoder.data().application_name, "mcu_firmware");
  EXPECT_FALSE(decoder.data().has_cpu_state);
}

// Feeds a snapshot to a real CrashReporter with files under a test root, then checks the CRASH log
// lines and the dump file. The adaptors fix the build type and the time and keep Exit from ending
// the test process.
class SnapshotReportTest : public ::testing::Test {
 protected:
  SnapshotReportTest() {
    root_.Write("/proc/device-tree/mcu/board_type", "palvine");
    root_.MakeDir("/data/vendor/ssrdump");
    root_.MakeDir("/data/vendor/log/mcu");
    root_.Write("/data/vendor/log/mcu/debug_log.tag7", "");
  }
  class Properties : public crash_reporter_internal::PropertyAdaptor {
   public:
    explicit Properties(bool user) : user_(user) {}
    std::string GetProperty(const std::string& name, const std::string& value) override {
      // Groups as (name matches and user_) ? "user" : value, so every other property keeps the
      // caller's default.
      return name == "ro.build.type" && user_ ? "user" : value;
    }
    bool GetBoolProperty(const std::string&, bool value) override { return value; }
    bool SetProperty(const std::string&, const std::string&) override { return true; }

   private:
    bool user_;
  };
  class NoExit : public crash_reporter_internal::ExitAdaptor {
   public:
    void Exit() override {}
  };
  class FixedTime : public crash_reporter_internal::TimeAdaptor {
   public:
    // The dump's file name and kCopy are made from this instant; a change here means changing
    // both.
    time_t Now() override { return 1700000000; }
  };

  // Writes the snapshot where the fetch would leave it and reports it within this call, so results
  // can be checked as soon as it returns. The true passed to the reporter is crash_over_gpio,
  // without which a snapshot is not reported.
  void Receive(const std::string& snapshot, bool user_build) {
    root_.Write("/data/vendor/log/mcu/debug_log.tag7", snapshot);
    CrashReporter reporter(nullptr, true, std::make_unique<NoExit>(),
                           std::make_unique<Properties>(user_build), std::make_unique<FixedTime>(),
                           std::make_unique<DeleteOlderFiles>());
    reporter.HandleSnapshotTransferComplete("/data/vendor/log/mcu/debug_log.tag7");
  }
  bool HasCrashLine(const std::string& line) {
    for (const std::string& text : capture_.Texts("CRASH")) {
      if (text == line) return true;
    }
    return false;
  }
  com::norvale::ss_restart_detector::VekDump Dump() {
    com::norvale::ss_restart_detector::VekDump dump;
    EXPECT_TRUE(dump.ParseFromString(
        root_.Read("/data/vendor/ssrdump/crash_vek_2023-11-14_22-13-20.binaryproto")));
    return dump;
  }
  static constexpr char kCopy[] =
      "/data/vendor/ssrdump/vek_snapshots/crash_vek_snapshot_2023-11-14_22-13-20.pb";

  TestRoot root_;
  ScopedCapture capture_;
};

TEST_F(SnapshotReportTest, SnapshotWithCpuStateGivesTheFullReportAndItsLogs) {
  Receive(Snapshot(true), false);
  EXPECT_EQ(root_.Read(kCopy), Snapshot(true));
  EXPECT_TRUE(HasCrashLine("Crash report successfully sent 22 of 22 parameters"));
  EXPECT_TRUE(HasCrashLine("Abort message: MCU crash (PW_CRASH: McuFault Test)"));
  // exc_return bit 2 set: the process stack and its limit.
  EXPECT_TRUE(HasCrashLine("    ip   0000001c sp   20002000 lr   0800abcd pc    08001234"));
  // splim is psplim here, not msplim. The pc and lr of the CPU state take frames #00 and #01, so
  // the one address in the thread's trace is listed as #02.
  EXPECT_TRUE(HasCrashLine("    xpsr 61000000 hfsr 40000000 cfsr 00000400 splim 20001100"));
  EXPECT_TRUE(
      HasCrashLine("    #02 pc 08000300 /mcu_firmware.elf (BuildId: " + BuildIdHex() + ")"));
  EXPECT_TRUE(HasCrashLine("   01010101010101010101010101010101"));
  EXPECT_TRUE(HasCrashLine("*** *** *** *** *** ***  MCU Crash Logs *** *** *** *** *** ***"));
  bool log_seen = false;
  for (const auto& entry : capture_.Entries()) {
    if (entry.tag == "CRASH" && entry.text.find("before the crash") != std::string::npos) {
      log_seen = true;
      EXPECT_EQ(entry.priority, ANDROID_LOG_ERROR);
    }
  }
  EXPECT_TRUE(log_seen);
  EXPECT_FALSE(Dump().metadata().stacktrace().empty());
}

// A memory-management fault: the MCU's trace of the crashed context starts
// at pc and lr, which the report lists once; the fault address is shown.
TEST_F(SnapshotReportTest, TheFaultAddressIsShownAndTheTraceDoesNotRepeatPcAndLr) {
  std::string cpu = CpuState(0xFFFFFFFD);
  // cpu already holds field 7 from CpuState; the value written last wins, so cfsr reads 0x82 in
  // place of 0x400.
  VarintField(cpu, 7, 0x82);         // cfsr: DACCVIOL, MMARVALID
  VarintField(cpu, 8, 0x0000dead);   // mmfar
  VarintField(cpu, 10, 0x00000804);  // icsr
  VarintField(cpu, 26, 0x00070001);  // shcsr
  std::string snapshot;
  // pc and lr, a caller, then the exception frame's saved lr and pc as the
  // stack scan finds them.
  Delimited(snapshot, 18, Thread(2, {0x08001234, 0x0800abcd, 0x08000500, 0x0800abcd, 0x08001234}));
  // The task an interrupt handler's fault interrupted: running, no trace.
  Delimited(snapshot, 18, Thread(2, {}));
  Delimited(snapshot, 20, cpu);
  Delimited(snapshot, 1034, "mcu_firmware");
  Receive(snapshot, false);
  EXPECT_TRUE(HasCrashLine("    xpsr 61000000 hfsr 40000000 cfsr 00000082 splim 20001100"));
  EXPECT_TRUE(HasCrashLine("    mmfar 0000dead bfar 00000000 icsr 00000804 shcsr 00070001"));
  std::vector<std::string> frames;
  for (const std::string& text : capture_.Texts("CRASH")) {
    // The first 19 characters end with the address (4 spaces, "#00", " pc " and 8 digits), which
    // leaves out the file name and build ID.
    if (text.rfind("    #", 0) == 0) frames.push_back(text.substr(0, 19));
  }
  // Of the five traced addresses only 0x08000500 adds a frame: the leading pc and lr and their
  // later repeats are dropped. The running thread without a trace, stored after the one with it,
  // does not wipe its addresses.
  EXPECT_EQ(frames, (std::vector<std::string>{"    #00 pc 08001234", "    #01 pc 0800abcd",
                                              "    #02 pc 08000500"}));
}

TEST_F(SnapshotReportTest, WithoutCpuStateTheReportIsUnknownAndLogsArePrinted) {
  Receive(Snapshot(false), false);
  // The snapshot's metadata does hold a reason, but without a CPU state the abort message falls
  // back to UNKNOWN; the stored logs are printed all the same.
  EXPECT_TRUE(HasCrashLine("Abort message: MCU crash (UNKNOWN, crash data failed to parse)"));
  EXPECT_TRUE(capture_.Contains("before the crash"));
}

TEST_F(SnapshotReportTest, UserBuildsReportWithoutCopyOrStackTrace) {
  // The build type alone makes the difference: the same snapshot on other builds gives a copy and
  // a stack trace.
  Receive(Snapshot(true), true);
  EXPECT_FALSE(root_.Exists(kCopy));
  EXPECT_TRUE(HasCrashLine("Abort message: MCU crash (PW_CRASH: McuFault Test)"));
  const auto dump = Dump();
  EXPECT_EQ(dump.metadata().crash_reason(), "PW_CRASH: McuFault Test");
  EXPECT_TRUE(dump.metadata().stacktrace().empty());
}

TEST_F(SnapshotReportTest, EmptySnapshotSaysItHasNoLogs) {
  // 0x08 0x01 is field 1 as a plain number, not as a length-delimited log entry, so the walk finds
  // nothing to print.
  Receive(std::string("\x08\x01", 2), false);
  EXPECT_TRUE(HasCrashLine("snapshot contains no logs"));
}

}  // namespace
}  // namespace mcu_supervisord
