#pragma once

// The heart-rate nanoapp's view of the optical front end: the PPG source
// (the nanoapp PPG client on the watch), the heart-rate channels of the
// running operation, their latest values as the algorithm's ten channels,
// and the latest controller settings per LED.

#include <array>
#include <cstdint>

#include "chre/extensions/chrex.h"
#include "nanoapps/common/ppg_green_channel.h"
#include "tarvix/research/heart_rate/heart_rate_components.h"

namespace chre::heartrate {

class PpgSource {
 public:
  virtual ~PpgSource() = default;
  virtual bool Init() = 0;
  virtual void SetRates(uint64_t interval_ns, uint64_t latency_ns) = 0;
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  virtual bool SetLedChannels(const chrexPpgLedChannel* channels, uint32_t count) = 0;
  virtual bool GetChannelCount(uint32_t* count) const = 0;
  virtual bool GetCurrentOperationId(uint16_t* id) const = 0;
  virtual bool GetChannelInfo(uint32_t channel, chrexPpgChannelInfo* info) const = 0;
  virtual bool GetLedDataByChannelId(uint32_t channel, const float* values, int32_t* out) const = 0;
  virtual void ProcessOpSwitchEvent(const void* event_data) = 0;
};

using ::nanoapps::common::ppg::PpgReading;

class PpgDataHelper {
 public:
  static constexpr size_t kMaxChannels = 16;
  static constexpr size_t kNumLeds = 5;

  explicit PpgDataHelper(PpgSource& source) : source_(source) {}

  bool StartPpgData();
  bool StopPpgData();
  // Requests category 1 (at rest), 2 (elevated) or 10 (workout).
  void RequestChannelCategory(uint8_t category);
  void UpdateChannels();
  void UpdatePpgData(const PpgReading& reading);
  void UpdatePpgControllerData(const chrexSensorPpgControllerSampleData& reading);
  tarvix::research::sensor_algorithms::PpgSampleData BuildPpgSampleData() const;
  tarvix::research::sensor_algorithms::PpgControllerData GeneratePpgControllerData() const;

  bool active() const { return active_; }
  uint8_t category() const { return category_; }
  size_t channel_count() const { return count_; }

 private:
  struct Channel {
    chrexPpgChannelInfo info;
    uint32_t index;
    float value;
  };
  bool SendLedChannels();

  PpgSource& source_;
  uint8_t category_ = 1;
  bool active_ = false;
  std::array<Channel, kMaxChannels> channels_{};
  size_t count_ = 0;
  uint32_t phase_mask_ = 0;
  std::array<std::array<float, 9>, kNumLeds> controller_{};
};

}  // namespace chre::heartrate
