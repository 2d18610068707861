/*
 * Sends control requests to the co-processor's device node and reads its firmware version record.
 * The named commands build an argument with Command and pass it to Issue, which logs failures and
 * leaves the open, send and close to Request, so no descriptor outlives a command. The version
 * query instead holds one descriptor through all its attempts and sends nothing until the
 * boot-complete property is set. Pauses go through the pw chrono clock, which lets a test move
 * them by virtual time.
 */
#include "copro_fw_update/tolvek_com.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "android-base/properties.h"
#include "copro_fw_update/tolvek_log.h"
#include "pw_chrono_stl/time_source.h"

namespace {

constexpr auto kBusyRetryPause = std::chrono::seconds(1);
constexpr auto kVersionRetryPause = std::chrono::seconds(1);

tolvek_com_arg Command(uint32_t command, uint64_t write = 0) {
  tolvek_com_arg arg{};
  arg.write = write;
  arg.command = command;
  return arg;
}

}  // namespace

// A field filled to its last byte has no NUL, so the search is bounded by the field size and the
// whole field is then the text.
std::string tolvek_version_text(const char (&field)[kTolvekVersionTextSize]) {
  const void* end = std::memchr(field, '\0', kTolvekVersionTextSize);
  const size_t length = end == nullptr ? kTolvekVersionTextSize
                                       : static_cast<size_t>(static_cast<const char*>(end) - field);
  return std::string(field, length);
}

// The mutex covers the creation, not later calls on the object. The instance is not deleted, so
// pointers kept by callers stay valid until the process ends.
TolvekComHandler* TolvekComHandler::getInstance() {
  static std::mutex mutex;
  static TolvekComHandler* instance = nullptr;
  std::lock_guard<std::mutex> guard(mutex);
  if (instance == nullptr) instance = new TolvekComHandler();
  return instance;
}

// Returns a descriptor or -1. Just -EBUSY is worth another try; any other error ends the loop at
// once. The pause follows each busy attempt, the last one included.
int TolvekComHandler::open_device(const char* path, int flags) {
  for (int attempt = 1; attempt <= kTolvekComOpenAttempts; ++attempt) {
    const int fd = tolvek_com_device_open(path, flags);
    if (fd >= 0) return fd;
    if (fd != -EBUSY) {
      TOLVEK_LOGE("Failed to open the tolvekcom_dev");
      return -1;
    }
    TOLVEK_LOGE("tolvekcom_dev is busy, retrying in %d seconds...", 1);
    pw::chrono::stl::SleepFor(kBusyRetryPause);
  }
  TOLVEK_LOGE("Failed to open tolvekcom_dev after multiple attempts");
  return -1;
}

// False means the device could not be opened and *result is untouched. True means the request was
// made; its own outcome, which may be negative, is in *result.
bool TolvekComHandler::Request(uint32_t code, const tolvek_com_arg& arg, int* result,
                               const uint8_t* write, size_t write_len, uint8_t* reply,
                               size_t reply_len) {
  const int fd = open_device(kTolvekComDevice, O_RDWR);
  if (fd < 0) return false;
  *result = tolvek_com_device_request(fd, code, arg, write, write_len, reply, reply_len);
  tolvek_com_device_close(fd);
  return true;
}

// A caller sees -1 when the node cannot be opened, otherwise the device's own result, which can be
// a positive value such as a boot mode. The node name is used for the log text and does not choose
// what is opened.
int TolvekComHandler::Issue(const char* function, uint32_t code, const tolvek_com_arg& arg,
                            const char* node, const char* failure, int failure_level,
                            const uint8_t* write, size_t write_len) {
  int result = 0;
  if (!Request(code, arg, &result, write, write_len)) {
    tolvek_deamon_log::write(kTolvekLogError, function, __LINE__, "Cannot open %s node fd =%d",
                             node, -1);
    return -1;
  }
  if (result < 0) tolvek_deamon_log::write(failure_level, function, __LINE__, "%s", failure);
  return result;
}

namespace {
constexpr char kLinkNode[] = "tolvekcom_dev";
constexpr char kDeviceNode[] = "tolvek_com_dev";
constexpr char kDumpNode[] = "kd_com_dev";
}  // namespace

void TolvekComHandler::tolvekcomSpiBusy() {
  Issue(__func__, kTolvekSpiBusy, Command(0), kLinkNode, "SPI busy failed");
}

void TolvekComHandler::tolvekcomSpiFree() {
  Issue(__func__, kTolvekSpiFree, Command(0), kLinkNode, "SPI free failed");
}

void TolvekComHandler::tolvekReset() {
  // The word is handed over twice: by address in arg.write, and as plain bytes beside the
  // argument, because an address means nothing to a receiver in another process.
  static constexpr uint32_t kWord = kTolvekResetWord;
  uint8_t bytes[4];
  std::memcpy(bytes, &kWord, sizeof(bytes));
  tolvek_com_arg arg = Command(kTolvekRegWriteCmd, reinterpret_cast<uintptr_t>(&kWord));
  arg.count = 1;
  Issue(__func__, kTolvekRegWrite, arg, kLinkNode, "\t***** Tolvek reset failed *****\t",
        kTolvekLogDebug, bytes, sizeof(bytes));
}

void TolvekComHandler::tolvekSoftReset() {
  Issue(__func__, kTolvekSendBootCmd, Command(TOLVEK_SOFT_RESET), kLinkNode,
        "\t***** Tolvek soft reset failed *****\t");
}

void TolvekComHandler::tolvekTWMexit() {
  Issue(__func__, kTolvekSendBootCmd, Command(TOLVEK_TWM_EXIT), kLinkNode,
        "Send TWM_EXIT flag failed");
}

int TolvekComHandler::tolvekLoad() {
  return Issue(__func__, kTolvekSendBootCmd, Command(TOLVEK_LOAD), kDeviceNode,
               "Send TOLVEK_LOAD flag failed");
}

void TolvekComHandler::tolvekUnload() {
  Issue(__func__, kTolvekSendBootCmd, Command(TOLVEK_UNLOAD), kLinkNode,
        "Send TOLVEK_UNLOAD flag failed");
}

int TolvekComHandler::set_tolvek_boot_mode(uint32_t mode) {
  return Issue(__func__, kTolvekSendBootCmd, Command(TOLVEK_SET_BOOT_MODE, mode), kDeviceNode,
               "Send SET_BOOT_MODE ioctl failed");
}

// One number carries both mode and error, so callers compare it with HOST and FLASH; a negative
// value matches neither.
int TolvekComHandler::get_tolvek_boot_mode() {
  return Issue(__func__, kTolvekSendBootCmd, Command(TOLVEK_GET_BOOT_MODE), kDeviceNode,
               "Send GET_BOOT_MODE ioctl failed");
}

int TolvekComHandler::cmd_save_aon_dump() {
  return Issue(__func__, kTolvekSendBootCmd, Command(TOLVEK_SAVE_DUMP), kDumpNode,
               "Send SEND_BOOT_CMD ioctl failed");
}

int TolvekComHandler::set_tolvek_boot_status(uint32_t status) {
  return Issue(__func__, kTolvekSendBootCmd, Command(TOLVEK_BOOT_STATUS, status), kDeviceNode,
               "Send BOOT_STATUS ioctl failed");
}

// Returns null when no attempt succeeds. The caller is blocked for a second per failed attempt,
// and an attempt made before the boot has completed uses up one of the tries as well.
std::unique_ptr<wear_firmware_info_t> TolvekComHandler::get_current_aon_fw_version() {
  const int fd = open_device(kTolvekComDevice, O_RDWR);
  if (fd < 0) {
    TOLVEK_LOGE("Cannot open tolvek_com_dev node fd =%d", fd);
    return nullptr;
  }
  auto record = std::make_unique<wear_firmware_info_t>();
  std::memset(record.get(), 0, sizeof(*record));
  tolvek_com_arg arg = Command(kTolvekGetVersionCmd);
  // The argument holds a 32-bit reply address; a wider pointer is never cut
  // into it, the reply bytes come back through the device seam instead.
  if constexpr (sizeof(void*) == sizeof(uint32_t)) {
    arg.reply_addr = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record.get()));
  }
  // Tells a co-processor that did not boot in time from one that booted but did not answer; the
  // closing failure line is logged for the second case.
  bool issued = false;
  bool done = false;
  for (int attempt = 1; attempt <= kTolvekVersionAttempts && !done; ++attempt) {
    // Read anew on each attempt, because the power-event listener can change it from its own
    // thread while this loop waits.
    const std::string boot = android::base::GetProperty(kTolvekBootCompleteProperty, "0");
    if (std::atoi(boot.c_str()) != 0) {
      issued = true;
      const int result =
          tolvek_com_device_request(fd, kTolvekSendIpcCmd, arg, nullptr, 0,
                                    reinterpret_cast<uint8_t*>(record.get()), sizeof(*record));
      if (result == 0) {
        done = true;
        break;
      }
      TOLVEK_LOGE("%s: Tolvek boot done, but get version fail-retry:%d", __func__, attempt);
    } else {
      TOLVEK_LOGE("%s: Tolvek boot not completed, retry:%d", __func__, attempt);
    }
    pw::chrono::stl::SleepFor(kVersionRetryPause);
  }
  if (!done) {
    if (issued) TOLVEK_LOGE("Send SEND_IPC_CMD failed to get version");
    tolvek_com_device_close(fd);
    return nullptr;
  }
  // The version packs 8 bits, 8 bits and 16 bits: 0x01020003 gives 1, 2 and 3, logged as 1.2.3.
  TOLVEK_LOGE("OVAPI Ver: %d.%d.%d", static_cast<int>(record->version >> 24),
              static_cast<int>((record->version >> 16) & 0xFF),
              static_cast<int>(record->version & 0xFFFF));
  // The text fields may lack a NUL, so they are bounded by tolvek_version_text before they reach
  // %s.
  TOLVEK_LOGE("apps_kx4100: %s", tolvek_version_text(record->apps_version).c_str());
  TOLVEK_LOGE("dsp_kx4100: %s", tolvek_version_text(record->dsp_version).c_str());
  TOLVEK_LOGE("bt_kx4100: %s", tolvek_version_text(record->bt_version).c_str());
  tolvek_com_device_close(fd);
  return record;
}
