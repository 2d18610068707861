#pragma once

// libdeviceinfo-vek on the host. Both numbers are one-cell device-tree
// properties (a 32-bit big-endian integer, as the kernel exposes them):
//   MCU type:    "/proc/device-tree/mcu/mcu_type"
//                (1 Apollo-class, 3 NXP-class; the simulated watch has 1)
//   device type: "/proc/device-tree/vek,device_type"
// A property that is missing or not one cell reads as 0 (unknown). The
// simulated watch writes its device tree under the path root.

#include <cstdint>

namespace vek::deviceinfo {

inline constexpr char kMcuTypeNode[] = "/proc/device-tree/mcu/mcu_type";
inline constexpr char kDeviceTypeNode[] = "/proc/device-tree/vek,device_type";

int32_t GetMcuType();
int32_t GetDeviceType();

}  // namespace vek::deviceinfo
