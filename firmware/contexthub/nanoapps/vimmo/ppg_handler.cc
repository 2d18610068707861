/*
 * Turns raw optical readings into per-channel values and runs a staged test on the green signal
 * for a collapse of its pulse amplitude. PpgDataHelper keeps the table of channels for the running
 * operation and fills it from each reading; PpgHandler picks out the values it needs, checks them
 * and stores them for its accessors. RunPpgTimeDomainFilter then takes one sample at a time
 * through a chain of ring buffers, where each stage waits until the one before it is full. That
 * chain counts samples instead of measuring time, so a rejected sample clears it through Reset.
 * Starting an operation must come before UpdateChannels, because the operation flag decides which
 * channels are kept.
 */
#include "vimmo/ppg_handler.h"

#include <algorithm>
#include <cmath>

#include "pw_log/log.h"

namespace chre::vimmo {
namespace {

constexpr uint64_t kTwoSecondsNs = 2'000'000'000;
// 40 ms between samples is 25 Hz; the filter coefficients and the lengths of the ring buffers
// below hold only for this rate. The latency spans five samples.
constexpr uint64_t kIntervalNs = 40'000'000;
constexpr uint64_t kLatencyNs = 200'000'000;

// (b0, b1, b2, a1, a2) per section; a1 and a2 carry the sign that is added.
constexpr float kCoeffs25Hz[3][5] = {
    {0.308699638f, 0.0f, -0.308699638f, 1.040095925f, -0.56312716f},
    {0.308699638f, 0.0f, -0.308699638f, 1.864946842f, -0.888553143f},
    {0.276129693f, 0.0f, -0.276129693f, 1.348347783f, -0.447740585f},
};

// The ten everyday slots: LED id and photodiode mask.
constexpr uint8_t kSlotLed[PpgDataHelper::kEverydayValues] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
constexpr uint8_t kSlotMask[PpgDataHelper::kEverydayValues] = {
    0b0001, 0b0010, 0b0010, 0b0100, 0b0100, 0b1000, 0b0001, 0b1000, 0b0011, 0b1100};
// Index into both slot tables, so it must move with its entry if they are reordered.
constexpr size_t kGreenSlot = 9;  // LED 4, photodiodes 3 and 4
constexpr uint8_t kInfraredLed = 7, kInfraredMask = 0b0011;
constexpr uint32_t kHrChannelBit = 1u << 1;

// Both limits are inclusive: a value of exactly plus or minus kClipLimit counts as clipped.
bool IsClipped(float value) {
  if (value <= -static_cast<float>(kClipLimit)) {
    PW_LOG_WARN("Ppg clipping: ppg value too low...");
    return true;
  }
  if (value >= static_cast<float>(kClipLimit)) {
    PW_LOG_WARN("Ppg clipping: ppg value too high...");
    return true;
  }
  return false;
}

}  // namespace

// Same order as the entries of PpgPhaseConfig: one index serves the names, the configuration and
// VimmoOpSample.
const char* const kVimmoChannelNames[kVimmoChannels] = {
    "dual_center_green_pd12_250", "dual_center_green_pd12_500", "dual_center_green_pd12_1000",
    "satellite_green_2_pd2",      "far_set_1_infrared_pd3",     "far_set_2_infrared_pd2",
    "llob_infrared_pd12"};

// Reloads the coefficients together with zeroed delay values and drops the baseline, so the next
// sample sets a new one.
void VimmoPreprocessor::ResetStreamingPPG() {
  for (size_t i = 0; i < sections_.size(); ++i) {
    sections_[i] = {kCoeffs25Hz[i][0],
                    kCoeffs25Hz[i][1],
                    kCoeffs25Hz[i][2],
                    kCoeffs25Hz[i][3],
                    kCoeffs25Hz[i][4],
                    0.0f,
                    0.0f};
  }
  have_baseline_ = false;
  baseline_ = 0.0f;
}

float VimmoPreprocessor::Process(float x) {
  if (!have_baseline_) {
    // Subtracting the first sample makes the first output 0 and spares the filter the large step
    // from zero to the signal's constant level.
    baseline_ = x;
    have_baseline_ = true;
  }
  float y = x - baseline_;
  for (Section& s : sections_) {
    // w is the section's new internal state and needs both older states, so w2 and w1 are shifted
    // only after y is computed. Each section's output feeds the next.
    const float w = y + s.a1 * s.w1 + s.a2 * s.w2;
    y = s.b0 * w + s.b1 * s.w1 + s.b2 * s.w2;
    s.w2 = s.w1;
    s.w1 = w;
  }
  return y;
}

// --- PpgDataHelper ---------------------------------------------------------

void PpgDataHelper::AddChannel(const chrexPpgChannelInfo& info, uint32_t index) {
  // Channels beyond the 32nd are dropped silently.
  if (channel_count_ >= kMaxChannels) return;
  channels_[channel_count_++] = {info, index, 0.0f, 0.0f, false, false};
}

// Does nothing while the operation id is unchanged. True means that the operation changed, even if
// reading the channels then failed and left the table empty.
bool PpgDataHelper::UpdateChannels(bool vimmo_operation) {
  uint16_t operation = 0;
  if (!source_.GetCurrentOperationId(&operation)) return false;
  if (known_operation_ && operation == operation_) return false;
  if (known_operation_)
    PW_LOG_INFO("Op mode change has been detected: %u to %u", operation_, operation);
  operation_ = operation;
  known_operation_ = true;
  // The listener is told before the table is rebuilt, so during this call the helper still holds
  // the previous operation's channels and phases.
  if (listener_ != nullptr) listener_->onOpModeUpdate(operation);

  channel_count_ = 0;
  hr_phase_count_ = 0;
  uint32_t count = 0;
  if (!source_.GetChannelCount(&count)) {
    PW_LOG_ERROR("Failed to get channel count.");
    return true;
  }
  for (uint32_t c = 0; c < count; ++c) {
    chrexPpgChannelInfo info{};
    if (!source_.GetChannelInfo(c, &info)) {
      PW_LOG_ERROR("Incorrect Ppg Channel ID provided.");
      continue;
    }
    // The dedicated operation keeps only channels that match a configured LED, phase and
    // photodiode mask. It records no HR phases, so after this rebuild IsActiveHrPhase is false for
    // every phase.
    if (vimmo_operation) {
      for (size_t e = 0; e < kVimmoChannels; ++e) {
        if (info.ledId == config_[e].led_id && info.ledPhase == config_[e].phase &&
            info.pdMask == config_[e].pd_mask) {
          AddChannel(info, c);
          PW_LOG_INFO("Channel updated: %s.", kVimmoChannelNames[e]);
          break;
        }
      }
      continue;
    }
    if ((info.categories & kHrChannelBit) != 0) {
      AddChannel(info, c);
      if (hr_phase_count_ < hr_phases_.size()) {
        hr_phases_[hr_phase_count_++] = info.ledPhase;
        PW_LOG_INFO("Active HR led_phases: %d.", info.ledPhase);
      } else {
        PW_LOG_WARN("Cannot add more active HR led phases because the buffer is full.");
      }
    } else if ((info.categories & 1u) != 0 && info.channelType == 4) {
      AddChannel(info, c);
    }
  }
  return true;
}

void PpgDataHelper::ReadSample(const PpgReading& reading, bool with_ambient) {
  for (size_t i = 0; i < channel_count_; ++i) {
    Channel& ch = channels_[i];
    int32_t value = 0;
    // A failed read leaves the value at 0; has_value is what tells it from a real zero, and the
    // sample generators skip the channel.
    ch.has_value = source_.GetLedDataByChannelId(ch.index, reading.values, &value);
    if (!ch.has_value) {
      PW_LOG_WARN("Failed to get ppg LED data from channel %u", static_cast<unsigned>(ch.index));
    }
    ch.value = static_cast<float>(value);
    ch.has_ambient = false;
    if (with_ambient && ch.info.ledId == kSlotLed[kGreenSlot] &&
        ch.info.pdMask == kSlotMask[kGreenSlot]) {
      int32_t ambient = 0;
      ch.has_ambient = source_.GetAmbientDataByChannelId(ch.index, reading.values, &ambient);
      ch.ambient = static_cast<float>(ambient);
    }
  }
}

PpgDataHelper::EverydaySample PpgDataHelper::GeneratePpgSampleData() const {
  EverydaySample out;
  for (size_t i = 0; i < channel_count_; ++i) {
    const Channel& ch = channels_[i];
    if (!ch.has_value || ch.info.ledId > 7) continue;
    if (ch.info.ledId == kInfraredLed && ch.info.pdMask == kInfraredMask) {
      out.infrared = ch.value;
      out.has_infrared = true;
      continue;
    }
    // If two channels map to the same slot, the later one in the table wins.
    for (size_t s = 0; s < kEverydayValues; ++s) {
      if (ch.info.ledId == kSlotLed[s] && ch.info.pdMask == kSlotMask[s]) {
        out.values[s] = ch.value;
        out.present[s] = true;
        if (s == kGreenSlot) {
          out.ambient = ch.ambient;
          out.has_ambient = ch.has_ambient;
        }
      }
    }
  }
  return out;
}

PpgDataHelper::VimmoOpSample PpgDataHelper::GenerateVimmoOpPpgSampleData() const {
  VimmoOpSample out;
  for (size_t i = 0; i < channel_count_; ++i) {
    const Channel& ch = channels_[i];
    if (!ch.has_value) continue;
    for (size_t e = 0; e < kVimmoChannels; ++e) {
      if (ch.info.ledId == config_[e].led_id && ch.info.ledPhase == config_[e].phase &&
          ch.info.pdMask == config_[e].pd_mask) {
        out.values[e] = ch.value;
        out.present[e] = true;
      }
    }
  }
  return out;
}

// Returns 0 both when there is no HR phase (index -1) and when the source has no sample for it
// (index set).
float PpgDataHelper::GetInitialLedCurrent(int* phase_index) const {
  *phase_index = -1;
  if (hr_phase_count_ == 0) return 0.0f;
  *phase_index = hr_phases_[0];
  chrexPpgPhaseSample sample{};
  if (!source_.GetInitialPpgPhaseSample(static_cast<uint32_t>(hr_phases_[0]), &sample)) return 0.0f;
  return sample.ledCurrent;
}

bool PpgDataHelper::IsActiveHrPhase(int phase) const {
  for (size_t i = 0; i < hr_phase_count_; ++i) {
    if (hr_phases_[i] == phase) return true;
  }
  return false;
}

// --- PpgHandler --------------------------------------------------------------

PpgHandler::PpgHandler(const PpgPhaseConfig& config, PpgSource& source)
    : source_(source), helper_(config, source) {
  helper_.set_listener(this);
  Reset();
}

void PpgHandler::onOpModeUpdate(uint32_t operation) {
  if (listener_ != nullptr) listener_->onOpModeSwitch(operation);
}

bool PpgHandler::SetChannels(uint32_t flags_group0, uint32_t flags_group2) {
  const chrexPpgLedChannel channels[2] = {{0, flags_group0}, {2, flags_group2}};
  if (!source_.SetLedChannels(channels, 2)) {
    PW_LOG_ERROR("Failed to enable PPG LED channels");
    return false;
  }
  source_.SetRates(kIntervalNs, kLatencyNs);
  if (!source_.Start()) {
    PW_LOG_ERROR("Failed to start PPG client");
    return false;
  }
  return true;
}

bool PpgHandler::StartPpgData() {
  if (!SetChannels(0x2, 0x1)) return false;
  // Set only once the start has succeeded, and before UpdateChannels, which reads it to choose the
  // channels.
  vimmo_operation_ = false;
  UpdateChannels();
  return true;
}

bool PpgHandler::StartPpgDataFromVimmoOp() {
  if (!SetChannels(0x20, 0x20)) return false;
  vimmo_operation_ = true;
  UpdateChannels();
  return true;
}

bool PpgHandler::StopPpgData() {
  // Forgetting the operation id forces the next UpdateChannels to rebuild the table even if the id
  // is the same, since the two operations keep different channels.
  helper_.Forget();
  return source_.Stop();
}

void PpgHandler::UpdateChannels() {
  // The LED current is looked up only for the everyday operation, and only after a change of
  // operation.
  if (!helper_.UpdateChannels(vimmo_operation_) || vimmo_operation_) return;
  int phase = -1;
  led_current_ = helper_.GetInitialLedCurrent(&phase);
  PW_LOG_INFO("Initial LED current update: %f phase idx: %d", static_cast<double>(led_current_),
              phase);
  if (led_current_ != 0.0f && listener_ != nullptr) listener_->onLedCurrentUpdate(led_current_);
}

bool PpgHandler::ReadValues(const PpgReading& reading, bool with_ambient) {
  // Until controller data or a first sample has arrived the flag is false; the first sample then
  // starts from cleared buffers.
  if (!controller_current_) {
    PW_LOG_INFO("Get latest PPG controller samples");
    controller_current_ = true;
    Reset();
  }
  helper_.ReadSample(reading, with_ambient);
  return true;
}

// Checks run in order: green present, green not clipped, ambient, infrared. The stored values
// change only when all pass, so after a rejection the accessors still give the last accepted
// sample.
bool PpgHandler::HandlePpgDataSample(const PpgReading& reading) {
  ReadValues(reading, /*with_ambient=*/true);
  const PpgDataHelper::EverydaySample s = helper_.GeneratePpgSampleData();
  const char* missing = nullptr;
  if (!s.present[kGreenSlot]) {
    missing = "g5_pd34_rx missing..";
  } else if (IsClipped(s.values[kGreenSlot])) {
    PW_LOG_WARN("g5_pd34_rx is clipped..");
    if (listener_ != nullptr) listener_->onGreenPpgClippingEvent();
    Reset();
    return false;
  } else if (!s.has_ambient) {
    missing = "ambient_g5_pd34_ missing..";
  } else if (!s.has_infrared) {
    missing = "ir1_pd12 missing..";
  }
  if (missing != nullptr) {
    PW_LOG_WARN("%s", missing);
    Reset();
    return false;
  }
  green_ = s.values[kGreenSlot];
  ambient_ = s.ambient;
  infrared_ = s.infrared;
  return true;
}

bool PpgHandler::HandlePpgDataSampleFromVimmoOp(const PpgReading& reading) {
  ReadValues(reading, /*with_ambient=*/false);
  const PpgDataHelper::VimmoOpSample s = helper_.GenerateVimmoOpPpgSampleData();
  for (size_t e = 0; e < kVimmoChannels; ++e) {
    if (!s.present[e]) {
      PW_LOG_WARN("%s missing..", kVimmoChannelNames[e]);
      Reset();
      return false;
    }
  }
  vimmo_values_ = s.values;
  return true;
}

// Uses a reading whose values[0] is an active HR phase; values[1] is its LED current. Without a
// match nothing changes and the buffers stay as they are.
void PpgHandler::HandlePpgControllerData(const void* event_data) {
  if (event_data == nullptr) return;
  chrexSensorPpgControllerSampleData found{};
  bool have = false;
  ::nanoapps::common::ppg::ForEachReading<chrexSensorPpgControllerSampleData>(
      event_data, [&](uint64_t, const chrexSensorPpgControllerSampleData& r) {
        if (!helper_.IsActiveHrPhase(static_cast<int>(r.values[0]))) return true;
        found = r;
        have = true;
        return false;
      });
  if (!have) return;
  // A zero current keeps the previous one, yet the buffers are still cleared below.
  if (found.values[1] != 0.0f) {
    led_current_ = found.values[1];
    PW_LOG_INFO("LED current update: %f", static_cast<double>(led_current_));
    PW_LOG_INFO("Updated current phase idx: %d.", static_cast<int>(found.values[0]));
    if (listener_ != nullptr) listener_->onLedCurrentUpdate(led_current_);
  }
  PW_LOG_INFO("Clear ppg buffers due to ppg controller data update.");
  controller_current_ = true;
  Reset();
}

void PpgHandler::UpdatePpgAmbientPtp(float ambient, uint64_t t) {
  if (!ambient_started_) {
    ambient_window_.Initialize();
    ambient_clock_ = t;
    ambient_started_ = true;
  }
  // Closes a bucket every 2 s. The result is taken before the shift, and the sample that arrives
  // at the boundary goes into the new bucket. If the window has no result, the stored value is
  // -0.001.
  if (t >= ambient_clock_ + kTwoSecondsNs) {
    float ptp = -1.0f;
    if (!ambient_window_.Get(&ptp)) ptp = -1.0f;
    ambient_ptp_ = ptp / 1000.0f;
    ambient_clock_ = t;
    ambient_window_.Shift();
  }
  ambient_window_.AddToCurrentBucket(ambient);
}

// Gives its first answer on the 1179th sample after a reset, about 47 s: 4 samples to fill the
// median, 74 more for the peak-to-peak window, 125 for the mean, 850 for the history and 125 for
// the drop flags, plus the current one.
int PpgHandler::RunPpgTimeDomainFilter(float green, float ambient, float led_current, uint64_t t) {
  if (led_current <= 0.0f) {
    PW_LOG_WARN("LED current is not initialized yet. Skip current ppg data...");
    return kNoDecision;
  }
  // Dividing by the LED current keeps a change of LED drive from looking like a change of the
  // pulse.
  const float x = green / led_current;
  raw_.PushBack(x);
  // The sample is already in the raw buffer here, so a countdown from 1750 ends with a buffer
  // holding only samples taken after the countdown began.
  if (countdown_ > 0) {
    --countdown_;
    if (countdown_ == 0 && raw_.full()) {
      PW_LOG_INFO("Sending raw ppg data buffered right after the detection to host client...");
      if (listener_ != nullptr) {
        listener_->onPostDetectionRawPpgEvent();
      } else {
        PW_LOG_WARN("Ppg buffer is ready for post detection logging but no listener isregistered.");
      }
    }
  }
  const float f = preprocessor_.Process(x);
  if (listener_ != nullptr) {
    listener_->onFeatureExtractionPpgDataEvent(t, f, led_current, ambient);
  } else {
    PW_LOG_WARN("Ppg data is ready for feature extraction but no listener is registered.");
  }

  filtered_.PushBack(f);
  if (!filtered_.full()) return kNoDecision;
  std::array<int32_t, 5> five{};
  for (uint32_t i = 0; i < 5; ++i)
    five[i] = static_cast<int32_t>(filtered_.UnsafeGetValueAtIndex(i));
  std::sort(five.begin(), five.end());
  medians_.PushBack(static_cast<float>(five[2]));
  if (!medians_.full()) return kNoDecision;

  float low = medians_.UnsafeGetValueAtIndex(0), high = low;
  for (float m : medians_) low = std::min(low, m), high = std::max(high, m);
  const float ptp = high - low;
  // Fullness is noted before the push, because the oldest value must leave the running sum before
  // the push overwrites it. The divisor 125 is the capacity of ptps_.
  const bool ptps_were_full = ptps_.full();
  ptp_sum_ += ptp;
  if (ptps_were_full) ptp_sum_ -= ptps_.UnsafeGetValueAtIndex(0);
  ptps_.PushBack(ptp);
  if (!ptps_were_full) return kNoDecision;
  const float mean = ptp_sum_ / 125.0f;

  if (!ac_means_.full()) {
    ac_means_.PushBack(mean);
    return kNoDecision;
  }
  const float old = ac_means_.UnsafeGetValueAtIndex(0);
  ac_means_.PushBack(mean);
  // Compares the 5-s mean with the one 850 samples (34 s) earlier: from 400 down to 35 is a drop,
  // down to 50 is not.
  const bool drop = mean < 0.1f * old;
  const bool drops_were_full = drops_.full();
  if (drop) ++drop_count_;
  if (drops_were_full && drops_.UnsafeGetValueAtIndex(0)) --drop_count_;
  drops_.PushBack(drop);
  if (!drops_were_full) return kNoDecision;

  const float fraction = static_cast<float>(drop_count_) / 125.0f;
  // Between decisions only the largest drop fraction is kept. After a reset both the time and the
  // maximum are 0, so with timestamps beyond 2 s the first decision comes at once and is
  // kNothingFound.
  if (t <= decision_time_ + kTwoSecondsNs) {
    max_fraction_ = std::max(max_fraction_, fraction);
    return kNoDecision;
  }
  const float m = max_fraction_;
  // The current fraction opens the next interval and does not count in this decision. To pass, at
  // least 88 of 125 flags must have been drops at some point (0.704); 87 give 0.696.
  max_fraction_ = fraction;
  decision_time_ = t;
  if (m > 0.7f) {
    PW_LOG_INFO("Ppg time domain filter passes at timestamp_ns: %llu ns",
                static_cast<unsigned long long>(t));
    return kPossibleLoss;
  }
  return kNothingFound;
}

// Also cancels a running post-detection countdown. The LED current and the last accepted values
// survive.
void PpgHandler::Reset() {
  filtered_.Clear();
  medians_.Clear();
  ptps_.Clear();
  ptp_sum_ = 0.0f;
  ac_means_.Clear();
  drops_.Clear();
  drop_count_ = 0;
  max_fraction_ = 0.0f;
  decision_time_ = 0;
  ambient_window_.Initialize();
  ambient_started_ = false;
  ambient_clock_ = 0;
  countdown_ = 0;
  ambient_ptp_ = 0.0f;
  preprocessor_.ResetStreamingPPG();
  // In the dedicated operation the raw samples gathered earlier stay readable through
  // GetRawPpgBufferValue.
  if (!vimmo_operation_) raw_.Clear();
}

}  // namespace chre::vimmo
