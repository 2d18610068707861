/*
 * Ties the nanoapp's parts together: one object owns the gates, PPG acquisition, processing, model
 * and motion check, and receives their callbacks. Samples go from PpgManager through OnPpgSample
 * to PpgProcessor, whose full windows come back through OnWindowReady; model detections return
 * through OnModelDetection into OnDetectionEvent. Because the parts hold references to this object
 * and to one another, it must stay at one address and not be copied.
 */
#pragma once

// The low-SpO2 nanoapp ("TirrakApp"): while the watch is worn and the
// wearer is still and asleep it samples green, red and infrared PPG, runs
// the stateful model on 2.56-s windows, votes a low-SpO2 level, confirms a
// low level with the post-checks and the reverse check and reports the
// detection and its context to the host client that enabled it.

#include <cstdint>
#include <optional>

#include "chre.h"
#include "tarvix/algorithms/sample_utils.h"
#include "tirrak/checks.h"
#include "tirrak/gating.h"
#include "tirrak/host_messages.h"
#include "tirrak/model_wrapper.h"
#include "tirrak/ppg_manager.h"
#include "tirrak/ppg_processor.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::tirrak {

inline constexpr uint64_t kTirrakAppId = vek::nanoapp_ids::kTirrak;
inline constexpr uint32_t kTirrakAppVersion = 1;
inline constexpr uint8_t kLlobSensorType = 196;
// The data event base 0x0100 plus the sensor type: 196 is 0xC4, which gives 0x01C4. The two
// constants must change together.
inline constexpr uint16_t kLlobDataEvent = 0x01C4;

class AppManager final : public GatingCallback,
                         public PpgManager::Listener,
                         public PpgProcessor::Listener,
                         public TirrakModelWrapper::Listener,
                         public MotionCheck::Listener,
                         public SleepManager::Clock {
 public:
  // The members keep these references, so the PPG source, platform adapter and inference engine
  // must outlive the AppManager; the struct itself may be a temporary.
  struct Dependencies {
    PpgSource& ppg;
    const PpgPlatformUtils& platform;
    tarvix::inference::AsynchronousInference& inference;  // model 11
    // The utility's forced detections (members 2 and 4) are honoured only
    // in a build with debug commands.
    bool debug_commands = false;
  };

  explicit AppManager(const Dependencies& deps);
  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  void Enable();
  void Disable();
  // The histories are pointers because a utility-triggered detection has none; the model's path
  // passes all three non-null.
  void OnDetectionEvent(bool forced, bool repeat, bool reverse_result,
                        const ProbabilityHistory* probabilities, const LevelHistory* levels,
                        const TimestampHistory* timestamps);

  bool enabled() const { return enabled_; }
  bool on_wrist() const { return on_wrist_; }
  bool restricted_to_gating() const { return restricted_; }
  std::optional<uint16_t> host_endpoint() const { return host_endpoint_; }
  uint64_t countdown_length_ns() const { return countdown_ns_; }
  uint64_t ppg_samples_post_detection() const { return ppg_samples_post_detection_; }
  PpgManager& ppg_manager() { return ppg_manager_; }
  PpgProcessor& ppg_processor() { return processor_; }
  TirrakModelWrapper& wrapper() { return wrapper_; }
  AccelManager& accel() { return accel_; }
  BarometerManager& barometer() { return barometer_; }
  SleepManager& sleep() { return sleep_; }
  MotionCheck& motion() { return motion_; }

  // Listeners.
  void GatingUpdateCallback(GatingUpdateType type) override;
  void OnPpgSample(const PpgSample& sample) override { processor_.OnPpgSample(sample); }
  // The cast relies on PpgChannel's values (green 0, red 1, infrared 2) being the processor's
  // channel indices.
  void OnLedCurrentChange(PpgChannel channel, float current) override {
    processor_.OnLedCurrentUpdate(static_cast<uint32_t>(channel), current);
  }
  // Clears both stages, so that samples, filter state and model results from before the stop are
  // not joined to those after a restart.
  void OnPpgSamplingStopped() override {
    processor_.OnReset();
    wrapper_.Reset();
  }
  void OnWindowReady(const FeatureQueue (&queues)[kFeatureQueues]) override;
  // The model is stateful and expects consecutive windows, so a failed window ends the current
  // run.
  void OnQualityFailed() override { wrapper_.Reset(); }
  // One override serves both SleepManager::Clock and TirrakModelWrapper::Listener, which keeps
  // sleep and model times on the same clock.
  uint64_t Now() override { return chreGetTime(); }
  void OnModelDetection(bool repeat, const ProbabilityHistory& probabilities,
                        const LevelHistory& levels, const TimestampHistory& timestamps,
                        bool reverse_result) override {
    OnDetectionEvent(false, repeat, reverse_result, &probabilities, &levels, &timestamps);
  }
  void OnPostCheckFailure(uint32_t failed_channels, bool hypoxia_history_passed,
                          bool no_breathing_passed, bool flag) override;
  void PostDetectionMotionUpdate(const MotionHistory& history, bool motion) override;

 private:
  // Lets the builders of message series send through the app while knowing only MessageSink.
  class HostSink final : public MessageSink {
   public:
    explicit HostSink(AppManager& app) : app_(app) {}
    bool Send(EncodedMessage message, uint32_t type) override;

   private:
    AppManager& app_;
  };

  void HandleMessageFromHost(const chreMessageFromHostData& message);
  void HandleUtilityEvent(const chreMessageFromHostData& message);
  void SetRequestConfigParams(const chreMessageFromHostData& message);
  void HandleLlobData(const void* data);
  void HandleDebugDump();
  void SendStatus(uint16_t requester);
  // Takes the message by value: the heap buffer's ownership moves in, so the caller no longer has
  // it even when the send fails.
  bool SendMessageToHost(EncodedMessage message, uint32_t type, const char* name);
  bool SendMessageToEndpoint(uint16_t endpoint, EncodedMessage message, uint32_t type,
                             const char* name);
  void ConfigureAccelAndBarometer(bool on);
  void ConfigureSensor(const std::optional<uint32_t>& handle, bool on, uint64_t interval_ns,
                       uint64_t latency_ns);

  uint64_t loaded_ns_;
  std::optional<uint32_t> accel_handle_, pressure_handle_, llob_handle_;
  std::optional<uint16_t> host_endpoint_;
  // Takes a reference to motion_, which is declared later and so not yet constructed;
  // AccelManager's constructor may store it but not call it.
  AccelManager accel_;
  BarometerManager barometer_;
  PpgManager ppg_manager_;
  PpgProcessor processor_;
  TirrakModelWrapper wrapper_;
  MotionCheck motion_;
  SleepManager sleep_;
  HostSink sink_{*this};
  bool debug_commands_;
  bool enabled_ = false;
  bool on_wrist_ = false;
  bool restricted_ = false;
  // 60 s by default; the enable request can carry another length.
  uint64_t countdown_ns_ = 60'000'000'000ull;
  uint64_t ppg_samples_post_detection_ = kRawPpgSize;
  // Kept after the detection because the later motion callback brings no time, while its event is
  // encoded with the detection's host time.
  uint64_t last_detection_host_ns_ = 0;
  uint64_t last_detection_boot_ns_ = 0;
};

}  // namespace chre::tirrak
