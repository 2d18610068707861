// Keeps a compact list of the source's heart-rate channels and turns raw readings into the
// algorithm's inputs. Starting requests the channel category, starts the source, then rebuilds the
// list and the phase mask. PPG readings refresh the listed values and controller readings fill a
// per-LED table, both relying on that list; the two build methods copy out the latest state
// without touching the source.
#define PW_LOG_MODULE_NAME "Heartrate"

#include "heartrate/ppg_data_helper.h"

#include "pw_log/log.h"

namespace chre::heartrate {
namespace {

using tarvix::research::sensor_algorithms::PpgControllerData;
using tarvix::research::sensor_algorithms::PpgSampleData;

// The algorithm's channel slots by LED id and photodiode mask.
struct Slot {
  uint8_t led;
  uint8_t pd_mask;
};
constexpr Slot kSlots[10] = {{0, 1}, {0, 2}, {1, 2}, {1, 4}, {2, 4},
                             {2, 8}, {3, 1}, {3, 8}, {4, 3}, {4, 12}};
// The categories whose channels carry heart rate.
constexpr uint32_t kHeartRateCategories = (1u << 1) | (1u << 2) | (1u << 10);

}  // namespace

bool PpgDataHelper::SendLedChannels() {
  // The category becomes a bit mask, so category 10 is sent as 0x400.
  const chrexPpgLedChannel channel{0, 1u << category_};
  PW_LOG_INFO("Channel category %d requested.", static_cast<int>(category_));
  return source_.SetLedChannels(&channel, 1);
}

bool PpgDataHelper::StartPpgData() {
  active_ = true;
  if (!SendLedChannels()) {
    PW_LOG_ERROR("Failed to request PPG when starting");
    return false;
  }
  if (!source_.Start()) {
    PW_LOG_ERROR("Failed to start PPG");
    return false;
  }
  UpdateChannels();
  return true;
}

bool PpgDataHelper::StopPpgData() {
  active_ = false;
  return source_.Stop();
}

void PpgDataHelper::RequestChannelCategory(uint8_t category) {
  category_ = category;
  // While inactive the category is only stored; StartPpgData sends it later.
  if (active_) SendLedChannels();
}

void PpgDataHelper::UpdateChannels() {
  // Cleared before the source is asked, so a failed count leaves no channels and later readings
  // change nothing.
  count_ = 0;
  phase_mask_ = 0;
  uint32_t total = 0;
  if (!source_.GetChannelCount(&total)) {
    PW_LOG_ERROR("Failed to get channel count.");
    return;
  }
  for (uint32_t i = 0; i < total && count_ < kMaxChannels; ++i) {
    chrexPpgChannelInfo info{};
    if (!source_.GetChannelInfo(i, &info)) {
      PW_LOG_ERROR("Incorrect Ppg Channel ID provided.");
      continue;
    }
    if ((info.categories & kHeartRateCategories) == 0) continue;
    // The source's index is kept because skipped channels shift positions: if only source channels
    // 0 and 3 qualify, they sit at 0 and 1 here.
    channels_[count_++] = {info, i, 0.0f};
    if (info.ledPhase < 32) phase_mask_ |= 1u << info.ledPhase;
    PW_LOG_INFO("HR PPG: LED_ID=%hhu, PD=%hhu, TYPE=%hhu.", info.ledId, info.pdMask,
                info.channelType);
  }
  uint16_t op = 0;
  if (!source_.GetCurrentOperationId(&op)) PW_LOG_ERROR("Failed to get op id.");
  PW_LOG_INFO(
      "Morrowlit HR: Op Mode %d has been detected, total channel count: %zu, HR channel count: "
      "%zu.",
      static_cast<int>(op), static_cast<size_t>(total), count_);
}

void PpgDataHelper::UpdatePpgData(const PpgReading& reading) {
  for (size_t i = 0; i < count_; ++i) {
    int32_t value = 0;
    // A failed read keeps the channel's previous value.
    if (source_.GetLedDataByChannelId(channels_[i].index, reading.values, &value)) {
      channels_[i].value = static_cast<float>(value);
    }
  }
}

void PpgDataHelper::UpdatePpgControllerData(const chrexSensorPpgControllerSampleData& reading) {
  const float phase = reading.values[0];
  const float level = reading.values[1];
  // The negated range test also rejects NaN, and the bound of 32 keeps the shift below defined. A
  // phase of 3.7 passes and truncates to 3.
  if (!(phase >= 0.0f && phase < 32.0f) || level == 0.0f) return;
  const uint32_t phase_id = static_cast<uint32_t>(phase);
  if ((phase_mask_ & (1u << phase_id)) == 0) return;
  for (size_t i = 0; i < count_; ++i) {
    if (channels_[i].info.ledPhase != phase_id) continue;
    if (channels_[i].info.ledId < kNumLeds) {
      for (size_t w = 0; w < 9; ++w)
        controller_[channels_[i].info.ledId][w] = reading.values[w + 1];
    }
    return;
  }
}

PpgSampleData PpgDataHelper::BuildPpgSampleData() const {
  PpgSampleData data;
  for (size_t i = 0; i < count_; ++i) {
    for (size_t slot = 0; slot < 10; ++slot) {
      // Both fields must match exactly: LED 3 with mask 8 fills slot 7, while a pair not in the
      // table is left out.
      if (channels_[i].info.ledId == kSlots[slot].led &&
          channels_[i].info.pdMask == kSlots[slot].pd_mask) {
        data.values[slot] = channels_[i].value;
        data.valid[slot] = true;
      }
    }
  }
  return data;
}

PpgControllerData PpgDataHelper::GeneratePpgControllerData() const {
  PpgControllerData data;
  for (size_t led = 0; led < kNumLeds; ++led) {
    // The first word after the phase index and the LED current.
    data.tx[led] = controller_[led][1];
    data.valid[led] = true;
  }
  return data;
}

}  // namespace chre::heartrate
