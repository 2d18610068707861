#pragma once

// The co-processor's control device "/dev/tolvek_com_dev" as its kernel
// driver defines it: the request codes, the 32-byte argument, the boot
// commands and modes, and the version record. The application processor's
// updater (ap/copro_fw_update) issues the requests; the co-processor's model
// (platform/sim_devices/tolvek) answers them.
//
// On the host the device is a SOCK_SEQPACKET socket node under the path
// root:
//   open:    connect; the node answers one packet, an int32 open status
//            (0, or an errno such as EBUSY, after which it hangs up);
//   request: one packet {uint32 request code, 32-byte argument, the words to
//            write}; answer {int32 return value, reply bytes}.
// The argument's 32-bit reply address cannot hold a 64-bit pointer, so a
// 64-bit build leaves it 0 and the reply bytes come back in the answer.

#include <cstddef>
#include <cstdint>

inline constexpr char kTolvekComDevice[] = "/dev/tolvek_com_dev";

inline constexpr size_t kTolvekComArgSize = 32;
inline constexpr size_t kTolvekComMaxWrite = 64;
inline constexpr size_t kTolvekComMaxReply = 512;

struct tolvek_com_arg {
  uint64_t write;    // value, or address of the words to write
  uint64_t result;   // always 0
  uint32_t address;  // always 0
  uint32_t command;
  uint32_t count;       // 32-bit words to write
  uint32_t reply_addr;  // 32-bit address of the reply buffer (0 on 64-bit builds)
};
static_assert(sizeof(tolvek_com_arg) == kTolvekComArgSize, "control request layout");

// Request codes: direction, size 32, type 'V', number.
inline constexpr uint32_t kTolvekSpiFree = 0x80205603;
inline constexpr uint32_t kTolvekSpiBusy = 0x80205604;
inline constexpr uint32_t kTolvekRegWrite = 0xC0205605;
inline constexpr uint32_t kTolvekSendIpcCmd = 0xC0205608;
inline constexpr uint32_t kTolvekSendBootCmd = 0xC0205609;

// Commands (argument offset 20) of kTolvekSendBootCmd.
enum tolvek_boot_cmd : uint32_t {
  TOLVEK_SOFT_RESET = 0,
  TOLVEK_TWM_EXIT = 1,
  TOLVEK_LOAD = 3,
  TOLVEK_UNLOAD = 4,
  TOLVEK_SET_BOOT_MODE = 5,
  TOLVEK_GET_BOOT_MODE = 6,
  TOLVEK_SAVE_DUMP = 7,
  TOLVEK_BOOT_STATUS = 8,
};
inline constexpr uint32_t kTolvekRegWriteCmd = 20;
inline constexpr uint32_t kTolvekGetVersionCmd = 3;
inline constexpr uint32_t kTolvekResetWord = 0x08000000;

enum tolvek_boot_mode : int { HOST = 0, FLASH = 1 };

inline constexpr size_t kTolvekVersionTextSize = 100;

// The co-processor's version record, 308 bytes.
struct wear_firmware_info_t {
  uint32_t reserved;
  uint32_t version;  // major 31..24, minor 23..16, patch 15..0
  char apps_version[kTolvekVersionTextSize];
  char dsp_version[kTolvekVersionTextSize];
  char bt_version[kTolvekVersionTextSize];
};
static_assert(sizeof(wear_firmware_info_t) == 308, "version record layout");
