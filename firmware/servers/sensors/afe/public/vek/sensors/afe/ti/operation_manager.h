#pragma once

// What the device layer needs of the front end's operation manager (the
// generated operations are matched and run by it): start and stop with the
// effective sensor set, its verdict on a configuration change, the live
// update, the period it may fix for a sensor type and the time-slot layout
// of the running operation. `NoOperationManager` runs no operation.

#include <cstdint>
#include <optional>

#include "pw_function/function.h"
#include "vek/sensors/afe/ti/afe_types.h"
#include "vek/sensors/afe/ti/config_types.h"
#include "vud/vud_err.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_registry.h"
#include "vud/vud_work.h"

namespace vek::sensors::afe::ti {

enum class AcquisitionTimeSlot : uint8_t {
  kBlank = 0,
  kEcg = 1,
  kPpg = 2,
  kBia = 3,
};

struct TimeSlotConfig {
  const AcquisitionTimeSlot* slots = nullptr;
  uint32_t count = 0;
  uint8_t ecg_slots_per_sample = 0;
  uint8_t ppg_slots_per_sample = 0;
  uint8_t bia_slots_per_sample = 0;
};

// The kind of change a configuration needs; larger wins.
enum class UpdateKind : uint8_t {
  kNone = 0,
  kLiveUpdate = 1,
  kRestart = 2,
};

namespace ops {

class OperationManager {
 public:
  using ConfigChanged = pw::Function<void()>;
  virtual ~OperationManager() = default;

  virtual vud::VudErr Init(vud::VudRegistryNode* node,
                           const refcount::reffed_ptr<vud::VudWorker>& worker,
                           ConfigChanged&& on_change) = 0;
  virtual void Deinit() = 0;
  virtual bool HasOperations() const = 0;
  virtual bool HasCurrentOperation() const = 0;
  // May change `sensors`.
  virtual vud::VudErr Start(SensorMask& sensors) = 0;
  virtual void Stop() = 0;
  virtual UpdateKind ProbeUpdate(SensorMask intended) = 0;
  virtual vud::VudErr ApplyLiveUpdate(SensorMask effective) = 0;
  // The sampling period the running operation fixes for `type` (0: none).
  virtual int64_t GetFixedSamplingPeriodNs(SensorType type) const = 0;
  virtual TimeSlotConfig GetTimeSlotConfig() const = 0;
  // The running operation's execution context (empty when none runs).
  virtual OperationSwitchConfig GetOperationSwitchConfig() const { return {}; }
};

class NoOperationManager final : public OperationManager {
 public:
  vud::VudErr Init(vud::VudRegistryNode*, const refcount::reffed_ptr<vud::VudWorker>&,
                   ConfigChanged&&) override {
    return vud::kErrNone;
  }
  void Deinit() override {}
  bool HasOperations() const override { return false; }
  bool HasCurrentOperation() const override { return false; }
  vud::VudErr Start(SensorMask&) override { return vud::kErrNone; }
  void Stop() override {}
  UpdateKind ProbeUpdate(SensorMask) override { return UpdateKind::kNone; }
  vud::VudErr ApplyLiveUpdate(SensorMask) override { return vud::kErrNone; }
  int64_t GetFixedSamplingPeriodNs(SensorType) const override { return 0; }
  TimeSlotConfig GetTimeSlotConfig() const override { return {}; }
};

}  // namespace ops
}  // namespace vek::sensors::afe::ti
