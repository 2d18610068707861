#pragma once

// Collects a workout's live values between uploads and, once a second,
// encodes them as one session-sync DataMessage (session_sync.proto) into the
// caller's buffer and hands the bytes to the caller's send function.
//
// Setters without "Segment" write the workout's DataUpdate (field 3); the
// SetSegment* forms write the segment's (field 5) and the segment number
// (field 4; the last one wins). Every setter, and SendMessage, does nothing
// until Init. Values survive DeInit/Init and go with the next upload. An
// upload that cannot be encoded keeps every value, point and OEM entry for
// the next one; after an encoded upload they are cleared (whatever the
// send's status). One module-level state; CHRE event thread only, no lock.

#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_function/function.h"
#include "pw_status/status.h"

namespace chre::offload_data_provider::proto_helper {

using SendFunction = pw::Function<pw::Status(pw::ConstByteSpan)>;

// Session-sync OEM entry types.
inline constexpr uint32_t kActiveZoneMinutesEntry = 0x20001;
inline constexpr uint32_t kHeartRateZonesEntry = 0x20004;
inline constexpr uint32_t kCardioLoadEntry = 0x20006;
inline constexpr size_t kMaxLocationPoints = 3;

// The samples behind the OEM entries, in their owners' order.
struct ZoneMinutes {
  uint32_t zones[3];
};
struct HeartRateZones {
  uint32_t zones[4];
};
struct CardioLoad {
  float values[2];
};

void Init(pw::ByteSpan buffer, SendFunction send);
void DeInit();
bool IsInitialized();

// Encodes and sends the collected values (see the header comment).
void SendMessage();

void SetLocationDataPoint(int32_t latitude_e7, int32_t longitude_e7, float bearing_deg,
                          float accuracy_m);
// UI accuracy 1..5 is sent as 5, 4, 1, 2, 3; anything else as 0.
void SetHeartRateAccuracy(int32_t accuracy);
void SetHeartrateZones(const HeartRateZones& sample);
void SetSegmentHeartrateZones(const HeartRateZones& sample, uint32_t segment);
void SetAzm(const ZoneMinutes& sample);
void SetCardioLoad(const CardioLoad& sample);
void SetSegmentCardioLoad(const CardioLoad& sample, uint32_t segment);

#define PROTO_HELPER_WORKOUT_SETTER(name, type, field) void name(type value);
#define PROTO_HELPER_SEGMENT_SETTER(name, type, field) void name(type value, uint32_t segment);
#include "offload_data_provider/proto_helper_setters.inc"
#undef PROTO_HELPER_WORKOUT_SETTER
#undef PROTO_HELPER_SEGMENT_SETTER

}  // namespace chre::offload_data_provider::proto_helper
