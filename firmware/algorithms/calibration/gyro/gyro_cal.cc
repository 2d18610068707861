/*
 * Finds the gyroscope bias as the mean rate while the device lies still. Gyroscope, accelerometer
 * and optional magnetometer samples fill one stillness detector each, over windows that share an
 * end time started by the gyroscope. Every update ends in deviceStillnessCheck, which waits until
 * the needed windows are full, judges them together, and either extends the still period or closes
 * it. Closing a long enough period stores a new bias, which the caller discovers with
 * gyroCalNewBiasAvailable and reads with gyroCalGetBias.
 */
#include "calibration/gyro/gyro_cal.h"

#include <cfloat>
#include <cmath>

#include "pw_assert/check.h"

namespace {

// Five seconds.
constexpr uint64_t kWatchdogTimeoutNanos = 5000000000;

// The extremes start inverted so that the first sample sets both. The latest temperature is
// deliberately not cleared, as meanTemperature falls back on it.
void resetTemperatureStats(GyroTemperatureStats* s) {
  s->temperature_min_celsius = FLT_MAX;
  s->temperature_max_celsius = -FLT_MAX;
  s->temperature_mean_sum = 0.0f;
  s->num_points = 0;
}

void recordTemperature(GyroTemperatureStats* s, float celsius) {
  s->latest_temperature_celsius = celsius;
  s->temperature_mean_sum += celsius;
  ++s->num_points;
  if (celsius < s->temperature_min_celsius) s->temperature_min_celsius = celsius;
  if (celsius > s->temperature_max_celsius) s->temperature_max_celsius = celsius;
}

// With no samples since the last reset the latest temperature stands in, which avoids dividing by
// zero.
float meanTemperature(const GyroTemperatureStats& s) {
  if (s.num_points == 0) return s.latest_temperature_celsius;
  return s.temperature_mean_sum / static_cast<float>(s.num_points);
}

void resetWindowMeans(GyroWindowMeanTracker* t) {
  for (int i = 0; i < 3; ++i) {
    t->gyro_winmean_min[i] = FLT_MAX;
    t->gyro_winmean_max[i] = -FLT_MAX;
  }
}

// Widens the per-axis range of window means; it covers the windows since the last
// resetWindowMeans.
void trackWindowMeans(GyroWindowMeanTracker* t, const GyroStillDet& gyro) {
  const float means[3] = {gyro.win_mean_x, gyro.win_mean_y, gyro.win_mean_z};
  for (int i = 0; i < 3; ++i) {
    t->gyro_winmean_min[i] = std::fmin(t->gyro_winmean_min[i], means[i]);
    t->gyro_winmean_max[i] = std::fmax(t->gyro_winmean_max[i], means[i]);
  }
}

// Catches a rate that drifts from window to window even though each window on its own looks quiet.
// Each axis has to stay within the limit.
bool windowMeansSteady(const GyroWindowMeanTracker& t, float limit) {
  for (int i = 0; i < 3; ++i) {
    if (t.gyro_winmean_max[i] - t.gyro_winmean_min[i] > limit) return false;
  }
  return true;
}

void resetDetectors(GyroCal* g, bool reset_stats) {
  gyroStillDetReset(&g->accel_stillness_detect, reset_stats);
  gyroStillDetReset(&g->gyro_stillness_detect, reset_stats);
  gyroStillDetReset(&g->mag_stillness_detect, reset_stats);
}

// A limit of zero or less switches the check off. Otherwise each axis must lie strictly inside it,
// so a NaN mean is refused.
bool previousMeanWithinLimit(const GyroCal& g) {
  const float limit = g.parameters.offset_limit;
  if (limit <= 0.0f) return true;
  const GyroStillDet& d = g.gyro_stillness_detect;
  return std::fabs(d.prev_mean_x) < limit && std::fabs(d.prev_mean_y) < limit &&
         std::fabs(d.prev_mean_z) < limit;
}

// Publishes the detectors' previous-window values, not the current ones, since the current window
// may be the one in which motion began. The three confidences are multiplied, so one poor sensor
// lowers the result.
void computeGyroCal(GyroCal* g, uint64_t calibration_time_nanos, float temperature_celsius) {
  const GyroStillDet& d = g->gyro_stillness_detect;
  g->bias_x = d.prev_mean_x;
  g->bias_y = d.prev_mean_y;
  g->bias_z = d.prev_mean_z;
  g->calibration_time_nanos = calibration_time_nanos;
  g->bias_temperature_celsius = temperature_celsius;
  g->stillness_confidence = d.prev_stillness_confidence *
                            g->accel_stillness_detect.prev_stillness_confidence *
                            g->mag_stillness_detect.prev_stillness_confidence;
  g->new_gyro_cal_available = true;
}

// Starts detection afresh when no window has been completed for longer than the timeout. The
// stored bias is left alone.
void checkWatchdog(GyroCal* g, uint64_t t) {
  const uint64_t start = g->gyro_watchdog_start_nanos;
  // Zero means not armed; the next gyroscope sample that opens a window arms it.
  if (start == 0) return;
  const uint64_t timeout = g->gyro_watchdog_timeout_duration_nanos;
  // The times are unsigned, so the smaller is always subtracted from the larger. A clock that
  // jumps back by more than the timeout also triggers the reset.
  const bool expired = (t > start && t - start > timeout) || (start > t && start - t > timeout);
  if (!expired) return;
  resetDetectors(g, true);
  resetTemperatureStats(&g->temperature_stats);
  resetWindowMeans(&g->window_mean_tracker);
  // Zero makes the next gyroscope sample open a new window.
  g->stillness_win_endtime_nanos = 0;
  g->accel_stillness_detect.prev_stillness_confidence = 0.0f;
  g->gyro_stillness_detect.prev_stillness_confidence = 0.0f;
  g->mag_stillness_detect.prev_stillness_confidence = 0.0f;
  g->stillness_confidence = 0.0f;
  g->prev_still = false;
  // Once cleared, a magnetometer that has stopped delivering no longer holds up the check; its
  // next sample sets the flag again.
  if (!g->mag_stillness_detect.win_full) g->mag_data_seen = false;
  g->gyro_watchdog_start_nanos = 0;
}

}  // namespace

// The parameters are copied, and the starting bias comes from them without being announced as new.
void gyroCalInit(GyroCal* g, const GyroCalParameters* parameters) {
  PW_CHECK_NOTNULL(g);
  PW_CHECK_NOTNULL(parameters);
  *g = GyroCal{};
  g->parameters = *parameters;
  gyroStillDetInit(&g->accel_stillness_detect, parameters->accel_var_threshold,
                   parameters->accel_confidence_delta);
  gyroStillDetInit(&g->mag_stillness_detect, parameters->mag_var_threshold,
                   parameters->mag_confidence_delta);
  gyroStillDetInit(&g->gyro_stillness_detect, parameters->gyro_var_threshold,
                   parameters->gyro_confidence_delta);
  resetTemperatureStats(&g->temperature_stats);
  // Below absolute zero, so it cannot be mistaken for a measured temperature.
  g->temperature_stats.latest_temperature_celsius = -274.0f;
  resetWindowMeans(&g->window_mean_tracker);
  g->bias_x = parameters->bias_x;
  g->bias_y = parameters->bias_y;
  g->bias_z = parameters->bias_z;
  g->bias_temperature_celsius = -274.0f;
  g->calibration_time_nanos = parameters->calibration_time_nanos;
  g->gyro_watchdog_timeout_duration_nanos = kWatchdogTimeoutNanos;
  g->using_mag_sensor = parameters->use_magnetometer;
  g->gyro_calibration_enable = parameters->gyro_calibration_enable;
}

void gyroCalUpdateGyro(GyroCal* g, uint64_t t, float x, float y, float z,
                       float temperature_celsius) {
  PW_CHECK_NOTNULL(g);
  // Only the gyroscope opens the first window; until then the shared end time stays zero.
  if (g->stillness_win_endtime_nanos == 0) {
    g->stillness_win_endtime_nanos = t + g->parameters.window_time_duration_nanos;
    g->gyro_watchdog_start_nanos = t;
  }
  recordTemperature(&g->temperature_stats, temperature_celsius);
  gyroStillDetUpdate(&g->gyro_stillness_detect, g->stillness_win_endtime_nanos, t, x, y, z);
  deviceStillnessCheck(g, t);
}

void gyroCalUpdateAccel(GyroCal* g, uint64_t t, float x, float y, float z) {
  PW_CHECK_NOTNULL(g);
  gyroStillDetUpdate(&g->accel_stillness_detect, g->stillness_win_endtime_nanos, t, x, y, z);
  deviceStillnessCheck(g, t);
}

void gyroCalUpdateMag(GyroCal* g, uint64_t t, float x, float y, float z) {
  PW_CHECK_NOTNULL(g);
  if (!g->using_mag_sensor) return;
  gyroStillDetUpdate(&g->mag_stillness_detect, g->stillness_win_endtime_nanos, t, x, y, z);
  // From the first magnetometer sample on, the check also waits for this sensor's window.
  g->mag_data_seen = true;
  deviceStillnessCheck(g, t);
}

// Runs on every sample but gets past the window test only when all needed windows are full. The
// watchdog comes first, so a stalled sensor cannot leave the other windows waiting for good.
void deviceStillnessCheck(GyroCal* g, uint64_t t) {
  PW_CHECK_NOTNULL(g);
  checkWatchdog(g, t);
  if (!g->accel_stillness_detect.win_full || !g->gyro_stillness_detect.win_full ||
      (g->mag_data_seen && !g->mag_stillness_detect.win_full)) {
    return;
  }

  // The next window is timed from the sample that completed this one.
  g->stillness_win_endtime_nanos = t + g->parameters.window_time_duration_nanos;
  const float accel_conf = gyroStillDetCompute(&g->accel_stillness_detect);
  const float gyro_conf = gyroStillDetCompute(&g->gyro_stillness_detect);
  float mag_conf = 1.0f;
  if (g->mag_data_seen) {
    mag_conf = gyroStillDetCompute(&g->mag_stillness_detect);
  } else {
    // A neutral factor: without a magnetometer, confidences of 0.9 and 0.8 give 0.72.
    g->mag_stillness_detect.stillness_confidence = 1.0f;
  }
  trackWindowMeans(&g->window_mean_tracker, g->gyro_stillness_detect);

  const GyroTemperatureStats& temps = g->temperature_stats;
  const bool temperature_steady =
      temps.num_points == 0 || temps.temperature_max_celsius - temps.temperature_min_celsius <=
                                   g->parameters.temperature_delta_limit_celsius;
  const bool still =
      accel_conf * gyro_conf * mag_conf > g->parameters.stillness_threshold &&
      windowMeansSteady(g->window_mean_tracker, g->parameters.stillness_mean_delta_limit) &&
      temperature_steady;

  if (!still) {
    // The still period ended with the start of this window, so its length is measured up to there.
    // With a start at 10 s and a minimum of 5 s, this window must begin at 15 s or later.
    if (g->prev_still &&
        g->gyro_stillness_detect.window_start_time >=
            g->start_still_time_nanos + g->parameters.min_still_duration_nanos &&
        previousMeanWithinLimit(*g)) {
      // Has to precede the resets below, because it reads the detectors' previous values and the
      // temperature statistics.
      computeGyroCal(g, g->gyro_stillness_detect.window_start_time, meanTemperature(temps));
    }
    resetDetectors(g, true);
    resetTemperatureStats(&g->temperature_stats);
    resetWindowMeans(&g->window_mean_tracker);
    g->prev_still = false;
    g->gyro_watchdog_start_nanos = t;
    return;
  }

  // The first still window fixes the start of the period; later ones only extend it.
  if (!g->prev_still) g->start_still_time_nanos = g->gyro_stillness_detect.window_start_time;
  // Taken now because `temps` refers to the live statistics, which the branch below clears.
  const float mean_temperature = meanTemperature(temps);
  // A period that reaches the maximum is closed although the device is still at rest, so a device
  // that never moves also gets regular updates.
  if (g->gyro_stillness_detect.last_sample_time >=
      g->start_still_time_nanos + g->parameters.max_still_duration_nanos) {
    resetDetectors(g, true);
    resetWindowMeans(&g->window_mean_tracker);
    resetTemperatureStats(&g->temperature_stats);
    // Unlike the branch for motion, the check and the copy here read the previous values as
    // resetDetectors has just left them.
    if (previousMeanWithinLimit(*g)) {
      computeGyroCal(g, g->gyro_stillness_detect.last_sample_time, mean_temperature);
    }
    g->prev_still = false;
  } else {
    // The window means and temperatures are not reset here, so their spread is judged over the
    // whole still period.
    resetDetectors(g, false);
    g->prev_still = true;
  }
  g->gyro_watchdog_start_nanos = t;
}

// Reading clears the flag, so each new bias is reported at most once. It is cleared even while
// calibration is disabled, and enabling it later does not bring back an old report.
bool gyroCalNewBiasAvailable(GyroCal* g) {
  PW_CHECK_NOTNULL(g);
  const bool available = g->gyro_calibration_enable && g->new_gyro_cal_available;
  g->new_gyro_cal_available = false;
  return available;
}

// Does not consume the new-bias flag. All five output pointers must be valid, as each is written
// unconditionally.
void gyroCalGetBias(const GyroCal* g, float* bias_x, float* bias_y, float* bias_z,
                    float* bias_temperature_celsius, uint64_t* calibration_time_nanos) {
  PW_CHECK_NOTNULL(g);
  *bias_x = g->bias_x;
  *bias_y = g->bias_y;
  *bias_z = g->bias_z;
  *bias_temperature_celsius = g->bias_temperature_celsius;
  *calibration_time_nanos = g->calibration_time_nanos;
}

// Replaces the bias without raising the new-bias flag or disturbing a still period in progress.
void gyroCalSetBias(GyroCal* g, float bias_x, float bias_y, float bias_z,
                    float bias_temperature_celsius, uint64_t calibration_time_nanos) {
  PW_CHECK_NOTNULL(g);
  g->bias_x = bias_x;
  g->bias_y = bias_y;
  g->bias_z = bias_z;
  g->bias_temperature_celsius = bias_temperature_celsius;
  g->calibration_time_nanos = calibration_time_nanos;
}
