#pragma once

// The PPG half of the front end's shared configuration: the running
// operation's facts (channel map, closed-loop phase contexts, LED ranges,
// masks) and the PPG sensor's registry settings. The PPG sensor, its
// operation loader, the closed loop and the phase manager share one
// instance (inside `PpgConfig`); it is written on the front end's worker
// only.

#include <array>
#include <cstdint>
#include <optional>

#include "pw_span/span.h"

namespace vek::sensors::afe::ti {

namespace ops {

using OperationId = uint16_t;
inline constexpr uint16_t kChannelMaskBits = 0x1FFF;  // 13 PPG channels

// One row of an operation's channel map: the amplifier output of a phase
// that contributes to the PPG channels in `channel_bits`, and where its
// ambient reading is.
struct ChannelContext {
  uint32_t led_type;
  uint32_t channel_bits;
  int8_t ambient_phase_ids[2];  // -1: none
  uint8_t phase_id;
  uint8_t tia_id;
  uint8_t ambient_step_mask;  // bits 0-3: the ambient phase's steps holding ambient
};

}  // namespace ops

namespace clc {

// The closed loop's view of one regulated channel, published for the
// loggers.
struct ClcPhaseContext {
  uint8_t led_phase_id = 0;
  int32_t target = 0;
  int32_t low_threshold = 0;
  int32_t high_threshold = 0;
  int32_t raw_saturation_threshold = 0;
  float alpha = 0.0f;
  uint8_t channel_key = 0;
};
inline constexpr size_t kMaxClcChannels = 17;

}  // namespace clc

enum class PhaseTimingMode : uint8_t {
  kDefault = 0,
  kHighPrf = 3,
  kMarDual = 4,
  kMar5 = 5,
};

// The running operation as loaded into the PPG configuration.
struct OperationConfig {
  std::optional<ops::OperationId> id;
  std::optional<pw::span<const ops::ChannelContext>> channel_contexts;
  std::array<clc::ClcPhaseContext, clc::kMaxClcChannels> clc_phase_contexts{};
  uint8_t clc_phase_context_count = 0;
  uint16_t rev_major = 0;
  uint8_t rev_minor = 0;
  uint16_t led_current_range_ma = 0;            // the closed loop's full scale
  uint16_t effective_led_current_range_ma = 0;  // normal or low CTR
  uint16_t channel_mask = 0;
  uint8_t sensor_mask = 0;
};

// The PPG sensor's registry settings (and the values an operation puts in
// their place).
struct PpgSettings {
  uint8_t period_factor = 1;
  uint8_t led_current_range_ma = 50;
  bool enable_ambient_cancellation = false;
  bool disable_deep_sleep = false;
  bool enable_led_offdac = false;
  float ioffdac_led_range_na = 0.0f;
  uint8_t ioffdac_led_polarity = 0;
  bool use_ambient_dac_for_led = false;
  float ioffdac_ambient_range_na = 15937.5f;
  uint8_t ioffdac_ambient_polarity = 0;
  bool pd_disconnect = false;
  std::array<int, 5> pd_inputs = {1, 2, 3, 4, 5};
  bool embed_analog_aacm_in_fifo = false;
  uint8_t delay_ana_acq = 0;
  uint32_t reconvergence_threshold = 0;
  uint32_t max_sample_rate_hz = 100;
  uint32_t min_sample_rate_hz = 25;
  uint8_t phase_timing_mode = 0;
  bool dre_enabled = false;
  uint8_t dre_threshold = 0;
  uint8_t dre_scale_factor = 1;
  uint8_t max_tias_per_phase = 1;
  float led_driver_threshold = 1000.0f;
  // Second generation.
  uint32_t ambient_off_dac_na = 0;
  uint8_t fifo_mode = 0;
  std::array<int, 2> tsep_samp = {0, 0};
  bool ambient_alerts = false;
};

}  // namespace vek::sensors::afe::ti
