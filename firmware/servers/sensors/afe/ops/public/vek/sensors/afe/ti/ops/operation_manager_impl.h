#pragma once

// Choosing and running one operation at a time.
//
// The matcher turns what the PPG clients ask for (four LED-channel masks per
// client, GSR enforcement) and which front-end sensors run into an
// operation and channel mask. The manager (owned by the device, on its
// worker) adds the registry overrides of its node "ops" below the front
// end's node ("force_operation_id", "force_channel_mask",
// "enable_op_masking", "enabled"), tells the device whether a change needs a
// restart or only a live update, and writes the active operation back into
// that node ("active_operation_id", "active_channel_mask").

#include <array>
#include <cstdint>
#include <optional>

#include "vek/sensors/afe/ti/operation_manager.h"
#include "vek/sensors/afe/ti/ops/operation.h"
#include "vud/vud_string.h"

namespace vek::sensors::afe::ti::ops {

inline constexpr size_t kPpgClientSessions = 13;
inline constexpr SensorMask kSupportedSensorMask = 0xD5;  // PPG, ECG, EDA, EMG, EI

struct PpgClientSession {
  std::array<uint32_t, 4> led_channel_masks{};
  bool gsr_enforced = false;
  bool active = false;
};
using PpgClientSessions = std::array<PpgClientSession, kPpgClientSessions>;

struct MatchResult {
  Operation* operation = nullptr;
  uint16_t channel_mask = 0;
};

class OperationMatcher {
 public:
  explicit OperationMatcher(const OperationRegistry& registry) : registry_(registry) {}
  virtual ~OperationMatcher() = default;

  MatchResult Match(const PpgClientSessions& sessions, SensorMask sensors) const;
  virtual MatchResult DoMatch(const std::array<uint32_t, 4>& leds, uint32_t channels,
                              SensorMask sensors, bool gsr) const;
  virtual std::pair<OperationId, OperationId> GetExerciseOperationIds() const { return {103, 113}; }

 protected:
  // The operation when it exists and is enabled.
  Operation* GetEnabledOperationById(OperationId id) const;
  Operation* GetEnabledOperationByGsrStatus(OperationId plain, OperationId with_gsr,
                                            bool gsr) const;
  Operation* GetExerciseOperation(bool gsr, SensorMask sensors) const;
  Operation* GetAllDayOp(SensorMask sensors) const;
  static bool IsSleepActive(const std::array<uint32_t, 4>& leds);

  const OperationRegistry& registry_;
};

class OperationManagerImpl final : public OperationManager {
 public:
  OperationManagerImpl(const OperationRegistry& registry, const OperationMatcher& matcher)
      : registry_(registry), matcher_(matcher) {}
  ~OperationManagerImpl() override { Deinit(); }

  vud::VudErr Init(vud::VudRegistryNode* node, const refcount::reffed_ptr<vud::VudWorker>& worker,
                   ConfigChanged&& on_change) override;
  void Deinit() override;
  bool HasOperations() const override { return !registry_.GetOperations().empty(); }
  bool HasCurrentOperation() const override { return active_.operation != nullptr; }
  vud::VudErr Start(SensorMask& sensors) override;
  void Stop() override;
  UpdateKind ProbeUpdate(SensorMask intended) override;
  vud::VudErr ApplyLiveUpdate(SensorMask effective) override;
  int64_t GetFixedSamplingPeriodNs(SensorType type) const override;
  TimeSlotConfig GetTimeSlotConfig() const override;
  OperationSwitchConfig GetOperationSwitchConfig() const override;

  vud::VudErr InitConfig();
  const OperationExecutionContext& active() const { return active_; }
  PpgClientSessions& sessions() { return sessions_; }
  const OperationRegistry& registry() const { return registry_; }
  int32_t force_operation_id() const { return force_operation_id_; }

  // The candidate for sensors `sensors` (masked to the supported ones).
  MatchResult GetOperation(SensorMask sensors) const;
  MatchResult GetOperationWithAdjustedChannelMask(SensorMask sensors) const;
  uint16_t ComputeEffectiveChannelMask(const Operation& op, uint16_t mask) const;
  static void AdjustOperationSensorMask(const Operation& op, SensorMask& sensors);

 private:
  void UpdateActiveOperationProps();
  static void OnRegistryEvent(void* ctx, vud::VudRegistryEvent* event);

  const OperationRegistry& registry_;
  const OperationMatcher& matcher_;
  OperationExecutionContext active_;
  PpgClientSessions sessions_{};
  refcount::reffed_ptr<vud::VudRegistryNode> node_;
  vud::VudString path_;
  int32_t force_operation_id_ = -1;
  uint16_t force_channel_mask_ = 0;
  bool enable_op_masking_ = true;
  bool enabled_ = true;
  ConfigChanged on_change_;
  refcount::reffed_ptr<vud::VudRegistryMgr::VudRegistryEventListener> listener_;
};

}  // namespace vek::sensors::afe::ti::ops
