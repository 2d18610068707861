#pragma once

// The firmware's log back ends: every log call becomes one `pw.log.LogEntry`
// (at most 186 bytes) in the one multisink that every log consumer drains,
// or, once the crash handler switched to crash-time mode, goes straight to
// the crash-time console.
//
// Tokenized logs (pw_log_tokenized_HandleLog) carry the token and encoded
// arguments; string logs (pw_log_string_HandleMessageVaList) the formatted
// text and the module name. A fatal log of either kind stops the firmware
// through the crash path (the pw_assert failure handler) with its text.

#include <cstddef>
#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_multisink/multisink.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "pw_sync/thread_notification.h"

namespace xrb {
class CrashTimeTty;
}

namespace vek::log {

inline constexpr size_t kMaxLogEntrySize = 186;
inline constexpr size_t kMultiSinkBufferSize = 32768;
// Bytes of a tokenized message (token and arguments) in an entry.
inline constexpr size_t kTokenizedMessageSize = 128;
// Bytes of a string log's text, with its NUL.
inline constexpr size_t kStringMessageSize = 128;
inline constexpr size_t kMaxModuleNameLength = 36;
// The crash-time `LogEntries` message holding one entry.
inline constexpr size_t kCrashTimeLogEntriesSize = 192;
// Tag of crash-time log lines on the console.
inline constexpr char kJsonLogStreamTagLogcat[] = "LOG";

pw::multisink::MultiSink& GetMultiSink();

// The RTOS tick count.
uint64_t GetTimestampForLogEntry();

// Every later log call goes to the crash-time console (see SetCrashTimeTty),
// synchronously, and nothing reaches the multisink.
void EnterCrashTimeLoggingMode();
bool InCrashTimeLoggingMode();
// The console of crash-time mode (the crash handler sets it).
void SetCrashTimeTty(xrb::CrashTimeTty* tty);

// Sends an encoded `LogEntries` message as Base64 stream lines tagged "LOG".
void CrashTimeHandleLogEntries(pw::ConstByteSpan entries);

// Why the application processor was woken.
void LogApWakeUpTriggerEventFromVud(const char* server);
void LogApWakeUpTriggerEventFromChannel(const char* name, uint8_t channel);
void LogApWakeUpTriggerEventFromChre(const char* nanoapp, uint64_t app_id, uint32_t message_type,
                                     uint16_t host_endpoint);

// A multisink listener that releases a thread's notification on every new
// entry.
class LogListener : public pw::multisink::MultiSink::Listener {
 public:
  explicit LogListener(pw::sync::ThreadNotification& notification) : notification_(notification) {}

 protected:
  void OnNewEntryAvailable() override { notification_.release(); }

 private:
  pw::sync::ThreadNotification& notification_;
};

namespace internal {
// Guards the shared entry encoding buffer and the push into the multisink.
extern pw::sync::InterruptSpinLock log_entry_encode_buffer_lock;
// Back to normal logging (tests that run the crash path more than once).
void ResetCrashTimeLoggingModeForTest();
}  // namespace internal

}  // namespace vek::log
