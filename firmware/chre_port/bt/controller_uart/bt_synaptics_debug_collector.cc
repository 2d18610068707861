// Rebuilds the debug reports that the Bluetooth controller clocks out bit by bit: a two-byte error
// code, a two-byte length, both high byte first, then the payload. Each clock edge adds a bit,
// each eighth bit feeds a state machine, and a finished report is logged and its error code queued
// for the work queue. A timer restarted on every edge ends a report whose clock stops early. The
// fields are shared by these steps, so a report must be processed before the state is reset.
#define PW_LOG_MODULE_NAME "BTDBG"

#include "hardware/ambiq/apollo5/bt_synaptics_debug_collector.h"

#include <algorithm>
#include <cstddef>

#include "am_hal_status.h"
#include "chre/bt_offload/board_api.h"
#include "hardware/ambiq/apollo5/status.h"
#include "pw_assert/check.h"
#include "pw_hex_dump/log_bytes.h"
#include "pw_log/log.h"
#include "pw_status/try.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

constexpr uint8_t kBitsPerByte = 8;

}  // namespace

// The timer callback captures this, so the collector must stay at its address while the timer can
// fire.
BtSynapticsDebugCollector::BtSynapticsDebugCollector(pw::digital_io::DigitalInInterrupt& clock,
                                                     uint32_t data_pin,
                                                     am_hal_gpio_pincfg_t data_pin_config)
    : clock_(clock),
      data_pin_(data_pin),
      data_pin_config_(data_pin_config),
      timer_([this](chrono::SteadyClock::time_point) { HandleTimeout(); }) {}

pw::Status BtSynapticsDebugCollector::Enable() {
  PW_LOG_INFO("BtSynapticsDebugCollector enabled");
  // The data pin is configured before clock interrupts are enabled, so the first edge finds a
  // readable input.
  PW_TRY(ToPwStatus(am_hal_gpio_pinconfig(data_pin_, data_pin_config_)));
  PW_TRY(clock_.Enable());
  PW_TRY(clock_.SetInterruptHandler(pw::digital_io::InterruptTrigger::kActivatingEdge,
                                    [this](pw::digital_io::State) { HandleInterrupt(); }));
  PW_TRY(clock_.EnableInterruptHandler());
  ResetState();
  return pw::OkStatus();
}

pw::Status BtSynapticsDebugCollector::Disable() {
  clock_.DisableInterruptHandler().IgnoreError();
  clock_.Disable().IgnoreError();
  ResetState();
  PW_LOG_INFO("BtSynapticsDebugCollector disabled!");
  return pw::OkStatus();
}

void BtSynapticsDebugCollector::HandleInterrupt() {
  // Each edge pushes the deadline out, so kTimeout limits the gap between two bits and not the
  // length of a report.
  timer_.Cancel();
  timer_.InvokeAt(chrono::SteadyClock::now() + kTimeout);

  uint32_t bit = 0;
  if (am_hal_gpio_state_read(data_pin_, AM_HAL_GPIO_INPUT_READ, &bit) != AM_HAL_STATUS_SUCCESS) {
    PW_LOG_ERROR("Error reading data pin!");
    DumpState();
    ResetState();
    return;
  }
  // Bits arrive most significant first: the edges 0,0,0,1,0,0,1,0 build 0x12.
  current_byte_ = static_cast<uint8_t>((current_byte_ << 1) | (bit & 1));
  if (++bit_count_ == kBitsPerByte) {
    const uint8_t byte = current_byte_;
    bit_count_ = 0;
    current_byte_ = 0;
    ProcessByte(byte);
  }
}

void BtSynapticsDebugCollector::ProcessByte(uint8_t byte) {
  switch (state()) {
    case State::kIdle:
      // The byte that ends the idle state is already the high byte of the error code, hence the
      // fall-through.
      state_ = static_cast<uint32_t>(State::kErrorCode);
      error_code_ = 0;
      [[fallthrough]];
    case State::kErrorCode:
      if (bytes_received_ == 0) {
        // Bytes 0x12 and 0x34 give 0x1234. bytes_received_ counts within the current field, so it
        // returns to 0 at each change of state.
        error_code_ |= static_cast<uint16_t>(byte << 8);
        bytes_received_ = 1;
      } else {
        error_code_ |= byte;
        PW_LOG_INFO("Error=0x%x", static_cast<unsigned>(error_code_));
        state_ = static_cast<uint32_t>(State::kLength);
        bytes_received_ = 0;
      }
      return;
    case State::kLength:
      if (bytes_received_ == 0) {
        length_ = static_cast<uint16_t>(byte << 8);
        bytes_received_ = 1;
        return;
      }
      length_ |= byte;
      if (length_ == 0) {
        PW_LOG_INFO("No payload, transmission complete");
        // The state is still kLength here, so ProcessMessage reports the error code and dumps no
        // payload. The reset must follow it, because it clears the code.
        ProcessMessage();
        ResetState();
        return;
      }
      if (length_ > kMaxPayload) {
        PW_LOG_WARN("Truncate oversized payload: 0x%x", static_cast<unsigned>(length_));
        length_ = kMaxPayload;
      }
      PW_LOG_INFO("Len=0x%x", static_cast<unsigned>(length_));
      state_ = static_cast<uint32_t>(State::kPayload);
      bytes_received_ = 0;
      return;
    case State::kPayload:
      if (bytes_received_ < length_) payload_[bytes_received_] = byte;
      ++bytes_received_;
      // The length is at least 1 in this state, since a zero length ended the report earlier.
      if (bytes_received_ == length_) {
        PW_LOG_INFO("Received complete payload:");
        ProcessMessage();
        ResetState();
      }
      return;
  }
  PW_LOG_ERROR("Unknown state: %u", static_cast<unsigned>(state_));
}

// The clock rested too long: whatever arrived is processed as a partial report, and the next bit
// starts a new one.
void BtSynapticsDebugCollector::HandleTimeout() {
  PW_LOG_ERROR("Timeout error!");
  DumpState();
  ResetState();
}

// More than logging: it cuts length_ down to what arrived and then passes the partial report to
// ProcessMessage.
void BtSynapticsDebugCollector::DumpState() {
  PW_LOG_INFO("\t state: %u", static_cast<unsigned>(state_));
  PW_LOG_INFO("\t bit_count_: %u", static_cast<unsigned>(bit_count_));
  PW_LOG_INFO("\t bytes_received_: %u", static_cast<unsigned>(bytes_received_));
  PW_LOG_INFO("\t current_byte_: 0x%x", static_cast<unsigned>(current_byte_));
  PW_LOG_INFO("\t error_code_: 0x%x", static_cast<unsigned>(error_code_));
  switch (state()) {
    case State::kIdle:
    case State::kErrorCode:
    case State::kLength:
      length_ = 0;
      break;
    case State::kPayload:
      PW_LOG_WARN("Only received %u / %u bytes", static_cast<unsigned>(bytes_received_),
                  static_cast<unsigned>(length_));
      // With 10 of 20 announced bytes received, length_ becomes 10, so the dump leaves out the
      // part that never came.
      length_ = bytes_received_;
      break;
    default:
      PW_LOG_ERROR("Unknown state: %u", static_cast<unsigned>(state_));
      break;
  }
  ProcessMessage();
}

void BtSynapticsDebugCollector::ProcessMessage() {
  if (state() == State::kPayload && bytes_received_ > 0) {
    const size_t size = std::min<size_t>(length_, payload_.size());
    pw::dump::LogBytes(PW_LOG_LEVEL_INFO,
                       pw::as_bytes(pw::span<const uint8_t>(payload_.data(), size)));
  } else {
    PW_LOG_INFO("No msg payload available");
  }
  // The error code is complete only once the length state is reached; a report cut off earlier
  // queues nothing.
  if (state() != State::kLength && state() != State::kPayload) {
    PW_LOG_INFO("No error code available");
    return;
  }
  PW_CHECK(chre::btIsInitialized(), "BtOffloadManager singleton has not been initialized yet");
  // The code itself travels in the pointer value, so nothing is allocated and the ResetState that
  // follows cannot change it.
  void* data = reinterpret_cast<void*>(static_cast<uintptr_t>(error_code_));
  if (!chre::btEnqueueWork(&ReportError, data).ok()) {
    PW_LOG_ERROR("BQR error 0x%x dropped: work queue full", static_cast<unsigned>(error_code_));
  }
}

// Runs from the work queue and takes the code from its argument, not from the collector, which may
// already hold another report.
void BtSynapticsDebugCollector::ReportError(void* error_code) {
  chre::btReportBqrError(chre::ArbitratorErrorCode::kControllerDebugReport, nullptr);
  PW_LOG_INFO("BQR error 0x%x reported",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(error_code)));
}

void BtSynapticsDebugCollector::ResetState() {
  // Cancelling the timer keeps a finished report from being followed by a time-out.
  timer_.Cancel();
  state_ = static_cast<uint32_t>(State::kIdle);
  error_code_ = 0;
  bit_count_ = 0;
  current_byte_ = 0;
  length_ = 0;
  bytes_received_ = 0;
  payload_.fill(0);
  PW_LOG_INFO("State machine reset");
}

}  // namespace vek::hardware::ambiq::apollo5
