/*
 * Runs BoardMfgValidation against a simulated board, with no hardware and no real waiting. A
 * command written to FakeControllerUart is answered at once into rx if the fake is powered and
 * awake, and line commands also set the FakeLine inputs that FakeBoard hands to the tests.
 * FakeBoard routes REG_ON to the UART fake, and Handover records the takes and returns. The cases
 * inject a fault or leave something out, then check the status, the captured log and the state
 * left behind.
 */
#include "vek/mf_services/bt_offload/mfg_validation.h"

#include <deque>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/fake_offload_port.h"

namespace vek::mf_services::bt_offload {
namespace {

using WakeState = hardware::uart::UartBtSynaptics::BtControllerWakeState;

// The fake controller sets level and stuck_low hides it at the reading end, so a broken wire
// leaves the replies correct and only the level wrong.
class FakeLine final : public pw::digital_io::DigitalIn {
 public:
  bool level = false;
  bool enabled = false;
  bool stuck_low = false;  // broken wire

 private:
  pw::Status DoEnable(bool enable) override {
    enabled = enable;
    return pw::OkStatus();
  }
  pw::Result<pw::digital_io::State> DoGetState() override {
    return level && !stuck_low ? pw::digital_io::State::kActive : pw::digital_io::State::kInactive;
  }
};

// The controller behind its UART: answers HCI_Reset and drives its lines on
// the line command while powered, awake and the UART enabled.
class FakeControllerUart final : public hardware::uart::UartBtSynaptics {
 public:
  bool reg_on = false;
  bool regulator_ignored = false;  // REG_ON not wired: always powered
  bool rts_stuck_low = false;
  // Flips the lowest bit of a reply's last byte. The length stays right, so the read completes and
  // the comparison has to catch it.
  bool corrupt_replies = false;
  std::deque<std::byte> rx;
  std::vector<std::vector<std::byte>> commands;
  // Fifteen slots reach index 0x0E, the motion gate's number. A command for a null slot is still
  // answered, but no level changes.
  std::array<FakeLine*, 15> lines{};  // by controller line number

 private:
  bool Powered() const { return reg_on || regulator_ignored; }
  pw::Status DoEnable() override {
    enabled_ = true;
    return pw::OkStatus();
  }
  pw::Status DoDisable() override {
    enabled_ = false;
    return pw::OkStatus();
  }
  bool DoIsEnabled() override { return enabled_; }
  pw::Status DoSetBaudRate(uint32_t) override { return pw::OkStatus(); }
  uint32_t DoGetBaudRate() override { return 3000000; }
  // Keeps the span, not a copy, so the caller's buffer must live until the callback has run. If rx
  // already holds enough bytes, that happens before this returns.
  pw::Status DoRead(pw::ByteSpan buffer, Callback&& callback) override {
    if (!enabled_) return pw::Status::FailedPrecondition();
    read_ = buffer;
    read_callback_ = std::move(callback);
    TryCompleteRead();
    return pw::OkStatus();
  }
  // Reports Cancelled through the callback, which releases transfer_done_ once more; Await has to
  // consume that release.
  void DoCancelRead() override {
    if (read_callback_ == nullptr) return;
    Callback callback = std::move(read_callback_);
    read_callback_ = nullptr;
    callback(pw::Status::Cancelled());
  }
  size_t DoConservativeReadAvailable() override { return rx.size(); }
  pw::Status DoWrite(pw::ConstByteSpan data, Callback&& callback) override {
    if (!enabled_) return pw::Status::FailedPrecondition();
    // Recorded even when the controller is unpowered or asleep; the write then succeeds and no
    // answer follows.
    commands.emplace_back(data.begin(), data.end());
    if (Powered() && wake_ == WakeState::kAwake) Answer(commands.back());
    callback(pw::OkStatus());
    TryCompleteRead();
    return pw::OkStatus();
  }
  void DoCancelWrite() override {}
  void DoSetBtControllerWakeState(WakeState state) override { wake_ = state; }
  void DoDumpRegisterStatus() override {}
  // RTS and CTS both follow the wake state, so the fault flag gives the split reading rts 0, cts
  // 1.
  bool DoGetRtsState() override { return wake_ == WakeState::kAsleep && !rts_stuck_low; }
  bool DoGetCtsState() override { return wake_ == WakeState::kAsleep; }

  void Answer(const std::vector<std::byte>& command) {
    std::vector<uint8_t> reply;
    auto at = [&](size_t i) { return static_cast<uint8_t>(command[i]); };
    if (command.size() == 4 && at(1) == 0x03 && at(2) == 0x0C) {
      reply = {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
    } else if (command.size() == 7 && at(1) == 0x19 && at(2) == 0xFC) {
      if (at(4) < lines.size() && lines[at(4)] != nullptr) lines[at(4)]->level = at(6) != 0;
      reply = {0x04, 0x0E, 0x07, 0x01, 0x19, 0xFC, 0x00, at(4), at(6), 0x00};
    }
    if (corrupt_replies && !reply.empty()) reply.back() ^= 0x01;
    for (uint8_t b : reply) rx.push_back(static_cast<std::byte>(b));
  }
  // Completes a read in full or not at all: with 6 bytes in rx, a 7-byte read stays pending. A
  // read larger than the reply therefore ends in a time-out.
  void TryCompleteRead() {
    if (read_callback_ == nullptr || rx.size() < read_.size()) return;
    for (std::byte& b : read_) {
      b = rx.front();
      rx.pop_front();
    }
    Callback callback = std::move(read_callback_);
    read_callback_ = nullptr;
    callback(pw::OkStatus());
  }

  bool enabled_ = false;
  WakeState wake_ = WakeState::kAwake;
  pw::ByteSpan read_;
  Callback read_callback_;
};

class FakeBoard final : public MfgBoard {
 public:
  // The slots match the line byte of the commands. They point at this object's own members, so the
  // board must stay where it was built.
  FakeBoard() {
    uart_.lines[0x00] = &dev_wake;
    uart_.lines[0x01] = &host_wake;
    uart_.lines[0x0E] = &motion_gate;
  }
  hardware::uart::UartBtSynaptics& uart() override { return uart_; }
  pw::Status EnableBtInterface() override {
    interface_enabled = true;
    return pw::OkStatus();
  }
  pw::Status DisableBtInterface() override {
    interface_enabled = false;
    return pw::OkStatus();
  }
  pw::Status SetRegOn(bool high) override {
    uart_.reg_on = high;
    return pw::OkStatus();
  }
  pw::digital_io::DigitalIn* host_wake_input() override { return &host_wake; }
  pw::digital_io::DigitalIn* dev_wake_input() override { return &dev_wake; }
  pw::digital_io::DigitalIn* motion_gate_input() override { return &motion_gate; }
  // Null makes UartRtsTest leave out its loopback check, so RTS is judged by the UART's own
  // readings.
  pw::digital_io::DigitalIn* rts_loopback_input() override { return nullptr; }
  // A count rather than a flag, so a missing or doubled unlock shows as a value other than 0.
  void LockWake() override { ++wake_locks; }
  void UnlockWake() override { --wake_locks; }
  void SleepFor(Duration duration) override { slept += duration; }
  // Transfers complete at once or never: a wait that finds none released
  // is a time-out.
  bool WaitFor(pw::sync::TimedThreadNotification& notification, Duration limit) override {
    if (notification.try_acquire()) return true;
    waited_out += limit;
    return false;
  }

  FakeControllerUart uart_;
  FakeLine host_wake, dev_wake, motion_gate;
  bool interface_enabled = false;
  int wake_locks = 0;
  Duration slept{0};
  Duration waited_out{0};
};

class Handover final : public ControllerHandover {
 public:
  void TakeController() override { calls += "take "; }
  void ReturnController() override { calls += "return "; }
  std::string calls;
};

constexpr std::byte operator""_b(unsigned long long value) { return static_cast<std::byte>(value); }
constexpr std::array kGateHigh{0x01_b, 0x19_b, 0xFC_b, 0x03_b, 0x0E_b, 0x00_b, 0x01_b};
constexpr std::array kGateHighReply{0x04_b, 0x0E_b, 0x07_b, 0x01_b, 0x19_b,
                                    0xFC_b, 0x00_b, 0x0E_b, 0x01_b, 0x00_b};
constexpr std::array kGateLow{0x01_b, 0x19_b, 0xFC_b, 0x03_b, 0x0E_b, 0x00_b, 0x00_b};
constexpr std::array kGateLowReply{0x04_b, 0x0E_b, 0x07_b, 0x01_b, 0x19_b,
                                   0xFC_b, 0x00_b, 0x0E_b, 0x00_b, 0x00_b};
const BoardMfgValidation::HciPacketsConfig kGatePackets{kGateHigh, kGateHighReply, kGateLow,
                                                        kGateLowReply};

// Call it after at least one hand-back: with just "take " recorded, 5 - 7 wraps around and substr
// throws.
void ExpectLeftOff(const FakeBoard& board, const Handover& handover) {
  EXPECT_FALSE(board.uart_.reg_on);
  EXPECT_FALSE(const_cast<FakeControllerUart&>(board.uart_).IsEnabled());
  EXPECT_FALSE(board.interface_enabled);
  EXPECT_EQ(board.wake_locks, 0);
  EXPECT_EQ(handover.calls.substr(handover.calls.size() - 7), "return ");
}

TEST(MfgValidation, AllTestsPassOnAWellWiredBoard) {
  FakeBoard board;
  Handover handover;
  BoardMfgValidation validation(board, handover, kGatePackets);
  pw::log_host::ScopedCapture logs;
  const pw::Result<MfgValidation::TestResults> results = validation.HandleMfgTestAll();
  ASSERT_TRUE(results.ok());
  EXPECT_EQ(*results, (MfgValidation::TestResults{true, true, true, true, true, true}));
  EXPECT_EQ(logs.Count("result = PASS"), 6u);
  for (const char* name :
       {"BtRegoff", "UartTxRx", "UartRTS", "HostWake", "DevWake", "MotionGate"}) {
    EXPECT_TRUE(logs.Contains(std::string("BT MFG Test ") + name + " result = PASS")) << name;
  }
  // Each test takes the controller from the offload and hands it back.
  std::string expected;
  for (int i = 0; i < 6; ++i) expected += "take return ";
  EXPECT_EQ(handover.calls, expected);
  ExpectLeftOff(board, handover);
}

TEST(MfgValidation, WithoutMotionGatePacketsOnlyThatTestFails) {
  FakeBoard board;
  Handover handover;
  BoardMfgValidation validation(board, handover);
  pw::log_host::ScopedCapture logs;
  const pw::Result<MfgValidation::TestResults> results = validation.HandleMfgTestAll();
  ASSERT_TRUE(results.ok());
  EXPECT_EQ(*results, (MfgValidation::TestResults{true, true, true, true, true, false}));
  EXPECT_TRUE(logs.Contains("mfg_validation HCIPacketsConfig not set"));
  EXPECT_TRUE(logs.Contains("Is the BT Motion Gating Pin enabled in this build?"));
  // HandleMfgTestAll reduces the reason to false, so the exact status needs a direct call.
  EXPECT_EQ(validation.HandleMfgTest(BoardMfgValidation::kMotionGate),
            pw::Status::FailedPrecondition());
}

TEST(MfgValidation, WiringFaultsFailTheirTest) {
  struct Case {
    const char* fault;
    MfgValidation::TestCommand test;
    void (*apply)(FakeBoard&);
    const char* log;
  };
  // An open HOST_WAKE fails the high half alone, since a dead wire reads low, so the additional
  // condition passes. Corrupt replies spoil both halves, so there it fails. With REG_ON ignored,
  // the controller answers a reset that should have met silence.
  const Case cases[] = {
      {"REG_ON not wired", BoardMfgValidation::kBtRegoff,
       [](FakeBoard& b) { b.uart_.regulator_ignored = true; },
       "BT MFG Main Conditions result = FAIL"},
      {"a reply one byte off", BoardMfgValidation::kUartTxRx,
       [](FakeBoard& b) { b.uart_.corrupt_replies = true; }, "Received Response:"},
      {"RTS stuck low", BoardMfgValidation::kUartRts,
       [](FakeBoard& b) { b.uart_.rts_stuck_low = true; },
       "Expect RTS and CTS to be high - rts: 0 cts: 1"},
      {"HOST_WAKE open", BoardMfgValidation::kHostWake,
       [](FakeBoard& b) { b.host_wake.stuck_low = true; },
       "BT MFG Additional Conditions result = PASS"},
      {"DEV_WAKE reply off", BoardMfgValidation::kDevWake,
       [](FakeBoard& b) { b.uart_.corrupt_replies = true; },
       "BT MFG Additional Conditions result = FAIL"},
  };
  for (const Case& c : cases) {
    // A new board for each case keeps one fault from leaking into the next.
    FakeBoard board;
    Handover handover;
    c.apply(board);
    BoardMfgValidation validation(board, handover, kGatePackets);
    pw::log_host::ScopedCapture logs;
    EXPECT_EQ(validation.HandleMfgTest(c.test), pw::Status::Internal()) << c.fault;
    EXPECT_TRUE(logs.Contains(c.log)) << c.fault << "\n" << logs.Text();
    EXPECT_TRUE(logs.Contains("result = FAIL")) << c.fault;
    ExpectLeftOff(board, handover);
  }
}

TEST(MfgValidation, AStaleByteIsFlushedBeforeTheCommand) {
  FakeBoard board;
  Handover handover;
  BoardMfgValidation validation(board, handover);
  // The exchange is called directly, so the power and UART setup that a test run would do falls to
  // this case.
  board.uart_.Enable().IgnoreError();
  board.uart_.rx.push_back(0xAA_b);
  pw::log_host::ScopedCapture logs;
  // The flush runs inside the exchange, before the command goes out.
  board.SetRegOn(true).IgnoreError();
  // The reply points into the validation object, not into the temporary command array, so it can
  // be checked after this statement.
  const auto reply = validation.HciSendCommandReceiveResponse(
      std::array{0x01_b, 0x03_b, 0x0C_b, 0x00_b}, 7, BoardMfgValidation::kReplyLimit);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->size(), 7u);
  EXPECT_EQ((*reply)[0], 0x04_b);
  EXPECT_TRUE(logs.Contains("UART RX FIFO is not empty, flushing..."));
  EXPECT_TRUE(logs.Contains("Flushed RX byte: (AA)"));
}

// The fake reports Cancelled to the callback, but Await returns DeadlineExceeded, which is what
// the caller sees.
TEST(MfgValidation, AReplyThatNeverComesTimesOutAndIsCancelled) {
  FakeBoard board;
  Handover handover;
  BoardMfgValidation validation(board, handover);
  board.uart_.Enable().IgnoreError();  // REG_ON low: the controller is silent
  pw::log_host::ScopedCapture logs;
  const auto reply = validation.HciSendCommandReceiveResponse(
      std::array{0x01_b, 0x03_b, 0x0C_b, 0x00_b}, 7, BoardMfgValidation::kReplyLimit);
  EXPECT_EQ(reply.status(), pw::Status::DeadlineExceeded());
  EXPECT_TRUE(logs.Contains("Error receiving HCI Packet (DEADLINE_EXCEEDED) (0 bytes)"));
  // The next exchange is not answered by the cancelled read.
  board.SetRegOn(true).IgnoreError();
  // Had the first read stayed pending, DoWrite would complete it with these 7 bytes and the new
  // read would find rx empty.
  EXPECT_TRUE(validation
                  .HciSendCommandReceiveResponse(std::array{0x01_b, 0x03_b, 0x0C_b, 0x00_b}, 7,
                                                 BoardMfgValidation::kReplyLimit)
                  .ok());
}

TEST(MfgValidation, TestValueNineThroughTheServiceIsUnimplementedAndPowersOff) {
  FakeBoard board;
  Handover handover;
  BoardMfgValidation validation(board, handover);
  testing::FakeOffloadPort port;
  BtOffloadService service(port, nullptr, {&validation, nullptr});
  pw::log_host::ScopedCapture logs;
  // Powered and enabled beforehand, so ExpectLeftOff shows that the teardown switched things off,
  // not that they were off all along.
  board.SetRegOn(true).IgnoreError();
  board.uart_.Enable().IgnoreError();
  EXPECT_EQ(validation.HandleMfgTest(9), pw::Status::Unimplemented());
  msgframework::Message message(BtOffloadService::kMfgTest, 9u);
  service.Dispatch(&message);
  // An unknown value returns without CheckResult, so no result line is logged on either path.
  EXPECT_FALSE(logs.Contains("result ="));
  EXPECT_EQ(handover.calls, "take return take return ");
  ExpectLeftOff(board, handover);
}

TEST(MfgValidation, TheInterfaceHoldsTheControllerUntilDisabled) {
  FakeBoard board;
  Handover handover;
  BoardMfgValidation validation(board, handover);
  ASSERT_TRUE(validation.EnableHWInterface().ok());
  EXPECT_TRUE(board.interface_enabled);
  // Still held at this point; DisableHWInterface clears the hold and then returns the controller.
  EXPECT_EQ(handover.calls, "take ");
  ASSERT_TRUE(validation.DisableHWInterface().ok());
  EXPECT_FALSE(board.interface_enabled);
  EXPECT_EQ(handover.calls, "take return ");
}

TEST(MfgValidation, TestNames) {
  // The argument is a plain number, so values outside the six tests are possible; 6 is the first
  // above them.
  EXPECT_STREQ(TestCommandToString(2), "UartRTS");
  EXPECT_STREQ(TestCommandToString(6), "UnknownTestCommand");
}

}  // namespace
}  // namespace vek::mf_services::bt_offload
