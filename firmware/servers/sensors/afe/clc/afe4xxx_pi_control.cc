/*
 * Keeps an LED's drive code at a level where the measured dc stays inside a window.
 * clc_operation_init fills the channel table and carries codes over from the previous operation;
 * afterwards afe4xxx_pi_control_on_sample takes each frame, but makes a control step only when
 * process_now is set. A step subtracts ambient and offset, filters the dc, and changes the code if
 * the window is left. A code change restarts the settle counter, which decides when control and
 * mode switching may act again.
 */
#include "vek/sensors/afe/ti/clc/afe4xxx_pi_control.h"

#include <algorithm>
#include <cstring>

#include "pw_assert/check.h"

namespace vek::sensors::afe::ti::clc {
namespace {

struct CarriedCode {
  uint8_t key;
  uint8_t code;
};

int32_t ValueAt(const afe4xxx_pi_control_channel_state_s& ch, const int32_t* values,
                uint8_t fifo_id, uint8_t phase_index) {
  return values[ch.address_by_fifo_id ? fifo_id : phase_index];
}

// Runs once per step. From state 1, the first step clears the flags, the second seeds the filter
// and sets ready, and states 3 to 9 only count; the tenth step sets settled and parks the state at
// 0.
void AdvanceSettleState(afe4xxx_pi_control_channel_state_s& ch, int32_t dc) {
  switch (ch.settle_state) {
    case 0:
      break;
    case 1:
      ch.flags = 0;
      ch.settle_state = 2;
      break;
    case 2:
      if (ch.alpha != 0.0f) {
        ch.filtered_dc = dc;
        ch.flags |= kPiFlagFilterActive;
      }
      ch.flags |= kPiFlagReady;
      ch.settle_state = 3;
      break;
    case 10:
      ch.flags |= kPiFlagSettled;
      ch.settle_state = 0;
      break;
    default:
      ++ch.settle_state;
      break;
  }
}

// With the filter on, the window is judged on the smoothed dc, while the raw dc is still checked
// against raw_saturation_threshold, so that a sudden overload is not hidden by the filter.
bool OutOfWindow(const afe4xxx_pi_control_channel_state_s& ch, int32_t dc) {
  if ((ch.flags & kPiFlagFilterActive) != 0) {
    return ch.filtered_dc < ch.low_threshold || ch.filtered_dc > ch.high_threshold ||
           dc > ch.raw_saturation_threshold;
  }
  return dc < ch.low_threshold || dc > ch.high_threshold;
}

// Scales the code by target over dc: target 873813, code 200 and dc 1700000 give 102. dc must not
// be 0; the caller holds it at 1 or more.
uint32_t NextCode(const afe4xxx_pi_control_channel_state_s& ch, int32_t dc, bool led_saturated,
                  bool ambient_saturated) {
  const uint32_t code = ch.code;
  uint32_t next;
  if (led_saturated && ambient_saturated) {
    // With both readings saturated their difference says nothing about the LED, so the ratio is
    // not used.
    next = code / 2;
  } else {
    const float scaled = static_cast<float>(ch.target_dc) * static_cast<float>(code);
    // The product can exceed the 24 bits a float holds exactly, so 0.5 is added in double.
    next = static_cast<uint32_t>((static_cast<double>(scaled) + 0.5) / static_cast<double>(dc));
  }
  const uint32_t lower = static_cast<uint32_t>(ch.min_step_factor * static_cast<float>(code));
  // A code of 1 times 1.5 would be cut back to 1 and could not rise, hence the fixed limit of 2
  // below code 2.
  const uint32_t upper =
      code < 2 ? 2u : static_cast<uint32_t>(ch.max_step_factor * static_cast<float>(code));
  next = next > upper ? upper : std::max(next, lower);
  next = std::clamp<uint32_t>(next, 1u, kPiFullScaleCode);
  // A saturated LED reading may lower the code but not raise it. max_code is applied last and so
  // overrides the floor of 1.
  if (led_saturated) next = std::min(next, code);
  return std::min<uint32_t>(next, ch.max_code);
}

}  // namespace

uint8_t clc_operation_init(afe4xxx_pi_control_s* control, const afe4xxx_pi_control_s* previous,
                           afe4xxx_pi_control_init_fn init) {
  PW_CHECK_NOTNULL(control);
  PW_CHECK_NOTNULL(init);
  // Codes are copied out before init() fills the new table. Key 0 marks a channel that is not
  // carried.
  CarriedCode carried[kPiMaxChannels] = {};
  size_t carried_count = 0;
  float scale = 1.0f;
  if (previous != nullptr) {
    PW_CHECK_UINT_NE(previous->state.full_scale_current_ua, 0u);
    PW_CHECK_UINT_NE(control->state.full_scale_current_ua, 0u);
    for (uint8_t i = 0; i < previous->state.num_channels && i < kPiMaxChannels; ++i) {
      const afe4xxx_pi_control_channel_state_s& ch = previous->channels[i];
      if (ch.channel_key != 0) carried[carried_count++] = {ch.channel_key, ch.code};
    }
    // Keeps the current, not the code: going from 150 mA to 100 mA full scale turns code 100 into
    // 150, while 200 would give 300 and is held at 255.
    scale = static_cast<float>(previous->state.full_scale_current_ua) /
            static_cast<float>(control->state.full_scale_current_ua);
  }
  init(control);
  const uint8_t count = std::min(control->state.num_channels, kPiMaxChannels);
  control->state.num_channels = count;
  for (uint8_t i = 0; i < count; ++i) {
    afe4xxx_pi_control_channel_state_s& ch = control->channels[i];
    ch.settle_state = 1;
    if (ch.channel_key != 0) {
      for (size_t k = 0; k < carried_count; ++k) {
        if (carried[k].key != ch.channel_key) continue;
        const float code = scale * static_cast<float>(carried[k].code);
        ch.code = static_cast<uint8_t>(std::min<uint32_t>(static_cast<uint32_t>(code), 255u));
        break;
      }
    }
    // Called for every channel, carried or not, so the receiver learns all starting codes; phase
    // numbers count from 1.
    if (control->set_current != nullptr) {
      control->set_current(control, static_cast<uint8_t>(ch.led_phase_index + 1), ch.code);
    }
  }
  return count;
}

void afe4xxx_pi_control_on_sample(afe4xxx_pi_control_s* control, uint32_t phase_mask,
                                  const int32_t* values, bool process_now) {
  PW_CHECK_NOTNULL(control);
  PW_CHECK_NOTNULL(values);
  afe4xxx_pi_control_state_s& state = control->state;
  // Frames between steps still count, so dt spans the whole gap: 6 frames of 40 ms give 0.24 s.
  ++state.frames_since_step;
  if (!process_now) return;
  const float dt = static_cast<float>(state.frames_since_step) *
                   static_cast<float>(state.sample_period_ns) * 1e-9f;
  state.last_dt_s = dt;
  state.frames_since_step = 0;
  for (uint8_t i = 0; i < state.num_channels && i < kPiMaxChannels; ++i) {
    afe4xxx_pi_control_channel_state_s& ch = control->channels[i];
    // A follower has its code set by its leader below.
    if (ch.link == AFE4XXX_PI_LINK_FOLLOWER || ch.link == AFE4XXX_PI_LINK_OFF) continue;
    // The range test comes first because a shift by 32 or more is undefined.
    if (ch.mask_bit >= 32 || (phase_mask & (1u << ch.mask_bit)) == 0) continue;

    afe4xxx_pi_control_sample_s sample{};
    sample.led_value = ValueAt(ch, values, ch.led_fifo_id, ch.led_phase_index);
    sample.ambient1 = ValueAt(ch, values, ch.ambient1_fifo_id, ch.ambient_phase_index);
    sample.led_saturated = sample.led_value > kPiSaturationCounts;
    sample.ambient_saturated = sample.ambient1 > kPiSaturationCounts;
    if (ch.two_ambients) {
      sample.ambient2 = ValueAt(ch, values, ch.ambient2_fifo_id, ch.ambient2_phase_index);
      sample.ambient_saturated = sample.ambient_saturated || sample.ambient2 > kPiSaturationCounts;
      sample.ambient_used =
          static_cast<int32_t>((static_cast<int64_t>(sample.ambient1) + sample.ambient2) / 2);
    } else {
      sample.ambient_used = sample.ambient1;
    }
    sample.saturated = sample.led_saturated || sample.ambient_saturated;

    int64_t v = sample.led_value;
    if (!ch.ambient_removed) v -= sample.ambient_used;
    if (ch.use_offset) {
      v -= afe4xxx_pi_control_get_channel_offset_adc(ch.offset, ch.ambient_offset,
                                                     ch.resistance_ohms);
    }
    // Held at 1 or more, since NextCode divides by it.
    const int32_t dc = v > 1 ? static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)) : 1;
    sample.dc = dc;

    AdvanceSettleState(ch, dc);
    sample.filtered_dc_before = ch.filtered_dc;
    if ((ch.flags & kPiFlagFilterActive) != 0) {
      // alpha acts as a rate per second: alpha 1 and dt 0.24 move a filtered dc of 1000 towards
      // 2000 by 240.
      const float f = ch.alpha * dt;
      sample.alpha_dt = f;
      ch.filtered_dc = static_cast<int32_t>((1.0f - f) * static_cast<float>(ch.filtered_dc) +
                                            f * static_cast<float>(dc));
    } else {
      ch.filtered_dc = dc;
    }
    sample.filtered_dc_after = ch.filtered_dc;
    sample.led_current_ua = static_cast<int32_t>(static_cast<float>(state.full_scale_current_ua) *
                                                 static_cast<float>(ch.code) / 255.0f);
    sample.ctr = afe4xxx_pi_control_calculate_ctr(static_cast<float>(ch.filtered_dc),
                                                  static_cast<float>(sample.led_current_ua),
                                                  ch.resistance_ohms);

    bool skip = false;
    // Modes may switch only once the channel has settled; a nonzero result skips the code rule for
    // this step.
    if (control->mode_switching_enabled && ch.mode_switch != nullptr &&
        (ch.flags & kPiFlagSettled) != 0) {
      skip = ch.mode_switch(control, &ch, sample.saturated, sample.ctr, sample.ambient_used,
                            sample.led_value) != 0;
    }
    if (!skip && control->control_enabled && (ch.flags & kPiFlagReady) != 0 &&
        OutOfWindow(ch, dc)) {
      const uint32_t next = NextCode(ch, dc, sample.led_saturated, sample.ambient_saturated);
      if (next != ch.code) {
        ch.code = static_cast<uint8_t>(next);
        if (control->set_current != nullptr) {
          control->set_current(control, static_cast<uint8_t>(ch.led_phase_index + 1), ch.code);
        }
        if (ch.link == AFE4XXX_PI_LINK_LEADER && ch.partner_index < state.num_channels) {
          afe4xxx_pi_control_channel_state_s& partner = control->channels[ch.partner_index];
          partner.code = ch.code;
          if (control->set_current != nullptr) {
            control->set_current(control, static_cast<uint8_t>(partner.led_phase_index + 1),
                                 partner.code);
          }
        }
        // The next step clears the flags, so the new current gets a step to take effect before
        // another change.
        ch.settle_state = 1;
      }
    }
    if (control->trace != nullptr) control->trace(&ch, &sample);
  }
}

int32_t afe4xxx_pi_control_get_channel_offset_adc(int32_t offset, int32_t ambient_offset,
                                                  uint32_t resistance_ohms) {
  const int64_t delta = static_cast<int64_t>(offset) - ambient_offset;
  return static_cast<int32_t>(delta * static_cast<int64_t>(resistance_ohms) * kPiOffsetAdcPerVolt /
                              1000000000LL);
}

int32_t afe4xxx_pi_control_calculate_ctr(float filtered_dc, float led_current_ua,
                                         uint32_t resistance_ohms) {
  const float denominator = led_current_ua * static_cast<float>(resistance_ohms);
  if (denominator <= 0.0f) return 1;
  const float ratio = filtered_dc * kPiCtrConstant / denominator;
  // 2147483520 is the largest float below 2^31; converting a larger one to int32_t would be
  // undefined.
  const int32_t ctr = ratio >= 2147483520.0f ? INT32_MAX : static_cast<int32_t>(ratio);
  return ctr <= 1 ? 1 : ctr;
}

}  // namespace vek::sensors::afe::ti::clc
