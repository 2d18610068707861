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

}  // namespace

extern "C" {

void mm_steer_sep_pair(const int16_t* tuning, const int16_t* frame, mm_steer_sep_state_t* st,
                       const mm_steer_caller_t* caller, const int32_t* const* spectra,
                       const int16_t* exps, int32_t second_off, int32_t bin_count, void* scratch,
                       int32_t scratch_size) {
  if (scratch_size <= MM_STEER_PAIR_SCRATCH - 1 || frame[61] != 2) return;
  if (st->phasor_ptr[4] == NULL) return;  // a record set up for one group
  if (bin_count > 514) bin_count = 514;
  const uint32_t flags = (uint32_t)Words32(tuning);
  int32_t* const base = (int32_t*)scratch;
  int32_t* const a32 = base;
  int32_t* const a16 = a32 + 1028;
  int32_t* const c16 = a16 + 514;
  int32_t* const cpow = c16 + 514;
  int32_t* const b32 = cpow + 514;
  int32_t* const b16 = b32 + 1028;
  int32_t* const d16 = b16 + 514;
  int32_t* const dpow = d16 + 514;
  int32_t* const order[8] = {a32, b32, a16, b16, c16, d16, cpow, dpow};
  for (int32_t i = 0; i < 8; ++i) st->result_ptr[i] = order[i];
  memset(a32, 0, 1028 * 4);
  memset(b32, 0, 1028 * 4);
  memset(a16, 0, 514 * 4);
  memset(b16, 0, 514 * 4);
  memset(c16, 0, 514 * 4);
  memset(d16, 0, 514 * 4);

  const int32_t sel = caller->selection == 1 ? 1 : 0;
  const int16_t* mics = caller->mics[sel];
  const int32_t lo0 = tuning[19] < tuning[17] ? tuning[19] : tuning[17];
  const int32_t lo = lo0 > 1 ? lo0 : 1;
  const int32_t hi0 = tuning[20] > tuning[18] ? tuning[20] : tuning[18];
  const int32_t limit = st->half_bins == 257 ? 450 : 225;
  const int32_t hi = hi0 < limit ? hi0 : limit;
  const int32_t shift = frame[12];

  // 1. Mixing weights from the look indices' distances to the centre.
  const int32_t centre = (frame[3] - 1) >> 1;
  const int32_t d1 = vxf_abs32(caller->look[0][0] - centre);
  const int32_t d2 = vxf_abs32(caller->look[1][0] - centre);
  int16_t wa = 0, wb = 0;
  if ((flags & (1u << 5)) != 0) {
    if (d1 < 1) {
      wb = 16384;
    } else if (d2 == 0) {
      wa = 16384;
    } else {
      const vx_bfp_t q = mm_bfp_div(d1, 0, d2, 0);
      const vx_bfp_t d = vx_bfp_add(q.mantissa, q.exponent, 16384, 14);
      wa = (int16_t)Q14(mm_bfp_div(q.mantissa, q.exponent, d.mantissa, d.exponent));
      wb = (int16_t)Q14(mm_bfp_div(16384, 14, d.mantissa, d.exponent));
    }
  }

  // 2. Phasors over bins 1 .. hi - 1; 3. re-referenced per group.
  const int32_t l = tuning[18] > tuning[20] ? tuning[18] : tuning[20];
  const int32_t cap = st->half_bins == 257 ? 449 : 224;
  const int32_t buf_len = l < cap ? l : cap;
  for (int32_t g = 0; g < 2; ++g) {
    for (int32_t p = 0; p < 2; ++p) {
      for (int32_t d = 0; d < 2; ++d) {
        const int32_t psi = vx_sin_q(caller->phases[caller->look[g][d]]);
        const int32_t t =
            vxf_sat32(((int64_t)vxf_sat32(((int64_t)psi * 24457) >> 16) * frame[26]) >> 16);
        const int32_t phi = vxf_sat32(((int64_t)st->spacing[4 * sel + 2 * g + p] * t) >> 16);
        int32_t* buf = st->phasor_ptr[4 * g + 2 * p + d];
        if (hi <= 1) continue;
        const int32_t pairs = (hi - 1) >> 1;
        if (pairs > 0) vx_steer_vec16(phi, buf, pairs, shift, 1);
        if (((hi - 1) & 1) != 0) buf[hi - 2] = Phasor(phi, hi - 1, shift);
      }
    }
  }
  if (hi > 1) vx_conj_move_marked(st->phasor_ptr[0], mics, 2, hi, buf_len);

  // 4. Pre-fill from the reference microphone.
  // Microphone indices from the tuning, kept to the four microphones as the
  // tuning's validation keeps them.
  auto mic_word = [](int16_t v) { return v < 0 ? 0 : v > 3 ? 3 : (int32_t)v; };
  const int32_t r = mic_word(tuning[23]);
  int32_t pos = 0;
  for (int32_t i = 0; i < 4; ++i) {
    if (mics[i] == r) {
      pos = i;
      break;
    }
  }
  const int32_t dshift = exps[r] - exps[0] + 1;
  const int32_t* ref_phasor = st->phasor_ptr[4 * (pos >> 1) + 2 * (pos & 1)];
  for (int32_t k = 1; k < bin_count; ++k) {
    const int32_t x = spectra[r][k];
    int32_t re, im;
    if (k < hi) {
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
  memcpy(b32, a32, 1028 * 4);
  memcpy(b16, a16, 514 * 4);

  // 5. Alignment.
  int32_t e = exps[0];
  for (int32_t i = 1; i < 4; ++i) e = exps[mics[i]] > e ? exps[mics[i]] : e;
  const int32_t sh_p = e - exps[0] - 8;
  const int32_t load_re = Words32(tuning + 12);
  const int32_t load_im = Words32(tuning + 14);
  const bool second = second_off == 0 && (Words32(frame) & 1) != 0;

  // 6. Each group on its own.
  for (int32_t g = 0; g < 2 && hi > lo; ++g) {
    int32_t* const out32 = g == 0 ? a32 : b32;
    int32_t* const out16 = g == 0 ? a16 : b16;
    int32_t* const out2 = g == 0 ? c16 : d16;
    const int32_t upper = g == tuning[24] ? tuning[25] : tuning[18];
    for (int32_t k = lo; k < hi; ++k) {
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
      if (tuning[22] > k) {
        for (int32_t i = 0; i < 2; ++i) {
          m[i][i][0] = vxf_wrap_add(m[i][i][0], load_re);
          m[i][i][1] = vxf_wrap_add(m[i][i][1], load_im);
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
      if (pw == 0) continue;
      int16_t qe = 0;
      const int32_t q = vx_div_bfp32(1, pw, &qe);
      if (qe > -17) continue;
      const int16_t s = vxf_round16(vxf_shl32(q, qe + 17));
      const int32_t xs[4] = {mp[1][1], vxf_sat32(-(int64_t)mp[0][1]), vxf_sat32(-(int64_t)mp[1][0]),
                             mp[0][0]};
      int32_t w[4];
      for (int32_t i = 0; i < 4; ++i) {
        const vx_pair32_t c = vx_cmul32x16(det_re, vxf_neg32(det_im), xs[i]);
        const int32_t pr = (int32_t)((uint32_t)vxf_rnd(c.first, s) << 7);
        const int32_t pi = (int32_t)((uint32_t)vxf_rnd(c.second, s) << 7);
        w[i] = vxf_pack16(vxf_round16(pr), vxf_round16(pi));
      }
      int32_t y[2][2] = {};
      for (int32_t p = 0; p < 2; ++p) {
        const int32_t mic = mics[2 * g + p];
        const int32_t sh = 5 - e + exps[mic];
        const int32_t xr = Shift16Part(Re(spectra[mic][k]), sh);
        const int32_t xi = Shift16Part(Im(spectra[mic][k]), sh);
        for (int32_t d = 0; d < 2; ++d) {
          const int32_t a = st->phasor_ptr[4 * g + 2 * p + d][k - 1];
          const int32_t rr = Cut((int64_t)Re(a) * xr, sh_p);
          const int32_t ii = Cut((int64_t)Im(a) * xi, sh_p);
          const int32_t ri = Cut((int64_t)Re(a) * xi, sh_p);
          const int32_t ir = Cut((int64_t)Im(a) * xr, sh_p);
          y[d][0] = vxf_sat32((int64_t)y[d][0] + vxf_sat32((int64_t)rr + ii));
          y[d][1] = vxf_sat32((int64_t)y[d][1] + vxf_sat32((int64_t)ri - ir));
        }
      }
      if (k > tuning[19] && k < tuning[20]) {
        Combine(w, y, -6, &out32[2 * k], &out32[2 * k + 1]);
        out16[k] = vx_pack_q15x2(out32[2 * k], out32[2 * k + 1]);
      }
      if (second && k > tuning[17] && k < upper) {
        int32_t re, im;
        Combine(w + 2, y, exps[0] + 9 - exps[1] - 16, &re, &im);
        out2[k] = vx_pack_q15x2(re, im);
      }
    }
  }

  // 7. Powers of the second results.
  vx_cpow16_q31(c16, cpow, bin_count);
  vx_cpow16_q31(d16, dpow, bin_count);

  // 8. The first output.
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
    if (!(d1 > d2)) {
      src32 = b32;
      src16 = b16;
    }
  } else if ((flags & 0x20u) != 0) {
    mix = true;
  }
  if (mix) {
    const int32_t* const ab[2] = {a32, b32};
    vx_cmix32_q14(caller->out32, caller->out16, ab, wa, wb, bin_count);
  } else {
    for (int32_t k = 0; k < bin_count; ++k) {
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

  // 9. second_out.
  const int32_t copy_mic = mic_word(tuning[26]);
  for (int32_t k = 0; k < bin_count; ++k) {
    if (k <= tuning[17]) {
      if (k > 0 && (flags & (1u << 10)) != 0) {
        const int32_t s2 = exps[copy_mic] - exps[1] - 1;
        const int32_t x = spectra[copy_mic][k];
        st->second_out[k] =
            vxf_pack16(vxf_sat16(Shift16Part(Re(x), s2)), vxf_sat16(Shift16Part(Im(x), s2)));
      }
    } else if (k < tuning[18]) {
      if ((flags & (1u << 6)) != 0) {
        st->second_out[k] = cpow[k] > dpow[k] ? c16[k] : d16[k];
      } else if ((flags & (1u << 7)) != 0) {
        st->second_out[k] = d1 > d2 ? c16[k] : d16[k];
      } else if ((flags & (1u << 8)) != 0) {
        st->second_out[k] = c16[k];
      } else {
        st->second_out[k] = d16[k];
      }
    }
  }
}

}  // extern "C"
