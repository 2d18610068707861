#pragma once

// The co-processor's power events: kernel uevents of the control device
// carrying "TOLVEK_EVENT=<n>" (1 powered down, 4 powered up).
//
// The socket goes through one seam. On the device it is the kernel's uevent
// socket, received with libueventlistener's uevent_kernel_multicast_recv
// (which refuses a message not sent by the kernel). On the host it is a
// datagram socket node under the path root, kTolvekPowerEventSocket, which
// the co-processor simulator writes: each datagram is the sender's netlink
// port id (32-bit little-endian; 0 is the kernel) followed by the message,
// and a receive refuses any other sender with EIO as the kernel receive does.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tolvek/nodes.h"

inline constexpr int kTolvekUeventBufferSize = 64 * 1024;
inline constexpr size_t kTolvekUeventMaxMessage = 1024;

// A descriptor or a byte count, or the errno.
struct tolvek_power_event_result {
  int error = 0;
  size_t value = 0;
  bool ok() const { return error == 0; }
};

// The socket (value), or the errno.
tolvek_power_event_result tolvek_power_event_open();
// One message's length; EIO for a message from a sender other than the
// kernel (the buffer zero-filled), another errno when the receive fails.
tolvek_power_event_result tolvek_power_event_recv(int socket, std::span<uint8_t> buffer);

// The TOLVEK_EVENT values of a message, in order: empty unless its first
// text mentions "tolvek_com_dev". A value is the decimal number after the
// prefix (as strtol reads it).
std::vector<int32_t> parse_tolvek_power_event(const uint8_t* message, size_t length);
