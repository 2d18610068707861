// The shell's command table and its commands over doubles of the board.

#include "xrb/rpc/sablen_commands.h"

#include <cstring>
#include <string>
#include <vector>

#include "am_hal_pwrctrl.h"
#include "am_sim/gpio.h"
#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "recording_tty_out.h"
#include "sensor_framework_stand_in.h"
#include "vek/log/trace.h"
#include "vek/stats/stat_variable.h"

namespace xrb {
namespace rpc {
namespace {

namespace display_messages = vek::msgframework::messages::display;

// Runs shell command lines through a real Handler and Table and checks the framed reply lines
// together with what the commands did to doubles of the board. CommandsTest installs a
// ShellEnvironment of function pointers and fakes, and Run feeds one line in and takes the lines
// that came out. The doubles record into namespace-scope variables, which SetUp empties because
// they outlive a test. BoardCommandsTest adds tasks, trace output, clock control and a message
// queue on top of that environment.
const SablenRpcTable& kCommands = testing::SablenRpcTableWithoutSensorFramework();
// Objects at namespace scope in one file are initialised in order, so this must stay below
// kCommands. The fixture's handler and RpcHandler at the end both use it, so help lists the same
// commands that the tests run.
const Table kTable(kCommands);

// The parts of a posted message that tests compare. brightness stays 0 unless the message is a
// kBrightnessUpdate.
struct Posted {
  uint16_t destination;
  uint16_t type;
  uint32_t value;
  uint16_t brightness;
};
std::vector<Posted> g_posted;

pw::Status RecordPost(uint16_t destination, vek::msgframework::Message&& message) {
  Posted posted{destination, message.Type(), message.Value(), 0};
  // The payload is read as a DisplayBrightnessRequest for this type only; other messages are
  // recorded without touching their payload.
  if (message.Type() == display_messages::kBrightnessUpdate) {
    posted.brightness = message.PayloadAs<DisplayBrightnessRequest>().brightness;
  }
  g_posted.push_back(posted);
  return pw::OkStatus();
}

std::vector<uint32_t> g_faults;
// Notes the fault type and returns, so a McuFault test carries on instead of crashing.
pw::Status RecordFault(uint32_t type, bool) {
  g_faults.push_back(type);
  return pw::OkStatus();
}

// Every transfer succeeds and fills the whole read buffer with 0x5A, which a reply shows as 90.
// The transfer count lets a test prove that a refused command never reached the bus.
class FakeI2c : public pw::i2c::Initiator {
 public:
  int transfers = 0;

 private:
  pw::Status DoWriteReadFor(pw::i2c::Address, pw::ConstByteSpan, pw::ByteSpan rx,
                            pw::chrono::SystemClock::duration) override {
    ++transfers;
    for (auto& b : rx) b = std::byte{0x5A};
    return pw::OkStatus();
  }
};

FakeI2c g_sensor_bus;
// Only bus 12 has an initiator behind it. Bus 3 is not listed at all, which the range test relies
// on.
const I2cBusEntry kBuses[] = {{2, nullptr}, {5, nullptr}, {12, &g_sensor_bus}, {17, nullptr}};
// 0x100000 bytes held as 32-bit words, so the last valid byte index is 1048575 and the last 16-bit
// index is 524287.
uint32_t g_psram[0x100000 / 4];
bool g_flip_psram = false;

class CommandsTest : public ::testing::Test {
 protected:
  // Installs a newly built environment before each test and empties the recordings. g_psram and
  // g_flip_psram are not reset here, so a test that sets the flag must clear it again.
  void SetUp() override {
    g_posted.clear();
    g_faults.clear();
    g_sensor_bus.transfers = 0;
    ShellEnvironment environment;
    environment.post = &RecordPost;
    environment.inject_fault = &RecordFault;
    environment.i2c_buses = kBuses;
    environment.psram_region = g_psram;
    // A bit that will not hold its value: flipped while the test sleeps.
    environment.sleep_ms = [](uint32_t) {
      // XOR toggles the bit, so a second sleep would put it back. The lambda captures nothing and
      // can therefore reach only namespace-scope state, which is why the flag lives there.
      if (g_flip_psram) g_psram[1234] ^= 0x10;
    };
    SetShellEnvironment(environment);
  }

  // The reply line's status of one command line.
  std::vector<std::string> Run(const std::string& line) {
    // The status goes straight to ProcessInput with no check for Unavailable, so a caller passes
    // one whole line with its newline.
    const pw::Status status = handler_.AddInput(line.data(), line.size());
    handler_.ProcessInput(status);
    return out_.TakeLines();
  }

  // Members are constructed in declaration order and each is built from the one above it: the
  // output, the output list, the Tty, then the handler. Keep that order.
  testing::RecordingTtyOut out_;
  const std::array<Tty::Output, 1> outputs_ = {{{&out_, 10}}};
  Tty tty_{outputs_};
  Handler handler_{&tty_, kTable};
};

// The final reply is the last line written. With no lines the result is an empty string, so the
// caller's find fails the test instead of back() being called on an empty vector.
std::string Reply(const std::vector<std::string>& lines) {
  return lines.empty() ? std::string() : lines.back();
}

TEST(SablenTableTest, HoldsTheCommandsInOrder) {
  // The positions below are fixed, so adding, removing or moving a command means updating this
  // count and the indexes with it.
  ASSERT_EQ(kCommands.size(), 80u);
  EXPECT_STREQ(kCommands[0]->name(), "AdspLinkTest");
  // The sensor framework's two commands at their places.
  EXPECT_EQ(kCommands[12], &testing::kGetTaskStatisticsStandIn);
  EXPECT_EQ(kCommands[21], &testing::kI2cTestStandIn);
  EXPECT_STREQ(kCommands[53]->name(), "help");
  EXPECT_STREQ(kCommands[79]->name(), "BtOffloadMfgTest");
  int dumpable = 0;
  for (const Info* info : kCommands) {
    // An exact match: a command whose groups text holds anything besides dumpable is not counted.
    if (std::strcmp(info->groups(), "dumpable") == 0) ++dumpable;
  }
  EXPECT_EQ(dumpable, 4);
  // The masks hold one hex digit per argument, the first argument lowest. DisplayDrawRect takes
  // seven arguments and has seven digits, 5 for the first four and 3 for the last three.
  EXPECT_EQ(kTable.Find("DisplayDrawRect")->parameters.bits(), 0x3335555u);
  EXPECT_EQ(kTable.Find("I2cReadRegister16")->parameters.bits(), 0x3533u);
  EXPECT_EQ(kTable.Find("DisplayDrawRectRaw")->parameters.bits(), 0x75555u);
  EXPECT_EQ(kTable.Find("PsramWrite16")->parameters.bits(), 0x57u);
  EXPECT_EQ(kTable.Find("DisplaySetBrightness")->parameters.bits(), 0xAu);
  EXPECT_EQ(kTable.Find("AdspLinkTest")->parameters.bits(), 0x6u);
}

TEST_F(CommandsTest, FrameworkAnswersHelpUnknownNamesAndBadBytes) {
  // help lists through the board's shell, which holds the same table.
  const auto lines = Run("help\r\n");
  // One ack, 80 commands and the closing reply make 82 lines.
  ASSERT_EQ(lines.size(), 82u);
  EXPECT_NE(lines.front().find("\"type\": \"ack\", \"name\": \"help\", \"status\": 0"),
            std::string::npos);
  // The args figure is the parameter mask, 0x6 for AdspLinkTest, and not a count of arguments.
  EXPECT_NE(lines[1].find("\"name\": \"AdspLinkTest\", \"args\": 6"), std::string::npos);
  EXPECT_NE(lines.back().find("\"type\": \"rpc\", \"name\": \"help\", \"status\": 0"),
            std::string::npos);
  // Every command with its documentation, the longest included.
  for (size_t i = 0; i < kCommands.size(); ++i) {
    // Index 0 is the ack, so command i is on line i + 1.
    const std::string& item = lines[i + 1];
    EXPECT_NE(item.find("\"name\": \"" + std::string(kCommands[i]->name()) + "\""),
              std::string::npos)
        << item;
    EXPECT_NE(item.find("\"doc\": \""), std::string::npos) << item;
  }

  const auto unknown = Run("nosuch\n");
  // An unknown name gets a single reply with NOT_FOUND (5) and no ack before it.
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_NE(unknown[0].find("\"name\": \"nosuch\", \"status\": 5"), std::string::npos);

  const auto bad = Run("GpioRead \x80\n");
  ASSERT_EQ(bad.size(), 1u);
  // The bad byte refuses the whole line before a name is taken from it, so the name is empty
  // although GpioRead was readable.
  EXPECT_NE(bad[0].find("\"name\": \"\", \"status\": 3"), std::string::npos);
}

TEST_F(CommandsTest, RangeChecksAnswerTheirStatus) {
  struct Case {
    const char* line;
    const char* status;
  };
  // The statuses are pw::Status codes: 3 is INVALID_ARGUMENT and 9 is FAILED_PRECONDITION. The
  // PSRAM rows sit on both sides of the end of g_psram: 16-bit index 524287 starts at byte 1048574
  // and still fits, while 524288 starts at 1048576, just past it.
  const Case cases[] = {
      {"GpioRead 224\n", "\"status\": 9"},
      {"I2cRead 12 72 51\n", "\"status\": 3"},
      {"I2cRead 3 72 1\n", "\"status\": 9"},
      {"PsramRead8 1048575\n", "\"status\": 0"},
      {"PsramRead8 1048576\n", "\"status\": 3"},
      {"PsramRead16 524287\n", "\"status\": 0"},
      {"PsramRead16 524288\n", "\"status\": 3"},
      {"DisplaySetMode 0\n", "\"status\": 3, \"value\": null"},
      {"DisplaySetMode 6\n", "\"status\": 3, \"value\": null"},
      // Refused at once, without registering as a renderer.
      {"DisplaySetColor 5\n", "\"status\": 3, \"value\": null"},
      {"McuFault fault_type=bogus\n", "\"status\": 3"},
      {"BtOffloadMfgTest mfg_test=nosuch\n", "\"status\": 3"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(Reply(Run(c.line)).find(c.status), std::string::npos) << c.line;
  }
  // A refusal has to come before any side effect, so no row may have reached the bus, injected a
  // fault or posted a message.
  EXPECT_EQ(g_sensor_bus.transfers, 0);
  EXPECT_TRUE(g_faults.empty());
  EXPECT_TRUE(g_posted.empty());
}

TEST_F(CommandsTest, GpioReadReconfiguresThePinAsAnInput) {
  am_sim::GpioDrive(223, true);
  EXPECT_NE(Reply(Run("GpioRead 223\n")).find("\"status\": 0, \"value\": true"), std::string::npos);
  // The simulated pin is shared beyond this test. The check above is an EXPECT, so the release
  // runs even when it fails.
  am_sim::GpioRelease(223);
}

TEST_F(CommandsTest, I2cReadRepliesTheBytes) {
  EXPECT_NE(Reply(Run("I2cRead 12 72 2\n")).find("\"value\": [90, 90]"), std::string::npos);
  EXPECT_EQ(g_sensor_bus.transfers, 1);
}

TEST_F(CommandsTest, DisplayBrightnessScalesPercentToLevel) {
  Run("DisplaySetBrightness 150\n");
  Run("DisplaySetBrightness 50\n");
  Run("DisplaySetBrightnessRepeatedly 3\n");
  // One post for each of the first two commands and three for the repeated one.
  ASSERT_EQ(g_posted.size(), 5u);
  EXPECT_EQ(g_posted[0].destination, 9);
  // 150 percent is limited to 100, which is level 255.
  EXPECT_EQ(g_posted[0].brightness, 255);
  // 50 percent of 255 is 127.5, and the fraction is dropped.
  EXPECT_EQ(g_posted[1].brightness, 127);
  EXPECT_EQ(g_posted[2].brightness, 255);
  // The repeated command steps down one percent per post: 99 percent is 252.45, giving 252, and 98
  // percent is 249.9, giving 249, which again shows truncation and not rounding.
  EXPECT_EQ(g_posted[3].brightness, 252);
  EXPECT_EQ(g_posted[4].brightness, 249);
}

TEST_F(CommandsTest, FaultNamesIgnoreCase) {
  Run("McuFault fault_type=div0_u64\n");
  Run("McuFault\n");
  // The lower-case name gives 10, and leaving the argument out gives 1.
  EXPECT_EQ(g_faults, (std::vector<uint32_t>{10, 1}));
}

TEST_F(CommandsTest, BtOffloadMfgTestPostsTheTest) {
  Run("BtOffloadMfgTest mfg_test=uarttxrx\n");
  Run("BtOffloadMfgTest\n");
  ASSERT_EQ(g_posted.size(), 2u);
  EXPECT_EQ(g_posted[0].destination, 5);
  EXPECT_EQ(g_posted[0].type, vek::msgframework::messages::bt_offload::kMfgTest);
  EXPECT_EQ(g_posted[0].value, 1u);
  // Without a name a different message type is posted, instead of kMfgTest with a special value.
  EXPECT_EQ(g_posted[1].type, vek::msgframework::messages::bt_offload::kMfgTestAll);
}

TEST_F(CommandsTest, PsramTestsPassOnHealthyMemoryAndFailOnAFlippedBit) {
  EXPECT_NE(Reply(Run("PsramTest\n")).find("\"status\": 0"), std::string::npos);
  EXPECT_NE(Reply(Run("PsramPrbsTest\n")).find("\"status\": 0"), std::string::npos);
  // From here the sleep hook changes a word between writing and checking, so both tests must
  // answer DATA_LOSS (15).
  g_flip_psram = true;
  EXPECT_NE(Reply(Run("PsramTest\n")).find("\"status\": 15"), std::string::npos);
  EXPECT_NE(Reply(Run("PsramPrbsTest\n")).find("\"status\": 15"), std::string::npos);
  // SetUp does not clear this flag, so leaving it set would break later PSRAM tests.
  g_flip_psram = false;
}

// --- Board doubles for the commands that reach further ---------------------------

// An echoing Wi-Fi UART that corrupts one packet and loses another.
class LoopbackDouble : public LoopbackUart {
 public:
  // UINT32_MAX matches no packet of a run, so by default nothing is corrupted or lost.
  uint32_t corrupt_packet = UINT32_MAX;
  uint32_t lost_packet = UINT32_MAX;
  void ClearRx() override {}
  pw::Status Read(pw::ByteSpan data, uint32_t timeout_ms) override {
    // A 10 ms timeout is what marks a draining read here. Real reads must use another value, or
    // they would be reported as timed out.
    if (timeout_ms == 10) return pw::Status::DeadlineExceeded();  // nothing to drain
    // Zero-based index of the latest write, so 57 means the 58th packet.
    const uint32_t packet = writes_ - 1;
    if (packet == lost_packet) return pw::Status::DeadlineExceeded();
    std::copy(last_.begin(), last_.begin() + data.size(), data.begin());
    // One bit of the fourth byte changes and the length stays right, so only comparing the
    // contents can reveal it.
    if (packet == corrupt_packet) data[3] ^= std::byte{0x40};
    return pw::OkStatus();
  }
  pw::Status Write(pw::ConstByteSpan data) override {
    // Only the latest packet is kept, so each write must be read back before the next, and a read
    // may not ask for more bytes than that write held.
    last_.assign(data.begin(), data.end());
    ++writes_;
    return pw::OkStatus();
  }
  uint32_t writes() const { return writes_; }

 private:
  std::vector<std::byte> last_;
  uint32_t writes_ = 0;
};

TEST_F(CommandsTest, WifiUartTestFailsWithDataLossAfterALostOrCorruptedPacket) {
  LoopbackDouble uart;
  GetShellEnvironment().wifi_uart = &uart;
  pw::log_host::ScopedCapture log;
  EXPECT_NE(Reply(Run("WifiUartTest\n")).find("\"status\": 0"), std::string::npos);
  EXPECT_EQ(uart.writes(), 200u);
  EXPECT_EQ(log.Count("WifiUartTest: Passed"), 1u);

  for (int which = 0; which < 2; ++which) {
    LoopbackDouble faulty;
    (which == 0 ? faulty.corrupt_packet : faulty.lost_packet) = 57;
    // faulty lives for one pass only. The next pass replaces the pointer, and the line after the
    // loop clears it.
    GetShellEnvironment().wifi_uart = &faulty;
    pw::log_host::ScopedCapture failing;
    EXPECT_NE(Reply(Run("WifiUartTest\n")).find("\"status\": 15"), std::string::npos) << which;
    EXPECT_EQ(faulty.writes(), 200u) << "the remaining packets still run";
    EXPECT_EQ(failing.Count("WifiUartTest: Passed"), 0u);
    EXPECT_EQ(failing.Count("WifiUartTest: Failed - "), 1u) << "one packet failed";
    // The count matches substrings, so the packet's own line is included: one for the packet and
    // one for the run.
    EXPECT_EQ(failing.Count("WifiUartTest: Failed"), 2u) << "and then the run";
  }
  GetShellEnvironment().wifi_uart = nullptr;
}

// Refuses every stream line, as a console that went away would.
class StreamRefusingOut : public testing::RecordingTtyOut {
 public:
  // Only stream lines are refused. The ack and the closing reply still get through, so the final
  // status can be checked.
  pw::Status Transmit(const void* bytes, size_t length) override {
    const std::string line(static_cast<const char*>(bytes), length);
    if (line.find("\"type\": \"stream\"") != std::string::npos) return pw::Status::Unavailable();
    return RecordingTtyOut::Transmit(bytes, length);
  }
};

TEST(TraceBufferTest, TracingIsOnAgainAfterAStreamFailure) {
  StreamRefusingOut out;
  const std::array<Tty::Output, 1> outputs = {{{&out, 10}}};
  Tty tty(outputs);
  Handler handler(&tty, kTable);
  VekTraceEnableInternal(true);
  VekTraceEventInternal(5, 7, 0);
  // Tracing is off when the command starts, with one event stored to stream. Finding it on
  // afterwards shows that the command itself enabled it on the failure path.
  VekTraceEnableInternal(false);
  const std::string line = "TraceBuffer\n";
  handler.ProcessInput(handler.AddInput(line.data(), line.size()));
  EXPECT_NE(Reply(out.TakeLines()).find("\"status\": 14"), std::string::npos);
  EXPECT_TRUE(vek::hardware::trace::IsTraceEnabled());
  // The trace state is global, so it is switched off for the tests that follow.
  VekTraceEnableInternal(false);
}

// The environment takes plain function pointers, so the functions and the count they share are
// static. A test sets count before running its command.
class TaskDouble {
 public:
  static size_t count;
  static size_t Count() { return count; }
  static size_t List(pw::span<ShellEnvironment::TaskInfo> tasks) {
    // Never writes past the caller's span, even when count is larger.
    const size_t n = std::min(count, tasks.size());
    for (size_t i = 0; i < n; ++i) tasks[i] = {static_cast<uint32_t>(0x1000 + i), 3, "task"};
    return n;
  }
};
size_t TaskDouble::count = 0;

std::vector<std::pair<uint16_t, size_t>> g_debug_log;
// Keeps the tag and size of each record and drops the bytes, so tests check the sequence and
// lengths but not the contents.
pw::Status RecordDebugLog(uint16_t tag, const void*, size_t size) {
  g_debug_log.emplace_back(tag, size);
  return pw::OkStatus();
}

std::vector<std::byte> g_snapshot;

class CpuDvfsDouble : public CpuDvfsControl {
 public:
  uint32_t AllocatedClientMask() override { return 0x7; }
  uint32_t ActiveClientMask() override { return votes; }
  const char* ClientName(uint32_t) override { return "client"; }
  void SetShellVote(bool high) override {
    ++calls;
    // A high vote sets bit 0x4, one of the three clients in the allocated mask. The HAL mode is
    // changed along with it, so code that reads the mode from the HAL sees the new speed.
    votes = high ? 0x4 : 0;
    am_hal_pwrctrl_mcu_mode_select(high ? AM_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE
                                        : AM_HAL_PWRCTRL_MCU_MODE_LOW_POWER);
  }
  uint32_t votes = 0;
  int calls = 0;
};

class OffloadDouble : public OffloadTest {
 public:
  // Starting twice, or stopping when idle, answers FAILED_PRECONDITION, and the state is left
  // alone.
  pw::Status Start() override {
    if (running_) return pw::Status::FailedPrecondition();
    running_ = true;
    return pw::OkStatus();
  }
  pw::Status Stop() override {
    if (!running_) return pw::Status::FailedPrecondition();
    running_ = false;
    return pw::OkStatus();
  }
  bool LogResult() override { return true; }
  bool running() const override { return running_; }

 private:
  bool running_ = false;
};

std::vector<uint16_t> g_shell_queue;
// Hands out the queued types in order. The queue must hold at least as many messages as the
// command takes, because front() on an empty vector is undefined. A kDsiReadReply carries 1 and
// other types carry 42.
void NextShellMessage(vek::msgframework::Message* message) {
  const uint16_t type = g_shell_queue.front();
  g_shell_queue.erase(g_shell_queue.begin());
  *message = vek::msgframework::Message(type, type == display_messages::kDsiReadReply ? 1u : 42u);
}

class BoardCommandsTest : public CommandsTest {
 protected:
  void SetUp() override {
    // The base must run first: it installs a new environment, which would discard the fields set
    // below.
    CommandsTest::SetUp();
    // Returns the simulated chip to its starting state, so a clock mode chosen by an earlier test
    // does not carry over.
    am_sim::PowerOnReset();
    g_debug_log.clear();
    g_snapshot.clear();
    g_shell_queue.clear();
    ShellEnvironment& environment = GetShellEnvironment();
    environment.task_count = &TaskDouble::Count;
    environment.list_tasks = &TaskDouble::List;
    environment.write_debug_log = &RecordDebugLog;
    environment.crash_snapshot = [] { return pw::ConstByteSpan(g_snapshot); };
    environment.clear_crash_snapshot = [] { g_snapshot.clear(); };
    environment.cpu_dvfs = &dvfs_;
    environment.touch_offload_test = &touch_;
    environment.crown_offload_test = &crown_;
    environment.wait_message = &NextShellMessage;
  }

  // gtest builds a new fixture for each test, so votes, calls and the running flags start out
  // clear.
  CpuDvfsDouble dvfs_;
  OffloadDouble touch_;
  OffloadDouble crown_;
};

TEST_F(BoardCommandsTest, TraceMetaDataStreamsEachTaskAndRefusesMoreThanFifty) {
  TaskDouble::count = 2;
  auto lines = Run("TraceMetaData\n");
  // The ack, one line for each of the two tasks, and the reply.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[1].find("\"value\": {\"task_id\": 4096, \"name\": \"task\", \"priority\": 3}"),
            std::string::npos)
      << lines[1];
  TaskDouble::count = 51;
  lines = Run("TraceMetaData\n");
  ASSERT_EQ(lines.size(), 2u) << "nothing streamed";
  // RESOURCE_EXHAUSTED (8) comes before any task is streamed, leaving just the ack and the reply.
  EXPECT_NE(lines[1].find("\"status\": 8"), std::string::npos);
}

TEST_F(BoardCommandsTest, TraceBufferRawWritesHeaderTasksBlocksAndTheEndMark) {
  TaskDouble::count = 3;
  VekTraceEnableInternal(true);
  VekTraceEventInternal(5, 7, 0);
  VekTraceEventInternal(6, 8, 0);
  EXPECT_NE(Reply(Run("TraceBufferRaw\n")).find("\"status\": 0"), std::string::npos);
  ASSERT_GE(g_debug_log.size(), 3u);
  // The first record joins a 16-byte header to three 40-byte task entries, 136 bytes under tag 2.
  EXPECT_EQ(g_debug_log[0], (std::pair<uint16_t, size_t>{2, 16 + 3 * 40})) << "header and tasks";
  EXPECT_EQ(g_debug_log[1].first, 2);
  EXPECT_EQ(g_debug_log[1].second % 8, 0u) << "whole blocks";
  // The end mark is a one-byte record with its own tag, 3, and must come last.
  EXPECT_EQ(g_debug_log.back(), (std::pair<uint16_t, size_t>{3, 1}));
  EXPECT_TRUE(vek::hardware::trace::IsTraceEnabled());
  VekTraceEnableInternal(false);
}

TEST_F(BoardCommandsTest, TraceBufferCrashSendsTheSnapshotOnceThenFindsNone) {
  // With no snapshot stored the command answers 9 and writes no record, which the exact log
  // comparison below confirms.
  EXPECT_NE(Reply(Run("TraceBufferCrash\n")).find("\"status\": 9"), std::string::npos);
  g_snapshot.assign(300, std::byte{0x11});
  EXPECT_NE(Reply(Run("TraceBufferCrash\n")).find("\"status\": 0"), std::string::npos);
  // All 300 bytes go out as one record with tag 7, then a one-byte record with tag 8. The snapshot
  // is cleared afterwards.
  EXPECT_EQ(g_debug_log, (std::vector<std::pair<uint16_t, size_t>>{{7, 300}, {8, 1}}));
  EXPECT_TRUE(g_snapshot.empty());
}

TEST_F(BoardCommandsTest, CpuDvfsFreqTestChangesOnlyWhatDiffers) {
  EXPECT_NE(Reply(Run("CpuDvfsFreqTest\n")).find("\"status\": 0"), std::string::npos);
  EXPECT_EQ(dvfs_.calls, 0) << "already at 96 MHz";
  EXPECT_NE(Reply(Run("CpuDvfsFreqTest freq=250\n")).find("\"status\": 0"), std::string::npos);
  EXPECT_EQ(dvfs_.votes, 0x4u);
  // 100 is refused, and the vote made for 250 stays in place until the next command.
  EXPECT_NE(Reply(Run("CpuDvfsFreqTest freq=100\n")).find("\"status\": 3"), std::string::npos);
  EXPECT_NE(Reply(Run("CpuDvfsFreqTest freq=96\n")).find("\"status\": 0"), std::string::npos);
  EXPECT_EQ(dvfs_.votes, 0u);
  // Just the change to 250 and the one back to 96 reached the control; the first command and the
  // refused one did not.
  EXPECT_EQ(dvfs_.calls, 2);
}

TEST_F(BoardCommandsTest, OnlyOneOffloadTestRunsAtATime) {
  EXPECT_NE(Reply(Run("TouchOffloadMfgTest 1\n")).find("\"status\": 0"), std::string::npos);
  // crown_ is idle and would accept a start, so this refusal comes from the command seeing that
  // the touch test is running.
  EXPECT_NE(Reply(Run("CrownOffloadMfgTest 1\n")).find("\"status\": 9"), std::string::npos);
  EXPECT_NE(Reply(Run("TouchOffloadMfgTest 0\n")).find("\"status\": 0"), std::string::npos);
  EXPECT_NE(Reply(Run("CrownOffloadMfgTest 1\n")).find("\"status\": 0"), std::string::npos);
  EXPECT_NE(Reply(Run("CrownOffloadMfgTest 0\n")).find("\"status\": 0"), std::string::npos);
  EXPECT_NE(Reply(Run("CrownOffloadMfgTest 0\n")).find("\"status\": 9"), std::string::npos);
}

TEST_F(BoardCommandsTest, WaitingCommandsSkipOtherMessagesOnTheShellQueue) {
  // The first message has a type the command is not waiting for, so it must be passed over to
  // reach the reply with 42.
  g_shell_queue = {0x123, display_messages::kBrightnessReadReply};
  EXPECT_NE(Reply(Run("BrightnessRead\n")).find("\"status\": 0, \"value\": 42"), std::string::npos);
  g_shell_queue = {display_messages::kBrightnessReadReply, display_messages::kDsiReadReply};
  EXPECT_NE(Reply(Run("DisplayReadReg 10 2\n")).find("\"status\": 0, \"value\": [0, 0]"),
            std::string::npos);
  // Length 5 is refused with OUT_OF_RANGE (11) before waiting. The queue is empty by now, so a
  // wait here would have nothing to take.
  EXPECT_NE(Reply(Run("DisplayReadReg 10 5\n")).find("\"status\": 11"), std::string::npos);
  ASSERT_EQ(g_posted.size(), 2u) << "the refused read posts nothing";
  EXPECT_EQ(g_posted[0].type, display_messages::kBrightnessRead);
  EXPECT_EQ(g_posted[1].type, display_messages::kDsiRead);
}

TEST_F(BoardCommandsTest, StatisticVariablesPrintAndResetButPersistentOnesKeep) {
  vek::stats::StatVariable<uint32_t> counter("sh_cnt", "%u", 5u);
  vek::stats::StatVariable<uint32_t> kept("sh_kept", "%u", 9u, /*persistent=*/true);
  // Read after both variables exist and not written as a fixed number, since the process may hold
  // others.
  const std::string count = std::to_string(vek::stats::StatVars::Count());
  EXPECT_NE(Reply(Run("PrintStatVars\n")).find("\"value\": " + count), std::string::npos);
  // The value counts the variables that were reset: sh_cnt is included and the persistent sh_kept
  // is not.
  EXPECT_NE(Reply(Run("ResetStatVars *\n")).find("\"value\": 1"), std::string::npos);
  EXPECT_EQ(counter.value(), 0u);
  EXPECT_EQ(kept.value(), 9u);
}

TEST_F(BoardCommandsTest, HeapStatRepliesTheHeapFigures) {
  EXPECT_NE(Reply(Run("HeapStat\n")).find("\"value\": {\"heap_size\": "), std::string::npos);
}

TEST(PrbsTest, FollowsTheRecurrenceOnTheWholeWord) {
  // The word shifts left by one and bit 0 becomes bit 10 XOR bit 8. 0x400 has only bit 10 set and
  // gives 0x800 plus 1, while 0x500 has both, so they cancel and leave 0xA00. Bits above 10 are
  // kept until they leave the 32-bit word, as 0x80000000 does.
  EXPECT_EQ(diags::Prbs11(0x400u), 0x801u);
  EXPECT_EQ(diags::Prbs11(0x100u), 0x201u);
  EXPECT_EQ(diags::Prbs11(0x500u), 0xA00u);
  EXPECT_EQ(diags::Prbs11(0x80000000u), 0u);
}

}  // namespace
}  // namespace rpc

// The board's shell that help lists through. It has no outputs of its own and shares kTable with
// the fixture, so the listing matches the commands under test. The handler keeps a pointer to the
// Tty, so both are static.
rpc::AsynchronousHandler& RpcHandler() {
  static Tty tty{pw::span<const Tty::Output>()};
  static rpc::AsynchronousHandler handler(&tty, rpc::kTable);
  return handler;
}

}  // namespace xrb
