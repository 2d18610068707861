// Corrects magnetic samples for temperature, supply current and disturbance seen by the
// accelerometer, detects one-sample spikes, and measures the battery current that the current
// correction uses. The temperature and current corrections change a sample in place from values
// set beforehand. The haptics part holds magnetic samples until accelerometer readings on both
// sides have arrived, then passes them on oldest first through an output callback. Current
// sampling runs on a periodic timer, and a second one-shot timer delays the end of a stop so that
// a quick restart can cancel it.
#define PW_LOG_MODULE_NAME "MagComp"

#include "vek/sensors/mag/compensation.h"

#include <cmath>

#include "pw_log/log.h"

namespace vek::sensors::mag {

// Uses the outside temperature when it is both enabled and valid, else the sample's own. With
// offset 0.1, slope 0.01, reference 20 and t 25, an axis loses (0.1 + 0.2) * 25 = 7.5.
void TempCompensation::ApplySwTemperatureCorrection(Sample& s) {
  const float t = external_temp && external_temp_valid ? external_temperature : s.temperature;
  float* axes[3] = {&s.x, &s.y, &s.z};
  for (int k = 0; k < 3; ++k) {
    // The reference moves when an axis strays past the threshold, so small field changes do not
    // alter the correction. The test must come before the subtraction below, since it compares the
    // uncorrected value.
    if (std::fabs(*axes[k] - bias_reference[k]) > bias_threshold) {
      bias_reference[k] = *axes[k];
      ++bias_events[k];
    }
    *axes[k] -= (offset[k] + slope[k] * bias_reference[k]) * t;
  }
}

void CurrentCompensation::ApplyCompensation(Sample& s) const {
  if (!enable) return;
  s.x -= current * coefficients[0];
  s.y -= current * coefficients[1];
  s.z -= current * coefficients[2];
}

// --- haptics -----------------------------------------------------------------

void HapticsCompensation::OnAccelData(const imu::ThreeAxesSample& a) {
  // The newest reading sits at the front, so the back holds the one to drop. CompensateSample
  // relies on this order.
  if (accel_.full()) accel_.pop_back();
  accel_.push_front(a);
  (void)ProcessSamples();
}

vud::VudErr HapticsCompensation::OnMagData(const Sample& m) {
  if (mag_.full()) {
    mag_.pop_front();
    if (overflows++ % kOverflowLogEvery == 0)
      PW_LOG_WARN("Haptics compensation mag buffer overflow");
  }
  mag_.push_back(m);
  if (mag_.size() > high_water) high_water = static_cast<uint32_t>(mag_.size());
  return ProcessSamples();
}

// Works oldest first and stops at the first sample that cannot be finished. A sample leaves the
// buffer after the output has accepted it, so one that failed or had no output stays at the front
// and is tried again when either kind of data next arrives.
vud::VudErr HapticsCompensation::ProcessSamples() {
  while (!mag_.empty()) {
    const Result r = CompensateSample(mag_.front());
    if (!r.valid) return vud::kErrNone;  // wait for more accelerometer data
    if (!output_) return vud::kErrInvalidState;
    const vud::VudErr err = output_(r.sample);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Error sending compensated mag sample", static_cast<int>(err));
      return err;
    }
    mag_.pop_front();
  }
  return vud::kErrNone;
}

// A sample later than the newest accelerometer reading must wait. Otherwise the search runs from
// the newest pair back: with readings at 40 and 20, a sample at 30 falls in the first pair and
// gets their midpoint. A sample that no pair brackets uses the oldest reading and is counted, so
// it does not hold up the queue.
HapticsCompensation::Result HapticsCompensation::CompensateSample(const Sample& m) {
  if (accel_.size() < 2 || m.time > accel_.front().timestamp) return {m, false};
  for (size_t i = 0; i + 1 < accel_.size(); ++i) {
    const imu::ThreeAxesSample& newer = accel_[i];
    const imu::ThreeAxesSample& older = accel_[i + 1];
    if (older.timestamp <= m.time && m.time <= newer.timestamp) {
      if (i + 1 > deepest_pair) deepest_pair = static_cast<uint32_t>(i + 1);
      return {TransformAndOffset(Interpolate(older, newer, m.time), m), true};
    }
  }
  ++older_than_accel;
  return {TransformAndOffset(accel_.back(), m), true};
}

imu::ThreeAxesSample HapticsCompensation::Interpolate(const imu::ThreeAxesSample& older,
                                                      const imu::ThreeAxesSample& newer,
                                                      uint64_t t) {
  if (older.timestamp == newer.timestamp) return newer;
  // Converting before subtracting lets a time earlier than the older reading come out negative,
  // where unsigned arithmetic would wrap to a huge value. The clamps below then hold the result at
  // the end points.
  const double span = static_cast<double>(newer.timestamp) - static_cast<double>(older.timestamp);
  const float f =
      static_cast<float>((static_cast<double>(t) - static_cast<double>(older.timestamp)) / span);
  if (f <= 0) return {t, older.x, older.y, older.z};
  if (f >= 1) return {t, newer.x, newer.y, newer.z};
  return {t, older.x + (newer.x - older.x) * f, older.y + (newer.y - older.y) * f,
          older.z + (newer.z - older.z) * f};
}

Sample HapticsCompensation::TransformAndOffset(const imu::ThreeAxesSample& a,
                                               const Sample& m) const {
  // The transform is a 3x3 matrix stored row by row. Starting from a copy carries the time and
  // temperature through unchanged.
  Sample out = m;
  out.x = m.x - (transform[0] * a.x + transform[1] * a.y + transform[2] * a.z);
  out.y = m.y - (transform[3] * a.x + transform[4] * a.y + transform[5] * a.z);
  out.z = m.z - (transform[6] * a.x + transform[7] * a.y + transform[8] * a.z);
  return out;
}

// --- spikes --------------------------------------------------------------------

void SpikeDetector::Reset() {
  initialized = false;
  previous = 0;
  before_previous = 0;
  // All ones marks the remembered steps as jumps, so a quiet step must be seen before Update can
  // match quiet, jump, jump.
  jump_history = 0xFF;
  sign_history = 0;
}

// Reports a spike on the sample that returns, one after the outlier. With threshold 30, the values
// 0, 0, 50, 0 give quiet, jump, jump (011), opposite signs, and an end value equal to the one
// before the outlier. A lasting step such as 0, 0, 50, 50 has a single jump and does not match.
bool SpikeDetector::Update(float v) {
  if (!initialized) {
    previous = before_previous = v;
    initialized = true;
    return false;
  }
  const float d = v - previous;
  sign_history = static_cast<uint8_t>((sign_history << 1) | (d < 0 ? 1 : 0));
  jump_history = static_cast<uint8_t>((jump_history << 1) | (std::fabs(d) > threshold ? 1 : 0));
  const bool spike = (jump_history & 7) == 3 && ((sign_history ^ (sign_history >> 1)) & 1) == 1 &&
                     std::fabs(v - before_previous) < threshold;
  before_previous = previous;
  previous = v;
  return spike;
}

std::bitset<3> MagSpikeDetector::Update(const Sample& s) {
  std::bitset<3> out;
  out[0] = axes[0].Update(s.x);
  out[1] = axes[1].Update(s.y);
  out[2] = axes[2].Update(s.z);
  return out;
}

}  // namespace vek::sensors::mag

namespace vek::sensors::mag::mmc3630 {
namespace {
using vud::VudErr;
constexpr const char* kInputNames[] = {"XBG: Instantaneous current",
                                       "XBG: Last burst average current", "BCL: IADC current"};
const char* InputName(uint8_t input) { return input < 3 ? kInputNames[input] : "none"; }
}  // namespace

Pmic::Pmic(CurrentProvider& provider) : provider_(provider) {}

Pmic::~Pmic() {
  // Both timers carry a raw pointer to this object, so they must be cancelled before it goes away.
  if (sample_timer_) sample_timer_->Cancel();
  if (shutdown_timer_) shutdown_timer_->Cancel();
}

VudErr Pmic::Init() {
  debug_counter_ = 0;
  movingAverageInitialize(&average_, storage_, window_);
  return vud::kErrNone;
}

// Settings take effect one at a time, so a missing key leaves those read before it in force. A
// window of 0, or one equal to the current window, leaves the filter and its history alone.
VudErr Pmic::LoadProperties(vud::VudRegistryNode* node) {
  int debug = 0;
  VudErr err = node->GetPropValue("cc_debug", &debug);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: error reading current compensation debug mode", static_cast<int>(err));
    return err;
  }
  debug_ = debug != 0;
  int input = 0;
  if ((err = node->GetPropValue("cc_input", &input)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: error reading current compensation input", static_cast<int>(err));
    return err;
  }
  input_ = static_cast<uint8_t>(input);
  PW_LOG_INFO("Set current compensation input to: %s", InputName(input_));
  unsigned int window = 0;
  if ((err = node->GetPropValue("pmic_window", &window)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: error reading filter depth", static_cast<int>(err));
    return err;
  }
  // The filter holds kMaxWindow readings: a deeper window would run past
  // its storage, so it is refused and the previous one kept.
  if (window > kMaxWindow) {
    PW_LOG_ERROR("Current filter depth %u above %u refused, keeping %u",
                 static_cast<unsigned>(window), static_cast<unsigned>(kMaxWindow),
                 static_cast<unsigned>(window_));
  } else if (window != window_ && window != 0) {
    window_ = window;
    movingAverageInitialize(&average_, storage_, window_);
    PW_LOG_INFO("Current filter depth = %zu", static_cast<size_t>(window_));
  }
  int period_ms = 0;
  if ((err = node->GetPropValue("pmic_period_ms", &period_ms)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: error reading PMIC sample period", static_cast<int>(err));
    return err;
  }
  // Comparing as int raises a negative period to the minimum instead of letting the cast turn it
  // into a huge one.
  const uint64_t ms =
      period_ms <= static_cast<int>(kMinPeriodMs) ? kMinPeriodMs : static_cast<uint64_t>(period_ms);
  period_ns_ = ms * 1'000'000ull;
  return vud::kErrNone;
}

// Returns a code in which 0 means configured. The device's property loading tells 12 apart from
// the other failures in its log.
uint32_t Pmic::IsBclConfigured() {
  const pw::Status status = provider_.VerifyHardwareConfiguration();
  if (status.ok()) return 0;
  return status.IsOutOfRange() ? 12 : 1;
}

VudErr Pmic::UpdateCurrent() {
  pw::Result<float> value = pw::Status::NotFound();
  switch (input_) {
    case 0:
      value = provider_.GetInstantBattCurrentMa();
      break;
    case 1:
      value = provider_.GetBattGaugeAveragedCurrentMa();
      break;
    case 2:
      value = provider_.GetBattGaugeInstantCurrentMa();
      break;
    default:
      value = 0.0f;
      break;
  }
  // A failed read leaves the last current and filter output in place, so compensation goes on with
  // the older value.
  if (!value.ok()) {
    sampling_errors_.Increment();
    return vud::kErrFailure;
  }
  sample_count_.Increment();
  current_ = *value;
  current_metric_.Set(current_);
  if (window_ == 0) {
    filtered_current_ = current_;
  } else {
    movingAverageUpdate(&average_, current_);
    filtered_current_ = movingAverageOutput(&average_);
    filtered_metric_.Set(filtered_current_);
  }
  return vud::kErrNone;
}

VudErr Pmic::StartSampling(uint64_t period_ns) {
  if (sampling_ && period_ns == period_ns_) {
    restarts_.Increment();
    return vud::kErrNone;
  }
  if (stop_pending_) {
    stop_pending_ = false;
    if (shutdown_timer_) shutdown_timer_->Cancel();
    cancelled_stops_.Increment();
  } else {
    starts_.Increment();
  }
  // Fills the whole window with new readings, so that the first filtered value does not mix in
  // readings from before the start.
  for (uint32_t n = 0; n < window_; ++n) (void)UpdateCurrent();
  const VudErr err = vud::VudTimer::AddTimer(period_ns, vud::VudTimer::kPeriodic, worker_.get(),
                                             &Pmic::OnSampleTimer, this, &sample_timer_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to allocate PMIC sample timer", static_cast<int>(err));
    return err;
  }
  PW_LOG_INFO("Start PMIC sampling: %lluns", static_cast<unsigned long long>(period_ns));
  sampling_ = true;
  return vud::kErrNone;
}

void Pmic::SampleTimerHandler() {
  (void)UpdateCurrent();
  if (debug_ && debug_counter_++ % (kDebugLogSkip + 1) == 0) {
    PW_LOG_INFO("PMIC: Unfiltered current:%.3fmA, filtered current:%.3fmA, Input=%d (%s)",
                static_cast<double>(current_), static_cast<double>(filtered_current_), input_,
                InputName(input_));
  }
}

// Sampling ends at once, but the stop is counted after the shutdown delay. A start within that
// delay withdraws it and is counted as a cancelled stop, not as a new start.
VudErr Pmic::StopSampling() {
  if (!sampling_) return vud::kErrNone;
  sampling_ = false;
  if (sample_timer_) sample_timer_->Cancel();
  const VudErr err =
      vud::VudTimer::AddTimer(kShutdownDelayNs, vud::VudTimer::kOneShot, worker_.get(),
                              &Pmic::OnShutdownTimer, this, &shutdown_timer_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to allocate PMIC shutdown timer", static_cast<int>(err));
    return err;
  }
  stop_pending_ = true;
  return vud::kErrNone;
}

void Pmic::ShutdownTimerHandler() {
  // StartSampling may have withdrawn the stop when this callback was already due.
  if (!stop_pending_) return;
  stop_pending_ = false;
  stops_.Increment();
}

}  // namespace vek::sensors::mag::mmc3630
