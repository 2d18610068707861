// Turns log messages from the tokenized and string handlers into protobuf entries and passes them
// to the multisink, or straight to the crash-time TTY once crash-time mode is on. Fatal messages
// never become entries: their text goes to the failure handler and the call does not return.
// Normal entries share one encode buffer under a spin lock, while the crash path has its own
// buffers and takes no lock here. Crash-time output needs both the mode and an enabled TTY to be
// set.
#define PW_LOG_MODULE_NAME "LOG"

#include "vek/log/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "FreeRTOS.h"
#include "pw_assert/check.h"
#include "pw_assert/handler.h"
#include "pw_interrupt/context.h"
#include "pw_log/log.h"
#include "pw_log_tokenized/handler.h"
#include "pw_log_tokenized/metadata.h"
#include "pw_protobuf/encoder.h"
#include "pw_tokenizer/base64.h"
#include "task.h"
#include "vek/log/log_entry.h"
#include "xrb/crash_time_tty.h"

namespace vek::log {
namespace internal {
// Constant initialization makes the lock valid before any static constructor runs, so code that
// logs that early can take it.
constinit pw::sync::InterruptSpinLock log_entry_encode_buffer_lock;
}  // namespace internal

namespace {

using pw::log_tokenized::Metadata;

std::byte g_multisink_buffer[kMultiSinkBufferSize];
// Also constant-initialized, so that entries logged during static construction find a working
// sink.
constinit pw::multisink::MultiSink g_multisink(g_multisink_buffer);

std::byte g_entry_buffer[kMaxLogEntrySize];  // under log_entry_encode_buffer_lock

std::atomic<bool> g_crash_time_mode{false};
std::atomic<xrb::CrashTimeTty*> g_crash_time_tty{nullptr};
// The crash-time path runs with the system stopped: its buffers are its own.
std::byte g_crash_time_entry_buffer[kMaxLogEntrySize];
std::byte g_crash_time_entries_buffer[kCrashTimeLogEntriesSize];

// A fatal log reached again while one is being handled on this path (the
// failure handler logged fatally itself): nothing can be reported any more.
std::atomic<int> g_fatal_depth{0};

[[noreturn]] void Halt(const char* reason) {
#if defined(VEK_MCU)
  (void)reason;
  // The loop keeps the function from returning if a debugger resumes after the breakpoint.
  for (;;) {
    __asm__ volatile("bkpt #0");
  }
#else
  std::fprintf(stderr, "%s\n", reason);
  std::fflush(stderr);
  std::abort();
#endif
}

[[noreturn]] void StopWithReason(const char* reason) {
  // The first caller reads 0 and goes on to the failure handler. A fatal log from inside that
  // handler reads 1 and halts at once, which ends the recursion.
  if (g_fatal_depth.fetch_add(1) > 0) Halt(reason);
  pw::assert::GetFailureHandler()(reason, "", 0);
  // Reached if the handler returns, since callers rely on this function never doing so.
  Halt(reason);
}

// Wraps the single entry as an entries field, so the crash-time TTY gets the same kind of message
// as a drain builds, holding one entry.
void CrashTimeHandleEntry(pw::ConstByteSpan entry) {
  pw::protobuf::MemoryEncoder entries(g_crash_time_entries_buffer);
  entries.WriteBytes(kLogEntriesEntriesField, entry);
  if (entries.status().ok()) CrashTimeHandleLogEntries(entries.data());
}

// Encodes the entry and hands it to the crash-time console or the
// multisink. An entry that does not fit is fatal.
template <typename Encode>
void Dispatch(Encode&& encode) {
  // Tested before the lock is touched: the stopped system may have been holding it, and waiting
  // here would never end.
  if (g_crash_time_mode.load()) {
    pw::Result<pw::ConstByteSpan> entry = encode(pw::ByteSpan(g_crash_time_entry_buffer));
    if (!entry.ok()) StopWithReason("Crash: Log entry does not fit");
    CrashTimeHandleEntry(*entry);
    return;
  }
  // Carries the result out of the locked scope. The failure handler may log, and would deadlock on
  // this lock if it were called while the lock is held.
  bool fits = true;
  {
    std::lock_guard lock(internal::log_entry_encode_buffer_lock);
    pw::Result<pw::ConstByteSpan> entry = encode(pw::ByteSpan(g_entry_buffer));
    fits = entry.ok();
    // Handed over under the lock because the entry points into the shared buffer, which the next
    // logger overwrites.
    if (fits) g_multisink.HandleEntry(*entry);
  }
  if (!fits) StopWithReason("Crash: Log entry does not fit");
}

}  // namespace

pw::multisink::MultiSink& GetMultiSink() { return g_multisink; }

// The value is in RTOS ticks; FreeRTOS requires the FromISR variant inside an interrupt.
uint64_t GetTimestampForLogEntry() {
  return pw::interrupt::InInterruptContext() ? xTaskGetTickCountFromISR() : xTaskGetTickCount();
}

void EnterCrashTimeLoggingMode() { g_crash_time_mode.store(true); }

// Clears all three crash states, the fatal depth included; otherwise a test's first fatal log
// would halt without reaching the failure handler.
void internal::ResetCrashTimeLoggingModeForTest() {
  g_crash_time_mode.store(false);
  g_crash_time_tty.store(nullptr);
  g_fatal_depth.store(0);
}
bool InCrashTimeLoggingMode() { return g_crash_time_mode.load(); }
void SetCrashTimeTty(xrb::CrashTimeTty* tty) { g_crash_time_tty.store(tty); }

void CrashTimeHandleLogEntries(pw::ConstByteSpan entries) {
  xrb::CrashTimeTty* tty = g_crash_time_tty.load();
  // Without an enabled TTY the entries are dropped silently, as there is nowhere left to report
  // to.
  if (tty == nullptr || !tty->enabled()) return;
  tty->SendBase64(kJsonLogStreamTagLogcat, entries.data(), entries.size()).IgnoreError();
}

void LogApWakeUpTriggerEventFromVud(const char* server) {
  PW_LOG_INFO("VUD server %s triggered AP wake up", server);
}

void LogApWakeUpTriggerEventFromChannel(const char* name, uint8_t channel) {
  PW_LOG_INFO("Pellak channel %s (%hhu) triggered AP wake up", name, channel);
}

void LogApWakeUpTriggerEventFromChre(const char* nanoapp, uint64_t app_id, uint32_t message_type,
                                     uint16_t host_endpoint) {
  PW_LOG_INFO(
      "CHRE nanoapp %s (ID 0x%llx, messageType: %u, hostEndpoint: 0x%hx) triggered AP wake up",
      nanoapp, static_cast<unsigned long long>(app_id), static_cast<unsigned>(message_type),
      host_endpoint);
}

// The result points into the caller's buffer and is valid only until that buffer is reused. Zero
// flags and an empty module are left out of the encoding.
pw::Result<pw::ConstByteSpan> EncodeLogEntry(pw::ByteSpan buffer, pw::ConstByteSpan message,
                                             uint32_t line_level, uint32_t flags,
                                             uint64_t timestamp, std::string_view module) {
  pw::protobuf::MemoryEncoder encoder(buffer);
  encoder.WriteBytes(kLogEntryMessageField, message);
  encoder.WriteUint32(kLogEntryLineLevelField, line_level);
  if (flags != 0) encoder.WriteUint32(kLogEntryFlagsField, flags);
  encoder.WriteInt64(kLogEntryTimestampField, static_cast<int64_t>(timestamp));
  if (!module.empty()) encoder.WriteString(kLogEntryModuleField, module);
  // The encoder keeps its first error, so one test after the last write covers them all.
  if (!encoder.status().ok()) return encoder.status();
  return encoder.data();
}

}  // namespace vek::log

extern "C" void pw_log_tokenized_HandleLog(uint32_t metadata_word, const uint8_t* message,
                                           size_t size_bytes) {
  using namespace vek::log;
  const Metadata metadata(metadata_word);
  const auto message_bytes =
      pw::ConstByteSpan(reinterpret_cast<const std::byte*>(message), size_bytes);
  if (metadata.level() == PW_LOG_LEVEL_FATAL) {
    char reason[kFatalReasonSize];
    // The tokenized bytes are binary; base64 turns them into text that the failure handler can
    // take as a string.
    const size_t n = pw::tokenizer::PrefixedBase64Encode(message_bytes, reason);
    PW_CHECK(n > 0, "fatal log message could not be encoded");
    StopWithReason(reason);
  }
  // Read before Dispatch, so time spent waiting for the lock does not shift the entry's timestamp.
  const uint64_t timestamp = GetTimestampForLogEntry();
  // Bits 0-13: line << 3 | level; bits 14-15: flags.
  const uint32_t line_level = metadata_word & ((1u << Metadata::kFlagsShift) - 1);
  Dispatch([&](pw::ByteSpan buffer) {
    return EncodeLogEntry(buffer, message_bytes, line_level, metadata.flags(), timestamp, {});
  });
}

extern "C" void pw_log_string_HandleMessageVaList(int level, unsigned flags,
                                                  const char* module_name, const char* file_name,
                                                  int line_number, const char* message,
                                                  va_list args) {
  using namespace vek::log;
  if (level == PW_LOG_LEVEL_FATAL) {
    char reason[kFatalStringSize];
    std::vsnprintf(reason, sizeof(reason), message, args);
    StopWithReason(reason);
  }
  char text[kStringMessageSize];
  const int n = std::vsnprintf(text, sizeof(text), message, args);
  // vsnprintf returns the length the full text would have had, or a negative value on error, which
  // gives an empty message here.
  size_t length = n < 0 ? 0 : static_cast<size_t>(n);
  if (length >= sizeof(text)) {
    // One byte belongs to the terminator; the last three characters kept become dots to show the
    // cut.
    length = sizeof(text) - 1;
    std::memcpy(text + length - 3, "...", 3);
  }
  char module[kMaxModuleNameLength + 1];
  size_t module_length = module_name == nullptr ? 0 : std::strlen(module_name);
  // A long name keeps its first kMaxModuleNameLength - 3 characters plus three dots, so it fills
  // the limit exactly. The array gets no terminator, and its length is passed along with it.
  if (module_length > kMaxModuleNameLength) {
    std::memcpy(module, module_name, kMaxModuleNameLength - 3);
    std::memcpy(module + kMaxModuleNameLength - 3, "...", 3);
    module_length = kMaxModuleNameLength;
  } else if (module_length > 0) {
    std::memcpy(module, module_name, module_length);
  }
  const uint64_t timestamp = GetTimestampForLogEntry();
  Dispatch([&](pw::ByteSpan buffer) {
    // The line bits stay zero here, so a level of 2 is stored as plain 2.
    return EncodeLogEntry(buffer, pw::as_bytes(pw::span<const char>(text, length)),
                          static_cast<uint32_t>(level) & 0x7, 0, timestamp,
                          std::string_view(module, module_length));
  });
}

extern "C" void pw_log_string_HandleMessage(int level, unsigned flags, const char* module_name,
                                            const char* file_name, int line_number,
                                            const char* message, ...) {
  va_list args;
  va_start(args, message);
  pw_log_string_HandleMessageVaList(level, flags, module_name, file_name, line_number, message,
                                    args);
  va_end(args);
}
