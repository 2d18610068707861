// Turns magnetometer samples into debounced detected or not-detected events. Each sample updates a
// background estimate, and what is left after subtracting it joins a window per axis; once the
// windows are full and steady, a classifier scores them and, if it is positive, an authenticator
// scores them again together with the first score. Each sample that reaches a decision casts one
// vote, and only a run of equal votes becomes an event. Accelerometer samples just fill the
// movement window, which is read when a detection is about to be delivered, so they must come
// before the field samples they gate.
#define PW_LOG_MODULE_NAME "McdAlgo"

#include "zandrel/algorithms/misaligned_charger_detection/algos/mcd_algo.h"

#include <cmath>
#include <limits>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace zandrel::algorithms::misaligned_charger_detection::algos::v3 {
namespace {

constexpr float kGravity = 9.8f;

// Lets a log line show an absent score as NaN instead of dereferencing an empty optional.
double OrNan(const std::optional<float>& v) {
  return v.has_value() ? static_cast<double>(*v) : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

// --- tree ensembles ----------------------------------------------------------

namespace xgb {

// Split by sign so that the exponent is never positive and exp stays at or below 1, however large
// m is. For m = -2, e is 0.135 and the result 0.135 / 1.135 = 0.119; for m = 2 it is 0.881.
float Logistic(float m) {
  if (m < 0) {
    const float e = static_cast<float>(std::exp(static_cast<double>(m)));
    return e / (1.0f + e);
  }
  return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(m))));
}

ScorePair Score(const Ensemble& ensemble, pw::span<const float> input) {
  PW_CHECK(input.size() >= ensemble.input_size, "input.size() >= kInputSize");
  float m = 0;
  for (const Tree& tree : ensemble.trees) {
    size_t n = 0;
    // Each step moves to a later node: a table's walk ends at a leaf.
    while (n < tree.nodes.size() && tree.nodes[n].feature >= 0) {
      const TreeNode& node = tree.nodes[n];
      // Strictly below: a value equal to the split, or a NaN, goes to at_or_above.
      n = input[static_cast<size_t>(node.feature)] < node.split ? node.below : node.at_or_above;
    }
    if (n < tree.nodes.size()) m += tree.nodes[n].leaf;
  }
  const float p = Logistic(m);
  return {1.0f - p, p};
}

namespace hollin {

float GetNearChargerClassificationScore(pw::span<const float> input, const void* context) {
  (void)context;
  PW_CHECK(input.size() >= kClassificationInputBufferSize,
           "input.size() >= kClassificationInputBufferSize");
  return primary::Score(input).positive;
}

float GetNearChargerAuthenticationScore(pw::span<const float> input, const void* context) {
  (void)context;
  PW_CHECK(input.size() >= kClassificationInputBufferSize,
           "input.size() >= kClassificationInputBufferSize");
  return auth::Score(input).positive;
}

}  // namespace hollin
}  // namespace xgb

// --- movement and background -------------------------------------------------

void IsMovingDetector::Push(float x, float y, float z) {
  // Only the magnitude counts, so the orientation of the watch does not matter: 12.0 along any
  // axis is stored as 2.2.
  window_.push_overwrite(std::fabs(std::sqrt(x * x + y * y + z * z) - kGravity));
}

bool IsMovingDetector::IsMoving() {
  if (window_.empty()) return false;
  const std::optional<float> max = window_.get_max();
  return max.has_value() && *max > threshold_;
}

void BiasEstimator::ProcessMagnetometerSample(float x, float y, float z) {
  const float m = std::sqrt(x * x + y * y + z * z);
  if (m < floor_) {
    Reset();
    return;
  }
  // The ceiling applies only to the first field after a reset; from then on only a weaker one
  // replaces the background, so a charger's added field does not get absorbed into it.
  if (min_magnitude_.has_value() ? m < *min_magnitude_ : m < ceiling_) {
    bias_ = {x, y, z};
    min_magnitude_ = m;
  }
}

// --- the algorithm -----------------------------------------------------------

McdAlgo::McdAlgo(const Config& config)
    : config_(config),
      moving_(config.movement_threshold),
      bias_(config.bias_floor, config.bias_ceiling) {}

uint8_t McdAlgo::GetMajorVersion() const {
  PW_CHECK(config_.major_version.has_value(), "config_.major_version.has_value()");
  return *config_.major_version;
}

uint8_t McdAlgo::GetMinorVersion() const {
  PW_CHECK(config_.minor_version.has_value(), "config_.minor_version.has_value()");
  return *config_.minor_version;
}

void McdAlgo::Reset() {
  moving_.Reset();
  bias_.Reset();
  range_exceeded_ = false;
  classification_score_.reset();
  authentication_score_.reset();
  auth_lockout_ = kAuthLockoutCount;
  // kNone equals neither outcome, so the first settled one is delivered, even when it is
  // kNotDetected.
  last_event_ = kNone;
}

void McdAlgo::ProcessAccelerationSample(uint64_t timestamp, float x, float y, float z) {
  (void)timestamp;
  moving_.Push(x, y, z);
}

void McdAlgo::ProcessLinearAccelerationSample(uint64_t timestamp, float x, float y, float z) {
  (void)timestamp;
  (void)x;
  (void)y;
  (void)z;
  PW_LOG_WARN("Linear accelerometer sample received when not expected");
}

void McdAlgo::ProcessMagnetometerSample(uint64_t timestamp, float x, float y, float z) {
  (void)timestamp;
  bias_.ProcessMagnetometerSample(x, y, z);
  const BiasEstimator::Vec3& b = bias_.GetBias();
  const float r[3] = {x - b.x, y - b.y, z - b.z};
  // Older entries stay relative to the background of their own time, so a change of background can
  // itself widen the spread.
  for (int k = 0; k < 3; ++k) windows_[k].push_overwrite(r[k]);
  for (Window& w : windows_) {
    if (*w.get_max() - *w.get_min() > config_.max_spread) {
      if (!range_exceeded_) {
        PW_LOG_INFO("Max magnetometer range exceeded, waiting for readings to stabilize.");
      }
      range_exceeded_ = true;
      // An unsteady field casts no vote: the debounce queue and the last scores stay as they were.
      return;
    }
  }
  if (range_exceeded_) {
    PW_LOG_INFO("Magnetometer range stabilized, processing samples.");
    ResetAuthLockout();
  }
  range_exceeded_ = false;
  if (std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) < config_.min_field_magnitude) {
    classification_score_.reset();
    authentication_score_.reset();
    DebounceEvent(kNotDetected);
    ResetAuthLockout();
    return;
  }
  for (const Window& w : windows_) {
    if (w.size() < kWindow) return;
  }
  for (size_t k = 0; k < 3; ++k) {
    for (size_t i = 0; i < kWindow; ++i) input_[k * kWindow + i] = windows_[k][i];
  }
  classification_score_ =
      config_.classification_score(pw::span<const float>(input_), config_.classification_context);
  // Written as a negation so that a NaN score counts as no charger, as does a score equal to the
  // threshold.
  if (!(*classification_score_ > config_.classification_threshold)) {
    DebounceEvent(kNotDetected);
    ResetAuthLockout();
    return;
  }
  // Once the allowance is used up, samples vote kNotDetected without authenticating. A weak field,
  // a negative classification or a field that has just steadied again refills it.
  if (auth_lockout_ <= 0) {
    classification_score_.reset();
    authentication_score_.reset();
    DebounceEvent(kNotDetected);
    return;
  }
  // The authenticator takes the classification score as its last feature, so this must follow the
  // classification and precede the call below.
  input_[kInputSize - 1] = *classification_score_;
  authentication_score_ =
      config_.authentication_score(pw::span<const float>(input_), config_.authentication_context);
  if (*authentication_score_ > config_.authentication_threshold) {
    DebounceEvent(kDetected);
    ResetAuthLockout();
  } else {
    OnFailedAuth();
    DebounceEvent(kNotDetected);
  }
}

void McdAlgo::ResetAuthLockout() {
  if (auth_lockout_ <= 0) PW_LOG_INFO("Resetting auth lockout.");
  auth_lockout_ = kAuthLockoutCount;
}

void McdAlgo::OnFailedAuth() {
  // Tested before the decrement: a count of 1 here means that this failure starts the lockout.
  if (auth_lockout_ <= 1) {
    PW_LOG_INFO("Auth lockout in effect, c: %.2f(%.2f) a:%.2f(%.2f)", OrNan(classification_score_),
                static_cast<double>(config_.classification_threshold), OrNan(authentication_score_),
                static_cast<double>(config_.authentication_threshold));
  }
  --auth_lockout_;
}

void McdAlgo::DebounceEvent(MisalignedChargerEvent e) {
  // The queue is compared before e joins it, so an event needs one more equal vote than the queue
  // holds: with three slots, the fourth. A single differing vote starts the run again.
  if (debounce_.full()) {
    bool same = true;
    for (MisalignedChargerEvent queued : debounce_) same = same && queued == e;
    if (same) ProcessEvent(e);
  }
  debounce_.push_overwrite(e);
}

void McdAlgo::ProcessEvent(MisalignedChargerEvent e) {
  // A detection held back by movement leaves last_event_ alone, so the next equal vote tries again
  // and succeeds once the watch is still.
  if (e == last_event_ || (e == kDetected && moving_.IsMoving())) return;
  const BiasEstimator::Vec3& b = bias_.GetBias();
  PW_LOG_INFO("Processing event %d to %d bias: %.2f, %.2f, %.2f c: %.2f a: %.2f",
              static_cast<int>(last_event_), static_cast<int>(e), static_cast<double>(b.x),
              static_cast<double>(b.y), static_cast<double>(b.z), OrNan(classification_score_),
              OrNan(authentication_score_));
  // The background may date from before the charger, so it is learned afresh when a detection
  // ends. This follows the log line, which shows the bias in use until now.
  if (last_event_ == kDetected && e == kNotDetected) bias_.Reset();
  last_event_ = e;
  if (e != kNone) Deliver(e);
}

McdAlgo::Config GetHollinConfig() {
  // The values are positional and must keep the order of the fields in Config.
  return {&xgb::hollin::GetNearChargerClassificationScore,
          nullptr,
          &xgb::hollin::GetNearChargerAuthenticationScore,
          nullptr,
          0.6f,
          200.0f,
          0.0f,
          500.0f,
          50.0f,
          0.5f,
          0.5f,
          1,
          3};
}

}  // namespace zandrel::algorithms::misaligned_charger_detection::algos::v3
