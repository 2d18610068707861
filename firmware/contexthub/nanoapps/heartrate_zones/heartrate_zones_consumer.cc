// Adapts zone seconds to the cumulative consumer of the health metrics library. The constructor
// gives that consumer functions to encode, decode and add ZoneSeconds values, Init registers it
// with a provider, and OnSample then feeds it the seconds gained in each zone. Encoding and
// decoding go through nanopb, and a failure in either is logged and yields an empty value rather
// than an error.
#define PW_LOG_MODULE_NAME "HrZones"

#include "heartrate_zones/heartrate_zones_consumer.h"

#include "hsvq_hal_oem_heart_rate_zones.pb.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"

namespace chre::heartrate_zones {
namespace {

constexpr int32_t kSampleAccuracy = 5;

// Four int64 fields with their tags.
std::array<uint8_t, 44> gEncodeBuffer;

}  // namespace

ZoneSeconds operator+(const ZoneSeconds& a, const ZoneSeconds& b) {
  ZoneSeconds sum;
  for (size_t i = 0; i < sum.seconds.size(); ++i) sum.seconds[i] = a.seconds[i] + b.seconds[i];
  return sum;
}

pw::ConstByteSpan EncodeZoneSeconds(const ZoneSeconds& value) {
  hsvq_hal_oem_heart_rate_zones_HeartRateZonesData message =
      hsvq_hal_oem_heart_rate_zones_HeartRateZonesData_init_zero;
  // With its has_ flag set, a zone of zero seconds is still written; nanopb leaves out optional
  // fields whose flag is false.
  message.has_zone_1 = message.has_zone_2 = message.has_zone_3 = message.has_zone_4 = true;
  message.zone_1 = value.seconds[0];
  message.zone_2 = value.seconds[1];
  message.zone_3 = value.seconds[2];
  message.zone_4 = value.seconds[3];
  // The buffer fits the largest message: a tag of one byte and a varint of up to ten bytes for
  // each of four fields is 4 x 11 = 44.
  pb_ostream_t stream = pb_ostream_from_buffer(gEncodeBuffer.data(), gEncodeBuffer.size());
  if (!pb_encode(&stream, hsvq_hal_oem_heart_rate_zones_HeartRateZonesData_fields, &message)) {
    PW_LOG_ERROR("Failed to encode HeartrateZonesMetricsDataMessage");
    return {};
  }
  return pw::as_bytes(pw::span(gEncodeBuffer.data(), stream.bytes_written));
}

ZoneSeconds DecodeZoneSeconds(pw::ConstByteSpan bytes) {
  hsvq_hal_oem_heart_rate_zones_HeartRateZonesData message =
      hsvq_hal_oem_heart_rate_zones_HeartRateZonesData_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
  // Fields decoded before a failure are dropped with message. On success, a zone absent from the
  // bytes keeps the zero of the initializer.
  if (!pb_decode(&stream, hsvq_hal_oem_heart_rate_zones_HeartRateZonesData_fields, &message)) {
    PW_LOG_ERROR("Failed to decode HeartrateZonesMetricsDataMessage");
    return {};
  }
  return {{message.zone_1, message.zone_2, message.zone_3, message.zone_4}};
}

HeartrateZonesConsumer::HeartrateZonesConsumer()
    : consumer_([](const ZoneSeconds& v) { return EncodeZoneSeconds(v); },
                [](pw::ConstByteSpan bytes) { return DecodeZoneSeconds(bytes); },
                [](const ZoneSeconds& a, const ZoneSeconds& b) { return a + b; },
                // No thresholds on this metric.
                [](const ZoneSeconds&) { return 0.0f; }) {}

bool HeartrateZonesConsumer::Init(hmo::HealthMetricsProvider& provider) {
  // The predicate accepts whatever exercise type it is given. The consumer is registered with the
  // provider only if this report succeeds.
  if (!consumer_.ReportCapabilities([](hmo::ExerciseType) { return true; }).ok()) {
    PW_LOG_ERROR("Failed to register hrz consumer capabilities");
    return false;
  }
  if (!provider.RegisterConsumer(consumer_).ok()) {
    PW_LOG_ERROR("Failed to register hrz consumer against health_metrics_provider.");
    return false;
  }
  PW_LOG_INFO("Initialized");
  return true;
}

void HeartrateZonesConsumer::OnSample(uint64_t timestamp_ns, uint64_t below, uint64_t fat_burn,
                                      uint64_t cardio, uint64_t peak) {
  PW_LOG_DEBUG(
      "OnSample timestamp_ns=%llu below_zone_seconds=%llu fat_burn_zone_seconds=%llu "
      "cardio_zone_seconds=%llu peak_zone_seconds=%llu",
      static_cast<unsigned long long>(timestamp_ns), static_cast<unsigned long long>(below),
      static_cast<unsigned long long>(fat_burn), static_cast<unsigned long long>(cardio),
      static_cast<unsigned long long>(peak));
  // The values are gains, not running totals, since the consumer is given operator+ to add samples
  // up. The casts are explicit because braces reject narrowing from uint64_t to int64_t.
  consumer_.OnSample({timestamp_ns,
                      kSampleAccuracy,
                      {{static_cast<int64_t>(below), static_cast<int64_t>(fat_burn),
                        static_cast<int64_t>(cardio), static_cast<int64_t>(peak)}}});
}

}  // namespace chre::heartrate_zones
