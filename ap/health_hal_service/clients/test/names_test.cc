/*
 * Compares the text made from data type values and protobuf messages with exact expected strings,
 * so a change in spacing, digits or field order fails here. How an unset field prints depends on
 * the message: zeros for the calibration model, N/A or NA for the others.
 */
#include <gtest/gtest.h>

#include "health_service/proto_debug_string.h"
#include "health_service/sensor_data_type.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

TEST(DataTypeNamesTest, SensorAndInterfaceNames) {
  EXPECT_EQ(SensorDataTypeName(static_cast<SensorDataType>(21)), "kFlightsofStairsWorkout");
  EXPECT_EQ(SensorDataTypeName(SensorDataType::kNumSensorDataTypes), "kNumSensorDataTypes");
  struct Case {
    int32_t value;
    const char* name;
  };
  // Values with a name give that name. Those without one give their signed decimal text, so 0x1003
  // becomes 4099 and -1 keeps its sign.
  for (Case c : {Case{0x1003, "4099"}, Case{-1, "-1"}, Case{0x1001, "EXERCISE_DISTANCE"},
                 Case{0x10001, "OEM_METRIC_DATA_TYPE_AZM_PASSIVE"}, Case{0x30000, "196608"}}) {
    EXPECT_EQ(GetDataTypeName(
                  static_cast<::aidl::vendor::norvale_hathwick::healthservices::DataType>(c.value)),
              c.name)
        << c.value;
  }
}

TEST(ProtoDebugStringTest, CalibrationModelBucketsRunFromTheMinimumFrequency) {
  distance_elevation::CalibrationModel model;
  EXPECT_EQ(ProtoDebugString(model),
            "#buckets=0, minFreqHz=0.0000, bucketSizeHz=0.0000, #entriesPerBucket=0");
  model.set_min_freq_hz(1.5f);
  model.set_bucket_size_hz(0.25f);
  model.set_num_buckets(2);
  model.set_entries_per_bucket(1);
  const float lengths[] = {0.7f, 0.75f};
  // An entry's frequency is the minimum plus its bucket index times the bucket size: bucket 1 is
  // 1.5 + 1 * 0.25 = 1.75 Hz.
  for (int i = 0; i < 2; ++i) {
    auto* entry = model.add_buckets()->add_entries();
    entry->set_step_length_m(lengths[i]);
    entry->set_timestamp(10u * static_cast<uint64_t>(i + 1));
  }
  EXPECT_EQ(ProtoDebugString(model),
            "#buckets=2, minFreqHz=1.5000, bucketSizeHz=0.2500, #entriesPerBucket=1"
            " Entry: 1.5000Hz: 0.7000m [10] Entry: 1.7500Hz: 0.7500m [20]");
}

TEST(ProtoDebugStringTest, AbsentFieldsPrintNotAvailable) {
  EXPECT_EQ(ProtoDebugString(distance_elevation::ElevationConfiguration()),
            "Pressure Bias: N/A, Geoid Height: N/A, Expiration Distance: N/A, Lat Deg E7: N/A, "
            "Lng Deg E7: N/A");
  distance_elevation::ElevationConfiguration elevation;
  // Presence decides, not the value: a latitude explicitly set to 0 prints 0, while its unset
  // siblings in the same submessage still print N/A.
  elevation.mutable_expiring_geoid_height()->set_lat_deg_e7(0);
  EXPECT_EQ(ProtoDebugString(elevation),
            "Pressure Bias: N/A, Geoid Height: N/A, Expiration Distance: N/A, Lat Deg E7: 0, "
            "Lng Deg E7: N/A");
  hsvq_hal::oem::heart_rate_zones::CustomHeartRateZoneConfig zone;
  zone.set_upper_bpm(180);
  EXPECT_EQ(ProtoDebugString(zone), "Lower: N/A, Upper: 180 bpm ");
  hsvq_hal::tarvix::Request_HeartRateNotificationParameters alert;
  alert.set_threshold_bpm(120);
  EXPECT_EQ(ProtoDebugString(alert), "Duration: N/A, Threshold: 120 bpm");
  hsvq_hal::oem::threshold::ThresholdConfig threshold;
  EXPECT_EQ(ProtoDebugString(threshold), "N/A");
  // An empty entry counts as present, so the text changes from N/A to a single space.
  threshold.add_debounce_params();
  EXPECT_EQ(ProtoDebugString(threshold), " ");
  hsvq_hal::oem::msa::MsaConfiguration msa;
  auto* item = msa.add_norm_items();
  item->set_index(hsvq_hal::oem::msa::MsaConfiguration::RR_MED);
  // Seven decimals go in and six come out, rounded: 0.1234567 prints as 0.123457.
  item->set_zscore_mean(0.1234567f);
  EXPECT_EQ(ProtoDebugString(msa), "Index: RR_MED, Z-Score Mean: 0.123457, Z-Score StDev: NA ");
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
