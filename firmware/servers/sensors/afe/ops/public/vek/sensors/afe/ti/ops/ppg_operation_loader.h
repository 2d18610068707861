#pragma once

// Puts an operation into the shared PPG configuration: its phases (from the
// registry), the channel map cut to the requested channels, the LED current
// ranges and the operation's settings. Member of the PPG sensor; runs on
// the front end's worker.

#include <cstdint>

#include "vek/sensors/afe/ti/ops/operation.h"
#include "vek/sensors/afe/ti/phase_manager.h"

namespace vek::sensors::afe::ti::ops {

// The LED driver's full-scale ranges (ILED_FS codes 0, 1, 2).
inline constexpr uint16_t kLedCurrentRanges[] = {50, 100, 150};

class PpgOperationLoader {
 public:
  explicit PpgOperationLoader(PpgConfig& config) : config_(config) {}

  // A null operation is a checked failure.
  vud::VudErr Load(const OperationExecutionContext& context, bool low_ctr);
  vud::VudErr Update(uint16_t channel_mask);
  void Reset();

  const OperationExecutionContext& context() const { return context_; }
  uint8_t tags() const { return tags_; }

 private:
  vud::VudErr InitPhases(const Operation& op);
  // Keeps the leading rows that serve `mask`; drops the phases of the rest.
  void AdjustEffectiveChannels(const Operation& op, uint16_t mask);

  PpgConfig& config_;
  OperationExecutionContext context_;
  uint8_t tags_ = 0;
  uint32_t loaded_phase_mask_ = 0;
};

}  // namespace vek::sensors::afe::ti::ops
