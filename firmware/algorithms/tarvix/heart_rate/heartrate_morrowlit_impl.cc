// Turns accelerometer and PPG samples into heart-rate events through an asynchronous model.
// Samples pass through the aligner picked at construction into the preprocessor, which hands its
// windows to RequestInference; the engine answers through OnInferenceResult, which decodes the
// scores for the op-mode handler and the heart-rate callback. Both halves share the single
// pending_ slot, whose address is the cookie. SetDependencies has to come before samples, because
// without an engine a window only logs an error.
#define PW_LOG_MODULE_NAME "[Heartrate]"

#include "tarvix/research/heart_rate/heartrate_morrowlit_impl.h"

#include <cstring>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace tarvix::research::sensor_algorithms {
namespace {

HeartrateMorrowlitPreprocessorConfiguration Version10Config(bool low_pass_in_workouts) {
  HeartrateMorrowlitPreprocessorConfiguration config =
      GetModelConfig(HeartrateMorrowlitImpl::kHeartRateVersion);
  config.low_pass_accel_in_workouts = low_pass_in_workouts;
  config.low_pass_ppg_in_workouts = low_pass_in_workouts;
  return config;
}

// Maps confidence 2, 3 and 4 to slots 1, 2 and 3 and anything else to 0, so the result is a valid
// index into the four-entry counters.
size_t ConfidenceSlot(uint8_t confidence) {
  return confidence >= 2 && confidence <= 4 ? confidence - 1 : 0;
}

}  // namespace

// op_mode_ and aligner_ point at members of this same object and the callbacks capture this, so an
// instance has to stay at one address.
HeartrateMorrowlitImpl::HeartrateMorrowlitImpl(bool dynamic_op_mode, bool with_smoother,
                                               bool low_pass_in_workouts,
                                               bool interpolating_aligner)
    : preprocessor_(Version10Config(low_pass_in_workouts)),
      op_mode_(dynamic_op_mode ? static_cast<OpModeHandler*>(&dynamic_handler_)
                               : static_cast<OpModeHandler*>(&static_handler_)),
      aligner_(interpolating_aligner ? static_cast<Aligner*>(&interpolating_aligner_)
                                     : static_cast<Aligner*>(&mean_aligner_)) {
  if (with_smoother) smoother_.emplace();
  // The preprocessor gets acceleration in g: an input of 9.81 m/s² becomes about 1.0.
  aligner_->SetOutput([this](int64_t ts, const MultiPathPpgData& data, float x, float y, float z) {
    preprocessor_.AddAlignedAccelAndPpgSample(ts, data, x * kMps2ToG, y * kMps2ToG, z * kMps2ToG);
  });
  aligner_->SetEventLogger(
      [this](int64_t, HeartRateEvent event) { ++counters_.events[static_cast<size_t>(event)]; });
  preprocessor_.RegisterRunInferenceCallback(
      [this](int64_t ts, uint32_t count, float* data) { RequestInference(ts, count, data); });
}

void HeartrateMorrowlitImpl::SetDependencies(algorithms::extensions::InferenceInterface* engine,
                                             pw::Allocator* allocator) {
  engine_ = engine;
  allocator_ = allocator;
  PW_CHECK(engine_ != nullptr);
  PW_CHECK(allocator_ != nullptr);
  WarmUp();
}

void HeartrateMorrowlitImpl::SetAtomSink(AtomSink sink) {
  atoms_ = std::move(sink);
  dynamic_handler_.SetAtomSink([this](uint32_t atom, std::span<const int64_t> values) {
    if (atoms_) atoms_(atom, values);
  });
}

// Runs zero windows with a null cookie, which OnInferenceResult discards, then arms skip_count_ so
// that the first ten real windows are discarded the same way. A rejected request is logged and the
// loop goes on.
void HeartrateMorrowlitImpl::WarmUp() {
  preprocessor_.WarmUp(kWarmUpInferences);
  const size_t bytes = preprocessor_.InferenceBufferSizeBytes();
  void* input = allocator_->Allocate(pw::allocator::Layout(bytes, alignof(float)));
  PW_CHECK(input != nullptr);
  std::memset(input, 0, bytes);
  for (int i = 0; i < kWarmUpInferences; ++i) {
    if (!engine_->RequestInference(std::span(static_cast<const uint8_t*>(input), bytes), nullptr)) {
      PW_LOG_ERROR("Unable to process zeroed warm-up.");
    }
  }
  allocator_->Deallocate(input);
  skip_count_ = kWarmUpInferences;
}

// Sends no zero windows again, but the next ten real results are still skipped. sequence_ and
// last_sequence_ are cleared together, or the first tracked result, number 1, would be reported as
// a gap. Counters and the op-mode handler keep their state.
void HeartrateMorrowlitImpl::Reset() {
  aligner_->Reset();
  preprocessor_.Reset();
  skip_count_ = kWarmUpInferences;
  sequence_ = 0;
  last_sequence_.reset();
  pending_.reset();
}

void HeartrateMorrowlitImpl::ProcessWorkoutState(bool active) {
  op_mode_->ProcessWorkoutState(active);
  preprocessor_.ProcessWorkoutState(active);
}

void HeartrateMorrowlitImpl::AddAccelerometerSample(int64_t ts, float x, float y, float z) {
  ++counters_.accel;
  aligner_->AddAccelerometerSample(ts, x, y, z);
}

void HeartrateMorrowlitImpl::AddPpgSample(int64_t ts, const PpgSampleData& data) {
  ++counters_.ppg;
  aligner_->AddPpgSample(ts, data);
}

void HeartrateMorrowlitImpl::AddPpgControllerData(int64_t ts, const PpgControllerData& data) {
  ++counters_.controller;
  aligner_->AddPpgControllerData(ts, data);
}

void HeartrateMorrowlitImpl::RegisterOpModeSwitchCallback(OpModeHandler::Callback callback) {
  op_mode_->RegisterOpModeSwitchCallback(std::move(callback));
}

void HeartrateMorrowlitImpl::RequestInference(int64_t ts, uint32_t count, float* data) {
  ++counters_.inference_calls;
  const void* cookie = nullptr;
  // Skipped windows still run, to settle the model, but carry no cookie; the eleventh window
  // becomes sequence 1.
  if (skip_count_ > 0) {
    --skip_count_;
  } else {
    pending_ = Pending{ts, ++sequence_};
    cookie = &*pending_;
  }
  if (engine_ == nullptr ||
      !engine_->RequestInference(
          std::span(reinterpret_cast<const uint8_t*>(data), count * sizeof(float)), cookie)) {
    PW_LOG_ERROR("Unable to run HR inference");
  }
}

void HeartrateMorrowlitImpl::OnInferenceResult(std::span<const uint8_t> output, const void* cookie,
                                               bool success) {
  // The cookie is compared as an address and not read through. Null marks a warm-up or skipped
  // window; an empty pending_ means the result was already taken or was cleared by Reset.
  if (cookie == nullptr || !pending_ || cookie != &*pending_) return;
  const Pending pending = *pending_;
  pending_.reset();
  // A request that got no result shows up here: after result 1, a lost request 2 makes result 3
  // log last 1, current 3. The result is still used.
  if (last_sequence_ && pending.sequence != *last_sequence_ + 1) {
    PW_LOG_ERROR("Inference sequence number mismatch - last %zu current %zu", *last_sequence_,
                 pending.sequence);
  }
  // Recorded before the success check, so a failed inference does not look like a gap to the next
  // result.
  last_sequence_ = pending.sequence;
  if (!success) {
    ++counters_.unsuccessful;
    PW_LOG_INFO("OnInferenceResult had unsuccessful result");
    return;
  }
  ++counters_.predictions;
  const size_t floats = output.size() / sizeof(float);
  PW_CHECK_UINT_LT(kResultIndex, floats);
  // The scores end at float 133 + 94 = 227, so an output under 908 bytes is fatal.
  PW_CHECK_UINT_LE(kResultIndex + kResultSize, floats);
  std::array<float, kResultSize> scores;
  // Copied bytewise because a byte span need not be aligned for float.
  std::memcpy(scores.data(), output.data() + kResultIndex * sizeof(float), sizeof(scores));
  float bpm = 0.0f;
  uint8_t confidence = 0;
  ComputeWeightedAverageHeartRateAndConfidence(2, scores, bpm, confidence);
  const float reported = smoother_ ? smoother_->SmoothValue(bpm) : bpm;
  // Mode switching sees the raw bpm, while the callback gets the smoothed one when a smoother is
  // present.
  op_mode_->ProcessHeartRateData(pending.window_ts, bpm, confidence);
  ++counters_.confidence[ConfidenceSlot(confidence)];
  ++counters_.confidence_report[ConfidenceSlot(confidence)];
  ++counters_.output_events;
  if (heartrate_callback_) heartrate_callback_(pending.window_ts, reported, confidence);
}

// Sends the four slot counts, slot 0 first, then the time. The counts are copied into values
// before the clear, which happens even when no sink is set.
void HeartrateMorrowlitImpl::LogHRConfidenceStats(uint64_t ts) {
  const auto& c = counters_.confidence_report;
  const int64_t values[] = {c[0], c[1], c[2], c[3], static_cast<int64_t>(ts)};
  if (atoms_) atoms_(100202, values);
  counters_.confidence_report = {};
}

// These totals run from construction, since neither Reset nor the statistics report clears them.
// The casts make each argument match its format, which a variadic call does not do.
void HeartrateMorrowlitImpl::DebugDump(Printer print) {
  const Counters& c = counters_;
  print("\nModel Stats");
  print("\n  Accel sample count: %d", static_cast<int>(c.accel));
  print("\n  PPG sample count: %d", static_cast<int>(c.ppg));
  print("\n  PPG controller count: %d", static_cast<int>(c.controller));
  print("\n  Inference calls: %d", static_cast<int>(c.inference_calls));
  print("\n  Predictions: %d", static_cast<int>(c.predictions));
  print("\n  Output events: %d", static_cast<int>(c.output_events));
  print("\n  Unsuccessful inferences: %d", static_cast<int>(c.unsuccessful));
  print("\nAlgorithm Stats");
  print("\n  High confidence count: %d", static_cast<int>(c.confidence[3]));
  print("\n  Medium confidence count: %d", static_cast<int>(c.confidence[2]));
  print("\n  Low confidence count: %d", static_cast<int>(c.confidence[1]));
  print("\n  Unknown confidence count: %d", static_cast<int>(c.confidence[0]));
  print("\nSynchronizer Stats");
  print("\n  Discarded PPG sample count: %zu", static_cast<size_t>(c.events[0]));
  print("\n  Missing PPG TX count: %zu", static_cast<size_t>(c.events[1]));
  print("\n  Overwritten PPG TX count: %zu", static_cast<size_t>(c.events[2]));
  print("\n  Stale PPG TX used count: %zu", static_cast<size_t>(c.events[3]));
  print("\n  Missing PPG fields count: %zu", static_cast<size_t>(c.events[4]));
  if (op_mode_ == &dynamic_handler_) {
    print("\nOp Mode Handler Stats");
    print("\n  Lowered HR request count: %d",
          static_cast<int>(dynamic_handler_.lowered_requests()));
    print("\n  Elevated HR request count: %d",
          static_cast<int>(dynamic_handler_.elevated_requests()));
    print("\n  Workout request count: %d", static_cast<int>(dynamic_handler_.workout_requests()));
  } else {
    print("\nOp Mode switching is turned off.");
  }
}

}  // namespace tarvix::research::sensor_algorithms
