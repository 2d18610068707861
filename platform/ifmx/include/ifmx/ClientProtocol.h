#pragma once

// The data-services daemon's client socket: a Unix sequenced-packet socket
// at kClientSocketPath (under the path root). Every connection opens with
// one message, a ClientMessageHeader and its body:
//   kKindClientCommand  body: the 288-byte request; reply: the 928-byte
//                       response record (IfmxEventInfo layout)
//   kKindVendorCommand  body: the 28-byte vendor-hook request; reply: the
//                       28-byte response
//   kKindSubscribe      no body; the daemon then sends every event as one
//                       928-byte record until either side closes
// Only peers running as the daemon's own user (or root) are served.

#include <cstddef>
#include <cstdint>

namespace Ifmx::client {

inline constexpr const char* kClientSocketPath = "/dev/socket/ifmxd/ifmxd_client";

inline constexpr uint32_t kKindClientCommand = 1;
inline constexpr uint32_t kKindVendorCommand = 2;
inline constexpr uint32_t kKindSubscribe = 3;

inline constexpr size_t kRequestSize = 288;
inline constexpr size_t kResponseSize = 928;
inline constexpr size_t kVendorRecordSize = 28;

// Request record offsets.
inline constexpr size_t kRequestPidOffset = 0;
inline constexpr size_t kRequestTxnOffset = 4;
inline constexpr size_t kRequestCommandOffset = 12;
// Response record offset of the status (1 = success).
inline constexpr size_t kResponseStatusOffset = 608;
inline constexpr uint32_t kStatusSuccess = 1;

struct ClientMessageHeader {
  uint32_t kind;
  uint32_t command;  // the client command (kKindClientCommand), else 0
};

}  // namespace Ifmx::client
