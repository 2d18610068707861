/*
 * Turns raw nanoapp messages into typed protobuf responses and sensor events. A client's handler
 * can filter and decode with Accept, single out flush acknowledgements with IsFlushAckOf, then
 * build events and hand them to the callback.
 */
#pragma once

// Template bodies and helpers shared by the per-nanoapp clients' sources.

#include <cstdio>
#include <string>
#include <vector>

#include "chre_host/host_protocol_host.h"
#include "health_service/nanoapp_clients.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

// An empty result means the message is null or has another app id or, when in_type_ is set,
// another message type. A decoding failure still gives a response, holding the fields read so far.
template <typename Response>
std::optional<Response> PbNanoappClient::Accept(const void* message) const {
  if (message == nullptr) return std::nullopt;
  const auto& m = *static_cast<const ::chre::fbs::NanoappMessageT*>(message);
  if (m.app_id != app_id_) return std::nullopt;
  if (in_type_.has_value() && m.message_type != *in_type_) return std::nullopt;
  Response response;
  // Whatever decoded is processed, even when the rest did not.
  (void)response.ParseFromArray(m.message.data(), static_cast<int>(m.message.size()));
  return response;
}

// Compares serialized bytes, so a response counts as an acknowledgement only if it holds the
// request id and nothing else. With 7 as the last flush id, {request_id: 7} matches, but the same
// id alongside data does not. An id of 0 means no flush to match.
template <typename Response>
bool PbNanoappClient::IsFlushAckOf(const Response& response) const {
  if (last_flush_request_id_ == 0 || !response.has_request_id()) return false;
  Response ack;
  ack.set_request_id(last_flush_request_id_);
  return response.SerializeAsString() == ack.SerializeAsString();
}

// Publishes one message's events: availability first when asked.
inline void PublishEvents(SensorClient& client, SensorClientCallback* callback,
                          SensorEventType type, const std::vector<SensorEvent>& events,
                          bool availability) {
  if (callback == nullptr || events.empty()) return;
  if (availability) client.PublishAvailabilityAvailable(events);
  callback->OnSensorEvent(type, events);
}

template <typename Value>
SensorEvent MakeEvent(SensorDataType type, uint64_t time_ns, int32_t accuracy, Value&& value) {
  SensorEvent event;
  event.sensor_data_type = type;
  event.time_stamp_ns = time_ns;
  event.accuracy = accuracy;
  // The argument's type, stripped of reference and const, selects what the event holds, so callers
  // must pass exactly the intended type.
  event.value.template emplace<std::decay_t<Value>>(std::forward<Value>(value));
  return event;
}

inline std::vector<uint8_t> BytesOf(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace vendor::norvale_hathwick::healthservices::implementation
