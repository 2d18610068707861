#pragma once
// Error codes of the controller's root-inflammation reports and of the
// HAL's own error reports, their texts, and the fatal exit that names the
// error in the crash's stack trace.
#include <cstdint>
#include <string_view>

namespace bluetooth_hal::bqr {

enum class BqrErrorCode : uint8_t {
  kUartParsing = 0x01,
  kUartIncompletePacket = 0x02,
  kFirmwareChecksum = 0x03,
  kFirmwareHardFault = 0x10,
  kFirmwareMemManageFault = 0x11,
  kFirmwareBusFault = 0x12,
  kFirmwareUsageFault = 0x13,
  kFirmwareWatchdogTimeout = 0x14,
  kFirmwareAssertionFailure = 0x15,
  kFirmwareMiscellaneous = 0x16,
  kFirmwareHciCommandTimeout = 0x17,
  kFirmwareMiscellaneousMajorFault = 0x20,
  kFirmwareMiscellaneousCriticalFault = 0x21,
  kFirmwareThreadGenericError = 0x40,
  kFirmwareThreadInvalidFrame = 0x41,
  kFirmwareThreadInvalidParam = 0x42,
  kFirmwareThreadUnsupportedFrame = 0x43,
  kSocBigHammerFault = 0x7F,
  kHostRxThreadStuck = 0x80,
  kHostHciCommandTimeout = 0x81,
  kHostInvalidHciEvent = 0x82,
  kHostUnimplementedPacketType = 0x83,
  kHostHciH4TxError = 0x84,
  kHostOpenUserial = 0x90,
  kHostPowerUpController = 0x91,
  kHostChangeBaudrate = 0x92,
  kHostResetBeforeFw = 0x93,
  kHostDownloadFw = 0x94,
  kHostResetAfterFw = 0x95,
  kHostBdaddrFault = 0x96,
  kHostCoexDeviceOpenError = 0x97,
  kHostAcceleratedBtInitFailed = 0x98,
  kHostAcceleratedBtShutdownFailed = 0x99,
};

std::string_view BqrErrorToStringView(BqrErrorCode code);
inline std::string_view BqrErrorToStringView(uint8_t code) {
  return BqrErrorToStringView(static_cast<BqrErrorCode>(code));
}

// "Bluetooth HAL crash with error code 0, vendor error code <code>" and,
// when given, ", extra info: <extra>".
std::string FatalMessage(BqrErrorCode code, std::string_view extra_info);

}  // namespace bluetooth_hal::bqr

namespace bluetooth_hal::debug {

// Logs the fatal message through the stack-trace function of `code` (or
// directly for codes without one) and ends the process.
[[noreturn]] void LogFatal(bqr::BqrErrorCode code, std::string_view extra_info);

}  // namespace bluetooth_hal::debug
