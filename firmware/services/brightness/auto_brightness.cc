// Turns ambient light readings into display brightness. A reading first passes the leakage
// debounce, which holds it back shortly after a display change, and is then stored and announced
// as an event. ProcessEvent takes the stored reading to the algorithm, which drops it while the
// light stays inside a band around the last used level, delays darkening, and reads the brightness
// from the active curve for the result callback. Timers also come back as events, so the
// algorithm's own state has no lock and relies on events being processed one at a time. A separate
// singleton keeps a short-lived lower bound for the lux value.
#define PW_LOG_MODULE_NAME "AUTOBRT"

#include "vek/mf_services/brightness/auto_brightness.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "pw_log/log.h"

namespace vek::mf_services::auto_brightness {
namespace {

// One step of a table sorted by rising lux; the coefficient holds from this lux up to the next
// entry.
struct CoefEntry {
  float lux;
  float coef;
};
constexpr size_t kCoefEntries = 6;
// Coefficients shrink as the light grows, since a given relative change matters less in the dark.
// At each step darkening needs a larger change than brightening.
constexpr CoefEntry kDarkeningCoefTable[kCoefEntries] = {{2, 0.5f},    {10, 0.4f},  {20, 0.35f},
                                                         {100, 0.25f}, {400, 0.2f}, {1000, 0.15f}};
constexpr CoefEntry kBrighteningCoefTable[kCoefEntries] = {{2, 0.45f},  {10, 0.35f},  {20, 0.3f},
                                                           {100, 0.2f}, {400, 0.15f}, {1000, 0.1f}};

constexpr uint64_t kSensorPeriodNs = 1'000'000'000;
constexpr float kDimLux = 10.0f;
// A reading less than this far from the last forwarded one is not forwarded.
constexpr float kSameLux = 1.0f;
// Relative change above which a held reading is logged; it does not affect what is forwarded.
constexpr float kFluctuation = 0.4f;

// The coefficient of the last entry at or below `lux` (2 < lux < 1000).
std::optional<float> FindCoef(const CoefEntry (&table)[kCoefEntries], float lux) {
  // Starting at 1 keeps i - 1 inside the table. For 50 lux the first larger entry is 100, so the
  // entry for 20 applies: 0.35 for darkening, 0.3 for brightening.
  for (size_t i = 1; i < kCoefEntries; ++i) {
    if (lux < table[i].lux) return table[i - 1].coef;
  }
  // NaN ends here, because each comparison with it is false.
  return std::nullopt;
}

// A time that lies ahead of now counts as age 0; the unsigned subtraction would otherwise wrap to
// a huge age.
uint64_t NsSince(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

// Whether `index` ends a segment of a curve of `length` points (the segment is
// index - 1 .. index); logs the fallback when it does not.
bool SegmentInCurve(float lux, size_t length, size_t index) {
  // Index 0 has no point before it, and index - 1 would wrap around.
  if (index != 0 && index < length) return true;
  PW_LOG_ERROR(
      "Cannot determine brightness value for lux=%.1f (curve_len=%zu, index=%d), returning "
      "default brightness=%d",
      static_cast<double>(lux), length, static_cast<int>(index),
      static_cast<int>(brightness::kFallbackBrightness));
  return false;
}

}  // namespace

chrono::SteadyClock::duration MicrosecondsToTicks(uint64_t us) {
  // Rounds up, so a wait is never shorter than asked for: 1 us becomes 1 tick, and 1,000,000 us
  // exactly 32768.
  return chrono::SteadyClock::duration((us * 32768 + 999'999) / 1'000'000);
}

// ---- BrightnessCurve ----

bool BrightnessCurve::ConfigureCurve(const BrightnessCurveControlPoint* points, size_t count) {
  // The negated comparisons also reject NaN. The first brightness must be above zero because the
  // logarithmic interpolation divides by it. True is returned only when a new curve was stored;
  // false means rejected or unchanged, and valid() tells whether the curve can be used.
  if (count < 2 || count > kMaxCurvePoints || !(points[0].lux >= 0) ||
      !(points[0].brightness > 0)) {
    PW_LOG_ERROR("Invalid params: len=%zu (min=2, max=%d), 1st point: {lux=%.2f, brightness=%.2f})",
                 count, static_cast<int>(kMaxCurvePoints),
                 count > 0 ? static_cast<double>(points[0].lux) : 0.0,
                 count > 0 ? static_cast<double>(points[0].brightness) : 0.0);
    valid_ = false;
    return false;
  }
  for (size_t i = 1; i < count; ++i) {
    // Lux must rise strictly, since its differences are divisors, while equal neighbouring
    // brightness values are allowed.
    if (!(points[i].lux > points[i - 1].lux) ||
        !(points[i].brightness >= points[i - 1].brightness)) {
      PW_LOG_ERROR(
          "Curve not strictly increasing: point[%d]: {lux=%.2f, brightness=%.2f}, point[%d]: "
          "{lux=%.2f, brightness=%.2f}",
          static_cast<int>(i - 1), static_cast<double>(points[i - 1].lux),
          static_cast<double>(points[i - 1].brightness), static_cast<int>(i),
          static_cast<double>(points[i].lux), static_cast<double>(points[i].brightness));
      valid_ = false;
      return false;
    }
  }
  // A curve equal to the stored one is no change, which spares the caller a needless new
  // evaluation.
  if (count == length_ && std::memcmp(points, points_, count * sizeof(points[0])) == 0) {
    return false;
  }
  std::memcpy(points_, points, count * sizeof(points[0]));
  length_ = count;
  // The tangents are computed from points_ and length_, so this has to follow the copy.
  if (mode_ == InterpolateMode::kCubicSpline && !CalculateCubicSplineTangents()) {
    valid_ = false;
    return false;
  }
  valid_ = true;
  return true;
}

// Builds slopes for a monotone cubic: averages of the neighbouring secants, then limited so that
// the curve does not overshoot between points and brightness never falls while the light rises.
bool BrightnessCurve::CalculateCubicSplineTangents() {
  const size_t n = length_;
  float secants[kMaxCurvePoints] = {};
  for (size_t k = 0; k + 1 < n; ++k) {
    const float step = points_[k + 1].lux - points_[k].lux;
    if (!(step > 0)) {
      PW_LOG_ERROR(
          "CalculateCubicSplineTangents: the curve must all have strictly increasing lux values");
      return false;
    }
    secants[k] = (points_[k + 1].brightness - points_[k].brightness) / step;
  }
  // The end points have a secant on one side only and take it as it is.
  tangents_[0] = secants[0];
  for (size_t k = 1; k + 1 < n; ++k) tangents_[k] = (secants[k - 1] + secants[k]) / 2;
  tangents_[n - 1] = secants[n - 2];
  for (size_t k = 0; k + 1 < n; ++k) {
    // Two points of equal brightness need a zero slope at both ends, or the cubic would bulge
    // between them. This also avoids dividing by zero below.
    if (secants[k] == 0 || std::isnan(secants[k])) {
      tangents_[k] = 0;
      tangents_[k + 1] = 0;
      continue;
    }
    const float alpha = tangents_[k] / secants[k];
    const float beta = tangents_[k + 1] / secants[k];
    if (alpha < 0 || beta < 0) {
      PW_LOG_ERROR("CalculateCubicSplineTangents: the curve must have monotonic brightness values");
      return false;
    }
    // Keeping the two slope ratios within a circle of radius 3 is enough for a monotone segment.
    // With secants 1 and 10 the middle tangent is 5.5, so the first segment has ratios 1 and 5.5,
    // h is about 5.59, and they shrink to about 0.54 and 2.95.
    const float h = std::hypot(alpha, beta);
    if (h > 3) {
      tangents_[k] *= 3 / h;
      tangents_[k + 1] *= 3 / h;
    }
  }
  return true;
}

float BrightnessCurve::GetBrightness(float lux) const {
  if (length_ == 0 || !valid_) {
    PW_LOG_WARN("Invalid curve (len=%zu), returning default brightness=%d", length_,
                static_cast<int>(brightness::kFallbackBrightness));
    return brightness::kFallbackBrightness;
  }
  // Outside the curve the end values hold; nothing is extrapolated. Past these two lines index can
  // no longer be 0.
  if (lux <= points_[0].lux) return points_[0].brightness;
  if (lux >= points_[length_ - 1].lux) return points_[length_ - 1].brightness;
  // Only the curve's own points: those past its length are left from an
  // earlier, longer curve.
  size_t index = length_;
  for (size_t i = 0; i < length_; ++i) {
    if (points_[i].lux == lux) return points_[i].brightness;
    if (points_[i].lux > lux) {
      index = i;
      break;
    }
  }
  // Reached with index still at length_ when lux is NaN, which then gives the fallback brightness.
  if (!SegmentInCurve(lux, length_, index)) return brightness::kFallbackBrightness;
  const BrightnessCurveControlPoint& p0 = points_[index - 1];
  const BrightnessCurveControlPoint& p1 = points_[index];
  switch (mode_) {
    case InterpolateMode::kLinear:
      // From {10, 20} to {20, 40}, 15 lux gives 20 + 5 x 20 / 10 = 30.
      return p0.brightness + (lux - p0.lux) * (p1.brightness - p0.brightness) / (p1.lux - p0.lux);
    case InterpolateMode::kCubicSpline:
      return CubicSplineInterpolate(lux, index);
    default:
      return LogarithmicInterpolate(lux, p0, p1);
  }
}

float BrightnessCurve::CubicSplineInterpolate(float lux, size_t index) const {
  if (!SegmentInCurve(lux, length_, index)) return brightness::kFallbackBrightness;
  const BrightnessCurveControlPoint& p0 = points_[index - 1];
  const BrightnessCurveControlPoint& p1 = points_[index];
  const float delta = p1.lux - p0.lux;
  // Position within the segment, 0 at p0 and 1 at p1. The slopes are per lux, so they are
  // multiplied by delta below to fit this scale.
  const float t = (lux - p0.lux) / delta;
  const float m0 = tangents_[index - 1];
  const float m1 = tangents_[index];
  // Cubic Hermite form: it gives p0's brightness at t = 0 and p1's at t = 1. At t = 0.5 it is
  // their mean plus delta x (m0 - m1) / 8.
  return p0.brightness * (1 + 2 * t) * (1 - t) * (1 - t) + delta * m0 * t * (1 - t) * (1 - t) +
         p1.brightness * t * t * (3 - 2 * t) + delta * m1 * t * t * (t - 1);
}

// Interpolates evenly in the logarithm of both lux and brightness. From {10, 20} to {1000, 80},
// 100 lux is half way (log 10 / log 100), giving 20 x 4^0.5 = 40.
float BrightnessCurve::LogarithmicInterpolate(float lux, const BrightnessCurveControlPoint& p0,
                                              const BrightnessCurveControlPoint& p1) {
  // No ratio to zero exists, so a first point at 0 lux is treated as 0.1.
  const float a = p0.lux == 0 ? 0.1f : p0.lux;
  const float x_ratio = lux / a;
  const float end_ratio = p1.lux / a;
  float power = 0;
  // An end ratio of 1 has logarithm 0 and would divide by zero; the power then stays 0 and p0's
  // brightness results.
  if (x_ratio > 0 && end_ratio > 0 && end_ratio != 1) {
    power = std::log2(x_ratio) / std::log2(end_ratio);
  }
  return p0.brightness * std::pow(p1.brightness / p0.brightness, power);
}

// ---- AlsThresholding ----

void AlsThresholding::ComputesNewThresholds(float lux) {
  // Sets the band that the light must leave before the brightness is computed again. 100 lux has
  // coefficients 0.25 and 0.2, so the band runs from about 75 to 120.
  float darkening;
  float brightening;
  if (lux <= 2) {
    darkening = kDarkeningCoefTable[0].coef;
    brightening = kBrighteningCoefTable[0].coef;
  } else if (lux >= 1000) {
    darkening = kDarkeningCoefTable[kCoefEntries - 1].coef;
    brightening = kBrighteningCoefTable[kCoefEntries - 1].coef;
  } else {
    const std::optional<float> d = FindCoef(kDarkeningCoefTable, lux);
    const std::optional<float> b = FindCoef(kBrighteningCoefTable, lux);
    if (!d.has_value()) {
      PW_LOG_ERROR("Invalid darkening coef for lux=%.1f", static_cast<double>(lux));
      // Keeps the previous band; this happens for NaN, which fails both range checks above.
      return;
    }
    if (!b.has_value()) {
      PW_LOG_ERROR("Invalid brightening coef for lux=%.1f", static_cast<double>(lux));
      return;
    }
    darkening = *d;
    brightening = *b;
  }
  brightening_ = lux * (1 + brightening);
  darkening_ = lux * (1 - darkening);
}

void AlsThresholding::Reset() { *this = AlsThresholding(); }

// ---- AutoBrightnessAlgorithm ----

pw::Status AutoBrightnessAlgorithm::Init() {
  return InitAlsSensor() ? pw::OkStatus() : pw::Status::Internal();
}

// On a running algorithm this does not start the sensor again, but it still forgets the last
// result and the band, so the next sample is judged afresh. running_ is set only once the sensor
// has started.
pw::Status AutoBrightnessAlgorithm::Start() {
  if (!running_ && !StartAlsSensor()) return pw::Status::Internal();
  last_result_.reset();
  thresholds_.Reset();
  running_ = true;
  return pw::OkStatus();
}

pw::Status AutoBrightnessAlgorithm::Stop() {
  // Must come first, since the next call does nothing while running_ is true.
  running_ = false;
  InvalidateLastAlsSampleIfNeeded();
  StopDebounceTimer();
  // A time-out event that is already scheduled then finds no pending sample and does nothing.
  pending_darkening_.reset();
  return StopAlsSensor() ? pw::OkStatus() : pw::Status::Internal();
}

bool AutoBrightnessAlgorithm::SetBrightnessCurve(const BrightnessConfiguration& configuration,
                                                 bool nbm_mode, bool aod_enabled) {
  const size_t length = configuration.curve_len;
  if (length > kMaxCurvePoints) {
    PW_LOG_ERROR("SetBrightnessCurve: invalid curve length = %d", static_cast<int>(length));
    return false;
  }
  BrightnessCurveControlPoint points[kMaxCurvePoints] = {};
  bool changed = false;
  // The AOD curve is only replaced while AOD is enabled; otherwise it keeps its earlier points.
  if (aod_enabled) {
    for (size_t i = 0; i < length; ++i) {
      points[i] = {configuration.lux[i], configuration.aod_brightness[i]};
    }
    if (aod_curve_.ConfigureCurve(points, length)) {
      changed = true;
      PW_LOG_INFO("AOD curve updated with len = %d - Curve[0] = {%.2f,%.2f}",
                  static_cast<int>(length), static_cast<double>(points[0].lux),
                  static_cast<double>(points[0].brightness));
    }
  }
  for (size_t i = 0; i < length; ++i) {
    points[i] = {configuration.lux[i], configuration.nbm_brightness[i]};
  }
  if (nbm_curve_.ConfigureCurve(points, length)) {
    changed = true;
    PW_LOG_INFO("NBM curve updated with len = %d - Curve[0] = {%.2f,%.2f}",
                static_cast<int>(length), static_cast<double>(points[0].lux),
                static_cast<double>(points[0].brightness));
  }
  // The NBM curve takes precedence over the AOD curve. With neither mode, no curve is active and
  // samples are only remembered.
  const BrightnessCurve* active = nbm_mode ? &nbm_curve_ : aod_enabled ? &aod_curve_ : nullptr;
  const bool switched = active != active_curve_;
  if (switched) {
    PW_LOG_INFO("Switching primary curve to %s", active == &nbm_curve_   ? "NBM"
                                                 : active == &aod_curve_ ? "AOD"
                                                                         : "OFF");
    active_curve_ = active;
  }
  if (switched || changed) {
    const uint64_t now = GetCurrentSystemTimestampNs();
    curve_changed_ = true;
    curve_changed_ns_ = now;
    InvalidateLastAlsSampleIfNeeded();
    std::optional<float> lux;
    // The lux behind the last result is preferred to the newest sample, which may be a darkening
    // still being delayed. The new curve is thus applied to the light the display already follows.
    if (last_result_.has_value()) {
      lux = last_result_->lux;
    } else if (last_als_.has_value()) {
      lux = last_als_->lux;
    }
    if (running_ && lux.has_value()) {
      // Without a last result there is no darkening delay and no comparison with the old
      // brightness, so the new value is reported even when it is the same.
      last_result_.reset();
      thresholds_.Reset();
      // Put aside because the evaluation below would take its timestamp as reference and then
      // clear it.
      const std::optional<AlsSample> aside = pending_darkening_;
      pending_darkening_.reset();
      ProcessAlsSample({now, *lux});
      if (aside.has_value()) {
        // The delayed darkening returns with its original time, so the change of curve does not
        // restart its wait. Only the rest is waited for, but at least kMinDarkeningDebounceNs,
        // rounded up to whole microseconds.
        pending_darkening_ = aside;
        StopDebounceTimer();
        const uint64_t elapsed = NsSince(now, aside->timestamp_ns);
        const uint64_t left =
            darkening_debounce_ns_ > elapsed ? darkening_debounce_ns_ - elapsed : 0;
        StartDebounceTimer((std::max(left, kMinDarkeningDebounceNs) + 999) / 1000);
      }
    }
  }
  // No active curve means that both modes are off, so this returns true: switching off succeeds.
  if (active_curve_ == nullptr) return !aod_enabled;
  return active_curve_->valid();
}

void AutoBrightnessAlgorithm::ProcessAlsSample(const AlsSample& sample) {
  // Stored before the curve check, so a curve that is set later can be applied to the latest light
  // at once.
  last_als_ = sample;
  if (active_curve_ == nullptr) return;
  const uint64_t now = GetCurrentSystemTimestampNs();
  if (curve_changed_ && NsSince(now, curve_changed_ns_) > kCurveChangeWindowNs) {
    curve_changed_ = false;
  }
  const bool palm_down_recent =
      palm_down_ns_.has_value() && NsSince(now, *palm_down_ns_) <= kPalmDownWindowNs;
  // The palm event counts for one sample only, whether or not it was recent.
  palm_down_ns_.reset();
  if (take_display_control_) {
    take_display_control_ = false;
    // The first sample after the MCU takes the display just centres the band on the current light,
    // so the brightness stays until the light really changes. A recent palm-down or curve change
    // skips this and evaluates at once.
    if (!palm_down_recent && !curve_changed_) {
      thresholds_.ComputesNewThresholds(sample.lux);
      return;
    }
  }
  const std::optional<Result> result = CalculateDisplayAutoBrightness(sample);
  if (result.has_value()) {
    // Compared as whole numbers. An equal brightness is not reported again, but the result is
    // still stored, with its newer lux.
    const bool same = last_result_.has_value() && static_cast<uint32_t>(last_result_->brightness) ==
                                                      static_cast<uint32_t>(result->brightness);
    last_result_ = result;
    if (!same && result_callback_) result_callback_(*result);
  }
  curve_changed_ = false;
}

std::optional<Result> AutoBrightnessAlgorithm::CalculateDisplayAutoBrightness(
    const AlsSample& sample) {
  // Light back inside the band ends a waiting darkening, so a short shadow never dims the display.
  if (!thresholds_.IsCrossingThresholds(sample.lux)) {
    StopDebounceTimer();
    pending_darkening_.reset();
    return std::nullopt;
  }
  const uint64_t now = GetCurrentSystemTimestampNs();
  // Later dark samples keep the time of the first one, so the delay counts from when the darkening
  // began: begun at 10.0 s and seen again at 10.4 s, elapsed is 0.4 s, not 0.
  const uint64_t reference =
      pending_darkening_.has_value() ? pending_darkening_->timestamp_ns : sample.timestamp_ns;
  const uint64_t elapsed = NsSince(now, reference);
  // Only darkening waits. Brightening acts at once, and so does the first sample, which has no
  // earlier result to hold on to.
  if (last_result_.has_value() && sample.lux < thresholds_.darkening() &&
      elapsed < darkening_debounce_ns_) {
    pending_darkening_ = AlsSample{reference, sample.lux};
    // Rounded up, as a timer that fired early would find the delay not yet over and have to be
    // armed again.
    StartDebounceTimer((darkening_debounce_ns_ - elapsed + 999) / 1000);
    return std::nullopt;
  }
  StopDebounceTimer();
  pending_darkening_.reset();
  thresholds_.ComputesNewThresholds(sample.lux);
  // ProcessAlsSample has already returned if there is no active curve. An invalid curve gives the
  // fallback brightness here.
  const float brightness = std::round(active_curve_->GetBrightness(sample.lux));
  return Result{brightness, sample.lux, now};
}

void AutoBrightnessAlgorithm::ProcessDebounceTimerExpiredEvent() {
  if (pending_darkening_.has_value()) {
    // Copied because the evaluation resets pending_darkening_ while it still uses the sample. The
    // sample keeps its old timestamp, so the delay now counts as over and it goes through.
    const AlsSample pending = *pending_darkening_;
    ProcessAlsSample(pending);
  }
}

std::optional<float> AutoBrightnessAlgorithm::GetLastProcessedLux() const {
  if (!last_als_.has_value()) return std::nullopt;
  return last_als_->lux;
}

// Reads the NBM curve whichever curve is active, so it can be asked before a switch to it.
std::optional<float> AutoBrightnessAlgorithm::GetNbmBrightnessFromLastAls() const {
  if (!last_als_.has_value()) return std::nullopt;
  return nbm_curve_.GetBrightness(last_als_->lux);
}

void AutoBrightnessAlgorithm::InvalidateLastAlsSampleIfNeeded() {
  // A running algorithm keeps its last sample however old; the age limit applies only once it is
  // stopped.
  if (running_ || !last_als_.has_value()) return;
  if (NsSince(GetCurrentSystemTimestampNs(), last_als_->timestamp_ns) > kLastSampleLifetimeNs) {
    last_als_.reset();
  }
}

// ---- DisplayLeakageDebounce ----

DisplayLeakageDebounce::DisplayLeakageDebounce(Output&& output)
    : output_(std::move(output)), timer_([this](chrono::SteadyClock::time_point) { OnTimer(); }) {}

// With no forwarded lux and no display change on record, the first sample passes straight through.
void DisplayLeakageDebounce::Start() {
  std::lock_guard lock(lock_);
  pending_.reset();
  mode_changed_.reset();
  brightness_changed_.reset();
  last_forwarded_lux_.reset();
}

void DisplayLeakageDebounce::OnDisplayModeChange() {
  std::lock_guard lock(lock_);
  mode_changed_ = chrono::SteadyClock::now();
}

void DisplayLeakageDebounce::OnDisplayBrightnessChange() {
  std::lock_guard lock(lock_);
  brightness_changed_ = chrono::SteadyClock::now();
}

void DisplayLeakageDebounce::OnTimer() {
  std::optional<AlsSample> pending;
  {
    std::lock_guard lock(lock_);
    // Copied under the lock and handed on after it is released, because OnAlsSample takes the same
    // lock.
    pending = pending_;
  }
  if (pending.has_value()) OnAlsSample(*pending);
}

// Holds a sample back while a display change is younger than the window, and forwards it
// otherwise. The timer sends a held sample through here again, so it can be held once more if the
// display has changed in the meantime.
void DisplayLeakageDebounce::OnAlsSample(const AlsSample& sample) {
  timer_.Cancel();
  chrono::SteadyClock::duration window;
  {
    std::lock_guard lock(lock_);
    // Cleared before the comparison below, so a return to the forwarded level discards the held
    // sample: with 50 forwarded and 80 held, 50.5 leaves nothing to send.
    pending_.reset();
    if (last_forwarded_lux_.has_value() &&
        std::fabs(*last_forwarded_lux_ - sample.lux) < kSameLux) {
      return;
    }
    // The dim window applies only if both this sample and the last forwarded one, if there is one,
    // are below 10 lux.
    const bool dim = sample.lux < kDimLux &&
                     (!last_forwarded_lux_.has_value() || *last_forwarded_lux_ < kDimLux);
    window = dim ? kDimWindow : kWindow;
    const chrono::SteadyClock::time_point now = chrono::SteadyClock::now();
    const auto recent = [&](const std::optional<chrono::SteadyClock::time_point>& at) {
      return at.has_value() && now - *at < window;
    };
    if (recent(mode_changed_) || recent(brightness_changed_)) {
      pending_ = sample;
      // Logging only: from 100 to 150 lux is a change of 0.5, above the limit of 0.4.
      if (!dim && last_forwarded_lux_.has_value() && *last_forwarded_lux_ > 0 &&
          std::fabs(*last_forwarded_lux_ - sample.lux) / *last_forwarded_lux_ > kFluctuation) {
        PW_LOG_INFO("Potential ALS fluctuation: %.2f lux", static_cast<double>(sample.lux));
      }
    } else {
      last_forwarded_lux_ = sample.lux;
    }
  }
  bool held;
  {
    std::lock_guard lock(lock_);
    held = pending_.has_value();
  }
  if (held) {
    // A full window from now is enough, as the display change lies before now and will have aged
    // out by then.
    timer_.InvokeAfter(window);
  } else if (output_) {
    // Called without the lock, so the receiver may take locks of its own or call back into this
    // object.
    output_(sample);
  }
}

// ---- AutoBrightnessAlgorithmImpl ----

AutoBrightnessAlgorithmImpl::AutoBrightnessAlgorithmImpl(brightness::LightSensorPort& sensor,
                                                         EventScheduler&& scheduler,
                                                         ResultCallback&& callback)
    : AutoBrightnessAlgorithm(std::move(callback)),
      sensor_(sensor),
      scheduler_(std::move(scheduler)),
      debounce_timer_([this](chrono::SteadyClock::time_point) {
        // The timer only schedules an event; the darkening itself is handled in ProcessEvent with
        // the other events.
        ScheduleEvent(AutoBrightnessEvent::kOnDebounceTimerExpiredEvent);
      }),
      leakage_([this](const AlsSample& sample) {
        {
          // Released before the event is scheduled, since a scheduler that runs ProcessEvent at
          // once would take this lock again.
          std::lock_guard lock(observed_lock_);
          last_observed_ = sample;
        }
        ScheduleEvent(AutoBrightnessEvent::kOnAlsSample);
      }) {}

void AutoBrightnessAlgorithmImpl::ScheduleEvent(AutoBrightnessEvent event) {
  if (!scheduler_) {
    PW_LOG_ERROR("Event scheduler not available");
    return;
  }
  scheduler_(event);
}

void AutoBrightnessAlgorithmImpl::ProcessEvent(
    AutoBrightnessEvent event, const std::optional<AutoBrightnessEventPayload>& payload) {
  switch (event) {
    case AutoBrightnessEvent::kOnAlsSample: {
      std::optional<AlsSample> observed;
      {
        std::lock_guard lock(observed_lock_);
        // The event carries no sample, so the newest one is read here. If two samples arrive
        // before the first event is processed, both events see the second.
        observed = last_observed_;
      }
      if (!observed.has_value()) {
        PW_LOG_ERROR("kOnAlsSample event received with empty last_observed_als_");
        return;
      }
      ProcessAlsSample(*observed);
      return;
    }
    case AutoBrightnessEvent::kOnPalmDownEvent:
      if (!payload.has_value() || !payload->timestamp_ns.has_value()) {
        PW_LOG_ERROR("kOnPalmDownEvent event received with empty payload");
        return;
      }
      ProcessPalmDownEvent(*payload->timestamp_ns);
      return;
    case AutoBrightnessEvent::kOnMcuTakeDisplayControlEvent:
      ProcessMcuTakeDisplayControlEvent();
      return;
    case AutoBrightnessEvent::kOnDebounceTimerExpiredEvent:
      ProcessDebounceTimerExpiredEvent();
      return;
  }
}

void AutoBrightnessAlgorithmImpl::OnDisplayStateChange(std::optional<uint8_t> status,
                                                       std::optional<uint8_t> percentage,
                                                       std::optional<uint8_t> third) {
  // Only a different status counts as a mode change, whereas any percentage given counts as a
  // brightness change, even a repeated one.
  if (status != last_display_status_) {
    last_display_status_ = status;
    leakage_.OnDisplayModeChange();
  }
  if (percentage.has_value()) leakage_.OnDisplayBrightnessChange();
  sensor_.SendDisplayInfo(status.value_or(6), percentage.value_or(255), third.value_or(255));
}

std::optional<float> AutoBrightnessAlgorithmImpl::GetLastObservedLux() const {
  std::lock_guard lock(observed_lock_);
  if (!last_observed_.has_value()) return std::nullopt;
  return last_observed_->lux;
}

void AutoBrightnessAlgorithmImpl::StartDebounceTimer(uint64_t us) {
  debounce_timer_.InvokeAfter(MicrosecondsToTicks(us));
}

bool AutoBrightnessAlgorithmImpl::InitAlsSensor() {
  return sensor_.Init([this](const AlsSample& sample) { OnAlsSample(sample); });
}

bool AutoBrightnessAlgorithmImpl::StartAlsSensor() {
  // Cleared before the sensor starts, so its first sample does not meet state from an earlier run.
  leakage_.Start();
  return sensor_.Start(kSensorPeriodNs, kSensorPeriodNs);
}

bool AutoBrightnessAlgorithmImpl::StopAlsSensor() {
  leakage_.Stop();
  return sensor_.Stop();
}

// ---- AutoBrightnessSynchronizer ----

AutoBrightnessSynchronizer& AutoBrightnessSynchronizer::Instance() {
  static AutoBrightnessSynchronizer instance;
  return instance;
}

// When the timer runs out the overwritten value is dropped, so a caller that never clears it
// cannot affect readings for good.
AutoBrightnessSynchronizer::AutoBrightnessSynchronizer()
    : timer_([this](chrono::SteadyClock::time_point) {
        std::lock_guard lock(lock_);
        lux_.reset();
      }) {}

void AutoBrightnessSynchronizer::OverwriteAlsLux(float lux) {
  {
    std::lock_guard lock(lock_);
    lux_ = lux;
  }
  // Each new value starts the lifetime again.
  timer_.InvokeAfter(kLifetime);
}

void AutoBrightnessSynchronizer::ClearOverwrittenLux() {
  {
    std::lock_guard lock(lock_);
    lux_.reset();
  }
  timer_.Cancel();
}

// The overwritten value is a lower bound: with 30 set, an observed 5 becomes 30 and an observed 50
// stays 50. Without a value the observed one is returned.
float AutoBrightnessSynchronizer::GetOverwrittenLux(float observed) {
  std::optional<float> lux;
  {
    std::lock_guard lock(lock_);
    lux = lux_;
  }
  if (lux.has_value() && observed < *lux) {
    PW_LOG_INFO("Overwriting ALS sample: %.2f --> %.2f", static_cast<double>(observed),
                static_cast<double>(*lux));
    return *lux;
  }
  return observed;
}

}  // namespace vek::mf_services::auto_brightness
