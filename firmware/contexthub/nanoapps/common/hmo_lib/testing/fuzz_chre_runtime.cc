/*
 * Implements CHRE's C entry points in-process without an event loop: sends complete before they
 * return, and time moves only when someone writes through Now(). The clock and the timer counter
 * are process-wide and are not reset here, so they carry over between inputs.
 */
#include "testing/fuzz_chre_runtime.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "chre/event.h"
#include "chre/host_message.h"
#include "chre/re.h"

namespace hmo_fuzz {
namespace {
uint32_t next_timer = 1;
}  // namespace

uint64_t& Now() {
  static uint64_t now_ns = 1'000'000'000;
  return now_ns;
}

}  // namespace hmo_fuzz

extern "C" {
uint64_t chreGetTime(void) { return hmo_fuzz::Now(); }
int64_t chreGetEstimatedHostTimeOffset(void) { return 0; }
// Duration and cookie are dropped, so no timer event ever starts here.
uint32_t chreTimerSet(uint64_t, const void*, bool) { return hmo_fuzz::next_timer++; }
bool chreTimerCancel(uint32_t) { return true; }
// malloc(0) may return null, which a caller would take for a full heap.
void* chreHeapAlloc(uint32_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
void chreHeapFree(void* ptr) { std::free(ptr); }
uint32_t chreGetMessageToHostMaxSize(void) { return CHRE_MESSAGE_TO_HOST_MAX_SIZE; }
bool chreGetNanoappInfoByAppId(uint64_t app_id, struct chreNanoappInfo* info) {
  std::memset(info, 0, sizeof(*info));
  info->appId = app_id;
  info->instanceId = 2;
  return true;
}
// The offload data provider takes every update.
bool chreSendEvent(uint16_t event_type, void* event_data, chreEventCompleteFunction* free_callback,
                   uint32_t) {
  // The callback runs before the send returns, so the caller must not touch event_data afterwards.
  if (free_callback != nullptr) free_callback(event_type, event_data);
  return true;
}
bool chreSendMessageToHostEndpoint(void* message, size_t size, uint32_t, uint16_t,
                                   chreMessageFreeFunction* free_callback) {
  if (free_callback != nullptr) free_callback(message, size);
  return true;
}
}
