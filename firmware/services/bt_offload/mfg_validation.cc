// Runs the manufacturing checks of the Bluetooth controller's wiring and gives each a status.
// HandleMfgTest brackets a test: it takes the controller from the offload, lets RunTest drive
// power, UART and lines through board_, then powers off and gives the controller back. Replies and
// line levels are compared with fixed expectations. The exchanges share reply_, transfer_done_ and
// transfer_status_, so one transfer may be in flight at a time and a reply must be used before the
// next exchange.
#define PW_LOG_MODULE_NAME "BtMfg"

#include "vek/mf_services/bt_offload/mfg_validation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pw_log/log.h"

namespace vek::mf_services::bt_offload {
namespace {

using WakeState = hardware::uart::UartBtSynaptics::BtControllerWakeState;

constexpr std::byte operator""_b(unsigned long long value) { return static_cast<std::byte>(value); }

// HCI_Reset and the controller's line commands (vendor command 0xFC19:
// line, 0, level), with their Command Complete replies.
constexpr std::array kHciResetCommand{0x01_b, 0x03_b, 0x0C_b, 0x00_b};
// The array's size is also the number of bytes a test waits for: the third byte, 0x04, counts what
// follows it, so the read asks for 3 + 4 = 7 bytes.
constexpr std::array kHciResetCommandExpectedResponse{0x04_b, 0x0E_b, 0x04_b, 0x01_b,
                                                      0x03_b, 0x0C_b, 0x00_b};
constexpr std::array kHciSetBtDevWakeHighCommand{0x01_b, 0x19_b, 0xFC_b, 0x03_b,
                                                 0x00_b, 0x00_b, 0x01_b};
constexpr std::array kHciSetBtDevWakeHighCommandExpectedResponse{
    0x04_b, 0x0E_b, 0x07_b, 0x01_b, 0x19_b, 0xFC_b, 0x00_b, 0x00_b, 0x01_b, 0x00_b};
constexpr std::array kHciSetBtDevWakeLowCommand{0x01_b, 0x19_b, 0xFC_b, 0x03_b,
                                                0x00_b, 0x00_b, 0x00_b};
constexpr std::array kHciSetBtDevWakeLowCommandExpectedResponse{
    0x04_b, 0x0E_b, 0x07_b, 0x01_b, 0x19_b, 0xFC_b, 0x00_b, 0x00_b, 0x00_b, 0x00_b};
constexpr std::array kHciSetBtHostWakeHighCommand{0x01_b, 0x19_b, 0xFC_b, 0x03_b,
                                                  0x01_b, 0x00_b, 0x01_b};
constexpr std::array kHciSetBtHostWakeHighCommandExpectedResponse{
    0x04_b, 0x0E_b, 0x07_b, 0x01_b, 0x19_b, 0xFC_b, 0x00_b, 0x01_b, 0x01_b, 0x00_b};
constexpr std::array kHciSetBtHostWakeLowCommand{0x01_b, 0x19_b, 0xFC_b, 0x03_b,
                                                 0x01_b, 0x00_b, 0x00_b};
constexpr std::array kHciSetBtHostWakeLowCommandExpectedResponse{
    0x04_b, 0x0E_b, 0x07_b, 0x01_b, 0x19_b, 0xFC_b, 0x00_b, 0x01_b, 0x00_b, 0x00_b};

constexpr MfgBoard::Duration kPowerOffSettle{20};
constexpr MfgBoard::Duration kPowerOnSettle{200};
constexpr MfgBoard::Duration kFlowSettle{20};

const char* PassFail(bool pass) { return pass ? "PASS" : "FAIL"; }

// 16 bytes a line, level error.
void DumpBytes(pw::ConstByteSpan bytes) {
  for (size_t offset = 0; offset < bytes.size(); offset += 16) {
    // Three characters a byte plus the terminator: byte 15 is written at offset 45 with 4
    // characters left, just enough for two digits, the space and the NUL.
    char line[16 * 3 + 1] = {};
    const size_t count = std::min<size_t>(16, bytes.size() - offset);
    for (size_t i = 0; i < count; ++i) {
      std::snprintf(line + 3 * i, sizeof(line) - 3 * i, "%02X ",
                    static_cast<unsigned>(bytes[offset + i]));
    }
    PW_LOG_ERROR("  %s", line);
  }
}

// A failed read counts as inactive. In LineTest an unreadable line therefore fails the high half,
// even though the low half accepts it.
bool IsActive(pw::digital_io::DigitalIn& line) {
  const pw::Result<bool> active = line.IsStateActive();
  return active.ok() && *active;
}

}  // namespace

const char* TestCommandToString(MfgValidation::TestCommand test) {
  switch (test) {
    case BoardMfgValidation::kBtRegoff:
      return "BtRegoff";
    case BoardMfgValidation::kUartTxRx:
      return "UartTxRx";
    case BoardMfgValidation::kUartRts:
      return "UartRTS";
    case BoardMfgValidation::kHostWake:
      return "HostWake";
    case BoardMfgValidation::kDevWake:
      return "DevWake";
    case BoardMfgValidation::kMotionGate:
      return "MotionGate";
    default:
      return "UnknownTestCommand";
  }
}

// Both conditions must hold, and on failure they are logged apart to show which one broke.
// LineTest passes its high and low halves, so a line stuck low logs main FAIL and additional PASS.
pw::Status CheckResult(MfgValidation::TestCommand test, bool main_condition,
                       bool additional_condition) {
  if (main_condition && additional_condition) {
    PW_LOG_INFO("BT MFG Test %s result = PASS", TestCommandToString(test));
    return pw::OkStatus();
  }
  PW_LOG_ERROR("BT MFG Test %s result = FAIL", TestCommandToString(test));
  PW_LOG_ERROR("BT MFG Main Conditions result = %s", PassFail(main_condition));
  PW_LOG_ERROR("BT MFG Additional Conditions result = %s", PassFail(additional_condition));
  return pw::Status::Internal();
}

// Sizes are compared first, so memcmp stays inside both spans, and two empty spans match without a
// call on pointers that may be null.
bool IsExpectedResponse(pw::ConstByteSpan expected, pw::ConstByteSpan received) {
  if (expected.size() == received.size() &&
      (expected.empty() || std::memcmp(expected.data(), received.data(), expected.size()) == 0)) {
    return true;
  }
  PW_LOG_ERROR("Expected Response:");
  DumpBytes(expected);
  PW_LOG_ERROR("Received Response:");
  DumpBytes(received);
  return false;
}

void BoardMfgValidation::Take() {
  if (taken_) return;
  offload_.TakeController();
  taken_ = true;
}

// Does nothing while the interface hold is set, so whoever ends the hold must clear
// held_by_interface_ first. A second call is a no-op too, which keeps takes and returns paired.
void BoardMfgValidation::Return() {
  if (!taken_ || held_by_interface_) return;
  taken_ = false;
  offload_.ReturnController();
}

// The hold outlasts this call, until DisableHWInterface or the end of a test. Board errors are
// dropped and the result is OK regardless.
pw::Status BoardMfgValidation::EnableHWInterface() {
  Take();
  held_by_interface_ = true;
  board_.EnableBtInterface().IgnoreError();
  board_.uart().Enable().IgnoreError();
  return pw::OkStatus();
}

pw::Status BoardMfgValidation::DisableHWInterface() {
  board_.uart().Disable().IgnoreError();
  board_.DisableBtInterface().IgnoreError();
  held_by_interface_ = false;
  Return();
  return pw::OkStatus();
}

pw::Status BoardMfgValidation::RadioResetPowerOff() {
  board_.uart().Disable().IgnoreError();
  const pw::Status status = board_.SetRegOn(false);
  board_.SleepFor(kPowerOffSettle);
  return status;
}

// Starts with a power-off, so a test begins from a full power cycle: waits of 20 and 200, 220
// ticks in all. The UART is enabled last, once the controller has settled.
pw::Status BoardMfgValidation::RadioResetPowerOn() {
  RadioResetPowerOff().IgnoreError();
  const pw::Status status = board_.SetRegOn(true);
  board_.SleepFor(kPowerOnSettle);
  board_.uart().Enable().IgnoreError();
  return status;
}

// The teardown runs whatever the test returned, even for an unknown test value, and its errors do
// not replace the test's status.
pw::Status BoardMfgValidation::HandleMfgTest(TestCommand test) {
  Take();
  board_.LockWake();
  board_.EnableBtInterface().IgnoreError();
  const pw::Status status = RunTest(test);
  RadioResetPowerOff().IgnoreError();
  board_.DisableBtInterface().IgnoreError();
  board_.UnlockWake();
  // The test has left the controller powered off, so a hold from an earlier EnableHWInterface ends
  // here too.
  held_by_interface_ = false;
  Return();
  return status;
}

pw::Result<MfgValidation::TestResults> BoardMfgValidation::HandleMfgTestAll() {
  TestResults results{};
  // The list gives the running order, while each result lands at the index of its test value. A
  // failure does not stop the later tests.
  for (TestCommand test : {kBtRegoff, kDevWake, kHostWake, kUartRts, kUartTxRx, kMotionGate}) {
    results[test] = HandleMfgTest(test).ok();
  }
  return results;
}

pw::Status BoardMfgValidation::RunTest(TestCommand test) {
  switch (test) {
    case kBtRegoff: {
      RadioResetPowerOff().IgnoreError();
      // RadioResetPowerOff disabled the UART; with the port closed, the exchange could fail
      // without the controller being asked.
      board_.uart().Enable().IgnoreError();
      // No reply while REG_ON is low. The read waits for a reply's size: a
      // whole reply buffer would never fill, and the test could not fail.
      const bool silent =
          !HciSendCommandReceiveResponse(kHciResetCommand, kHciResetCommandExpectedResponse.size(),
                                         kReplyLimit)
               .ok();
      return CheckResult(test, silent, true);
    }
    case kUartTxRx: {
      RadioResetPowerOn().IgnoreError();
      const pw::Result<pw::ConstByteSpan> reply = HciSendCommandReceiveResponse(
          kHciResetCommand, kHciResetCommandExpectedResponse.size(), kReplyLimit);
      return CheckResult(
          test, reply.ok() && IsExpectedResponse(kHciResetCommandExpectedResponse, *reply), true);
    }
    case kUartRts:
      return UartRtsTest();
    case kHostWake:
      return LineTest(test, board_.host_wake_input(), kHciSetBtHostWakeHighCommand,
                      kHciSetBtHostWakeHighCommandExpectedResponse, kHciSetBtHostWakeLowCommand,
                      kHciSetBtHostWakeLowCommandExpectedResponse);
    case kDevWake:
      return LineTest(test, board_.dev_wake_input(), kHciSetBtDevWakeHighCommand,
                      kHciSetBtDevWakeHighCommandExpectedResponse, kHciSetBtDevWakeLowCommand,
                      kHciSetBtDevWakeLowCommandExpectedResponse);
    case kMotionGate:
      // Returned without CheckResult, so the log has no PASS or FAIL line for this case.
      if (!packets_.has_value()) {
        PW_LOG_ERROR("mfg_validation HCIPacketsConfig not set");
        PW_LOG_ERROR("Is the BT Motion Gating Pin enabled in this build?");
        return pw::Status::FailedPrecondition();
      }
      return LineTest(test, board_.motion_gate_input(), packets_->motion_gate_high_command,
                      packets_->motion_gate_high_response, packets_->motion_gate_low_command,
                      packets_->motion_gate_low_response);
    default:
      return pw::Status::Unimplemented();
  }
}

pw::Status BoardMfgValidation::UartRtsTest() {
  hardware::uart::UartBtSynaptics& uart = board_.uart();
  RadioResetPowerOn().IgnoreError();
  uart.SetBtControllerWakeState(WakeState::kAsleep);  // RTS high
  board_.SleepFor(kFlowSettle);
  const bool rts_high = uart.GetRtsState();
  const bool cts_high = uart.GetCtsState();
  PW_LOG_INFO("Expect RTS and CTS to be high - rts: %d cts: %d", rts_high, cts_high);
  // Flow is stopped: the controller must not answer (a reply's size, as in
  // the regulator test).
  const bool silent = !HciSendCommandReceiveResponse(
                           kHciResetCommand, kHciResetCommandExpectedResponse.size(), kReplyLimit)
                           .ok();
  // Stays true on a board without the loopback input: there the check is left out, not failed.
  bool loopback_ok = true;
  if (pw::digital_io::DigitalIn* loopback = board_.rts_loopback_input()) {
    loopback->Enable().IgnoreError();
    const bool high = IsActive(*loopback);
    PW_LOG_INFO("RTS pin 81 state: 1, RTS pin 17 state: %d", high);
    uart.SetBtControllerWakeState(WakeState::kAwake);
    const bool low = !IsActive(*loopback);
    PW_LOG_INFO("RTS pin 81 state: 0, RTS pin 17 state: %d", !low);
    loopback->Disable().IgnoreError();
    loopback_ok = high && low;
  }
  uart.SetBtControllerWakeState(WakeState::kAwake);
  board_.SleepFor(kFlowSettle);
  const bool rts_low = !uart.GetRtsState();
  const bool cts_low = !uart.GetCtsState();
  PW_LOG_INFO("Expect RTS and CTS to be low - rts: %d cts: %d", !rts_low, !cts_low);
  return CheckResult(kUartRts, rts_high && cts_high && silent && loopback_ok && rts_low && cts_low,
                     true);
}

// Has the controller drive the line high, then low, and wants the matching reply and level each
// time. Both levels are needed: a line stuck low fails the high half, one stuck high the low half.
pw::Status BoardMfgValidation::LineTest(TestCommand test, pw::digital_io::DigitalIn* line,
                                        pw::ConstByteSpan high_command,
                                        pw::ConstByteSpan high_response,
                                        pw::ConstByteSpan low_command,
                                        pw::ConstByteSpan low_response) {
  RadioResetPowerOn().IgnoreError();
  if (line == nullptr) {
    PW_LOG_ERROR("BT MFG Test %s: the board has no input for the line", TestCommandToString(test));
    return CheckResult(test, false, false);
  }
  line->Enable().IgnoreError();
  pw::Result<pw::ConstByteSpan> reply =
      HciSendCommandReceiveResponse(high_command, high_response.size(), kReplyLimit);
  // Evaluated before the second exchange, which overwrites the buffer that *reply points into.
  const bool high = reply.ok() && IsActive(*line) && IsExpectedResponse(high_response, *reply);
  reply = HciSendCommandReceiveResponse(low_command, low_response.size(), kReplyLimit);
  const bool low = reply.ok() && !IsActive(*line) && IsExpectedResponse(low_response, *reply);
  line->Disable().IgnoreError();
  return CheckResult(test, high, low);
}

pw::Result<pw::ConstByteSpan> BoardMfgValidation::HciSendCommandReceiveResponse(
    pw::ConstByteSpan command, size_t response_size, MfgBoard::Duration timeout) {
  // A leftover byte would shift the reply: with a stale AA in front, a 7-byte read would give AA
  // 04 0E 04 01 03 0C and leave the last 00 behind.
  ReadFlush(kTransferLimit);
  const pw::StatusWithSize written = TryWriteFor(command, kTransferLimit);
  if (!written.ok()) {
    PW_LOG_ERROR("Error transmitting HCI Packet (%s) (%d bytes)", written.status().str(),
                 static_cast<int>(written.size()));
    return written.status();
  }
  // A response_size above kReplyBytes is cut to the buffer; the shorter span then fails the size
  // check in IsExpectedResponse.
  const pw::ByteSpan reply = pw::ByteSpan(reply_).first(std::min(response_size, kReplyBytes));
  const pw::StatusWithSize read = TryReadFor(reply, timeout);
  if (!read.ok()) {
    PW_LOG_ERROR("Error receiving HCI Packet (%s) (%d bytes)", read.status().str(),
                 static_cast<int>(read.size()));
    return read.status();
  }
  return pw::ConstByteSpan(reply);
}

// Reads byte by byte until the UART reports none. A failed read ends the flush but not the
// exchange, so the loop cannot spin on a byte that does not arrive.
void BoardMfgValidation::ReadFlush(MfgBoard::Duration timeout) {
  while (board_.uart().ConservativeReadAvailable() > 0) {
    PW_LOG_WARN("UART RX FIFO is not empty, flushing...");
    std::byte stale{};
    const pw::StatusWithSize read = TryReadFor(pw::ByteSpan(&stale, 1), timeout);
    if (!read.ok()) {
      PW_LOG_ERROR("Error flushing UART RX FIFO: (%s)", read.status().str());
      return;
    }
    PW_LOG_WARN("Flushed RX byte: (%02X)", static_cast<unsigned>(stale));
  }
}

pw::StatusWithSize BoardMfgValidation::TryReadFor(pw::ByteSpan buffer, MfgBoard::Duration timeout) {
  transfer_done_.try_acquire();  // a late callback of an earlier transfer
  // The status is stored before the release, so the thread that wakes in Await reads the value of
  // this transfer.
  const pw::Status started = board_.uart().Read(buffer, [this](pw::Status status) {
    transfer_status_ = status;
    transfer_done_.release();
  });
  if (!started.ok()) return pw::StatusWithSize(started, 0);
  return Await(buffer.size(), timeout, /*read=*/true);
}

pw::StatusWithSize BoardMfgValidation::TryWriteFor(pw::ConstByteSpan bytes,
                                                   MfgBoard::Duration timeout) {
  transfer_done_.try_acquire();
  const pw::Status started = board_.uart().Write(bytes, [this](pw::Status status) {
    transfer_status_ = status;
    transfer_done_.release();
  });
  if (!started.ok()) return pw::StatusWithSize(started, 0);
  return Await(bytes.size(), timeout, /*read=*/false);
}

// Turns the callback into a status and size: the full size on success, 0 on an error or time-out,
// so partial transfers are not reported.
pw::StatusWithSize BoardMfgValidation::Await(size_t size, MfgBoard::Duration timeout, bool read) {
  if (!board_.WaitFor(transfer_done_, timeout)) {
    // Without the cancel, a late byte could be written to a buffer that is gone, such as `stale`
    // in ReadFlush.
    if (read) {
      board_.uart().CancelRead();
    } else {
      board_.uart().CancelWrite();
    }
    transfer_done_.try_acquire();  // the cancelled transfer's callback
    return pw::StatusWithSize::DeadlineExceeded(0);
  }
  return pw::StatusWithSize(transfer_status_, transfer_status_.ok() ? size : 0);
}

}  // namespace vek::mf_services::bt_offload
