/*
 * Lets the detector be tested without a sensor by pairing generated readings with a fake source
 * that knows how to unpack them. Reading() fills fixed slots of a sample, and FakePpg picks the
 * slot for a channel according to the operation that SetLedChannels() selected last. The slot
 * constants tie the two together and have to change in step with both. Tests steer the fake
 * through its public fields, which hold the failures to inject and record what the code under test
 * asked for. The signals are computed from the sample number alone, so each run sees the same
 * data.
 */
#pragma once

// What the loss-of-pulse tests share: a PPG client double with the
// everyday operation (green and infrared channels) and the dedicated
// operation (the seven configured channels), and generated 25-Hz signals.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "chre.h"
#include "vimmo/ppg_handler.h"

namespace chre::vimmo::testing {

// FIFO slots of a PPG reading: 0 green, 1 infrared, 2-8 the dedicated
// operation's channels, 10 the green channel's ambient.
inline constexpr int kGreenSlot = 0, kInfraredSlot = 1, kVimmoSlot = 2, kAmbientSlot = 10;
inline constexpr uint16_t kEverydayOperation = 50, kVimmoOperation = 77;
inline constexpr float kInitialLedCurrent = 10.0f;

// Keeps only a reference to the configuration, so that object must outlive the fake.
class FakePpg : public PpgSource {
 public:
  explicit FakePpg(const PpgPhaseConfig& config) : config_(config) {}
  bool Init() override { return init_ok; }
  bool Deinit() override { return true; }
  void SetRates(uint64_t i, uint64_t l) override { interval = i, latency = l; }
  bool Start() override {
    // Counts attempts, including those that start_ok makes fail, whereas started reflects only the
    // last outcome.
    ++starts;
    return started = start_ok;
  }
  bool Stop() override {
    started = false;
    return true;
  }
  bool SetLedChannels(const chrexPpgLedChannel* channels, uint32_t count) override {
    if (count > 0) {
      flags.push_back(channels[0].channelMask);
      // The first channel's mask alone selects the operation, and only that mask is recorded. A
      // call with no channels succeeds and leaves the operation as it was.
      operation = channels[0].channelMask == 0x20 ? kVimmoOperation : kEverydayOperation;
    }
    return true;
  }
  bool GetChannelCount(uint32_t* count) const override {
    *count = operation == kVimmoOperation ? kVimmoChannels : 2;
    return true;
  }
  bool GetCurrentOperationId(uint16_t* id) const override {
    *id = operation;
    return true;
  }
  bool GetChannelInfo(uint32_t channel, chrexPpgChannelInfo* info) const override {
    *info = {};
    // The dedicated operation echoes the configuration back, so a lookup by LED, phase and
    // photodiodes finds each configured channel at its own index.
    if (operation == kVimmoOperation) {
      if (channel >= kVimmoChannels) return false;
      info->ledId = static_cast<uint8_t>(config_[channel].led_id);
      info->ledPhase = config_[channel].phase;
      info->pdMask = config_[channel].pd_mask;
      return true;
    }
    if (channel >= 2) return false;
    info->categories = 1u << 1;
    info->ledId = channel == 0 ? 4 : 7;
    // The masks select photodiodes by bit: 0b1100 is the third and fourth for green, 0b0011 the
    // first and second for infrared.
    info->pdMask = channel == 0 ? 0b1100 : 0b0011;
    info->ledPhase = static_cast<uint8_t>(channel);
    return true;
  }
  bool GetLedDataByChannelId(uint32_t channel, const float* values, int32_t* out) const override {
    // Channel 1 reads slot 1 in the everyday operation and slot 3 in the dedicated one.
    const uint32_t slot = operation == kVimmoOperation ? kVimmoSlot + channel : channel;
    *out = static_cast<int32_t>(values[slot]);
    // The value is written even for the failing channel, so only the return value tells the caller
    // of the failure. The default of -1 matches no channel in use.
    return static_cast<int>(channel) != failing_channel;
  }
  bool GetAmbientDataByChannelId(uint32_t, const float* values, int32_t* out) const override {
    *out = static_cast<int32_t>(values[kAmbientSlot]);
    return ambient_present;
  }
  bool GetInitialPpgPhaseSample(uint32_t, chrexPpgPhaseSample* sample) const override {
    *sample = {};
    sample->ledCurrent = initial_current;
    return true;
  }
  void ProcessOpSwitchEvent(const void*) override {}

  const PpgPhaseConfig& config_;
  bool init_ok = true, start_ok = true, started = false, ambient_present = true;
  int starts = 0;
  int failing_channel = -1;
  uint64_t interval = 0, latency = 0;
  uint16_t operation = kEverydayOperation;
  float initial_current = kInitialLedCurrent;
  std::vector<uint32_t> flags;
};

// A deterministic noise in [-1, 1].
inline float Noise(uint32_t n) {
  // Unsigned arithmetic wraps by definition, which makes the sequence the same on every platform.
  n = n * 1103515245u + 12345u;
  n ^= n >> 13;
  n *= 2654435761u;
  // The remainder runs from 0 to 20000, so the result runs from -1 to 1 in steps of 0.0001.
  return static_cast<float>(n % 20001u) / 10000.0f - 1.0f;
}

// One reading: the pulse (amplitude in counts, 1.2 Hz) on every optical
// channel over a 100,000-count baseline, with small noise.
inline PpgReading Reading(uint32_t sample, float amplitude, float noise = 20.0f) {
  PpgReading r{};
  const float t = static_cast<float>(sample) / 25.0f;
  const float pulse = amplitude * std::sin(2.0f * 3.14159265f * 1.2f * t);
  for (int slot = 0; slot < 9; ++slot) {
    // Spacing the samples 16 apart gives the nine slots their own noise inputs: sample 1 uses 16
    // to 24 and sample 2 starts at 32.
    r.values[slot] = 100000.0f + pulse + noise * Noise(sample * 16u + static_cast<uint32_t>(slot));
  }
  r.values[kAmbientSlot] = 500.0f;
  r.timestampDelta = 40'000'000;
  return r;
}

// A batch of PPG readings in the sensor event layout.
inline std::vector<uint8_t> PpgBatch(uint64_t base_ns, const std::vector<PpgReading>& readings) {
  std::vector<uint8_t> bytes(sizeof(chreSensorDataHeader) + readings.size() * sizeof(PpgReading));
  chreSensorDataHeader header{base_ns, 0, static_cast<uint16_t>(readings.size()), 3, 0};
  std::memcpy(bytes.data(), &header, sizeof(header));
  for (size_t i = 0; i < readings.size(); ++i) {
    PpgReading r = readings[i];
    // The first delta is zeroed in the local copy, so the first reading falls on base_ns itself
    // and the second 40 ms later.
    if (i == 0) r.timestampDelta = 0;
    std::memcpy(bytes.data() + sizeof(header) + i * sizeof(PpgReading), &r, sizeof(r));
  }
  return bytes;
}

}  // namespace chre::vimmo::testing
