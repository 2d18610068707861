// Posts a CHRE event to a nanoapp named by its app id, either bare or with a copy of the caller's
// bytes. Both senders first turn the app id into an instance id, which is what chreSendEvent
// targets, and return false when the lookup or the send fails. A payload travels as a heap copy
// that FreePayload releases as the event's completion callback, so the caller may reuse its buffer
// at once.
#define PW_LOG_MODULE_NAME "NanoappHelpers"

#include "nanoapps/common/helpers.h"

#include <cstring>

#include "chre/event.h"
#include "chre/re.h"
#include "pw_log/log.h"

namespace chre::common::helpers {
namespace {

void FreePayload(uint16_t /*event_type*/, void* data) { chreHeapFree(data); }

}  // namespace

std::optional<uint32_t> GetNanoappInstanceId(uint64_t app_id) {
  chreNanoappInfo info;
  if (!chreGetNanoappInfoByAppId(app_id, &info)) {
    PW_LOG_WARN("Failed to get chreNanoappInfo for app_id: %llx",
                static_cast<unsigned long long>(app_id));
    return std::nullopt;
  }
  return info.instanceId;
}

bool SendChreMessageToNanoapp(uint64_t app_id, uint16_t event_type) {
  const std::optional<uint32_t> instance = GetNanoappInstanceId(app_id);
  if (!instance.has_value()) return false;
  if (!chreSendEvent(event_type, nullptr, nullptr, *instance)) {
    PW_LOG_WARN("SendChreMessageToNanoapp: chreSendEvent() failed");
    return false;
  }
  return true;
}

bool SendChreMessageToNanoappImpl(uint64_t app_id, uint16_t event_type,
                                  std::span<const uint8_t> payload) {
  // An empty payload becomes an event with null data, so nothing is allocated and no free callback
  // is needed.
  if (payload.empty()) return SendChreMessageToNanoapp(app_id, event_type);
  const std::optional<uint32_t> instance = GetNanoappInstanceId(app_id);
  if (!instance.has_value()) return false;
  void* copy = chreHeapAlloc(static_cast<uint32_t>(payload.size()));
  if (copy == nullptr) {
    PW_LOG_WARN("SendChreMessageToNanoapp: failed to allocate data");
    return false;
  }
  std::memcpy(copy, payload.data(), payload.size());
  if (!chreSendEvent(event_type, copy, FreePayload, *instance)) {
    // CHRE has already returned the copy through FreePayload.
    PW_LOG_WARN("SendChreMessageToNanoapp: chreSendEvent() failed");
    return false;
  }
  return true;
}

}  // namespace chre::common::helpers
