#pragma once

// The context hub's link to its host, as the message server sees it: a
// receive function for what the host sends and a write for what the hub
// sends. Message types: 6 = host-protocol message, 0 = platform message.

#include <cstddef>
#include <cstdint>
#include <span>

#include "pw_function/function.h"
#include "pw_status/status.h"

namespace chre {

class HostTransport {
 public:
  static constexpr uint32_t kPlatformMessageType = 0;
  static constexpr uint32_t kHostProtocolMessageType = 6;

  // Answers one request: once, with its status and optional bytes (empty
  // span: none).
  using ResponseCallback =
      pw::Callback<pw::Status(pw::Status status, std::span<const uint8_t> data), 16>;
  // Called for each message from the host, on the transport's receive
  // context.
  using ReceiveFunction = pw::Function<pw::Status(
      uint32_t messageType, std::span<const uint8_t> data, ResponseCallback& respond)>;

  virtual ~HostTransport() = default;

  virtual pw::Status Start(ReceiveFunction&& receive) = 0;
  // Any thread.
  virtual pw::Status Write(uint32_t messageType, std::span<const uint8_t> data, bool wakeUp) = 0;
};

}  // namespace chre
