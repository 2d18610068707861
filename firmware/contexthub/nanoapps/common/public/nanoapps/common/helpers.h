#pragma once

// Sending a CHRE event to a nanoapp named by its 64-bit app id: the instance
// id is looked up at each send. A payload is copied into a CHRE heap block
// that CHRE frees after delivery. Runs on the sender's event thread.

#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

namespace chre::common::helpers {

// The instance id of the loaded nanoapp with `app_id`; empty (with a log)
// when there is none.
std::optional<uint32_t> GetNanoappInstanceId(uint64_t app_id);

// The event without payload (null data); false when no nanoapp has the app
// id or CHRE refuses the event.
bool SendChreMessageToNanoapp(uint64_t app_id, uint16_t event_type);

// The event with a copy of `payload` (an empty span sends no payload); false
// when there is no such nanoapp (before allocating), no heap, or a refusal.
bool SendChreMessageToNanoappImpl(uint64_t app_id, uint16_t event_type,
                                  std::span<const uint8_t> payload);

// The event carrying the bytes of `value`; the receiver reads the same T.
template <typename T>
bool SendChreMessageToNanoapp(uint64_t app_id, uint16_t event_type, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>, "payloads travel as bytes");
  return SendChreMessageToNanoappImpl(
      app_id, event_type,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&value), sizeof(T)));
}

}  // namespace chre::common::helpers
