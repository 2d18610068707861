#pragma once

// TolvekComHandler: the requests of the kernel's co-processor control device
// "/dev/tolvek_com_dev". Each request opens the device read-write (an open
// refused as busy is retried every second, 15 attempts in all), issues one
// request with a 32-byte argument and closes the descriptor. The handler keeps
// no state, so any thread may call it. Waits run on pw_chrono_stl's clock.
//
// The request itself goes through one seam (tolvek_com_device.h): on the host
// the control device is a socket node of the co-processor simulator.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "copro_fw_update/tolvek_com_device.h"

inline constexpr char kTolvekBootCompleteProperty[] = "vendor.tolvek.boot_complete";

inline constexpr int kTolvekComOpenAttempts = 15;
inline constexpr int kTolvekVersionAttempts = 14;

// One of the record's version texts: up to its NUL, at most 100 bytes.
std::string tolvek_version_text(const char (&field)[kTolvekVersionTextSize]);

class TolvekComHandler {
 public:
  // The shared instance, created on first use.
  static TolvekComHandler* getInstance();
  TolvekComHandler() = default;

  void tolvekcomSpiBusy();
  void tolvekcomSpiFree();
  void tolvekReset();
  void tolvekSoftReset();
  void tolvekTWMexit();
  int tolvekLoad();
  void tolvekUnload();
  int set_tolvek_boot_mode(uint32_t mode);
  int get_tolvek_boot_mode();
  int cmd_save_aon_dump();
  int set_tolvek_boot_status(uint32_t status);
  // The record, or null when the query failed.
  std::unique_ptr<wear_firmware_info_t> get_current_aon_fw_version();

  // The descriptor, or -1 (after the retries on "busy").
  int open_device(const char* path, int flags);

 private:
  // Opens, issues one request, closes. `result` gets the request's return
  // value; false when the device could not be opened.
  bool Request(uint32_t code, const tolvek_com_arg& arg, int* result,
               const uint8_t* write = nullptr, size_t write_len = 0, uint8_t* reply = nullptr,
               size_t reply_len = 0);
  // Request, logging for `function` "Cannot open <node> node fd =-1" when
  // the device cannot be opened (giving -1) and `failure` at
  // `failure_level` when the request fails (giving its negative value).
  int Issue(const char* function, uint32_t code, const tolvek_com_arg& arg, const char* node,
            const char* failure, int failure_level = 1, const uint8_t* write = nullptr,
            size_t write_len = 0);
};
