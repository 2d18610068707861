// The low-SpO2 nanoapp's PPG acquisition (see tirrak/ppg_manager.h).

#include "tirrak/ppg_manager.h"

#include "chre.h"
#include "nanoapps/common/ppg_green_channel.h"
#include "pw_log/log.h"

namespace chre::tirrak {
namespace {

using ::nanoapps::common::ppg::ForEachReading;
using ::nanoapps::common::ppg::PpgReading;

}  // namespace

// Matches the exact LED type, LED id and photodiode mask; green also needs bit 0 of categories
// clear. Type 1, id 6, mask 2 gives red, while the same LED with mask 12 gives nullopt, and
// UpdateChannels leaves such a channel out of the active list.
std::optional<PpgChannel> TekovaPpgPlatformUtils::GetPpgChannel(
    const chrexPpgChannelInfo& info) const {
  if (info.ledType == 0 && info.ledId == 4 && info.pdMask == 12 && (info.categories & 1u) == 0) {
    return PpgChannel::kGreen;
  }
  if (info.ledType == 1 && info.ledId == 6 && info.pdMask == 2) return PpgChannel::kRed;
  if (info.ledType == 2 && info.ledId == 10 && info.pdMask == 2) return PpgChannel::kInfrared;
  return std::nullopt;
}

// Stores the listener and sets initialized_ only once the source has come up. After a failure
// HandleEvent keeps returning false and the enable and disable calls do nothing but log.
bool PpgManager::Initialize(Listener* listener) {
  if (!source_.Init()) {
    PW_LOG_ERROR("Couldn't init PPG client");
    return false;
  }
  source_.SetRates(kIntervalNs, kLatencyNs);
  listener_ = listener;
  for (uint32_t& count : led_updates_) count = 0;
  initialized_ = true;
  return true;
}

// Returns true when the event type belongs to this manager, even if its data led to no sample. An
// operation switch can change which channels exist, so the channel list is rebuilt as soon as the
// source has taken in the event.
bool PpgManager::HandleEvent(uint16_t type, const void* data, uint64_t now_ns) {
  if (!initialized_) return false;
  switch (type) {
    case kPpgDataEvent:
      HandlePpgData(data);
      return true;
    case kPpgControllerEvent:
      HandlePpgControllerData(data);
      return true;
    case kPpgOpSwitchEvent:
      source_.ProcessOpSwitchEvent(data);
      UpdateChannels(now_ns);
      return true;
    default:
      return false;
  }
}

void PpgManager::HandleGatingUpdate(bool gate, uint64_t now_ns) {
  PW_LOG_INFO("Gating update: %d", gate);
  // A repeated value must not reach the listener, since each notification below throws away its
  // progress.
  if (gate == gate_) return;
  gate_ = gate;
  // With gating bypassed the source keeps running through gate changes, and only gate_ and the
  // listener follow the gate. HandlePpgData still drops readings while gate_ is false.
  if (!platform_.ShouldBypassGating()) {
    if (gate) {
      EnablePpgSampling(now_ns);
    } else {
      DisablePpgSampling(now_ns);
    }
  }
  // Every gate change restarts the processing and the model's cold start.
  if (listener_ != nullptr) listener_->OnPpgSamplingStopped();
}

// Putting the watch on starts sampling only when gating is bypassed; otherwise the next gate
// opening does it. Taking it off stops sampling in both cases.
void PpgManager::HandleOnWristUpdate(bool on_wrist, uint64_t now_ns) {
  if (on_wrist && platform_.ShouldBypassGating()) EnablePpgSampling(now_ns);
  if (!on_wrist) DisablePpgSampling(now_ns);
}

void PpgManager::EnablePpgSampling(uint64_t now_ns) {
  if (!initialized_) {
    PW_LOG_WARN("PPG client not initialized; not changing subscription state");
    return;
  }
  const chrexPpgLedChannel channels[3] = {{0, 128}, {1, 128}, {2, 128}};
  // A failure here is only logged, and the start is still attempted.
  if (!source_.SetLedChannels(channels, 3)) PW_LOG_ERROR("Failed to set PPG channels");
  // If the start fails, enabled_ and the time tracking stay as they were, so no sampling time is
  // counted for it.
  if (!source_.Start()) {
    PW_LOG_ERROR("Failed to start PPG client");
    return;
  }
  enabled_ = true;
  Track(sampling_start_, sampling_total_, now_ns, true);
  // Reads the channels right away instead of waiting for an operation switch event, which lets
  // readings through as soon as three channels are known.
  UpdateChannels(now_ns);
}

void PpgManager::DisablePpgSampling(uint64_t now_ns) {
  if (!initialized_) {
    PW_LOG_WARN("PPG client not initialized; not changing subscription state");
    return;
  }
  if (!source_.Stop()) PW_LOG_ERROR("Failed to stop PPG sampling");
  enabled_ = false;
  Track(sampling_start_, sampling_total_, now_ns, false);
  // Forgetting the operation means the first one seen after a restart is not counted as a change.
  operation_.reset();
  phase_mask_ = 0;
  // With the list empty, HandlePpgData ignores readings that still arrive after the stop.
  channels_.clear();
  Track(ready_start_, ready_total_, now_ns, false);
  // Closing the gate here, for example when the watch comes off, lets the next
  // HandleGatingUpdate(true) count as a change and start sampling again. If gate_ stayed true,
  // that call would return early.
  gate_ = false;
  if (listener_ != nullptr) listener_->OnPpgSamplingStopped();
}

// Rebuilds the channel list and phase mask from the source, passes on the initial LED currents and
// updates the ready time. Going from operation 3 to 5 adds one to op_changes_; going from none to
// 3 adds nothing. If the operation can't be read, the last known one is kept.
void PpgManager::UpdateChannels(uint64_t now_ns) {
  uint16_t operation = 0;
  if (source_.GetCurrentOperationId(&operation)) {
    if (operation_.has_value() && *operation_ != operation) {
      ++op_changes_;
      if (IsVerboseLoggingEnabled()) {
        PW_LOG_INFO("Op mode change has been detected: %u to %u",
                    static_cast<unsigned>(*operation_), static_cast<unsigned>(operation));
      }
    } else if (!operation_.has_value() && IsVerboseLoggingEnabled()) {
      PW_LOG_INFO("Op mode change has been detected: %u", static_cast<unsigned>(operation));
    }
    operation_ = operation;
  }
  channels_.clear();
  phase_mask_ = 0;
  uint32_t count = 0;
  if (!source_.GetChannelCount(&count)) {
    PW_LOG_ERROR("Failed to get channel count.");
    count = 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    chrexPpgChannelInfo info{};
    if (!source_.GetChannelInfo(i, &info)) {
      PW_LOG_ERROR("Incorrect Ppg Channel ID provided.");
      continue;
    }
    if (!platform_.GetPpgChannel(info).has_value()) continue;
    if (channels_.full()) {
      PW_LOG_WARN("Trying to add a channel to an already full active channel list");
      continue;
    }
    // The source's own index i is kept next to the info because skipped channels make it differ
    // from the position in channels_, and HandlePpgData needs it to read values.
    channels_.push(ActiveChannel{info, i});
    PW_LOG_INFO("Setting phase mask for %hhu", info.ledPhase);
    // Shifting a 32-bit value by 32 or more is undefined, so larger phases stay out of the mask
    // and get no controller updates.
    if (info.ledPhase < 32) phase_mask_ |= 1u << info.ledPhase;
    chrexPpgPhaseSample phase{};
    if (source_.GetInitialPpgPhaseSample(info.ledPhase, &phase)) {
      PW_LOG_INFO("Initial LED current update: %f phase idx: %d",
                  static_cast<double>(phase.ledCurrent), info.ledPhase);
      SendLedCurrentUpdateToListener(info, phase.ledCurrent);
    }
  }
  Track(ready_start_, ready_total_, now_ns, channels_.size() == 3);
}

void PpgManager::HandlePpgData(const void* data) {
  // Readings count only with the gate open and exactly three active channels.
  if (!gate_ || channels_.size() != 3) return;
  ForEachReading<PpgReading>(data, [this](uint64_t t, const PpgReading& reading) {
    PpgSample sample;
    sample.timestamp_ns = t;
    // Three active channels need not be three different colours. Two greens and a red leave
    // filled[2] false, so the sample is rejected instead of going out with a missing infrared
    // value.
    bool filled[kPpgChannels] = {false, false, false};
    bool ok = true;
    for (size_t i = 0; i < channels_.size(); ++i) {
      int32_t value = 0;
      if (!source_.GetLedDataByChannelId(channels_[i].index, reading.values, &value)) {
        PW_LOG_WARN("Failed to get LED data for channel %u",
                    static_cast<unsigned>(channels_[i].index));
        ok = false;
        continue;
      }
      const std::optional<PpgChannel> channel = platform_.GetPpgChannel(channels_[i].info);
      if (!channel.has_value()) continue;
      const float v = static_cast<float>(value);
      switch (*channel) {
        case PpgChannel::kGreen:
          sample.green = v;
          break;
        case PpgChannel::kRed:
          sample.red = v;
          break;
        case PpgChannel::kInfrared:
          sample.infrared = v;
          break;
      }
      // Relies on the PpgChannel values being 0 to 2, as does led_updates_.
      filled[static_cast<uint32_t>(*channel)] = true;
    }
    sample.valid = ok && filled[0] && filled[1] && filled[2];
    if (!sample.valid) {
      PW_LOG_WARN("Failed to fill all fields in PpgSample");
    } else if (listener_ != nullptr) {
      listener_->OnPpgSample(sample);
    }
    return true;
  });
}

void PpgManager::HandlePpgControllerData(const void* data) {
  bool done = false;
  ForEachReading<chrexSensorPpgControllerSampleData>(
      data, [this, &done](uint64_t, const chrexSensorPpgControllerSampleData& reading) {
        const float phase_value = reading.values[0];
        const float current = reading.values[1];
        // Written as a negated range test so that NaN is rejected too; this must come before the
        // cast and the shift below.
        if (!(phase_value >= 0 && phase_value < 32)) return true;
        const uint32_t phase = static_cast<uint32_t>(phase_value);
        // Returning true moves on to the next reading, so phases of inactive channels and zero
        // currents are passed over until a usable one turns up.
        if ((phase_mask_ & (1u << phase)) == 0 || current == 0) return true;
        // Several channels can share one phase, and each of them gets the new current.
        for (size_t i = 0; i < channels_.size(); ++i) {
          if (channels_[i].info.ledPhase == phase) {
            SendLedCurrentUpdateToListener(channels_[i].info, current);
          }
        }
        if (IsVerboseLoggingEnabled()) {
          PW_LOG_INFO("LED current update: %f phase idx: %f", static_cast<double>(current),
                      static_cast<double>(phase_value));
        }
        done = true;
        return false;  // the first matching sample only
      });
  (void)done;
}

void PpgManager::SendLedCurrentUpdateToListener(const chrexPpgChannelInfo& info, float current) {
  const std::optional<PpgChannel> channel = platform_.GetPpgChannel(info);
  if (!channel.has_value()) {
    PW_LOG_WARN("Unable to send LED current update for unknown LED: %hhu PD mask: %hhu", info.ledId,
                info.pdMask);
    return;
  }
  // Counted even without a listener, and initial currents from UpdateChannels count as well.
  ++led_updates_[static_cast<uint32_t>(*channel)];
  if (listener_ != nullptr) listener_->OnLedCurrentChange(*channel, current);
}

// Adds the time since start to total, then reopens the interval at now or leaves it closed. With
// start 100 and now 250, total grows by 150 and an active interval restarts at 250. A now that
// isn't later than start adds nothing, which avoids unsigned wraparound.
void PpgManager::Track(std::optional<uint64_t>& start, uint64_t& total, uint64_t now, bool active) {
  if (start.has_value() && now > *start) total += now - *start;
  start.reset();
  if (active) start = now;
}

// Moves the time of intervals still running into the totals without ending them, so the totals are
// current up to now_ns.
void PpgManager::CloseIntervals(uint64_t now_ns) {
  Track(sampling_start_, sampling_total_, now_ns, enabled_);
  Track(ready_start_, ready_total_, now_ns, channels_.size() == 3);
}

// Leaves the start times alone. Unless CloseIntervals runs first, time from before the reset is
// added to the new totals when an open interval next closes.
void PpgManager::ResetPpgStatusTracking() {
  sampling_total_ = ready_total_ = 0;
  op_changes_ = 0;
  for (uint32_t& count : led_updates_) count = 0;
}

void PpgManager::HandleDebugDump() const {
  chreDebugDumpLog("--PPG Manager Debug Dump--\n");
  chreDebugDumpLog("PpgClientInitialized: %d\n", initialized_);
  chreDebugDumpLog("PPG sampling enabled: %d\n", enabled_);
  chreDebugDumpLog("Active Tirrak channel: \n");
  if (channels_.empty()) chreDebugDumpLog("No active Tirrak PPG channels\n");
  for (size_t i = 0; i < channels_.size(); ++i) {
    chreDebugDumpLog("LED ID %hhu PD mask %hhu\n", channels_[i].info.ledId,
                     channels_[i].info.pdMask);
  }
  // Printed in decimal: active phases 1 and 3 show as 2 + 8 = 10.
  chreDebugDumpLog("Total phase mask: %u\n", static_cast<unsigned>(phase_mask_));
}

}  // namespace chre::tirrak
