#pragma once

// The debug UART as the crash handler uses it: polled, blocking, without
// interrupts, the scheduler or the heap. The board's console output on
// UART 0 goes through the same polled driver.

#include <cstdint>
#include <string_view>

#include "pw_bytes/span.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "xrb/tty.h"

namespace xrb {

class CrashTimeUart {
 public:
  constexpr CrashTimeUart(uint32_t module, uint32_t baud_rate)
      : module_(module), baud_rate_(baud_rate) {}

  // Initialises, powers and configures the UART (8N1, no flow control).
  pw::Status Enable();
  // Blocking write, then waits until the bytes have left.
  pw::Status Transmit(pw::ConstByteSpan bytes);
  // Polled read of what has arrived, at most `buffer.size()` bytes; the
  // number read.
  pw::Result<size_t> Receive(pw::ByteSpan buffer);
  bool enabled() const { return handle_ != nullptr; }

 private:
  uint32_t module_;
  uint32_t baud_rate_;
  void* handle_ = nullptr;
};

class CrashTimeTty : public Tty {
 public:
  explicit CrashTimeTty(CrashTimeUart& uart) : uart_(uart) {}

  pw::Status Enable();
  bool enabled() const { return enabled_; }

  // Straight to the UART, without the console's lock and outputs: usable
  // with interrupts off.
  pw::Status SendRaw(pw::ConstByteSpan bytes) override;

  // One framed "stream" line {"type": "stream", "name": tag, "data": text}.
  template <MessageType kType>
  pw::Status Send(std::string_view tag, std::string_view text) {
    static_assert(kType == MessageType::Stream, "the crash-time TTY sends stream lines only");
    return SendStream(tag, text);
  }

  // `data` in pieces of at most 192 bytes, each as one stream line holding
  // its Base64; stops at the first failure.
  pw::Status SendBase64(std::string_view tag, const void* data, size_t length);

 private:
  pw::Status SendStream(std::string_view tag, std::string_view text);

  CrashTimeUart& uart_;
  bool enabled_ = false;
};

}  // namespace xrb
