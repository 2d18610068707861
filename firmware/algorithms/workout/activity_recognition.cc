// Recognises activities from raw accelerometer samples. Samples are averaged into fixed time bins
// until a window is full; the window goes to an asynchronous inference engine together with a slot
// that remembers its timestamp. When the result comes back with that slot, the model's outputs are
// merged into activity classes, and the rules of the strongest class decide which activity the
// listener hears about. The merged probabilities also feed an optional hex logger and a callback.
// A separate filter can turn a vehicle result into a still one during sleep.
#define PW_LOG_MODULE_NAME "ActivityRecognition"

#include "workout_algos/activity_recognition.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace tarvix::research::sensor_algorithms {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

constexpr uint32_t kP0[] = {0};
constexpr uint32_t kP1[] = {1};
constexpr uint32_t kP2[] = {2};
constexpr uint32_t kP3[] = {3};
constexpr uint32_t kP4[] = {4};
constexpr uint32_t kP5[] = {5};
constexpr uint32_t kP6[] = {6};
constexpr uint32_t kP7[] = {7};
constexpr uint32_t kCardio[] = {1, 0, 4, 7};
constexpr uint32_t kCycling[] = {1, 2};
constexpr uint32_t kCyclingVehicle[] = {2, 6};
constexpr uint32_t kStationaryVehicle[] = {1, 6};

template <size_t N>
constexpr ActivityDetectionConfig Rule(uint32_t activity, const uint32_t (&ids)[N],
                                       float threshold) {
  return {activity, ids, static_cast<uint8_t>(N), threshold};
}

constexpr ActivityDetectionConfig kEllipticalRules[] = {Rule(0, kP0, 0.65f),
                                                        Rule(10, kCardio, 0.65f)};
constexpr ActivityDetectionConfig kStationaryCyclingRules[] = {
    Rule(1, kP1, 0.7f), Rule(10, kCardio, 0.65f), Rule(9, kCycling, 0.65f), Rule(11, kP1, 0.3f)};
constexpr ActivityDetectionConfig kCyclingRules[] = {
    Rule(2, kP2, 0.65f), Rule(2, kCyclingVehicle, 0.8f), Rule(9, kCycling, 0.65f)};
constexpr ActivityDetectionConfig kRowRules[] = {Rule(3, kP3, 0.65f)};
constexpr ActivityDetectionConfig kRunRules[] = {Rule(4, kP4, 0.65f), Rule(10, kCardio, 0.65f)};
// The class 1 rule is tested first: class 5 at 0.55 with class 1 at 0.35 gives 11, not 5.
constexpr ActivityDetectionConfig kStillRules[] = {Rule(11, kP1, 0.3f), Rule(5, kP5, 0.5f)};
constexpr ActivityDetectionConfig kVehicleRules[] = {Rule(6, kP6, 0.4f),
                                                     Rule(6, kStationaryVehicle, 0.45f)};
constexpr ActivityDetectionConfig kWalkRules[] = {Rule(7, kP7, 0.5f), Rule(10, kCardio, 0.65f)};

template <size_t N>
constexpr ActivityDetectionConfigs Rules(uint32_t id, const ActivityDetectionConfig (&configs)[N]) {
  return {id, configs, static_cast<uint8_t>(N)};
}

// Index of the largest value; the first on ties; `skip` excluded.
size_t MaxIndex(std::span<const float> values, size_t skip = SIZE_MAX) {
  // SIZE_MAX stands for "nothing chosen yet" and is what an empty span returns. It would be an
  // invalid index, so OnInferenceResult and AddInferenceData check the length before the search.
  size_t best = SIZE_MAX;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i == skip) continue;
    if (best == SIZE_MAX || values[i] > values[best]) best = i;
  }
  return best;
}

void AppendActivity(char* out, uint32_t activity, float value) {
  // Three characters with no terminator: one hex digit for the activity, capped at f, and two for
  // the value scaled to 0-255. Activity 0 at 0.65 gives 165, written as 0a5.
  out[0] = kHexDigits[std::min<uint32_t>(activity, 15)];
  const auto level = static_cast<uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
  out[1] = kHexDigits[(level >> 4) & 0xF];
  out[2] = kHexDigits[level & 0xF];
}

}  // namespace

// GetDetectedActivity and the logger index this table by class, so entry i must hold the rules of
// class i.
const ActivityDetectionConfigs kActivityDetectionRules[kActivityClasses] = {
    Rules(0, kEllipticalRules), Rules(1, kStationaryCyclingRules),
    Rules(2, kCyclingRules),    Rules(3, kRowRules),
    Rules(4, kRunRules),        Rules(5, kStillRules),
    Rules(6, kVehicleRules),    Rules(7, kWalkRules),
};

// The position is the model output and the value is its class. Outputs 1 and 6 both add to class
// 5; outputs without a class are dropped, so the merged probabilities can sum to less than 1.
const MergingModelOutputMapper::Table MergingModelOutputMapper::kDefaultTable = {0,
                                                                                 5,
                                                                                 1,
                                                                                 2,
                                                                                 3,
                                                                                 4,
                                                                                 5,
                                                                                 6,
                                                                                 7,
                                                                                 std::nullopt,
                                                                                 std::nullopt,
                                                                                 std::nullopt,
                                                                                 std::nullopt,
                                                                                 std::nullopt,
                                                                                 std::nullopt,
                                                                                 std::nullopt,
                                                                                 std::nullopt,
                                                                                 std::nullopt};

// --- Resampling and features -------------------------------------------------

void DownsamplingPreProcessor::AddAccelerometerSample(const WindowCallback& callback,
                                                      uint64_t timestamp_ns, float x, float y,
                                                      float z) {
  if (bin_start_ns_ == kUnset) bin_start_ns_ = timestamp_ns;
  // A bin is closed by the first sample at or past its end, not by a timer. A sample older than
  // the bin's start is averaged into the current bin.
  if (timestamp_ns >= bin_start_ns_ + kBinNs) {
    if (bin_samples_ > 0) {
      const float n = static_cast<float>(bin_samples_);
      AddResampledAccelerometerSampleFromBinData(sums_[0] / n * kScale, sums_[1] / n * kScale,
                                                 sums_[2] / n * kScale);
      sums_[0] = sums_[1] = sums_[2] = 0.0f;
      bin_samples_ = 0;
    }
    // The timestamp handed on is the start of the bin just closed, the last one in the window. The
    // span views buffer_ itself, which the following bins overwrite once count_ is back at 0.
    if (count_ >= kWindowFloats) {
      callback(bin_start_ns_, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buffer_),
                                                       sizeof(buffer_)));
      count_ = 0;
    }
    // Moving by whole periods keeps the bins on the grid set by the first sample: a sample 2.5
    // bins after the start moves it by 2. Skipped bins are logged but add nothing to the window.
    const uint64_t periods = (timestamp_ns - bin_start_ns_) / kBinNs;
    const uint64_t next = bin_start_ns_ + periods * kBinNs;
    if (periods > 1) {
      PW_LOG_WARN("Accel resampling bin start timestamp jumped from %" PRIu64 " to %" PRIu64
                  ", indicating a skipped resampling bin.",
                  bin_start_ns_, next);
    }
    bin_start_ns_ = next;
  }
  sums_[0] += x;
  sums_[1] += y;
  sums_[2] += z;
  ++bin_samples_;
}

void ClippingDownsamplingPreProcessor::AddResampledAccelerometerSampleFromBinData(float x, float y,
                                                                                  float z) {
  // Each limit yields its own x, y, z triple scaled to -1..1, so the order is limit first, then
  // axis. With a limit of 2, a value of 3 becomes 1 and -1 becomes -0.5.
  for (float limit : kClipLimits) {
    for (float v : {x, y, z}) {
      if (!Append(std::clamp(v, -limit, limit) / limit)) return;
    }
  }
}

// --- Output mapping and rules ------------------------------------------------

std::optional<MergingModelOutputMapper> MergingModelOutputMapper::Create(const Table& table) {
  // Map uses the entries as array indices without checking them, so a table with an index out of
  // range, or with no class at all, is refused here.
  bool any = false;
  for (const std::optional<int>& entry : table) {
    if (!entry.has_value()) continue;
    any = true;
    if (*entry >= static_cast<int>(kActivityClasses)) {
      PW_LOG_ERROR(
          "MergingModelOutputMapper cannot be created with a mapping whose value is greater than "
          "or equal to the mapper's output size.");
      return std::nullopt;
    }
    if (*entry < 0) {
      PW_LOG_ERROR(
          "MergingModelOutputMapper cannot be created with a mapping whose value is negative.");
      return std::nullopt;
    }
  }
  if (!any) {
    PW_LOG_ERROR(
        "MergingModelOutputMapper cannot be created with a mapping where all elements are empty.");
    return std::nullopt;
  }
  return MergingModelOutputMapper(table);
}

std::optional<ClassProbabilities> MergingModelOutputMapper::Map(
    std::span<const uint8_t> output) const {
  constexpr size_t kBytes = kModelOutputs * sizeof(float);
  // Accepts the exact size plus a remainder smaller than one float; the surplus bytes are ignored.
  if (output.size() < kBytes || output.size() >= kBytes + sizeof(float)) {
    PW_LOG_ERROR(
        "Length of inference data does not equal MergingModelOutputMapper's expected input size.");
    return std::nullopt;
  }
  float values[kModelOutputs];
  // Copied because a byte span need not be aligned for float access.
  std::memcpy(values, output.data(), kBytes);
  ClassProbabilities sums{};
  for (size_t i = 0; i < kModelOutputs; ++i) {
    if (table_[i].has_value()) sums[static_cast<size_t>(*table_[i])] += values[i];
  }
  return sums;
}

uint8_t MaxProbabilityPostProcessor::GetDetectedActivity(
    std::span<const float> probabilities) const {
  // The strongest class selects the rule list, but a rule may sum other classes and report another
  // activity. Class 4 at 0.5 with class 7 at 0.2 misses the 0.65 of its own rule, then passes the
  // shared one with 0.7 and returns 10.
  const size_t top = MaxIndex(probabilities);
  const ActivityDetectionConfigs& rules = rules_[top];
  for (uint8_t i = 0; i < rules.config_count; ++i) {
    const ActivityDetectionConfig& rule = rules.configs[i];
    float sum = 0.0f;
    for (uint8_t k = 0; k < rule.activity_count; ++k) {
      if (rule.activity_ids[k] < probabilities.size()) sum += probabilities[rule.activity_ids[k]];
    }
    if (sum >= rule.threshold) return static_cast<uint8_t>(rule.activity);
  }
  return static_cast<uint8_t>(RecognizedActivity::kNoRuleFired);
}

std::optional<uint8_t> MaxProbabilityPostProcessor::OnInferenceResult(
    std::span<const float> probabilities) const {
  if (probabilities.size() != kActivityClasses) {
    PW_LOG_ERROR("Length of inference data must equal number of recognized activities.");
    return std::nullopt;
  }
  return GetDetectedActivity(probabilities);
}

// --- Hex logger --------------------------------------------------------------

MostProbableActivitiesLogger::MostProbableActivitiesLogger(
    std::span<const ActivityDetectionConfigs, kActivityClasses> rules)
    : rules_(rules) {
  for (size_t i = 0; i < kActivityClasses; ++i) {
    // The legend shows the first rule's threshold for each class; later rules do not appear in it.
    const float threshold = rules_[i].config_count > 0 ? rules_[i].configs[0].threshold : 0.0f;
    AppendActivity(&legend_[3 * i], rules_[i].activity_id, threshold);
  }
}

void MostProbableActivitiesLogger::AddInferenceData(std::span<const float> probabilities,
                                                    uint64_t timestamp_ns) {
  if (probabilities.size() != kActivityClasses) return;
  if (count_ == 0) first_timestamp_ns_ = timestamp_ns;
  const size_t first = MaxIndex(probabilities);
  const size_t second = MaxIndex(probabilities, first);
  // Each result takes six characters, the strongest class and then the runner-up: class 4 at 0.8
  // and class 7 at 0.2 are stored as 4cc733.
  AppendActivity(&buffer_[count_], rules_[first].activity_id, probabilities[first]);
  AppendActivity(&buffer_[count_ + 3], rules_[second].activity_id, probabilities[second]);
  count_ += 6;
  if (count_ < kReportChars) return;
  // Reset before the callback check, so that without a callback the full batch is dropped and the
  // next result starts again at the front of the buffer.
  count_ = 0;
  if (!callback_.is_set()) return;
  char line[kLineLength + 64];
  std::snprintf(line, sizeof(line), "%llu, %hhu, %hu, %s",
                static_cast<unsigned long long>(first_timestamp_ns_),
                static_cast<unsigned char>(kTop), static_cast<unsigned short>(kLineLength),
                legend_);
  callback_(line);
  for (size_t offset = 0; offset < kReportChars; offset += kLineLength) {
    // The chunks in buffer_ are not terminated one by one, so the precision is what ends each
    // line.
    std::snprintf(line, sizeof(line), "%.*s", static_cast<int>(kLineLength), &buffer_[offset]);
    callback_(line);
  }
}

// --- The algorithm -----------------------------------------------------------

namespace {
MergingModelOutputMapper CheckedMapper() {
  std::optional<MergingModelOutputMapper> mapper =
      MergingModelOutputMapper::Create(MergingModelOutputMapper::kDefaultTable);
  // The table is fixed, so a bad one stops the program at construction instead of failing on each
  // result.
  PW_CHECK(mapper.has_value(), "The activity model's output mapper is invalid");
  return *mapper;
}
}  // namespace

ActivityRecognitionAlgorithm::ActivityRecognitionAlgorithm(
    tarvix::inference::AsynchronousInference& engine)
    : mapper_(CheckedMapper()), engine_(engine) {}

void ActivityRecognitionAlgorithm::AddAccelerometerSample(int64_t timestamp_ns, float x, float y,
                                                          float z) {
  using Callback = DownsamplingPreProcessor::WindowCallback;
  const Callback callback(
      [](void* context, uint64_t ts, std::span<const uint8_t> input) {
        static_cast<ActivityRecognitionAlgorithm*>(context)->HandleInferenceInputData(ts, input);
      },
      this);
  pre_processor_.AddAccelerometerSample(callback, static_cast<uint64_t>(timestamp_ns), x, y, z);
}

void ActivityRecognitionAlgorithm::HandleInferenceInputData(uint64_t timestamp_ns,
                                                            std::span<const uint8_t> input) {
  // The slot's address travels with the request as its cookie. Slots are reused in turn, so a
  // result has to arrive before kPendingRequests further windows have been sent for its slot to
  // still hold its own timestamp.
  PendingRequest& pending = pending_[next_pending_];
  next_pending_ = (next_pending_ + 1) % kPendingRequests;
  pending.timestamp_ns = timestamp_ns;
  (void)engine_.RequestInference(input, &pending);
}

void ActivityRecognitionAlgorithm::OnInferenceResult(std::span<const uint8_t> output, void* cookie,
                                                     bool success) {
  if (cookie == nullptr) return;
  const uint64_t timestamp_ns = static_cast<const PendingRequest*>(cookie)->timestamp_ns;
  if (!success) {
    PW_LOG_ERROR("Inference failed for request at timestamp: %" PRIu64, timestamp_ns);
    return;
  }
  // Results must arrive in strictly rising time order; a late or repeated one is dropped. Failed
  // inferences return before this point and so do not move the last timestamp.
  if (timestamp_ns <= last_timestamp_ns_) {
    PW_LOG_ERROR("Invalid timestamp for inference result: %" PRIu64 " <= last timestamp: %" PRIu64,
                 timestamp_ns, last_timestamp_ns_);
    return;
  }
  last_timestamp_ns_ = timestamp_ns;
  const std::optional<ClassProbabilities> probabilities = mapper_.Map(output);
  if (!probabilities.has_value()) return;
  const std::optional<uint8_t> activity = post_processor_.OnInferenceResult(*probabilities);
  if (activity.has_value() && listener_ != nullptr) {
    listener_->OnActivityRecognitionEvent({static_cast<int64_t>(timestamp_ns), *activity});
  }
  // The logger and the callback get the merged class probabilities, not the raw model output, and
  // run after the listener.
  if (result_logger_ != nullptr) result_logger_->AddInferenceData(*probabilities, timestamp_ns);
  if (result_callback_.is_set()) result_callback_(timestamp_ns, *probabilities);
}

void ActivityRecognitionAlgorithm::LogLine(void*, const char* line) {
  PW_LOG(PW_LOG_LEVEL_INFO, "ARInferenceData", PW_LOG_FLAGS, "%s", line);
}

void ActivityRecognitionAlgorithm::SetInferenceResultLogger(MostProbableActivitiesLogger* logger) {
  result_logger_ = logger;
  if (logger != nullptr) {
    logger->RegisterLoggingCallback(MostProbableActivitiesLogger::LineCallback(&LogLine, nullptr));
  }
}

// --- Vehicle during sleep ----------------------------------------------------

void VehicleSleepFilterImpl::FilterVehiclePrediction(
    tarvix::extensions::ActivityRecognitionResult& result) {
  constexpr uint32_t kStillPublished = 5;
  constexpr uint32_t kVehiclePublished = 6;
  const uint32_t activity = result.activity;
  if (activity == kStillPublished || activity == kVehiclePublished) {
    // The counter moves by one per result, down for still or vehicle and up for the rest, so one
    // stray result does not undo a long active stretch.
    if (active_count_ > 0) --active_count_;
  } else if (active_count_ < kActiveCountMax) {
    ++active_count_;
  }
  // The time is refreshed while the counter stands at its maximum. The first still or vehicle
  // result lowers the counter and so freezes the time, from which the hold below is measured.
  if (active_count_ == kActiveCountMax) last_active_ns_ = result.timestamp_ns;
  // A vehicle result is rewritten only during sleep and once kVehicleHoldNs has passed since that
  // frozen time, the exact moment included. Other activities pass unchanged, and the counter has
  // already used the original value.
  if (sleep_state_ == kAsleep && activity == kVehiclePublished &&
      result.timestamp_ns >= last_active_ns_ + kVehicleHoldNs) {
    result.activity = kStillPublished;
  }
}

}  // namespace tarvix::research::sensor_algorithms
