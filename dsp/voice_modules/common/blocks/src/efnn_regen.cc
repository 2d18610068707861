// Harmonic regeneration of the tonal stage (mode 4): the low band is rebuilt
// from a harmonic model of the voice, measured harmonics taken from the
// spectral peaks and absent ones predicted and drawn with the analysis
// window's kernel, then faded into the input below the band edge.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "efnn_kit_ops.h"
#include "efnn_regen_tables.h"
#include "efnn_tonal.h"
#include "vx_compat.h"
#include "vx_fixed.h"

// Rebuilds the bins below a band edge from a per-frame record of harmonics and blends them into
// the input spectrum. efnn_tonal_mode4 drives the path: efnn_harm_fit assigns spectral peaks to
// harmonic numbers, MaskingLimit and Predict change the record in place, efnn_harm_synth turns it
// into bins and NoiseFill adds to them. A harmonic's flag decides whether its input bins are
// copied or the kernel is drawn. The records live in st->regen, where Predict also reads the one
// at st->prev. Frequencies are counted in 1/128 bin.
static_assert(sizeof(efnn_harm_record_t) == EFNN_HARM_RECORD_BYTES, "harmonic model");
static_assert(offsetof(efnn_harm_record_t, h_amp) == 132, "harmonic amplitudes");
static_assert(offsetof(efnn_harm_record_t, h_flag) == 516, "harmonic flags");
static_assert(sizeof(efnn_tonal_frame_t) == EFNN_TONAL_FRAME_BYTES, "frame record");

using namespace efnn_ops;

namespace {

constexpr int32_t kH = EFNN_PITCH_MAX_HARM;
constexpr int32_t kNoiseBins = 104;
// Share of the input in Q15 over the 16 fade bins; the synthesis gets the rest. Entries k and 15 -
// k add up to 32768, for example 11116 + 21652, so the fade is symmetric about its middle.
const int16_t kFade[16] = {1,     6,     21,    81,    305,   1129,  3906,  11116,
                           21652, 28862, 31639, 32463, 32687, 32747, 32762, 32767};

// Fields are addressed by byte offset and read through memcpy, which avoids any alignment or
// aliasing demand on the configuration block.
int16_t Cfg16(const efnn_tonal_cfg_t* cfg, int32_t offset) {
  int16_t v = 0;
  memcpy(&v, reinterpret_cast<const uint8_t*>(cfg) + offset, 2);
  return v;
}
int32_t Cfg32(const efnn_tonal_cfg_t* cfg, int32_t offset) {
  int32_t v = 0;
  memcpy(&v, reinterpret_cast<const uint8_t*>(cfg) + offset, 4);
  return v;
}
const uint8_t* CfgAt(const efnn_tonal_cfg_t* cfg, int32_t offset) {
  return reinterpret_cast<const uint8_t*>(cfg) + offset;
}
bool Bit(const efnn_tonal_cfg_t* cfg, int bit) { return (cfg->features >> bit) & 1u; }

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The work area of mode 4: the synthesis first (e bins), then the rest.
struct Layout {
  int32_t* synth;  // n pairs
  int32_t* copy;   // n pairs, the envelope post-filter's input
  uint8_t* temp;   // envelope temp, then the fit and prediction work
};

// The steps here must match the sum in efnn_mode4_work_bytes, so a change to the layout has to be
// made in both places.
Layout Carve(void* work, int32_t n) {
  uint8_t* at = static_cast<uint8_t*>(work);
  Layout l;
  l.synth = reinterpret_cast<int32_t*>(at);
  at += efnn_size8(n * 8);
  l.copy = reinterpret_cast<int32_t*>(at);
  at += efnn_size8(n * 8);
  l.temp = at;
  return l;
}

// 4: the measured harmonics limited by the masking of their neighbours.
void MaskingLimit(const efnn_tonal_cfg_t* cfg, const efnn_tonal_scales_t& scales, int32_t lag,
                  efnn_harm_record_t* h, int32_t K) {
  int32_t M[kH];
  memset(M, 0, sizeof(M));
  int16_t last = 0;
  // The first c harmonics, up to the frequency at offset 148, take their own amplitude as the
  // limit before the common scaling below. The search relies on h_freq rising with k.
  const int32_t c = efnn_upper_index16(h->h_freq, K, Cfg16(cfg, 148), &last) != 0 ? last + 1 : 0;
  for (int32_t k = 0; k < c; ++k) M[k] = h->h_amp[k];
  efnn_lut_t decay = efnn_lut_decay_a;
  decay.scale = scales.decay_a;
  const int16_t window = Cfg16(cfg, 146);
  for (int32_t k = c; k < K; ++k) {
    // M[k] stays 0 here, which is not below an amplitude of 0, so an absent harmonic keeps its
    // flag and amplitude.
    if (h->h_amp[k] <= 0) continue;
    int16_t lo = 0, hi = 0;
    if (efnn_lower_bound16(h->h_freq, K, Sat16((int32_t)h->h_freq[k] - window), &lo) == 0) continue;
    if (efnn_upper_index16(h->h_freq, K, Sat16((int32_t)h->h_freq[k] + window), &hi) == 0) continue;
    if (hi < lo) continue;
    int16_t w[kH];
    for (int32_t j = lo; j <= hi; ++j) {
      const int16_t d = AbsSat16(Sat16((int32_t)h->h_freq[j] - h->h_freq[k]));
      // lag times a frequency distance gives harmonic spacings in Q15, and 4096 brings that to
      // Q12: neighbours one spacing apart look up x = 4096.
      const int16_t x = Sat16(Mul(Sat(Mul(lag, d)), 4096));
      w[j - lo] = efnn_lut_lookup(x, &decay);
    }
    const int32_t s = efnn_dot32x16(h->h_amp + lo, w, hi - lo + 1);
    // The window around k includes k itself at distance 0, so its own amplitude is taken back out
    // of the neighbours' sum.
    M[k] = Sat((int64_t)Sat(2 * (int64_t)s) - h->h_amp[k]);
  }
  // The 32-bit factor is cut by 5 bits to fit a 16-bit multiplier, and the shift below restores
  // the scale.
  efnn_scale32(M, M, Sat16(Cfg32(cfg, 200) >> 5), K);
  efnn_shift32(M, M, 5, K);
  for (int32_t k = 0; k < K; ++k) {
    if (M[k] < h->h_amp[k]) {
      // A lowered harmonic must be drawn at its new level; left as measured, efnn_harm_synth would
      // copy the input bins at their old level.
      h->h_flag[k] = EFNN_HARM_SYNTH;
      h->h_amp[k] = M[k];
    }
  }
}

// 5: predicted amplitudes and phases replace the weak measured ones.
void Predict(const efnn_tonal_cfg_t* cfg, efnn_tonal_state_t* st, const efnn_pitch_record_t* p,
             efnn_harm_record_t* h, int32_t K, void* work) {
  int32_t pred_amp[kH];
  int16_t pred_phase[kH], aligned[kH];
  efnn_harm_envelope(st->regen_scratch, CfgAt(cfg, 264), CfgAt(cfg, 248), h->h_amp, h->h_freq,
                     pred_amp, pred_phase, K, Bit(cfg, 1) ? 1 : 0, work);
  // Both are Q15 factors on the predicted amplitude. With a gate of 16384, a prediction of 1000
  // counts as 500 and replaces the phase of a harmonic measured at 400, but not at 500.
  const int16_t gate = Cfg16(cfg, 208), accept = Cfg16(cfg, 210);
  memcpy(aligned, pred_phase, (size_t)K * sizeof(int16_t));
  if (Bit(cfg, 2)) {
    efnn_harm_pulse(CfgAt(cfg, 232), h->h_amp, h->h_freq, h->h_phase, pred_phase, aligned, K,
                    p->lag, work);
    for (int32_t k = 0; k < K; ++k) {
      if (Mul(pred_amp[k], gate) > h->h_amp[k]) h->h_phase[k] = aligned[k];
    }
  }
  const efnn_tonal_frame_t* prev_frame =
      static_cast<const efnn_tonal_frame_t*>(st->frames) + st->prev;
  const efnn_harm_record_t* prev = static_cast<const efnn_harm_record_t*>(st->regen) + st->prev;
  // The phases are continued only from a different record whose frame ran in mode 2, 3 or 4.
  if (prev != h && prev_frame->mode >= 2 && prev_frame->mode <= 4) {
    int16_t list[kH], freqs[kH], phases[kH], out[kH];
    int32_t amps[kH];
    int32_t L = 0;
    // The weak harmonics are packed into dense arrays for efnn_harm_continue, and list[] remembers
    // where each result goes back.
    for (int32_t k = 0; k < K; ++k) {
      if (Mul(pred_amp[k], gate) > h->h_amp[k]) {
        list[L] = (int16_t)k;
        freqs[L] = h->h_freq[k];
        amps[L] = h->h_amp[k];
        phases[L] = h->h_phase[k];
        ++L;
      }
    }
    const int32_t P = Clamp(prev->n_harm, 0, kH);
    efnn_harm_continue(CfgAt(cfg, 236), amps, freqs, phases, out, L, prev->h_amp, prev->h_freq,
                       prev->h_phase, P, Bit(cfg, 2) ? 1 : 0, work);
    for (int32_t i = 0; i < L; ++i) h->h_phase[list[i]] = out[i];
  }
  // Amplitudes change last because the phase tests above compare against the measured ones. Once
  // replaced, an amplitude would no longer lie below its own gated prediction.
  for (int32_t k = 0; k < K; ++k) {
    if (Mul(pred_amp[k], accept) > h->h_amp[k]) {
      h->h_amp[k] = pred_amp[k];
      // A measured harmonic keeps its flag even when its amplitude is raised, so its bins are
      // still copied from the input.
      if (h->h_flag[k] == EFNN_HARM_ABSENT && h->h_amp[k] > 0) h->h_flag[k] = EFNN_HARM_SYNTH;
    }
  }
}

// 7: shaped noise under the harmonics of bins 0 .. 103.
void NoiseFill(const efnn_tonal_cfg_t* cfg, efnn_tonal_state_t* st, const efnn_harm_record_t* h,
               int32_t* synth) {
  const int32_t K = Clamp(h->n_harm, 0, kH);
  int16_t last = 0;
  // 13248 is bin 103.5. Without a harmonic up to there no level is known, and the synthesis stays
  // as it is.
  if (efnn_upper_index16(h->h_freq, K, 13248, &last) == 0) return;
  const int32_t q = last;
  const int16_t g = (int16_t)Mul(Cfg16(cfg, 206), 23170);
  int32_t env[kNoiseBins];
  int32_t b = 0;
  for (int32_t k = 0; k < q && b < kNoiseBins; ++k) {
    // The level switches halfway between two harmonics: at 1280 and 2560 (bins 10 and 20) mid is
    // 15, so bin 15 has the first level and bin 16 the next.
    const int32_t mid = Sat16(Mul(Sat((int64_t)h->h_freq[k] + h->h_freq[k + 1]), 16384)) >> 7;
    const int32_t v = Mul(SatShift(h->h_amp[k], 2), g);
    for (; b <= mid && b < kNoiseBins; ++b) env[b] = v;
  }
  const int32_t rest = Mul(SatShift(h->h_amp[q], 2), g);
  for (; b < kNoiseBins; ++b) env[b] = rest;
  efnn_mul32x16(env, env, efnn_regen_noise_shape, kNoiseBins);
  // 208 values are used, but the generator is asked for 256, hence 48 more.
  int16_t noise[2 * kNoiseBins + 48];
  efnn_noise_fill(noise, 256, &st->instance->noise);  // 256 samples: 4 blocks of 64
  int32_t add[2 * kNoiseBins];
  for (int32_t k = 0; k < kNoiseBins; ++k) {
    add[2 * k] = Mul(env[k], noise[2 * k]);
    add[2 * k + 1] = Mul(env[k], noise[2 * k + 1]);
  }
  efnn_add32(synth, synth, add, 2 * kNoiseBins);
}

}  // namespace

extern "C" {

// Gives each harmonic number the strongest peak that lands on it. Zero is returned when no peak
// can be used; before the first return h is not written, so the caller clears it beforehand and
// reads n_harm instead of the result.
int32_t efnn_harm_fit(const efnn_peak_record_t* r, efnn_harm_record_t* h, int32_t K, int32_t f0,
                      int32_t lag, int16_t thr, void* work) {
  (void)work;
  K = Clamp(K, 0, kH);
  const int32_t n_peaks = Clamp(r->n_peaks, 0, EFNN_TONAL_MAX_PEAKS);
  // Half a spacing above harmonic K: K = 10 and f0 = 500 give 5250.
  const int16_t top = Sat16(Mul(Sat(((int64_t)K << 15) + 16384), (int16_t)f0));
  int16_t last = 0;
  if (K == 0 || efnn_upper_index16(r->freq, n_peaks, top, &last) == 0) return 0;
  const int32_t c = last + 1;
  int16_t dev[EFNN_TONAL_MAX_PEAKS], w[EFNN_TONAL_MAX_PEAKS], num[EFNN_TONAL_MAX_PEAKS];
  int32_t level[EFNN_TONAL_MAX_PEAKS];
  efnn_harm_dev(dev, r->freq, lag, c);
  efnn_lut_map(w, dev, c, &efnn_lut_falloff);
  efnn_harm_num(num, r->freq, lag, c);
  for (int32_t i = 0; i < c; ++i) {
    // A peak off the harmonic grid is pulled towards its local floor. Floor 100, peak 1100 and
    // weight 16384 give 600.
    level[i] = Sat((int64_t)r->floor[i] + Mul(Sat((int64_t)r->amp[i] - r->floor[i]), w[i]));
  }
  const int32_t M = efnn_max32_idx(level, c, nullptr);
  int32_t lo = -1, hi = -1;
  for (int32_t i = 0; i < c; ++i) {
    if (lo < 0 && num[i] >= 1) lo = i;
    if (num[i] <= K) hi = i;
  }
  if (lo < 0 || hi < 0) {
    h->n_harm = 0;
    return 0;
  }
  h->n_harm = (int16_t)K;
  for (int32_t k = 0; k < K; ++k) {
    // The exact multiple of f0 stands until a peak replaces it, so absent harmonics still have a
    // frequency for the prediction.
    h->h_freq[k] = Sat16((int64_t)(k + 1) * f0);
    h->h_amp[k] = 0;
    h->h_phase[k] = 0;
    h->h_flag[k] = EFNN_HARM_ABSENT;
  }
  const int32_t floor_level = Mul(M, thr);
  for (int32_t i = lo; i <= hi; ++i) {
    const int32_t k = num[i] - 1;
    if (k < 0 || k >= K) continue;
    // The comparison is strict, so of two equal peaks on one harmonic the first stays.
    if (level[i] > floor_level && level[i] > h->h_amp[k]) {
      h->h_amp[k] = level[i];
      h->h_freq[k] = r->freq[i];
      h->h_phase[k] = r->phase[i];
      h->h_flag[k] = EFNN_HARM_MEASURED;
    }
  }
  return 1;
}

// in and out must be separate buffers: the clipped background is written first, and measured
// harmonics then fetch their unclipped bins from in.
void efnn_harm_synth(const efnn_harm_record_t* h, const int32_t* in, int32_t* out, int32_t n,
                     int32_t clip, void* work) {
  (void)work;
  if (n <= 0) return;
  for (int32_t j = 0; j < 2 * n; ++j) out[j] = clip > 0 ? Clamp(in[j], -clip, clip) : 0;
  const int32_t K = Clamp(h->n_harm, 0, kH);
  for (int32_t k = 0; k < K; ++k) {
    if (h->h_amp[k] == 0) continue;
    const int32_t f = h->h_freq[k];
    // 409 units are about 3.2 bins to either side: f = 1280, bin 10, covers bins 6 .. 13.
    const int32_t lo = Clamp(Mul(Sat16(f - 409), 256), 0, n - 1);
    const int32_t hi = Clamp(Mul(Sat16(f + 409), 256), 0, n - 1);
    if (h->h_flag[k] == EFNN_HARM_MEASURED) {
      for (int32_t j = lo; j <= hi; ++j) {
        out[2 * j] = in[2 * j];
        out[2 * j + 1] = in[2 * j + 1];
      }
    } else if (h->h_flag[k] == EFNN_HARM_SYNTH) {
      int32_t pair[2];
      efnn_from_polar(&h->h_amp[k], &h->h_phase[k], pair, 1);
      // Halving turns 1/128 bin into the kernel's 1/64 steps. For f = 1280 the centre is 640, so
      // bin 10 reads entry 256, the middle of the kernel.
      const int32_t centre = (f + 1) >> 1;
      for (int32_t j = lo; j <= hi; ++j) {
        const int32_t at = 256 + 64 * j - centre;
        if (at < 0 || at > 512) continue;
        const vx_pair32_t v = vx_cmul_packed(pair[0], pair[1], (int32_t)efnn_regen_kernel[at]);
        // Bins are overwritten, not summed, so where two harmonics overlap the later one wins.
        out[2 * j] = v.first;
        out[2 * j + 1] = v.second;
      }
    }
  }
}

int32_t efnn_mode4_work_bytes(int32_t n) {
  return 2 * efnn_size8(n * 8) + efnn_envelope_temp_bytes(n) + 4096;
}

void efnn_tonal_mode4(const efnn_tonal_cfg_t* cfg, efnn_tonal_state_t* st, const int32_t* in,
                      int32_t* out, int32_t n, int32_t had_second, void* work) {
  // 1: the band rebuilt and the band faded.
  const int32_t e = ((int32_t)st->lim.band_edge + 64) >> 7;
  const int32_t s0 = e - 16;
  const int32_t top = (int32_t)(uint16_t)cfg->regen_band_limit;  // B - 1
  const int32_t L = top - s0 + 1;
  // Such frames return with out and the harmonic record untouched. L > top means s0 < 1, so an
  // edge at bin 16 is refused too.
  if (n <= top || L > top || e < 16 || e > top || L <= 15) return;

  // 2-3: the model of the K harmonics below the frequency limit.
  const efnn_pitch_record_t* p = static_cast<const efnn_pitch_record_t*>(st->pitch) + st->cur;
  efnn_harm_record_t* h = static_cast<efnn_harm_record_t*>(st->regen) + st->cur;
  const efnn_peak_record_t* r =
      static_cast<const efnn_peak_record_t*>(had_second ? st->peaks2 : st->peaks) + st->cur;
  const int32_t F = Bit(cfg, 0) ? Cfg16(cfg, 262) : st->lim.band_edge;
  // The harmonic number at F, rounded to the nearest integer and limited to the record's arrays.
  const int32_t K =
      Clamp(Sat(2 * (int64_t)Sat((int64_t)Mul(p->lag, (int16_t)F) + 16384)) >> 16, 0, kH);
  // With K = 0 or a failed fit, n_harm stays 0 and the synthesis consists of the clipped input
  // alone.
  memset(h, 0, sizeof(*h));
  const Layout l = Carve(work, n);
  efnn_tonal_scales_t scales;
  efnn_tonal_scales(cfg, &scales);
  if (K > 0) {
    efnn_harm_fit(r, h, K, p->f0, p->lag, Cfg16(cfg, 196), l.temp);
    const int32_t model = Clamp(h->n_harm, 0, kH);
    if (Bit(cfg, 4) && model > 0) MaskingLimit(cfg, scales, p->lag, h, model);
    if (Bit(cfg, 0) && model > 0) Predict(cfg, st, p, h, model, l.temp);
  }

  // 6: the synthesis of the low band, clipped to the strongest peak's level.
  int32_t strongest = 0;
  // If no peak lies up to F, strongest stays 0 and the background between the harmonics becomes
  // zero.
  for (int32_t i = 0; i < Clamp(r->n_peaks, 0, EFNN_TONAL_MAX_PEAKS); ++i) {
    if (r->freq[i] <= F && r->amp[i] > strongest) strongest = r->amp[i];
  }
  efnn_harm_synth(h, in, l.synth, e, Mul(strongest, Cfg16(cfg, 204)), l.temp);

  // 7: shaped noise.
  if (Bit(cfg, 5) && e >= kNoiseBins) NoiseFill(cfg, st, h, l.synth);

  // 8: the synthesis below s0, the fade over the 16 bins below e, the input
  // from e up to the band limit.
  if (out != in) memmove(out + 2 * e, in + 2 * e, (size_t)(top + 1 - e) * 2 * sizeof(int32_t));
  for (int32_t k = 0; k < 16; ++k) {
    for (int32_t c = 0; c < 2; ++c) {
      const int32_t at = 2 * (s0 + k) + c;
      // With 1000 synthesised, 2000 in the input and k = 7, the result is 1339. Each bin reads in
      // before writing out, so in-place calls work.
      out[at] = Sat((int64_t)l.synth[at] + Mul(Sat((int64_t)in[at] - l.synth[at]), kFade[k]));
    }
  }
  memcpy(out, l.synth, (size_t)s0 * 2 * sizeof(int32_t));

  // 9: the envelope post-filter on a copy of the output.
  if (Bit(cfg, 9)) {
    memcpy(l.copy, out, (size_t)n * 2 * sizeof(int32_t));
    efnn_envelope_post(static_cast<efnn_envelope_state_t*>(st->work), l.copy, out, n, l.temp,
                       efnn_envelope_settings(cfg), &st->instance->prev_mean_high);
  }
}

}  // extern "C"
