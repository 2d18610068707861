#pragma once

// The LED controllers: one control state per running operation keeps the DC
// level of each of its optical channels inside a window by changing the
// channel's LED drive code (0-255, 255 = full scale). Plain structures and
// function pointers; it knows nothing of the front end: frame values are
// read by index, current changes and per-step measurements leave through
// the callbacks. A generated initialiser per operation fills the channel
// table; `clc_operation_init` carries LED currents over from the previous
// operation by channel key; `afe4xxx_pi_control_on_sample` is fed every PPG
// frame and runs one control step per FIFO batch.
//
// Single-threaded (the front end's worker); the callbacks run inside the
// step. Nothing allocates.

#include <cstdint>

namespace vek::sensors::afe::ti::clc {

inline constexpr uint8_t kPiMaxChannels = 17;
inline constexpr int32_t kPiSaturationCounts = 1747626;  // 0x1AAAAA
inline constexpr uint8_t kPiFullScaleCode = 255;
inline constexpr int64_t kPiOffsetAdcPerVolt = 3495252;
inline constexpr float kPiCtrConstant = 286102.0f;

enum afe4xxx_pi_modes : uint8_t {
  AFE4XXX_PI_MODE_NONE = 0,
  AFE4XXX_PI_MODE_HR_CADENCE_LOCK = 48,
};

enum afe4xxx_pi_link : uint8_t {
  AFE4XXX_PI_LINK_INDEPENDENT = 0,
  AFE4XXX_PI_LINK_LEADER = 1,
  AFE4XXX_PI_LINK_FOLLOWER = 2,
  AFE4XXX_PI_LINK_OFF = 3,
};

inline constexpr uint8_t kPiFlagFilterActive = 1u << 0;
inline constexpr uint8_t kPiFlagReady = 1u << 1;
inline constexpr uint8_t kPiFlagSettled = 1u << 2;

struct afe4xxx_pi_control_s;
struct afe4xxx_pi_control_channel_state_s;

// What one channel saw in one control step (for the trace callback).
struct afe4xxx_pi_control_sample_s {
  int32_t led_value;
  int32_t ambient1;
  int32_t ambient2;
  int32_t ambient_used;
  bool led_saturated;
  bool ambient_saturated;
  bool saturated;
  float alpha_dt;
  int32_t dc;
  int32_t filtered_dc_before;
  int32_t filtered_dc_after;
  int32_t led_current_ua;
  int32_t ctr;
};

// Non-zero: the mode takes this step over (no control).
using afe4xxx_pi_mode_switch_fn = int (*)(afe4xxx_pi_control_s* control,
                                          afe4xxx_pi_control_channel_state_s* channel,
                                          bool saturated, int32_t ctr, int32_t ambient,
                                          int32_t led);
using afe4xxx_pi_set_current_fn = void (*)(afe4xxx_pi_control_s* control, uint8_t phase_number,
                                           uint8_t code);
using afe4xxx_pi_trace_fn = void (*)(const afe4xxx_pi_control_channel_state_s* channel,
                                     const afe4xxx_pi_control_sample_s* sample);

struct afe4xxx_pi_control_channel_state_s {
  uint8_t channel_index;
  uint8_t mode;  // afe4xxx_pi_modes
  uint8_t link;  // afe4xxx_pi_link
  uint8_t partner_index;
  uint8_t channel_key;  // 0: none
  bool ambient_removed;
  uint8_t code;
  uint8_t max_code;
  uint32_t resistance_ohms;
  int32_t offset;
  int32_t ambient_offset;
  bool use_offset;
  uint8_t led_phase_index;
  uint8_t ambient_phase_index;
  bool two_ambients;
  uint8_t ambient2_phase_index;
  bool address_by_fifo_id;
  uint8_t led_fifo_id;
  uint8_t ambient1_fifo_id;
  uint8_t ambient2_fifo_id;
  uint8_t mask_bit;
  int32_t target_dc;
  uint8_t settle_state;  // 0-10
  uint8_t flags;
  float alpha;  // 1/s; 0: no filter
  int32_t filtered_dc;
  afe4xxx_pi_mode_switch_fn mode_switch;
  float min_step_factor;
  float max_step_factor;
  int32_t low_threshold;
  int32_t high_threshold;
  int32_t raw_saturation_threshold;
};

struct afe4xxx_pi_control_state_s {
  uint8_t num_channels;
  uint32_t full_scale_current_ua;
  int64_t sample_period_ns;
  uint8_t frames_since_step;
  float last_dt_s;
};

struct afe4xxx_pi_control_s {
  afe4xxx_pi_control_state_s state;
  afe4xxx_pi_control_channel_state_s channels[kPiMaxChannels];
  bool mode_switching_enabled;
  bool control_enabled;
  afe4xxx_pi_set_current_fn set_current;
  afe4xxx_pi_trace_fn trace;
};

// A generated initialiser: writes `num_channels` and those channels only.
using afe4xxx_pi_control_init_fn = void (*)(afe4xxx_pi_control_s* control);

// Runs `init` on `control`, carries codes over from `previous` (may be
// null) by channel key at the same current, and announces every channel's
// starting code through the set-current callback. Returns the channel count.
uint8_t clc_operation_init(afe4xxx_pi_control_s* control, const afe4xxx_pi_control_s* previous,
                           afe4xxx_pi_control_init_fn init);

// One PPG frame; a control step runs when `process_now` is set.
void afe4xxx_pi_control_on_sample(afe4xxx_pi_control_s* control, uint32_t phase_mask,
                                  const int32_t* values, bool process_now);

// The ADC counts the TIA offset currents add to an LED value.
int32_t afe4xxx_pi_control_get_channel_offset_adc(int32_t offset, int32_t ambient_offset,
                                                  uint32_t resistance_ohms);

// Photodiode to LED current ratio scaled by 10^6 (at least 1).
int32_t afe4xxx_pi_control_calculate_ctr(float filtered_dc, float led_current_ua,
                                         uint32_t resistance_ohms);

// The generated initialisers, one per operation.
void afe4xxx_pi_control_init_op100(afe4xxx_pi_control_s* control);
void afe4xxx_pi_control_init_op101(afe4xxx_pi_control_s* control);
void afe4xxx_pi_control_init_op102(afe4xxx_pi_control_s* control);
void afe4xxx_pi_control_init_op103(afe4xxx_pi_control_s* control);
void afe4xxx_pi_control_init_op104(afe4xxx_pi_control_s* control);
void afe4xxx_pi_control_init_op105(afe4xxx_pi_control_s* control);
void afe4xxx_pi_control_init_op106(afe4xxx_pi_control_s* control);
void afe4xxx_pi_control_init_op110(afe4xxx_pi_control_s* control);
void afe4xxx_pi_control_init_op111(afe4xxx_pi_control_s* control);
void afe4xxx_pi_control_init_op113(afe4xxx_pi_control_s* control);
void afe4xxx_pi_control_init_op133(afe4xxx_pi_control_s* control);
void afe4xxx_pi_control_init_op147(afe4xxx_pi_control_s* control);
void afe4xxx_pi_control_init_op148(afe4xxx_pi_control_s* control);
void afe4xxx_pi_control_init_op185(afe4xxx_pi_control_s* control);
void afe4xxx_pi_control_init_op554(afe4xxx_pi_control_s* control);
void afe4xxx_pi_control_init_op555(afe4xxx_pi_control_s* control);
void afe4xxx_pi_control_init_op558(afe4xxx_pi_control_s* control);

}  // namespace vek::sensors::afe::ti::clc
