// Band-ratio hold detector: a hold armed by a trigger, released when the
// band energy of spectrum A outgrows 0.7014 of spectrum B's at the hold length.
#include "mm_blocks.h"
#include "vx_fixed_ops.h"

namespace {

// Plain 32-bit sum of v[start..end-1] (wrapping, as the band sums are not saturated).
int32_t BandSum(const int16_t* v, int32_t start, int32_t end) {
  uint32_t s = 0;
  for (int32_t k = start; k < end; ++k) s += (uint32_t)(int32_t)v[k];
  return (int32_t)s;
}

}  // namespace

extern "C" {

void mm_hold_detect(mm_hold_state_t* st, const mm_hold_tuning_t* tuning,
                    const mm_hold_frame_t* frame, const mm_hold_select_t* sel,
                    const int16_t* spec_a, const int16_t* spec_b, int16_t exp_a, int16_t exp_b) {
  if (st == nullptr || tuning == nullptr || frame == nullptr) return;
  if (st->flag != 1) {
    if (frame->trigger > 1) st->flag = 1;
    return;
  }
  int32_t c = st->counter;
  if (frame->measure_threshold > frame->measure) {
    c = c + 1;
  } else if (c >= 1) {
    c = c - 1;
  }
  st->counter = (int16_t)c;
  if (st->counter != tuning->hold_len) return;
  const int32_t start = tuning->band_start, end = tuning->band_end;
  int32_t sa = 0, sb = 0;
  if (end > start && spec_a != nullptr && spec_b != nullptr) {
    sa = BandSum(spec_a, start, end);
    sb = BandSum(spec_b, start, end);
  }
  const int32_t e = exp_a > exp_b ? exp_a : exp_b;
  sa = vxf_shl32(sa, exp_a - e);
  sb = vxf_shl32(sb, exp_b - e);
  const int32_t r = vxf_sat32(((int64_t)sa * 22983) >> 15);
  const bool selected =
      sel != nullptr && sel->selector != nullptr && sel->selector[sel->index] != 0;
  if (r <= sb && (selected || frame->level > tuning->level_threshold)) {
    st->counter = (int16_t)(st->counter - 1);
  } else {
    st->flag = 0;
    st->counter = 0;
  }
}

}  // extern "C"
