#pragma once

// The low-SpO2 nanoapp's PPG acquisition: starts and stops the PPG client
// as the gates ask, maps the front end's channels onto green, red and
// infrared through the platform adapter, assembles one sample per reading
// and forwards LED current changes.

#include <cstdint>
#include <optional>

#include "chre/extensions/chrex.h"
#include "chre/util/array_queue.h"
#include "tirrak/ppg_processor.h"

namespace chre::tirrak {

// The PPG client's operations (the runtime's nanoapp PPG client in the
// image, a double in tests).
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
  virtual bool GetInitialPpgPhaseSample(uint32_t phase, chrexPpgPhaseSample* sample) const = 0;
  virtual void ProcessOpSwitchEvent(const void* event_data) = 0;
};

// This board's channel mapping.
class PpgPlatformUtils {
 public:
  virtual ~PpgPlatformUtils() = default;
  virtual bool ShouldBypassGating() const = 0;
  virtual std::optional<PpgChannel> GetPpgChannel(const chrexPpgChannelInfo& info) const = 0;
};

class TekovaPpgPlatformUtils final : public PpgPlatformUtils {
 public:
  bool ShouldBypassGating() const override { return false; }
  std::optional<PpgChannel> GetPpgChannel(const chrexPpgChannelInfo& info) const override;
};

inline constexpr uint16_t kPpgDataEvent = 0x01C9, kPpgControllerEvent = 0x01CA,
                          kPpgOpSwitchEvent = 0x01D4;

class PpgManager {
 public:
  static constexpr uint64_t kIntervalNs = 40'000'000, kLatencyNs = 1'280'000'000;

  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void OnPpgSample(const PpgSample& sample) = 0;
    virtual void OnLedCurrentChange(PpgChannel channel, float current) = 0;
    virtual void OnPpgSamplingStopped() = 0;
  };

  PpgManager(PpgSource& source, const PpgPlatformUtils& platform)
      : source_(source), platform_(platform) {}
  bool Initialize(Listener* listener);
  // Consumes PPG data, controller data and operation switches.
  bool HandleEvent(uint16_t type, const void* data, uint64_t now_ns);
  void HandleGatingUpdate(bool gate, uint64_t now_ns);
  void HandleOnWristUpdate(bool on_wrist, uint64_t now_ns);
  void EnablePpgSampling(uint64_t now_ns);
  void DisablePpgSampling(uint64_t now_ns);
  void UpdateChannels(uint64_t now_ns);
  // Closes the running intervals at `now_ns` (before a status report).
  void CloseIntervals(uint64_t now_ns);
  void ResetPpgStatusTracking();
  void HandleDebugDump() const;

  bool initialized() const { return initialized_; }
  bool sampling_enabled() const { return enabled_; }
  uint32_t active_channels() const { return static_cast<uint32_t>(channels_.size()); }
  uint64_t sampling_duration_ns() const { return sampling_total_; }
  uint64_t channels_ready_duration_ns() const { return ready_total_; }
  uint32_t op_mode_changes() const { return op_changes_; }
  uint32_t led_updates(PpgChannel c) const { return led_updates_[static_cast<uint32_t>(c)]; }

 private:
  struct ActiveChannel {
    chrexPpgChannelInfo info;
    uint32_t index;
  };
  void HandlePpgData(const void* data);
  void HandlePpgControllerData(const void* data);
  void SendLedCurrentUpdateToListener(const chrexPpgChannelInfo& info, float current);
  static void Track(std::optional<uint64_t>& start, uint64_t& total, uint64_t now, bool active);

  PpgSource& source_;
  const PpgPlatformUtils& platform_;
  bool initialized_ = false;
  bool enabled_ = false;
  bool gate_ = false;
  chre::ArrayQueue<ActiveChannel, 3> channels_;
  uint32_t phase_mask_ = 0;
  std::optional<uint16_t> operation_;
  uint32_t op_changes_ = 0;
  uint32_t led_updates_[kPpgChannels] = {};
  std::optional<uint64_t> sampling_start_, ready_start_;
  uint64_t sampling_total_ = 0, ready_total_ = 0;
  Listener* listener_ = nullptr;
};

}  // namespace chre::tirrak
