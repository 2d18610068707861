/*
 * Ends the process on request, in a way that shows the cause in the log and on the stack. The
 * InitiateCrash overloads pass a zero delay to InitiateCrashDelay, which leads to one starter for
 * coredump reasons and one for BQR codes. The first request of either kind claims the handler
 * under the mutex and starts a detached thread; that thread logs, waits out the delay and aborts
 * inside a function named after the cause. Later requests are only logged. LogFatal is a separate
 * path that aborts on the calling thread at once.
 */
#include "bluetooth_hal/legacy/common/crash_handler.h"

#include <android/log.h>

#include <thread>

#include "pw_chrono_stl/time_source.h"

// Each entry point stays a function of its own: never inlined into the
// crash thread, never merged with another of the same body.
#if defined(__clang__)
#define VEK_CRASH_ENTRY_POINT __attribute__((noinline))
#else
// With GCC, noinline would still let identical bodies be folded into one; noipa rules that out
// too.
#define VEK_CRASH_ENTRY_POINT __attribute__((noipa))
#endif

namespace android::hardware::bluetooth::V1_1::btlinux::debug {
namespace {

constexpr char kTag[] = "veder.crash_handler";
// The process's default log tag.
constexpr char kProcessTag[] = "bt_hal_service";

struct CodeText {
  uint8_t code;
  const char* text;
};

// The codes have gaps, and a code in a gap gets the fallback text. The tests compare some of these
// texts literally, so a new wording has to be changed there as well.
constexpr CodeText kBqrErrorTexts[] = {
    {0x01, "UART Parsing error"},
    {0x02, "UART Incomplete Packet"},
    {0x03, "Patch Firmware checksum failure"},
    {0x10, "Firmware Crash due to Hard Fault"},
    {0x11, "Firmware Crash due to Mem manage Fault"},
    {0x12, "Firmware Crash due to Bus Fault"},
    {0x13, "Firmware Crash due to Usage fault"},
    {0x14, "Firmware Crash due to Watchdog timeout"},
    {0x15, "Firmware Crash due to Assertion failure"},
    {0x16, "Firmware Crash Miscallaneuous"},
    {0x20, "Firmware Miscellaneous error - Major"},
    {0x21, "Firmware Miscellaneous error - Critical"},
    {0x7F, "Soc Big Hammer Error"},
    {0x80, "Host RX Thread Stuck"},
    {0x81, "Host HCI Command Timeout"},
    {0x82, "Invalid / un-reassembled HCI event"},
    {0x83, "Host Received Unimplemented Packet Type"},
    {0x84, "Host HCI H4 TX Error"},
    {0x90, "Host Open Userial Error"},
    {0x91, "Host Can't Power Up Controller"},
    {0x92, "Host Change Baudrate Error"},
    {0x93, "Host HCI Reset Error Before FW Download"},
    {0x94, "Host Firmware Download Error"},
    {0x95, "Host HCI Reset Error After FW Download"},
    {0x96, "Host Can't fetch the provisioning BDA"},
    {0x97, "Host Open COEX Device Error"},
    {0x98, "Host Accelerated Init Failed"},
    {0x99, "Host Accelerated ShutDown Failed"},
    {0xB0, "DataLink disconnected"},
    {0xB1, "DataLink connection not established"},
    {0xB2, "DataLink AP Write Stalled"},
    {0xBF, "DataLink error end"},
    {0xC0, "Vud Transport Prepare Failed"},
    {0xC1, "Vud Unknown Error"},
    {0xC2, "Vud Operation Failed"},
    {0xC3, "Vud Value Is Too Big Error"},
    {0xC4, "Vud System Service Error"},
    {0xC5, "Vud Buffer Error"},
    {0xC6, "Vud Memoy Allocation Error"},
    {0xC7, "Vud Not Found Error"},
    {0xC8, "Vud Not Supported Error"},
    {0xC9, "Vud Bad Value Error"},
    {0xCA, "Vud Operation Was Canceled"},
    {0xCB, "Vud Service Not Available Error"},
    {0xCC, "Vud Not Ready to Perform operation"},
    {0xCD, "Vud Allocation Error"},
    {0xCE, "Vud IO Error"},
    {0xCF, "Vud Invalid Value Or Operation"},
    {0xD0, "Vud Operation Timed Out"},
    {0xD1, "Vud Container Full Error"},
    {0xD2, "Vud Value Is Too Small Error"},
    {0xD3, "Vud Item Already Exists Error"},
    {0xD4, "Vud Value Out Of Range Error"},
    {0xD5, "Vud Unimplemented Packet Type Error"},
    {0xD6, "Handle Vud Connection Event Error"},
    {0xDF, "CHRE VUD error end"},
    {0xE0, "Arbitrator Detected Unimplemented Packet Type Error"},
    {0xE1, "Arbitrator Detected Invalid Packet Size"},
    {0xE2, "Arbitrator Detected Transmit Length Mismatch"},
    {0xEF, "CHRE error end"},
    {0xF0, "YRE error start"},
    {0xF7, "YRE error end"},
    {0xF8, "Arbitrator Detected VEK Receive Stall"},
    {0xF9, "Arbitrator Detected VEK Receive while UART disabled"},
    {0xFA, "VEK received invalid command"},
    {0xFB, "VEK UART read error"},
    {0xFC, "VEK UART no data received"},
    {0xFD, "VEK UART read timeout"},
    {0xFF, "VEK error end"},
};

constexpr CodeText kCoredumpReasonTexts[] = {
    {0, "DEBUG_INFO command from the stack!"}, {1, "Bluetooth HAL Send Timeout!"},
    {2, "Bluetooth HAL Receive Timeout!"},     {3, "Bluetooth HAL HCI Timeout!"},
    {4, "Bluetooth HAL Close Timeout!"},
};

// Linear search, so the entries need no order; the first match wins. The array size is deduced, so
// a table can grow without a separate count.
template <size_t N>
const char* FindText(const CodeText (&table)[N], uint8_t code, const char* unknown) {
  for (const CodeText& entry : table) {
    if (entry.code == code) return entry.text;
  }
  return unknown;
}

}  // namespace

// For example 0x81 gives "Host HCI Command Timeout", while 0x05, which has no entry, gives the
// fallback.
std::string error_code_to_string(BqrErrorCode code) {
  return FindText(kBqrErrorTexts, static_cast<uint8_t>(code), "Unknown BqrErrorCode Command");
}

std::string coredump_error_code_to_string(CoredumpReason reason) {
  return FindText(kCoredumpReasonTexts, static_cast<uint8_t>(reason), "Unknown reason!");
}

// Does not return. The code is printed in decimal, so 0x81 appears as 129, and the extra part is
// left out when empty.
void LogFatal(BqrErrorCode code, const std::string& extra) {
  std::string line = "Bluetooth HAL crash with error code 0, vendor error code " +
                     std::to_string(static_cast<int>(code));
  if (!extra.empty()) line += ", extra info: " + extra;
  // The line goes in as an argument, not as the format, so a percent sign in the extra text is
  // printed as it is.
  __android_log_assert(nullptr, kProcessTag, "%s", line.c_str());
}

// One handler serves the whole process, which is what lets the first request block all others. The
// crash threads keep its address after the caller has returned.
CrashHandler& CrashHandler::GetHandler() {
  static CrashHandler handler;
  return handler;
}

// Even without a delay the abort happens on the crash thread, so this call can return and the
// caller may run on for a moment.
void CrashHandler::InitiateCrash(CoredumpReason reason, const std::string& text) {
  InitiateCrashDelay(reason, text, std::chrono::milliseconds(0));
}

void CrashHandler::InitiateCrashDelay(CoredumpReason reason, const std::string& text,
                                      std::chrono::milliseconds delay) {
  InitiateCoredumpCrash(reason, text, delay);
}

void CrashHandler::InitiateCrash(BqrErrorCode code, const std::string& text) {
  InitiateCrashDelay(code, text, std::chrono::milliseconds(0));
}

void CrashHandler::InitiateCrashDelay(BqrErrorCode code, const std::string& text,
                                      std::chrono::milliseconds delay) {
  InitiateBqrErrorCrash(code, text, delay);
}

// The caller must hold mutex_. Both kinds of crash share crash_started_, so a BQR request after a
// coredump request is refused too. The stored text is the first request's; a refused one leaves it
// alone.
bool CrashHandler::Claim(const char* duplicate_text, const std::string& text) {
  if (crash_started_) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s%s", duplicate_text, text.c_str());
    return false;
  }
  crash_started_ = true;
  reason_ = text;
  return true;
}

void CrashHandler::InitiateCoredumpCrash(CoredumpReason reason, const std::string& text,
                                         std::chrono::milliseconds delay) {
  // Held over the claim and the thread start, so two callers at once cannot both start a crash.
  std::lock_guard lock(mutex_);
  if (!Claim("Duplicated coredump crash attempts with reason: ", text)) return;
  // Reason and delay are captured by value because the caller's frame may be gone when the thread
  // runs; the text travels in reason_. Detaching means nobody waits for the thread.
  std::thread([this, reason, delay] { CoredumpCrashThread(reason, delay); }).detach();
}

void CrashHandler::InitiateBqrErrorCrash(BqrErrorCode code, const std::string& text,
                                         std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  if (!Claim("Duplicated BQR crash attempts with reason: ", text)) return;
  std::thread([this, code, delay] { BqrCrashThread(code, delay); }).detach();
}

void CrashHandler::CoredumpCrashThread(CoredumpReason reason, std::chrono::milliseconds delay) {
  __android_log_print(ANDROID_LOG_ERROR, kTag, "Initiating coredump crash, reason: %s",
                      reason_.c_str());
  if (delay.count() > 0) pw::chrono::stl::SleepFor(delay);
  // The cases need no break because each entry point ends in an abort. If one ever returned,
  // control would fall into the next cause and the stack would name the wrong one. Reasons without
  // a case, such as kDebugInfo, reach the default.
  switch (reason) {
    case CoredumpReason::kSendTimeout:
      SendTimeout();
    case CoredumpReason::kReceiveTimeout:
      ReceiveTimeout();
    case CoredumpReason::kHciTimeout:
      HciTimeout();
    case CoredumpReason::kCloseTimeout:
      CloseTimeout();
    default:
      __android_log_assert(nullptr, kTag, "Unknown coredump reason: %d", static_cast<int>(reason));
  }
}

// Works like CoredumpCrashThread, for BQR codes. A code without an entry point aborts with its
// number instead of the reason text: 0xBF gives "Unknown BQR error code: 191".
void CrashHandler::BqrCrashThread(BqrErrorCode code, std::chrono::milliseconds delay) {
  __android_log_print(ANDROID_LOG_ERROR, kTag, "Initiating BQR crash, reason: %s", reason_.c_str());
  if (delay.count() > 0) pw::chrono::stl::SleepFor(delay);
  switch (code) {
    case BqrErrorCode::kDataLinkDisconnected:
      DataLinkDisconnection();
    case BqrErrorCode::kDataLinkConnectionNotEstablished:
      DataLinkConnectionNotEstablished();
    case BqrErrorCode::kDataLinkApWriteStalled:
      DataLinkApWriteStalled();
    case BqrErrorCode::kVekRxStall:
      VekRxStall();
    case BqrErrorCode::kVekUartDisabled:
      VekUartDisabled();
    case BqrErrorCode::kVekReceivedInvalidCommand:
      VekReceivedInvalidCommand();
    case BqrErrorCode::kVekUartReadError:
      VekUartReadError();
    case BqrErrorCode::kVekUartReadNoData:
      VekUartReadNoData();
    case BqrErrorCode::kVekUartReadTimeout:
      VekUartReadTimeout();
    default:
      __android_log_assert(nullptr, kTag, "Unknown BQR error code: %d", static_cast<int>(code));
  }
}

// Reads reason_ without the mutex. Claim wrote it before the crash thread was started, and refused
// requests do not touch it.
void CrashHandler::FatalReason() { __android_log_assert(nullptr, kTag, "%s", reason_.c_str()); }

// These bodies are alike on purpose: the function's name on the stack is what tells one cause from
// another. A new cause needs its own function with the macro and a case in the matching switch.
VEK_CRASH_ENTRY_POINT void CrashHandler::SendTimeout() { FatalReason(); }
VEK_CRASH_ENTRY_POINT void CrashHandler::ReceiveTimeout() { FatalReason(); }
VEK_CRASH_ENTRY_POINT void CrashHandler::HciTimeout() { FatalReason(); }
VEK_CRASH_ENTRY_POINT void CrashHandler::CloseTimeout() { FatalReason(); }
VEK_CRASH_ENTRY_POINT void CrashHandler::DataLinkDisconnection() { FatalReason(); }
VEK_CRASH_ENTRY_POINT void CrashHandler::DataLinkConnectionNotEstablished() { FatalReason(); }
VEK_CRASH_ENTRY_POINT void CrashHandler::DataLinkApWriteStalled() { FatalReason(); }
VEK_CRASH_ENTRY_POINT void CrashHandler::VekRxStall() { FatalReason(); }
VEK_CRASH_ENTRY_POINT void CrashHandler::VekUartDisabled() { FatalReason(); }
VEK_CRASH_ENTRY_POINT void CrashHandler::VekReceivedInvalidCommand() { FatalReason(); }
VEK_CRASH_ENTRY_POINT void CrashHandler::VekUartReadError() { FatalReason(); }
VEK_CRASH_ENTRY_POINT void CrashHandler::VekUartReadNoData() { FatalReason(); }
VEK_CRASH_ENTRY_POINT void CrashHandler::VekUartReadTimeout() { FatalReason(); }

}  // namespace android::hardware::bluetooth::V1_1::btlinux::debug
