// Doubles for the low-SpO2 nanoapp's tests: the board's PPG client and the
// model's inference entry.

#pragma once

#include <cstdint>

#include "tirrak/app_manager.h"
#include "tirrak/ppg_manager.h"

namespace chre::tirrak::testing {

// The board's three PPG channels as its front end describes them: green,
// red and infrared, each read from the value of its own index.
class ThreeLedPpg : public PpgSource {
 public:
  bool Init() override { return true; }
  void SetRates(uint64_t, uint64_t) override {}
  bool Start() override { return started = true; }
  bool Stop() override {
    started = false;
    return true;
  }
  bool SetLedChannels(const chrexPpgLedChannel*, uint32_t) override { return true; }
  bool GetChannelCount(uint32_t* count) const override {
    *count = 3;
    return true;
  }
  bool GetCurrentOperationId(uint16_t* id) const override {
    *id = 110;
    return true;
  }
  bool GetChannelInfo(uint32_t channel, chrexPpgChannelInfo* info) const override {
    if (channel >= 3) return false;
    const uint8_t kinds[3][3] = {{0, 4, 12}, {1, 6, 2}, {2, 10, 2}};
    *info = {};
    info->ledType = kinds[channel][0];
    info->ledId = kinds[channel][1];
    info->pdMask = kinds[channel][2];
    info->ledPhase = static_cast<uint8_t>(channel);
    return true;
  }
  bool GetLedDataByChannelId(uint32_t channel, const float* values, int32_t* out) const override {
    *out = static_cast<int32_t>(values[channel]);
    return true;
  }
  bool GetInitialPpgPhaseSample(uint32_t, chrexPpgPhaseSample* sample) const override {
    *sample = {};
    sample->ledCurrent = 10.0f;
    return true;
  }
  void ProcessOpSwitchEvent(const void*) override {}
  bool started = false;
};

// The model's inference through the runtime's extension.
struct PpgModelInference : tarvix::inference::AsynchronousInference {
  PpgModelInference() : AsynchronousInference(CHREX_TFLM_MODEL_PPG_ML_SENSING) {}
};

}  // namespace chre::tirrak::testing
