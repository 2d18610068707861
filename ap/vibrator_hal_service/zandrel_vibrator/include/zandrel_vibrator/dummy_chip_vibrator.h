#pragma once

// The chip that stands in when the real chip cannot be initialised: every
// operation fails with "Dummy vibrator does not support <operation>", and
// prepare drops its completion handler unrun. Its properties are empty.

#include "zandrel_vibrator/zandrel_vibrator.h"

namespace zandrel_vibrator {

class DummyChipVibrator final : public ChipVibrator {
 public:
  vibhal::Result<int32_t> prepare(const ZandrelVibratorEffect& effect,
                                  CompletionHandler on_complete) override;
  vibhal::Status trigger() override;
  vibhal::Status cancel() override;
  vibhal::Status set_external_control(bool enabled) override;
  vibhal::Status live_amplitude_update(float amplitude) override;
};

}  // namespace zandrel_vibrator
