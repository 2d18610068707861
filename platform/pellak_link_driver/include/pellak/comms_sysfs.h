#pragma once

// The driver's sysfs folder "/sys/devices/virtual/pellak/pellak_comms/"
// under the path root: the MCU's boot lines and the firmware-download
// attributes that the MCU supervisor reads and writes. Here they are plain
// files holding what was last written, laid out when the driver starts:
//   nreset "1" (reset released), boot2 "1" (no forced update),
//   blstatus "0\n" (bootloader status low), wake_lock "0",
//   firmware_name (the image name given, NUL-terminated as the kernel
//   reports it), download_firmware "0".

#include <string>

namespace pellak {

inline constexpr char kCommsSysfsDirectory[] = "/sys/devices/virtual/pellak/pellak_comms/";

// False when a node cannot be written.
bool CreateCommsSysfsNodes(const std::string& firmware_name);

}  // namespace pellak
