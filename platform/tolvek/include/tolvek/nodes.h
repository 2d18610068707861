#pragma once

// The co-processor's nodes and files as its kernel drivers lay them out
// (each opened under the path root): the ZLINK packet channels ("/dev/" +
// name), the power events' socket, and the SoC's platform files.

#include <cstdint>

inline constexpr char kZlinkDfuChannel[] = "zlink_pkt_tolvek_dfu";
inline constexpr char kZlinkCustomDataChannel[] = "zlink_pkt_tolvek_custom_data";
inline constexpr char kZlinkRmaChannel[] = "zlink_pkt_tolvek_rma";

// The power events: kernel uevents of the control device carrying
// "TOLVEK_EVENT=<n>". On the host the kernel's uevent socket is a datagram
// socket node, kTolvekPowerEventSocket, which the co-processor's model
// writes: each datagram is the sender's netlink port id (32-bit
// little-endian; 0 is the kernel) followed by the message.
inline constexpr char kTolvekPowerEventSocket[] = "/dev/tolvek_uevent";
inline constexpr uint32_t kTolvekEventPowerDown = 1;
inline constexpr uint32_t kTolvekEventPowerUp = 4;

inline constexpr char kSocHwPlatform[] = "/sys/devices/soc0/hw_platform";
inline constexpr char kSocPlatformSubtype[] = "/sys/devices/soc0/platform_subtype_id";
inline constexpr char kDloadMode[] = "/sys/kernel/dload/dload_mode";
