/*
 * Models how a three-axis sensor offset changes with temperature and supplies an offset for the
 * current temperature. New estimates go into a small table with one point per temperature bin, and
 * an age-weighted least-squares line is fitted per axis. Temperature updates and new estimates
 * both end in updateCalOffset, which picks the best source for the compensated offset and raises a
 * flag when it changed enough. Callers poll the two availability functions, which clear their
 * flags, and then read the results. overTempCalInit must come first, as it sets the markers for an
 * absent model, point or temperature.
 */
#include "calibration/gyro/over_temp_cal.h"

#include <cmath>

#include "pw_assert/check.h"

namespace {

constexpr float kInvalidTemperature = -274.0f;
constexpr float kMinTemperature = -40.0f;
constexpr float kMaxTemperature = 85.0f;
constexpr float kTiny = 1e-7f;
constexpr uint64_t kModelUpdatePeriodNanos = 30000000000;   // 30 s
constexpr uint64_t kAgeUpdatePeriodNanos = 60000000000;     // 60 s
constexpr uint64_t kStaleCheckPeriodNanos = 7200000000000;  // 2 h
constexpr uint64_t kLatestPointRecentNanos = 30000000000;   // 30 s
constexpr uint64_t kNearestPointOldNanos = 1800000000000;   // 30 min
constexpr uint32_t kMaxConsecutiveOutliers = 3;

// An axis without a fit holds kOverTempNoModel as its slope, and usable slopes lie below that
// value. Check this before calling modelAt, which would otherwise compute with the marker.
bool hasModel(const OverTempCal& otc, int axis) {
  return otc.temp_sensitivity[axis] < kOverTempNoModel;
}

float modelAt(const OverTempCal& otc, int axis, float temperature) {
  return otc.sensor_intercept[axis] + otc.temp_sensitivity[axis] * temperature;
}

// Ages are stored per point and advanced by the time since the last call. A time that is not later
// is ignored, which also keeps the unsigned subtraction from wrapping.
void ageModelData(OverTempCal* otc, uint64_t t) {
  if (t <= otc->last_age_update_nanos) return;
  const uint64_t elapsed = t - otc->last_age_update_nanos;
  for (uint32_t i = 0; i < otc->num_model_pts; ++i) otc->model_data[i].offset_age_nanos += elapsed;
  otc->last_age_update_nanos = t;
}

// Entries must be in rising age order, as the first limit above the age wins. With the table from
// overTempCalInit, a point 400 s old misses the 300 s limit, meets the 900 s one and weighs 0.1.
// The last entry covers older points, and its age field is not read.
float weightOf(const OverTempCal& otc, uint64_t age) {
  for (int i = 0; i < kOverTempCalNumWeights - 1; ++i) {
    if (age < otc.weighting[i].offset_age_nanos) return otc.weighting[i].weight;
  }
  return otc.weighting[kOverTempCalNumWeights - 1].weight;
}

// A slope and intercept that are both practically zero count as unset rather than as a real flat
// line through zero.
bool passesModelLimits(const OverTempCal& otc, float sensitivity, float intercept) {
  return std::fabs(sensitivity) < otc.parameters.temp_sensitivity_limit &&
         std::fabs(intercept) < otc.parameters.sensor_intercept_limit &&
         (std::fabs(sensitivity) > kTiny || std::fabs(intercept) > kTiny);
}

// Fits each axis by weighted least squares in two passes: weighted means first, then the sums
// around them. Two points of weight 10, 0.009 at 20 deg C and 0.011 at 30 deg C, give means 25 and
// 0.010, stt = 500 and sto = 0.1, hence a slope of 2.0e-4 and an intercept of 0.005. With too few
// points the previous model stays in force.
void computeModelUpdate(OverTempCal* otc, uint64_t t) {
  if (otc->num_model_pts < otc->parameters.min_num_model_pts || otc->num_model_pts == 0) return;
  float sum_w = 0.0f, mean_t = 0.0f, mean_o[3] = {0.0f, 0.0f, 0.0f};
  for (uint32_t i = 0; i < otc->num_model_pts; ++i) {
    const OverTempModelThreeAxis& p = otc->model_data[i];
    const float w = weightOf(*otc, p.offset_age_nanos);
    sum_w += w;
    mean_t += w * p.offset_temp_celsius;
    for (int a = 0; a < 3; ++a) mean_o[a] += w * p.offset[a];
  }
  if (!(sum_w > 0.0f)) return;
  mean_t /= sum_w;
  for (float& m : mean_o) m /= sum_w;
  float stt = 0.0f, sto[3] = {0.0f, 0.0f, 0.0f};
  for (uint32_t i = 0; i < otc->num_model_pts; ++i) {
    const OverTempModelThreeAxis& p = otc->model_data[i];
    const float w = weightOf(*otc, p.offset_age_nanos);
    const float dt = p.offset_temp_celsius - mean_t;
    stt += w * dt * dt;
    for (int a = 0; a < 3; ++a) sto[a] += w * dt * (p.offset[a] - mean_o[a]);
  }
  if (!(stt > 0.0f)) return;  // one temperature only: no slope
  bool taken = false;
  for (int a = 0; a < 3; ++a) {
    const float sensitivity = sto[a] / stt;
    const float intercept = mean_o[a] - sensitivity * mean_t;
    // Axes are accepted one by one; an axis outside the limits keeps its earlier slope and
    // intercept, and one accepted axis is enough to report a new model.
    if (passesModelLimits(*otc, sensitivity, intercept)) {
      otc->temp_sensitivity[a] = sensitivity;
      otc->sensor_intercept[a] = intercept;
      taken = true;
    }
  }
  if (taken) {
    otc->modelupdate_timestamp_nanos = t;
    otc->new_overtemp_model_available = true;
  }
}

void modelUpdateWhenDue(OverTempCal* otc, uint64_t t) {
  // Refits periodically even without new points, because ageing changes the weights. A time before
  // the last update counts as due, so a clock that went back cannot block fitting or wrap the
  // subtraction.
  if (t < otc->last_model_update_nanos ||
      t - otc->last_model_update_nanos >= kModelUpdatePeriodNanos) {
    computeModelUpdate(otc, t);
    otc->last_model_update_nanos = t;
  }
}

void findNearestEstimate(OverTempCal* otc, float temperature) {
  // Stays -1 for an empty table. On a tie the lower index wins.
  otc->nearest_offset = -1;
  float best = 0.0f;
  for (uint32_t i = 0; i < otc->num_model_pts; ++i) {
    const float d = std::fabs(otc->model_data[i].offset_temp_celsius - temperature);
    if (otc->nearest_offset < 0 || d < best) {
      best = d;
      otc->nearest_offset = static_cast<int32_t>(i);
    }
  }
}

// Removes points older than the age limit; true when any went.
bool removeStaleModelData(OverTempCal* otc) {
  // Compacts the table in place while keeping its order, and remaps latest_offset to the point's
  // new index. If the first of three points goes and the latest was index 2, it becomes 1; if the
  // latest itself goes, it becomes -1. nearest_offset is dropped, so the caller has to search
  // again.
  uint32_t kept = 0;
  bool removed = false;
  int32_t latest = -1;
  for (uint32_t i = 0; i < otc->num_model_pts; ++i) {
    if (otc->model_data[i].offset_age_nanos >= otc->parameters.age_limit_nanos) {
      removed = true;
      continue;
    }
    if (static_cast<int32_t>(i) == otc->latest_offset) latest = static_cast<int32_t>(kept);
    otc->model_data[kept++] = otc->model_data[i];
  }
  otc->num_model_pts = kept;
  otc->latest_offset = latest;
  if (removed) otc->nearest_offset = -1;
  return removed;
}

void setCandidateAxis(const OverTempCal& otc, float* candidate, const float* base, float base_temp,
                      float temperature) {
  // Carries a known offset along the fitted slope to another temperature: 0.010 at 25 deg C with
  // slope 2.0e-4 becomes 0.011 at 30 deg C. An axis without a model, or a base of unknown
  // temperature, keeps the base value.
  for (int a = 0; a < 3; ++a) {
    candidate[a] = base[a];
    if (hasModel(otc, a) && base_temp > kInvalidTemperature) {
      candidate[a] += otc.temp_sensitivity[a] * (temperature - base_temp);
    }
  }
}

void updateCalOffset(OverTempCal* otc, uint64_t t, float temperature) {
  if (temperature <= kInvalidTemperature) return;

  // A lone point is kept however old it is, as the check needs at least two.
  if (otc->num_model_pts >= 2 && (t < otc->stale_data_timer_nanos ||
                                  t - otc->stale_data_timer_nanos >= kStaleCheckPeriodNanos)) {
    otc->stale_data_timer_nanos = t;
    if (removeStaleModelData(otc)) {
      computeModelUpdate(otc, t);
      if (otc->compensated_offset.offset_temp_celsius > kInvalidTemperature) {
        findNearestEstimate(otc, otc->compensated_offset.offset_temp_celsius);
      }
    }
  }
  modelUpdateWhenDue(otc, t);
  // The choice below compares ages with 30 s and 30 min, so they have to be brought up to t first.
  ageModelData(otc, t);

  const OverTempModelThreeAxis& current = otc->compensated_offset;
  // Taken after the stale check, since removing points shifts the indices and would leave an
  // earlier pointer on the wrong entry.
  const OverTempModelThreeAxis* latest =
      otc->latest_offset >= 0 ? &otc->model_data[otc->latest_offset] : nullptr;
  const OverTempModelThreeAxis* nearest =
      otc->nearest_offset >= 0 ? &otc->model_data[otc->nearest_offset] : nullptr;
  float candidate[3];
  // Sources are tried in order of trust: a point at most 30 s old, then a point within one bin
  // width of this temperature, then the current offset moved along the slope while the latest
  // point is under 30 min old, and finally the fitted line itself.
  if (latest != nullptr && latest->offset_age_nanos <= kLatestPointRecentNanos) {
    setCandidateAxis(*otc, candidate, latest->offset, latest->offset_temp_celsius, temperature);
  } else if (nearest != nullptr && std::fabs(temperature - nearest->offset_temp_celsius) <
                                       otc->parameters.delta_temp_per_bin) {
    setCandidateAxis(*otc, candidate, nearest->offset, nearest->offset_temp_celsius, temperature);
    for (int a = 0; a < 3; ++a) {
      if (!hasModel(*otc, a)) continue;
      float alternative;
      // A nearby point is cross-checked per axis, against the line if it is at least 30 min old
      // and otherwise against the current offset moved along the slope. The alternative wins when
      // the two differ by jump_tolerance or more.
      if (nearest->offset_age_nanos >= kNearestPointOldNanos) {
        alternative = modelAt(*otc, a, temperature);
      } else if (current.offset_temp_celsius > kInvalidTemperature) {
        alternative = current.offset[a] +
                      otc->temp_sensitivity[a] * (temperature - current.offset_temp_celsius);
      } else {
        continue;
      }
      if (std::fabs(alternative - candidate[a]) >= otc->parameters.jump_tolerance) {
        candidate[a] = alternative;
      }
    }
  } else if (latest != nullptr && latest->offset_age_nanos < kNearestPointOldNanos) {
    setCandidateAxis(*otc, candidate, current.offset, current.offset_temp_celsius, temperature);
  } else {
    for (int a = 0; a < 3; ++a) {
      // Without a model there is nothing to extrapolate with, so the axis holds its current
      // offset.
      candidate[a] = hasModel(*otc, a) ? modelAt(*otc, a, temperature) : current.offset[a];
    }
  }

  bool significant = false;
  for (int a = 0; a < 3; ++a) {
    // Compares with the last accepted offset, so slow drift adds up until it crosses the limit.
    // One axis is enough to update all three together with their temperature; otherwise the old
    // temperature stays too, keeping the pair consistent.
    if (std::fabs(candidate[a] - current.offset[a]) >= otc->parameters.significant_offset_change) {
      significant = true;
    }
  }
  if (significant) {
    for (int a = 0; a < 3; ++a) otc->compensated_offset.offset[a] = candidate[a];
    otc->compensated_offset.offset_temp_celsius = temperature;
    otc->new_overtemp_offset_available = true;
  }
}

void resetModel(OverTempCal* otc) {
  for (int a = 0; a < 3; ++a) {
    otc->temp_sensitivity[a] = kOverTempNoModel;
    otc->sensor_intercept[a] = 0.0f;
  }
}

}  // namespace

void overTempCalInit(OverTempCal* otc, const OverTempCalParameters* parameters) {
  PW_CHECK_NOTNULL(otc);
  PW_CHECK_NOTNULL(parameters);
  *otc = OverTempCal{};
  otc->parameters = *parameters;
  resetModel(otc);
  otc->compensated_offset.offset_temp_celsius = kInvalidTemperature;
  // Zero is a valid table index, so -1 marks the absence of a point.
  otc->latest_offset = -1;
  otc->nearest_offset = -1;
  otc->last_temp_check_celsius = kInvalidTemperature;
  otc->weighting[0] = {300000000000, 10.0f};
  otc->weighting[1] = {900000000000, 0.1f};
  otc->weighting[2] = {0, 0.04f};
}

void overTempCalSetTemperature(OverTempCal* otc, uint64_t t, float temperature) {
  PW_CHECK_NOTNULL(otc);
  // Ageing comes before the rate limit below, so it still happens on calls that return early.
  if (t >= otc->last_age_update_nanos + kAgeUpdatePeriodNanos) ageModelData(otc, t);
  // Calls arriving too soon are skipped, except for the first one, marked by a zero time, and
  // after the clock went back.
  if (t >= otc->last_temp_update_nanos &&
      t - otc->last_temp_update_nanos < otc->parameters.min_temp_update_period_nanos &&
      otc->last_temp_update_nanos != 0) {
    return;
  }
  if (temperature < kMinTemperature) temperature = kMinTemperature;
  if (temperature > kMaxTemperature) temperature = kMaxTemperature;
  // Searches again only after a move of more than a tenth of a bin. With 1 deg C bins, going from
  // 25.0 to 25.05 keeps the nearest point, while 25.2 triggers a search.
  if (otc->num_model_pts > 0 && std::fabs(temperature - otc->last_temp_check_celsius) >
                                    0.1f * otc->parameters.delta_temp_per_bin) {
    findNearestEstimate(otc, temperature);
    otc->last_temp_check_celsius = temperature;
  }
  updateCalOffset(otc, t, temperature);
  otc->last_temp_update_nanos = t;
}

void overTempCalUpdateSensorEstimate(OverTempCal* otc, uint64_t t, const float offset[3],
                                     float temperature) {
  PW_CHECK_NOTNULL(otc);
  PW_CHECK_NOTNULL(offset);
  const float width = otc->parameters.delta_temp_per_bin;
  if (!(width > 0.0f)) return;
  // Existing points are aged up to t before the new one is stored with age 0; otherwise the next
  // ageing would charge it for time before it existed.
  ageModelData(otc, t);
  if ((std::fabs(offset[0]) < kTiny && std::fabs(offset[1]) < kTiny &&
       std::fabs(offset[2]) < kTiny && std::fabs(temperature) < kTiny) ||
      !(temperature >= kMinTemperature && temperature <= kMaxTemperature)) {
    return;
  }
  modelUpdateWhenDue(otc, t);

  // Up to three outliers in a row are rejected. The fourth skips this test and is stored, so a
  // lasting change in the sensor can still replace an outdated model. The count rises once per
  // estimate, however many axes are off, and an accepted estimate resets it.
  if (otc->num_outliers < kMaxConsecutiveOutliers) {
    for (int a = 0; a < 3; ++a) {
      if (hasModel(*otc, a) &&
          std::fabs(offset[a] - modelAt(*otc, a, temperature)) > otc->parameters.outlier_limit) {
        ++otc->num_outliers;
        return;
      }
    }
  }
  otc->num_outliers = 0;

  // floor keeps bins equally wide below zero: with 1 deg C bins, 25.4 falls in [25, 26) and -0.5
  // in [-1, 0), whereas truncation would put -0.5 and 0.5 together.
  const float bin = std::floor(temperature / width);
  int32_t slot = -1;
  for (uint32_t i = 0; i < otc->num_model_pts; ++i) {
    const float pt = otc->model_data[i].offset_temp_celsius;
    if (pt >= bin * width && pt < (bin + 1.0f) * width) {
      slot = static_cast<int32_t>(i);
      break;
    }
  }
  // A point in the same bin is overwritten, otherwise a free slot is used, and only a full table
  // gives up its oldest point.
  if (slot < 0 && otc->num_model_pts < kOverTempCalMaxModelPoints) {
    slot = static_cast<int32_t>(otc->num_model_pts++);
  }
  if (slot < 0) {
    slot = 0;
    for (uint32_t i = 1; i < otc->num_model_pts; ++i) {
      if (otc->model_data[i].offset_age_nanos > otc->model_data[slot].offset_age_nanos) {
        slot = static_cast<int32_t>(i);
      }
    }
  }
  OverTempModelThreeAxis& point = otc->model_data[slot];
  point.offset_age_nanos = 0;
  point.offset_temp_celsius = temperature;
  for (int a = 0; a < 3; ++a) point.offset[a] = offset[a];
  otc->latest_offset = slot;

  // Refits at once rather than waiting for the 30 s period, so the new point counts immediately.
  if (otc->num_model_pts >= otc->parameters.min_num_model_pts) computeModelUpdate(otc, t);
  // The new point has age 0 and this same temperature, so it is the preferred source and its
  // offset becomes the candidate unchanged.
  updateCalOffset(otc, t, temperature);
}

bool overTempCalNewModelUpdateAvailable(OverTempCal* otc) {
  PW_CHECK_NOTNULL(otc);
  const bool available = otc->new_overtemp_model_available && otc->parameters.over_temp_enable;
  // Reading consumes the flag, even when over_temp_enable is off and false is returned, so an
  // update is reported at most once.
  otc->new_overtemp_model_available = false;
  return available;
}

bool overTempCalNewOffsetAvailable(OverTempCal* otc) {
  PW_CHECK_NOTNULL(otc);
  const bool available = otc->new_overtemp_offset_available && otc->parameters.over_temp_enable;
  otc->new_overtemp_offset_available = false;
  return available;
}

void overTempCalGetOffset(const OverTempCal* otc, float* temperature, float offset[3]) {
  PW_CHECK_NOTNULL(otc);
  PW_CHECK_NOTNULL(temperature);
  PW_CHECK_NOTNULL(offset);
  *temperature = otc->compensated_offset.offset_temp_celsius;
  for (int a = 0; a < 3; ++a) offset[a] = otc->compensated_offset.offset[a];
}

void overTempCalGetModel(const OverTempCal* otc, float offset[3], float* offset_temp_celsius,
                         uint64_t* timestamp_nanos, float temp_sensitivity[3],
                         float sensor_intercept[3]) {
  PW_CHECK_NOTNULL(otc);
  // Also checks the offset and temperature pointers. The slope and intercept arrays must have room
  // for three values, and an axis without a model returns kOverTempNoModel and 0.
  overTempCalGetOffset(otc, offset_temp_celsius, offset);
  PW_CHECK_NOTNULL(timestamp_nanos);
  *timestamp_nanos = otc->modelupdate_timestamp_nanos;
  for (int a = 0; a < 3; ++a) {
    temp_sensitivity[a] = otc->temp_sensitivity[a];
    sensor_intercept[a] = otc->sensor_intercept[a];
  }
}

void overTempCalSetModel(OverTempCal* otc, const float offset[3], float offset_temp_celsius,
                         uint64_t timestamp_nanos, const float temp_sensitivity[3],
                         const float sensor_intercept[3], bool /*jump_start_model*/) {
  PW_CHECK_NOTNULL(otc);
  PW_CHECK_NOTNULL(offset);
  PW_CHECK_NOTNULL(temp_sensitivity);
  PW_CHECK_NOTNULL(sensor_intercept);
  for (int a = 0; a < 3; ++a) {
    // An axis whose stored values fail the limits is marked as having no model, while its offset
    // is still taken over below.
    if (passesModelLimits(*otc, temp_sensitivity[a], sensor_intercept[a])) {
      otc->temp_sensitivity[a] = temp_sensitivity[a];
      otc->sensor_intercept[a] = sensor_intercept[a];
    } else {
      otc->temp_sensitivity[a] = kOverTempNoModel;
      otc->sensor_intercept[a] = 0.0f;
    }
    otc->compensated_offset.offset[a] = offset[a];
  }
  otc->compensated_offset.offset_temp_celsius = offset_temp_celsius;
  otc->modelupdate_timestamp_nanos = timestamp_nanos;
}

void overTempCalSetModelData(OverTempCal* otc, uint32_t data_length, uint64_t timestamp_nanos,
                             const OverTempModelThreeAxis* model_data) {
  PW_CHECK_NOTNULL(otc);
  PW_CHECK_NOTNULL(model_data);
  // The old table is replaced, not merged. Points beyond the capacity are ignored, and skipped
  // entries leave no gaps.
  otc->num_model_pts = 0;
  for (uint32_t i = 0; i < data_length && otc->num_model_pts < kOverTempCalMaxModelPoints; ++i) {
    const OverTempModelThreeAxis& p = model_data[i];
    const bool all_zero = std::fabs(p.offset[0]) < kTiny && std::fabs(p.offset[1]) < kTiny &&
                          std::fabs(p.offset[2]) < kTiny &&
                          std::fabs(p.offset_temp_celsius) < kTiny;
    if (all_zero ||
        !(p.offset_temp_celsius >= kMinTemperature && p.offset_temp_celsius <= kMaxTemperature)) {
      continue;
    }
    otc->model_data[otc->num_model_pts++] = p;
  }
  // Earlier slopes are cleared before the fit, so with too few points the axes end up without a
  // model instead of keeping one unrelated to this table.
  resetModel(otc);
  computeModelUpdate(otc, timestamp_nanos);
  // No loaded point counts as the latest measurement, so the offset choice falls to the nearest
  // point or the line.
  otc->latest_offset = -1;
  otc->nearest_offset = -1;
  const float current = otc->compensated_offset.offset_temp_celsius;
  // Without a known offset temperature there is nothing to search around, and updateCalOffset
  // returns at once.
  if (current > kInvalidTemperature) findNearestEstimate(otc, current);
  updateCalOffset(otc, timestamp_nanos, current);
}
