// Turns PPG, accelerometer and LED current samples into timestamped scores that carry a sleep/wake
// mask and a signal quality mask. The synchronizer pairs PPG with accelerometer samples and hands
// them to the preprocessor, which builds model windows, and to Oximetry, which condenses a second
// of samples into sums for the mask stages and a DC ratio for the preprocessor. A finished window
// goes out as an asynchronous inference request; its result returns through the postprocessor,
// whose callback joins the score with the latest masks. The streams share one record of latest
// timestamps, and a large jump in any of them resets the pipeline before the new sample enters it.
#define PW_LOG_MODULE_NAME "Bqm"

#include "bqm/bqm_algorithm.h"

#include <cstring>

#include "pw_log/log.h"

namespace tarvix::device::algorithms::bqm {
namespace {

using tarvix::common::SensorSynchronizerConfig;

// PPG (A) with its nearest accelerometer sample (B) within 10 ms; both at
// 25 Hz, one irregular interval tolerated per 30 s.
SensorSynchronizerConfig SynchronizerConfig() {
  SensorSynchronizerConfig config;
  config.resample_mode = true;
  config.resample_tolerance_ns = 10'000'000;
  // At 25 Hz samples are 40 ms apart, so 30 and 50 ms bracket the PPG period closely, while the 25
  // and 150 ms for the accelerometer leave far more room above it.
  config.sensor_a = {true, {30'000'000, 50'000'000}, std::nullopt};
  config.sensor_b = {true, {25'000'000, 150'000'000}, std::nullopt};
  config.irregular_tolerance_enabled = true;
  config.irregular_window_ns = 30'000'000'000ull;
  config.max_irregular_per_window = 1;
  return config;
}

// Both tables are indexed by Stream in CheckTimestampJump, so their entries must keep the order of
// that enum.
constexpr const char* kStreamNames[3] = {"accel", "ppg", "ppg tx"};
constexpr EventType kJumpEvents[3] = {EventType::kTimestampJumpDetectedAccel,
                                      EventType::kTimestampJumpDetectedPpg,
                                      EventType::kTimestampJumpDetectedPpgController};

// Clamps before the cast, because converting a float outside the range of uint32_t is undefined.
// The negated comparison also sends NaN to 0. 4294967040 is the largest float below 2^32, so
// anything from there up saturates; 200000.7 truncates to 200000.
uint32_t PpgCounts(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967040.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

// Same clamping as PpgCounts, for 16 bits: 12.5 becomes 12500, 70 saturates at 65535, and negative
// or NaN input gives 0.
uint16_t MilliAmpsTimes1000(float current) {
  const float scaled = current * 1000.0f;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 65535.0f) return 0xFFFF;
  return static_cast<uint16_t>(scaled);
}

}  // namespace

// --- Oximetry -------------------------------------------------------------------------------

void Oximetry::Reset() {
  spo2_oximetry_init(&front_end_);
  std::memset(&second_, 0, sizeof(second_));
  ppg_count_ = 0;
  accel_count_ = 0;
}

void Oximetry::RegisterCallbacks(DcRatioCallback dc_ratio, SignalQualityCallback signal_quality,
                                 SleepWakeCallback sleep_wake) {
  dc_ratio_ = std::move(dc_ratio);
  signal_quality_ = std::move(signal_quality);
  sleep_wake_ = std::move(sleep_wake);
}

// PPG paces the one-second blocks: the sample that fills the buffer runs ProcessOximetry1Hz within
// this call, so the callbacks fire before it returns and the count is back at 0 for the next
// sample.
pw::Status Oximetry::AddPpgSample(const PpgSampleData& data) {
  if (ppg_count_ >= SPO2_SECOND) return pw::Status::ResourceExhausted();
  second_.time_ms[ppg_count_] = data.timestamp_ns / 1'000'000;
  second_.ppg[0][ppg_count_] = PpgCounts(data.green);
  second_.ppg[1][ppg_count_] = PpgCounts(data.red);
  second_.ppg[2][ppg_count_] = PpgCounts(data.infrared);
  ++ppg_count_;
  if (ppg_count_ == SPO2_SECOND) ProcessOximetry1Hz();
  return pw::OkStatus();
}

// Fills the accelerometer side without triggering any processing. Once a second's worth is stored,
// further samples are refused until the PPG side completes the block.
pw::Status Oximetry::AddAccelerometerSample(const AccelerometerCountsData& data) {
  if (accel_count_ >= SPO2_SECOND) return pw::Status::ResourceExhausted();
  second_.accel[0][accel_count_] = data.x;
  second_.accel[1][accel_count_] = data.y;
  second_.accel[2][accel_count_] = data.z;
  ++accel_count_;
  return pw::OkStatus();
}

pw::Status Oximetry::AddPpgControllerData(const PpgControllerData& data) {
  led_currents_[0] = MilliAmpsTimes1000(data.green);
  led_currents_[1] = MilliAmpsTimes1000(data.red);
  led_currents_[2] = MilliAmpsTimes1000(data.infrared);
  return pw::OkStatus();
}

void Oximetry::ProcessOximetry1Hz() {
  // A second short of accelerometer samples holds the last one.
  for (size_t i = accel_count_; i < SPO2_SECOND; ++i) {
    // With three samples stored, entry 3 copies entry 2, entry 4 copies entry 3, and so on. With
    // none, entry 0 becomes 0 and the whole second is zeros.
    for (size_t a = 0; a < 3; ++a) second_.accel[a][i] = i > 0 ? second_.accel[a][i - 1] : 0;
  }
  spo2_oximetry_push_samples(&front_end_, &second_);
  const spo2_oximetry_output_t& out = front_end_.out;
  // Rounds down to a whole second before scaling to nanoseconds: 1234567 ms becomes 1234 s. The
  // three records below share this timestamp.
  const uint64_t t = out.time_ms / 1000 * 1'000'000'000ull;
  // Front-end channels: 0 green, 1 red, 2 infrared; pairs green·red,
  // green·infrared, red·infrared.
  const float dc_infrared = out.dc_sum[2];
  // Red over infrared; a zero infrared sum yields a ratio of 0 instead of a division by zero.
  if (dc_ratio_) dc_ratio_({t, dc_infrared != 0.0f ? out.dc_sum[1] / dc_infrared : 0.0f});
  if (signal_quality_) {
    // The record takes red, infrared, green, unlike the front end's green, red, infrared, hence
    // the indices 1, 2, 0. The cross terms follow as red·infrared, green·infrared, green·red.
    signal_quality_({t, out.ac_sum[1], out.ac_sum[2], out.ac_sum[0], out.ac_square_sum[1],
                     out.ac_square_sum[2], out.ac_square_sum[0], out.cross[2], out.cross[1],
                     out.cross[0]});
  }
  if (sleep_wake_) {
    sleep_wake_({t, out.accel_mean_square[0], out.accel_mean_square[1], out.accel_mean_square[2],
                 out.accel_mean[0], out.accel_mean[1], out.accel_mean[2]});
  }
  std::memset(&second_, 0, sizeof(second_));
  ppg_count_ = 0;
  accel_count_ = 0;
}

// --- Stages ---------------------------------------------------------------------------------

BqmStages::BqmStages(const AlgorithmConfiguration& configuration)
    : config(configuration),
      ppg_preprocessor(config.green, config.red, config.infrared),
      oximetry_output{},
      dc_ratio_1hz{},
      oximetry_preprocessor(config.oximetry, oximetry_output, dc_ratio_1hz),
      preprocessor(ppg_preprocessor, oximetry_preprocessor, inference_buffer),
      postprocessor(config.output),
      signal_quality(config.signal_quality),
      wakeful_movement(config.wakeful_movement) {}

// --- Algorithm ------------------------------------------------------------------------------

BqmAlgorithm::BqmAlgorithm(tarvix::inference::AsynchronousInference& inference, BqmStages& stages)
    : inference_(inference),
      stages_(stages),
      synchronizer_(
          SynchronizerConfig(), [this](const PpgSampleData& data) { OnSynchronizedPpg(data); },
          [this](const AccelerometerData& data) { OnSynchronizedAccel(data); }) {
  // The callbacks registered here capture this, so the algorithm must stay at the same address and
  // outlive any use of the stages that could invoke them.
  stages_.oximetry.RegisterCallbacks(
      [this](const DcRatioData& data) {
        if (!stages_.preprocessor.AddDcRatioSample(data).ok()) {
          LogEvent(EventType::kOximetryPreprocessorError);
        }
      },
      [this](const SignalQualityData& data) {
        stages_.signal_quality.HandleSignalQualityData(data).IgnoreError();
      },
      [this](const SleepWakeData& data) {
        stages_.wakeful_movement.HandleSleepWakeProcessorData(data).IgnoreError();
      });
  stages_.preprocessor.RegisterOutputCallback(
      [this](const ModelInferenceInput& input) { OnInferenceReady(input); });
  stages_.postprocessor.RegisterCallback([this](uint64_t timestamp_ns, uint32_t score) {
    PostprocessorCallback(timestamp_ns, score);
  });
  stages_.signal_quality.RegisterMaskCallback(
      [this](const SignalQualityMask& mask) { SignalQualityMaskCallback(mask); });
  stages_.wakeful_movement.RegisterMaskCallback(
      [this](const SleepWakeMask& mask) { SleepWakeMaskCallback(mask); });
}

// Stamps the event with the largest timestamp seen on any stream, or 0 if none has arrived since
// the last Reset. Without a logger the event is dropped.
void BqmAlgorithm::LogEvent(EventType type) {
  if (logger_ == nullptr) return;
  uint64_t now = 0;
  for (uint64_t t : latest_ns_) now = t > now ? t : now;
  logger_->Log(now, type);
}

// Compares the sample with the newest time over all streams, in either direction; a largest of 0
// means nothing has arrived yet, so the first sample passes. If both sensors skip a minute, the
// accelerometer sample triggers the reset, and the PPG sample at the same time then finds a gap of
// 0, giving one event for the jump.
void BqmAlgorithm::CheckTimestampJump(Stream stream, uint64_t timestamp_ns) {
  uint64_t largest = 0;
  for (uint64_t t : latest_ns_) largest = t > largest ? t : largest;
  if (largest != 0) {
    const uint64_t gap = timestamp_ns > largest ? timestamp_ns - largest : largest - timestamp_ns;
    if (gap >= kTimestampJumpNs) {
      PW_LOG_WARN("Timestamp jump from %s sample. timestamp_ns: %llu", kStreamNames[stream],
                  static_cast<unsigned long long>(timestamp_ns));
      PW_LOG_WARN("Latest timestamps: accel %llu, ppg %llu, ppg controller %llu",
                  static_cast<unsigned long long>(latest_ns_[kAccel]),
                  static_cast<unsigned long long>(latest_ns_[kPpg]),
                  static_cast<unsigned long long>(latest_ns_[kPpgController]));
      // Must precede Reset, which zeroes the timestamps LogEvent reads.
      LogEvent(kJumpEvents[stream]);
      Reset();
    }
  }
  // Stored after a possible Reset, which would otherwise erase it; it is then the sole reference
  // for the next sample of any stream.
  latest_ns_[stream] = timestamp_ns;
}

// The jump check comes first because its Reset clears the synchronizer, which would discard a
// sample added before it. The status returned is the synchronizer's; failures in later stages show
// up as logs or events.
pw::Status BqmAlgorithm::AddAccelerometerSample(const AccelerometerData& data) {
  CheckTimestampJump(kAccel, data.timestamp_ns);
  const pw::Status status = synchronizer_.AddSample(data);
  if (!status.ok()) LogEvent(EventType::kSynchronizerAddSampleErrorAccel);
  return status;
}

pw::Status BqmAlgorithm::AddPpgSample(const PpgSampleData& data) {
  CheckTimestampJump(kPpg, data.timestamp_ns);
  const pw::Status status = synchronizer_.AddSample(data);
  if (!status.ok()) LogEvent(EventType::kSynchronizerAddSampleErrorPpg);
  return status;
}

// Controller data bypasses the synchronizer but still takes part in the jump check. If oximetry
// refuses it, signal quality does not receive it either.
pw::Status BqmAlgorithm::AddPpgControllerData(const PpgControllerData& data) {
  CheckTimestampJump(kPpgController, data.timestamp_ns);
  pw::Status status = stages_.oximetry.AddPpgControllerData(data);
  if (!status.ok()) {
    PW_LOG_WARN("Failed to process ppg controller sample: %u in oximetry",
                static_cast<unsigned>(status.code()));
    return status;
  }
  status = stages_.signal_quality.AddPpgControllerData(data);
  if (!status.ok()) {
    PW_LOG_WARN("Failed to process ppg controller sample: %u in signal quality",
                static_cast<unsigned>(status.code()));
  }
  return status;
}

// The preprocessor goes first, so it holds the sample before oximetry, on completing a second,
// feeds it that second's DC ratio. A sample it rejects is withheld from oximetry too.
void BqmAlgorithm::OnSynchronizedPpg(const PpgSampleData& data) {
  pw::Status status = stages_.preprocessor.AddPpgSample(data);
  if (!status.ok()) {
    PW_LOG_WARN("Failed to handle PPG sample: %u in preprocessor",
                static_cast<unsigned>(status.code()));
    LogEvent(EventType::kPpgPreprocessorEmaFilterError);
    return;
  }
  status = stages_.oximetry.AddPpgSample(data);
  if (!status.ok()) {
    PW_LOG_WARN("Failed to process PPG sample: %uin oximetry",
                static_cast<unsigned>(status.code()));
  }
}

void BqmAlgorithm::OnSynchronizedAccel(const AccelerometerData& data) {
  const pw::Status status = stages_.oximetry.AddAccelerometerSample(ToCounts(data));
  if (!status.ok()) {
    PW_LOG_WARN("Failed to process accelerometer sample: %uin oximetry",
                static_cast<unsigned>(status.code()));
  }
}

void BqmAlgorithm::OnInferenceReady(const ModelInferenceInput& input) {
  // The cookie points to this member, not to a local, because it is read after this function
  // returns, when the result reaches the postprocessor. It holds the time of the most recent
  // window.
  window_time_ns_ = input.timestamp_ns;
  // The element count is passed as the byte count, so the model input must have one-byte elements.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(input.input.data()),
                                       input.input.size());
  if (!inference_.RequestInference(bytes, &window_time_ns_)) {
    LogEvent(EventType::kInferenceRequestFailure);
  }
}

// A failed inference yields no output and leaves the mask flags set, so the next mask of each kind
// is counted as replacing an undelivered one.
pw::Status BqmAlgorithm::OnInferenceResult(std::span<const uint8_t> bytes, const void* cookie,
                                           bool success) {
  if (!success) {
    LogEvent(EventType::kInferenceResultFailure);
    PW_LOG_WARN("Inference failed to complete");
    return pw::Status::Unavailable();
  }
  const pw::Status status = stages_.postprocessor.OnInferenceResult(bytes, cookie);
  if (!status.ok()) {
    LogEvent(EventType::kPostProcessorFailure);
    PW_LOG_WARN("Failed to process inference result: %u", static_cast<unsigned>(status.code()));
  }
  return status;
}

// Masks are used even when stale: the previous value is sent again and an event records it.
// Clearing both flags marks the masks as consumed, so the next ones do not count as drops.
void BqmAlgorithm::PostprocessorCallback(uint64_t timestamp_ns, uint32_t score) {
  if (!sleep_wake_mask_arrived_) {
    PW_LOG_INFO("Using stale sleep wake mask for BQM output");
    LogEvent(EventType::kStaleSleepWakeMask);
  }
  if (!signal_quality_mask_arrived_) {
    PW_LOG_INFO("Using stale signal quality mask for BQM output");
    LogEvent(EventType::kStaleSignalQualityMask);
  }
  sleep_wake_mask_arrived_ = false;
  signal_quality_mask_arrived_ = false;
  // The window time is moved back by the offset and held at 0 to avoid unsigned wraparound. With
  // the 65 s the tests expect, 1070 s becomes 1005 s and 40 s becomes 0.
  const ApneaAlgorithmOutputs outputs{
      timestamp_ns > kOutputOffsetNs ? timestamp_ns - kOutputOffsetNs : 0, score,
      sleep_wake_mask_.value, static_cast<uint8_t>(signal_quality_mask_.good ? 1 : 0)};
  if (output_callback_) output_callback_(outputs);
}

// The newest mask wins; the one dropped is the older mask that no output has carried. Two masks
// with no output between them log one drop.
void BqmAlgorithm::SignalQualityMaskCallback(const SignalQualityMask& mask) {
  if (signal_quality_mask_arrived_) {
    PW_LOG_INFO("Dropping signal quality mask");
    LogEvent(EventType::kDroppedSignalQualityMask);
  }
  signal_quality_mask_ = mask;
  signal_quality_mask_arrived_ = true;
}

void BqmAlgorithm::SleepWakeMaskCallback(const SleepWakeMask& mask) {
  if (sleep_wake_mask_arrived_) {
    PW_LOG_INFO("Dropping sleep wake mask");
    LogEvent(EventType::kDroppedSleepWakeMask);
  }
  sleep_wake_mask_ = mask;
  sleep_wake_mask_arrived_ = true;
}

// Returns the masks to their defaults and unsets the arrival flags, so an output before new masks
// arrive reports them as stale. Zeroed timestamps let the next sample start at any time. The
// logger and output callback are kept.
void BqmAlgorithm::Reset() {
  synchronizer_.Reset();
  stages_.preprocessor.Reset();
  stages_.wakeful_movement.Reset();
  stages_.signal_quality.Reset();
  stages_.oximetry.Reset();
  signal_quality_mask_ = {0, false};
  sleep_wake_mask_ = {0, 0};
  signal_quality_mask_arrived_ = false;
  sleep_wake_mask_arrived_ = false;
  for (uint64_t& t : latest_ns_) t = 0;
}

// Keeps a pointer, so the logger must outlive its use here. Signal quality metrics are forwarded
// from this call on.
void BqmAlgorithm::SetEventLogger(EventLoggerInterface& logger) {
  logger_ = &logger;
  stages_.signal_quality.RegisterMetricCallback([this](const SignalQualityMetric& metric) {
    if (logger_ == nullptr) return;
    Metric m;
    m.kind = Metric::kSignalQuality;
    m.signal_quality = metric;
    logger_->Log(m);
  });
}

void BqmAlgorithm::RegisterOutputReadyCallback(OutputCallback callback) {
  output_callback_ = std::move(callback);
}

}  // namespace tarvix::device::algorithms::bqm
