#pragma once

// Encoders from effect requests to uploadable custom waveforms: a single
// wavetable effect as the words {0, index}; a composition as composite text
// ("2.68, 110, 2.95") and a PWLE composition as PWLE text, both converted
// into OWT words. Each gives the effect and the duration the driver reports.
// They read the wavetable and change nothing.

#include <aidl/android/hardware/vibrator/CompositeEffect.h>
#include <aidl/android/hardware/vibrator/PwleV2Primitive.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cs40l26_vibrator/wavetable.h"
#include "sys_utils/inputff.h"
#include "vibhal/error.h"

namespace cs40l26_vibrator::wavetable {

inline constexpr int32_t kCompositionDelayMaxMs = 10000;
inline constexpr char kPwleHeader[] = "S:0,WF:6,RP:0,WT:0,M:3,K:0,EM:-1,ET:0,EC:0";

struct Encoded {
  sys_utils::CustomFFEffect effect;
  int32_t duration_ms = 0;
};

// round(5 + 90 * scale), half away from zero, saturating; NaN gives 0.
int32_t ScaleToLevel(float scale);

// `duration_ms` is the On time of Long and Short; other effects ignore it.
Encoded encode_single(const Wavetable& table, WtEffect effect, std::optional<uint16_t> duration_ms);
vibhal::Result<Encoded> encode_composite(const Wavetable& table,
                                         std::span<const hal::CompositeEffect> composites);
vibhal::Result<Encoded> encode_pwle_composite(const Wavetable& table,
                                              std::span<const hal::PwleV2Primitive> composite);

// The description texts the two encoders convert, with their totals.
struct Description {
  std::string text;
  int32_t duration_ms = 0;
};
vibhal::Result<Description> CompositeText(const Wavetable& table,
                                          std::span<const hal::CompositeEffect> composites);
vibhal::Result<Description> PwleText(const Wavetable& table,
                                     std::span<const hal::PwleV2Primitive> composite);

}  // namespace cs40l26_vibrator::wavetable
