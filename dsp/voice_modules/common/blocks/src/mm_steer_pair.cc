// Two-direction steered separation, per channel group: each group's pair
// separated on its own after re-referencing its phasors to one microphone,
// then the output chosen or mixed by the tuning flags.
#include <string.h>

#include "mm_blocks.h"
#include "mm_steer.h"
#include "vx_fixed.h"
#include "vx_fixed_ops.h"
#include "vx_spatial.h"

namespace {

int32_t Re(int32_t w) { return vxf_re16(w); }
int32_t Im(int32_t w) { return vxf_im16(w); }

int32_t Words32(const int16_t* w) {
  return (int32_t)((uint32_t)(uint16_t)w[0] | ((uint32_t)(uint16_t)w[1] << 16));
}

int32_t Cut(int64_t v, int32_t s) {
  const int64_t r = s >= 0 ? (int64_t)((uint64_t)v << (s < 63 ? s : 63)) : vxf_asr64(v, -s);
  return (int32_t)(uint32_t)(uint64_t)r;
}

int32_t Shift16Part(int32_t v, int32_t s) {
  return s >= 0 ? vxf_shl32(v, s) : v >> (-s < 31 ? -s : 31);
}

int32_t RoundDiv8(int32_t x) { return (x >> 3) + ((x >> 2) & 1); }

int32_t Q14(vx_bfp_t v) { return vxf_sat16(vxf_shl32(v.mantissa, 14 - v.exponent)); }

int32_t Phasor(int32_t phi, int32_t k, int32_t shift) {
  const int64_t a = (int64_t)phi * k;
  const int32_t s = shift - 7;
  const int32_t x = s >= 0 ? vxf_shl32(vxf_sat32(a), s) : (int32_t)vxf_asr64(vxf_sat32(a), -s);
  return vxf_pack16(vxf_round16(vx_cos_q(x)), vxf_sat16(-(int32_t)vxf_round16(vx_sin_q(x))));
}

// sum over d of W_d * y_d, each 32 x 16 product at 64 bits shifted by s and cut to 32 bits.
void Combine(const int32_t* w, const int32_t (*y)[2], int32_t s, int32_t* re, int32_t* im) {
  int32_t r = 0, i = 0;
  for (int32_t d = 0; d < 2; ++d) {
    const int32_t rr = Cut((int64_t)y[d][0] * Re(w[d]), s);
    const int32_t ii = Cut((int64_t)y[d][1] * Im(w[d]), s);
    const int32_t ri = Cut((int64_t)y[d][0] * Im(w[d]), s);
    const int32_t ir = Cut((int64_t)y[d][1] * Re(w[d]), s);
    r = vxf_sat32((int64_t)r + vxf_sat32((int64_t)rr - ii));
    i = vxf_sat32((int64_t)i + vxf_sat32((int64_t)ri + ir));
  }
  *re = r;
  *im = i;
}

// Microphone indices from the tuning, kept to the four microphones as the
// tuning's validation keeps them.
int32_t MicWord(int16_t v) { return v < 0 ? 0 : v > 3 ? 3 : (int32_t)v; }

// One call of the pair separation: its inputs, its settings from the
// tuning and the frame record, and its result buffers in the scratch.
struct PairFrame {
  const int16_t* tuning;
  const int16_t* frame;
  mm_steer_sep_state_t* st;
  const mm_steer_caller_t* caller;
  const int32_t* const* spectra;
  const int16_t* exps;
  int32_t bin_count;
  uint32_t flags;
  int32_t sel;
  const int16_t* mics;
  int32_t lo, hi, shift;
  int32_t d1, d2;  // the look indices' distances to the centre
  int32_t e;       // the largest exponent of the microphones
  int32_t sh_p;
  int32_t load_re, load_im;
  bool second;  // the second results wanted
  int32_t *a32, *a16, *c16, *cpow, *b32, *b16, *d16, *dpow;
};

// The result buffers in the scratch, in the state's result order, cleared.
void CarveResults(PairFrame& f, void* scratch) {
  int32_t* const base = (int32_t*)scratch;
  f.a32 = base;
  f.a16 = f.a32 + 1028;
  f.c16 = f.a16 + 514;
  f.cpow = f.c16 + 514;
  f.b32 = f.cpow + 514;
  f.b16 = f.b32 + 1028;
  f.d16 = f.b16 + 514;
  f.dpow = f.d16 + 514;
  int32_t* const order[8] = {f.a32, f.b32, f.a16, f.b16, f.c16, f.d16, f.cpow, f.dpow};
  for (int32_t i = 0; i < 8; ++i) f.st->result_ptr[i] = order[i];
  memset(f.a32, 0, 1028 * 4);
  memset(f.b32, 0, 1028 * 4);
  memset(f.a16, 0, 514 * 4);
  memset(f.b16, 0, 514 * 4);
  memset(f.c16, 0, 514 * 4);
  memset(f.d16, 0, 514 * 4);
}

// 1. Mixing weights from the look indices' distances to the centre.
void MixWeights(const PairFrame& f, int16_t* wa, int16_t* wb) {
  if ((f.flags & (1u << 5)) == 0) return;
  if (f.d1 < 1) {
    *wb = 16384;
  } else if (f.d2 == 0) {
    *wa = 16384;
  } else {
    const vx_bfp_t q = mm_bfp_div(f.d1, 0, f.d2, 0);
    const vx_bfp_t d = vx_bfp_add(q.mantissa, q.exponent, 16384, 14);
    *wa = (int16_t)Q14(mm_bfp_div(q.mantissa, q.exponent, d.mantissa, d.exponent));
    *wb = (int16_t)Q14(mm_bfp_div(16384, 14, d.mantissa, d.exponent));
  }
}

// 2. Phasors over bins 1 .. hi - 1; 3. re-referenced per group.
void GroupPhasors(const PairFrame& f) {
  const int16_t* tuning = f.tuning;
  mm_steer_sep_state_t* st = f.st;
  const mm_steer_caller_t* caller = f.caller;
  const int32_t hi = f.hi;
  const int32_t l = tuning[18] > tuning[20] ? tuning[18] : tuning[20];
  const int32_t cap = st->half_bins == 257 ? 449 : 224;
  const int32_t buf_len = l < cap ? l : cap;
  for (int32_t g = 0; g < 2; ++g) {
    for (int32_t p = 0; p < 2; ++p) {
      for (int32_t d = 0; d < 2; ++d) {
        const int32_t psi = vx_sin_q(caller->phases[caller->look[g][d]]);
        const int32_t t =
            vxf_sat32(((int64_t)vxf_sat32(((int64_t)psi * 24457) >> 16) * f.frame[26]) >> 16);
        const int32_t phi = vxf_sat32(((int64_t)st->spacing[4 * f.sel + 2 * g + p] * t) >> 16);
        int32_t* buf = st->phasor_ptr[4 * g + 2 * p + d];
        if (hi <= 1) continue;
        const int32_t pairs = (hi - 1) >> 1;
        if (pairs > 0) vx_steer_vec16(phi, buf, pairs, f.shift, 1);
        if (((hi - 1) & 1) != 0) buf[hi - 2] = Phasor(phi, hi - 1, f.shift);
      }
    }
  }
  if (hi > 1) vx_conj_move_marked(st->phasor_ptr[0], f.mics, 2, hi, buf_len);
}

// 4. Pre-fill of both groups' results from the reference microphone.
void PrefillReference(const PairFrame& f) {
  const int32_t r = MicWord(f.tuning[23]);
  int32_t pos = 0;
  for (int32_t i = 0; i < 4; ++i) {
    if (f.mics[i] == r) {
      pos = i;
      break;
    }
  }
  const int32_t dshift = f.exps[r] - f.exps[0] + 1;
  const int32_t* ref_phasor = f.st->phasor_ptr[4 * (pos >> 1) + 2 * (pos & 1)];
  int32_t* const a32 = f.a32;
  int32_t* const a16 = f.a16;
  for (int32_t k = 1; k < f.bin_count; ++k) {
    const int32_t x = f.spectra[r][k];
    int32_t re, im;
    if (k < f.hi) {
      const int32_t a = ref_phasor[k - 1];
      re = (int32_t)((int64_t)Re(x) * Re(a) + (int64_t)Im(x) * Im(a));
      im = (int32_t)((int64_t)Im(x) * Re(a) - (int64_t)Re(x) * Im(a));
    } else {
      re = Re(x) * 32767;
      im = Im(x) * 32767;
    }
    a32[2 * k] = vxf_shl32(re, dshift);
    a32[2 * k + 1] = vxf_shl32(im, dshift);
    a16[k] = vx_pack_q15x2(a32[2 * k], a32[2 * k + 1]);
  }
  memcpy(f.b32, a32, 1028 * 4);
  memcpy(f.b16, a16, 514 * 4);
}

// The separating weights of group g at bin k: the inverse of the steering
// matrix (summed over the group's two microphones, diagonally loaded below
// tuning[22]) as four packed weights. False where the matrix is singular or
// its inverse out of range.
bool BinWeights(const PairFrame& f, int32_t g, int32_t k, int32_t* w) {
  const mm_steer_sep_state_t* st = f.st;
  int32_t m[2][2][2] = {};
  for (int32_t p = 0; p < 2; ++p) {
    const int32_t a[2] = {st->phasor_ptr[4 * g + 2 * p][k - 1],
                          st->phasor_ptr[4 * g + 2 * p + 1][k - 1]};
    for (int32_t j = 0; j < 2; ++j) {
      for (int32_t i = 0; i < 2; ++i) {
        const int64_t re = (int64_t)Re(a[j]) * Re(a[i]) + (int64_t)Im(a[j]) * Im(a[i]);
        const int64_t im = (int64_t)Re(a[j]) * Im(a[i]) - (int64_t)Im(a[j]) * Re(a[i]);
        m[j][i][0] = vxf_sat32((int64_t)m[j][i][0] + RoundDiv8(vxf_sat32(2 * re)));
        m[j][i][1] = vxf_sat32((int64_t)m[j][i][1] + RoundDiv8(vxf_sat32(2 * im)));
      }
    }
  }
  if (f.tuning[22] > k) {
    for (int32_t i = 0; i < 2; ++i) {
      m[i][i][0] = vxf_wrap_add(m[i][i][0], f.load_re);
      m[i][i][1] = vxf_wrap_add(m[i][i][1], f.load_im);
    }
  }
  int32_t mp[2][2];
  for (int32_t j = 0; j < 2; ++j) {
    for (int32_t i = 0; i < 2; ++i) mp[j][i] = vx_pack_q15x2(m[j][i][0], m[j][i][1]);
  }
  auto mul = [](int32_t x, int32_t y, int32_t part) {
    const int32_t rr = vxf_sat32(2 * (int64_t)Re(x) * Re(y));
    const int32_t ii = vxf_sat32(2 * (int64_t)Im(x) * Im(y));
    const int32_t ri = vxf_sat32(2 * (int64_t)Re(x) * Im(y));
    const int32_t ir = vxf_sat32(2 * (int64_t)Im(x) * Re(y));
    return part == 0 ? vxf_sat32((int64_t)rr - ii) : vxf_sat32((int64_t)ri + ir);
  };
  const int32_t det_re =
      vxf_sat32((int64_t)mul(mp[0][0], mp[1][1], 0) - mul(mp[1][0], mp[0][1], 0));
  const int32_t det_im =
      vxf_sat32((int64_t)mul(mp[0][0], mp[1][1], 1) - mul(mp[1][0], mp[0][1], 1));
  const int32_t dr = vxf_round16(det_re);
  const int32_t di = vxf_round16(det_im);
  const int64_t r2 = 2 * (int64_t)dr * dr;
  const int64_t i2 = 2 * (int64_t)di * di;
  const int32_t pw =
      vxf_sat32((int64_t)(r2 > VX_MAX32 ? VX_MAX32 : r2) + (i2 > VX_MAX32 ? VX_MAX32 : i2));
  if (pw == 0) return false;
  int16_t qe = 0;
  const int32_t q = vx_div_bfp32(1, pw, &qe);
  if (qe > -17) return false;
  const int16_t s = vxf_round16(vxf_shl32(q, qe + 17));
  const int32_t xs[4] = {mp[1][1], vxf_sat32(-(int64_t)mp[0][1]), vxf_sat32(-(int64_t)mp[1][0]),
                         mp[0][0]};
  for (int32_t i = 0; i < 4; ++i) {
    const vx_pair32_t c = vx_cmul32x16(det_re, vxf_neg32(det_im), xs[i]);
    const int32_t pr = (int32_t)((uint32_t)vxf_rnd(c.first, s) << 7);
    const int32_t pi = (int32_t)((uint32_t)vxf_rnd(c.second, s) << 7);
    w[i] = vxf_pack16(vxf_round16(pr), vxf_round16(pi));
  }
  return true;
}

// Group g's two microphones at bin k steered to each of its two looks, at
// the common exponent.
void SteerBin(const PairFrame& f, int32_t g, int32_t k, int32_t (*y)[2]) {
  for (int32_t p = 0; p < 2; ++p) {
    const int32_t mic = f.mics[2 * g + p];
    const int32_t sh = 5 - f.e + f.exps[mic];
    const int32_t xr = Shift16Part(Re(f.spectra[mic][k]), sh);
    const int32_t xi = Shift16Part(Im(f.spectra[mic][k]), sh);
    for (int32_t d = 0; d < 2; ++d) {
      const int32_t a = f.st->phasor_ptr[4 * g + 2 * p + d][k - 1];
      const int32_t rr = Cut((int64_t)Re(a) * xr, f.sh_p);
      const int32_t ii = Cut((int64_t)Im(a) * xi, f.sh_p);
      const int32_t ri = Cut((int64_t)Re(a) * xi, f.sh_p);
      const int32_t ir = Cut((int64_t)Im(a) * xr, f.sh_p);
      y[d][0] = vxf_sat32((int64_t)y[d][0] + vxf_sat32((int64_t)rr + ii));
      y[d][1] = vxf_sat32((int64_t)y[d][1] + vxf_sat32((int64_t)ri - ir));
    }
  }
}

// 6. Group g on its own over bins lo .. hi - 1: its first result between
// tuning[19] and tuning[20], its second (when wanted) between tuning[17]
// and the group's upper bin.
void SeparateGroup(const PairFrame& f, int32_t g) {
  const int16_t* tuning = f.tuning;
  int32_t* const out32 = g == 0 ? f.a32 : f.b32;
  int32_t* const out16 = g == 0 ? f.a16 : f.b16;
  int32_t* const out2 = g == 0 ? f.c16 : f.d16;
  const int32_t upper = g == tuning[24] ? tuning[25] : tuning[18];
  for (int32_t k = f.lo; k < f.hi; ++k) {
    int32_t w[4];
    if (!BinWeights(f, g, k, w)) continue;
    int32_t y[2][2] = {};
    SteerBin(f, g, k, y);
    if (k > tuning[19] && k < tuning[20]) {
      Combine(w, y, -6, &out32[2 * k], &out32[2 * k + 1]);
      out16[k] = vx_pack_q15x2(out32[2 * k], out32[2 * k + 1]);
    }
    if (f.second && k > tuning[17] && k < upper) {
      int32_t re, im;
      Combine(w + 2, y, f.exps[0] + 9 - f.exps[1] - 16, &re, &im);
      out2[k] = vx_pack_q15x2(re, im);
    }
  }
}

// 8. The first output: one group's result, their mean or their mix, as the
// flags choose.
void FirstOutput(const PairFrame& f, int16_t wa, int16_t wb) {
  const mm_steer_caller_t* caller = f.caller;
  const uint32_t flags = f.flags;
  const int32_t* a32 = f.a32;
  const int32_t* a16 = f.a16;
  const int32_t* b32 = f.b32;
  const int32_t* b16 = f.b16;
  const int32_t* src32 = a32;
  const int32_t* src16 = a16;
  bool mean = false, mix = false;
  if ((flags & 0x2u) != 0) {
    // A
  } else if ((flags & 0x4u) != 0) {
    src32 = b32;
    src16 = b16;
  } else if ((flags & 0x8u) != 0) {
    mean = true;
  } else if ((flags & 0x10u) != 0) {
    if (!(f.d1 > f.d2)) {
      src32 = b32;
      src16 = b16;
    }
  } else if ((flags & 0x20u) != 0) {
    mix = true;
  }
  if (mix) {
    const int32_t* const ab[2] = {a32, b32};
    vx_cmix32_q14(caller->out32, caller->out16, ab, wa, wb, f.bin_count);
    return;
  }
  for (int32_t k = 0; k < f.bin_count; ++k) {
    if (mean) {
      caller->out32[2 * k] = (a32[2 * k] >> 1) + (b32[2 * k] >> 1);
      caller->out32[2 * k + 1] = (a32[2 * k + 1] >> 1) + (b32[2 * k + 1] >> 1);
      caller->out16[k] = vxf_pack16(vxf_sat16((Re(a16[k]) >> 1) + (Re(b16[k]) >> 1)),
                                    vxf_sat16((Im(a16[k]) >> 1) + (Im(b16[k]) >> 1)));
    } else {
      caller->out32[2 * k] = src32[2 * k];
      caller->out32[2 * k + 1] = src32[2 * k + 1];
      caller->out16[k] = src16[k];
    }
  }
}

// 9. second_out: up to tuning[17] a copy of one microphone, up to
// tuning[18] one group's second result as the flags choose.
void SecondOutput(const PairFrame& f) {
  const int16_t* tuning = f.tuning;
  const uint32_t flags = f.flags;
  mm_steer_sep_state_t* st = f.st;
  const int32_t copy_mic = MicWord(tuning[26]);
  for (int32_t k = 0; k < f.bin_count; ++k) {
    if (k <= tuning[17]) {
      if (k > 0 && (flags & (1u << 10)) != 0) {
        const int32_t s2 = f.exps[copy_mic] - f.exps[1] - 1;
        const int32_t x = f.spectra[copy_mic][k];
        st->second_out[k] =
            vxf_pack16(vxf_sat16(Shift16Part(Re(x), s2)), vxf_sat16(Shift16Part(Im(x), s2)));
      }
    } else if (k < tuning[18]) {
      if ((flags & (1u << 6)) != 0) {
        st->second_out[k] = f.cpow[k] > f.dpow[k] ? f.c16[k] : f.d16[k];
      } else if ((flags & (1u << 7)) != 0) {
        st->second_out[k] = f.d1 > f.d2 ? f.c16[k] : f.d16[k];
      } else if ((flags & (1u << 8)) != 0) {
        st->second_out[k] = f.c16[k];
      } else {
        st->second_out[k] = f.d16[k];
      }
    }
  }
}

}  // namespace

extern "C" {

void mm_steer_sep_pair(const int16_t* tuning, const int16_t* frame, mm_steer_sep_state_t* st,
                       const mm_steer_caller_t* caller, const int32_t* const* spectra,
                       const int16_t* exps, int32_t second_off, int32_t bin_count, void* scratch,
                       int32_t scratch_size) {
  if (scratch_size <= MM_STEER_PAIR_SCRATCH - 1 || frame[61] != 2) return;
  if (st->phasor_ptr[4] == NULL) return;  // a record set up for one group
  PairFrame f{};
  f.tuning = tuning;
  f.frame = frame;
  f.st = st;
  f.caller = caller;
  f.spectra = spectra;
  f.exps = exps;
  f.bin_count = bin_count > 514 ? 514 : bin_count;
  f.flags = (uint32_t)Words32(tuning);
  CarveResults(f, scratch);

  f.sel = caller->selection == 1 ? 1 : 0;
  f.mics = caller->mics[f.sel];
  const int32_t lo0 = tuning[19] < tuning[17] ? tuning[19] : tuning[17];
  f.lo = lo0 > 1 ? lo0 : 1;
  const int32_t hi0 = tuning[20] > tuning[18] ? tuning[20] : tuning[18];
  const int32_t limit = st->half_bins == 257 ? 450 : 225;
  f.hi = hi0 < limit ? hi0 : limit;
  f.shift = frame[12];
  const int32_t centre = (frame[3] - 1) >> 1;
  f.d1 = vxf_abs32(caller->look[0][0] - centre);
  f.d2 = vxf_abs32(caller->look[1][0] - centre);
  int16_t wa = 0, wb = 0;
  MixWeights(f, &wa, &wb);
  GroupPhasors(f);
  PrefillReference(f);

  // 5. Alignment.
  int32_t e = exps[0];
  for (int32_t i = 1; i < 4; ++i) e = exps[f.mics[i]] > e ? exps[f.mics[i]] : e;
  f.e = e;
  f.sh_p = e - exps[0] - 8;
  f.load_re = Words32(tuning + 12);
  f.load_im = Words32(tuning + 14);
  f.second = second_off == 0 && (Words32(frame) & 1) != 0;
  for (int32_t g = 0; g < 2 && f.hi > f.lo; ++g) SeparateGroup(f, g);

  // 7. Powers of the second results.
  vx_cpow16_q31(f.c16, f.cpow, f.bin_count);
  vx_cpow16_q31(f.d16, f.dpow, f.bin_count);
  FirstOutput(f, wa, wb);
  SecondOutput(f);
}

}  // extern "C"
