#pragma once

// The crash handler of the legacy generation: ends the process, once, with
// a fatal log line so that init restarts the service. Only the first request
// of the process acts; later ones log a duplicate line. The end runs on a
// detached thread of its own, after an optional delay (which lets a crash
// dump be written on the caller's thread first), inside one entry point per
// cause, whose name then stands in the stack of the ended process.
//
// Also the two code sets of the legacy diagnostics with their texts, and
// `LogFatal`, the end after a crash dump of a quality-report error.
//
// Requests come from any thread; one mutex makes the started check and the
// reason store a single step. The reason is never written once stored.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace android::hardware::bluetooth::V1_1::btlinux::debug {

enum class CoredumpReason : uint8_t {
  kDebugInfo = 0,
  kSendTimeout = 1,
  kReceiveTimeout = 2,
  kHciTimeout = 3,
  kCloseTimeout = 4,
};

// The vendor error code of the controller's root-inflammation report,
// extended with host-side codes; values outside the named ones are valid.
enum class BqrErrorCode : uint8_t {
  kHostHciCommandTimeout = 0x81,
  kHostInvalidHciEvent = 0x82,
  kHostOpenCoexDeviceError = 0x97,
  kDataLinkDisconnected = 0xB0,
  kDataLinkConnectionNotEstablished = 0xB1,
  kDataLinkApWriteStalled = 0xB2,
  kDataLinkErrorEnd = 0xBF,
  kVekRxStall = 0xF8,
  kVekUartDisabled = 0xF9,
  kVekReceivedInvalidCommand = 0xFA,
  kVekUartReadError = 0xFB,
  kVekUartReadNoData = 0xFC,
  kVekUartReadTimeout = 0xFD,
  kVekErrorEnd = 0xFF,
};

std::string error_code_to_string(BqrErrorCode code);
std::string coredump_error_code_to_string(CoredumpReason reason);

// "Bluetooth HAL crash with error code 0, vendor error code <code>" and
// ", extra info: <extra>" when `extra` is not empty, at fatal level.
[[noreturn]] void LogFatal(BqrErrorCode code, const std::string& extra);

class CrashHandler {
 public:
  static CrashHandler& GetHandler();

  void InitiateCrash(CoredumpReason reason, const std::string& text);
  void InitiateCrashDelay(CoredumpReason reason, const std::string& text,
                          std::chrono::milliseconds delay);
  void InitiateCrash(BqrErrorCode code, const std::string& text);
  void InitiateCrashDelay(BqrErrorCode code, const std::string& text,
                          std::chrono::milliseconds delay);

  // The entry points: each writes the stored reason as a fatal line.
  [[noreturn]] void SendTimeout();
  [[noreturn]] void ReceiveTimeout();
  [[noreturn]] void HciTimeout();
  [[noreturn]] void CloseTimeout();
  [[noreturn]] void DataLinkDisconnection();
  [[noreturn]] void DataLinkConnectionNotEstablished();
  [[noreturn]] void DataLinkApWriteStalled();
  [[noreturn]] void VekRxStall();
  [[noreturn]] void VekUartDisabled();
  [[noreturn]] void VekReceivedInvalidCommand();
  [[noreturn]] void VekUartReadError();
  [[noreturn]] void VekUartReadNoData();
  [[noreturn]] void VekUartReadTimeout();

 private:
  CrashHandler() = default;

  void InitiateCoredumpCrash(CoredumpReason reason, const std::string& text,
                             std::chrono::milliseconds delay);
  void InitiateBqrErrorCrash(BqrErrorCode code, const std::string& text,
                             std::chrono::milliseconds delay);
  // Sets the started flag and stores the reason; false for a duplicate.
  bool Claim(const char* duplicate_text, const std::string& text);
  [[noreturn]] void CoredumpCrashThread(CoredumpReason reason, std::chrono::milliseconds delay);
  [[noreturn]] void BqrCrashThread(BqrErrorCode code, std::chrono::milliseconds delay);
  [[noreturn]] void FatalReason();

  bool crash_started_ = false;
  std::mutex mutex_;
  std::string reason_;
};

}  // namespace android::hardware::bluetooth::V1_1::btlinux::debug
