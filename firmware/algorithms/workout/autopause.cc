/*
 * Decides when a running workout pauses and resumes, and tells a listener about each change. On
 * foot, a caller's step timeout pauses, and enough steps within a short span resume; the latest
 * recognised activity picks the timeout's length. Otherwise GNSS speed drives four states, where a
 * change must hold for a time before it counts. StartWorkout with a matching mode has to come
 * first, since no event is sent before it.
 */
#include "workout_algos/autopause.h"

#include <algorithm>

namespace morvel::sensors::autopause {

AutopausePedestrianImpl::AutopausePedestrianImpl(const PedestrianImplParams& params)
    : params_(params) {
  // The step count indexes the ring below: above its capacity a resume could never happen, and
  // zero or less would give a wrong index.
  params_.steps_to_resume =
      std::clamp<int64_t>(params_.steps_to_resume, 1, static_cast<int64_t>(kStepCapacity));
}

// The old step times stay in the ring but cannot be reached once the count is zero. The activity
// class and the listener are kept.
void AutopausePedestrianImpl::Reset() {
  started_ = false;
  paused_ = false;
  step_head_ = 0;
  step_count_ = 0;
}

void AutopausePedestrianImpl::StartWorkout(uint8_t mode, bool initial_pause) {
  // Another mode returns before the reset, so it leaves a running workout as it is.
  if (mode != kModeOutdoorPedestrian && mode != kModeTreadmill) return;
  Reset();
  started_ = true;
  // Set directly, so starting in pause sends no event.
  paused_ = initial_pause;
}

void AutopausePedestrianImpl::AddStepCounterStepInfo(int64_t timestamp_ns, float) {
  // When the ring is full, the new step replaces the oldest and the head moves on to the next
  // oldest.
  if (step_count_ == kStepCapacity) {
    steps_[step_head_] = timestamp_ns;
    step_head_ = (step_head_ + 1) % kStepCapacity;
  } else {
    steps_[(step_head_ + step_count_) % kStepCapacity] = timestamp_ns;
    ++step_count_;
  }
  const auto n = static_cast<size_t>(params_.steps_to_resume);
  if (!paused_ || step_count_ < n) return;
  // The N-th newest step time.
  const int64_t oldest = steps_[(step_head_ + step_count_ - n) % kStepCapacity];
  // With the head at 0, five steps held and n = 3, the index is 2, the third newest. With n = 1 it
  // is the new step itself, so the span is 0.
  if (timestamp_ns - oldest <= params_.max_resume_span_ns) {
    SetPausedAndUpdateCallback(timestamp_ns, false);
  }
}

void AutopausePedestrianImpl::AddActivityRecognitionResult(
    const tarvix::extensions::ActivityRecognitionResult& result) {
  constexpr uint32_t kRun = 4;
  constexpr uint32_t kWalk = 7;
  activity_class_ = result.activity == kRun ? 2 : result.activity == kWalk ? 1 : 0;
}

int64_t AutopausePedestrianImpl::GetStepTimeoutDurationNanos() const {
  return activity_class_ == 2 ? params_.step_timeout_running_ns : params_.step_timeout_ns;
}

void AutopausePedestrianImpl::OnStepTimeout(int64_t now_ns) {
  if (started_ && !paused_) SetPausedAndUpdateCallback(now_ns, true);
}

// Stores the state before calling the listener, and ignores a repeat, so pause and resume events
// alternate.
void AutopausePedestrianImpl::SetPausedAndUpdateCallback(int64_t timestamp_ns, bool paused) {
  if (!started_ || paused == paused_) return;
  paused_ = paused;
  if (listener_ != nullptr) listener_->OnAutopauseEvent(timestamp_ns, paused ? kPause : kResume);
}

void AutopauseNonPedestrianImpl::Reset() {
  started_ = false;
  state_ = kMoving;
  candidate_start_ns_ = 0;
  candidate_count_ = 0;
}

void AutopauseNonPedestrianImpl::StartWorkout(uint8_t mode, bool initial_pause) {
  if (mode != kModeOutdoorNonPedestrian) return;
  Reset();
  started_ = true;
  if (initial_pause) state_ = kPaused;
}

void AutopauseNonPedestrianImpl::AddGNSSSample(int64_t timestamp_ns, int32_t, int32_t, float,
                                               float speed, float, float, float) {
  if (!started_) return;
  const auto candidate = [&](State next) {
    state_ = next;
    candidate_start_ns_ = timestamp_ns;
    candidate_count_ = 1;
  };
  // True when the candidate has held long enough to become `next`.
  const auto held = [&](State next, AutoPauseEvent event) {
    // Opening a candidate counts as 1, so `before` reaches 2 at the third sample. Two samples far
    // apart are therefore not enough, however much time lies between them.
    const int32_t before = candidate_count_++;
    if (before >= 2 && timestamp_ns - candidate_start_ns_ >= kHoldNs) {
      state_ = next;
      if (listener_ != nullptr) listener_->OnAutopauseEvent(timestamp_ns, event);
    }
  };
  switch (state_) {
    case kMoving:
      if (speed <= kSlowMps) candidate(kPauseCandidate);
      break;
    case kPauseCandidate:
      if (speed > kSlowMps) {
        // One faster sample drops the candidate without an event, and the next slow one starts
        // time and count afresh.
        state_ = kMoving;
      } else {
        held(kPaused, kPause);
      }
      break;
    case kPaused:
      if (speed >= kFastMps) candidate(kResumeCandidate);
      break;
    case kResumeCandidate:
      if (speed < kFastMps) {
        state_ = kPaused;
      } else {
        held(kMoving, kResume);
      }
      break;
  }
}

}  // namespace morvel::sensors::autopause
