#define PW_LOG_MODULE_NAME "PPGF"

#include "vek/sensors/ppg_found/ppg_handler.h"

#include <algorithm>
#include <cinttypes>

#include "pw_log/log.h"
#include "vud/vud_time.h"

namespace vek::sensors::ppg_found {
namespace {

// Controller sample fields, from the phase field on.
constexpr size_t kPhase = 0;
constexpr size_t kLedCurrent = 1;
constexpr size_t kGain = 2;

constexpr double kCodesPerUnit = 1'747'626.625;
constexpr double kFullScale = 2000.0;
constexpr double kMaxCode = 1'048'575.0;

}  // namespace

uint64_t GetAndroidTimeNsFromVudTimeNs(uint64_t vud_ns) {
  // Every sample is converted: the error is logged once per run of failures
  // (until the clocks are synchronised), not once per sample.
  static bool failing = false;
  uint64_t out = 0;
  if (vud::VudTimeMgr::GetAndroidTimeNs(vud_ns, &out) != vud::kErrNone) {
    if (!failing) PW_LOG_ERROR("Failed to convert VUD time to Android time.");
    failing = true;
    return vud_ns;
  }
  failing = false;
  return out;
}

uint64_t GetAndroidTimeNs() { return GetAndroidTimeNsFromVudTimeNs(vud::VudGetCurrentTimeNs()); }

void PpgHandler::OnOpSwitch(void*, afe::OperationId id) {
  operation_id_ = id;
  phase_index_.fill(std::nullopt);
  phase_sample_.fill(std::nullopt);
  channel_count_ = 0;
  PW_LOG_INFO("Op switch %zu", static_cast<size_t>(id));
  all_channels_configured_ = false;
  if (!IsAppropriateOpMode()) return;
  uint32_t count = 0;
  const vud::VudErr err = ppg_client_.GetChannelCount(count);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to get PPG channel count: %d", static_cast<int>(err));
    return;
  }
  channel_count_ = std::min<uint32_t>(count, kMaxOpModeChannels);
  for (uint32_t i = 0; i < channel_count_; ++i) {
    afe::PpgClient::ChannelInfo info;
    const vud::VudErr info_err = ppg_client_.GetChannelInfo(i, &info);
    if (info_err != vud::kErrNone) {
      PW_LOG_ERROR("Failed to get PPG channel info for channel %d, error: %d", static_cast<int>(i),
                   static_cast<int>(info_err));
      continue;
    }
    phase_index_[i] = info.led_phase;
  }
}

bool PpgHandler::IsAppropriateOpMode() const {
  return operation_id_.has_value() &&
         std::find(kPpgFoundOps.begin(), kPpgFoundOps.end(), *operation_id_) != kPpgFoundOps.end();
}

bool PpgHandler::AllChannelConfigsSet() const {
  for (uint32_t i = 0; i < channel_count_; ++i) {
    if (!phase_sample_[i].has_value()) return false;
  }
  return true;
}

void PpgHandler::HandleControllerData(afe::PpgControllerClient::Iterator* it) {
  while (const afe::ti::PpgControllerSample* s = it->GetNext()) {
    const vud::VudErr err = ppg_client_.SetControllerSample(*s);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Failed to set controller sample: %d", static_cast<int>(err));
      continue;
    }
    const float phase_value = s->values[kPhase];
    if (!(phase_value >= 0.0f && phase_value < 4294967296.0f)) continue;
    const auto phase = static_cast<uint32_t>(phase_value);
    for (uint32_t i = 0; i < channel_count_; ++i) {
      if (!phase_index_[i].has_value()) {
        PW_LOG_ERROR("Channel phase missing %zu", static_cast<size_t>(i));
        continue;
      }
      if (*phase_index_[i] == phase) ProcessControllerUpdateForChannel(i, *s);
    }
  }
  all_channels_configured_ = AllChannelConfigsSet();
}

void PpgHandler::ProcessControllerUpdateForChannel(size_t channel,
                                                   const afe::ti::PpgControllerSample& sample) {
  if (channel >= kMaxOpModeChannels) return;
  ControllerUpdate update;
  update.timestamp = GetAndroidTimeNsFromVudTimeNs(sample.timestamp_ns);
  update.channel_index = static_cast<uint32_t>(channel);
  update.operation_id = operation_id_.value_or(kNoOperationId);
  update.led_current = sample.values[kLedCurrent];
  if (on_update_) on_update_(update);
  phase_sample_[channel] = sample.values;
}

bool PpgHandler::HandleRawPpgData(PpgBatch& batch, afe::PpgClient::Iterator* it) {
  batch.num_samples = 0;
  if (!IsAppropriateOpMode() || !all_channels_configured_ || channel_count_ == 0) return false;
  while (batch.num_samples < PpgBatch::kMaxNumSamples) {
    const vud::VudSampleEventNew* sample = it->GetNext();
    if (sample == nullptr) return false;
    ReadPpgCtrSample(batch, *sample);
  }
  return true;
}

void PpgHandler::ReadPpgCtrSample(PpgBatch& batch, const vud::VudSampleEventNew& sample) {
  PpgSample& entry = batch.samples[batch.num_samples++];
  entry.timestamp = GetAndroidTimeNsFromVudTimeNs(sample.timestamp_ns);
  for (size_t g = 0; g < kNumPpgGroups; ++g) entry.values[g] = GetActiveCtrForGroup(g, sample);
}

uint32_t PpgHandler::GetActiveCtrForGroup(size_t group, const vud::VudSampleEventNew& sample) {
  const ChannelIdGroup& ids = groups_[group];
  const uint32_t count = std::min<uint32_t>(ids.count, static_cast<uint32_t>(ids.channels.size()));
  double sum = 0.0;
  uint32_t failed = 0;
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t k = ids.channels[j];
    if (k >= kMaxOpModeChannels || !phase_sample_[k].has_value()) {
      PW_LOG_ERROR("Missing config for %zu", static_cast<size_t>(k));
      continue;
    }
    const PhaseSample& phase = *phase_sample_[k];
    const double led_current = phase[kLedCurrent];
    const double gain = phase[kGain];
    int32_t code = 0;
    const vud::VudErr err = ppg_client_.GetLedDataByChannelId(k, sample.values, sample.count, code);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Failed to get active data for channel %zu with error %d",
                   static_cast<size_t>(k), static_cast<int>(err));
      ++failed;
      continue;
    }
    // A controller sample without a positive current or gain gives no
    // photocurrent: the channel counts as failed rather than dividing by 0.
    if (!(led_current > 0.0) || !(gain > 0.0)) {
      PW_LOG_ERROR("Failed to get active data for channel %zu with error %d",
                   static_cast<size_t>(k), static_cast<int>(vud::kErrInvalidValue));
      ++failed;
      continue;
    }
    sum += code / kCodesPerUnit / (2.0 * gain) * 1'000'000'000.0 / led_current;
  }
  if (failed >= count) return 0;
  const double average = sum / (count - failed);
  if (!(average >= 0.0)) return 0;
  if (average > kFullScale) return static_cast<uint32_t>(kMaxCode);
  return static_cast<uint32_t>(average / kFullScale * kMaxCode);
}

}  // namespace vek::sensors::ppg_found
