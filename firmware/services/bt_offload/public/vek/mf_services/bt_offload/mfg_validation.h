#pragma once

// The manufacturing validator: checks the Bluetooth controller's wiring on
// the board (regulator enable, UART data lines, RTS/CTS flow control, the
// two wake lines and the motion-gate line) by powering the controller,
// driving and reading lines and exchanging raw HCI packets with it on its
// UART.
//
// For each test the validator takes the controller from the offload (which
// powers it off and leaves its UART alone, refusing the host's requests
// meanwhile) and hands it back afterwards, powered off with its interface
// disabled: the host powers it on and prepares the transport again.
//
// A test blocks its thread: each exchange can take the 3000 ms write limit
// plus the reply limit, and each power-on 220 ms.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "hardware/uart/uart_bt_synaptics.h"
#include "pw_bytes/span.h"
#include "pw_digital_io/digital_io.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_status/status_with_size.h"
#include "pw_sync/timed_thread_notification.h"
#include "vek/mf_services/bt_offload/bt_offload_service.h"

namespace vek::mf_services::bt_offload {

// Who else uses the controller: the offload lets go of it for a test.
class ControllerHandover {
 public:
  virtual ~ControllerHandover() = default;
  // Powers the controller off and stops the offload's use of its UART until
  // ReturnController.
  virtual void TakeController() = 0;
  virtual void ReturnController() = 0;
};

// What the validator needs of the board.
class MfgBoard {
 public:
  using Duration = std::chrono::milliseconds;
  virtual ~MfgBoard() = default;
  virtual hardware::uart::UartBtSynaptics& uart() = 0;
  virtual pw::Status EnableBtInterface() = 0;
  virtual pw::Status DisableBtInterface() = 0;
  virtual pw::Status SetRegOn(bool high) = 0;
  // The controller's lines read as inputs; null where the board has none.
  virtual pw::digital_io::DigitalIn* host_wake_input() = 0;
  virtual pw::digital_io::DigitalIn* dev_wake_input() = 0;
  virtual pw::digital_io::DigitalIn* motion_gate_input() = 0;
  // A line wired to the RTS signal (absent on this board).
  virtual pw::digital_io::DigitalIn* rts_loopback_input() = 0;
  // The CPU wake lock "bt_offload_rx".
  virtual void LockWake() = 0;
  virtual void UnlockWake() = 0;
  virtual void SleepFor(Duration duration) = 0;
  // Waits until `notification` is released or `limit` passes; false on
  // time-out.
  virtual bool WaitFor(pw::sync::TimedThreadNotification& notification, Duration limit) = 0;
};

class BoardMfgValidation final : public MfgValidation {
 public:
  enum Test : TestCommand {
    kBtRegoff = 0,
    kUartTxRx = 1,
    kUartRts = 2,
    kHostWake = 3,
    kDevWake = 4,
    kMotionGate = 5,
  };
  static constexpr size_t kReplyBytes = 257;
  static constexpr MfgBoard::Duration kTransferLimit{3000};
  static constexpr MfgBoard::Duration kReplyLimit{500};

  // The board's motion-gate commands and their expected replies.
  struct HciPacketsConfig {
    pw::ConstByteSpan motion_gate_high_command;
    pw::ConstByteSpan motion_gate_high_response;
    pw::ConstByteSpan motion_gate_low_command;
    pw::ConstByteSpan motion_gate_low_response;
  };

  BoardMfgValidation(MfgBoard& board, ControllerHandover& offload,
                     std::optional<HciPacketsConfig> packets = std::nullopt)
      : board_(board), offload_(offload), packets_(packets) {}

  pw::Status EnableHWInterface() override;
  pw::Status DisableHWInterface() override;
  pw::Status RadioResetPowerOff();
  pw::Status RadioResetPowerOn();
  pw::Status HandleMfgTest(TestCommand test) override;
  pw::Result<TestResults> HandleMfgTestAll() override;
  pw::Result<pw::ConstByteSpan> HciSendCommandReceiveResponse(pw::ConstByteSpan command,
                                                              size_t response_size,
                                                              MfgBoard::Duration timeout);

 private:
  pw::Status RunTest(TestCommand test);
  pw::Status UartRtsTest();
  pw::Status LineTest(TestCommand test, pw::digital_io::DigitalIn* line,
                      pw::ConstByteSpan high_command, pw::ConstByteSpan high_response,
                      pw::ConstByteSpan low_command, pw::ConstByteSpan low_response);
  void ReadFlush(MfgBoard::Duration timeout);
  pw::StatusWithSize TryReadFor(pw::ByteSpan buffer, MfgBoard::Duration timeout);
  pw::StatusWithSize TryWriteFor(pw::ConstByteSpan bytes, MfgBoard::Duration timeout);
  // Waits for the transfer's callback; cancels the transfer on time-out.
  pw::StatusWithSize Await(size_t size, MfgBoard::Duration timeout, bool read);
  void Take();
  void Return();

  MfgBoard& board_;
  ControllerHandover& offload_;
  const std::optional<HciPacketsConfig> packets_;
  bool taken_ = false;              // the controller is the validator's
  bool held_by_interface_ = false;  // EnableHWInterface took it
  pw::sync::TimedThreadNotification transfer_done_;
  pw::Status transfer_status_;
  std::array<std::byte, kReplyBytes> reply_{};
};

const char* TestCommandToString(MfgValidation::TestCommand test);
// OK when both conditions hold (logs PASS), else INTERNAL (logs FAIL and
// which condition failed).
pw::Status CheckResult(MfgValidation::TestCommand test, bool main_condition,
                       bool additional_condition);
// True when both are equal; otherwise both are dumped to the log.
bool IsExpectedResponse(pw::ConstByteSpan expected, pw::ConstByteSpan received);

}  // namespace vek::mf_services::bt_offload
