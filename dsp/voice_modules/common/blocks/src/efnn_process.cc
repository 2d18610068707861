// Frame processing of the tonal stage: analysis, the frame mode decision,
// the mode's handler, the level match per 32-bin block and the ring of
// per-frame records. Also mode 1 (the peak cut of active, unvoiced frames).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "efnn_kit_ops.h"
#include "efnn_tonal.h"

using namespace efnn_ops;

namespace {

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

// The frame's carve of the scratch block.
struct Carve {
  int32_t* mags;
  int16_t* phases;
  int16_t* salience;
  uint8_t* work;
};

Carve CarveScratch(void* scratch, int32_t n, int32_t lags) {
  uint8_t* at = static_cast<uint8_t*>(scratch);
  Carve c;
  c.mags = reinterpret_cast<int32_t*>(at);
  at += efnn_size8(n * 4);
  c.phases = reinterpret_cast<int16_t*>(at);
  at += efnn_size8(n * 2);
  c.salience = reinterpret_cast<int16_t*>(at);
  at += efnn_size8(lags * 2);
  c.work = at;
  return c;
}

constexpr int32_t kMaxBins = 1025;

}  // namespace

extern "C" {

int32_t efnn_ratio_weight(int32_t x, int32_t a, int32_t b) {
  const int32_t y = Sat((((int64_t)Sat((int64_t)x - a) * b) + 1024) >> 11);
  // y in 1/65536 of a curve sample: the whole part picks the sample, the
  // fraction interpolates to the next; past sample 128 the curve ends.
  const uint32_t mag = y < 0 ? (uint32_t)(-(int64_t)y) : (uint32_t)y;
  const int16_t* curve = efnn_ratio_curve + 1;
  int32_t v;
  if (mag >= (128u << 16)) {
    v = curve[128];
  } else {
    const int32_t k = (int32_t)(mag >> 16);
    const int32_t frac = (int32_t)(mag & 0xFFFF);
    v = curve[k] + (int32_t)((((int64_t)curve[k + 1] - curve[k]) * frac + 32768) >> 16);
  }
  return y < 0 ? 16384 - v : 16384 + v;
}

void efnn_tonal_mode1(const efnn_tonal_cfg_t* cfg, efnn_tonal_state_t* st, const int32_t* in,
                      const int32_t* mags, int32_t* out, int32_t n, void* work) {
  const int32_t L = Cfg16(cfg, 172), K = Cfg16(cfg, 174);
  if (n <= L) return;
  const efnn_peak_record_t* r = static_cast<const efnn_peak_record_t*>(st->peaks) + st->cur;
  int16_t* idx = static_cast<int16_t*>(work);
  int32_t* amp = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(work) + 128);
  int16_t* chosen = reinterpret_cast<int16_t*>(static_cast<uint8_t*>(work) + 384);
  int32_t* chosen_amp = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(work) + 512);
  int32_t* sel = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(work) + 768);
  int32_t* temp = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(work) + 1024);
  int32_t count = 0;
  const int32_t n_peaks = r->n_peaks < 0 ? 0 : (r->n_peaks > 40 ? 40 : r->n_peaks);
  for (int32_t i = 0; i < n_peaks; ++i) {
    if (r->bin[i] <= L) {
      idx[count] = r->bin[i];
      amp[count] = r->amp[i];
      ++count;
    }
  }
  int32_t kept = 0;
  if (K > 0 && count > 0) kept = efnn_topk32(chosen, chosen_amp, K, idx, amp, count, sel);
  if (kept == 0) {
    memmove(out, in, (size_t)n * 2 * sizeof(int32_t));
    return;
  }
  efnn_cut_cfg_t cut;
  memcpy(&cut.w_peak, reinterpret_cast<const uint8_t*>(cfg) + 220, 4);
  memcpy(&cut.w_ref, reinterpret_cast<const uint8_t*>(cfg) + 224, 4);
  memcpy(&cut.gain_floor, reinterpret_cast<const uint8_t*>(cfg) + 228, 2);
  if ((cfg->features >> 10) & 1u) {
    const int32_t t = efnn_ratio_weight(st->level_ratio, Cfg32(cfg, 176), Cfg32(cfg, 180));
    const int32_t f = Sat16((int64_t)Sat(32768 - (int64_t)t) + Sat16(Mul(cut.gain_floor, t)));
    cut.gain_floor = (int16_t)(f < 0 ? 0 : f);
  }
  efnn_peak_cut(&cut, in, mags, out, n, chosen, kept, temp);
}

int32_t efnn_tonal_classify(const void* dcfg, const efnn_tonal_view_t* v, const int32_t* mags,
                            int32_t n, int32_t harm) {
  const efnn_tonal_cfg_t* cfg =
      reinterpret_cast<const efnn_tonal_cfg_t*>(static_cast<const uint8_t*>(dcfg) - 20);
  const int16_t prev = efnn_ring_add(v->cur, -1, v->count);
  efnn_tonal_frame_t* f = v->frames + v->cur;
  const efnn_tonal_frame_t* pf = v->frames + prev;
  const efnn_pitch_record_t* p = v->pitch + v->cur;
  const efnn_peak_record_t* r = v->peaks + v->cur;
  if (f != pf) {
    f->level = pf->level;
    f->voiced = pf->voiced;
    f->active = pf->active;
    f->voicing = pf->voicing;
    f->activity = pf->activity;
  }
  if (p->found == 1) {
    const int16_t c = harm > f->level ? Cfg16(cfg, 28) : Cfg16(cfg, 30);
    const int32_t moved = Sat((int64_t)f->level + Mul(Sat((int64_t)harm - f->level), c));
    f->level = moved > Cfg32(cfg, 24) ? moved : Cfg32(cfg, 24);
  }
  int32_t H = harm;
  if (harm > 0 && v->exclusion != 0) {
    int16_t last = 0;
    const int32_t n_peaks = r->n_peaks < 0 ? 0 : (r->n_peaks > 40 ? 40 : r->n_peaks);
    if (efnn_upper_index16(r->freq, n_peaks, Cfg16(cfg, 34), &last) != 0) {
      int16_t at = 0;
      const int32_t a = efnn_max32_idx(r->amp, last + 1, &at);
      if (r->freq[at] > Cfg16(cfg, 32)) H = Sat((int64_t)harm - a);
    }
  }
  f->harm_level = H;
  const int32_t lo = Cfg16(cfg, 42);
  int32_t hi = Cfg16(cfg, 44);
  if (hi > n - 1) hi = n - 1;
  f->band_sum = lo <= hi && lo >= 0 ? efnn_sum32(mags + lo, hi - lo + 1) : 0;

  const int32_t t1 = Mul(f->level, Cfg16(cfg, 36));
  const int32_t t2 = Sat(((int64_t)t1 * 65536 + 32768) >> 15);
  const int32_t h = (H > t2 || (H > t1 && p->consec == 1)) ? 1 : 0;
  const int16_t s = p->score;
  const bool scored = s >= Cfg16(cfg, 48) && harm > Mul(f->level, 3277);
  const int16_t vcap = Cfg16(cfg, 50), acap = Cfg16(cfg, 52);
  if (scored || (h == 1 && s > Cfg16(cfg, 46))) {
    f->voicing = (int16_t)(f->voicing + Cfg16(cfg, 54) < vcap ? f->voicing + Cfg16(cfg, 54) : vcap);
  } else {
    f->voicing = (int16_t)(f->voicing > 0 ? f->voicing - 1 : 0);
  }
  if (p->n_cand == 0) f->voicing = 0;
  if (h == 0 && !scored) {
    if (f->band_sum > Mul(f->level, Cfg16(cfg, 40))) {
      const int32_t up = f->activity + Cfg16(cfg, 58);
      f->activity = (int16_t)(up < acap ? up : acap);
    } else {
      f->activity = (int16_t)(f->activity > 0 ? f->activity - 1 : 0);
    }
  } else {
    const int32_t up = f->activity + Cfg16(cfg, 56);
    f->activity = (int16_t)(up < acap ? up : acap);
  }
  if (f->activity == acap) f->active = 1;
  if (f->activity == 0) f->active = 0;
  if (f->voicing == vcap) f->voiced = 1;
  if (f->voicing == 0) f->voiced = 0;
  if (f->active == 0) {
    f->mode = 0;
  } else if (f->voiced == 0) {
    f->mode = (uint8_t)(h == 0 ? 1 : 2);
  } else {
    f->mode = (uint8_t)(h == 0 ? 3 : 4);
  }
  return f->band_sum;
}

void efnn_tonal_level_match(const efnn_tonal_cfg_t* cfg, efnn_tonal_limiter_t* lim, int32_t mode,
                            int32_t* out, const int32_t* mags, int32_t n,
                            const efnn_ref_vector_t* ref, void* work) {
  if (mode != 0) lim->cut_gain = 32767;
  if (ref == nullptr || ref->values == nullptr || ((cfg->features >> 8) & 1u) == 0 || n <= 32) {
    return;
  }
  if (mode != 3 && mode != 4) lim->lim_gain = 32768;
  int32_t* g = static_cast<int32_t*>(work);
  int32_t sum_s = 0, sum_r = 0, blocks = 0;
  for (int32_t k = 0; k < n - 32; k += 32) {
    const int32_t S = efnn_sum32(mags + k, 32);
    const int32_t R = SatShift(efnn_sum16(ref->values + k, 32), ref->shift);
    g[blocks++] = efnn_div_q15(R, S);
    sum_s = Sat((int64_t)sum_s + S);
    sum_r = Sat((int64_t)sum_r + R);
  }
  if (sum_s == 0) return;
  int32_t G = efnn_div_q15(sum_r, sum_s);
  if (G > Cfg32(cfg, 156)) G = Cfg32(cfg, 156);
  if (G < 32768) G = 32768;
  lim->lim_gain = Sat((int64_t)G + Mul(Sat((int64_t)lim->lim_gain - G), Cfg16(cfg, 152)));
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t gain = g[j] < lim->lim_gain ? g[j] : lim->lim_gain;
    const int16_t q = Sat16(gain >> 2);
    for (int32_t i = 64 * j; i < 64 * j + 64; ++i) out[i] = Mul(SatShift(out[i], 2), q);
  }
}

void efnn_tonal_process(const efnn_tonal_cfg_t* cfg, efnn_tonal_state_t* st, const int32_t* in,
                        const int32_t* in2, int32_t* out, int32_t n, const efnn_ref_vector_t* ref,
                        const efnn_ref_vector_t* lvl, void* scratch) {
  if (cfg == nullptr || st == nullptr || in == nullptr || out == nullptr || n <= 0) return;
  if (n > kMaxBins) n = kMaxBins;
  memset(scratch, 0, EFNN_TONAL_SCRATCH_BYTES);
  const int32_t lags = st->lag_max - st->lag_min + 1;
  const Carve c = CarveScratch(scratch, n, lags);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(cfg);
  auto* peaks = static_cast<efnn_peak_record_t*>(st->peaks);
  auto* peaks2 = static_cast<efnn_peak_record_t*>(st->peaks2);
  auto* pitch = static_cast<efnn_pitch_record_t*>(st->pitch);
  auto* frames = static_cast<efnn_tonal_frame_t*>(st->frames);

  // 2-3: peaks of the optional second spectrum, then of the main one.
  const bool second = in2 != nullptr;
  if (second) {
    efnn_to_polar(c.mags, c.phases, in2, n);
    const efnn_peak_target_t t2 = {peaks2 + st->cur, &efnn_main_lobe};
    efnn_peak_find(raw + 60, &t2, c.mags, c.phases, n, c.work);
  }
  efnn_to_polar(c.mags, c.phases, in, n);
  const efnn_peak_target_t t1 = {peaks + st->cur, &efnn_main_lobe};
  efnn_peak_find(raw + 60, &t1, c.mags, c.phases, n, c.work);

  // 4: the level ratio of the low bins to the level vector.
  st->level_ratio = 0x7FFFFFFF;
  const int32_t k = (cfg->ratio_span >> 7) + 1;
  if (lvl != nullptr && lvl->values != nullptr && k > 0) {
    const int32_t kk = k < n ? k : n;
    st->level_ratio =
        efnn_div_q15(efnn_sum32(c.mags, kk), SatShift(efnn_sum16(lvl->values, kk), lvl->shift));
  }

  // 5-6: pitch and the frame decision.
  const efnn_pitch_view_t pv = {pitch,       peaks,       st->cur,    st->count,
                                st->lag_min, st->lag_max, c.salience, frames[st->prev].level};
  const int32_t harm = efnn_pitch_analyse(raw + 84, &pv, c.work);
  const efnn_tonal_view_t tv = {peaks,   pitch,     frames,
                                st->cur, st->count, (int16_t)((cfg->features >> 7) & 1u)};
  efnn_tonal_classify(raw + 20, &tv, c.mags, n, harm);

  // 7-8: the dominant-peak test (on ring slot 0), alone when the feature word
  // asks for nothing else.
  st->dominant = 0;
  if (((cfg->features >> 11) & 1u) != 0 && peaks[0].n_peaks > 0) {
    const int32_t np = peaks[0].n_peaks > 40 ? 40 : peaks[0].n_peaks;
    int16_t at = 0;
    const int32_t A = efnn_max32_idx(peaks[0].amp, np, &at);
    const int32_t f = peaks[0].freq[at];
    if (f >= cfg->dominant_low && f <= cfg->dominant_high &&
        A > Mul(efnn_sum32(peaks[0].amp, np), 27853)) {
      st->dominant = 1;
    }
  }
  if (cfg->features == 0x800) return;

  // 9: the mode's handler.
  const int32_t mode = frames[st->cur].mode;
  if (st->dominant == 0) {
    memset(st->regen_scratch, 0, sizeof(st->regen_scratch));
    memset(st->work, 0, EFNN_WORK_CLEARED_BYTES);
    switch (mode) {
      case 0:
        efnn_tonal_mode0(cfg, st, in, c.mags, out, n, c.work);
        break;
      case 1:
        efnn_tonal_mode1(cfg, st, in, c.mags, out, n, c.work);
        break;
      case 2:
      case 3:
        efnn_tonal_mode23(cfg, st, in, c.mags, out, n, c.work);
        break;
      default:
        efnn_tonal_mode4(cfg, st, in, out, n, second ? 1 : 0, c.work);
        break;
    }
  } else if (out != in) {
    memmove(out, in, (size_t)n * 2 * sizeof(int32_t));
  }

  // 10-11: the level match, then the ring moves on.
  efnn_tonal_level_match(cfg, &st->lim, mode, out, c.mags, n, ref, c.work);
  st->prev = st->cur;
  st->cur = efnn_ring_add(st->cur, 1, st->count);
  memset(static_cast<efnn_harm_record_t*>(st->regen) + st->cur, 0, sizeof(efnn_harm_record_t));
  st->frame_no += 1;
}

}  // extern "C"
