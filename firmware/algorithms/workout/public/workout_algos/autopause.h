#pragma once

// Automatic pause and resume of workouts. The pedestrian detector (walking
// and running, modes 1 and 3) pauses after a step time-out and resumes when
// N steps fall within a span; the non-pedestrian one (mode 2) pauses and
// resumes on the GNSS speed held over 1.9 s. Both report events 1 (paused)
// and 2 (resumed) to their listener. On the auto-pause nanoapp's loop.

#include <cstddef>
#include <cstdint>

#include "workout_algos/interfaces/autopause_algorithm.h"

namespace morvel::sensors::autopause {

inline constexpr uint8_t kModeOutdoorPedestrian = 1;
inline constexpr uint8_t kModeOutdoorNonPedestrian = 2;
inline constexpr uint8_t kModeTreadmill = 3;

struct PedestrianImplParams {
  int64_t steps_to_resume;     // N
  int64_t max_resume_span_ns;  // the longest span of those N steps
  int64_t step_timeout_ns;
  int64_t step_timeout_running_ns;
};

// What the auto-pause nanoapp builds the pedestrian detector with.
inline constexpr PedestrianImplParams kDefaultPedestrianParams = {3, 3'000'000'000, 3'000'000'000,
                                                                  3'000'000'000};

class AutopausePedestrianImpl final : public AutopauseAlgorithm {
 public:
  static constexpr size_t kStepCapacity = 3;
  // N is clamped to 1..3 (the step queue's capacity).
  explicit AutopausePedestrianImpl(const PedestrianImplParams& params = kDefaultPedestrianParams);

  void Reset() override;
  void AddStepCounterStepInfo(int64_t timestamp_ns, float value) override;
  void AddActivityRecognitionResult(
      const tarvix::extensions::ActivityRecognitionResult& result) override;
  void AddGNSSSample(int64_t, int32_t, int32_t, float, float, float, float, float) override {}
  int64_t GetStepTimeoutDurationNanos() const override;
  void OnStepTimeout(int64_t now_ns) override;
  void StartWorkout(uint8_t mode, bool initial_pause) override;
  void StopWorkout() override { Reset(); }
  void RegisterCallback(AutopauseListener* listener) override { listener_ = listener; }

  bool started() const { return started_; }
  bool paused() const { return paused_; }
  int32_t activity_class() const { return activity_class_; }

 private:
  void SetPausedAndUpdateCallback(int64_t timestamp_ns, bool paused);

  AutopauseListener* listener_ = nullptr;
  bool started_ = false;
  PedestrianImplParams params_;
  int64_t steps_[kStepCapacity] = {};
  size_t step_head_ = 0;
  size_t step_count_ = 0;
  int32_t activity_class_ = 0;  // 0 other, 1 walking, 2 running
  bool paused_ = false;
};

class AutopauseNonPedestrianImpl final : public AutopauseAlgorithm {
 public:
  enum State : uint8_t { kMoving = 0, kPauseCandidate = 1, kPaused = 2, kResumeCandidate = 3 };
  static constexpr float kSlowMps = 0.5f;  // at or below: slow
  static constexpr float kFastMps = 0.7f;  // at or above: fast
  static constexpr int64_t kHoldNs = 1'900'000'000;

  // Ends the workout and returns to moving: a workout started without the
  // paused flag starts moving, whatever state the last one ended in.
  void Reset() override;
  void AddStepCounterStepInfo(int64_t, float) override {}
  void AddActivityRecognitionResult(const tarvix::extensions::ActivityRecognitionResult&) override {
  }
  void AddGNSSSample(int64_t timestamp_ns, int32_t latitude_e7, int32_t longitude_e7,
                     float altitude, float speed, float accuracy, float altitude_accuracy,
                     float speed_accuracy) override;
  int64_t GetStepTimeoutDurationNanos() const override { return 0; }
  void OnStepTimeout(int64_t) override {}
  void StartWorkout(uint8_t mode, bool initial_pause) override;
  void StopWorkout() override { Reset(); }
  void RegisterCallback(AutopauseListener* listener) override { listener_ = listener; }

  bool started() const { return started_; }
  State state() const { return state_; }

 private:
  AutopauseListener* listener_ = nullptr;
  bool started_ = false;
  State state_ = kMoving;
  int64_t candidate_start_ns_ = 0;
  int32_t candidate_count_ = 0;
};

}  // namespace morvel::sensors::autopause
