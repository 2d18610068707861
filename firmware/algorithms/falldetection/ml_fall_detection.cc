// Confirms a candidate fall by averaging five model probabilities. When the heuristic stage
// reports an impact, three overlapping windows of recent accelerometer data go to inference at
// once, and later samples trigger further inferences more than 500 ms apart until five results are
// in. Results come straight back from the blocking path or later through OnAsyncInference; both
// feed predictions_, and the fifth one triggers the decision. Decision, failure and reset all
// empty predictions_ and the pending list, so nothing carries over into the next candidate. An
// adapter at the end connects the detector to a listener and checks the raw inference answers on
// their way in.
#define PW_LOG_MODULE_NAME "FallDetection"

#include <cmath>
#include <cstring>

#include "morvel/sensors/falldetection/fall_detection.h"
#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_span/span.h"
#include "vek/ml/blocking_inference_interface.h"

namespace vek::ml {
namespace models {
// PLACEHOLDER: no trained weights exist for model 2 yet. The bytes only mark
// the slot; the ML service cannot load them as a model.
alignas(16) const uint8_t kFallDetectionModel[] = {'P', 'L', 'A', 'C', 'E', 'H', 'O', 'L',
                                                   'D', 'E', 'R', ':', 'F', 'D', 0,   0};
}  // namespace models

const ModelConfig kFallDetectionModelConfig = {kFallDetectionModelId, "FD",
                                               models::kFallDetectionModel,
                                               sizeof(models::kFallDetectionModel), 0};
}  // namespace vek::ml

namespace morvel::sensors {
namespace {

constexpr int64_t kCandidateSpacingNs = 400'000'000;
// A float because the elapsed time is converted to float for the comparison.
constexpr float kInferenceSpacingNs = 500'000'000.0f;
// With 200 samples held and windows of 150, a stride of 25 gives three windows, starting at
// samples 0, 25 and 50.
constexpr uint32_t kWindowStrideSamples = 25;
// In the units of the samples, m/s². An axis running from -10 to 45 spans 55, which is enough for
// the model to be run.
constexpr float kConstantSignalRange = 50.0f;

enum MlEvent : int32_t { kEventConfirmed = 5, kEventNotConfirmed = 6 };

// No axis of the window ranges over more than `limit`.
bool IsAlmostConstantSignal(const float* window, uint32_t samples, uint32_t channels, float limit) {
  for (uint32_t c = 0; c < channels; ++c) {
    // The start values assume samples within ±320, so that the first sample moves both bounds to a
    // real value. With no samples the difference is -640 and the window counts as constant.
    float max = -320.0f;
    float min = 320.0f;
    for (uint32_t s = 0; s < samples; ++s) {
      const float v = window[s * channels + c];
      if (v > max) max = v;
      if (v < min) min = v;
    }
    if (max - min > limit) return false;
  }
  return true;
}

}  // namespace

// --- Blocking inference ------------------------------------------------------

float* FallDetectionMicroInference::GetInputBuffer(int index, size_t* count) {
  // The model has one input and one output tensor; PW_CHECK halts on any other index rather than
  // handing out a wrong buffer.
  PW_CHECK(index == 0);
  *count = kInputCount;
  return input_;
}

float* FallDetectionMicroInference::GetOutput(int index, size_t* count) {
  PW_CHECK(index < 1);
  PW_CHECK(index >= 0);
  *count = kOutputCount;
  return output_;
}

// Sends input_ as raw bytes (450 floats, 1800 bytes) and receives 8 bytes. The caller must have
// filled the buffer from GetInputBuffer first, and blocks here until the answer or the time-out.
bool FallDetectionMicroInference::Invoke() {
  if (inference_ == nullptr) {
    PW_LOG_ERROR("Failed to create ML request");
    return false;
  }
  const pw::span<const uint8_t> input(reinterpret_cast<const uint8_t*>(input_), sizeof(input_));
  // The answer lands in scratch_ and is copied to output_ after success, so a call that fails
  // halfway cannot leave a partial result there.
  const pw::span<uint8_t> output(reinterpret_cast<uint8_t*>(scratch_), sizeof(scratch_));
  if (!inference_->DoTryInvokeFor(input, output, kInferenceTimeoutMs)) {
    PW_LOG_ERROR("ML service failed to invoke Fall Detection");
    return false;
  }
  std::memcpy(output_, scratch_, sizeof(output_));
  return true;
}

// --- ML detector -------------------------------------------------------------

MLFallDetection::MLFallDetection() {
  MLFallDetection::Reset();
  heuristic_.RegisterFallDetectedCallback(
      ScoreCallback::MemberFunction<MLFallDetection, &MLFallDetection::OnHeuristicFallEvent>(this));
  heuristic_.RegisterEarlyFallCallback(
      ScoreCallback::MemberFunction<MLFallDetection, &MLFallDetection::OnHeuristicEarlyFallEvent>(
          this));
  heuristic_.RegisterSignificantMovementCallback(
      ScoreCallback::MemberFunction<MLFallDetection,
                                    &MLFallDetection::OnHeuristicFallSignificantMotion>(this));
  heuristic_.RegisterOffWristCallback(
      TimeCallback::MemberFunction<MLFallDetection, &MLFallDetection::OnHeuristicPostFallOffWrist>(
          this));
  heuristic_.RegisterStateChangedCallback(
      StateCallback::MemberFunction<MLFallDetection, &MLFallDetection::OnHeuristicFallStateChanged>(
          this));
}

// Ends any candidate in progress but keeps thresholds and callbacks. request_number_ also runs on,
// so an answer to a request sent before the reset cannot match a later one.
void MLFallDetection::Reset() {
  heuristic_.Reset();
  predictions_ = {};
  ClearPending();
  SetState(kMonitoring);
  // With zero here, the spacing test accepts the next candidate from a timestamp of 400 ms on.
  last_inference_ns_ = 0;
}

// The callers pass kind 1 on start, 2 on stop and 0 when the thresholds are logged on request. The
// record is stamped with the last accelerometer time, converted from ns to ms.
void MLFallDetection::LogConfiguration(int32_t kind) {
  TelemetryWrapper::LogFallDetectionConfigured(
      heuristic_.last_accel_ns() / 1'000'000, GetVersion(), heuristic_.fall_score_threshold(),
      decision_threshold_, heuristic_.stillness_threshold_mps2(),
      static_cast<int32_t>(heuristic_.stabilization_time_ns() / 1'000'000),
      static_cast<int32_t>(heuristic_.stillness_time_ns() / 1'000'000), kind);
}

void MLFallDetection::Start() { LogConfiguration(1); }

void MLFallDetection::Stop() {
  Reset();
  LogConfiguration(2);
}

void MLFallDetection::LogThresholdsViaTelemetry() { LogConfiguration(0); }

// Two straight lines that meet near x = 0.995, y = 0.56. The lower one stretches from 0 to that
// point, so 0.5 becomes about 0.281; the upper one is steep and takes 1.0 to 1.0. A negative x
// stays negative, which OnHeuristicFallStateChanged treats as "no ML confirmation".
float MLFallDetection::MapDecisionThreshold(float x) {
  const float y = x <= 0.995f ? x * 0.56f / 0.995f : std::fma(88.0000839f, x, -87.0000839f);
  PW_LOG_INFO("mapped incoming ML threshold: %f to %f", static_cast<double>(x),
              static_cast<double>(y));
  return y;
}

// Stores the mapped value, not the one passed in: 0.995 gives 0.56, the same as the default. A
// candidate still collecting predictions is judged by the new threshold.
void MLFallDetection::SetDecisionThreshold(float value) {
  decision_threshold_ = MapDecisionThreshold(value);
  PW_LOG_INFO("ML decision threshold: %f", static_cast<double>(decision_threshold_));
}

void MLFallDetection::SetFallScoreThreshold(float value) {
  heuristic_.SetFallScoreThreshold(value);
  PW_LOG_INFO("Heuristic score threshold: %f", static_cast<double>(value));
}

void MLFallDetection::SetStillnessThresholdMps2(float value) {
  heuristic_.SetStillnessThresholdMps2(value);
  PW_LOG_INFO("Stillness threshold: %f [mps2]", static_cast<double>(value));
}

void MLFallDetection::SetStrictStillnessThresholdMps2(float value) {
  heuristic_.SetStrictStillnessThresholdMps2(value);
  PW_LOG_INFO("Strict stillness threshold: %f [mps2]", static_cast<double>(value));
}

void MLFallDetection::SetStabilizationTimeMilliseconds(uint32_t value) {
  heuristic_.SetStabilizationTimeMilliseconds(value);
  PW_LOG_INFO("Stabilization time: %u [msec]", static_cast<unsigned>(value));
}

void MLFallDetection::SetStillnessTimeMilliseconds(uint32_t value) {
  heuristic_.SetStillnessTimeMilliseconds(value);
  PW_LOG_INFO("Stillness time: %u [msec]", static_cast<unsigned>(value));
}

void MLFallDetection::SetStrictStillnessTimeMilliseconds(uint32_t value) {
  heuristic_.SetStrictStillnessTimeMilliseconds(value);
  PW_LOG_INFO("Strict stillness time: %u [msec]", static_cast<unsigned>(value));
}

// Changes this stage's state alone; the heuristic keeps its own, and no callback is called. Code
// that ends a candidate has to set both.
void MLFallDetection::SetState(State state) {
  PW_LOG_DEBUG("Changed ML state from %hu to %hu.", static_cast<unsigned short>(state_),
               static_cast<unsigned short>(state));
  state_ = state;
}

// A one-off query outside the candidate logic: it uses its own window (1800 bytes of stack),
// leaves predictions_ alone and takes the blocking path even when an asynchronous callback is
// bound. 0.0 can mean a low probability, a nearly constant signal, too few samples or a failed
// inference.
float MLFallDetection::GetProbability() {
  float window[3 * kWindowSamples];
  if (!heuristic_.LatestAccelSamples(kWindowSamples, window)) return 0.0f;
  float p = 0.0f;
  return RunInference(window, &p) ? p : 0.0f;
}

void MLFallDetection::AddAccelerometerSample(int64_t t_ns, float x, float y, float z) {
  // Runs before the heuristic sees the sample, so an overdue candidate is closed before a new one
  // can open. Sample time is the only clock here: without samples, no request expires.
  ExpireLateRequests(t_ns);
  heuristic_.AddAccelerometerSample(t_ns, x, y, z);
  // Three results mean that a candidate's opening windows have been answered; before that, no
  // follow-up inference is due. For a candidate at 10.0 s with its three answers in, the fourth
  // inference runs on the first sample after 10.5 s.
  if (predictions_.count() < 3) return;
  if (static_cast<float>(t_ns - last_inference_ns_) <= kInferenceSpacingNs) return;
  if (!heuristic_.LatestAccelSamples(kWindowSamples, input_window_)) return;
  last_inference_ns_ = t_ns;
  InferOn(t_ns, input_window_);
}

// Puts both stages back to monitoring. The heuristic's SetState merely assigns, so this does not
// re-enter OnHeuristicFallStateChanged.
void MLFallDetection::DropCandidate() {
  heuristic_.SetState(kMonitoring);
  SetState(kMonitoring);
}

// Passes other states straight on, but holds back an impact until the model has judged it;
// state_changed_ then hears of it from CheckPredictionsAndMakeDecision. With a negative decision
// threshold impacts pass straight through too, and the heuristic decides alone.
void MLFallDetection::OnHeuristicFallStateChanged(int64_t t_ns, State state) {
  if (state != kImpact || decision_threshold_ < 0.0f) {
    if (state_changed_.is_set()) state_changed_(t_ns, state);
    SetState(state);
    return;
  }
  // Drops a candidate that is older than the last inference or less than 400 ms after it. With the
  // last inference at 10.0 s, one at 10.3 s is dropped and one at 10.4 s is accepted.
  if (static_cast<uint64_t>(t_ns) < static_cast<uint64_t>(last_inference_ns_) ||
      t_ns - last_inference_ns_ < kCandidateSpacingNs) {
    DropCandidate();
    return;
  }
  if (!heuristic_.LatestAccelSamples(kConfirmationSamples, input_window_)) {
    PW_LOG_WARN("Not enough samples in the buffer for confirmation.");
    DropCandidate();
    return;
  }
  last_inference_ns_ = t_ns;
  // The windows cover samples 0-149, 25-174 and 50-199, and the factor 3 turns a sample index into
  // a float index. The loop must stop at the first failure, because InferOn has by then ended the
  // candidate.
  for (uint32_t start = 0; start <= 2 * kWindowStrideSamples; start += kWindowStrideSamples) {
    if (!InferOn(t_ns, &input_window_[3 * start])) return;
  }
}

// With a request callback bound, true means that the request was sent and its result is still to
// come; otherwise the result is already in predictions_. The window points into input_window_,
// which later inferences overwrite.
bool MLFallDetection::InferOn(int64_t t_ns, float* window) {
  if (request_.is_set()) {
    PW_LOG_DEBUG("Sending inference request for timestamp %llu",
                 static_cast<unsigned long long>(t_ns));
    const int64_t number = request_number_++;
    // The request is recorded as pending after the callback accepts it, so an answer delivered
    // from inside the callback would be ignored as stale.
    if (!request_(t_ns, number, window)) {
      PW_LOG_ERROR("CHRE inference request failed for timestamp %llu",
                   static_cast<unsigned long long>(t_ns));
      Reset();
      return false;
    }
    // Removing from the front keeps pending_ in sending order, which ExpireLateRequests relies on
    // when it looks at the first entry alone.
    if (pending_count_ == kMaxPendingRequests) {
      // The oldest request is abandoned; its answer will be ignored.
      std::memmove(&pending_[0], &pending_[1], sizeof(Pending) * (kMaxPendingRequests - 1));
      --pending_count_;
    }
    pending_[pending_count_++] = {number, t_ns};
    return true;
  }
  float p = 0.0f;
  if (!RunInference(window, &p)) {
    InferenceFailed(t_ns, "failed or was not answered within 10 s");
    return false;
  }
  predictions_.PushBack(p);
  CheckPredictionsAndMakeDecision(t_ns);
  return true;
}

// A nearly constant window scores 0 without calling the model, and this counts as success: it adds
// a prediction instead of ending the candidate. Otherwise the window must hold 450 floats, the
// count GetInputBuffer reports.
bool MLFallDetection::RunInference(const float* window, float* probability) {
  if (IsAlmostConstantSignal(window, kWindowSamples, 3, kConstantSignalRange)) {
    *probability = 0.0f;
    return true;
  }
  size_t count = 0;
  float* input = inference_.GetInputBuffer(0, &count);
  std::memcpy(input, window, sizeof(float) * count);
  if (!inference_.Invoke()) return false;
  const float* output = inference_.GetOutput(0, &count);
  if (count != FallDetectionMicroInference::kOutputCount) return false;
  PW_LOG_DEBUG("ML model inference: %f", static_cast<double>(output[1]));
  *probability = output[1];
  return true;
}

// Ends the whole candidate on one failed inference. Clearing the pending list makes its other
// outstanding answers stale, so they cannot fail it a second time. Telemetry gets -1 in place of a
// mean score.
void MLFallDetection::InferenceFailed(int64_t t_ns, const char* why) {
  ++failed_inferences_;
  PW_LOG_ERROR("Fall inference for timestamp %llu %s: fall not confirmed (%u so far).",
               static_cast<unsigned long long>(t_ns), why,
               static_cast<unsigned>(failed_inferences_));
  predictions_ = {};
  ClearPending();
  DropCandidate();
  TelemetryWrapper::LogFallDetected(t_ns / 1'000'000, GetVersion(), 0, kEventNotConfirmed,
                                    decision_threshold_, -1.0f);
}

// Checks the oldest request, since later ones cannot be overdue before it while sample times rise.
// A request from 20.0 s survives a sample at exactly 30.0 s and fails on the next one.
void MLFallDetection::ExpireLateRequests(int64_t t_ns) {
  if (pending_count_ == 0) return;
  if (t_ns - pending_[0].t_ns <= kAsyncAnswerDeadlineNs) return;
  InferenceFailed(pending_[0].t_ns, "was not answered within 10 s");
}

bool MLFallDetection::PendingRequestTime(int64_t request_number, int64_t* t_ns) const {
  for (uint32_t i = 0; i < pending_count_; ++i) {
    if (pending_[i].request_number == request_number) {
      *t_ns = pending_[i].t_ns;
      return true;
    }
  }
  return false;
}

void MLFallDetection::OnAsyncInference(int32_t status, const float* output, int64_t t_ns,
                                       int64_t request_number) {
  uint32_t index = 0;
  while (index < pending_count_ && pending_[index].request_number != request_number) ++index;
  if (index == pending_count_) {
    PW_LOG_WARN("Ignoring stale inference result (request %lld)",
                static_cast<long long>(request_number));
    return;
  }
  // Closes the gap and keeps the order: answering 8 out of 7, 8, 9 leaves 7, 9. For the last entry
  // the size is zero and nothing moves.
  std::memmove(&pending_[index], &pending_[index + 1],
               sizeof(Pending) * (pending_count_ - index - 1));
  --pending_count_;
  if (status != 0 || output == nullptr) {
    PW_LOG_ERROR("Inference failed for request at timestamp: %llu",
                 static_cast<unsigned long long>(t_ns));
    InferenceFailed(t_ns, "failed");
    return;
  }
  PW_LOG_DEBUG("Received async inference. timestamp: %llu request num: %llu result: %f",
               static_cast<unsigned long long>(t_ns),
               static_cast<unsigned long long>(request_number), static_cast<double>(output[1]));
  // Answers may arrive in a different order from the requests; this does no harm, as the decision
  // uses their mean.
  predictions_.PushBack(output[1]);
  CheckPredictionsAndMakeDecision(t_ns);
}

// Called after each new prediction and does nothing until there are five. Scores of 0.9, 0.8, 0.7,
// 0.4 and 0.2 average 0.6 and confirm the fall at the default threshold of 0.56; a mean equal to
// the threshold confirms as well.
void MLFallDetection::CheckPredictionsAndMakeDecision(int64_t t_ns) {
  if (predictions_.count() != kPredictions) return;
  float sum = 0.0f;
  for (uint32_t i = 0; i < kPredictions; ++i) {
    float p = 0.0f;
    predictions_.GetValueAtIndex(i, &p);
    sum += p;
  }
  const float mean = sum / static_cast<float>(kPredictions);
  State next = kMonitoring;
  int32_t event = kEventNotConfirmed;
  if (mean < decision_threshold_) {
    PW_LOG_INFO("fall not confirmed (score=%f).", static_cast<double>(mean));
    // Only a rejected candidate sends the heuristic back to monitoring. A confirmed one leaves it
    // running, so that it can go on to the later states of the fall.
    heuristic_.SetState(kMonitoring);
  } else {
    PW_LOG_INFO("fall confirmed (score=%f).", static_cast<double>(mean));
    if (state_changed_.is_set()) state_changed_(t_ns, kImpact);
    next = kImpact;
    event = kEventConfirmed;
  }
  SetState(next);
  // Emptying the buffer also stops the follow-up inferences in AddAccelerometerSample, which need
  // at least three predictions.
  predictions_ = {};
  ClearPending();  // answers still due belong to the decided candidate
  TelemetryWrapper::LogFallDetected(t_ns / 1'000'000, GetVersion(), 0, event, decision_threshold_,
                                    mean);
}

// --- The nanoapp's view ------------------------------------------------------

void MLFallDetector::RegisterListener(FallDetectorListener* listener) {
  listener_ = listener;
  // The forwarding methods use listener_ without a null test, so the closures must go when it
  // does. Without the request callback, inference falls back to the blocking path.
  if (listener == nullptr) {
    detection_.RegisterFallDetectedCallback({});
    detection_.RegisterEarlyFallCallback({});
    detection_.RegisterSignificantMovementCallback({});
    detection_.RegisterOffWristCallback({});
    detection_.RegisterInferenceRequestCallback({});
    return;
  }
  using D = MLFallDetector;
  detection_.RegisterFallDetectedCallback(
      FallDetectionWrapper::ScoreCallback::MemberFunction<D, &D::OnFall>(this));
  detection_.RegisterEarlyFallCallback(
      FallDetectionWrapper::ScoreCallback::MemberFunction<D, &D::OnEarlyFall>(this));
  detection_.RegisterSignificantMovementCallback(
      FallDetectionWrapper::ScoreCallback::MemberFunction<D, &D::OnMovement>(this));
  detection_.RegisterOffWristCallback(
      FallDetectionWrapper::TimeCallback::MemberFunction<D, &D::OnOffWrist>(this));
  detection_.RegisterInferenceRequestCallback(
      MLFallDetection::InferenceRequestCallback::MemberFunction<D, &D::OnRequest>(this));
}

// Looks up the tag first, so that a malformed answer to a stale request is ignored instead of
// failing the current candidate.
void MLFallDetector::OnInferenceResult(int64_t request_tag, const uint8_t* output, uint32_t size) {
  int64_t t_ns = 0;
  if (!detection_.PendingRequestTime(request_tag, &t_ns)) {
    PW_LOG_WARN("Ignoring stale inference result (request %lld)",
                static_cast<long long>(request_tag));
    return;
  }
  float values[FallDetectionMicroInference::kOutputCount] = {};
  // The answer must be exactly two floats, 8 bytes. Any other size, or a null output, is passed on
  // as a failure and ends the candidate.
  const bool ok = output != nullptr && size == sizeof(values);
  // Copying the bytes avoids reading floats through a pointer that may not be aligned for them.
  if (ok) std::memcpy(values, output, sizeof(values));
  detection_.OnAsyncInference(ok ? 0 : 1, ok ? values : nullptr, t_ns, request_tag);
}

void MLFallDetector::SetUIFeedback(uint32_t type) {
  detection_.SetUIFeedbackTrue();
  detection_.SetUIFeedbackType(static_cast<int>(type));
}

}  // namespace morvel::sensors
