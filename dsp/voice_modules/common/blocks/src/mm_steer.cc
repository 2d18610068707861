// Two-direction steered separation: steering phasors per microphone pair,
// the per-bin 2 x 2 inverse and the projections on both directions.
#include "mm_steer.h"

#include <stddef.h>
#include <string.h>

#include "vx_fixed.h"
#include "vx_fixed_ops.h"
#include "vx_spatial.h"

// Separates two directions by solving a small least-squares problem in each bin. mm_steer_sep_init
// sizes and lays out one block holding the record and its phasor buffers. mm_steer_sep_process
// refills those buffers, then forms the 2 x 2 matrix of phasor products, inverts it and applies
// the inverse to the microphone spectra projected on both directions. The first row of the inverse
// gives the caller's output, the second row the one kept in the record. The tuning limits that
// size the buffers at set-up must not grow afterwards.
static_assert(sizeof(void*) != 4 || sizeof(mm_steer_sep_state_t) == MM_STEER_FIXED_BYTES,
              "steered separation record");

namespace {

// The fixed fields' bytes: 3176 on the 32-bit target.
constexpr int32_t kFixed = (int32_t)sizeof(mm_steer_sep_state_t);

// A complex value with 32 bits per part, for sums; the packed form has 16 bits per part in one
// word.
struct C32 {
  int32_t re;
  int32_t im;
};

int32_t Re(int32_t w) { return vxf_re16(w); }
int32_t Im(int32_t w) { return vxf_im16(w); }

// The first entry is the low half: {2, 1} gives 65538. The unsigned casts keep a negative low half
// from spreading into the high one.
int32_t Words32(const int16_t* w) {
  return (int32_t)((uint32_t)(uint16_t)w[0] | ((uint32_t)(uint16_t)w[1] << 16));
}

int32_t BufferLen(const int16_t* tuning, int32_t cap) {
  const int32_t l = tuning[18] > tuning[20] ? tuning[18] : tuning[20];
  return l < cap ? l : cap;
}

// Bytes of one buffer, rounded up to 8 (negative for a negative length).
int32_t BufferBytes(int32_t len) { return len >= 0 ? (4 * len + 7) & ~7 : -((-4 * len) & ~7); }

// Rounds halves up without adding to x first, so it cannot overflow: 11 gives 1 and 12 gives 2.
int32_t RoundDiv8(int32_t x) { return (x >> 3) + ((x >> 2) & 1); }

// conj(a) * b of two packed values: doubled products, saturated.
C32 ConjMul16(int32_t a, int32_t b) {
  // Both products are added in 64 bits and saturated once, unlike Mul16, which saturates each
  // product first; at full scale the two orders can differ.
  const int64_t re = (int64_t)Re(a) * Re(b) + (int64_t)Im(a) * Im(b);
  const int64_t im = (int64_t)Re(a) * Im(b) - (int64_t)Im(a) * Re(b);
  return {vxf_sat32(2 * re), vxf_sat32(2 * im)};
}

// a * b of two packed values, doubled and saturated per product.
C32 Mul16(int32_t a, int32_t b) {
  const int32_t rr = vxf_sat32(2 * (int64_t)Re(a) * Re(b));
  const int32_t ii = vxf_sat32(2 * (int64_t)Im(a) * Im(b));
  const int32_t ri = vxf_sat32(2 * (int64_t)Re(a) * Im(b));
  const int32_t ir = vxf_sat32(2 * (int64_t)Im(a) * Re(b));
  return {vxf_sat32((int64_t)rr - ii), vxf_sat32((int64_t)ri + ir)};
}

int32_t ShiftPart(int64_t v, int32_t s) {
  if (s >= 0) return vxf_shl32((int32_t)v, s);
  return (int32_t)vxf_asr64(v, -s);
}

// A 64-bit product shifted by s (right when negative), cut to its low 32 bits.
int32_t Cut(int64_t v, int32_t s) {
  const int64_t r = s >= 0 ? (int64_t)((uint64_t)v << (s < 63 ? s : 63)) : vxf_asr64(v, -s);
  return (int32_t)(uint32_t)(uint64_t)r;
}

// Sum over d of W_d * y_d, each 32 x 16 product shifted by s (right when negative).
C32 Combine(const int32_t* w, const C32* y, int32_t s) {
  int32_t re = 0;
  int32_t im = 0;
  for (int32_t d = 0; d < 2; ++d) {
    const int64_t pr = (int64_t)y[d].re * Re(w[d]) - (int64_t)y[d].im * Im(w[d]);
    const int64_t pi = (int64_t)y[d].re * Im(w[d]) + (int64_t)y[d].im * Re(w[d]);
    const int64_t sr = s >= 0 ? vxf_sat32(pr * ((int64_t)1 << s)) : vxf_asr64(pr, -s);
    const int64_t si = s >= 0 ? vxf_sat32(pi * ((int64_t)1 << s)) : vxf_asr64(pi, -s);
    re = vxf_sat32((int64_t)re + vxf_sat32(sr));
    im = vxf_sat32((int64_t)im + vxf_sat32(si));
  }
  return {re, im};
}

int32_t Shift16Part(int32_t v, int32_t s) {
  // The cap at 31 keeps the shift count valid for a 32-bit value.
  return s >= 0 ? vxf_shl32(v, s) : v >> (-s < 31 ? -s : 31);
}

}  // namespace

extern "C" {

int32_t mm_steer_sep_init(const int16_t* tuning, mm_steer_sep_state_t* st, int32_t frame_size,
                          int32_t groups) {
  const int32_t pairs = groups == 2 ? 4 : 2;
  const int32_t cap = frame_size == 512 ? 449 : 224;
  const int32_t len = BufferLen(tuning, cap);
  const int32_t bytes = BufferBytes(len);
  // Each of the 2 or 4 microphones needs one buffer per direction. With a length of 200 and two
  // groups, eight buffers of 800 bytes follow the fixed fields.
  const int32_t size = kFixed + pairs * 2 * bytes;
  if (st == NULL) return size;
  const int32_t carved = kFixed + pairs * 2 * (bytes > 0 ? bytes : 0);
  // A negative length makes size smaller than the fixed fields alone. The error is returned before
  // anything is written to the block.
  if (carved > size) return MM_STEER_ERR_LAYOUT;
  st->half_bins = (int16_t)(frame_size == 512 ? 257 : frame_size == 128 ? 65 : 129);
  st->bins = (int16_t)(frame_size == 512 ? 513 : frame_size == 128 ? 129 : 257);
  uint8_t* p = (uint8_t*)st + kFixed;
  for (int32_t i = 0; i < 8; ++i) {
    st->result_ptr[i] = NULL;
    if (i < 2 * pairs) {
      st->phasor_ptr[i] = (int32_t*)p;
      // Bin k uses entry k - 1, so one entry less than the length is cleared.
      const int32_t clear = (cap == 449 ? (len < 450 ? len : 450) : (len < 225 ? len : 225)) - 1;
      if (clear > 0) memset(p, 0, (size_t)clear * 4);
      p += bytes;
    } else {
      // Null marks a buffer the block has no room for; mm_steer_sep_process tests entry 4 to learn
      // whether a second group exists.
      st->phasor_ptr[i] = NULL;
    }
  }
  memset(st->second_out, 0, sizeof(st->second_out));
  memset(st->magnitude, 0, sizeof(st->magnitude));
  st->exponent = 15;
  for (int32_t i = 0; i < 8; ++i) st->spacing[i] = tuning[2 + i];
  return 0;
}

void mm_steer_sep_process(const int16_t* tuning, const int16_t* frame, mm_steer_sep_state_t* st,
                          const mm_steer_caller_t* caller, const int32_t* const* spectra,
                          const int16_t* exps, int32_t second_off) {
  const uint32_t flags = (uint32_t)Words32(frame);
  // Channel groups: as the frame says, but never more than the record holds.
  int32_t groups = frame[61] == 2 ? 2 : 1;
  if (st->phasor_ptr[4] == NULL) groups = 1;
  const int32_t sel = caller->selection == 1 ? 1 : 0;
  const int16_t* mics = caller->mics[sel];
  const int32_t lo0 = tuning[19] < tuning[17] ? tuning[19] : tuning[17];
  // Bin 0 is left out because its entry, k - 1, would lie before the buffer.
  const int32_t lo = lo0 > 1 ? lo0 : 1;
  const int32_t hi0 = tuning[20] > tuning[18] ? tuning[20] : tuning[18];
  // One more than the buffer cap in mm_steer_sep_init: bin 449 is the last possible one and uses
  // entry 448, the last of 449.
  const int32_t limit = st->half_bins == 257 ? 450 : 225;
  const int32_t hi = hi0 < limit ? hi0 : limit;
  const int32_t shift = frame[12];

  // 1. Steering phasors for bins lo .. hi - 1 at entries k - 1.
  for (int32_t g = 0; g < groups; ++g) {
    for (int32_t p = 0; p < 2; ++p) {
      for (int32_t d = 0; d < 2; ++d) {
        // The angle step per bin comes from the sine of the look direction, the frame's scale and
        // the microphone's spacing; the phasor of bin k then turns by k such steps.
        const int32_t psi = vx_sin_q(caller->phases[caller->look[g][d]]);
        const int32_t t =
            vxf_sat32(((int64_t)vxf_sat32(((int64_t)psi * 24457) >> 16) * frame[26]) >> 16);
        const int32_t phi = vxf_sat32(((int64_t)st->spacing[4 * sel + 2 * g + p] * t) >> 16);
        int32_t* buf = st->phasor_ptr[4 * g + 2 * p + d];
        if (hi <= lo) continue;
        const int32_t pairs = (hi - lo) / 2;
        if (pairs > 0) vx_steer_vec16(phi, buf + (lo - 1), pairs, shift, lo);
        // Phasors are made two at a time, so an odd count leaves bin hi - 1 over. It is worked out
        // here directly as cosine and negated sine and goes to entry hi - 2.
        if (((hi - lo) & 1) != 0) {
          const int64_t a = (int64_t)phi * (hi - 1);
          const int32_t x = ShiftPart(vxf_sat32(a), shift - 7);
          buf[hi - 2] =
              vxf_pack16(vxf_round16(vx_cos_q(x)), vxf_sat16(-(int32_t)vxf_round16(vx_sin_q(x))));
        }
      }
    }
  }

  // 2. Alignment of the microphones.
  const int32_t ref = caller->ref_mic;
  int32_t e = exps[ref];
  // mics[2] and mics[3] are read even with a single group, so they must be valid indices into
  // exps.
  for (int32_t i = 1; i < 4; ++i) e = exps[mics[i]] > e ? exps[mics[i]] : e;
  const int32_t sh_p = e - exps[ref] - 8;
  const int32_t load_re = Words32(tuning + 12);
  const int32_t load_im = Words32(tuning + 14);
  const bool second = (flags & 1u) != 0 && second_off == 0;

  for (int32_t k = lo; k < hi; ++k) {
    // a. The matrix of inner products.
    int32_t m[2][2][2] = {};
    for (int32_t g = 0; g < groups; ++g) {
      for (int32_t p = 0; p < 2; ++p) {
        const int32_t a[2] = {st->phasor_ptr[4 * g + 2 * p][k - 1],
                              st->phasor_ptr[4 * g + 2 * p + 1][k - 1]};
        for (int32_t j = 0; j < 2; ++j) {
          for (int32_t i = 0; i < 2; ++i) {
            const C32 v = ConjMul16(a[j], a[i]);
            // Dividing by 8 keeps the sum over four microphones within half of full scale, which
            // leaves headroom for the loading.
            m[j][i][0] = vxf_sat32((int64_t)m[j][i][0] + RoundDiv8(v.re));
            m[j][i][1] = vxf_sat32((int64_t)m[j][i][1] + RoundDiv8(v.im));
          }
        }
      }
    }
    // In low bins the phasors of the two directions are almost equal and the matrix is close to
    // singular; the added diagonal keeps it invertible.
    if (tuning[22] > k) {
      for (int32_t i = 0; i < 2; ++i) {
        m[i][i][0] = vxf_sat32((int64_t)m[i][i][0] + load_re);
        m[i][i][1] = vxf_sat32((int64_t)m[i][i][1] + load_im);
      }
    }
    int32_t mp[2][2];
    for (int32_t j = 0; j < 2; ++j) {
      for (int32_t i = 0; i < 2; ++i) mp[j][i] = vx_pack_q15x2(m[j][i][0], m[j][i][1]);
    }
    // b. Determinant; bins too close to singular are skipped.
    const C32 p0 = Mul16(mp[0][0], mp[1][1]);
    const C32 p1 = Mul16(mp[1][0], mp[0][1]);
    const C32 det = {vxf_sat32((int64_t)p0.re - p1.re), vxf_sat32((int64_t)p0.im - p1.im)};
    const int32_t dr = vxf_round16(det.re);
    const int32_t di = vxf_round16(det.im);
    const int64_t r2 = 2 * (int64_t)dr * dr;
    const int64_t i2 = 2 * (int64_t)di * di;
    const int32_t pw =
        vxf_sat32((int64_t)(r2 > VX_MAX32 ? VX_MAX32 : r2) + (i2 > VX_MAX32 ? VX_MAX32 : i2));
    int16_t qe = 0;
    const int32_t q = vx_div_bfp32(1, pw, &qe);
    // A large exponent of 1 / |det|² means a tiny determinant. The skipped bin's outputs are not
    // written, so they keep what they held before the call.
    if (qe > -17) continue;
    // c. The inverse.
    const int16_t s = (int16_t)(vxf_sat32((int64_t)vxf_shl32(q, qe + 17) + 32768) >> 16);
    const int32_t cre = det.re;
    // 1 / det is formed as conj(det) / |det|², so one real scale s serves both parts.
    const int32_t cim = vxf_neg32(det.im);
    // The adjugate: diagonal entries trade places and the others are negated as packed words.
    // Entries 0 and 1 form the first direction's row, 2 and 3 the second's.
    const int32_t xs[4] = {mp[1][1], (int32_t)(0u - (uint32_t)mp[0][1]),
                           (int32_t)(0u - (uint32_t)mp[1][0]), mp[0][0]};
    int32_t w[4];
    for (int32_t i = 0; i < 4; ++i) {
      const vx_pair32_t c = vx_cmul32x16(cre, cim, xs[i]);
      const vx_pair32_t g = vx_cscale32(c.first, c.second, s, 7);
      w[i] = vx_pack_q15x2(g.first, g.second);
    }
    // d. Projections on both directions.
    C32 y[2] = {};
    for (int32_t g = 0; g < groups; ++g) {
      for (int32_t p = 0; p < 2; ++p) {
        const int32_t mic = mics[2 * g + p];
        // Together with sh_p the net shift is exps[mic] - exps[ref] - 3. The common exponent e
        // drops out, the result is on the reference's scale, and the 3 matches the division by 8
        // in the matrix.
        const int32_t sh = 5 - e + exps[mic];
        const int32_t xw = spectra[mic][k];
        const int32_t xr = Shift16Part(Re(xw), sh);
        const int32_t xi = Shift16Part(Im(xw), sh);
        for (int32_t d = 0; d < 2; ++d) {
          const int32_t a = st->phasor_ptr[4 * g + 2 * p + d][k - 1];
          const int32_t ar = Re(a), ai = Im(a);
          const int32_t rr = Cut((int64_t)ar * xr, sh_p);
          const int32_t ii = Cut((int64_t)ai * xi, sh_p);
          const int32_t ri = Cut((int64_t)ar * xi, sh_p);
          const int32_t ir = Cut((int64_t)ai * xr, sh_p);
          // This adds conj(a) * x, which undoes the steering phase so that the microphones add up
          // in step for direction d.
          y[d].re = vxf_sat32((int64_t)y[d].re + vxf_sat32((int64_t)rr + ii));
          y[d].im = vxf_sat32((int64_t)y[d].im + vxf_sat32((int64_t)ri - ir));
        }
      }
    }
    // e. The first output.
    if (k >= tuning[19] && k < tuning[20]) {
      const int32_t w0[2] = {w[0], w[1]};
      const C32 o = Combine(w0, y, -7);
      caller->out32[2 * k] = o.re;
      caller->out32[2 * k + 1] = o.im;
      caller->out16[k] = vx_pack_q15x2(o.re, o.im);
    }
    // f. The second output.
    if (second) {
      const int32_t w1[2] = {w[2], w[3]};
      int32_t sh2;
      if ((flags & (1u << 16)) != 0) {
        // With bit 16 set, the second output has its own bin range. Otherwise every bin of the
        // loop is written, with one bit more gain from tuning[20] up.
        if (k < tuning[17] || k >= tuning[18]) continue;
        sh2 = exps[ref] + 9 - exps[1] - 16;
      } else {
        sh2 = exps[ref] + (k >= tuning[20] ? 10 : 9) - exps[1] - 16;
      }
      const C32 o2 = Combine(w1, y, sh2);
      st->second_out[k] = vx_pack_q15x2(o2.re, o2.im);
    }
  }
}

}  // extern "C"
