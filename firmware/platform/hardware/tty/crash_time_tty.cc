/*
 * Sends framed JSON lines and raw bytes over a UART with blocking HAL calls. CrashTimeTty forms
 * the messages and passes them through SendRaw to CrashTimeUart, which moves the bytes. Enable has
 * to succeed first; until then sending returns FailedPrecondition. HAL errors all come out as
 * Internal, so the HAL's own code is lost.
 */
#include "xrb/crash_time_tty.h"

#include "am_mcu_apollo.h"
#include "vek/hardware/tty/json_line.h"
#include "vek/hardware/tty/send_event.h"

namespace xrb {
namespace {

pw::Status FromHal(uint32_t status) {
  return status == AM_HAL_STATUS_SUCCESS ? pw::OkStatus() : pw::Status::Internal();
}

// A stream line with 256 characters of data and a short tag.
constexpr size_t kLineBuffer = 256 + 96;

}  // namespace

pw::Status CrashTimeUart::Enable() {
  // Initialization supplies the handle that the power and configuration calls need, so the order
  // is fixed.
  if (am_hal_uart_initialize(module_, &handle_) != AM_HAL_STATUS_SUCCESS) {
    return pw::Status::Internal();
  }
  if (am_hal_uart_power_control(handle_, AM_HAL_SYSCTRL_WAKE, false) != AM_HAL_STATUS_SUCCESS) {
    return pw::Status::Internal();
  }
  const am_hal_uart_config_t config = {baud_rate_, AM_HAL_UART_DATA_BITS_8, AM_HAL_UART_PARITY_NONE,
                                       AM_HAL_UART_ONE_STOP_BIT, AM_HAL_UART_FLOW_CTRL_NONE};
  return FromHal(am_hal_uart_configure(handle_, &config));
}

pw::Status CrashTimeUart::Transmit(pw::ConstByteSpan bytes) {
  if (handle_ == nullptr) return pw::Status::FailedPrecondition();
  uint32_t sent = 0;
  // The HAL uses one transfer struct for both directions, so its data pointer is not const; a
  // write just reads from it.
  const am_hal_uart_transfer_t transfer = {
      AM_HAL_UART_BLOCKING_WRITE,
      reinterpret_cast<uint8_t*>(const_cast<std::byte*>(bytes.data())),
      static_cast<uint32_t>(bytes.size()),
      0xFFFFFFFF,
      &sent,
      nullptr,
      nullptr};
  // A short write counts as a failure even when the HAL reports success.
  if (am_hal_uart_transfer(handle_, &transfer) != AM_HAL_STATUS_SUCCESS || sent != bytes.size()) {
    return pw::Status::Internal();
  }
  // Waits for the UART to drain, so success means the bytes have left and not merely been queued.
  return FromHal(am_hal_uart_tx_flush(handle_));
}

pw::Result<size_t> CrashTimeUart::Receive(pw::ByteSpan buffer) {
  if (handle_ == nullptr) return pw::Status::FailedPrecondition();
  uint32_t received = 0;
  // The zero timeout keeps the read from waiting for a full buffer; the result may be fewer bytes
  // than asked for, or 0.
  const am_hal_uart_transfer_t transfer = {AM_HAL_UART_BLOCKING_READ,
                                           reinterpret_cast<uint8_t*>(buffer.data()),
                                           static_cast<uint32_t>(buffer.size()),
                                           0,
                                           &received,
                                           nullptr,
                                           nullptr};
  if (am_hal_uart_transfer(handle_, &transfer) != AM_HAL_STATUS_SUCCESS) {
    return pw::Status::Internal();
  }
  return static_cast<size_t>(received);
}

pw::Status CrashTimeTty::Enable() {
  const pw::Status status = uart_.Enable();
  // Needs every HAL step to succeed, whereas handle_ is already filled in by the first.
  enabled_ = status.ok();
  return status;
}

pw::Status CrashTimeTty::SendRaw(pw::ConstByteSpan bytes) {
  if (!enabled_) return pw::Status::FailedPrecondition();
  return uart_.Transmit(bytes);
}

pw::Status CrashTimeTty::SendStream(std::string_view tag, std::string_view text) {
  // The line is built on the stack in 352 bytes. If it does not fit, the error is returned and
  // nothing is sent.
  char buffer[kLineBuffer];
  vek::hardware::tty::JsonLine line(buffer, sizeof(buffer));
  line.Add("type", "stream").Add("name", tag).Add("data", text);
  if (!line.status().ok()) return line.status();
  return SendRaw(line.Framed());
}

pw::Status CrashTimeTty::SendBase64(std::string_view tag, const void* data, size_t length) {
  return vek::hardware::tty::SendBase64(*this, tag, data, length);
}

}  // namespace xrb
