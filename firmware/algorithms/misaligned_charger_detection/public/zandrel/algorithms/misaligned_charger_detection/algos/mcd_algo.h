#pragma once

// Misaligned-charger detection: from magnetometer samples (uT) and
// accelerometer samples (m/s^2, for a stillness check) decides whether the
// watch rests near its charger's magnet. A slowly learned background field
// (the smallest field seen) is removed; once the residual is stable over
// five samples two small tree ensembles run: a classifier (a charger magnet
// near?) and an authenticator (this watch's charger?). Decisions are
// debounced (an event on its fourth identical decision) and delivered as
// MisalignedChargerEvents through the callback. No allocation, no locks:
// one caller at a time.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_containers/inline_queue.h"
#include "pw_function/function.h"
#include "pw_span/span.h"
#include "zandrel/algorithms/shared/stats_queue/stats_queue.h"

namespace zandrel::algorithms::misaligned_charger_detection::algos {

enum MisalignedChargerEvent : int {
  kNone = 0,
  kDetected = 1,
  kNotDetected = 2,
};

class McdAlgoBase {
 public:
  using Callback = pw::Function<void(MisalignedChargerEvent)>;
  virtual ~McdAlgoBase() = default;
  virtual uint8_t GetMajorVersion() const = 0;
  virtual uint8_t GetMinorVersion() const = 0;
  virtual void Reset() = 0;
  virtual void SetCallback(Callback callback) { callback_ = std::move(callback); }
  virtual void SetHapticsActive(bool active) = 0;
  virtual void ProcessAccelerationSample(uint64_t timestamp, float x, float y, float z) = 0;
  virtual void ProcessLinearAccelerationSample(uint64_t timestamp, float x, float y, float z) = 0;
  virtual void ProcessMagnetometerSample(uint64_t timestamp, float x, float y, float z) = 0;
  virtual void SetDebug(bool debug) { debug_ = debug; }

 protected:
  void Deliver(MisalignedChargerEvent e) {
    if (callback_) callback_(e);
  }
  bool debug_ = false;

 private:
  Callback callback_;
};

namespace v3 {

inline constexpr size_t kWindow = 5;
inline constexpr size_t kInputSize = 16;
inline constexpr size_t kClassificationInputBufferSize = 15;
inline constexpr int kAuthLockoutCount = 10;
inline constexpr size_t kDebounceDepth = 3;

// A score function: the positive-class probability in [0, 1].
using ScoreFn = float (*)(pw::span<const float> input, const void* context);

namespace xgb {

// A binary decision tree as a node table: an internal node sends its
// feature below `split` to `below`, at or above it to `at_or_above`; a
// node with feature -1 is a leaf of value `leaf`.
struct TreeNode {
  int8_t feature;
  float split;
  uint8_t below;
  uint8_t at_or_above;
  float leaf;
};
struct Tree {
  pw::span<const TreeNode> nodes;
};
inline constexpr size_t kTreesPerEnsemble = 5;
struct Ensemble {
  Tree trees[kTreesPerEnsemble];
  size_t input_size;
};
struct ScorePair {
  float negative;
  float positive;
};
// The five leaves summed into m; p = 1 / (1 + e^-m); (1 - p, p). The input
// must hold `input_size` floats (fatal otherwise).
ScorePair Score(const Ensemble& ensemble, pw::span<const float> input);
// The logistic transform, as the trained models define it.
float Logistic(float m);

namespace hollin {
namespace primary {
inline constexpr size_t kInputSize = 15;
ScorePair Score(pw::span<const float> input);
const Ensemble& Model();
}  // namespace primary
namespace auth {
inline constexpr size_t kInputSize = 16;
ScorePair Score(pw::span<const float> input);
const Ensemble& Model();
}  // namespace auth
float GetNearChargerClassificationScore(pw::span<const float> input, const void* context);
float GetNearChargerAuthenticationScore(pw::span<const float> input, const void* context);
}  // namespace hollin
// The second board's ensembles (corvath_model.cc): the classifier reads
// features 0-14, the authenticator only 2, 7, 12 and 15.
namespace corvath {
namespace primary {
inline constexpr size_t kInputSize = 15;
ScorePair Score(pw::span<const float> input);
const Ensemble& Model();
}  // namespace primary
namespace auth {
inline constexpr size_t kInputSize = 16;
ScorePair Score(pw::span<const float> input);
const Ensemble& Model();
}  // namespace auth
float GetNearChargerClassificationScore(pw::span<const float> input, const void* context);
float GetNearChargerAuthenticationScore(pw::span<const float> input, const void* context);
}  // namespace corvath
}  // namespace xgb

class IsMovingDetector {
 public:
  explicit IsMovingDetector(float threshold) : threshold_(threshold) {}
  // Pushes | |a| - 9.8 |.
  void Push(float x, float y, float z);
  bool IsMoving();
  void Reset() { window_ = {}; }

 private:
  float threshold_;
  shared::stats_queue::StatsQueue<float, kWindow, shared::stats_queue::TrackMin::kOff,
                                  shared::stats_queue::TrackMax::kOn,
                                  shared::stats_queue::TrackMean::kOff>
      window_;
};

class BiasEstimator {
 public:
  struct Vec3 {
    float x = 0;
    float y = 0;
    float z = 0;
  };
  BiasEstimator(float floor, float ceiling) : floor_(floor), ceiling_(ceiling) {}
  void ProcessMagnetometerSample(float x, float y, float z);
  void Reset() {
    bias_ = {};
    min_magnitude_.reset();
  }
  const Vec3& GetBias() const { return bias_; }

 private:
  float floor_;
  float ceiling_;
  Vec3 bias_;
  std::optional<float> min_magnitude_;
};

class McdAlgo : public McdAlgoBase {
 public:
  struct Config {
    ScoreFn classification_score;
    const void* classification_context;
    ScoreFn authentication_score;
    const void* authentication_context;
    float movement_threshold;
    float min_field_magnitude;
    float bias_floor;
    float bias_ceiling;
    float max_spread;
    float classification_threshold;
    float authentication_threshold;
    std::optional<uint8_t> major_version;
    std::optional<uint8_t> minor_version;
  };

  explicit McdAlgo(const Config& config);

  uint8_t GetMajorVersion() const override;
  uint8_t GetMinorVersion() const override;
  void Reset() override;
  void SetHapticsActive(bool active) override { (void)active; }
  void ProcessAccelerationSample(uint64_t timestamp, float x, float y, float z) override;
  void ProcessLinearAccelerationSample(uint64_t timestamp, float x, float y, float z) override;
  void ProcessMagnetometerSample(uint64_t timestamp, float x, float y, float z) override;

  int auth_lockout() const { return auth_lockout_; }
  MisalignedChargerEvent last_event() const { return last_event_; }
  const BiasEstimator& bias() const { return bias_; }

 private:
  using Window = shared::stats_queue::StatsQueue<float, kWindow, shared::stats_queue::TrackMin::kOn,
                                                 shared::stats_queue::TrackMax::kOn,
                                                 shared::stats_queue::TrackMean::kOff>;
  void DebounceEvent(MisalignedChargerEvent e);
  void ProcessEvent(MisalignedChargerEvent e);
  void ResetAuthLockout();
  void OnFailedAuth();

  Config config_;
  IsMovingDetector moving_;
  Window windows_[3];
  float input_[kInputSize] = {};
  pw::InlineQueue<MisalignedChargerEvent, kDebounceDepth> debounce_;
  BiasEstimator bias_;
  MisalignedChargerEvent last_event_ = kNone;
  std::optional<float> classification_score_;
  std::optional<float> authentication_score_;
  bool range_exceeded_ = false;
  int auth_lockout_ = kAuthLockoutCount;
};

// The product's configuration (version 1.3, the hollin ensembles).
McdAlgo::Config GetHollinConfig();
// The second board's: its ensembles, an authentication threshold of 0.46
// and minor version 32; everything else as GetHollinConfig().
McdAlgo::Config GetCorvathConfig();

}  // namespace v3
}  // namespace zandrel::algorithms::misaligned_charger_detection::algos
