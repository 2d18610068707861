/*
 * Builds the single thread object that drains the multisink to the debug TTY as base64, on first
 * use; the TTY is captured by reference and must outlive it.
 */
#include "vek/log/debug_log_thread.h"

#include "vek/hardware/tty/send_event.h"

namespace vek::log {
namespace {

std::byte g_entry_buffer[kMaxLogEntrySize];
std::byte g_pack_buffer[kDebugLogPackBufferSize];

}  // namespace

ContinuousLogStreamThread& GetDebugLogThread(xrb::Tty& tty) {
  static ContinuousLogStreamThread thread(
      {GetMultiSink(), g_entry_buffer, g_pack_buffer, [&tty](pw::ConstByteSpan entries) {
         return hardware::tty::SendBase64(tty, kDebugLogStreamTag, entries.data(), entries.size())
             .ok();
       }});
  return thread;
}

}  // namespace vek::log
