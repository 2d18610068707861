// Windowed minimum tracker, block-minimum follower and decibel floor trackers.
#include <stddef.h>

#include "vx_filter.h"
#include "vx_fixed.h"

namespace {

// Marks a sub-window without a sample. A sample equal to this value is not stored either, as the
// comparisons are strict.
constexpr int32_t kEmpty = VX_MAX32;

// The current index as read by the update; bounded to the minima array.
int32_t minwin_update(vx_minwin_t* t, int32_t x, int32_t bound) {
  const int32_t counter = (int16_t)(t->counter + 1);
  int32_t k = t->cur_index;
  // Both entry points end up with the same k whichever bound they pass, because the next line
  // limits it to the last array slot.
  if (k > bound) k = bound;
  if (k > VX_MINWIN_MAX_SUBWINDOWS - 1) k = VX_MINWIN_MAX_SUBWINDOWS - 1;
  const int32_t s =
      t->sub_count > VX_MINWIN_MAX_SUBWINDOWS ? VX_MINWIN_MAX_SUBWINDOWS : t->sub_count;
  // Bit 0 says x was stored as the minimum of the current sub-window. Bit 1 says x became the
  // overall minimum or, at a rollover, that this minimum now sits in another sub-window.
  int32_t flags = 0;
  if (counter < t->sub_len) {
    if (x < t->minima[k]) {
      t->minima[k] = x;
      flags = 1;
      if (x < t->minimum) {
        t->minimum = x;
        t->min_index = (uint8_t)k;
        flags = 3;
      }
    }
    t->counter = (int16_t)counter;
    return flags;
  }
  // The sub-window is full: step round the ring and drop the oldest minimum, then search the rest
  // again. With 4 sub-windows of 100 samples the result thus covers the last 301 to 400 samples.
  k = k + 1 >= s ? 0 : k + 1;
  t->minima[k] = kEmpty;
  int32_t minimum = kEmpty;
  int32_t index = t->min_index;
  for (int32_t j = 0; j < s; ++j) {
    if (t->minima[j] < minimum) {
      minimum = t->minima[j];
      index = j;
    }
  }
  flags = index != t->min_index ? 2 : 0;
  if (x < kEmpty) {
    t->minima[k] = x;
    flags |= 1;
    if (x < minimum) {
      minimum = x;
      index = k;
      flags = 3;
    }
  }
  t->counter = 0;
  t->cur_index = (uint8_t)k;
  t->minimum = minimum;
  t->min_index = (uint8_t)index;
  return flags;
}

}  // namespace

extern "C" {

int32_t vx_minwin_init(vx_minwin_t* t, int32_t l, int32_t s) {
  if (s < 2) s = 2;
  if (s > VX_MINWIN_MAX_SUBWINDOWS) s = VX_MINWIN_MAX_SUBWINDOWS;
  t->sub_len = (int16_t)l;
  // Starting one short of a full sub-window in the last slot makes the first update roll over into
  // slot 0. The other slots keep 128 until their turn, so the minimum cannot exceed 128 before
  // then.
  t->counter = (int16_t)(l - 1);
  t->sub_count = (uint8_t)s;
  t->cur_index = (uint8_t)(s - 1);
  t->min_index = 0;
  t->reserved = 0;
  t->minimum = 128;
  vx_fill32(t->minima, s, 128);
  return s - 1;
}

int32_t vx_minwin_update(vx_minwin_t* t, int32_t x) {
  return minwin_update(t, x, VX_MINWIN_MAX_SUBWINDOWS);
}

int32_t vx_minwin_update_b(vx_minwin_t* t, int32_t x) { return minwin_update(t, x, 255); }

void vx_min_track3(const int32_t* x, int32_t* c, int32_t* m, int32_t a, int32_t go) {
  const int16_t a16 = vxf_lo16(a);
  if (go == 0) {
    // On a restart m is pulled toward the block minimum c, which is then emptied; a = 32767 leaves
    // m as it was.
    if (a16 != 32767) *m = vxf_sat32((int64_t)*c + vxf_rnd(vxf_sat32((int64_t)*m - *c), a16));
    *c = kEmpty;
  }
  if (*x < *c) *c = *x;
  const int32_t v = *x < *c ? *x : *c;
  if (v < *m) *m = v;
}

int32_t vx_db_floor_track(int32_t x, int32_t i, int16_t* lev, int16_t* fl, int32_t mode, int16_t r,
                          const vx_floor_prm_t* p, int16_t frz) {
  const int32_t y = vx_log_q32(x, i, 7, 4932);
  int16_t level = vxf_round16(vxf_sat32((int64_t)10 * y));
  if (level < p->lower) level = p->lower;
  *lev = level;
  if (frz == 0) {
    const int16_t d = vxf_sat16((int32_t)level - *fl);
    const int16_t rate = mode != 0 ? r : (level > *fl ? p->rise : p->fall);
    // Moves the floor by rate / 32768 of the difference, rounded: d = 100 at rate 16384 gives
    // 3309568 >> 16 = 50. At rates below 16384 a difference of 1 moves nothing.
    const int32_t step = vxf_sat32((int64_t)2 * d * rate + 0x8000) >> 16;
    *fl = vxf_sat16((int32_t)*fl + step);
  }
  int16_t threshold;
  if (mode == 0) {
    // The limits apply to a local copy, so the stored floor may lie outside them.
    int16_t f = *fl;
    if (f < p->lower) f = p->lower;
    if (f > p->upper) f = p->upper;
    threshold = vxf_sat16((int32_t)f + p->margin);
  } else {
    threshold = vxf_sat16((int32_t)p->upper + p->margin);
  }
  return level > threshold ? 1 : 0;
}

int32_t vx_db_floor_track_bands(vx_db_bands_t* st, int16_t* dec, const int32_t* pw, int32_t q,
                                const int16_t* prm, int16_t* lev, int32_t mode, int16_t r) {
  const int16_t alpha = prm[4];
  vx_floor_prm_t fp = {prm[26], prm[27], prm[28], prm[29], prm[30]};
  const int32_t ex = 31 - q;
  int32_t count = 0;
  for (int32_t b = 0; b < st->n; ++b) {
    const int32_t k = b < st->split ? st->k1 : st->k2;
    int32_t m = st->mant[b];
    const int32_t e = st->expo[b];
    auto smooth = [alpha](int32_t old, int32_t now) {
      const int32_t diff = vxf_sat32((int64_t)old - now);
      return vxf_sat32((int64_t)now + vxf_sat32(((int64_t)diff * alpha * 2) >> 16));
    };
    // Both values are brought to the smaller exponent, so the one with more fraction bits is
    // shifted down and neither grows. With ex = 10 and e = 6, pw[b] goes down by 4.
    if (ex > e) {
      m = smooth(m, vxf_shl32(pw[b], e - ex));
    } else {
      m = smooth(vxf_shl32(m, ex - e), pw[b]);
    }
    const int32_t h = vxf_norm32(m);
    st->mant[b] = vxf_shl32(m, h);
    st->expo[b] = (int16_t)((ex < e ? ex : e) + h);
    // The decision uses pw[b] itself, while the smoothed value stays in st for the next call. The
    // final 0 keeps the floor adapting.
    dec[b] = (int16_t)vx_db_floor_track(pw[b], q - vxf_sat16(2 * k), &lev[b], &st->floor[b], mode,
                                        r, &fp, 0);
    count += dec[b];
  }
  return count;
}

}  // extern "C"
