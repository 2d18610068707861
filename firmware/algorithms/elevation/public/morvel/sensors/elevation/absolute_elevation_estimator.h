#pragma once

// Absolute elevation from barometric pressure and GNSS altitude. A
// three-state square-root extended Kalman filter tracks the pressure p
// (hPa), its rate v (hPa/s) and the pressure bias b (hPa), the offset
// between the measured pressure and the pressure that the standard
// atmosphere gives the GNSS altitude. Barometer samples correct p and v (and
// b while GNSS is recent); GNSS altitudes correct b. A warm-up with faster
// bias adaptation ends with the initial fix (enough accurate GNSS samples,
// or a time-out), after which the bias is kept and the elevation may be
// published. The learned bias and the geoid height valid around a location
// are exchanged with the phone.
//
// Bad samples are dropped with rate-limited logs; a diverged filter is
// uninitialised, counted, and starts again from the next sample. Used on
// the elevation nanoapp's event thread only; no heap.

#include <cstdint>

#include "distance_elevation.pb.h"
#include "morvel/sensors/common/moving_linear_regression.h"
#include "morvel/sensors/common/signal_utils.h"
#include "morvel/sensors/common/sqrt_kalman.h"

namespace morvel::sensors::elevation {

using DumpSink = void (*)(const char* format, ...);

inline constexpr float kScaleHeightM = 8453.310546875f;
inline constexpr float kSeaLevelPressureHpa = 1013.25f;

float ElevationMToPressureHpa(float elevation_m);
float PressureHpaToElevationM(float pressure_hpa);
bool IsValidPressureHpa(float p);
bool IsValidPressureBiasHpa(float b);
bool IsValidAltitudeM(float h);
bool IsValidVerticalAccuracyM(float a);
bool IsValidLocationDegE7(int32_t latitude_e7, int32_t longitude_e7);

// Allows one message a period (either way in time).
class RateLimitedLogger {
 public:
  explicit RateLimitedLogger(int64_t period_ns = 60'000'000'000) : period_ns_(period_ns) {}
  bool ShouldLog(int64_t t_ns);

 private:
  int64_t period_ns_;
  int64_t last_ns_ = 0;
};

struct AbsoluteElevationEstimatorFilterParameters {
  float initial_pressure_std_barometer_hpa;
  float initial_pressure_rate_std_hpa_s;
  float initial_bias_std_hpa;
  float initial_pressure_std_gnss_hpa;
  float pressure_rate_noise;
  float bias_noise;
  float pressure_noise;
  float min_barometer_noise_std_hpa;
  float min_gnss_altitude_noise_std_m;
  float pressure_rate_decay;
  uint8_t adaptive_barometer_noise;
  uint8_t adaptive_gnss_noise;
  uint8_t gnss_noise_from_vertical_accuracy;
  float warmup_duration_s;
  float warmup_bias_noise;
  float pressure_std_cap_hpa;
  float pressure_rate_std_cap_hpa_s;
  float bias_std_cap_hpa;
  uint8_t stop_warmup_at_initial_fix;
  uint8_t save_bias_at_initial_fix;
  uint8_t publish_only_after_initial_fix;
  float max_initial_fix_wait_s;
  float max_initial_fix_vertical_accuracy_m;
  int32_t initial_fix_samples;
  bool barometer_noise_about_trend;
  float pressure_window_s;
};

inline constexpr AbsoluteElevationEstimatorFilterParameters
    kDefaultAbsoluteElevationFilterParameters = {
        5.0f,   10.0f, 100.0f, 100.0f, 0.0001f, 0.001f, 0.0001f, 0.01f, 1.0f,
        0.996f, 1,     1,      0,      60.0f,   0.3f,   100.0f,  10.0f, 100.0f,
        1,      1,     1,      60.0f,  5.0f,    5,      true,    5.0f};

// The geoid height valid within a radius of a location.
class AbsoluteElevationConverter {
 public:
  // Accepted only when complete and within range.
  bool Update(const distance_elevation_ElevationConfiguration& c);
  bool IsExpired(int32_t latitude_e7, int32_t longitude_e7) const;
  void Reset() { *this = AbsoluteElevationConverter(); }
  float geoid_height_m() const { return geoid_height_m_; }

 private:
  float geoid_height_m_ = 0.0f;
  float radius_m_ = -1.0f;
  int32_t latitude_e7_ = 0;
  int32_t longitude_e7_ = 0;
};

class SqrtElevationEkf {
 public:
  using Vector = Eigen::Matrix<float, 3, 1>;
  using Row = Eigen::Matrix<float, 1, 3>;

  void ApplyScalarMeasurementUpdate(const Row& h, float variance, float innovation,
                                    const bool mask[3]);

  Vector x = Vector::Zero();
  common::CovarianceMatrix<float, 3> covariance;
};

// Counts faults of the elevation algorithms (the ones it is given).
class ElevationFaultCounter {
 public:
  virtual ~ElevationFaultCounter() = default;
  virtual void CountInvalidEstimatorState() = 0;
  virtual void CountGainBufferReset() = 0;
};

class AbsoluteElevationEstimator {
 public:
  static constexpr uint32_t kPressureWindowCapacity = 50;

  explicit AbsoluteElevationEstimator(const AbsoluteElevationEstimatorFilterParameters& parameters =
                                          kDefaultAbsoluteElevationFilterParameters,
                                      ElevationFaultCounter* faults = nullptr);
  virtual ~AbsoluteElevationEstimator() = default;

  virtual void SetConfiguration(const distance_elevation_ElevationConfiguration& c);
  virtual bool ShouldUpdateConfiguration() const;
  virtual distance_elevation_ElevationConfiguration GetConfiguration();
  virtual bool ShouldPollForConfiguration() const;
  virtual distance_elevation_Response_ElevationConfigurationPoll GetConfigurationPoll();
  virtual void UpdateBarometer(int64_t t_ns, float pressure_hpa);
  virtual void UpdateGNSSAltitude(int64_t t_ns, int32_t latitude_e7, int32_t longitude_e7,
                                  float altitude_m, float vertical_accuracy_m);
  virtual bool IsInitialized() const { return initialized_; }
  virtual float GetElevationM() const;
  virtual float GetRelativeElevationM() const;
  virtual void StartWarmup();
  virtual void Reset();
  virtual void DebugDump(DumpSink sink) const;
  virtual bool IsReadyForPublication() const;

  const SqrtElevationEkf& filter() const { return ekf_; }
  bool have_initial_fix() const { return have_initial_fix_; }
  bool in_warmup() const { return warmup_start_ns_ != 0; }

 private:
  void InitializeState(int64_t t_ns, float p0, float sigma0);
  void PropagateState(int64_t t_ns);
  bool GnssRecent(int64_t t_ns) const;
  void AcceptInitialFix();
  void CheckInitialFixTimeout(int64_t t_ns);
  void CheckState(int64_t t_ns);
  bool IsStateValid(int64_t t_ns);

  AbsoluteElevationEstimatorFilterParameters params_;
  ElevationFaultCounter* faults_;
  bool initialized_ = false;
  int64_t last_propagation_ns_ = 0;
  SqrtElevationEkf ekf_;
  bool have_gnss_ = false;
  int64_t last_gnss_ns_ = 0;
  int32_t gnss_latitude_e7_ = 0;
  int32_t gnss_longitude_e7_ = 0;
  int64_t last_poll_ns_ = 0;
  AbsoluteElevationConverter converter_;
  float altitude_storage_[5] = {};
  MovingStatisticsData altitude_stats_{};
  common::TimeSeriesLinearRegression<float, kPressureWindowCapacity> pressure_fit_{60'000'000'000};
  float initial_bias_config_hpa_ = 0.0f;
  float current_bias_config_hpa_ = 0.0f;
  // Warm-up and initial fix.
  bool warmup_start_pending_ = false;
  int64_t warmup_start_ns_ = 0;
  bool fix_timer_pending_ = false;
  int64_t fix_timer_start_ns_ = 0;
  bool have_initial_fix_ = false;
  int32_t accurate_gnss_samples_ = 0;
  float saved_bias_hpa_ = 0.0f;
  bool bias_saved_ = false;
  RateLimitedLogger timestamp_log_, pressure_log_, altitude_log_, spare_log_, state_log_;
};

}  // namespace morvel::sensors::elevation
