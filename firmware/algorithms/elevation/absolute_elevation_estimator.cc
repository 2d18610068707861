// Fuses barometer pressure and GNSS altitude in a Kalman filter whose three states are pressure,
// pressure rate and barometer bias. A valid sample of either kind first seeds the filter or moves
// it forward to the sample's time, then corrects it, and the result is checked so that a bad state
// forces a new start. Bias becomes observable through GNSS, and a geoid height supplied by
// configuration is subtracted on output. StartWarmup arms timers that begin with the next valid
// GNSS altitude and lead to an initial fix, which gates publication. Shared timestamps tie warmup,
// bias learning and configuration polling together.
#define PW_LOG_MODULE_NAME "Elevation"

#include "morvel/sensors/elevation/absolute_elevation_estimator.h"

#include <cmath>

#include "algorithms/common/latlngutils.h"
#include "pw_log/log.h"

namespace morvel::sensors::elevation {
namespace {

// Above this gap, 10 s, the state is carried over without prediction.
constexpr int64_t kLargeGapNs = 10'000'000'000;
constexpr int64_t kGnssRecentNs = 60'000'000'000;
constexpr int64_t kPollIntervalNs = 60'000'000'000;
constexpr float kMaxCovariance = 1'000'000.0f;
// Bias drift below this is not worth reporting back through the configuration.
constexpr float kBiasChangeToReportHpa = 0.1f;

// Widens to double before scaling, since near 30 s in nanoseconds (3e10) neighbouring floats lie
// 2048 ns apart.
int64_t SecondsToNs(float s) { return static_cast<int64_t>(static_cast<double>(s) * 1e9); }

const char* TrueFalse(bool b) { return b ? "true" : "false"; }

}  // namespace

// Exact inverse of PressureHpaToElevationM for positive pressures: elevation 0 gives sea level
// pressure, and one scale height up gives about 0.368 of it.
float ElevationMToPressureHpa(float elevation_m) {
  return kSeaLevelPressureHpa * std::exp(elevation_m / -kScaleHeightM);
}

float PressureHpaToElevationM(float pressure_hpa) {
  // Zero, negative or NaN pressure takes the tiny fixed ratio so that the logarithm stays finite;
  // the result is then about 22.9 scale heights.
  const float ratio = pressure_hpa > 0.0f ? pressure_hpa / kSeaLevelPressureHpa : 1.1765042e-10f;
  return -kScaleHeightM * std::log(ratio);
}

// The range checks here are written so that NaN fails them, because a comparison with NaN is
// false.
bool IsValidPressureHpa(float p) { return p >= 75.0f && p <= 1425.0f; }
bool IsValidPressureBiasHpa(float b) { return std::fabs(b) <= 100.0f; }
bool IsValidAltitudeM(float h) { return h >= -2200.0f && h <= 15000.0f; }
bool IsValidVerticalAccuracyM(float a) { return std::isfinite(a) && a >= 0.0f; }
// Coordinates are degrees times 1e7, so 900'000'000 is 90 degrees. The exact point (0, 0) is
// rejected as well.
bool IsValidLocationDegE7(int32_t lat, int32_t lon) {
  return lat >= -900'000'000 && lat <= 900'000'000 && lon >= -1'800'000'000 &&
         lon <= 1'800'000'000 && !(lat == 0 && lon == 0);
}

bool RateLimitedLogger::ShouldLog(int64_t t_ns) {
  // Zero means nothing has been logged yet. The last test lets logging resume when time jumps back
  // by a full period, which would otherwise mute it until the old time was reached again.
  if (last_ns_ == 0 || t_ns >= last_ns_ + period_ns_ || t_ns <= last_ns_ - period_ns_) {
    last_ns_ = t_ns;
    return true;
  }
  return false;
}

// --- Converter ---------------------------------------------------------------

bool AbsoluteElevationConverter::Update(const distance_elevation_ElevationConfiguration& c) {
  if (!c.has_expiring_geoid_height) return false;
  const auto& g = c.expiring_geoid_height;
  if (!g.has_geoid_height_m || !g.has_expiration_distance_m || !g.has_lat_deg_e7 ||
      !g.has_lng_deg_e7) {
    return false;
  }
  // Negating the whole range test, rather than testing for too low or too high, also rejects NaN.
  if (!(g.geoid_height_m >= -110.0f && g.geoid_height_m <= 90.0f) ||
      !(g.expiration_distance_m >= 1000.0f && g.expiration_distance_m <= 100000.0f) ||
      !IsValidLocationDegE7(g.lat_deg_e7, g.lng_deg_e7)) {
    return false;
  }
  geoid_height_m_ = g.geoid_height_m;
  radius_m_ = g.expiration_distance_m;
  latitude_e7_ = g.lat_deg_e7;
  longitude_e7_ = g.lng_deg_e7;
  return true;
}

// The geoid height holds within a circle around the point it was issued for; a distance exactly
// equal to the radius still counts as inside.
bool AbsoluteElevationConverter::IsExpired(int32_t latitude_e7, int32_t longitude_e7) const {
  return chre::nanoapps::common::latlngutils::CalculateDistanceM(
             latitude_e7_, longitude_e7_, latitude_e7, longitude_e7) > radius_m_;
}

// --- Filter ------------------------------------------------------------------

void SqrtElevationEkf::ApplyScalarMeasurementUpdate(const Row& h, float variance, float innovation,
                                                    const bool mask[3]) {
  namespace ekf = common::sqrt_extended_kalman_filter;
  // The filter works on square roots, so the standard deviation is passed and the flag marks it as
  // already factored: a variance of 9 goes in as 3.
  const common::CovarianceMatrix<float, 1> noise(Eigen::Matrix<float, 1, 1>(std::sqrt(variance)),
                                                 true);
  Vector gain = Vector::Zero();
  // The gain must come from the covariance before the measurement, so this precedes the covariance
  // update.
  ekf::ComputeGainAndInnovationCovariance<float, 3>(covariance, h, noise, noise, &gain, nullptr);
  ekf::UpdateCovarianceWithMeasurement<float, 3>(gain, h, noise, covariance);
  for (int i = 0; i < 3; ++i) {
    // A masked state keeps its value; the gain and the covariance are still computed for all
    // three.
    if (mask[i]) x(i) += gain(i) * innovation;
  }
}

// --- Estimator ---------------------------------------------------------------

AbsoluteElevationEstimator::AbsoluteElevationEstimator(
    const AbsoluteElevationEstimatorFilterParameters& parameters, ElevationFaultCounter* faults)
    : params_(parameters), faults_(faults) {
  // The statistics need their storage attached before Reset clears them.
  movingStatisticsInitialize(&altitude_stats_, altitude_storage_, 5, 1);
  AbsoluteElevationEstimator::Reset();
}

// Returns to the state after construction, dropping the configured bias and geoid height too.
// CheckState does a much narrower restart that keeps those.
void AbsoluteElevationEstimator::Reset() {
  pressure_fit_ =
      common::TimeSeriesLinearRegression<float, kPressureWindowCapacity>(60'000'000'000);
  // The window is counted in samples, ten per second of configured length, so 5 s becomes 50.
  pressure_fit_.SetWindowSize(static_cast<uint32_t>(params_.pressure_window_s * 10.0f));
  movingStatisticsReset(&altitude_stats_);
  initial_bias_config_hpa_ = current_bias_config_hpa_ = 0.0f;
  ekf_.x.setZero();
  ekf_.covariance = common::CovarianceMatrix<float, 3>();
  have_gnss_ = false;
  last_gnss_ns_ = last_poll_ns_ = 0;
  gnss_latitude_e7_ = gnss_longitude_e7_ = 0;
  converter_.Reset();
  initialized_ = false;
  last_propagation_ns_ = 0;
  warmup_start_pending_ = fix_timer_pending_ = false;
  warmup_start_ns_ = fix_timer_start_ns_ = 0;
  have_initial_fix_ = false;
  accurate_gnss_samples_ = 0;
  saved_bias_hpa_ = 0.0f;
  bias_saved_ = false;
}

// Only arms the timers. They start at the timestamp of the next valid GNSS altitude, so time spent
// waiting for GNSS does not use up the warmup or the fix timeout.
void AbsoluteElevationEstimator::StartWarmup() {
  have_initial_fix_ = false;
  warmup_start_pending_ = true;
  fix_timer_pending_ = true;
  bias_saved_ = false;
  accurate_gnss_samples_ = 0;
}

// Seeds the filter from one sample: pressure p0, no rate, and the last configured bias. Also used
// to restart after CheckState has cleared initialized_.
void AbsoluteElevationEstimator::InitializeState(int64_t t_ns, float p0, float sigma0) {
  ekf_.x = SqrtElevationEkf::Vector(p0, 0.0f, initial_bias_config_hpa_);
  Eigen::Matrix3f p = Eigen::Matrix3f::Zero();
  p(0, 0) = sigma0 * sigma0;
  p(1, 1) = params_.initial_pressure_rate_std_hpa_s * params_.initial_pressure_rate_std_hpa_s;
  p(2, 2) = params_.initial_bias_std_hpa * params_.initial_bias_std_hpa;
  // The transposed lower factor is the upper square root the filter stores. For this diagonal
  // matrix it holds the standard deviations. A zero deviation makes the factorisation fail, and
  // the previous covariance then stays.
  const Eigen::LLT<Eigen::Matrix3f> llt(p);
  if (llt.info() == Eigen::Success) {
    ekf_.covariance = common::CovarianceMatrix<float, 3>(llt.matrixL().transpose(), true);
  }
  initialized_ = true;
  last_propagation_ns_ = t_ns;
  CheckState(t_ns);
}

// Predicts the state up to t_ns. Callers apply their measurement even when this returns early, so
// a GNSS and a barometer sample with equal times are both used, the second without prediction.
void AbsoluteElevationEstimator::PropagateState(int64_t t_ns) {
  if (t_ns <= last_propagation_ns_) {
    if (timestamp_log_.ShouldLog(t_ns)) {
      PW_LOG_WARN("[Elevation] Out of order timestamps: %llu after: %llu",
                  static_cast<unsigned long long>(t_ns),
                  static_cast<unsigned long long>(last_propagation_ns_));
    }
    return;
  }
  const int64_t dt = t_ns - last_propagation_ns_;
  // Stored before the gap check; otherwise one long gap would make all later samples look like
  // gaps too.
  last_propagation_ns_ = t_ns;
  if (dt > kLargeGapNs) {
    if (timestamp_log_.ShouldLog(t_ns)) {
      PW_LOG_WARN("[Elevation] Large timestamp gap: %llu", static_cast<unsigned long long>(dt));
    }
    return;
  }
  const float dt_s = static_cast<float>(dt) * 1e-9f;
  const Eigen::Matrix3f p = ekf_.covariance.Covariance();
  // Caps are standard deviations while p holds variances, hence the square: with a cap of 2, a
  // variance of 4.5 exceeds 4 and that state gets no more process noise. Growth stops there, but
  // nothing is reduced.
  const auto capped = [](float value, float cap) { return value > cap * cap; };
  const float sp = capped(p(0, 0), params_.pressure_std_cap_hpa) ? 0.0f : params_.pressure_noise;
  const float sv =
      capped(p(1, 1), params_.pressure_rate_std_cap_hpa_s) ? 0.0f : params_.pressure_rate_noise;
  float sb =
      warmup_start_ns_ != 0 && t_ns < warmup_start_ns_ + SecondsToNs(params_.warmup_duration_s)
          ? params_.warmup_bias_noise
          : params_.bias_noise;
  // Comes after the warmup choice so that the cap overrides the warmup noise as well.
  if (capped(p(2, 2), params_.bias_std_cap_hpa)) sb = 0.0f;
  const Eigen::Vector3f q(sp * sp * dt_s, sv * sv * dt_s, sb * sb * dt_s);
  Eigen::Matrix3f f = Eigen::Matrix3f::Identity();
  // Pressure advances by rate times dt: a rate of 0.02 hPa/s over 0.1 s adds 0.002 hPa. The decay
  // factor is applied once per step, whatever its length.
  f(0, 1) = dt_s;
  f(1, 1) = params_.pressure_rate_decay;
  common::sqrt_extended_kalman_filter::PropagateCovarianceAndAddDiagonalNoise<float, 3>(
      f, q, ekf_.covariance);
  ekf_.x = (f * ekf_.x).eval();
}

// Accepts 60 s either way, since a barometer sample may carry an earlier time than the last GNSS
// sample.
bool AbsoluteElevationEstimator::GnssRecent(int64_t t_ns) const {
  return have_gnss_ && t_ns - last_gnss_ns_ >= -kGnssRecentNs &&
         t_ns - last_gnss_ns_ <= kGnssRecentNs;
}

void AbsoluteElevationEstimator::UpdateBarometer(int64_t t_ns, float pressure_hpa) {
  if (!IsValidPressureHpa(pressure_hpa)) {
    if (pressure_log_.ShouldLog(t_ns)) {
      PW_LOG_WARN("[Elevation] Invalid pressure value: %f", static_cast<double>(pressure_hpa));
    }
    return;
  }
  if (!initialized_) {
    // The seeding sample is used up here and does not also correct the filter.
    InitializeState(t_ns, pressure_hpa, params_.initial_pressure_std_barometer_hpa);
    return;
  }
  PropagateState(t_ns);
  const float r0 = params_.min_barometer_noise_std_hpa * params_.min_barometer_noise_std_hpa;
  float r = r0;
  if (params_.adaptive_barometer_noise != 0) {
    pressure_fit_.Update(t_ns, pressure_hpa);
    double slope = 0.0, intercept = 0.0, residual = 0.0;
    if (params_.barometer_noise_about_trend) {
      // The variance about the trend line, once the times vary.
      if (pressure_fit_.GetFit(&slope, &intercept, &residual)) {
        // Noise about the trend ignores a steady climb, which the plain spread below would count
        // as noise. In both modes r never drops below r0: with r0 0.01, a residual of 0.04 gives
        // 0.04 and one of 0.002 gives 0.01.
        r = static_cast<float>(residual) > r0 ? static_cast<float>(residual) : r0;
      }
    } else if (pressure_fit_.fit_valid()) {
      const auto spread = static_cast<float>(pressure_fit_.y_variance());
      r = spread > r0 ? spread : r0;
    }
  }
  // The barometer alone cannot tell bias from real pressure change, so the bias is held once GNSS
  // is no longer recent.
  const bool mask[3] = {true, true, GnssRecent(t_ns)};
  ekf_.ApplyScalarMeasurementUpdate(SqrtElevationEkf::Row(1.0f, 0.0f, 0.0f), r,
                                    pressure_hpa - ekf_.x(0), mask);
  CheckInitialFixTimeout(t_ns);
  CheckState(t_ns);
}

void AbsoluteElevationEstimator::UpdateGNSSAltitude(int64_t t_ns, int32_t latitude_e7,
                                                    int32_t longitude_e7, float altitude_m,
                                                    float vertical_accuracy_m) {
  if (!IsValidAltitudeM(altitude_m) || !IsValidVerticalAccuracyM(vertical_accuracy_m)) {
    if (altitude_log_.ShouldLog(t_ns)) {
      PW_LOG_WARN("[Elevation] Invalid altitude value: %f, %f", static_cast<double>(altitude_m),
                  static_cast<double>(vertical_accuracy_m));
    }
    return;
  }
  if (warmup_start_pending_) {
    warmup_start_pending_ = false;
    warmup_start_ns_ = t_ns;
  }
  if (fix_timer_pending_) {
    fix_timer_pending_ = false;
    fix_timer_start_ns_ = t_ns;
  }
  // A bad position does not discard the altitude, but it leaves the last GNSS time and place
  // alone, so bias learning and polling do not see this sample as recent.
  if (IsValidLocationDegE7(latitude_e7, longitude_e7)) {
    have_gnss_ = true;
    last_gnss_ns_ = t_ns;
    gnss_latitude_e7_ = latitude_e7;
    gnss_longitude_e7_ = longitude_e7;
  }
  if (!initialized_) {
    InitializeState(t_ns, ElevationMToPressureHpa(altitude_m),
                    params_.initial_pressure_std_gnss_hpa);
    return;
  }
  PropagateState(t_ns);
  // True pressure is measured pressure minus bias. Altitude falls by scale height / c per hPa of
  // it, so the derivative is negative for pressure and positive for bias.
  const float c = ekf_.x(0) - ekf_.x(2);
  const SqrtElevationEkf::Row h(-kScaleHeightM / c, 0.0f, kScaleHeightM / c);
  const float innovation = altitude_m - PressureHpaToElevationM(c);
  float r = 0.0f;
  if (params_.gnss_noise_from_vertical_accuracy != 0) {
    // The reported accuracy is taken as a standard deviation: 3 m gives a variance of 9.
    r = vertical_accuracy_m * vertical_accuracy_m;
  } else {
    r = params_.min_gnss_altitude_noise_std_m * params_.min_gnss_altitude_noise_std_m;
    if (params_.adaptive_gnss_noise != 0) {
      movingStatisticsUpdate(&altitude_stats_, altitude_m);
      if (altitude_stats_.valid && altitude_stats_.variance > r) r = altitude_stats_.variance;
    }
  }
  const bool mask[3] = {true, true, GnssRecent(t_ns)};
  ekf_.ApplyScalarMeasurementUpdate(h, r, innovation, mask);
  if (!have_initial_fix_) {
    if (vertical_accuracy_m <= params_.max_initial_fix_vertical_accuracy_m) {
      // Accurate samples need not be consecutive: with 3 required, good, bad, good, good gives a
      // fix at the fourth. A sample that seeds the filter returns earlier and is not counted.
      ++accurate_gnss_samples_;
    }
    if (accurate_gnss_samples_ >= params_.initial_fix_samples) {
      PW_LOG_INFO("[Elevation] Initial fix obtained");
      AcceptInitialFix();
    }
  }
  CheckInitialFixTimeout(t_ns);
  CheckState(t_ns);
}

// Reached through enough accurate samples or through the timeout, so a fix does not by itself
// prove good accuracy.
void AbsoluteElevationEstimator::AcceptInitialFix() {
  have_initial_fix_ = true;
  if (params_.stop_warmup_at_initial_fix != 0) {
    warmup_start_ns_ = 0;
    PW_LOG_INFO("[Elevation] Ending warmup after initial fix");
  }
  if (params_.save_bias_at_initial_fix != 0) {
    // Freezes the bias of this moment; GetElevationM then uses it while the filter's own bias
    // keeps changing.
    saved_bias_hpa_ = ekf_.x(2);
    bias_saved_ = true;
    PW_LOG_INFO("[Elevation] Setting initial pressure bias");
  }
}

// Runs after barometer updates too, so the wait ends even if GNSS stops after its first sample.
void AbsoluteElevationEstimator::CheckInitialFixTimeout(int64_t t_ns) {
  if (fix_timer_pending_ || have_initial_fix_) return;
  if (t_ns >= fix_timer_start_ns_ + SecondsToNs(params_.max_initial_fix_wait_s)) {
    PW_LOG_INFO("[Elevation] Initial fix set after max duration");
    AcceptInitialFix();
  }
}

bool AbsoluteElevationEstimator::IsStateValid(int64_t t_ns) {
  const Eigen::Matrix3f p = ekf_.covariance.Covariance();
  const bool state_inf = !ekf_.x.allFinite() && !ekf_.x.hasNaN();
  const bool state_nan = ekf_.x.hasNaN();
  const bool cov_nan = p.hasNaN();
  const bool cov_inf = !cov_nan && !p.allFinite();
  // Infinite covariance is not tested here; an entry of plus infinity fails the kMaxCovariance
  // limit further down.
  if (state_inf || state_nan || cov_nan) {
    if (state_log_.ShouldLog(t_ns)) {
      PW_LOG_WARN(
          "[Elevation] Invalid value detected. State: Inf[%s], NaN[%s] Covariance: Inf[%s], "
          "NaN[%s]",
          TrueFalse(state_inf), TrueFalse(state_nan), TrueFalse(cov_inf), TrueFalse(cov_nan));
    }
    return false;
  }
  const bool pressure_ok = IsValidPressureHpa(ekf_.x(0));
  const bool bias_ok = IsValidPressureBiasHpa(ekf_.x(2));
  const float largest = p.maxCoeff();
  const bool covariance_ok = largest < kMaxCovariance;
  if (pressure_ok && bias_ok && covariance_ok) return true;
  if (state_log_.ShouldLog(t_ns)) {
    PW_LOG_WARN(
        "[Elevation] Invalid value detected.\n Pressure %s: %f\n Pressure bias %s: %f\n "
        "Covariance %s: %f",
        pressure_ok ? "valid" : "invalid", static_cast<double>(ekf_.x(0)),
        bias_ok ? "valid" : "invalid", static_cast<double>(ekf_.x(2)),
        covariance_ok ? "valid" : "invalid", static_cast<double>(largest));
  }
  return false;
}

// Ends each seeding and each update. Clearing initialized_ makes the next valid sample reseed the
// filter, while the initial fix, saved bias, configuration and timers survive.
void AbsoluteElevationEstimator::CheckState(int64_t t_ns) {
  if (IsStateValid(t_ns)) return;
  pressure_fit_ =
      common::TimeSeriesLinearRegression<float, kPressureWindowCapacity>(60'000'000'000);
  pressure_fit_.SetWindowSize(static_cast<uint32_t>(params_.pressure_window_s * 10.0f));
  movingStatisticsReset(&altitude_stats_);
  initialized_ = false;
  if (faults_ != nullptr) faults_->CountInvalidEstimatorState();
  PW_LOG_WARN("[Elevation] Invalid state");
}

float AbsoluteElevationEstimator::GetElevationM() const {
  const float bias =
      params_.save_bias_at_initial_fix != 0 && bias_saved_ ? saved_bias_hpa_ : ekf_.x(2);
  // Geoid height is removed only on output, as the filter works in the altitude that GNSS gives:
  // 130 m with a geoid height of 30 m yields 100 m.
  return PressureHpaToElevationM(ekf_.x(0) - bias) - converter_.geoid_height_m();
}

// Uses neither bias nor geoid height, so changes in those do not make it jump.
float AbsoluteElevationEstimator::GetRelativeElevationM() const {
  return PressureHpaToElevationM(ekf_.x(0));
}

bool AbsoluteElevationEstimator::IsReadyForPublication() const {
  return have_initial_fix_ || params_.publish_only_after_initial_fix == 0;
}

void AbsoluteElevationEstimator::SetConfiguration(
    const distance_elevation_ElevationConfiguration& c) {
  if (c.has_pressure_bias && IsValidPressureBiasHpa(c.pressure_bias)) {
    // Setting the current value too keeps ShouldUpdateConfiguration from reporting the received
    // bias straight back. The initial value is what a later reseed starts from.
    initial_bias_config_hpa_ = current_bias_config_hpa_ = c.pressure_bias;
    ekf_.x(2) = c.pressure_bias;
  }
  // Handled independently of the bias; a rejected geoid height leaves the old one in place.
  converter_.Update(c);
}

bool AbsoluteElevationEstimator::ShouldUpdateConfiguration() const {
  return std::fabs(current_bias_config_hpa_ - ekf_.x(2)) > kBiasChangeToReportHpa;
}

distance_elevation_ElevationConfiguration AbsoluteElevationEstimator::GetConfiguration() {
  distance_elevation_ElevationConfiguration c = distance_elevation_ElevationConfiguration_init_zero;
  c.has_pressure_bias = true;
  c.pressure_bias = ekf_.x(2);
  // Marks the bias as reported, so a call has a side effect: after returning 1.0,
  // ShouldUpdateConfiguration stays false at 1.05 and turns true at 1.2.
  current_bias_config_hpa_ = ekf_.x(2);
  return c;
}

bool AbsoluteElevationEstimator::ShouldPollForConfiguration() const {
  // Measured between GNSS times, not by a clock, so no new poll is due without new positions. With
  // the last poll at 100 s, a position at 150 s is too early and one at 165 s qualifies if it lies
  // outside the radius.
  return last_gnss_ns_ - last_poll_ns_ > kPollIntervalNs &&
         converter_.IsExpired(gnss_latitude_e7_, gnss_longitude_e7_);
}

distance_elevation_Response_ElevationConfigurationPoll
AbsoluteElevationEstimator::GetConfigurationPoll() {
  // Restarts the poll interval, so call this when the poll is really to be sent.
  last_poll_ns_ = last_gnss_ns_;
  distance_elevation_Response_ElevationConfigurationPoll poll =
      distance_elevation_Response_ElevationConfigurationPoll_init_zero;
  poll.has_expiring_geoid_height_poll = true;
  poll.expiring_geoid_height_poll.has_lat_deg_e7 = true;
  poll.expiring_geoid_height_poll.lat_deg_e7 = gnss_latitude_e7_;
  poll.expiring_geoid_height_poll.has_lng_deg_e7 = true;
  poll.expiring_geoid_height_poll.lng_deg_e7 = gnss_longitude_e7_;
  return poll;
}

void AbsoluteElevationEstimator::DebugDump(DumpSink sink) const {
  double slope = 0.0, intercept = 0.0, residual = 0.0;
  const bool fit = pressure_fit_.GetFit(&slope, &intercept, &residual);
  const Eigen::Matrix3f p = ekf_.covariance.Covariance();
  sink("\n Elevation");
  sink("\n  Is initialized: %s", TrueFalse(initialized_));
  sink("\n  Last event time ns: %lli", static_cast<long long>(last_propagation_ns_));
  sink("\n  Last GNSS time ns: %lli", static_cast<long long>(last_gnss_ns_));
  sink("\n  Last poll time ns: %lli", static_cast<long long>(last_poll_ns_));
  sink("\n  Converter is expired %s",
       TrueFalse(converter_.IsExpired(gnss_latitude_e7_, gnss_longitude_e7_)));
  sink("\n  Gnss mean: %f", static_cast<double>(altitude_stats_.mean));
  sink("\n  Gnss SD: %f", std::sqrt(static_cast<double>(altitude_stats_.variance)));
  sink("\n  Pressure slope: %f", fit ? slope : 0.0);
  // Without a fit, or with a residual that is not positive, zero is printed instead of taking the
  // root.
  sink("\n  Pressure mean error: %f", fit && residual > 0.0 ? std::sqrt(residual) : 0.0);
  sink("\n  Initial pressure bias config: %f", static_cast<double>(initial_bias_config_hpa_));
  sink("\n  Current pressure bias config: %f", static_cast<double>(current_bias_config_hpa_));
  sink("\n  Initial fix:");
  sink("\n  Have initial fix: %s", TrueFalse(have_initial_fix_));
  sink("\n  Max GNSS accuracy for initial fix: %f",
       static_cast<double>(params_.max_initial_fix_vertical_accuracy_m));
  sink("\n  Stop warmup: %s", TrueFalse(params_.stop_warmup_at_initial_fix != 0));
  sink("\n  Save bias: %s", TrueFalse(params_.save_bias_at_initial_fix != 0));
  sink("\n  Is bias set: %s", TrueFalse(bias_saved_));
  sink("\n  Bias: %f", static_cast<double>(saved_bias_hpa_));
  sink("\n  States:");
  for (int i = 0; i < 3; ++i) sink("\n  [%d]: %f", i, static_cast<double>(ekf_.x(i)));
  sink("\n  Covariance:");
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) sink("\n  [%d][%d]: %f", i, j, static_cast<double>(p(i, j)));
  }
  sink("\n");
}

}  // namespace morvel::sensors::elevation
