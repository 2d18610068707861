#define PW_LOG_MODULE_NAME "OffloadDataProvider"

#include "offload_data_provider/proto_helper.h"

#include <cstring>

#include "chre.h"
#include "pw_log/log.h"
#include "pw_protobuf/encoder.h"

namespace chre::offload_data_provider::proto_helper {
namespace {

// Field numbers of session_sync.proto, heart_rate_zones.proto,
// cardio_load.proto and (for zone minutes) hsvq_hal_oem.proto.
namespace data_message {
constexpr uint32_t kTime = 1;
constexpr uint32_t kLocationDataPoints = 2;
constexpr uint32_t kWorkout = 3;
constexpr uint32_t kSegmentNumber = 4;
constexpr uint32_t kSegment = 5;
}  // namespace data_message
namespace location_point {
constexpr uint32_t kLatitude = 1;
constexpr uint32_t kLongitude = 2;
constexpr uint32_t kBearing = 3;
constexpr uint32_t kAccuracy = 4;
}  // namespace location_point
namespace custom_oem_data {
constexpr uint32_t kType = 1;
constexpr uint32_t kMessage = 5;
}  // namespace custom_oem_data
constexpr uint32_t kHeartRateAccuracyField = 29;
constexpr uint32_t kOemDataField = 30;
constexpr uint32_t kMaxDataUpdateField = 39;
constexpr size_t kOemMessageCapacity = 64;

enum class Kind : uint8_t { kNone, kInt32, kFloat };

struct Value {
  Kind kind = Kind::kNone;
  int32_t int_value = 0;
  float float_value = 0;
};

struct DataUpdate {
  Value fields[kMaxDataUpdateField + 1];
};

struct LocationPoint {
  double latitude_deg;
  double longitude_deg;
  float bearing_deg;
  float accuracy_m;
};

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
  DataUpdate workout;
  DataUpdate segment;
  bool has_segment_number = false;
  uint32_t segment_number = 0;
  LocationPoint points[kMaxLocationPoints] = {};
  size_t point_count = 0;
  OemEntries workout_oem;
  OemEntries segment_oem;
};
State gState;

void SetInt(DataUpdate& update, uint32_t field, int32_t value) {
  update.fields[field].kind = Kind::kInt32;
  update.fields[field].int_value = value;
}
void SetFloat(DataUpdate& update, uint32_t field, float value) {
  update.fields[field].kind = Kind::kFloat;
  update.fields[field].float_value = value;
}
void Set(DataUpdate& update, uint32_t field, int32_t value) { SetInt(update, field, value); }
void Set(DataUpdate& update, uint32_t field, float value) { SetFloat(update, field, value); }

void SetSegmentNumber(uint32_t segment) {
  gState.has_segment_number = true;
  gState.segment_number = segment;
}

bool HasAny(const DataUpdate& update, const OemEntries& oem) {
  for (const Value& value : update.fields) {
    if (value.kind != Kind::kNone) return true;
  }
  return oem.zone_minutes.pending || oem.cardio_load.pending || oem.heart_rate_zones.pending;
}

// One CustomOemData entry around its own encoded message.
template <typename WriteFields>
pw::Status WriteOemEntry(pw::protobuf::MemoryEncoder& update, uint32_t type,
                         WriteFields write_fields) {
  std::byte scratch[kOemMessageCapacity];
  pw::protobuf::MemoryEncoder oem(scratch);
  write_fields(oem);
  if (!oem.status().ok()) return oem.status();
  pw::protobuf::MemoryEncoder entry = update.GetNestedEncoder(kOemDataField);
  entry.WriteUint32(custom_oem_data::kType, type);
  entry.WriteBytes(custom_oem_data::kMessage, oem.data());
  return entry.Finish();
}

// The pending OEM entries, zone minutes first, then cardio load, then
// heart-rate zones; the first failure ends the list.
pw::Status WriteOemEntries(pw::protobuf::MemoryEncoder& update, const OemEntries& oem) {
  if (oem.zone_minutes.pending) {
    const ZoneMinutes& s = oem.zone_minutes.sample;
    const pw::Status status = WriteOemEntry(update, kActiveZoneMinutesEntry, [&](auto& e) {
      e.WriteInt64(1, static_cast<int64_t>(s.zones[0]) + s.zones[1] + s.zones[2]);
      for (uint32_t i = 0; i < 3; ++i) e.WriteInt64(2 + i, static_cast<int64_t>(s.zones[i]));
    });
    if (!status.ok()) return status;
  }
  if (oem.cardio_load.pending) {
    const CardioLoad& s = oem.cardio_load.sample;
    const pw::Status status = WriteOemEntry(update, kCardioLoadEntry, [&](auto& e) {
      e.WriteFloat(1, s.values[0]);
      e.WriteFloat(2, s.values[1]);
    });
    if (!status.ok()) return status;
  }
  if (oem.heart_rate_zones.pending) {
    const HeartRateZones& s = oem.heart_rate_zones.sample;
    const pw::Status status = WriteOemEntry(update, kHeartRateZonesEntry, [&](auto& e) {
      for (uint32_t i = 0; i < 4; ++i) e.WriteUint64(1 + i, s.zones[i]);  // no sign extension
    });
    if (!status.ok()) return status;
  }
  return pw::OkStatus();
}

pw::Status WriteDataUpdate(pw::protobuf::MemoryEncoder& message, uint32_t field,
                           const DataUpdate& update, const OemEntries& oem) {
  pw::protobuf::MemoryEncoder encoder = message.GetNestedEncoder(field);
  for (uint32_t number = 1; number <= kMaxDataUpdateField; ++number) {
    if (number == kOemDataField) {
      const pw::Status status = WriteOemEntries(encoder, oem);
      if (!status.ok()) return status;
      continue;
    }
    const Value& value = update.fields[number];
    if (value.kind == Kind::kInt32) encoder.WriteInt32(number, value.int_value);
    if (value.kind == Kind::kFloat) encoder.WriteFloat(number, value.float_value);
  }
  return encoder.Finish();
}

pw::Status Encode(pw::protobuf::MemoryEncoder& message) {
  message.WriteInt64(data_message::kTime,
                     static_cast<int64_t>(chreGetTime()) + chreGetEstimatedHostTimeOffset());
  for (size_t i = 0; i < gState.point_count; ++i) {
    const LocationPoint& point = gState.points[i];
    pw::protobuf::MemoryEncoder encoder =
        message.GetNestedEncoder(data_message::kLocationDataPoints);
    uint64_t bits;
    std::memcpy(&bits, &point.latitude_deg, sizeof(bits));
    encoder.WriteFixed64(location_point::kLatitude, bits);
    std::memcpy(&bits, &point.longitude_deg, sizeof(bits));
    encoder.WriteFixed64(location_point::kLongitude, bits);
    encoder.WriteFloat(location_point::kBearing, point.bearing_deg);
    encoder.WriteFloat(location_point::kAccuracy, point.accuracy_m);
    const pw::Status status = encoder.Finish();
    if (!status.ok()) return status;
  }
  if (HasAny(gState.workout, gState.workout_oem)) {
    const pw::Status status =
        WriteDataUpdate(message, data_message::kWorkout, gState.workout, gState.workout_oem);
    if (!status.ok()) return status;
  }
  if (gState.has_segment_number) {
    message.WriteUint32(data_message::kSegmentNumber, gState.segment_number);
  }
  if (HasAny(gState.segment, gState.segment_oem)) {
    const pw::Status status =
        WriteDataUpdate(message, data_message::kSegment, gState.segment, gState.segment_oem);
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
  pw::protobuf::MemoryEncoder message(gState.buffer);
  const pw::Status status = Encode(message);
  if (!status.ok()) {
    // Everything stays for the next second; nothing was marked as sent.
    PW_LOG_ERROR("Unable to encode message with status %s", status.str());
    return;
  }
  PW_LOG_INFO("Uploading %zu bytes", message.size());
  (void)gState.send(message.data());
  gState.workout = DataUpdate{};
  gState.segment = DataUpdate{};
  gState.has_segment_number = false;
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
  gState.points[gState.point_count++] =
      LocationPoint{static_cast<double>(latitude_e7) / 10'000'000,
                    static_cast<double>(longitude_e7) / 10'000'000, bearing_deg, accuracy_m};
}

void SetHeartRateAccuracy(int32_t accuracy) {
  if (!gState.initialised) return;
  // UI accuracy 1..5 to the stream's accuracy values.
  static constexpr int32_t kStreamAccuracy[] = {0, 5, 4, 1, 2, 3};
  const int32_t value = accuracy >= 1 && accuracy <= 5 ? kStreamAccuracy[accuracy] : 0;
  SetInt(gState.workout, kHeartRateAccuracyField, value);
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

#define PROTO_HELPER_WORKOUT_SETTER(name, type, field) \
  void name(type value) {                              \
    if (!gState.initialised) return;                   \
    Set(gState.workout, field, value);                 \
  }
#define PROTO_HELPER_SEGMENT_SETTER(name, type, field) \
  void name(type value, uint32_t segment) {            \
    if (!gState.initialised) return;                   \
    Set(gState.segment, field, value);                 \
    SetSegmentNumber(segment);                         \
  }
#include "offload_data_provider/proto_helper_setters.inc"
#undef PROTO_HELPER_WORKOUT_SETTER
#undef PROTO_HELPER_SEGMENT_SETTER

}  // namespace chre::offload_data_provider::proto_helper
