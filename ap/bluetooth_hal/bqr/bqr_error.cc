/*
 * Turns vendor error codes into readable text and into a fatal exit whose stack trace shows which
 * error it was. BqrErrorToStringView gives the cause in words, while FatalMessage builds the crash
 * line with the code as a number. debug::LogFatal takes that line and hands it to a small
 * non-returning function picked by the code, which passes it to util::LogFatal. No state is kept
 * between calls. A new code needs a case in both switches and a function of its own; until then it
 * gets the fallback text and the plain fatal log.
 */
#include "bluetooth_hal/bqr/bqr_error.h"

#include <string>

#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::bqr {

// The result is a view of a string literal, so it stays valid for the life of the program and the
// caller owns nothing. The wording is matched literally elsewhere: for a report with vendor error
// 0x10 the end-to-end test expects "Firmware Crash due to Hard Fault (BtFw)" in the coredump. A
// changed text, even a changed spelling, can therefore break whoever searches the dump for it.
std::string_view BqrErrorToStringView(BqrErrorCode code) {
  switch (code) {
    case BqrErrorCode::kUartParsing:
      return "UART Parsing error (BtFw)";
    case BqrErrorCode::kUartIncompletePacket:
      return "UART Incomplete Packet (BtFw)";
    case BqrErrorCode::kFirmwareChecksum:
      return "Patch Firmware checksum failure (BtFw)";
    case BqrErrorCode::kFirmwareHardFault:
      return "Firmware Crash due to Hard Fault (BtFw)";
    case BqrErrorCode::kFirmwareMemManageFault:
      return "Firmware Crash due to Mem manage Fault (BtFw)";
    case BqrErrorCode::kFirmwareBusFault:
      return "Firmware Crash due to Bus Fault (BtFw)";
    case BqrErrorCode::kFirmwareUsageFault:
      return "Firmware Crash due to Usage fault (BtFw)";
    case BqrErrorCode::kFirmwareWatchdogTimeout:
      return "Firmware Crash due to Watchdog timeout (BtFw)";
    case BqrErrorCode::kFirmwareAssertionFailure:
      return "Firmware Crash due to Assertion failure (BtFw)";
    case BqrErrorCode::kFirmwareMiscellaneous:
      return "Firmware Crash Miscallaneuous (BtFw)";
    case BqrErrorCode::kFirmwareHciCommandTimeout:
      return "HCI Command Timeout (BtCmd)";
    case BqrErrorCode::kFirmwareMiscellaneousMajorFault:
      return "Firmware Miscellaneous error - Major (BtFw)";
    case BqrErrorCode::kFirmwareMiscellaneousCriticalFault:
      return "Firmware Miscellaneous error - Critical (BtFw)";
    case BqrErrorCode::kFirmwareThreadGenericError:
      return "Firmware crash due to 15.4 Thread error (ThreadFw)";
    case BqrErrorCode::kFirmwareThreadInvalidFrame:
      return "Firmware crash due to detecting malformed frame from host (ThreadFw)";
    case BqrErrorCode::kFirmwareThreadInvalidParam:
      return "Firmware crash due to receiving invalid frame meta-data/parameters (ThreadFw)";
    case BqrErrorCode::kFirmwareThreadUnsupportedFrame:
      return "Firmware crash due to receiving frames from host with unsupported command ID "
             "(ThreadFw)";
    case BqrErrorCode::kSocBigHammerFault:
      return "Soc Big Hammer Error (BtWifi)";
    case BqrErrorCode::kHostRxThreadStuck:
      return "Host RX Thread Stuck (VeDer)";
    case BqrErrorCode::kHostHciCommandTimeout:
      return "Host HCI Command Timeout (VeDer)";
    case BqrErrorCode::kHostInvalidHciEvent:
      return "Invalid / un-reassembled HCI event (VeDer)";
    case BqrErrorCode::kHostUnimplementedPacketType:
      return "Host Received Unimplemented Packet Type (VeDer)";
    case BqrErrorCode::kHostHciH4TxError:
      return "Host HCI H4 TX Error (VeDer)";
    case BqrErrorCode::kHostOpenUserial:
      return "Host Open Userial Error (VeDer)";
    case BqrErrorCode::kHostPowerUpController:
      return "Host Can't Power Up Controller (VeDer)";
    case BqrErrorCode::kHostChangeBaudrate:
      return "Host Change Baudrate Error (VeDer)";
    case BqrErrorCode::kHostResetBeforeFw:
      return "Host HCI Reset Error Before FW Download (VeDer)";
    case BqrErrorCode::kHostDownloadFw:
      return "Host Firmware Download Error (VeDer)";
    case BqrErrorCode::kHostResetAfterFw:
      return "Host HCI Reset Error After FW Download (VeDer)";
    case BqrErrorCode::kHostBdaddrFault:
      return "Host Can't fetch the provisioning BDA (VeDer)";
    case BqrErrorCode::kHostAcceleratedBtInitFailed:
      return "Host Accelerated Init Failed (VeDer)";
    case BqrErrorCode::kHostAcceleratedBtShutdownFailed:
      return "Host Accelerated ShutDown Failed (VeDer)";
    // A code can start as a byte in a controller report, so values without a case have to be
    // expected. They leave the switch here and get the fallback text. Because of this default
    // label, the usual -Wswitch warning does not report an enumerator that has no case.
    default:
      break;
  }
  return "Undefined error code";
}

// The code is printed in decimal: vendor error 0x10 gives "Bluetooth HAL crash with error code 0,
// vendor error code 16". The report text and the coredump show the same value in hex, so 16 here
// and 0x10 there are one error. The "error code 0" part is fixed text and does not depend on the
// arguments.
std::string FatalMessage(BqrErrorCode code, std::string_view extra_info) {
  std::string message = "Bluetooth HAL crash with error code 0, vendor error code " +
                        std::to_string(static_cast<unsigned>(code));
  // With no extra info the label is left out too, so the message ends right after the number.
  if (!extra_info.empty()) {
    message += ", extra info: ";
    message += extra_info;
  }
  return message;
}

}  // namespace bluetooth_hal::bqr

namespace bluetooth_hal::debug {

// One function per error code, so that the stack trace of the fatal exit
// names the error. They are kept out of line and apart.
#define VEK_BT_STACK_TRACE_FUNCTION(name)                                   \
  [[noreturn]] __attribute__((noinline)) void name(std::string_view text) { \
    util::LogFatal(util::kDefaultLogTag, text);                             \
  }

// The names in this list are what a reader sees in the trace, so renaming one changes how that
// crash shows up. The bodies are identical; only the function name differs. The switch in LogFatal
// ties a name to its code, not the spelling: kFirmwareUsageFault, for instance, ends in
// FirmwareFirmwareUsageFault.
VEK_BT_STACK_TRACE_FUNCTION(UartParsing)
VEK_BT_STACK_TRACE_FUNCTION(UartIncompletePacket)
VEK_BT_STACK_TRACE_FUNCTION(FirmwareChecksum)
VEK_BT_STACK_TRACE_FUNCTION(FirmwareHardFault)
VEK_BT_STACK_TRACE_FUNCTION(FirmwareMemManageFault)
VEK_BT_STACK_TRACE_FUNCTION(FirmwareBusFault)
VEK_BT_STACK_TRACE_FUNCTION(FirmwareFirmwareUsageFault)
VEK_BT_STACK_TRACE_FUNCTION(FirmwareWatchdogTimeout)
VEK_BT_STACK_TRACE_FUNCTION(FirmwareAssertionFailure)
VEK_BT_STACK_TRACE_FUNCTION(FirmwareMiscellaneous)
VEK_BT_STACK_TRACE_FUNCTION(FirmwareMiscellaneousMajorFault)
VEK_BT_STACK_TRACE_FUNCTION(FirmwareMiscellaneousCriticalFault)
VEK_BT_STACK_TRACE_FUNCTION(FirmwareThreadGenericError)
VEK_BT_STACK_TRACE_FUNCTION(FirmwareThreadInvalidFrame)
VEK_BT_STACK_TRACE_FUNCTION(FirmwareThreadInvalidParam)
VEK_BT_STACK_TRACE_FUNCTION(FirmwareThreadUnsupportedFrame)
VEK_BT_STACK_TRACE_FUNCTION(SocBigHammerFault)
VEK_BT_STACK_TRACE_FUNCTION(HostRxThreadStuck)
VEK_BT_STACK_TRACE_FUNCTION(HostHciCommandTimeout)
VEK_BT_STACK_TRACE_FUNCTION(HostInvalidHciEvent)
VEK_BT_STACK_TRACE_FUNCTION(HostUnimplementedPacketType)
VEK_BT_STACK_TRACE_FUNCTION(HosHcitH4TxError)
VEK_BT_STACK_TRACE_FUNCTION(HostOpenUserial)
VEK_BT_STACK_TRACE_FUNCTION(HostPowerUpController)
VEK_BT_STACK_TRACE_FUNCTION(HostChangeBaudrate)
VEK_BT_STACK_TRACE_FUNCTION(HostResetBeforeFw)
VEK_BT_STACK_TRACE_FUNCTION(HostDownloadFw)
VEK_BT_STACK_TRACE_FUNCTION(HostResetAfterFw)
VEK_BT_STACK_TRACE_FUNCTION(HostBdaddrFault)
VEK_BT_STACK_TRACE_FUNCTION(HostCoexDeviceOpenError)
VEK_BT_STACK_TRACE_FUNCTION(HostAccelatedBtInitFailed)
VEK_BT_STACK_TRACE_FUNCTION(HostAccelatedBtShutdownFailed)
#undef VEK_BT_STACK_TRACE_FUNCTION

void LogFatal(bqr::BqrErrorCode code, std::string_view extra_info) {
  // The functions below take only a view, so the text has to live in a local string here. The view
  // stays good while they run, because control does not come back to this frame once one of them
  // is called.
  const std::string message = bqr::FatalMessage(code, extra_info);
  // The cases have no break because the functions they call are declared [[noreturn]]. If one lost
  // that attribute and did return, control would run on into the next case and the trace would
  // name a different error. For kFirmwareHardFault the path is FirmwareHardFault and then
  // util::LogFatal, so the first of these is the frame to look for.
  switch (code) {
    case bqr::BqrErrorCode::kUartParsing:
      UartParsing(message);
    case bqr::BqrErrorCode::kUartIncompletePacket:
      UartIncompletePacket(message);
    case bqr::BqrErrorCode::kFirmwareChecksum:
      FirmwareChecksum(message);
    case bqr::BqrErrorCode::kFirmwareHardFault:
      FirmwareHardFault(message);
    case bqr::BqrErrorCode::kFirmwareMemManageFault:
      FirmwareMemManageFault(message);
    case bqr::BqrErrorCode::kFirmwareBusFault:
      FirmwareBusFault(message);
    case bqr::BqrErrorCode::kFirmwareUsageFault:
      FirmwareFirmwareUsageFault(message);
    case bqr::BqrErrorCode::kFirmwareWatchdogTimeout:
      FirmwareWatchdogTimeout(message);
    case bqr::BqrErrorCode::kFirmwareAssertionFailure:
      FirmwareAssertionFailure(message);
    case bqr::BqrErrorCode::kFirmwareMiscellaneous:
      FirmwareMiscellaneous(message);
    case bqr::BqrErrorCode::kFirmwareMiscellaneousMajorFault:
      FirmwareMiscellaneousMajorFault(message);
    case bqr::BqrErrorCode::kFirmwareMiscellaneousCriticalFault:
      FirmwareMiscellaneousCriticalFault(message);
    case bqr::BqrErrorCode::kFirmwareThreadGenericError:
      FirmwareThreadGenericError(message);
    case bqr::BqrErrorCode::kFirmwareThreadInvalidFrame:
      FirmwareThreadInvalidFrame(message);
    case bqr::BqrErrorCode::kFirmwareThreadInvalidParam:
      FirmwareThreadInvalidParam(message);
    case bqr::BqrErrorCode::kFirmwareThreadUnsupportedFrame:
      FirmwareThreadUnsupportedFrame(message);
    case bqr::BqrErrorCode::kSocBigHammerFault:
      SocBigHammerFault(message);
    case bqr::BqrErrorCode::kHostRxThreadStuck:
      HostRxThreadStuck(message);
    case bqr::BqrErrorCode::kHostHciCommandTimeout:
      HostHciCommandTimeout(message);
    case bqr::BqrErrorCode::kHostInvalidHciEvent:
      HostInvalidHciEvent(message);
    case bqr::BqrErrorCode::kHostUnimplementedPacketType:
      HostUnimplementedPacketType(message);
    case bqr::BqrErrorCode::kHostHciH4TxError:
      HosHcitH4TxError(message);
    case bqr::BqrErrorCode::kHostOpenUserial:
      HostOpenUserial(message);
    case bqr::BqrErrorCode::kHostPowerUpController:
      HostPowerUpController(message);
    case bqr::BqrErrorCode::kHostChangeBaudrate:
      HostChangeBaudrate(message);
    case bqr::BqrErrorCode::kHostResetBeforeFw:
      HostResetBeforeFw(message);
    case bqr::BqrErrorCode::kHostDownloadFw:
      HostDownloadFw(message);
    case bqr::BqrErrorCode::kHostResetAfterFw:
      HostResetAfterFw(message);
    case bqr::BqrErrorCode::kHostBdaddrFault:
      HostBdaddrFault(message);
    case bqr::BqrErrorCode::kHostCoexDeviceOpenError:
      HostCoexDeviceOpenError(message);
    case bqr::BqrErrorCode::kHostAcceleratedBtInitFailed:
      HostAccelatedBtInitFailed(message);
    case bqr::BqrErrorCode::kHostAcceleratedBtShutdownFailed:
      HostAccelatedBtShutdownFailed(message);
    default:
      break;
  }
  // Codes without a case above end here. The exit is just as fatal, but no function named after
  // the error is on the stack, so the number in the message is what tells such crashes apart.
  util::LogFatal(util::kDefaultLogTag, message);
}

}  // namespace bluetooth_hal::debug
