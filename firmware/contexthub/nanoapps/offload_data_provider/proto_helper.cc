#define PW_LOG_MODULE_NAME "OffloadDataProvider"

#include "offload_data_provider/proto_helper.h"

#include <optional>
#include <type_traits>

#include "chre.h"
#include "hmo/proto/hsvq_hal_oem.pwpb.h"
#include "hmo/proto/hsvq_hal_oem_cardio_load.pwpb.h"
#include "hmo/proto/hsvq_hal_oem_heart_rate_zones.pwpb.h"
#include "hmo/proto/session_sync.pwpb.h"
#include "pw_log/log.h"

namespace chre::offload_data_provider::proto_helper {
namespace {

namespace ss = android::healthservices::sessionsync::pwpb;
namespace oem = hsvq_hal::oem::pwpb;
namespace zones = hsvq_hal::oem::heart_rate_zones::pwpb;
namespace cardio = hsvq_hal::oem::cardio_load::pwpb;

constexpr size_t kOemMessageCapacity = 64;

template <typename T>
struct Pending {
  T sample{};
  bool pending = false;
};

struct OemEntries {
  Pending<ZoneMinutes> zone_minutes;
  Pending<CardioLoad> cardio_load;
  Pending<HeartRateZones> heart_rate_zones;
};

struct State {
  bool initialised = false;
  pw::ByteSpan buffer;
  SendFunction send;
  ss::DataUpdate::Message workout;  // oem_data is written from workout_oem
  ss::DataUpdate::Message segment;
  std::optional<uint32_t> segment_number;
  ss::LocationDataPoint::Message points[kMaxLocationPoints] = {};
  size_t point_count = 0;
  OemEntries workout_oem;
  OemEntries segment_oem;
};
State gState;

void SetSegmentNumber(uint32_t segment) { gState.segment_number = segment; }

bool HasAny(const ss::DataUpdate::Message& update, const OemEntries& oem) {
  // Every value but the OEM entries (a callback, counted as nothing).
  return ss::DataUpdate::EncodedSizeBytes(update) != 0 || oem.zone_minutes.pending ||
         oem.cardio_load.pending || oem.heart_rate_zones.pending;
}

// Ends a nested message's encoder; its status (a failure is the parent's too).
template <typename Encoder>
pw::Status Finish(Encoder& encoder) {
  return encoder.raw().Finish();
}

// One CustomOemData entry around its own message, encoded by `Encoder`.
template <typename Encoder, typename Payload>
pw::Status WriteOemEntry(pw::protobuf::MemoryEncoder& update, uint32_t type,
                         const Payload& payload) {
  std::byte scratch[kOemMessageCapacity];
  Encoder encoded(scratch);
  if (pw::Status status = encoded.Write(payload); !status.ok()) return status;
  ss::CustomOemData::Message entry;
  entry.type = type;
  entry.message = encoded.data();
  ss::CustomOemData::MemoryEncoder encoder(
      update.GetNestedEncoder(static_cast<uint32_t>(ss::DataUpdate::Fields::kOemData)));
  encoder.Write(entry).IgnoreError();  // the status comes with Finish
  return Finish(encoder);
}

// The pending OEM entries, zone minutes first, then cardio load, then
// heart-rate zones; the first failure ends the list.
pw::Status WriteOemEntries(pw::protobuf::MemoryEncoder& update, const OemEntries& pending) {
  if (pending.zone_minutes.pending) {
    const ZoneMinutes& s = pending.zone_minutes.sample;
    oem::ActiveZoneMinutesData::Message payload;
    payload.total_minutes = uint64_t{s.zones[0]} + s.zones[1] + s.zones[2];
    payload.fat_burn_minutes = s.zones[0];
    payload.cardio_minutes = s.zones[1];
    payload.peak_minutes = s.zones[2];
    const pw::Status status = WriteOemEntry<oem::ActiveZoneMinutesData::MemoryEncoder>(
        update, kActiveZoneMinutesEntry, payload);
    if (!status.ok()) return status;
  }
  if (pending.cardio_load.pending) {
    const CardioLoad& s = pending.cardio_load.sample;
    cardio::CardioLoadData::Message payload;
    payload.value_1 = s.values[0];
    payload.value_2 = s.values[1];
    const pw::Status status =
        WriteOemEntry<cardio::CardioLoadData::MemoryEncoder>(update, kCardioLoadEntry, payload);
    if (!status.ok()) return status;
  }
  if (pending.heart_rate_zones.pending) {
    const HeartRateZones& s = pending.heart_rate_zones.sample;
    zones::HeartRateZonesData::Message payload;
    payload.zone_1 = int64_t{s.zones[0]};  // unsigned samples: no sign extension
    payload.zone_2 = int64_t{s.zones[1]};
    payload.zone_3 = int64_t{s.zones[2]};
    payload.zone_4 = int64_t{s.zones[3]};
    const pw::Status status = WriteOemEntry<zones::HeartRateZonesData::MemoryEncoder>(
        update, kHeartRateZonesEntry, payload);
    if (!status.ok()) return status;
  }
  return pw::OkStatus();
}

// A DataUpdate in field order, its OEM entries (field 30) among the values.
pw::Status WriteDataUpdate(ss::DataUpdate::MemoryEncoder encoder, ss::DataUpdate::Message& update,
                           const OemEntries& pending) {
  update.oem_data.SetEncoder(
      [&pending](pw::protobuf::MemoryEncoder& e) { return WriteOemEntries(e, pending); });
  encoder.Write(update).IgnoreError();  // the status comes with Finish
  return Finish(encoder);
}

pw::Status Encode(ss::DataMessage::MemoryEncoder& message) {
  message.WriteTimeNs(static_cast<int64_t>(chreGetTime()) + chreGetEstimatedHostTimeOffset())
      .IgnoreError();
  for (size_t i = 0; i < gState.point_count; ++i) {
    ss::LocationDataPoint::MemoryEncoder point = message.GetLocationDataPointsEncoder();
    point.Write(gState.points[i]).IgnoreError();
    if (pw::Status status = Finish(point); !status.ok()) return status;
  }
  if (HasAny(gState.workout, gState.workout_oem)) {
    const pw::Status status =
        WriteDataUpdate(message.GetWorkoutEncoder(), gState.workout, gState.workout_oem);
    if (!status.ok()) return status;
  }
  if (gState.segment_number) message.WriteSegmentNumber(*gState.segment_number).IgnoreError();
  if (HasAny(gState.segment, gState.segment_oem)) {
    const pw::Status status =
        WriteDataUpdate(message.GetSegmentEncoder(), gState.segment, gState.segment_oem);
    if (!status.ok()) return status;
  }
  return message.status();
}

}  // namespace

void Init(pw::ByteSpan buffer, SendFunction send) {
  if (gState.initialised) {
    PW_LOG_WARN("proto_helper is already initialized");
    return;
  }
  gState.buffer = buffer;
  gState.send = std::move(send);
  gState.initialised = true;
}

void DeInit() {
  gState.initialised = false;
  gState.send = nullptr;
}

bool IsInitialized() { return gState.initialised; }

void SendMessage() {
  if (!gState.initialised) {
    PW_LOG_WARN("proto_helper is un-initialized");
    return;
  }
  if (!gState.send) return;
  ss::DataMessage::MemoryEncoder message(gState.buffer);
  const pw::Status status = Encode(message);
  if (!status.ok()) {
    // Everything stays for the next second; nothing was marked as sent.
    PW_LOG_ERROR("Unable to encode message with status %s", status.str());
    return;
  }
  PW_LOG_INFO("Uploading %zu bytes", message.size());
  (void)gState.send(message.data());
  gState.workout = ss::DataUpdate::Message{};
  gState.segment = ss::DataUpdate::Message{};
  gState.segment_number.reset();
  gState.point_count = 0;
  gState.workout_oem = OemEntries{};
  gState.segment_oem = OemEntries{};
}

void SetLocationDataPoint(int32_t latitude_e7, int32_t longitude_e7, float bearing_deg,
                          float accuracy_m) {
  if (!gState.initialised) return;
  if (gState.point_count == kMaxLocationPoints) {
    PW_LOG_WARN(
        "Too many location data points received between uploads. Dropping oldest data point");
    for (size_t i = 1; i < kMaxLocationPoints; ++i) gState.points[i - 1] = gState.points[i];
    --gState.point_count;
  }
  ss::LocationDataPoint::Message& point = gState.points[gState.point_count++];
  point.latitude_deg = static_cast<double>(latitude_e7) / 10'000'000;
  point.longitude_deg = static_cast<double>(longitude_e7) / 10'000'000;
  point.bearing_deg = bearing_deg;
  point.horizontal_accuracy_m = accuracy_m;
}

void SetHeartRateAccuracy(int32_t accuracy) {
  if (!gState.initialised) return;
  // UI accuracy 1..5 to the stream's accuracy values.
  static constexpr int32_t kStreamAccuracy[] = {0, 5, 4, 1, 2, 3};
  const int32_t value = accuracy >= 1 && accuracy <= 5 ? kStreamAccuracy[accuracy] : 0;
  gState.workout.heart_rate_accuracy = value;
}

void SetHeartrateZones(const HeartRateZones& sample) {
  if (!gState.initialised) return;
  gState.workout_oem.heart_rate_zones = {sample, true};
}
void SetSegmentHeartrateZones(const HeartRateZones& sample, uint32_t segment) {
  if (!gState.initialised) return;
  gState.segment_oem.heart_rate_zones = {sample, true};
  SetSegmentNumber(segment);
}
void SetAzm(const ZoneMinutes& sample) {
  if (!gState.initialised) return;
  gState.workout_oem.zone_minutes = {sample, true};
}
void SetCardioLoad(const CardioLoad& sample) {
  if (!gState.initialised) return;
  gState.workout_oem.cardio_load = {sample, true};
}
void SetSegmentCardioLoad(const CardioLoad& sample, uint32_t segment) {
  if (!gState.initialised) return;
  gState.segment_oem.cardio_load = {sample, true};
  SetSegmentNumber(segment);
}

// The setter's type is the field's own.
#define PROTO_HELPER_WORKOUT_SETTER(name, type, field)                               \
  void name(type value) {                                                            \
    static_assert(std::is_same_v<decltype(gState.workout.field)::value_type, type>); \
    if (!gState.initialised) return;                                                 \
    gState.workout.field = value;                                                    \
  }
#define PROTO_HELPER_SEGMENT_SETTER(name, type, field)                               \
  void name(type value, uint32_t segment) {                                          \
    static_assert(std::is_same_v<decltype(gState.segment.field)::value_type, type>); \
    if (!gState.initialised) return;                                                 \
    gState.segment.field = value;                                                    \
    SetSegmentNumber(segment);                                                       \
  }
#include "offload_data_provider/proto_helper_setters.inc"
#undef PROTO_HELPER_WORKOUT_SETTER
#undef PROTO_HELPER_SEGMENT_SETTER

}  // namespace chre::offload_data_provider::proto_helper
