// SM SB quarter-band echo canceller, adaptive stage: per bin and channel of a
// quarter the two-set filter (held and adapted coefficients) with its NLMS
// update, the divergence control, the echo-cancelled output and the per-hop
// doubt, talk, quality and two-set controls.
#include <algorithm>
#include <cstring>

#include "smsb_internal.h"
#include "voice/smsb.h"
#include "vx_compat.h"

namespace {

using smsb::Sat32;
using smsb::Shift64;

constexpr int32_t kMaxAdaptHops = 4;
constexpr int32_t kInputShift = 0;  // built-in input shift s of the inline filter

inline int64_t SatAdd64(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}
inline int64_t Pow64(const int32_t* v) {
  return SatAdd64(static_cast<int64_t>(v[0]) * v[0], static_cast<int64_t>(v[1]) * v[1]);
}
inline int32_t Stat(int64_t v) { return Sat32(v >> 12); }
inline int32_t Smooth(int32_t x, int32_t word, int32_t shift) {
  const int32_t s = shift < 0 ? 0 : shift > 31 ? 31 : shift;
  return Sat32(static_cast<int64_t>(x) + ((static_cast<int64_t>(word) - x) >> s));
}
inline int64_t Q15(int32_t ratio, int64_t v) { return (static_cast<int64_t>(ratio) * v) >> 15; }

int32_t BandOf(const int16_t* edges, int32_t bands, int32_t k) {
  int32_t b = 0;
  while (b + 1 < bands && k >= edges[b]) ++b;
  return b;
}

// Where bin k's values of channel c sit in a band's per-bin arrays: every
// channel below the usable bin, the reference channel alone from there up.
int32_t Slot(int32_t off, int32_t c, int32_t below, int32_t channels) {
  return off < below ? off * channels + c : below * channels + (off - below);
}

struct Bin {
  const SmsbAdaptJob* job;
  SmsbAdaptiveStage* st;
  const SmsbBandRecord* rec;
  int32_t k, b, c, taps, refs, hops, slot, off;
  int32_t* held;     // held errors, per hop (complex)
  int32_t* adapted;  // adapted errors, per hop
  int32_t* estHeld;
  int32_t* estAdapted;
  int32_t* stats;
  int32_t* coefHeld;
  int32_t* coefAdapted;
  const SmsbActivityRecord* act[SMSB_MAX_CHANNELS];
  SmsbFilterRecord* fr;
};

// The inline filter of one bin and channel (32-bit coefficients).
void InlineFilter(Bin& n) {
  SmsbAdaptiveStage* st = n.st;
  const SmsbBandArrays& band = st->band[n.b];
  const int32_t L = n.taps;
  const int32_t stride = st->maxTaps[n.b] + st->hopMultiple - 1;
  const int32_t s = kInputShift;
  const int32_t a = n.rec->words[3];
  const int32_t ps = st->powerShift;
  const uint32_t counter = st->farCounters[n.k * st->references];
  const bool doubt = n.fr->shared.state != 0;
  const bool alt = doubt && n.fr->holdFlag == 0 &&
                   counter >= static_cast<uint32_t>(n.rec->words[18] < 0 ? 0 : n.rec->words[18]);
  const bool frozen = n.rec->words[4] == 0 && doubt;
  const int32_t stepShift = alt ? st->stepAlt[n.c * 8 + n.b] : st->stepMain[n.c * 8 + n.b];
  const int32_t* rows[SMSB_MAX_CHANNELS] = {};
  bool anyHop[SMSB_MAX_CHANNELS] = {};
  int64_t pj[SMSB_MAX_CHANNELS] = {};
  for (int32_t j = 0; j < n.refs; ++j) {
    rows[j] = band.farHistory + 2 * ((n.off * st->references + j) * stride);
    for (int32_t h = 0; h < n.hops; ++h) anyHop[j] = anyHop[j] || n.act[j]->flags[h] != 0;
    if (!anyHop[j]) continue;
    const int32_t fs = 2 * (ps + 15) - 31;
    pj[j] = SatAdd64(Shift64(static_cast<int64_t>(n.rec->items[n.b].floor), fs), 0);
    smsb_energy32(&pj[j], L, rows[j]);
  }
  for (int32_t h = 0; h < n.hops; ++h) {
    if (h > 0) {
      for (int32_t j = 0; j < n.refs; ++j) {
        if (!anyHop[j]) continue;
        pj[j] = SatAdd64(SatAdd64(pj[j], Pow64(rows[j] + 2 * (h - 1 + L))),
                         -Pow64(rows[j] + 2 * (h - 1)));
      }
    }
    int64_t P = 0;
    for (int32_t j = 0; j < n.refs; ++j) P = SatAdd64(P, pj[j]);
    P = Shift64(P, -(ps + 15));
    if (P > INT32_MAX) P >>= 1;
    const int32_t p32 = Sat32(P);

    int32_t* dh = n.held + 2 * h;
    const int32_t d[2] = {dh[0] >> s, dh[1] >> s};
    int64_t ya[2] = {0, 0}, yh[2] = {0, 0};
    for (int32_t j = 0; j < n.refs; ++j) {
      const int32_t* wa = n.coefAdapted + 2 * j * L;
      const int32_t* wh = n.coefHeld + 2 * j * L;
      for (int32_t t = 0; t < L; ++t) {
        const int32_t* x = rows[j] + 2 * (h + L - 1 - t);
        // x conj(w) = (xr wr + xi wi) + j (xi wr - xr wi)
        ya[0] = SatAdd64(ya[0], static_cast<int64_t>(x[0]) * wa[2 * t] +
                                    static_cast<int64_t>(x[1]) * wa[2 * t + 1]);
        ya[1] = SatAdd64(ya[1], static_cast<int64_t>(x[1]) * wa[2 * t] -
                                    static_cast<int64_t>(x[0]) * wa[2 * t + 1]);
        yh[0] = SatAdd64(yh[0], static_cast<int64_t>(x[0]) * wh[2 * t] +
                                    static_cast<int64_t>(x[1]) * wh[2 * t + 1]);
        yh[1] = SatAdd64(yh[1], static_cast<int64_t>(x[1]) * wh[2 * t] -
                                    static_cast<int64_t>(x[0]) * wh[2 * t + 1]);
      }
    }
    int32_t yA[2], yH[2], eA[2], eH[2];
    for (int i = 0; i < 2; ++i) {
      yA[i] = Sat32(Shift64(ya[i], a - 31 - s));
      yH[i] = Sat32(Shift64(yh[i], a - 31 - s));
      eA[i] = Sat32(Shift64(static_cast<int64_t>(d[i]) - yA[i], s));
      eH[i] = Sat32(Shift64(static_cast<int64_t>(d[i]) - yH[i], s));
    }
    const int32_t dFull[2] = {dh[0], dh[1]};
    dh[0] = eH[0];
    dh[1] = eH[1];
    n.adapted[2 * h] = eA[0];
    n.adapted[2 * h + 1] = eA[1];
    int32_t* oh = n.estHeld + 2 * h;
    int32_t* oa = n.estAdapted + 2 * h;
    oh[0] = Sat32(Shift64(yH[0], s));
    oh[1] = Sat32(Shift64(yH[1], s));
    oa[0] = Sat32(Shift64(yA[0], s));
    oa[1] = Sat32(Shift64(yA[1], s));

    if (!frozen) {
      int16_t er = 0, ei = 0;
      const vx_pair32_t m = vx_cdiv_real(eA[0], eA[1], p32, &er, &ei);
      for (int32_t j = 0; j < n.refs; ++j) {
        if (n.act[j]->flags[h] == 0) continue;
        smsb_cmac32_rev(n.coefAdapted + 2 * j * L, 1, rows[j] + 2 * (h + L - 1), L, m.first,
                        m.second, er + stepShift, ei + stepShift);
      }
    }
    if (h == n.hops - 1) {
      int64_t far = 0;
      for (int32_t j = 0; j < n.refs; ++j) far = SatAdd64(far, Pow64(rows[j] + 2 * (h + L - 1)));
      n.stats[0] = Stat(far);
      n.stats[1] = Stat(Pow64(eA));
      n.stats[2] =
          Stat(static_cast<int64_t>(eA[0]) * dFull[0] + static_cast<int64_t>(eA[1]) * dFull[1]);
      n.stats[3] = Stat(Pow64(eH));
      n.stats[4] = Stat(Pow64(dFull));
    }
  }
}

// The packed 16-bit coefficient form (feature bit 14): the sets hold one
// packed value a tap, both at the bin's block exponent (`coefExp`), brought
// to two bits of headroom before use. The bin's far history window is
// converted to packed values with one block exponent a far channel
// (`vx_cplx32_to_q15`) for the filter and the far powers (`smsb_energy16`);
// the update adds the step times the 32-bit history into the packed adapted
// set (`smsb_cmac16_rev`), its shift lowered by the sets' exponent.
constexpr int32_t kCoefHeadroom = 2;
constexpr int32_t kMaxTapsPacked = 80;
constexpr int32_t kMaxWindow = kMaxTapsPacked + kMaxAdaptHops - 1;

// The smallest headroom of the packed halves of n words (15 for zeros).
int32_t PackedHeadroom(const int32_t* w, int32_t n) {
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t re = vxf_re16(w[i]), im = vxf_im16(w[i]);
    m |= re < 0 ? ~re : re;
    m |= im < 0 ? ~im : im;
  }
  int32_t h = 15;
  while (h > 0 && (m >> (15 - h)) != 0) --h;
  return h;
}

// Both sets of the bin (n packed words each) brought to kCoefHeadroom bits
// of headroom at their shared exponent, kept at 0 or above: shifted left
// (finer) when they have more, right with rounding (coarser) when less.
void Renormalise(int32_t* held, int32_t* adapted, int32_t n, int16_t* exp) {
  const int32_t h = std::min(PackedHeadroom(held, n), PackedHeadroom(adapted, n));
  int32_t shift = h - kCoefHeadroom;
  if (shift > *exp) shift = *exp;
  if (shift == 0) return;
  const auto move = [shift](int32_t v) -> int16_t {
    if (shift > 0) return static_cast<int16_t>(v * (1 << shift));
    const int32_t r = -shift > 16 ? 16 : -shift;
    return vxf_sat16((static_cast<int64_t>(v) + (int64_t{1} << (r - 1))) >> r);
  };
  for (int32_t* set : {held, adapted}) {
    for (int32_t i = 0; i < n; ++i) {
      set[i] = vxf_pack16(move(vxf_re16(set[i])), move(vxf_im16(set[i])));
    }
  }
  *exp = static_cast<int16_t>(*exp - shift);
}

// The inline filter of one bin and channel on packed coefficients.
void InlineFilterPacked(Bin& n) {
  SmsbAdaptiveStage* st = n.st;
  const SmsbBandArrays& band = st->band[n.b];
  const int32_t L = n.taps;
  if (L > kMaxTapsPacked || n.refs > SMSB_MAX_CHANNELS) return;
  const int32_t stride = st->maxTaps[n.b] + st->hopMultiple - 1;
  const int32_t s = kInputShift;
  const int32_t a = n.rec->words[3];
  const int32_t ps = st->powerShift;
  const uint32_t counter = st->farCounters[n.k * st->references];
  const bool doubt = n.fr->shared.state != 0;
  const bool alt = doubt && n.fr->holdFlag == 0 &&
                   counter >= static_cast<uint32_t>(n.rec->words[18] < 0 ? 0 : n.rec->words[18]);
  const bool frozen = n.rec->words[4] == 0 && doubt;
  const int32_t stepShift = alt ? st->stepAlt[n.c * 8 + n.b] : st->stepMain[n.c * 8 + n.b];
  Renormalise(n.coefHeld, n.coefAdapted, L * n.refs, &n.fr->coefExp);
  const int32_t ew = n.fr->coefExp;
  const int32_t* rows[SMSB_MAX_CHANNELS] = {};
  int32_t window[SMSB_MAX_CHANNELS][kMaxWindow];
  int16_t wexp[SMSB_MAX_CHANNELS] = {};
  bool anyHop[SMSB_MAX_CHANNELS] = {};
  int64_t pj[SMSB_MAX_CHANNELS] = {};
  const int32_t span = L - 1 + n.hops;
  auto pow16 = [&](int32_t j, int32_t i) {
    int64_t e = 0;
    smsb_energy16(&e, window[j] + i, 1, nullptr);
    return Shift64(e, 2 * wexp[j]);
  };
  for (int32_t j = 0; j < n.refs; ++j) {
    rows[j] = band.farHistory + 2 * ((n.off * st->references + j) * stride);
    vx_cplx32_to_q15(rows[j], window[j], span, &wexp[j]);
    for (int32_t h = 0; h < n.hops; ++h) anyHop[j] = anyHop[j] || n.act[j]->flags[h] != 0;
    if (!anyHop[j]) continue;
    const int32_t fs = 2 * (ps + 15) - 31;
    int64_t e = 0;
    smsb_energy16(&e, window[j], L, nullptr);
    pj[j] = SatAdd64(Shift64(static_cast<int64_t>(n.rec->items[n.b].floor), fs),
                     Shift64(e, 2 * wexp[j]));
  }
  for (int32_t h = 0; h < n.hops; ++h) {
    if (h > 0) {
      for (int32_t j = 0; j < n.refs; ++j) {
        if (!anyHop[j]) continue;
        pj[j] = SatAdd64(SatAdd64(pj[j], pow16(j, h - 1 + L)), -pow16(j, h - 1));
      }
    }
    int64_t P = 0;
    for (int32_t j = 0; j < n.refs; ++j) P = SatAdd64(P, pj[j]);
    P = Shift64(P, -(ps + 15));
    if (P > INT32_MAX) P >>= 1;
    const int32_t p32 = Sat32(P);

    int32_t* dh = n.held + 2 * h;
    const int32_t d[2] = {dh[0] >> s, dh[1] >> s};
    int64_t yA[2] = {0, 0}, yH[2] = {0, 0};
    for (int32_t j = 0; j < n.refs; ++j) {
      const int32_t* wa = n.coefAdapted + j * L;
      const int32_t* wh = n.coefHeld + j * L;
      int64_t ya[2] = {0, 0}, yh[2] = {0, 0};
      for (int32_t t = 0; t < L; ++t) {
        const int32_t x = window[j][h + L - 1 - t];
        const int64_t xr = vxf_re16(x), xi = vxf_im16(x);
        // x conj(w) = (xr wr + xi wi) + j (xi wr - xr wi)
        ya[0] += xr * vxf_re16(wa[t]) + xi * vxf_im16(wa[t]);
        ya[1] += xi * vxf_re16(wa[t]) - xr * vxf_im16(wa[t]);
        yh[0] += xr * vxf_re16(wh[t]) + xi * vxf_im16(wh[t]);
        yh[1] += xi * vxf_re16(wh[t]) - xr * vxf_im16(wh[t]);
      }
      // Each far channel at its own window exponent.
      for (int i = 0; i < 2; ++i) {
        yA[i] = SatAdd64(yA[i], Shift64(ya[i], wexp[j] + ew + a - 31 - s));
        yH[i] = SatAdd64(yH[i], Shift64(yh[i], wexp[j] + ew + a - 31 - s));
      }
    }
    int32_t ya32[2], yh32[2], eA[2], eH[2];
    for (int i = 0; i < 2; ++i) {
      ya32[i] = Sat32(yA[i]);
      yh32[i] = Sat32(yH[i]);
      eA[i] = Sat32(Shift64(static_cast<int64_t>(d[i]) - ya32[i], s));
      eH[i] = Sat32(Shift64(static_cast<int64_t>(d[i]) - yh32[i], s));
    }
    const int32_t dFull[2] = {dh[0], dh[1]};
    dh[0] = eH[0];
    dh[1] = eH[1];
    n.adapted[2 * h] = eA[0];
    n.adapted[2 * h + 1] = eA[1];
    int32_t* oh = n.estHeld + 2 * h;
    int32_t* oa = n.estAdapted + 2 * h;
    oh[0] = Sat32(Shift64(yh32[0], s));
    oh[1] = Sat32(Shift64(yh32[1], s));
    oa[0] = Sat32(Shift64(ya32[0], s));
    oa[1] = Sat32(Shift64(ya32[1], s));

    if (!frozen) {
      int16_t er = 0, ei = 0;
      const vx_pair32_t m = vx_cdiv_real(eA[0], eA[1], p32, &er, &ei);
      for (int32_t j = 0; j < n.refs; ++j) {
        if (n.act[j]->flags[h] == 0) continue;
        smsb_cmac16_rev(n.coefAdapted + j * L, 1, rows[j] + 2 * (h + L - 1), L, m.first, m.second,
                        er + stepShift - ew, ei + stepShift - ew);
      }
    }
    if (h == n.hops - 1) {
      int64_t far = 0;
      for (int32_t j = 0; j < n.refs; ++j) far = SatAdd64(far, Pow64(rows[j] + 2 * (h + L - 1)));
      n.stats[0] = Stat(far);
      n.stats[1] = Stat(Pow64(eA));
      n.stats[2] =
          Stat(static_cast<int64_t>(eA[0]) * dFull[0] + static_cast<int64_t>(eA[1]) * dFull[1]);
      n.stats[3] = Stat(Pow64(eH));
      n.stats[4] = Stat(Pow64(dFull));
    }
  }
}

// The doubt test's regularisation on the scale of the bank's spectra. The
// forward transform is unnormalised, so a bin's power grows with the square
// of the transform length for the same sound: the setting is the one of the
// 8 kHz bank (129 bins, power shift 8) and follows the stage's power shift as
// the filter's regularisation floor does, 4 times a step. With the setting
// as it stands at every rate, the floor sat 15 dB lower against the signal
// at 48 kHz than at 8 kHz, and a loud far end put most of the low band in
// doubt.
int64_t DoubtRegularisation(const SmsbBandRecord& r, int32_t powerShift) {
  return Shift64(static_cast<int64_t>(r.doubtRegularisation), 2 * (powerShift - 8));
}

// The per-hop controls of one bin and channel.
void Controls(Bin& n, bool packed) {
  SmsbFilterRecord* fr = n.fr;
  const SmsbBandRecord& r = *n.rec;
  const int32_t* w = n.stats;
  const int64_t reg = DoubtRegularisation(r, n.st->powerShift);
  for (int32_t h = 0; h < n.hops; ++h) {
    bool farActive = false;
    for (int32_t j = 0; j < n.refs; ++j) farActive = farActive || n.act[j]->flags[h] != 0;
    // a. Doubt test.
    fr->doubtFar = Smooth(fr->doubtFar, w[0], r.words[16]);
    fr->doubtError = Smooth(fr->doubtError, w[1], r.words[16]);
    fr->doubtCross = Smooth(fr->doubtCross, w[2], r.words[16]);
    int64_t q = static_cast<int64_t>(fr->doubtCross) + reg;
    q = Sat32(q < 0 ? -q : q);
    const int32_t v = Sat32(Q15(fr->shared.farWeight, fr->doubtFar) + q - fr->doubtError);
    fr->doubtRatio = vx_div_nr_q32(v, static_cast<int32_t>(q), 0);
    fr->shared.state = static_cast<int16_t>(v < Q15(r.items[n.b].v[3], q));
    // b. Talk flag.
    if (v < Q15(r.words[5], q)) {
      if (fr->talkCount < 32767) ++fr->talkCount;
      fr->talkFlag = 1;
    } else {
      if (fr->talkCount > r.words[17]) fr->talkHang = r.words[11];
      fr->talkCount = 0;
      const int16_t on = fr->talkHang > 0 ? 1 : 0;
      fr->talkFlag = on;
      fr->shared.state = on;
      if (fr->talkHang > 0) --fr->talkHang;
    }
    // c. Quality flag.
    fr->qualityNear = Smooth(fr->qualityNear, w[4], r.words[21]);
    fr->qualityHeld = Smooth(fr->qualityHeld, w[3], r.words[21]);
    fr->qualityFlag = static_cast<int16_t>(fr->qualityHeld < Q15(r.words[0], fr->qualityNear));
    // d. Two-set control.
    fr->controlNear = Smooth(fr->controlNear, w[4], r.words[19]);
    fr->controlHeld = Smooth(fr->controlHeld, w[3], r.words[19]);
    fr->controlAdapted = Smooth(fr->controlAdapted, w[1], r.words[19]);
    const int64_t bound = Q15(r.words[1], fr->controlHeld);
    if (farActive && fr->controlNear < bound && fr->controlAdapted < bound) {
      fr->holdCount = r.words[20];
      fr->holdFlag = 1;
      if (fr->controlAdapted < Q15(r.words[2], fr->controlHeld)) fr->strongWin = 1;
      if (fr->strongWin != 0) {
        int32_t len = n.taps * n.refs;
        if (packed) len >>= 1;
        vx_copy64(n.coefAdapted, n.coefHeld, len);
        for (int32_t j = 0; j < n.refs; ++j) {
          fr->resetReason[j] = static_cast<int16_t>(fr->resetReason[j] + 8);
        }
      }
    } else {
      fr->strongWin = 0;
      fr->holdFlag = fr->holdCount > 0 ? 1 : 0;
      if (fr->holdCount > 0) --fr->holdCount;
    }
    if (fr->holdFlag != 0) {
      int32_t* oh = n.estHeld + 2 * h;
      const int32_t* oa = n.estAdapted + 2 * h;
      if (vx_cpower32(oa[0], oa[1]) > vx_cpower32(oh[0], oh[1])) {
        oh[0] = oa[0];
        oh[1] = oa[1];
      }
    }
    // e. Quarter counts, reference channel, last hop.
    if (h == n.hops - 1 && n.c == n.job->refChannel && n.job->stats != nullptr) {
      int16_t* cnt = n.job->stats->v;
      const int32_t region = n.k < n.job->f / 2 + 2 ? 0 : 1;
      bool hang = false;
      for (int32_t j = 0; j < n.refs; ++j) hang = hang || n.act[j]->activeHang != 0;
      cnt[0 + region] = static_cast<int16_t>(cnt[0 + region] + (farActive ? 1 : 0));
      cnt[2 + region] = static_cast<int16_t>(cnt[2 + region] + (fr->talkFlag != 0 ? 1 : 0));
      cnt[4] = static_cast<int16_t>(cnt[4] + (hang ? 1 : 0));
      cnt[5 + region] = static_cast<int16_t>(cnt[5 + region] + (fr->qualityFlag != 0 ? 1 : 0));
      cnt[7 + region] = static_cast<int16_t>(cnt[7 + region] + (fr->holdFlag != 0 ? 1 : 0));
    }
  }
}

}  // namespace

extern "C" void smsb_aec_adapt(const SmsbAdaptJob* job) {
  if (job == nullptr || job->params == nullptr || job->stage == nullptr ||
      job->spectra == nullptr) {
    return;
  }
  const SmsbAdaptiveParams* p = job->params;
  SmsbAdaptiveStage* st = job->stage;
  const int32_t hops = job->hops;
  const int32_t bands = static_cast<int32_t>(p->bandCount);
  if (hops > kMaxAdaptHops || hops < 1 || hops > st->hopMultiple) return;
  if (bands < 1 || bands > SMSB_MAX_BANDS) return;
  // Packed 16-bit coefficients (feature bit 14) with the stage's own filter
  // only: the whole-band filter keeps 32-bit ones.
  const bool packed = p->aecPath == 0 && job->flag14 != 0;
  const int32_t channels =
      job->processedChannels < st->nearChannels ? job->processedChannels : st->nearChannels;
  const int32_t refs = job->farChannels < st->references ? job->farChannels : st->references;
  if (channels < 1 || refs < 1) return;
  int32_t ref = job->refChannel;
  const bool select = job->selectionSwitch != 0 && p->aecPath == 0;
  if (select) {
    for (int32_t c = 0; c < channels && c < SMSB_MAX_CHANNELS; ++c) {
      if (job->selection[c] != 0) {
        ref = c;
        break;
      }
    }
  }
  const SmsbBandRecord& rec = p->bandRecords[0];
  SmsbDivergenceSettings ds;
  SmsbDivergenceLimits dl;
  smsb_divergence_settings(&rec, &ds, &dl);
  const auto diverge = refs > 1 ? smsb_divergence_multi : smsb_divergence_single;
  const int16_t* edges = st->edges[0];
  const int32_t usable = job->usableBins < st->usableBin ? job->usableBins : st->usableBin;
  const int32_t end = job->endBin < st->maxBin ? job->endBin : st->maxBin;
  const int32_t nc = st->nearChannels;

  for (int32_t k = job->firstBin < 0 ? 0 : job->firstBin; k < end; ++k) {
    const int32_t b = BandOf(edges, bands, k);
    const int32_t start = b == 0 ? 0 : edges[b - 1];
    const int32_t off = k - start;
    if (off >= st->historyWidth[b]) continue;
    SmsbBandArrays& band = st->band[b];
    const bool whole = p->aecPath != 0;
    SmsbBandWork* wk = band.work;
    if (whole && (wk == nullptr || wk->nearIn == nullptr || wk->errAdapted == nullptr)) continue;
    if (!whole && (band.coefHeld == nullptr || band.farHistory == nullptr)) continue;
    int32_t below = usable - start;
    below = below < 0 ? 0 : below > st->historyWidth[b] ? st->historyWidth[b] : below;
    const int32_t taps = st->maxTaps[b];
    for (int32_t c = 0; c < channels; ++c) {
      if (select && job->selection[c] == 0) continue;
      if (c != ref && k >= usable) continue;
      Bin n{};
      n.job = job;
      n.st = st;
      n.rec = &rec;
      n.k = k;
      n.b = b;
      n.c = c;
      n.taps = taps;
      n.refs = refs;
      n.hops = hops;
      n.off = off;
      n.slot = Slot(off, c, below, nc);
      n.fr = st->records[k * nc + c];
      for (int32_t j = 0; j < refs; ++j) n.act[j] = st->activity + (k * st->references + j);
      const int32_t v = n.slot * hops;
      int32_t heldLocal[2 * kMaxAdaptHops];
      int32_t adaptedLocal[2 * kMaxAdaptHops];
      const size_t coefAt =
          static_cast<size_t>(n.slot) * static_cast<size_t>(taps * refs) * (packed ? 1u : 2u);
      if (whole) {
        n.held = wk->nearIn + 2 * v;
        n.adapted = wk->errAdapted + 2 * v;
        n.estHeld = wk->estHeld + 2 * v;
        n.estAdapted = wk->estAdapted + 2 * v;
        n.stats = wk->stats + 5 * n.slot;
        n.coefHeld = wk->coefHeld + coefAt;
        n.coefAdapted = wk->coefAdapted + coefAt;
      } else {
        n.held = heldLocal;
        n.adapted = adaptedLocal;
        n.estHeld = band.estHeld + 2 * v;
        n.estAdapted = band.estAdapted + 2 * v;
        n.stats = band.stats + 5 * n.slot;
        n.coefHeld = band.coefHeld + coefAt;
        n.coefAdapted = band.coefAdapted + coefAt;
        for (int32_t h = 0; h < hops; ++h) {
          const int32_t* src = job->spectra[c + h * job->processedChannels] + 2 * k;
          heldLocal[2 * h] = src[0];
          heldLocal[2 * h + 1] = src[1];
        }
        if (packed) {
          InlineFilterPacked(n);
        } else {
          InlineFilter(n);
        }
      }
      // b. Divergence control.
      uint8_t flags[SMSB_MAX_CHANNELS][kMaxAdaptHops] = {};
      const uint8_t* actTable[SMSB_MAX_CHANNELS] = {};
      const int32_t* srcCoefs[SMSB_MAX_CHANNELS] = {};
      int32_t* dstCoefs[SMSB_MAX_CHANNELS] = {};
      for (int32_t j = 0; j < refs; ++j) {
        for (int32_t h = 0; h < hops; ++h) flags[j][h] = n.act[j]->flags[h] != 0 ? 1 : 0;
        actTable[j] = flags[j];
        srcCoefs[j] = n.coefAdapted + (packed ? 1 : 2) * j * taps;
        dstCoefs[j] = n.coefHeld + (packed ? 1 : 2) * j * taps;
      }
      const uint32_t level = st->farCounters[k * st->references];
      const int32_t copied =
          diverge(&ds, &n.fr->divergence, n.held, actTable, level > INT32_MAX ? INT32_MAX : level,
                  hops, n.stats, &dl, &n.fr->shared, taps, n.adapted, srcCoefs, dstCoefs, 0, refs,
                  st->regularisation[c], packed ? 1 : 0, b);
      if (job->stats != nullptr && c < 8) {
        int16_t& f = job->stats->v[9 + c];
        f = static_cast<int16_t>(f + copied);
      }
      // c. The held errors are the echo-cancelled values.
      for (int32_t h = 0; h < hops; ++h) {
        int32_t* dst = job->spectra[c + h * job->processedChannels] + 2 * k;
        dst[0] = n.held[2 * h];
        dst[1] = n.held[2 * h + 1];
      }
      // d. Per-hop controls.
      Controls(n, packed);
    }
  }
}
