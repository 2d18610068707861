#pragma once

// Over-temperature model of a three-axis offset: offset estimates are kept
// as points (age, temperature, offset) in a table of temperature bins, a
// weighted line of offset against temperature is fitted per axis, and the
// offset follows the current temperature.

#include <cstdint>

inline constexpr int kOverTempCalMaxModelPoints = 40;
// Sensitivity of an axis without a model.
inline constexpr float kOverTempNoModel = 1.0e6f;

struct OverTempModelThreeAxis {
  uint64_t offset_age_nanos;
  float offset_temp_celsius;
  float offset[3];
};
static_assert(sizeof(OverTempModelThreeAxis) == 24, "a model point is 24 bytes");

struct OverTempCalParameters {
  uint64_t min_temp_update_period_nanos;
  uint64_t age_limit_nanos;
  float delta_temp_per_bin;
  float jump_tolerance;
  float outlier_limit;
  float temp_sensitivity_limit;
  float sensor_intercept_limit;
  float significant_offset_change;
  uint32_t min_num_model_pts;
  bool over_temp_enable;
};

struct OverTempCalWeight {
  uint64_t offset_age_nanos;  // points younger than this take `weight`
  float weight;
};

inline constexpr int kOverTempCalNumWeights = 3;

struct OverTempCal {
  OverTempModelThreeAxis model_data[kOverTempCalMaxModelPoints];
  uint32_t num_model_pts;
  OverTempModelThreeAxis compensated_offset;  // the current offset
  float temp_sensitivity[3];
  float sensor_intercept[3];
  uint64_t modelupdate_timestamp_nanos;
  uint64_t last_age_update_nanos;
  uint64_t last_temp_update_nanos;
  uint64_t last_model_update_nanos;
  uint64_t stale_data_timer_nanos;
  int32_t latest_offset;   // index into model_data, -1: none
  int32_t nearest_offset;  // index into model_data, -1: none
  float last_temp_check_celsius;
  uint32_t num_outliers;
  OverTempCalWeight weighting[kOverTempCalNumWeights];
  OverTempCalParameters parameters;
  bool new_overtemp_model_available;
  bool new_overtemp_offset_available;
};

void overTempCalInit(OverTempCal* otc, const OverTempCalParameters* parameters);
void overTempCalSetTemperature(OverTempCal* otc, uint64_t timestamp_nanos,
                               float temperature_celsius);
void overTempCalUpdateSensorEstimate(OverTempCal* otc, uint64_t timestamp_nanos,
                                     const float offset[3], float temperature_celsius);
bool overTempCalNewModelUpdateAvailable(OverTempCal* otc);
bool overTempCalNewOffsetAvailable(OverTempCal* otc);
void overTempCalGetOffset(const OverTempCal* otc, float* compensated_offset_temperature_celsius,
                          float compensated_offset[3]);
void overTempCalGetModel(const OverTempCal* otc, float offset[3], float* offset_temp_celsius,
                         uint64_t* timestamp_nanos, float temp_sensitivity[3],
                         float sensor_intercept[3]);
void overTempCalSetModel(OverTempCal* otc, const float offset[3], float offset_temp_celsius,
                         uint64_t timestamp_nanos, const float temp_sensitivity[3],
                         const float sensor_intercept[3], bool jump_start_model);
void overTempCalSetModelData(OverTempCal* otc, uint32_t data_length, uint64_t timestamp_nanos,
                             const OverTempModelThreeAxis* model_data);
