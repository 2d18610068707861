// Time-domain two-path echo canceller: layout, frame process, path decisions
// and the one- and several-reference filter drivers.
#include <stddef.h>
#include <string.h>

#include "vpb_echo.h"
#include "vx_fixed.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// Cancels echo in each microphone path with two adaptive filters, a background one that normally
// adapts and a foreground one whose error replaces the microphone samples. Initialisation carves
// all records, taps and histories out of one block, and the frame process relies on those pointers
// and on the stored length of the previous frame. Each frame first updates reference histories and
// activity detectors, then runs a filter driver per path, whose transfer rules may copy background
// taps to the foreground. An output guard, path statistics and level tracking follow, and the last
// step chooses the echo estimate. Flags and choices found late in a frame steer the filters in the
// next.
static_assert(sizeof(vpb_lec_state_t) == 192, "top record is 192 bytes");
static_assert(offsetof(vpb_lec_state_t, path) == 28 && offsetof(vpb_lec_state_t, det) == 68 &&
                  offsetof(vpb_lec_state_t, soft) == 132 && offsetof(vpb_lec_state_t, p4) == 136 &&
                  offsetof(vpb_lec_state_t, q4) == 148 && offsetof(vpb_lec_state_t, q4b) == 160 &&
                  offsetof(vpb_lec_state_t, shadow) == 168,
              "top record field offsets");
// These sizes hold only with four-byte pointers, so the checks are compiled for 32-bit targets
// alone.
static_assert(sizeof(vpb_lec_path_t) == 320, "main path record is 56 + 264 bytes");
static_assert(offsetof(vpb_lec_path_t, stats) == 4 && offsetof(vpb_lec_path_t, xfer) == 32 &&
                  offsetof(vpb_lec_path_t, level) == 68 &&
                  offsetof(vpb_lec_path_t, init24) == 252 &&
                  offsetof(vpb_lec_path_t, est_fg) == 256 && offsetof(vpb_lec_path_t, filt) == 268,
              "main path record field offsets");
static_assert(sizeof(vpb_lec_xfer_t) == 36, "transfer block is 36 bytes");
static_assert(sizeof(vpb_lec_stats_t) == 28, "statistics block is 28 bytes");
static_assert(sizeof(vpb_lec_filter_t) == 52, "filter record is 52 bytes");
static_assert(sizeof(vpb_lec_shadow_t) == 40, "shadow record is 40 bytes");
static_assert(sizeof(vpb_lec_ref_t) == 24, "reference record is 24 bytes");
static_assert(sizeof(vpb_lec_det_t) == 16, "detector entry is 16 bytes");
static_assert(sizeof(vpb_hangover_t) == 12, "hangover state is 12 bytes");
#endif

namespace {

// Every piece carved from the block has its size rounded up here, so each next piece keeps the
// 8-byte alignment of the base: 13 becomes 16, and 16 stays.
inline int32_t round8(int32_t n) { return (n + 7) & ~7; }

constexpr int32_t kTopBytes = (int32_t)((sizeof(vpb_lec_state_t) + 7) & ~(size_t)7);
constexpr int32_t kPathBytes = (int32_t)((sizeof(vpb_lec_path_t) + 7) & ~(size_t)7);
constexpr int32_t kShadowBytes = (int32_t)((sizeof(vpb_lec_shadow_t) + 7) & ~(size_t)7);
constexpr int32_t kRefBytes = (int32_t)((sizeof(vpb_lec_ref_t) + 7) & ~(size_t)7);

// The configuration has five rows for six path slots, so both pair paths, slots 4 and 5, read row
// 4.
inline const int16_t* entry_of(const vpb_lec_cfg_t* cfg, int32_t path) {
  return cfg->path[path > 4 ? 4 : path];
}

inline int32_t word32(const int16_t* w) {
  // The casts through uint16_t stop a low word with its top bit set from spreading its sign into
  // the high half.
  return (int32_t)((uint32_t)(uint16_t)w[0] | ((uint32_t)(uint16_t)w[1] << 16));
}

// sm(w, x, s) = w + ((x - w) >> s), saturated.
inline int32_t sm(int32_t w, int32_t x, int32_t s) {
  // The shift rounds down, so rising and falling differ: with s = 4 a value 15 below its target no
  // longer moves, while one that is 1 above still drops by 1.
  return vxf_sat32((int64_t)w + vxf_asr64((int64_t)x - w, s));
}

// (f x v) / 32768 truncated, saturated.
inline int32_t q15(int32_t f, int32_t v) { return vxf_sat32(((int64_t)f * v) >> 15); }

inline int32_t sat_shift64(int64_t v, int32_t s) {
  return vxf_sat32(s >= 0 ? vx_shl64_sat(v, s) : vxf_asr64(v, -s));
}

// Undoes the headroom shift of the drivers. A sample of 1000 with a = 2 is held as 1000 << 14;
// shifting it up by 2 and taking the high half gives 1000 again.
inline int16_t hi_out(int32_t v, int32_t s) { return vxf_hi16(vxf_shl32(v, s)); }

inline int32_t stat_out(int64_t sum) { return vxf_sat32(sum >> 4); }

// Exchanges the second and third tap of every group of four (t a multiple of 4).
void swap_layout(int32_t* w, int32_t t) {
  // The exchange is its own inverse. The drivers call it once before the kernels and once after,
  // so taps are in plain order whenever the transfer, shadow and reset code sees them; an early
  // return between the two calls would leave them scrambled.
  for (int32_t g = 0; g < t; g += 4) {
    const int32_t v = w[g + 1];
    w[g + 1] = w[g + 2];
    w[g + 2] = v;
  }
}

int16_t tap_bits(int32_t taps) {
  // The result is the smallest b with 2^b above the tap count: 127 taps give 7 and 128 give 8.
  // Energies are shifted down by it before they are summed over the taps.
  int16_t b = 1;
  while (b < 30 && ((int32_t)1 << b) <= taps) ++b;
  return b;
}

// Carries the layout from the size computation to the initialisation, so both work from the same
// counts and rounded buffer sizes. Fields named for counts hold items, while fb, h1, h2 and total
// are in bytes.
struct Sizes {
  int32_t t, copies, fb, refs, paths, pairs, maxtaps, h1, h2;
  int32_t total;
};

// Computes the block size without touching any state. It returns 0 or a negative code: -4 for the
// channel count, -6 for too long a delay, -5 for a tap count out of range. The sum below must
// match what vpb_lec_init hands out piece by piece; a buffer added in one place and not the other
// makes the layout run past its end.
int32_t compute_sizes(const vpb_lec_cfg_t* cfg, int32_t channels, int32_t groups, int32_t ref_first,
                      int32_t ref_end, int32_t extra_delay, int32_t pair_limit, int32_t dual,
                      Sizes* z) {
  if (channels < 1 || channels > VPB_LEC_MAX_CHANNELS) return -4;
  int32_t t = (int32_t)cfg->f[8] + extra_delay;
  if (t < 0) t = 0;
  if (t > VPB_LEC_MAX_DELAY) return -6;
  z->t = t;
  z->copies = dual ? 2 : 1;
  z->fb = round8(2 * VPB_LEC_FRAME_MAX * z->copies);
  z->refs = ref_end - ref_first;
  // Fixed capacity: at most two references, taken from the four channel
  // slots of the reference descriptor; a range outside them gets no paths.
  if (ref_first < 0 || ref_end > VPB_LEC_MAX_CHANNELS) z->refs = 0;
  if (z->refs > VPB_LEC_MAX_REFS) z->refs = VPB_LEC_MAX_REFS;
  const int32_t pl = pair_limit < 2 ? pair_limit : 2;
  // Pair paths exist only with two groups and are limited by both the channel count and two slots:
  // four channels with a pair_limit of 3 give two pairs and six paths.
  z->pairs = groups >= 2 ? (channels < pl ? channels : pl) : 0;
  if (z->pairs < 0) z->pairs = 0;
  z->paths = groups <= 0 ? 0 : channels + z->pairs;
  z->maxtaps = 0;
  for (int32_t p = 0; p < z->paths; ++p) {
    // Path numbers are dense but slots are not: main paths use slots 0 to channels - 1 and pairs
    // start at slot 4, so with two channels the third path is slot 4.
    const int32_t taps = entry_of(cfg, p < channels ? p : 4 + (p - channels))[0];
    if (taps < 1 || taps > VPB_LEC_MAX_TAPS) return -5;
  }
  for (int32_t c = 0; c < channels; ++c) {
    const int32_t taps = entry_of(cfg, c)[0];
    if (taps > z->maxtaps) z->maxtaps = taps;
  }
  const int32_t r = z->refs > 0 ? z->refs : 0;
  // A history holds the span less one older samples, the delay, and one full frame. This is
  // exactly the end of the region update_history writes with the longest frame, so any change
  // there has to be made here too.
  z->h1 = round8(2 * (z->maxtaps + (t + VPB_LEC_FRAME_MAX) * z->copies - 1));
  z->h2 = groups >= 2 ? round8(2 * ((t + VPB_LEC_FRAME_MAX) * z->copies - 1 + cfg->f[202])) : 0;
  int32_t total = kTopBytes;
  for (int32_t p = 0; p < z->paths; ++p) {
    const int32_t idx = p < channels ? p : 4 + (p - channels);
    const int32_t tb = round8(4 * entry_of(cfg, idx)[0]);
    // Per path and reference there are background and foreground taps, and per path three frame
    // buffers: two estimates and the background error. The shadow taps are added on the next line.
    total += kPathBytes + 2 * r * tb + 3 * z->fb;
    total += kShadowBytes + r * tb;
  }
  total += kRefBytes * r * (groups >= 2 ? 2 : 1);
  total += r * (z->h1 + z->h2);
  z->total = total;
  return 0;
}

}  // namespace

extern "C" {

int32_t vpb_lec_init(const vpb_lec_cfg_t* cfg, vpb_lec_state_t* st, int32_t channels,
                     int32_t groups, int32_t ref_first, int32_t ref_end, int32_t extra_delay,
                     int32_t pair_limit, int32_t energy_len, int32_t dual) {
  if (cfg == nullptr) return -1;
  Sizes z;
  const int32_t rc =
      compute_sizes(cfg, channels, groups, ref_first, ref_end, extra_delay, pair_limit, dual, &z);
  if (rc != 0) return rc;
  // A null state asks for the size only. The caller then allocates at least that many bytes and
  // calls again with the same arguments, and the second call returns 0.
  if (st == nullptr) return z.total;
  uint8_t* base = (uint8_t*)st;
  // Taps, counters, smoothed energies and histories all start from this zero fill, and pointers
  // for paths or references that are not laid out stay null, which vpb_lec_process tests for.
  memset(base, 0, (size_t)z.total);
  const int32_t r = z.refs > 0 ? z.refs : 0;
  st->refs = (int16_t)z.refs;
  st->ref_first = (int16_t)ref_first;
  st->ref_end = (int16_t)ref_end;
  st->extra_delay = extra_delay;
  st->frame_len = 160;
  int16_t es = -1;
  // The shift is the whole part of log2(energy_len): 160 gives 7, since 128 fits and 256 does not.
  // A length below 1 gives -1.
  if (energy_len >= 1) {
    es = 0;
    while (((int32_t)2 << es) <= energy_len && es < 30) ++es;
  }
  st->energy_shift = es;
  st->pair_count = (int16_t)(z.refs > 0 ? (pair_limit < 2 ? pair_limit : 2) : 0);
  st->paths = (int16_t)z.paths;
  uint8_t* at = base + kTopBytes;
  for (int32_t p = 0; p < z.paths; ++p) {
    const int32_t idx = p < channels ? p : 4 + (p - channels);
    const int16_t* e = entry_of(cfg, idx);
    const int32_t taps = e[0];
    const int32_t tb = round8(4 * taps);
    vpb_lec_path_t* path = (vpb_lec_path_t*)at;
    at += kPathBytes;
    st->path[idx] = path;
    // The record points into itself, and the block is full of such absolute pointers, so an
    // initialised state cannot be moved or copied to another address.
    path->filter = &path->filt;
    path->filt.bits = tap_bits(taps);
    for (int32_t k = 0; k < r; ++k) {
      path->filt.bg[k] = (int32_t*)at;
      at += tb;
      path->filt.fg[k] = (int32_t*)at;
      at += tb;
    }
    path->est_fg = (int16_t*)at;
    at += z.fb;
    path->est_bg = (int16_t*)at;
    at += z.fb;
    path->err = (int16_t*)at;
    at += z.fb;
    vx_minwin_init(&path->level.tracker, e[25], e[26]);
    path->init24 = e[24];
    path->init35 = e[35];
    path->xfer.factor = e[35];
  }
  for (int32_t p = 0; p < z.paths; ++p) {
    const int32_t idx = p < channels ? p : 4 + (p - channels);
    const int32_t taps = entry_of(cfg, idx)[0];
    vpb_lec_shadow_t* sh = (vpb_lec_shadow_t*)at;
    at += kShadowBytes;
    st->shadow[idx] = sh;
    sh->taps = (int16_t)taps;
    for (int32_t k = 0; k < r; ++k) {
      sh->shadow[k] = (int32_t*)at;
      at += round8(4 * taps);
    }
  }
  for (int32_t g = 0; g < (groups >= 2 ? 2 : 1); ++g) {
    for (int32_t k = 0; k < r; ++k) {
      vpb_lec_ref_t* rr = (vpb_lec_ref_t*)at;
      at += kRefBytes;
      // The first history spans the longest main filter because all main paths share it; shorter
      // filters later start further into it. The second takes its span from the configuration.
      rr->span = g == 0 ? z.maxtaps : cfg->f[202];
      (g == 0 ? st->hist1 : st->hist2)[k] = rr;
    }
  }
  for (int32_t g = 0; g < (groups >= 2 ? 2 : 1); ++g) {
    for (int32_t k = 0; k < r; ++k) {
      (g == 0 ? st->hist1 : st->hist2)[k]->hist = (int16_t*)at;
      at += g == 0 ? z.h1 : z.h2;
    }
  }
  return 0;
}

void vpb_lec_path_stats(const int16_t* c, vpb_lec_xfer_t* t, const vpb_lec_stats_t* s) {
  const int32_t sh = c[2];
  t->w1 = sm(t->w1, s->s[1], sh);
  t->w2 = sm(t->w2, s->s[0], sh);
  t->w0 = sm(t->w0, s->s[2], sh);
  // The absolute value and the added constant form the denominator of the ratio, and both flag
  // tests compare b with a fraction of this same a.
  const int32_t a = vxf_sat32((int64_t)vxf_abs32(t->w0) + word32(c + 6));
  const int32_t b = vxf_sat32((int64_t)q15(t->factor, t->w2) + a - t->w1);
  t->ratio = vx_div_q32(b, a, 0);
  t->flag1 = q15(c[0], a) > b ? 1 : 0;
  if (q15(c[1], a) > b) {
    t->flag2 = 1;
    if (t->run < 32767) ++t->run;
  } else {
    // Level and threshold are both 0, so the detector cannot take its loud branch and does just
    // the release part: reload the hang after a long enough run, then count it down. The loud part
    // is the branch above.
    vpb_hangover_cfg_t hc = {0, c[3], c[4]};
    vpb_hangover_t h = {t->run, t->hang, t->flag2, 0};
    vpb_hangover_update(&hc, &h);
    t->run = h.run;
    t->hang = h.hang;
    t->flag2 = h.flag;
    // In this branch flag1 follows the hangover flag, so the comparison made for it earlier stands
    // only while the second threshold is also met.
    t->flag1 = h.flag;
  }
}

}  // extern "C"

namespace {

// The transfer rules of a path after its frame (both drivers). flagged: bit r
// set for the references whose taps take part in a copy.
void transfer_rules(const vpb_lec_call_t* c, int32_t refs, uint32_t flagged) {
  const int16_t* f = c->entry;
  vpb_lec_filter_t* fl = c->filter;
  const int32_t* s = c->stats->s;
  const int32_t taps = f[0];
  const int32_t n = c->frame_len;
  fl->active = vxf_sat32((int64_t)fl->active + 1);
  // The new smoothed energies stay in locals until the end of the function, while every test below
  // already uses them. In the statistics, index 0 is reference energy, 1 background error, 2
  // microphone times background error, 3 foreground error and 4 microphone energy.
  const int32_t m2 = sm(fl->mic, s[4], f[7]);
  const int32_t eb2 = sm(fl->eb, s[1], f[7]);
  const int32_t ef2 = sm(fl->ef, s[3], f[7]);
  // The floors are per-sample amplitudes turned into frame energies. The shift by 4 matches
  // stat_out, without which they could not be added to the statistics.
  const int32_t f10 = vxf_sat32((int64_t)n * (vxf_mul16(f[10], f[10]) >> 4));
  const int32_t f20 = vxf_sat32((int64_t)n * (vxf_mul16(f[20], f[20]) >> 4));
  const bool good = (int64_t)eb2 + f10 < (((int64_t)f[8] * ((int64_t)m2 + f10)) >> 15);
  const bool flag1 = c->xfer->flag1 != 0;
  const bool better = eb2 < q15(f[9], ef2);
  fl->good = good;
  fl->no_flag1 = !flag1;
  fl->better = better;
  // The score counts how many of three conditions hold: good, flag1 clear, and better. With the
  // default f[11] of 2, any two of them make the frame a candidate.
  const int32_t score = (good ? (flag1 ? 1 : 2) : (flag1 ? 0 : 1)) + (better ? 1 : 0);
  auto copy = [&](int16_t mark, bool all) {
    for (int32_t r = 0; r < refs; ++r) {
      if (((flagged >> r) & 1u) != 0) vx_move32(fl->bg[r], fl->fg[r], taps);
    }
    // The output frame switches to the background error together with the taps, so the samples
    // handed on fit the filter that is now in the foreground.
    vx_move16(c->err, c->mic, n);
    for (int32_t r = 0; r < refs; ++r) {
      // Marks add up over the frame's rules: 1 for a scored transfer, 2 for start-up, 4 for
      // divergence, and path_select adds 8. The sum tells which rules fired.
      if (all || ((flagged >> r) & 1u) != 0) fl->mark[r] = (int16_t)(fl->mark[r] + mark);
    }
  };
  if (f[11] > score) {
    fl->candidates = 0;
    if (c->xfer->counter == 0) c->xfer->factor = f[35];
  } else {
    fl->candidates = vxf_sat32((int64_t)fl->candidates + 1);
    // With f[12] = 2 the first passing frame only counts and the second copies. The count then
    // steps back to 1, so each further passing frame copies at once, until a failing one clears
    // it.
    if (fl->candidates >= f[12]) {
      copy(1, true);
      fl->candidates -= 1;
      // Frames whose background error is below f[38] / 32768 of the microphone, about a tenth by
      // default, drive the counter up. At f[39] the factor becomes 0 and the counter is held one
      // below, so the next deep frame repeats this. The factor returns to f[35] only on a low
      // score with the counter at exactly 0.
      if (eb2 < q15(f[38], m2)) {
        c->xfer->counter = vxf_sat16((int32_t)c->xfer->counter + 1);
        if (c->xfer->counter >= f[39]) {
          c->xfer->counter = (int16_t)(c->xfer->counter - 1);
          c->xfer->factor = 0;
        }
      } else {
        c->xfer->counter = vxf_sat16((int32_t)c->xfer->counter - 1);
      }
    }
  }
  // During the first active frames the foreground follows the background every time, whatever the
  // score says.
  if (c->active_count < f[13]) copy(2, false);
  // This is the case where the foreground adds energy while the background clearly removes it.
  // With f[21] = 3 the third such frame copies, and because the count stays at 3, following ones
  // copy too; each normal frame takes one off.
  if (vxf_sat32((int64_t)s[4] + f20) < q15(f[18], s[3]) && s[1] < q15(f[19], s[4])) {
    if (fl->diverge < f[21]) ++fl->diverge;
    if (f[21] > 0 && fl->diverge == f[21]) copy(4, false);
  } else if (fl->diverge > 0) {
    --fl->diverge;
  }
  fl->eb = eb2;
  fl->ef = ef2;
  fl->mic = m2;
}

int32_t step_exponent(const vpb_lec_call_t* c) {
  const int16_t* f = c->entry;
  // With an energy shift of 7, 128 taps (8 bits) and the default f[1] = 14 and f[6] = 4, the
  // exponent is -8 - 7 - 8 + 14 - 4 = -13. The line below lowers it by f[2], to -14, so the step
  // is halved.
  int32_t mu = -8 - c->delay_term - c->filter->bits + f[1] - f[6];
  if (c->xfer->flag1 != 0 && c->active_count >= f[14] && c->choice == 0) mu -= f[2];
  return mu;
}

int32_t reg_energy(const vpb_lec_call_t* c) {
  // The regulariser gets the same down-shift as the window energies it is added to: 2^20 with 8
  // bits becomes 4096. It keeps the divisor of the step above zero when the reference is silent.
  return vxf_shl32(word32(c->entry + 16), -c->filter->bits);
}

int32_t window_energy(const int16_t* x, int32_t n, int32_t b, int32_t e) {
  for (int32_t i = 0; i < n; ++i) e = vxf_sat32((int64_t)e + vxf_shl32(vxf_mul16(x[i], x[i]), -b));
  return e;
}

}  // namespace

extern "C" {

void vpb_lec_filter_one_ref(const vpb_lec_call_t* c, int32_t span, const int16_t* hist) {
  const int16_t* f = c->entry;
  vpb_lec_filter_t* fl = c->filter;
  // The kernels work on whole groups of four taps; a partial last group is
  // left out (its taps stay as they are). A history shorter than the taps
  // (the second history spans X2) limits the filter to what it holds.
  const int32_t taps = (f[0] < span ? f[0] : span) & ~3;
  const int32_t n = c->frame_len;
  const int32_t b = fl->bits;
  // For sample k the filter covers x[k] to x[k + taps - 1], the last being the newest. Starting at
  // span - taps lines up the newest samples of filters that are shorter than the shared history.
  const int16_t* x = hist + span - taps;
  int32_t e_run = reg_energy(c);
  if (c->active) e_run = window_energy(x, taps - 1, b, e_run);
  const int32_t mu = step_exponent(c);
  const int32_t t4 = taps;
  swap_layout(fl->bg[0], t4);
  swap_layout(fl->fg[0], t4);
  int64_t sums[5] = {0, 0, 0, 0, 0};
  const int32_t a = f[15];
  // Without reference activity both filters still run and produce output, but no taps change and
  // the transfer rules are skipped.
  if (!c->active) {
    const int32_t qs = f[6] - 15 - a;
    for (int32_t k = 0; k < n; ++k) {
      const int16_t* u = x + k - 1;
      int64_t yb64, yf64;
      vx_dot2_rev(&yb64, &yf64, fl->bg[0], fl->fg[0], u, t4);
      const int32_t yb = sat_shift64(yb64, qs), yf = sat_shift64(yf64, qs);
      // The microphone buffer is also the output buffer, so the sample is saved before it is
      // overwritten; the energy sums below still need the original.
      const int16_t m0 = c->mic[k];
      const int32_t mp = vxf_shl32(m0, 16 - a);
      const int32_t eb = vxf_sat32((int64_t)mp - yb), ef = vxf_sat32((int64_t)mp - yf);
      const int16_t eb16 = hi_out(eb, a), ef16 = hi_out(ef, a);
      c->mic[k] = ef16;
      c->err[k] = eb16;
      c->est_fg[k] = hi_out(yf, a);
      c->est_bg[k] = hi_out(yb, a);
      const int16_t xin = x[k + taps - 1];
      sums[0] += vxf_mul16(xin, xin);
      sums[1] += vxf_mul16(eb16, eb16);
      sums[2] += vxf_mul16(m0, eb16);
      sums[3] += vxf_mul16(ef16, ef16);
      sums[4] += vxf_mul16(m0, m0);
    }
  } else {
    const int16_t settings[5] = {(int16_t)a, (int16_t)t4, f[6], f[4], f[3]};
    vx_nlms_taps_t tp = {fl->bg[0], fl->fg[0], nullptr, fl->countdown};
    vx_nlms_frame_t fr = {c->mic, x, c->est_fg, c->est_bg, c->err, (int16_t)n, 0};
    const bool hold = c->pass == 1 && c->xfer->flag1 != 0;
    // On pass 1 a set flag1 freezes adaptation for this frame.
    fr.hold = hold ? 1 : 0;
    vx_nlms_state_t ns = {0, 0, e_run, (int16_t)b, (int16_t)mu, f[5]};
    vx_nlms_block(settings, &tp, &fr, sums, &ns);
    // The update from the frame's last sample is still outstanding after the block, since there is
    // no next sample to carry it. A held frame applies it with a step of 0.
    if (n > 0) vx_nlms_update2(tp.pending, x + n - 2, t4, hold ? 0 : ns.m, ns.s);
    fl->countdown = tp.countdown;
  }
  swap_layout(fl->bg[0], t4);
  swap_layout(fl->fg[0], t4);
  // The statistics must be stored before transfer_rules runs, as it reads them from the call
  // record.
  for (int32_t i = 0; i < 5; ++i) c->stats->s[i] = stat_out(sums[i]);
  fl->mark[0] = 0;
  if (!c->active) {
    fl->good = fl->no_flag1 = fl->better = 0;
    return;
  }
  transfer_rules(c, 1, 1u);
}

void vpb_lec_filter_multi_ref(const vpb_lec_call_t* c, vpb_lec_ref_t* const* refs,
                              int32_t ref_first, int32_t ref_end) {
  const int16_t* f = c->entry;
  vpb_lec_filter_t* fl = c->filter;
  int32_t taps = f[0];
  for (int32_t r = 0; r < ref_end - ref_first && r < VPB_LEC_MAX_REFS; ++r) {
    // All references share one tap count, so the shortest history decides it for the whole filter.
    if (refs[r]->span < taps) taps = refs[r]->span;
  }
  taps &= ~3;
  const int32_t t4 = taps;
  const int32_t n = c->frame_len;
  const int32_t b = fl->bits;
  int32_t nr = ref_end - ref_first;
  if (nr > VPB_LEC_MAX_REFS) nr = VPB_LEC_MAX_REFS;
  if (nr < 0) nr = 0;
  const int16_t* x[VPB_LEC_MAX_REFS];
  int32_t er[VPB_LEC_MAX_REFS];
  bool flag[VPB_LEC_MAX_REFS];
  uint32_t flagged = 0;
  for (int32_t r = 0; r < nr; ++r) {
    x[r] = refs[r]->hist + refs[r]->span - taps;
    flag[r] = refs[r]->det.flag != 0;
    // Only references whose detector is on adapt, count in the step's energy and take part in tap
    // copies. The others are still filtered, so their echo stays in the estimate.
    if (flag[r]) flagged |= 1u << r;
    er[r] = reg_energy(c);
    if (flag[r]) er[r] = window_energy(x[r], taps - 1, b, er[r]);
    swap_layout(fl->bg[r], t4);
    swap_layout(fl->fg[r], t4);
  }
  const int32_t base = step_exponent(c);
  const int32_t a = f[15];
  const int32_t qs = f[6] - 15 - a;
  int16_t step = 0;
  int32_t sexp = 0;
  bool fg_role = false;
  int16_t period = fl->countdown;
  int64_t sums[5] = {0, 0, 0, 0, 0};
  for (int32_t k = 0; k < n; ++k) {
    const int16_t m0 = c->mic[k];
    const int32_t mp = vxf_shl32(m0, 16 - a);
    int64_t yb64 = 0, yf64 = 0;
    for (int32_t r = 0; r < nr; ++r) {
      const int16_t* u = x[r] + k - 1;
      int64_t ya, yv;
      // Each sample's step is applied together with the next sample's dot product. At k = 0
      // nothing is outstanding, because the previous frame finished its own last update after the
      // loop.
      if (k > 0 && flag[r]) {
        // fg_role still describes the previous sample here, as it is set further down. It picks
        // the tap set that the outstanding step belongs to, and the two products are then routed
        // back to their own sums.
        int32_t* w = fg_role ? fl->fg[r] : fl->bg[r];
        const int32_t* v = fg_role ? fl->bg[r] : fl->fg[r];
        vx_nlms_upd_dot_sh(&ya, &yv, w, v, u, step, t4, sexp);
        if (fg_role) {
          yf64 += ya;
          yb64 += yv;
        } else {
          yb64 += ya;
          yf64 += yv;
        }
      } else {
        vx_dot2_rev(&ya, &yv, fl->bg[r], fl->fg[r], u, t4);
        yb64 += ya;
        yf64 += yv;
      }
    }
    const int32_t yb = sat_shift64(yb64, qs), yf = sat_shift64(yf64, qs);
    const int32_t eb = vxf_sat32((int64_t)mp - yb), ef = vxf_sat32((int64_t)mp - yf);
    const int16_t eb16 = hi_out(eb, a), ef16 = hi_out(ef, a);
    c->mic[k] = ef16;
    c->err[k] = eb16;
    c->est_fg[k] = hi_out(yf, a);
    c->est_bg[k] = hi_out(yb, a);
    if (c->active) {
      bool boundary = false;
      // With f[3] = 4 and a countdown of 0, sample 0 adapts the foreground, samples 1 to 3 the
      // background, and sample 4 the foreground again. The countdown is kept across frames, and
      // f[3] = 0 leaves the foreground to copies alone.
      if (f[3] > 0) {
        if (period > 0) {
          --period;
        } else {
          boundary = true;
          period = (int16_t)(f[3] - 1);
        }
      }
      fg_role = boundary;
      int32_t q = 0, sh = 0;
      for (int32_t r = 0; r < nr; ++r) {
        if (!flag[r]) continue;
        const int16_t in = x[r][k + taps - 1], out = x[r][k];
        // The newest sample joins before the division and the oldest leaves after it, so between
        // samples the energy covers taps - 1 samples. That is why the window before the loop is
        // summed over taps - 1.
        er[r] = vxf_sat32((int64_t)er[r] + vxf_shl32(vxf_mul16(in, in), -b));
        const int32_t before = q;
        q = vxf_wrap_add(q, er[r] >> sh);
        // A negative sum means the addition wrapped, so it is redone at half scale. Two energies
        // of 0x60000000 wrap; with sh = 1 they give 0x30000000 + 0x30000000 = 0x60000000, and sexp
        // later makes up for the lost bit.
        if (q < 0) {
          ++sh;
          q = vxf_wrap_add(vxf_sat32((int64_t)before >> 1), er[r] >> sh);
        }
        er[r] = vxf_sat32((int64_t)er[r] - vxf_shl32(vxf_mul16(out, out), -b));
      }
      int16_t e = 0;
      const int32_t mq = vx_div_bfp32(vxf_shl32(boundary ? ef : eb, a), q, &e);
      step = vxf_sat16(-(int32_t)vxf_round16(mq));
      sexp = base - sh + e;
      if (boundary) {
        // Foreground steps are weaker by f[4] bits and have an upper limit on the exponent, which
        // background steps do not.
        sexp -= f[4];
        if (sexp > f[5]) sexp = f[5];
      }
    }
    for (int32_t r = 0; r < nr; ++r) {
      const int16_t in = x[r][k + taps - 1];
      sums[0] += vxf_mul16(in, in);
    }
    sums[1] += vxf_mul16(eb16, eb16);
    sums[2] += vxf_mul16(m0, eb16);
    sums[3] += vxf_mul16(ef16, ef16);
    sums[4] += vxf_mul16(m0, m0);
  }
  fl->countdown = period;
  const bool hold = c->pass == 1 && c->xfer->flag1 != 0;
  for (int32_t r = 0; r < nr; ++r) {
    if (flag[r] && n > 0 && c->active) {
      // Completes the last sample's update while the taps are still in kernel order, so it has to
      // come before the layout is swapped back.
      vx_nlms_update2(fg_role ? fl->fg[r] : fl->bg[r], x[r] + n - 2, t4, hold ? 0 : step, sexp);
    }
    swap_layout(fl->bg[r], t4);
    swap_layout(fl->fg[r], t4);
  }
  for (int32_t i = 0; i < 5; ++i) c->stats->s[i] = stat_out(sums[i]);
  for (int32_t r = 0; r < nr; ++r) fl->mark[r] = 0;
  if (!c->active) {
    fl->good = fl->no_flag1 = fl->better = 0;
    return;
  }
  transfer_rules(c, nr, flagged);
}

}  // extern "C"

namespace {

void path_select(const int16_t* bb, vpb_lec_shadow_t* h, vpb_lec_filter_t* fl,
                 const vpb_lec_stats_t* s, bool active, int32_t refs) {
  h->m = sm(h->m, s->s[4], bb[0]);
  h->ef = sm(h->ef, s->s[3], bb[0]);
  h->eb = sm(h->eb, s->s[1], bb[0]);
  int32_t total = 0;
  if (active) {
    // Both conditions are needed: the scaled foreground error exceeds the microphone, and it also
    // exceeds the background error.
    const bool diverged = q15(bb[1], h->ef) > h->m && q15(bb[1], h->ef) > h->eb;
    total = diverged ? 1 : 0;
    for (int32_t r = 0; r < refs; ++r) {
      // The detector works on a temporary record, so its two counters are loaded here and must be
      // written back after the call to last beyond this frame.
      vx_pcd_t d = {h->m, h->eb, h->shadow[r], h->taps, h->count[r][0], h->count[r][1]};
      total += vx_path_change_detect(&d, bb + 3, fl->bg[r], fl->fg[r]);
      h->count[r][0] = d.c1;
      h->count[r][1] = d.c2;
    }
    total = (int16_t)total;
  }
  if (total != 0) {
    // The choice is the number of detections in this frame, then -1 for bb[2] further frames, then
    // 0. The frame process only tests for non-zero, while the step exponent drops its reduction
    // for any non-zero value.
    h->hang = bb[2];
    h->choice = (int16_t)total;
  } else if (h->hang > 0) {
    --h->hang;
    h->choice = -1;
  } else {
    h->choice = 0;
  }
  for (int32_t r = 0; r < refs; ++r) {
    // A bb[9] of 0 turns this off. Otherwise enough counted frames put the shadow taps back into
    // the foreground of that reference alone.
    if (bb[9] > 0 && h->count[r][0] >= bb[9]) {
      vx_move32(h->shadow[r], fl->fg[r], h->taps);
      fl->mark[r] = (int16_t)(fl->mark[r] + 8);
    }
  }
}

int64_t energy64(const int16_t* x, int32_t n) {
  int64_t e = 0;
  for (int32_t i = 0; i < n; ++i) e += vxf_mul16(x[i], x[i]);
  return e;
}

inline bool at_limit(int16_t v) { return v == INT16_MAX || v == INT16_MIN; }

// A sample of `out` at either end of the 16-bit range where `in` is not.
bool saturates(const int16_t* out, const int16_t* in, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (at_limit(out[i]) && !at_limit(in[i])) return true;
  }
  return false;
}

// Frames in a row with both filters 6 dB or more above the microphone after
// which a path has diverged and starts again from zero taps (half a second
// of 10 ms frames: a long filter still converging can run above the
// microphone for a few frames and recovers by itself).
constexpr int32_t kDivergedFrames = 25;

// The output of a path never holds more than its microphone: a frame whose
// echo-cancelled signal (the foreground error) is louder than the
// microphone's, or saturates where the microphone does not, takes the
// background error when that is not louder than the microphone, else the
// microphone itself (the taps and the echo estimate stay for the transfer
// rules and the estimate choice to judge). A path whose two filters both stay 6 dB above the
// microphone for kDivergedFrames frames has diverged: every tap set of it
// (background, foreground, shadow) and its smoothed energies start again
// from zero. mic: the frame as it came in.
void guard_output(vpb_lec_path_t* p, vpb_lec_shadow_t* h, int16_t* out, const int16_t* mic,
                  int32_t n, int32_t refs, int32_t taps) {
  if (n <= 0) return;
  vpb_lec_filter_t* fl = p->filter;
  const int64_t e_mic = energy64(mic, n);
  const int64_t e_fg = energy64(out, n);
  const int64_t e_bg = energy64(p->err, n);
  // Louder than the microphone in a way that is not chance: by 1 dB in the
  // frame, or at all while the smoothed foreground error (the transfer
  // rules' Ef, which only moves while the reference is active) stands above
  // the smoothed microphone energy. Near-end talk over a filter that helps
  // makes single frames come out a little louder now and then.
  const bool persistent = fl->ef > fl->mic;
  // When the microphone frame is silent its energy is 0, so any non-zero output counts as bad and
  // gets replaced.
  const bool fg_bad =
      e_fg > e_mic + e_mic / 4 || (persistent && e_fg > e_mic) || saturates(out, mic, n);
  const bool bg_ok = e_bg <= e_mic && !saturates(p->err, mic, n);
  const bool diverged = e_fg > 4 * e_mic && e_bg > 4 * e_mic;
  h->diverged = diverged ? vxf_sat32((int64_t)h->diverged + 1) : 0;
  // Leaving here cannot skip a due restart: a diverged frame has an error above four times the
  // microphone energy, which is already enough to make fg_bad true.
  if (!fg_bad) return;
  if (bg_ok) {
    vx_move16(p->err, out, n);
    // The estimate moves with the error so the two buffers still describe the same filter.
    vx_move16(p->est_bg, p->est_fg, n);
  } else {
    vx_move16(mic, out, n);
  }
  if (h->diverged >= kDivergedFrames) {
    for (int32_t r = 0; r < refs; ++r) {
      memset(fl->bg[r], 0, (size_t)taps * 4);
      memset(fl->fg[r], 0, (size_t)taps * 4);
      memset(h->shadow[r], 0, (size_t)h->taps * 4);
    }
    fl->eb = fl->ef = fl->mic = 0;
    fl->candidates = 0;
    fl->diverge = 0;
    h->m = h->ef = h->eb = 0;
    h->diverged = 0;
  }
}

void update_history(vpb_lec_ref_t* rr, int32_t l, int32_t old_len, const int16_t* in, int32_t n) {
  // With span 128, no delay and an old frame of 160, the last 127 samples move to the front and
  // the new frame starts at index 127. The distance is the previous frame's length, since frames
  // may differ in size, and the regions can overlap.
  const int32_t keep = l - 1 + rr->span;
  if (keep > 0 && old_len > 0) memmove(rr->hist, rr->hist + old_len, (size_t)keep * 2);
  memcpy(rr->hist + rr->span - 1 + l, in, (size_t)n * 2);
}

}  // namespace

extern "C" {

void vpb_lec_process(const vpb_lec_cfg_t* cfg, vpb_lec_state_t* st, vpb_lec_frame_t* mic,
                     const vpb_lec_frame_t* ref, int32_t main_channel, int32_t dual,
                     int16_t* scratch) {
  const int16_t* g = cfg->f;
  const bool one_ref = st->ref_first == 0 && st->ref_end == 1;
  const int32_t copies = dual ? 2 : 1;
  memset(scratch, 0, (size_t)(VPB_LEC_FRAME_MAX * 2 * copies));
  // Must be read before the new length is stored, because the histories are shifted by the old
  // one.
  const int32_t old_len = st->frame_len;
  // A frame never exceeds the buffers laid out for it.
  int32_t n = ref->frame_len;
  if (n > VPB_LEC_FRAME_MAX * copies) n = VPB_LEC_FRAME_MAX * copies;
  if (n < 0) n = 0;
  st->frame_len = (int16_t)n;
  const bool second = mic->streams > 1 && ref->streams > 1;
  // This repeats the delay rule of compute_sizes. If the two differed, histories would be written
  // past the space laid out for them.
  int32_t t = (int32_t)g[8] + st->extra_delay;
  if (t < 0) t = 0;
  const int32_t l = t * copies;
  int32_t nr = st->refs > 0 ? st->refs : 0;
  const vpb_hangover_cfg_t c_h1 = vpb_hangover_cfg_at(g + 10), c_h2 = vpb_hangover_cfg_at(g + 14),
                           c_comb = vpb_hangover_cfg_at(g + 18),
                           c_new = vpb_hangover_cfg_at(g + 22);
  bool any1 = false, any2 = false, anyn = false, anyc = false;
  for (int32_t k = 0; k < nr; ++k) {
    const int16_t* in = ref->ch[st->ref_first + k];
    vpb_lec_ref_t* r1 = st->hist1[k];
    update_history(r1, l, old_len, in, n);
    // The energy is taken from span - 1, behind the delay, so the detector judges the samples the
    // filters use as newest in this frame and not those that just arrived.
    const int32_t e1 =
        vx_dot16_sat(r1->hist + r1->span - 1, r1->hist + r1->span - 1, n, st->energy_shift);
    r1->det.level = e1;
    vpb_hangover_update(&c_h1, &r1->det);
    if (r1->det.flag) r1->activity = vxf_sat32((int64_t)r1->activity + 1);
    int32_t e = e1;
    if (second && st->hist2[k] != nullptr) {
      vpb_lec_ref_t* r2 = st->hist2[k];
      update_history(r2, l, old_len, in + n, n);
      const int32_t e2 =
          vx_dot16_sat(r2->hist + r2->span - 1, r2->hist + r2->span - 1, n, st->energy_shift);
      r2->det.level = e2;
      vpb_hangover_update(&c_h2, &r2->det);
      if (r2->det.flag) r2->activity = vxf_sat32((int64_t)r2->activity + 1);
      e = vxf_sat32((int64_t)e1 + e2);
      any2 = any2 || r2->det.flag != 0;
    }
    for (int32_t j = 0; j < 2; ++j) {
      vpb_lec_det_t* d = &st->det[k][j];
      // The first detector of each reference sees both streams together, the second only the first
      // stream, each with its own thresholds.
      d->det.level = j == 0 ? e : e1;
      vpb_hangover_update(j == 0 ? &c_comb : &c_new, &d->det);
      if (d->det.flag) d->counter = vxf_sat32((int64_t)d->counter + 1);
    }
    any1 = any1 || r1->det.flag != 0;
    anyc = anyc || st->det[k][0].det.flag != 0;
    anyn = anyn || st->det[k][1].det.flag != 0;
  }
  st->flag_h1 = any1;
  st->flag_h2 = any2;
  st->flag_new = anyn;
  st->flag_comb = anyc;
  if (any1) st->active1 = vxf_sat32((int64_t)st->active1 + 1);
  if (any2) st->active2 = vxf_sat32((int64_t)st->active2 + 1);
  // In dual operation the second group has no activity of its own and takes over the count and
  // flag of the first.
  if (dual) {
    st->active2 = st->active1;
    st->flag_h2 = st->flag_h1;
  }
  if (mic->count > VPB_LEC_MAX_CHANNELS) mic->count = VPB_LEC_MAX_CHANNELS;
  if (mic->count < 0) mic->count = 0;
  const int32_t nch = mic->count;
  // A main channel outside the paths drives no measures and no copies.
  if (main_channel < 0 || main_channel >= VPB_LEC_MAX_CHANNELS) main_channel = VPB_LEC_MAX_PATHS;
  vpb_lec_path_t* const main_path =
      main_channel < VPB_LEC_MAX_PATHS ? st->path[main_channel] : nullptr;
  const int32_t pass = cfg->path[main_channel != 0 ? 0 : 1][31];
  auto run_path = [&](int32_t idx, int16_t* samples, int32_t hist_group, bool copy_xfer) {
    vpb_lec_path_t* p = st->path[idx];
    if (p == nullptr) return;
    const int16_t* e = entry_of(cfg, idx);
    // Channels run in rising order, so those after the main channel get its values from this frame
    // and those before it get the ones from the last.
    if (copy_xfer && main_path != nullptr) p->xfer = main_path->xfer;
    // The drivers overwrite the samples in place. This copy is what the repeated passes start from
    // and what the guard compares the output with.
    memcpy(scratch, samples, (size_t)n * 2);
    vpb_lec_ref_t* const* hs = hist_group == 0 ? st->hist1 : st->hist2;
    const int32_t active_count = hist_group == 0 ? st->active1 : st->active2;
    // The initialisers follow the field order of vpb_lec_call_t. The choice at the end is last
    // frame's, as path_select runs after all paths.
    vpb_lec_call_t call = {e,
                           p->filter,
                           samples,
                           p->est_fg,
                           p->est_bg,
                           p->err,
                           hist_group == 0 ? any1 : (st->flag_h2 != 0),
                           active_count,
                           st->energy_shift,
                           n,
                           &p->stats,
                           e + 30,
                           &p->xfer,
                           pass,
                           st->shadow[idx]->choice};
    auto drive = [&]() {
      if (one_ref) {
        vpb_lec_filter_one_ref(&call, hs[0]->span, hs[0]->hist);
      } else {
        vpb_lec_filter_multi_ref(&call, hs, st->ref_first, st->ref_end);
      }
    };
    drive();
    // For active counts 1 to 14 with pass 0, the same frame is filtered three times from the
    // restored input, so the taps adapt on it repeatedly. Each run also counts in the transfer
    // rules.
    if (active_count >= 1 && active_count - 1 <= 13 && pass == 0) {
      call.pass = 0;
      for (int32_t rep = 0; rep < 2; ++rep) {
        memcpy(samples, scratch, (size_t)n * 2);
        drive();
      }
    }
    guard_output(p, st->shadow[idx], samples, scratch, n, nr, e[0]);
    // The flags set here act on the next frame's step size and transfers, since this frame's
    // filtering is done.
    vpb_lec_path_stats(e + 30, &p->xfer, &p->stats);
    const efnn_level_track_cfg_t lc = {e[22], e[23], p->init24};
    efnn_level_track_step(&lc, &p->level, p->stats.s);
  };
  if (nr > 0) {
    for (int32_t c = 0; c < nch; ++c) {
      const bool copy_xfer = c != main_channel && cfg->path[c][30] == 0;
      run_path(c, mic->ch[c], 0, copy_xfer);
    }
    const int32_t pairs = nch < st->pair_count ? nch : st->pair_count;
    // The second history is null unless two groups were laid out. Pair paths read the second
    // stream, which follows the first n samples in the same channel buffer.
    if (st->hist2[0] != nullptr) {
      for (int32_t c = 0; c < pairs; ++c) run_path(4 + c > 5 ? 5 : 4 + c, mic->ch[c] + n, 1, false);
    }
  }
  // End-of-frame measures of the main channel.
  const vpb_lec_path_t* mp = main_path;
  if (mp != nullptr) {
    const int32_t s3 = mp->stats.s[3], s4 = mp->stats.s[4];
    st->p4 = sm(st->p4, s4, g[26]);
    st->p3 = sm(st->p3, s3, g[26]);
    int32_t l3 = 0;
    // The added 168 keeps both arguments of the logarithm above zero in silence.
    const int32_t l4 = vx_log_q32_pair(vxf_sat32((int64_t)st->p4 + 168),
                                       vxf_sat32((int64_t)st->p3 + 168), 0, 0, 4, 4932, &l3);
    const int32_t d = vxf_sat32(2 * (int64_t)vxf_rnd(vxf_sat32((int64_t)l4 - l3), 20480));
    const int32_t q = vx_div_q32(
        0x400000, vxf_sat32((int64_t)vx_pow2_q32(vxf_neg32(d), 7, 9, 11819) + 0x400000), 0);
    // The soft value is full scale less a quotient of the form K / (x + K), so it grows with x;
    // without an active reference it is forced to 0.
    st->soft = any1 ? (int16_t)(32767 - vxf_round16(q)) : (int16_t)0;
    st->q4 = sm(st->q4, s4, g[27]);
    st->q3 = sm(st->q3, s3, g[27]);
    // With g[28] at 16384 the flag needs the error below half the microphone energy: for 1000 it
    // must be under 500.
    st->main_flag = q15(g[28], st->q4) > st->q3 ? 1 : 0;
    const vpb_lec_path_t* p2 = dual ? mp : st->path[4];
    if (p2 != nullptr && (dual || st->hist2[0] != nullptr)) {
      st->q4b = sm(st->q4b, p2->stats.s[4], g[29]);
      st->q3b = sm(st->q3b, p2->stats.s[3], g[29]);
      st->second_flag = q15(g[30], st->q4b) > st->q3b ? 1 : 0;
    }
  }
  // Estimate choice per path.
  for (int32_t idx = 0; idx < VPB_LEC_MAX_PATHS; ++idx) {
    vpb_lec_path_t* p = st->path[idx];
    if (p == nullptr || st->shadow[idx] == nullptr) continue;
    vpb_lec_shadow_t* h = st->shadow[idx];
    path_select(g + 31, h, p->filter, &p->stats, any1, nr);
    // While a choice is pending, the estimate with more energy wins, so the background's replaces
    // the foreground's only when it is the louder.
    if (h->choice != 0 && n > 0 && energy64(p->est_fg, n) < energy64(p->est_bg, n)) {
      vx_move16(p->est_bg, p->est_fg, n);
    }
  }
}

}  // extern "C"

extern "C" {

// Defaults of the tuning values: reference detectors at about -60 dBFS with a
// 25-frame hangover, a normalised background step of about 1/4 (f1 with the
// frame's energy shift of 7), transfers when the background error is 3 dB
// under the microphone, divergence fallback after 3 frames, no shadow copies.
void vpb_lec_default_cfg(vpb_lec_cfg_t* cfg, int32_t taps) {
  // Whatever is not set below stays 0 and is meant as a value: no delay in g[8], no headroom shift
  // in f[15], and no foreground turns in f[3].
  memset(cfg, 0, sizeof(*cfg));
  int16_t* g = cfg->f;
  // Each row is read by vpb_hangover_cfg_at as low and high threshold word, hang length and
  // minimum run, so the thresholds are 1000. The order is first stream, second stream, combined,
  // and first stream again with a short hang.
  const int16_t det[4][4] = {{1000, 0, 25, 2}, {1000, 0, 25, 2}, {1000, 0, 25, 2}, {1000, 0, 5, 1}};
  for (int32_t d = 0; d < 4; ++d) {
    for (int32_t k = 0; k < 4; ++k) g[10 + 4 * d + k] = det[d][k];
  }
  g[26] = 4;
  g[27] = 4;
  g[28] = 16384;
  g[29] = 4;
  g[30] = 16384;
  const int16_t choice[10] = {3, 16384, 10, 3277, 3277, 8192, 4, 1638, 50, 0};
  for (int32_t k = 0; k < 10; ++k) g[31 + k] = choice[k];
  // This is the span of the second history. At 0 the second group's filters have no taps, so a
  // layout with two groups needs its own value here.
  g[202] = 0;
  for (int32_t p = 0; p < 5; ++p) {
    int16_t* f = cfg->path[p];
    // The cast does not check the range; vpb_lec_init rejects counts below 1 or above
    // VPB_LEC_MAX_TAPS.
    f[0] = (int16_t)taps;
    f[1] = 14;
    f[2] = 1;
    f[5] = 30;
    f[6] = 4; /* taps W = w 2^-27: fine steps, |W| < 16 */
    f[7] = 2;
    f[8] = 16384;
    f[9] = 26000;
    f[10] = 50;
    f[11] = 2;
    f[12] = 2;
    f[13] = 10;
    f[14] = 50;
    f[17] = 16; /* regulariser 2^20 */
    f[18] = 16384;
    f[19] = 16384;
    f[20] = 100;
    f[21] = 3;
    f[22] = 3;
    f[25] = 10;
    f[26] = 8;
    // vpb_lec_path_stats receives the row from word 30 on, so this is its smoothing shift c[2].
    f[32] = 3;
    f[38] = 3277;
    f[39] = 20;
  }
}

}  // extern "C"
