#pragma once

// The loss-of-pulse detector's PPG input: the optical front end through
// the nanoapp PPG client (PpgSource; the firmware's ChrePpgClient in the
// image), the channels of the everyday and of the dedicated multi-channel
// operation, the LED current, the band-pass filter, the time-domain gate
// with its 2-s decision points and the 70-s raw buffer. Event thread only,
// no heap.

#include <array>
#include <cstddef>
#include <cstdint>

#include "algorithms/common/ring_buffer.h"
#include "chre/extensions/chrex.h"
#include "nanoapps/common/ppg_green_channel.h"
#include "vimmo/windows.h"

namespace chre::vimmo {

using ::nanoapps::common::ppg::PpgReading;

class PpgSource {
 public:
  virtual ~PpgSource() = default;
  virtual bool Init() = 0;
  virtual bool Deinit() = 0;
  virtual void SetRates(uint64_t interval_ns, uint64_t latency_ns) = 0;
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  virtual bool SetLedChannels(const chrexPpgLedChannel* channels, uint32_t count) = 0;
  virtual bool GetChannelCount(uint32_t* count) const = 0;
  virtual bool GetCurrentOperationId(uint16_t* id) const = 0;
  virtual bool GetChannelInfo(uint32_t channel, chrexPpgChannelInfo* info) const = 0;
  virtual bool GetLedDataByChannelId(uint32_t channel, const float* values, int32_t* out) const = 0;
  virtual bool GetAmbientDataByChannelId(uint32_t channel, const float* values,
                                         int32_t* out) const = 0;
  virtual bool GetInitialPpgPhaseSample(uint32_t phase, chrexPpgPhaseSample* sample) const = 0;
  virtual void ProcessOpSwitchEvent(const void* event_data) = 0;
};

struct PpgPhaseEntry {
  uint32_t led_id;
  uint8_t phase;
  uint8_t pd_mask;
};
inline constexpr size_t kVimmoChannels = 7;
using PpgPhaseConfig = std::array<PpgPhaseEntry, kVimmoChannels>;
extern const char* const kVimmoChannelNames[kVimmoChannels];

inline constexpr uint32_t kRawPpgSamples = 1750;  // 70 s at 25 Hz
inline constexpr int32_t kClipLimit = 2'096'651;

// Third-order band-pass (0.6-3.5 Hz at 25 Hz) as three biquads, with the
// first sample after a reset taken as the baseline.
class VimmoPreprocessor {
 public:
  VimmoPreprocessor() { ResetStreamingPPG(); }
  void ResetStreamingPPG();
  float Process(float x);

 private:
  struct Section {
    float b0, b1, b2, a1, a2;
    float w1, w2;
  };
  std::array<Section, 3> sections_{};
  bool have_baseline_ = false;
  float baseline_ = 0.0f;
};

class PpgDataHelperEventListenerInterface {
 public:
  virtual ~PpgDataHelperEventListenerInterface() = default;
  virtual void onOpModeUpdate(uint32_t operation) = 0;
};

// The active channels of the running operation and their latest values.
class PpgDataHelper {
 public:
  static constexpr size_t kMaxChannels = 32;
  static constexpr size_t kEverydayValues = 10;

  PpgDataHelper(const PpgPhaseConfig& config, PpgSource& source)
      : config_(config), source_(source) {}

  void set_listener(PpgDataHelperEventListenerInterface* listener) { listener_ = listener; }
  // Re-reads the channels when the operation changed; true when it did.
  bool UpdateChannels(bool vimmo_operation);
  // Latest LED (and ambient) values of every active channel.
  void ReadSample(const PpgReading& reading, bool with_ambient);

  // Everyday operation: the ten slots (by LED id and photodiode mask), the
  // green channel's ambient and the infrared channel.
  struct EverydaySample {
    std::array<float, kEverydayValues> values{};
    std::array<bool, kEverydayValues> present{};
    float ambient = 0.0f;
    bool has_ambient = false;
    float infrared = 0.0f;
    bool has_infrared = false;
  };
  EverydaySample GeneratePpgSampleData() const;
  struct VimmoOpSample {
    std::array<float, kVimmoChannels> values{};
    std::array<bool, kVimmoChannels> present{};
  };
  VimmoOpSample GenerateVimmoOpPpgSampleData() const;

  // The first active HR phase's initial current; 0 when unknown.
  float GetInitialLedCurrent(int* phase_index) const;
  bool IsActiveHrPhase(int phase) const;
  void Forget() { known_operation_ = false; }

 private:
  struct Channel {
    chrexPpgChannelInfo info;
    uint32_t index;
    float value;
    float ambient;
    bool has_value;
    bool has_ambient;
  };
  void AddChannel(const chrexPpgChannelInfo& info, uint32_t index);

  const PpgPhaseConfig& config_;
  PpgSource& source_;
  PpgDataHelperEventListenerInterface* listener_ = nullptr;
  std::array<int, 8> hr_phases_{};
  size_t hr_phase_count_ = 0;
  std::array<Channel, kMaxChannels> channels_{};
  size_t channel_count_ = 0;
  uint16_t operation_ = 0;
  bool known_operation_ = false;
};

class PpgHandlerEventListenerInterface {
 public:
  virtual ~PpgHandlerEventListenerInterface() = default;
  virtual void onPostDetectionRawPpgEvent() = 0;
  virtual void onFeatureExtractionPpgDataEvent(uint64_t t, float filtered, float led_current,
                                               float ambient) = 0;
  virtual void onGreenPpgClippingEvent() = 0;
  virtual void onLedCurrentUpdate(float current) = 0;
  virtual void onOpModeSwitch(uint32_t operation) = 0;
};

class PpgHandler : public PpgDataHelperEventListenerInterface {
 public:
  enum GateAnswer : int { kNoDecision = 0, kPossibleLoss = 1, kNothingFound = 2 };

  PpgHandler(const PpgPhaseConfig& config, PpgSource& source);

  void set_listener(PpgHandlerEventListenerInterface* listener) { listener_ = listener; }
  PpgSource& source() { return source_; }

  bool StartPpgData();
  bool StartPpgDataFromVimmoOp();
  bool StopPpgData();
  void UpdateChannels();

  // False when the sample is rejected (the handler is then reset).
  bool HandlePpgDataSample(const PpgReading& reading);
  bool HandlePpgDataSampleFromVimmoOp(const PpgReading& reading);
  void HandlePpgControllerData(const void* event_data);
  void UpdatePpgAmbientPtp(float ambient, uint64_t t);
  int RunPpgTimeDomainFilter(float green, float ambient, float led_current, uint64_t t);
  void Reset();

  float green() const { return green_; }
  float ambient() const { return ambient_; }
  float infrared() const { return infrared_; }
  float led_current() const { return led_current_; }
  float ambient_ptp() const { return ambient_ptp_; }
  bool vimmo_operation() const { return vimmo_operation_; }
  const std::array<float, kVimmoChannels>& vimmo_values() const { return vimmo_values_; }
  uint32_t raw_count() const { return raw_.count(); }
  float GetRawPpgBufferValue(uint32_t i) const { return raw_.UnsafeGetValueAtIndex(i); }
  void StartPostDetectionCountdown() { countdown_ = kRawPpgSamples; }
  uint32_t countdown() const { return countdown_; }
  void onOpModeUpdate(uint32_t operation) override;

 private:
  bool SetChannels(uint32_t flags_group0, uint32_t flags_group2);
  bool ReadValues(const PpgReading& reading, bool with_ambient);

  PpgSource& source_;
  PpgHandlerEventListenerInterface* listener_ = nullptr;
  PpgDataHelper helper_;
  float led_current_ = 0.0f;
  float green_ = 0.0f, ambient_ = 0.0f, infrared_ = 0.0f;
  bool controller_current_ = false;
  bool vimmo_operation_ = false;
  std::array<float, kVimmoChannels> vimmo_values_{};

  SlidingWindowPtp<float, 30> ambient_window_;
  bool ambient_started_ = false;
  uint64_t ambient_clock_ = 0;
  float ambient_ptp_ = 0.0f;

  RingBuffer<float, kRawPpgSamples> raw_;
  uint32_t countdown_ = 0;
  VimmoPreprocessor preprocessor_;
  RingBuffer<float, 5> filtered_;
  RingBuffer<float, 75> medians_;
  RingBuffer<float, 125> ptps_;
  float ptp_sum_ = 0.0f;
  RingBuffer<float, 850> ac_means_;
  RingBuffer<bool, 125> drops_;
  uint32_t drop_count_ = 0;
  float max_fraction_ = 0.0f;
  uint64_t decision_time_ = 0;
};

}  // namespace chre::vimmo
