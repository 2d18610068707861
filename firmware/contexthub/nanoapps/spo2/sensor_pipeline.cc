// Turns accelerometer, PPG and PPG controller batches into SyncInput values for two pipelines, 0
// for the near optical path and 1 for the far one. Accelerometer and PPG samples pass a rate check
// and wait in two ring queues, which are drained together; controller settings skip the queues and
// go straight to the sink. The PPG operation mode decides which channels and phases are read, and
// it is cached until it is stale or an operation switch forces a new read. In an unsupported mode
// PPG batches are dropped and controller samples match no phase.
#define PW_LOG_MODULE_NAME "SpO2"

#include "spo2/sensor_pipeline.h"

#include <cmath>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre::spo2 {
namespace {

// 8192 counts per 9.8 m/s^2. In double, so that a 32-bit build's wider
// float arithmetic gives the same counts.
constexpr double kCountsPerMs2 = 8192.0 / 9.8;

}  // namespace

// Gate for the channel lookup below: a mode added here gets the default channel ids unless it is
// also given its own there.
bool IsSupportedOperationMode(uint16_t id) {
  switch (id) {
    case 51:
    case 71:
    case 87:
    case 88:
    case 101:
    case 111:
    case 147:
    case 148:
      return true;
    default:
      return false;
  }
}

// Callers must test IsSupportedOperationMode first, since an unknown mode crashes the nanoapp.
// PW_CRASH does not return; the last line only completes the function.
ChannelIds GetChannelIdsForOpMode(uint16_t id) {
  if (id == 87 || id == 88) return kOp87Op88ChannelIds;
  if (IsSupportedOperationMode(id)) return kOpChannelDefaults;
  PW_CRASH("Crash: Channel IDs requested for unknown op mode: %u", static_cast<unsigned>(id));
  return kOpChannelDefaults;
}

// Clamps before the cast, because converting an out-of-range double to int16_t is undefined. The
// cast drops the fraction: 1.0 m/s^2 is 835.9 counts and gives 835, while 50 m/s^2 would be about
// 41796 and gives 32767.
int16_t AccelToCounts(float meters_per_s2) {
  const double counts = static_cast<double>(meters_per_s2) * kCountsPerMs2;
  if (!(counts > -32768.0)) return -32768;  // also NaN
  if (counts > 32767.0) return 32767;
  return static_cast<int16_t>(counts);
}

// Fills one LED's block and leaves the others alone, so settings can be built up over several
// calls. The values are scaled differently: first 1.5 is stored as 1500, second 16000 as 16, and
// third is only truncated.
void PackPhaseSample(const PhaseValues& values, Led led, OpticalMeasurementSettings* settings) {
  // The settings hold red, green, IR in that order.
  size_t slot = 0;
  switch (led) {
    case Led::kRed:
      slot = 0;
      break;
    case Led::kGreen:
      slot = 1;
      break;
    case Led::kIr:
      slot = 2;
      break;
    default:
      PW_CRASH("Crash: Unexpected chrexPpgLed: %u", static_cast<unsigned>(led));
  }
  auto& block = settings->led[slot];
  block.current = static_cast<uint32_t>(values.first * 1000.0f);
  block.third = static_cast<uint16_t>(values.third);
  block.second = static_cast<uint16_t>(values.second / 1000.0f);
  settings->present[slot] = 1;
}

// Judges the rate once enough samples were taken. An unstable result clears the metrics, so the
// next verdict rests on new samples only; a stable one holds until Reset, even if the rate drifts
// later.
void RateCheck::CheckAtBatchStart() {
  if (stable_ || downsampler_.GetSamplesTaken() < kRateCheckSamples) return;
  const float hz = downsampler_.GetEffectiveFreq();
  stable_ = std::fabs(hz - kTargetRateHz) <= kRateTolerance;
  PW_LOG_INFO("%s %s %f Hz", name_, stable_ ? "stable" : "unstable", static_cast<double>(hz));
  downsampler_.ResetMetrics();
}

void RateCheck::Reset() {
  downsampler_ = ::tarvix::algorithms::Downsampler(kTargetRateHz);
  stable_ = false;
}

void SpO2SensorPipeline::Reset() {
  accel_rate_.Reset();
  ppg_rate_.Reset();
  // Samples still queued are dropped here, not delivered to the sink.
  accel_head_ = accel_len_ = ppg_head_ = ppg_len_ = 0;
  settings_seen_ = false;
  phase_count_ = 0;
  for (auto& s : last_settings_) s = {};
}

// True means that the operation id is known, not that the phase list has entries: an unsupported
// mode also returns true. On failure the id, the list and the stale flag stay as they were, so a
// stale cache is tried again with the next batch.
bool SpO2SensorPipeline::GetUpdatedChannelsIfNeeded(bool force) {
  if (!force && !channels_stale_) return true;
  uint16_t id = 0;
  if (!ppg_.GetCurrentOperationId(&id)) {
    PW_LOG_ERROR("Failed to get op ID");
    return false;
  }
  operation_id_ = id;
  RebuildPhaseList();
  channels_stale_ = false;
  return true;
}

void SpO2SensorPipeline::RebuildPhaseList() {
  phase_count_ = 0;
  // Must come before the channel lookup, which crashes on an unsupported mode.
  if (!IsSupportedOperationMode(operation_id_)) return;
  const ChannelIds ids = GetChannelIdsForOpMode(operation_id_);
  struct Query {
    uint32_t channel;
    const char* failure;
  };
  const Query queries[] = {{ids.near_ir, "Failed to extract near ir channel"},
                           {ids.near_red, "Failed to extract near red channel"},
                           {ids.quad_green, "Failed to extract quad green channel"},
                           {ids.far_ir, "Failed to extract far ir channel"},
                           {ids.far_red, "Failed to extract far red channel"}};
  uint32_t phase[5] = {};
  for (size_t i = 0; i < 5; ++i) {
    if (!ppg_.GetChannelPhase(queries[i].channel, &phase[i])) {
      PW_LOG_ERROR("%s", queries[i].failure);
      // All or nothing: one missing phase leaves the list empty, so no pipeline gets settings for
      // only some of its LEDs.
      phase_count_ = 0;
      return;
    }
  }
  // Five channels make six entries, because the one green phase serves both pipelines. The indices
  // follow the order of the queries above.
  phases_ = {{{phase[0], Led::kIr, 0},
              {phase[1], Led::kRed, 0},
              {phase[2], Led::kGreen, 0},
              {phase[2], Led::kGreen, 1},
              {phase[3], Led::kIr, 1},
              {phase[4], Led::kRed, 1}}};
  phase_count_ = phases_.size();
}

void SpO2SensorPipeline::HandleOperationSwitch() {
  if (!GetUpdatedChannelsIfNeeded(/*force=*/true)) PW_LOG_ERROR("Failed to get updated channels");
  PW_LOG_INFO("[PPG Op Switch] Mode: %u", static_cast<unsigned>(operation_id_));
}

void SpO2SensorPipeline::HandleAccelBatch(const uint64_t* times_ns, const float (*xyz)[3],
                                          size_t count) {
  accel_rate_.CheckAtBatchStart();
  for (size_t i = 0; i < count; ++i) {
    // Asked for every sample, before Ready() is looked at, so the rate object also sees the
    // timestamps of samples that are then dropped.
    const bool use = accel_rate_.ShouldUseSample(times_ns[i]);
    if (!use || !Ready()) continue;
    EnqueueAccel({static_cast<int64_t>(times_ns[i] / 1'000'000), AccelToCounts(xyz[i][0]),
                  AccelToCounts(xyz[i][1]), AccelToCounts(xyz[i][2])});
  }
}

void SpO2SensorPipeline::HandlePpgBatch(const uint64_t* times_ns, const float* const* values,
                                        size_t count) {
  // An unsupported mode ends the batch before the channel lookup and before the rate check.
  if (!GetUpdatedChannelsIfNeeded(false) || !IsSupportedOperationMode(operation_id_)) return;
  const ChannelIds ids = GetChannelIdsForOpMode(operation_id_);
  ppg_rate_.CheckAtBatchStart();
  for (size_t i = 0; i < count; ++i) {
    const bool use = ppg_rate_.ShouldUseSample(times_ns[i]);
    if (!use || !Ready()) continue;
    int32_t near_ir = 0, near_red = 0, green = 0, far_ir = 0, far_red = 0;
    // A sample counts only when all five channels can be read; otherwise it is skipped for both
    // paths, which keeps the near and far streams the same length.
    if (!ppg_.GetLedData(ids.near_ir, values[i], &near_ir)) {
      PW_LOG_ERROR("Failed to extract near IR PPG data");
      continue;
    }
    if (!ppg_.GetLedData(ids.near_red, values[i], &near_red)) {
      PW_LOG_ERROR("Failed to extract near red PPG data");
      continue;
    }
    if (!ppg_.GetLedData(ids.quad_green, values[i], &green)) {
      PW_LOG_ERROR("Failed to extract quad green PPG data");
      continue;
    }
    if (!ppg_.GetLedData(ids.far_ir, values[i], &far_ir)) {
      PW_LOG_ERROR("Failed to extract far IR PPG data");
      continue;
    }
    if (!ppg_.GetLedData(ids.far_red, values[i], &far_red)) {
      PW_LOG_ERROR("Failed to extract far red PPG data");
      continue;
    }
    const auto t = static_cast<int64_t>(times_ns[i] / 1'000'000);
    // One element holds both paths with the same time and green value; the values go in as red,
    // green, IR.
    EnqueuePpg(
        {{{t, static_cast<float>(near_red), static_cast<float>(green), static_cast<float>(near_ir)},
          {t, static_cast<float>(far_red), static_cast<float>(green),
           static_cast<float>(far_ir)}}});
  }
}

void SpO2SensorPipeline::HandleControllerBatch(const ControllerSample* samples, size_t count) {
  if (!GetUpdatedChannelsIfNeeded(false)) return;
  // Starts from the last settings sent, so an LED missing from this batch keeps its earlier
  // values.
  OpticalMeasurementSettings settings[kPipelines] = {last_settings_[0], last_settings_[1]};
  bool carries[kPipelines] = {};
  for (size_t i = 0; i < count; ++i) {
    for (size_t p = 0; p < phase_count_; ++p) {
      // The search goes on after a match, because the green phase belongs to both pipelines. When
      // a phase occurs twice in a batch, the later sample wins.
      if (phases_[p].phase != samples[i].phase) continue;
      settings_seen_ = true;
      PackPhaseSample(samples[i].values, phases_[p].led, &settings[phases_[p].pipeline]);
      carries[phases_[p].pipeline] = true;
    }
  }
  for (uint8_t pipeline = 0; pipeline < kPipelines; ++pipeline) {
    // A pipeline without a matching sample gets no input; the others get one for the whole batch,
    // however many samples matched.
    if (!carries[pipeline]) continue;
    SyncInput input;
    input.has_settings = true;
    input.settings = settings[pipeline];
    sink_.ProcessData(input, pipeline);
    last_settings_[pipeline] = settings[pipeline];
  }
}

void SpO2SensorPipeline::EnqueueAccel(const Acceleration& a) {
  // A full queue is drained only when the next sample arrives. The flush empties both queues, so
  // the check below holds afterwards.
  if (accel_len_ == kQueueCapacity) FlushInputQueues();
  PW_CHECK(accel_len_ < kQueueCapacity, "Check failed: sensor_state_.accel_queue_.push(sample). ");
  accel_queue_[(accel_head_ + accel_len_) % kQueueCapacity] = a;
  ++accel_len_;
}

void SpO2SensorPipeline::EnqueuePpg(const PpgQueueElement& e) {
  if (ppg_len_ == kQueueCapacity) FlushInputQueues();
  PW_CHECK(ppg_len_ < kQueueCapacity, "Check failed: sensor_state_.ppg_queue_.push(sample). ");
  ppg_queue_[(ppg_head_ + ppg_len_) % kQueueCapacity] = e;
  ++ppg_len_;
}

// Ends because every successful pass removes samples, and a pass reports false only once both
// queues are empty.
void SpO2SensorPipeline::FlushInputQueues() {
  while (CreateAndPushSyncInput()) {
  }
}

// Moves up to kSyncBatch samples of each kind, oldest first, into one input per pipeline; the
// kinds are not matched by time. With a batch of N, 2N+1 accelerometer and N PPG samples take
// three passes: N and N, N and 0, then 1 and 0.
bool SpO2SensorPipeline::CreateAndPushSyncInput() {
  if (accel_len_ == 0 && ppg_len_ == 0) return false;
  SyncInput input[kPipelines];
  // Both inputs receive the same accelerometer samples, so their counts grow together and testing
  // the first is enough.
  while (accel_len_ > 0 && input[0].accel_count < kSyncBatch) {
    const Acceleration& a = accel_queue_[accel_head_];
    input[0].accel[input[0].accel_count++] = a;
    input[1].accel[input[1].accel_count++] = a;
    accel_head_ = (accel_head_ + 1) % kQueueCapacity;
    --accel_len_;
  }
  while (ppg_len_ > 0 && input[0].ppg_count < kSyncBatch) {
    const PpgQueueElement& e = ppg_queue_[ppg_head_];
    // Here the paths part: near values go to input 0, far values to input 1.
    for (size_t p = 0; p < kPipelines; ++p) input[p].ppg[input[p].ppg_count++] = e.path[p];
    ppg_head_ = (ppg_head_ + 1) % kQueueCapacity;
    --ppg_len_;
  }
  sink_.ProcessData(input[0], 0);
  sink_.ProcessData(input[1], 1);
  return true;
}

}  // namespace chre::spo2
