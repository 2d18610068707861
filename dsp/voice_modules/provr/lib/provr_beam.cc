// The steered-beam stage: set-up, steering vectors, frame entry, the two
// MVDR modes and mode B's learned noise-floor gain.
#include "provr_beam.h"

#include <climits>
#include <cstring>

#include "mm_blocks.h"

namespace {

// Gives microphone 0's spectrum the magnitude of the strongest of several spatial beams while
// keeping that microphone's phase. Steering vectors are loaded first, because the beam count sets
// the arena size; provr_beam_init then sizes and lays out the state, and provr_beam_process runs
// once a frame. Process writes a pass-through copy, which RunMode replaces once its mode has
// learned its matrices and turned them into weights. Both modes share RunMode through a Mode view
// of their own counters and matrices, while the frame counter, output bins, beam powers and beam
// code are common to them.
constexpr vx_bfp_t kOne = {0x40000000, 30};
// A value is mantissa times 2^-exponent, so kOne is 2^30 with exponent 30. Integers can therefore
// be passed with exponent 0 and Q16 words with exponent 16.
constexpr vx_bfp_t kZero = {0, 31};

int32_t Sat32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int16_t Re16(int32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
int16_t Im16(int32_t w) { return static_cast<int16_t>(static_cast<uint32_t>(w) >> 16); }
// The real part sits in the low half and the imaginary part in the high half: Pack(1, -1) is
// 0xFFFF0001. The masks keep the sign bits of a negative real part out of the imaginary half.
int32_t Pack(int32_t re16, int32_t im16) {
  return static_cast<int32_t>((static_cast<uint32_t>(im16 & 0xFFFF) << 16) |
                              static_cast<uint32_t>(re16 & 0xFFFF));
}
// The count comes from the parameter record and bounds loops over arrays of five beams, so values
// outside 0..5 are clamped.
int32_t Beams(const provr_beam_params_t* p) { return Max(0, Min(p->beams, PROVR_BEAM_MAX_BEAMS)); }
vx_bfp_t Re(const provr_cbfp_t& a) { return {a.re_m, a.re_e}; }
vx_bfp_t Mul(vx_bfp_t a, vx_bfp_t b) {
  return vx_bfp_mul(a.mantissa, a.exponent, b.mantissa, b.exponent);
}
vx_bfp_t Add(vx_bfp_t a, vx_bfp_t b) {
  return vx_bfp_add(a.mantissa, a.exponent, b.mantissa, b.exponent);
}
vx_bfp_t Div(vx_bfp_t a, vx_bfp_t b) {
  return mm_bfp_div(a.mantissa, a.exponent, b.mantissa, b.exponent);
}
bool Gt(vx_bfp_t a, vx_bfp_t b) {
  return vx_bfp_gt(a.mantissa, a.exponent, b.mantissa, b.exponent) != 0;
}
// Bin k of microphone m as a complex number. A part of 16384 reads as 0.5 with exponent 0 and as
// 1.0 with exponent 1; a null exps counts as exponent 0.
provr_cbfp_t X(const int32_t* const* ch, const int16_t* exps, int32_t m, int32_t k) {
  provr_cbfp_t x;
  const int32_t e = 15 - (exps != nullptr ? exps[m] : 0);
  provr_cbfp_make(Re16(ch[m][k]), e, Im16(ch[m][k]), e, &x);
  return x;
}
uint32_t Round8(uint32_t n) { return (n + 7u) & ~7u; }

// A part x scaled as sat(sat(x g 2) << shift), upper 16 bits kept.
int32_t ScalePart(int32_t x, int32_t g, int32_t shift) {
  // Both steps saturate, so too much gain clips instead of wrapping. With x = 1000, g = 8192 and
  // shift 2 the values are 16384000, then 65536000, whose upper half is 1000 again: 8192 is unity
  // at shift 2, and 16384 is unity at shift 1.
  const int32_t p = Sat32(static_cast<int64_t>(x) * g * 2);
  return Sat32(static_cast<int64_t>(p) * (int64_t{1} << shift)) >> 16;
}

// Scales bins first..end-1 from the packed words and rebuilds the spectrum from the result, so the
// two forms stay in step. With per_bin, gains[0] belongs to bin 1, hence first must be at least 1.
void Gain(int32_t* spectrum, int32_t* packed, int32_t first, int32_t end, const int16_t* gains,
          int32_t shift, bool per_bin) {
  for (int32_t k = first; k < end; ++k) {
    const int32_t g = per_bin ? gains[k - 1] : gains[0];
    // A unity bin is left alone so that its spectrum words keep their lower 16 bits, which a
    // rewrite from the packed word would clear.
    if (per_bin && g == 16384) continue;
    const int32_t re = ScalePart(Re16(packed[k]), g, shift);
    const int32_t im = ScalePart(Im16(packed[k]), g, shift);
    packed[k] = Pack(re, im);
    spectrum[2 * k] = static_cast<int32_t>(static_cast<uint32_t>(re) << 16);
    spectrum[2 * k + 1] = static_cast<int32_t>(static_cast<uint32_t>(im) << 16);
  }
}

void WarmupGain(const provr_beam_params_t* p, int32_t bins, int32_t* spectrum, int32_t* packed) {
  if (spectrum == nullptr || packed == nullptr) return;
  const int16_t g = p->warmup_gain;
  Gain(spectrum, packed, 1, Min(bins, PROVR_BEAM_BINS), &g, 2, false);
}

// One mode's settings and state for a single frame. Scalars are copies, while the pointers reach
// into the state so that progress lasts between frames. Ranges exclude end. Parameters are read
// afresh each frame, but the arrays and inv_learn date from provr_beam_init, so changed ranges,
// mode flags, beam, microphone or learn-frame counts need a new init.
struct Mode {
  bool b;
  int32_t mics;
  int32_t first, end;
  int32_t learn_frames, last_frame;
  int32_t load;
  bool no_boost;
  int32_t base;
  int32_t* learned;
  vx_bfp_t inv_learn;
  int16_t* done;
  int16_t* next;
  int16_t* ready;
  provr_cbfp_t** mats;
  provr_cbfp_t* (*weights)[PROVR_BEAM_MICS];
};

Mode ModeA(const provr_beam_params_t* p, provr_beam_state_t* s) {
  return {false,
          (p->flags & PROVR_BEAM_A_THREE) != 0 ? 3 : 2,
          p->a_first,
          p->a_end,
          p->a_learn_frames,
          p->a_last_frame,
          p->load_a,
          (p->flags & PROVR_BEAM_A_NO_BOOST) != 0,
          3500,
          &s->learned_a,
          s->inv_learn_a,
          &s->done_a,
          &s->next_a,
          &s->ready_a,
          s->mat_a,
          s->w_a};
}
Mode ModeB(const provr_beam_params_t* p, provr_beam_state_t* s) {
  return {true,
          3,
          p->b_first,
          p->b_end,
          p->b_learn_frames,
          p->b_last_frame,
          p->load_b,
          (p->flags & PROVR_BEAM_B_NO_BOOST) != 0,
          1000,
          &s->learned_b,
          s->inv_learn_b,
          &s->done_b,
          &s->next_b,
          &s->ready_b,
          s->mat_b,
          s->w_b};
}

// Averages microphone 0's power per bin into noise_ref. If b_last_frame passes before
// noise_learn_frames are collected, noise_ready stays 0 and NoiseGain does nothing.
void NoiseLearn(const provr_beam_params_t* p, provr_beam_state_t* s) {
  if ((p->flags & PROVR_BEAM_B_NOISE) == 0 || s->frames > p->b_last_frame ||
      s->noise_learned >= p->noise_learn_frames || s->noise_ready != 0) {
    return;
  }
  if (s->noise_learned < INT32_MAX) ++s->noise_learned;
  const int32_t first = Max(p->noise_first, 0);
  const int32_t end = Min(p->noise_end, PROVR_BEAM_BINS);
  for (int32_t k = first; k < end; ++k) s->noise_ref[k] = Add(s->noise_ref[k], s->mic_power[k]);
  if (s->noise_learned == p->noise_learn_frames) {
    // Turns the sum into a scaled mean in one multiplication: noise_scale 65536 (1.0) over 50
    // frames gives a factor of 0.02.
    const vx_bfp_t c = Div({p->noise_scale, 16}, {s->noise_learned, 0});
    for (int32_t k = first; k < end; ++k) s->noise_ref[k] = Mul(s->noise_ref[k], c);
    s->noise_ready = 1;
  }
}

// Applies a smoothed spectral-subtraction gain to the output bins. While it is held off by mute,
// the stored gains stay as they were and smoothing resumes from them.
void NoiseGain(const provr_beam_params_t* p, provr_beam_state_t* s) {
  if ((p->flags & PROVR_BEAM_B_NOISE) == 0 || s->noise_ready == 0 ||
      ((p->flags & PROVR_BEAM_B_MUTE_NOISE) != 0 && s->mute != 0)) {
    return;
  }
  const vx_bfp_t over = {p->noise_oversub, 16};
  // Q14 to Q24, the format of g below: 16384 becomes 0x1000000, which is 1.0.
  const int32_t floor = Sat32(static_cast<int64_t>(p->noise_floor) * 1024);
  const int32_t first = Max(p->noise_first, 0);
  const int32_t end = Min(p->noise_end, PROVR_BEAM_BINS);
  for (int32_t k = first; k < end; ++k) {
    // Gain is (1 - reference / power) times the oversubtraction factor. A reference of 1 against a
    // power of 4 with factor 1 gives 0.75; power below the reference gives a negative value, which
    // the floor then catches.
    const vx_bfp_t r = Div(s->noise_ref[k], s->mic_power[k]);
    const vx_bfp_t one_minus = mm_bfp_sub(kOne.mantissa, kOne.exponent, r.mantissa, r.exponent);
    const vx_bfp_t t = Mul(one_minus, over);
    int32_t g = provr_bfp_to_fixed(t.mantissa, t.exponent, 24);
    g = Min(g, 0x1000000);
    g = Max(g, floor);
    const vx_bfp_t target = Mul({g, 24}, {p->noise_factor, 16});
    // The coefficient is the share of the old gain that is kept, so a larger one moves more
    // slowly. With a = 8192, a gain of 1.0 and a target of 0.5 give 0.75. Attack applies when the
    // gain rises.
    const int32_t a = Gt(target, s->noise_gain[k]) ? p->noise_attack : p->noise_release;
    s->noise_gain[k] = Add(Mul(s->noise_gain[k], {a, 14}), Mul(target, {16384 - a, 14}));
    // Only attenuation is applied; a smoothed gain of 1.0 or more leaves the bin as it is.
    if (Gt(kOne, s->noise_gain[k])) provr_cbfp_scale(&s->out[k], s->noise_gain[k], &s->out[k]);
  }
}

// Carries one mode through its stages: learn, compute weights in slices, then select a beam each
// frame. done and ready only ever go from 0 to 1 here, so learning happens once per set-up.
void RunMode(const provr_beam_params_t* p, provr_beam_state_t* s, const Mode& m,
             const int32_t* const* ch, int32_t bins, const int16_t* exps, int32_t* spectrum,
             int32_t* packed, int16_t* out_exp) {
  const int32_t top = Min(bins, PROVR_BEAM_BINS);
  const int32_t beams = Beams(p);
  s->beam_code = 0;
  if (m.b) {
    s->mic_power[0] = kZero;
    for (int32_t k = 1; k < top; ++k) {
      const provr_cbfp_t x0 = X(ch, exps, 0, k);
      s->mic_power[k] = provr_cbfp_norm2(&x0);
    }
    // Must come before beam selection, which overwrites mic_power with the beam's power; the
    // reference is learned from the microphone itself.
    NoiseLearn(p, s);
  }
  // Learning.
  if (s->frames <= m.last_frame && *m.learned < m.learn_frames && *m.done == 0) {
    if (*m.learned < INT32_MAX) ++*m.learned;
    for (int32_t k = m.first; k < m.end; ++k) {
      provr_cbfp_t x[3];
      for (int32_t c = 0; c < m.mics; ++c) x[c] = X(ch, exps, c, k);
      if (m.mics == 3) {
        provr_herm3_accumulate(m.mats[k], x);
      } else {
        provr_herm2_accumulate(m.mats[k], x);
      }
    }
    if (*m.learned >= m.learn_frames) *m.done = 1;
  }
  // Weights, a slice of bins per frame.
  if (*m.done == 1 && *m.ready == 0) {
    // Spreads the costly inversions over frames. For bins 3 to 59 (end 60) at 20 a frame, next
    // goes 23, 43, 60, so weights are ready in the third frame. The first slice runs in the frame
    // that completes learning.
    const int32_t last = Min(m.end, *m.next + p->bins_per_frame);
    for (int32_t k = *m.next; k < last; ++k) {
      // The inverse replaces the accumulated matrix in place and r is used as the inverse from
      // here on, so a bin must not pass through this loop twice.
      provr_cbfp_t* r = m.mats[k];
      provr_cbfp_t scratch[9];
      if (m.mics == 3) {
        provr_herm3_inverse(r, m.load, m.inv_learn, scratch);
      } else {
        provr_herm2_inverse(r, m.load, m.inv_learn, scratch);
      }
      for (int32_t b = 0; b < beams; ++b) {
        if (p->enable[b] == 0) continue;
        provr_cbfp_t d[3];
        for (int32_t c = 0; c < m.mics; ++c) {
          provr_cbfp_make(p->steer_re[b][c][k], 24, p->steer_im[b][c][k], 24, &d[c]);
        }
        provr_cbfp_t u[3];
        if (m.mics == 3) {
          provr_mat3_mul_vec(r, d, u);
        } else {
          // The 2x2 inverse is stored row by row, so row i starts at r[2 * i].
          for (int32_t i = 0; i < 2; ++i) {
            provr_cbfp_t a0;
            provr_cbfp_t a1;
            provr_cbfp_mul(&a0, &r[2 * i], &d[0]);
            provr_cbfp_mul(&a1, &r[2 * i + 1], &d[1]);
            provr_cbfp_add(&u[i], &a0, &a1);
          }
        }
        // Sums u times conjugate d, the beam's response before normalising. For a Hermitian matrix
        // this is real, so only the real part is used. Dividing u by it gives a gain of one in the
        // look direction.
        provr_cbfp_t den;
        provr_cbfp_zero(&den);
        for (int32_t c = 0; c < m.mics; ++c) {
          provr_cbfp_t t;
          provr_cbfp_mul_conj(&t, &u[c], &d[c]);
          provr_cbfp_add(&den, &den, &t);
        }
        const vx_bfp_t inv = Div(kOne, Re(den));
        for (int32_t c = 0; c < m.mics; ++c) {
          // Weights are indexed from the start of the range, unlike the matrices, which are
          // indexed by the bin itself.
          provr_cbfp_scale(&m.weights[b][c][k - m.first], inv, &u[c]);
        }
      }
    }
    *m.next = static_cast<int16_t>(last);
    if (last >= m.end) *m.ready = 1;
  }
  if (*m.ready == 0) {
    // While learning or computing weights, the warm-up gain is applied and reported as 500. If
    // learning ran out of frames, the pass-through copy made by provr_beam_process stays with code
    // 0.
    if (*m.done == 1 || s->frames <= m.last_frame) {
      s->beam_code = 500;
      WarmupGain(p, bins, spectrum, packed);
    }
    return;
  }
  provr_cbfp_zero(&s->out[0]);
  // Every bin starts as microphone 0, which is what remains outside the range, when selection is
  // muted, or when no beam is chosen.
  for (int32_t k = 1; k < top; ++k) s->out[k] = X(ch, exps, 0, k);
  const bool muted = m.b && (p->flags & PROVR_BEAM_B_MUTE_SELECT) != 0 && s->mute != 0;
  if (!muted) {
    vx_bfp_t total[PROVR_BEAM_MAX_BEAMS];
    for (vx_bfp_t& t : total) t = kZero;
    for (int32_t k = m.first; k < m.end; ++k) {
      provr_cbfp_t x[3];
      for (int32_t c = 0; c < m.mics; ++c) x[c] = X(ch, exps, c, k);
      for (int32_t b = 0; b < beams; ++b) {
        if (p->enable[b] == 0) continue;
        provr_cbfp_t y;
        provr_cbfp_zero(&y);
        for (int32_t c = 0; c < m.mics; ++c) {
          provr_cbfp_t t;
          // Conjugated weights times the microphone spectra, summed over microphones, give the
          // beam's output for this bin. Only its power is kept; its phase is dropped.
          provr_cbfp_mul_conj(&t, &x[c], &m.weights[b][c][k - m.first]);
          provr_cbfp_add(&y, &y, &t);
        }
        const vx_bfp_t pw = provr_cbfp_norm2(&y);
        s->power[b][k - m.first] = pw;
        total[b] = Add(total[b], pw);
      }
    }
    vx_bfp_t best = kZero;
    int32_t chosen = -1;
    for (int32_t b = 0; b < beams; ++b) {
      // The comparison is strict from zero, so a silent beam is never chosen and the lowest index
      // wins a tie. One beam is picked for the whole range, not bin by bin.
      if (p->enable[b] == 0 || !Gt(total[b], best)) continue;
      best = total[b];
      chosen = b;
      // Beam 2 reports 4500 in mode A and 2000 in mode B.
      s->beam_code = static_cast<int16_t>(m.base + 500 * b);
    }
    if (chosen >= 0) {
      for (int32_t k = m.first; k < m.end; ++k) {
        const vx_bfp_t pout = s->power[chosen][k - m.first];
        const provr_cbfp_t x0 = X(ch, exps, 0, k);
        const vx_bfp_t pin = provr_cbfp_norm2(&x0);
        // With no_boost, a bin the beam would raise keeps the microphone's value, and mic_power
        // keeps the matching microphone power.
        if (m.no_boost && Gt(pout, pin)) {
          s->out[k] = x0;
          continue;
        }
        // The ratio is of powers, so its square root is the amplitude gain: beam power 1 against
        // microphone power 4 halves the bin. A real gain preserves phase.
        const vx_bfp_t ratio = Div(pout, pin);
        const vx_bfp_t g = provr_bfp_sqrt(ratio.mantissa, ratio.exponent);
        provr_cbfp_scale(&s->out[k], g, &x0);
        // NoiseGain must judge the signal as it now stands in out, so the power follows the scaled
        // bin.
        if (m.b) s->mic_power[k] = pout;
      }
    }
  }
  if (m.b) NoiseGain(p, s);
  const int32_t e0 = exps != nullptr ? exps[0] : 0;
  if (out_exp != nullptr) *out_exp = static_cast<int16_t>(31 - e0);
  // Without output buffers the state has still advanced; only the writing is skipped.
  if (spectrum == nullptr || packed == nullptr) return;
  for (int32_t k = 0; k < top; ++k) {
    // At Q(31 - e0) an untouched microphone part comes out as its 16-bit value times 65536, the
    // same scale as the pass-through copy.
    const int32_t re = provr_bfp_to_fixed(s->out[k].re_m, s->out[k].re_e, 31 - e0);
    const int32_t im = provr_bfp_to_fixed(s->out[k].im_m, s->out[k].im_e, 31 - e0);
    spectrum[2 * k] = re;
    spectrum[2 * k + 1] = im;
    // Rounds to the upper 16 bits. The sum is taken in 64 bits and saturated, so 0x7FFFFFFF gives
    // 32767 instead of wrapping negative.
    packed[k] = Pack(Sat32(static_cast<int64_t>(re) + 0x8000) >> 16,
                     Sat32(static_cast<int64_t>(im) + 0x8000) >> 16);
  }
}

struct Sizes {
  int32_t na, nb, ma;
  bool a, b;
};

Sizes SizesOf(const provr_beam_params_t* p, int32_t bins) {
  Sizes z{};
  z.a = (p->flags & PROVR_BEAM_A) != 0;
  z.b = (p->flags & PROVR_BEAM_B) != 0;
  z.ma = (p->flags & PROVR_BEAM_A_THREE) != 0 ? 3 : 2;
  // Counts both ends of the range, one more than RunMode uses, because provr_beam_init lays out a
  // matrix for the end bin too.
  z.na = Max(0, Min(bins, p->a_end - p->a_first + 1));
  z.nb = Max(0, Min(bins, p->b_end - p->b_first + 1));
  return z;
}

// Must add up the same blocks that provr_beam_init takes; a block added there and not here makes
// set-up return -1.
uint32_t ArenaSize(const provr_beam_params_t* p, const Sizes& z) {
  const uint32_t c = sizeof(provr_cbfp_t);
  const uint32_t beams = static_cast<uint32_t>(Beams(p));
  uint32_t n = 0;
  if (z.a) {
    n += static_cast<uint32_t>(z.na) * (z.ma == 3 ? 9u : 4u) * c;
    n += beams * static_cast<uint32_t>(z.ma * z.na) * c;
  }
  if (z.b) n += static_cast<uint32_t>(z.nb) * (9u * c + beams * 3u * c);
  // The modes share the per-beam power arrays, sized for the wider one. At most one mode runs in a
  // frame, and it writes the powers before reading them.
  const int32_t np = Max(z.a ? z.na : 0, z.b ? z.nb : 0);
  n += beams * static_cast<uint32_t>(np) * sizeof(vx_bfp_t);
  return n;
}

// end must stay below 256 because the matrix pointer tables are indexed up to and including it.
bool RangeOk(int32_t first, int32_t end, int32_t bins) {
  return first >= 0 && end >= first && end < PROVR_BEAM_STEER_BINS && end <= bins;
}

}  // namespace

extern "C" {

int32_t provr_beam_init(const provr_beam_params_t* params, provr_beam_state_t* state,
                        int32_t bins) {
  if (params == nullptr) return -1;
  const Sizes z = SizesOf(params, bins);
  const uint32_t arena = ArenaSize(params, z);
  const uint32_t total = Round8(sizeof(provr_beam_state_t)) + arena;
  // The size is returned before the ranges are checked, so a positive answer does not mean that
  // set-up will succeed. The second call needs the same bins and parameters.
  if (state == nullptr) return static_cast<int32_t>(total);
  // Matrices are kept per bin for bins first..end and the modes read the
  // spectra up to the end bin: a range outside the tables or past the bin
  // count would be read or written past them.
  if ((z.a && !RangeOk(params->a_first, params->a_end, bins)) ||
      (z.b && !RangeOk(params->b_first, params->b_end, bins)) || bins < 0 ||
      bins > PROVR_BEAM_BINS) {
    return -1;
  }
  std::memset(state, 0, sizeof(*state));
  provr_beam_state_t* s = state;
  s->bins = static_cast<uint16_t>(bins);
  s->alt_bins = bins == 257 ? 513 : 257;
  s->inv_learn_a = Div(kOne, {params->a_learn_frames, 0});
  s->inv_learn_b = Div(kOne, {params->b_learn_frames, 0});
  s->na = static_cast<int16_t>(z.na);
  s->nb = static_cast<int16_t>(z.nb);
  s->next_a = params->a_first;
  s->next_b = params->b_first;
  // Zeroed bytes are not the zero used here, which carries exponent 31, so these arrays are set
  // explicitly. Noise gains start at 1.0, meaning no attenuation.
  for (provr_cbfp_t& o : s->out) provr_cbfp_zero(&o);
  for (vx_bfp_t& n : s->noise_ref) n = kZero;
  for (vx_bfp_t& g : s->noise_gain) g = kOne;
  for (vx_bfp_t& m : s->mic_power) m = kZero;

  uint8_t* base = reinterpret_cast<uint8_t*>(s) + Round8(sizeof(provr_beam_state_t));
  uint8_t* cursor = base;
  uint8_t* const limit = base + arena;
  bool over = false;
  // Hands out arena blocks in order and flags a shortfall. A range from 0 to bins itself passes
  // RangeOk but wants bins + 1 matrices where na or nb counts bins, so a later block does not fit
  // and init returns -1 with the state partly laid out.
  auto take = [&](uint32_t bytes) -> uint8_t* {
    if (static_cast<uint32_t>(limit - cursor) < bytes) {
      over = true;
      return nullptr;
    }
    uint8_t* at = cursor;
    cursor += bytes;
    return at;
  };
  auto zero_c = [](provr_cbfp_t* v, int32_t n) {
    for (int32_t i = 0; i < n; ++i) provr_cbfp_zero(&v[i]);
  };
  const int32_t beams = Beams(params);
  const int32_t np = Max(z.a ? z.na : 0, z.b ? z.nb : 0);
  for (int32_t b = 0; b < beams; ++b) {
    s->power[b] = reinterpret_cast<vx_bfp_t*>(take(static_cast<uint32_t>(np) * sizeof(vx_bfp_t)));
    if (over) return -1;
    for (int32_t i = 0; i < np; ++i) s->power[b][i] = kZero;
  }
  if (z.a) {
    const int32_t entries = z.ma == 3 ? 9 : 4;
    for (int32_t k = params->a_first; k <= params->a_end; ++k) {
      s->mat_a[k] = reinterpret_cast<provr_cbfp_t*>(take(entries * sizeof(provr_cbfp_t)));
      if (over) return -1;
      zero_c(s->mat_a[k], entries);
    }
    for (int32_t b = 0; b < beams; ++b) {
      for (int32_t c = 0; c < z.ma; ++c) {
        s->w_a[b][c] = reinterpret_cast<provr_cbfp_t*>(take(z.na * sizeof(provr_cbfp_t)));
        if (over) return -1;
        zero_c(s->w_a[b][c], z.na);
      }
    }
  }
  if (z.b) {
    for (int32_t k = params->b_first; k <= params->b_end; ++k) {
      s->mat_b[k] = reinterpret_cast<provr_cbfp_t*>(take(9 * sizeof(provr_cbfp_t)));
      if (over) return -1;
      zero_c(s->mat_b[k], 9);
    }
    for (int32_t b = 0; b < beams; ++b) {
      for (int32_t c = 0; c < 3; ++c) {
        s->w_b[b][c] = reinterpret_cast<provr_cbfp_t*>(take(z.nb * sizeof(provr_cbfp_t)));
        if (over) return -1;
        zero_c(s->w_b[b][c], z.nb);
      }
    }
  }
  return 0;
}

void provr_beam_process(const provr_beam_params_t* params, provr_beam_state_t* state,
                        int32_t mode_flag, const int32_t* const* channels, int32_t bins,
                        const int16_t* exps, int32_t* out_spectrum, int32_t* out_packed,
                        int16_t* out_exp) {
  provr_beam_state_t* s = state;
  // Saturates so that a long run cannot wrap negative and restart warm-up or learning.
  if (s->frames < INT32_MAX) ++s->frames;
  if (out_exp != nullptr) *out_exp = static_cast<int16_t>(31 - (exps != nullptr ? exps[0] : 0));
  // Written first so that each early return in RunMode leaves a complete frame. Bin 0 is cleared
  // rather than copied.
  if (out_spectrum != nullptr && out_packed != nullptr) {
    for (int32_t k = 1; k < bins; ++k) {
      const int32_t w = channels[0][k];
      out_spectrum[2 * k] = static_cast<int32_t>(static_cast<uint32_t>(Re16(w)) << 16);
      out_spectrum[2 * k + 1] = static_cast<int32_t>(static_cast<uint32_t>(Im16(w)) << 16);
      out_packed[k] = w;
    }
    out_spectrum[0] = 0;
    out_spectrum[1] = 0;
    out_packed[0] = 0;
  }
  // warmup_frames = 10 means frames 1 to 10 get the warm-up gain and frame 11 is the first to
  // reach a mode.
  if (s->frames > params->warmup_frames) {
    // The modes read the bins of their ranges, which lie below the bin
    // count of the set-up.
    const bool a_ok = bins >= s->bins;
    // A nonzero mode_flag asks for mode A and zero for mode B. If that mode is not enabled, or the
    // frame has fewer bins than set-up, the pass-through copy stands.
    if (mode_flag != 0 && (params->flags & PROVR_BEAM_A) != 0 && a_ok) {
      RunMode(params, s, ModeA(params, s), channels, bins, exps, out_spectrum, out_packed, out_exp);
    } else if (mode_flag == 0 && (params->flags & PROVR_BEAM_B) != 0 && a_ok) {
      RunMode(params, s, ModeB(params, s), channels, bins, exps, out_spectrum, out_packed, out_exp);
    }
  } else {
    WarmupGain(params, bins, out_spectrum, out_packed);
  }
  if ((params->flags & PROVR_BEAM_LOWBAND_ON) != 0 && out_spectrum != nullptr &&
      out_packed != nullptr) {
    // Runs last, on top of whichever path produced the frame. The limit of 27 matches the 26 gains
    // for bins 1 to 26.
    Gain(out_spectrum, out_packed, 1, Min(bins, 27), params->lowband, 1, true);
  }
}

// Arguments are checked before the record is touched, so a return of -1 leaves the old vectors in
// place. Call it before provr_beam_init, as it sets the beam count.
int32_t provr_beam_set_steering(provr_beam_params_t* params, int32_t bins, int32_t count,
                                const uint8_t* data, uint32_t size) {
  if (params == nullptr || bins < 0 || bins > PROVR_BEAM_STEER_BINS || count <= 0 ||
      count > PROVR_BEAM_MAX_VECTORS || count % 3 != 0) {
    return -1;
  }
  // A header word plus two 4-byte values a bin: 256 bins make 2052 bytes, so 15 vectors need
  // 30780.
  const uint32_t one = 4u + 8u * static_cast<uint32_t>(bins);
  if (data == nullptr || size < static_cast<uint32_t>(count) * one) return -1;
  params->steering_bins = static_cast<int16_t>(bins);
  params->beams = static_cast<int16_t>(count / 3);
  for (int32_t v = 0; v < count; ++v) {
    const uint8_t* at = data + static_cast<uint32_t>(v) * one;
    uint32_t head;
    std::memcpy(&head, at, 4);
    const uint32_t beam = head >> 16;
    const uint32_t mic = head & 0xFFFFu;
    // A vector naming an unknown beam or microphone is skipped and the rest still load; the beam
    // count set above does not change.
    if (mic >= PROVR_BEAM_MICS || beam >= PROVR_BEAM_MAX_BEAMS) continue;
    std::memcpy(params->steer_re[beam][mic], at + 4, 4u * static_cast<uint32_t>(bins));
    std::memcpy(params->steer_im[beam][mic], at + 4 + 4u * static_cast<uint32_t>(bins),
                4u * static_cast<uint32_t>(bins));
  }
  return 0;
}

// Writes the layout that provr_beam_set_steering reads, ordered by beam and then microphone; beam
// 2, microphone 1 has header 0x20001. When size is too small, nothing is written.
int32_t provr_beam_get_steering(const provr_beam_params_t* params, int16_t* bins, int16_t* count,
                                uint8_t* data, uint32_t size) {
  const int32_t nb = Max(0, Min(params->steering_bins, PROVR_BEAM_STEER_BINS));
  const int32_t beams = Beams(params);
  const uint32_t one = 4u + 8u * static_cast<uint32_t>(nb);
  if (size < static_cast<uint32_t>(beams * 3) * one) return -1;
  *bins = static_cast<int16_t>(nb);
  *count = static_cast<int16_t>(beams * 3);
  uint8_t* at = data;
  for (int32_t b = 0; b < beams; ++b) {
    for (int32_t m = 0; m < 3; ++m) {
      const uint32_t head = (static_cast<uint32_t>(b) << 16) | static_cast<uint32_t>(m);
      std::memcpy(at, &head, 4);
      std::memcpy(at + 4, params->steer_re[b][m], 4u * static_cast<uint32_t>(nb));
      std::memcpy(at + 4 + 4u * static_cast<uint32_t>(nb), params->steer_im[b][m],
                  4u * static_cast<uint32_t>(nb));
      at += one;
    }
  }
  return 0;
}

// Uses the same limits and arithmetic as provr_beam_set_steering, with 0 for arguments it would
// refuse: 3 vectors of 256 bins give 6156.
uint32_t provr_beam_steering_size(int32_t bins, int32_t count) {
  if (bins < 0 || bins > PROVR_BEAM_STEER_BINS || count < 1 || count > PROVR_BEAM_MAX_VECTORS ||
      count % 3 != 0) {
    return 0;
  }
  return static_cast<uint32_t>(count) * (4u + 8u * static_cast<uint32_t>(bins));
}

}  // extern "C"
