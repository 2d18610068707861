// SM SB frame processing: the process operation (channel sets, input gain,
// near delay, pre-filter, far high-pass, the frame core or pass-through,
// output gain, the secondary output) and the frame core (block fitting, filter
// bank, quarter-band echo canceller, decisions, level meters, outputs).
#include <cstring>

#include "smsb_internal.h"
#include "voice/smsb.h"
#include "vx_compat.h"
#include "vx_fixed.h"

namespace {

using smsb::Sat16;
using smsb::Sat32;

constexpr int32_t kSetHeader = 56;  // bytes of an SmsbChannelSet in the scratch
constexpr int32_t kRefused = -13;
// The ninth decision threshold has no tuning word.
constexpr int16_t kNinthThreshold = 1;
// Bins from this one up take the single upper-band gain.
constexpr int32_t kUpperBin = 257;
constexpr int32_t kNsBlock = 160;    // samples of the suppressor's 8 kHz block
constexpr int32_t kMeanScale = 204;  // 1 / 160 in Q15
// The suppressor's exponent of the gain-control energy: a full-scale tone
// comes to about 2^30 (format 31).
constexpr int32_t kGainControlExponent = 12;

uintptr_t Align8(uintptr_t v) { return (v + 7u) & ~static_cast<uintptr_t>(7u); }

// Smoothed level: a quarter of (e - level), the quarter rounded half up.
int32_t Track(int32_t level, int32_t e) {
  const int64_t d = static_cast<int64_t>(e) - level;
  return Sat32(static_cast<int64_t>(level) + ((d + 2) >> 2));
}

// (acc x c) >> 32 of a 64-bit acc and a 32-bit c, without a wider type.
int64_t MulHigh(int64_t acc, int32_t c) {
  const int64_t hi = acc >> 32;
  const int64_t lo = static_cast<int64_t>(static_cast<uint32_t>(acc));
  return hi * c + ((lo * c) >> 32);
}

int32_t Mode(int32_t blocks) { return blocks == 6 ? 3 : blocks == 4 ? 2 : blocks == 2 ? 1 : 0; }

// Fits each of the set's blocks into `dst` at a stride of L; last to first
// when the blocks grow.
void FitBlocks(const int16_t* src, int32_t n, int16_t* dst, int32_t L, int32_t blocks) {
  if (L > n) {
    for (int32_t b = blocks - 1; b >= 0; --b) smsb_block_fit(src + b * n, dst + b * L, n, L);
  } else {
    for (int32_t b = 0; b < blocks; ++b) smsb_block_fit(src + b * n, dst + b * L, n, L);
  }
}

}  // namespace

extern "C" {

void smsb_move16(const int16_t* src, int16_t* dst, int32_t n) {
  if (n > 0 && src != dst) std::memmove(dst, src, static_cast<size_t>(n) * 2u);
}

void smsb_move32(const int32_t* src, int32_t* dst, int32_t n) {
  if (n > 0 && src != dst) std::memmove(dst, src, static_cast<size_t>(n) * 4u);
}

void smsb_block_fit(const int16_t* src, int16_t* dst, int32_t n, int32_t m) {
  if (n < 1 || m < 1) return;
  if (m == n) {
    smsb_move16(src, dst, n);
  } else if (m == n - 1) {
    const int16_t mean = Sat16((src[n - 2] + src[n - 1] + 1) >> 1);
    smsb_move16(src, dst, m - 1);
    dst[m - 1] = mean;
  } else if (m == n + 1) {
    const int16_t last = src[n - 1];
    const int16_t mean = Sat16((src[n - 2] + src[n - 1] + 1) >> 1);
    smsb_move16(src, dst, m - 2);
    dst[m - 2] = mean;
    dst[m - 1] = last;
  }
}

void smsb_prefilter(const SmsbPreFilter* f, const SmsbChannelSet* in, const SmsbChannelSet* out,
                    int32_t* states, int32_t inCh, int32_t outCh, int32_t blocks) {
  if (f == nullptr || in == nullptr || out == nullptr || states == nullptr) return;
  const int32_t sections = f->count < 0 ? 0 : f->count > 4 ? 4 : f->count;
  const int32_t n = in->samples;
  for (int32_t s = 0; s < sections; ++s) {
    const int32_t p = f->numShift[s] - 2;
    const int32_t q = f->denShift[s] + 1;
    int32_t* st = states + 2 * s;
    auto mul = [p](int32_t c, int32_t x) {
      return smsb::Shift64((static_cast<int64_t>(c) * x) >> 16, p);
    };
    for (int32_t b = 0; b < blocks; ++b) {
      const int16_t* x = (s == 0 ? in->ch[inCh] : out->ch[outCh]) + b * n;
      int16_t* y = out->ch[outCh] + b * out->samples;
      for (int32_t i = 0; i < n; ++i) {
        const int32_t xi = x[i];
        const int64_t acc = mul(f->b[s][0], xi) + st[0];
        const int64_t y64 = smsb::Shift64(acc, 3) + 0x8000;
        y[i] = Sat16(Sat32(y64 >> 16));
        const int64_t fb1 = smsb::Shift64(MulHigh(acc, f->a[s][0]), q);
        const int64_t fb2 = smsb::Shift64(MulHigh(acc, f->a[s][1]), q);
        st[0] = Sat32(mul(f->b[s][1], xi) - fb1 + st[1]);
        st[1] = Sat32(mul(f->b[s][2], xi) - fb2);
      }
    }
  }
}

void smsb_gain_control(SmsbProcState* ps, int32_t* packed, int16_t exponent) {
  SmsbNsStage* ns = ps->ns;
  const int32_t n = ns->bins < ps->bins ? ns->bins : ps->bins;
  // The energy of bins 1 .. n - 1 from their doubled powers, on the scale of
  // the suppressor's block exponent.
  int64_t sum = 0;
  for (int32_t k = 1; k < n; ++k) {
    int32_t p = 0;
    vx_cplx16_power(packed + k, &p, 1);
    sum += p;
  }
  const int32_t shift = 2 * exponent - kGainControlExponent;
  int32_t e = Sat32(smsb::Shift64(sum, shift));
  const int32_t mode = ns->chainFrames <= 1 ? 1 : 0;
  if (mode == 1) e = Sat32((static_cast<int64_t>(e) * 26214) >> 12);
  // The level-tracker variant (bit 1) needs a tracker record the stage does
  // not hold: the bit is cleared and stays off.
  if ((ps->agcConfig.flags & 2u) != 0) ps->agcConfig.flags &= ~2u;
  vx_agc_update(&ps->agcConfig, &ps->agc, e, 31, mode);
  // Every bin takes the gain: left at the suppressor's bin count, the bins
  // above it (32 and 48 kHz) would keep their level while the rest moved.
  vx_cplx16_scale(packed, packed, ps->bins, ps->agc.gain, 15 - ps->agc.gain_q);
}

void smsb_eq_apply(const int16_t* table, int32_t pairs, int32_t q, int32_t* spectrum, int32_t first,
                   int32_t end) {
  if (table == nullptr || spectrum == nullptr || pairs < 1 || q < 1 || q > 30) return;
  int32_t i = 0;
  const int64_t half = int64_t{1} << (q - 1);
  for (int32_t k = first < 0 ? 0 : first; k < end; ++k) {
    while (i + 1 < pairs && table[2 * (i + 1)] <= k) ++i;
    if (table[2 * i] > k) continue;  // below the first pair: not equalised
    const int64_t g = table[2 * i + 1];
    if (g == (int64_t{1} << q)) continue;
    for (int32_t p = 0; p < 2; ++p) {
      spectrum[2 * k + p] = Sat32((spectrum[2 * k + p] * g + half) >> q);
    }
  }
}

uint32_t smsb_frame_scratch_bytes(const SmsbProcState* ps, int32_t residual) {
  if (ps == nullptr) return 0;
  const uint32_t f = static_cast<uint32_t>(ps->bank.F);
  uint32_t hop = smsb_hop_scratch_bytes(ps->bank.W, ps->bank.F);
  if (hop < 8u + 8u * f) hop = 8u + 8u * f;
  return hop + (residual != 0 ? 2u * 4u * f + 8u : 0u);
}

}  // extern "C"

namespace {

// One frame of the core: its shape, its switches, its scratch and the spectra
// tables of its hops (near slot c + h x channels, far slot h x F + j).
struct CoreFrame {
  SmsbConfig* cfg;
  SmsbProcState* ps;
  SmsbAdaptiveStage* st;
  const SmsbAdaptiveParams* params;
  SmsbNsStage* ns;
  int32_t B, mode, bins, N, hop, H, nc, L, frame;
  int32_t F;  // the far channels fitted, at most two
  int32_t refChannel, flag9, flag14;
  bool residual, ecFrame, whole, nsOn, postOn;
  int32_t refBins, hopsPerFrame, ringLength;
  int16_t q4[5];
  int32_t* arrays;
  void* hopScratch;
  int32_t* nearTable[3 * SMSB_MAX_HOPS];
  int32_t* ecoTable[3 * SMSB_MAX_HOPS];
  int32_t* secondTable[3 * SMSB_MAX_HOPS];
  int32_t* farTable[2 * SMSB_MAX_HOPS];
  // The upper-band gain and its limit start afresh every frame.
  int16_t upperLimit, upperGain;
  int16_t low[kNsBlock];  // the suppressor's 160-sample block
};

// The scratch: the residual stage's two arrays (cleared) when it runs, then
// the hops' scratch, each 8-byte aligned.
void SplitScratch(CoreFrame& fr, void* scratch) {
  uint8_t* work = static_cast<uint8_t*>(scratch);
  fr.arrays = nullptr;
  if (fr.residual) {
    fr.arrays = reinterpret_cast<int32_t*>(Align8(reinterpret_cast<uintptr_t>(work)));
    vx_fill32(fr.arrays, 2 * fr.ps->bank.F, 0);
    work = reinterpret_cast<uint8_t*>(fr.arrays + 2 * fr.ps->bank.F);
  }
  fr.hopScratch = reinterpret_cast<void*>(Align8(reinterpret_cast<uintptr_t>(work)));
}

// Near fitting into the internal near buffers and, on frames with echo
// cancellation, the near input level.
void FitNear(CoreFrame& fr, SmsbChannelSet* near) {
  SmsbProcState* ps = fr.ps;
  for (int32_t c = 0; c < fr.nc && c < 1; ++c) {
    FitBlocks(near->ch[c], near->samples, ps->nearHistory[c], fr.L, fr.B);
  }
  near->samples = static_cast<int16_t>(fr.L);
  if (fr.ecFrame) {
    SmsbAdaptiveStage* st = fr.st;
    for (int32_t c = 0; c < fr.nc && c < 1; ++c) {
      st->nearLevel[c] =
          Track(st->nearLevel[c], vx_dot16(ps->nearHistory[c], ps->nearHistory[c], fr.frame, 9));
    }
  }
}

// Far fitting of the references the stage uses (two at most).
void FitFar(CoreFrame& fr, const SmsbChannelSet* far, int32_t farSlotMode) {
  fr.F = 0;
  if (far == nullptr) return;
  SmsbProcState* ps = fr.ps;
  int32_t F = ps->usedReferences < far->channels ? ps->usedReferences : far->channels;
  if (F > 2) F = 2;
  for (int32_t j = 0; j < F; ++j) {
    const int32_t slot = farSlotMode != 0 ? j : j;  // the first far channel is channel 0
    FitBlocks(far->ch[j], far->samples, ps->farHistory[slot], fr.L, fr.B);
  }
  fr.F = F;
}

// The spectra tables of the hops over the stage's spectra buffers.
void MapSpectra(CoreFrame& fr) {
  SmsbProcState* ps = fr.ps;
  const int32_t nc = fr.nc;
  const int32_t F = fr.F;
  for (int32_t h = 0; h < fr.H; ++h) {
    for (int32_t c = 0; c < nc && c < 3; ++c) {
      const size_t at = static_cast<size_t>(c + h * nc) * static_cast<size_t>(fr.bins) * 2u;
      fr.nearTable[c + h * nc] = ps->outSpectra + at;
      if (ps->aecSpectra[0] != nullptr) fr.ecoTable[c + h * nc] = ps->aecSpectra[0] + at;
      if (ps->aecSpectra[1] != nullptr) fr.secondTable[c + h * nc] = ps->aecSpectra[1] + at;
    }
    for (int32_t j = 0; j < F; ++j) {
      fr.farTable[h * F + j] =
          ps->farSpectra + static_cast<size_t>(h * F + j) * static_cast<size_t>(fr.bins) * 2u;
    }
  }
}

// The suppressor's ring (one frame) brought to its 160-sample block: a copy
// with one block a frame, else the stage's rate converter `which`.
bool BringToBlock(CoreFrame& fr, const int16_t* x, int32_t which) {
  if (fr.L != kNsBlock || fr.frame != fr.ringLength) return false;
  if (fr.B == 1) {
    smsb_move16(x, fr.low, kNsBlock);
    return true;
  }
  SmsbNsStage* ns = fr.ns;
  return ns->conv[which] != nullptr &&
         vx_rate_convert(ns->conv[which], ns->convMem[which], x, fr.frame, fr.low, kNsBlock) == 0;
}

// Analysis of the group's hops: the near channel and the fitted far ones.
void AnalyseGroup(CoreFrame& fr, int32_t base) {
  SmsbProcState* ps = fr.ps;
  const SmsbBankTables& bank = ps->bank;
  const int32_t hop = fr.hop;
  for (int32_t h = 0; h < fr.H; ++h) {
    for (int32_t c = 0; c < fr.nc && c < 1; ++c) {
      smsb_analysis_hop(ps->nearHistory[c] + base + h * hop, fr.nearTable[c + h * fr.nc], fr.mode,
                        ps->nearAnalysis[c], fr.hopScratch, bank.forwardTwiddles,
                        bank.splitTwiddles, bank.radix3Twiddles, bank.analysisWindow, bank.N,
                        bank.F, bank.M, bank.R, bank.K);
    }
    for (int32_t j = 0; j < fr.F; ++j) {
      smsb_analysis_hop(ps->farHistory[j] + base + h * hop, fr.farTable[h * fr.F + j], fr.mode,
                        ps->farAnalysis[j], fr.hopScratch, bank.forwardTwiddles, bank.splitTwiddles,
                        bank.radix3Twiddles, bank.analysisWindow, bank.N, bank.F, bank.M, bank.R,
                        bank.K);
    }
  }
}

// The first equaliser on the near spectra (and, with the canceller, the far
// spectra) of every hop over the core's bins.
void EqualiseGroup(CoreFrame& fr) {
  for (int32_t h = 0; h < fr.H; ++h) {
    for (int32_t c = 0; c < fr.nc && c < 1; ++c) {
      smsb_eq_apply(fr.ps->eq[0], SMSB_EQ_PAIRS, 10, fr.nearTable[c + h * fr.nc], 0, fr.N);
    }
    if (fr.ecFrame) {
      for (int32_t j = 0; j < fr.F; ++j) {
        smsb_eq_apply(fr.ps->eq[0], SMSB_EQ_PAIRS, 10, fr.farTable[h * fr.F + j], 0, fr.N);
      }
    }
  }
}

// The canceller's history of the group's spectra, quarter band by quarter.
void FollowHistory(CoreFrame& fr) {
  for (int32_t q = 0; q < 4; ++q) {
    SmsbHistoryJob j{fr.params,
                     fr.st,
                     fr.nearTable,
                     fr.farTable,
                     static_cast<int16_t>(fr.nc),
                     static_cast<int16_t>(fr.nc),
                     fr.st->usableBin,
                     static_cast<int16_t>(fr.F),
                     static_cast<int16_t>(fr.F),
                     static_cast<int16_t>(fr.ps->r),
                     fr.ps->f,
                     static_cast<int16_t>(fr.H),
                     fr.q4[q],
                     fr.q4[q + 1]};
    smsb_aec_history(&j);
  }
}

// The quarter-band filters adapt on `table` and gather each quarter's
// statistics.
void AdaptQuarters(CoreFrame& fr, int32_t* const* table, SmsbQuarterStats* stats) {
  SmsbAdaptiveStage* st = fr.st;
  for (int32_t q = 0; q < 4; ++q) {
    SmsbAdaptJob j{};
    j.params = fr.params;
    j.stage = st;
    j.spectra = table;
    j.nearChannels = j.processedChannels = static_cast<int16_t>(fr.nc);
    j.usableBins = st->usableBin;
    j.farChannels = j.farChannels2 = static_cast<int16_t>(fr.F);
    j.refChannel = static_cast<int16_t>(fr.refChannel);
    j.f = fr.ps->f;
    j.hops = static_cast<int16_t>(fr.H);
    j.flag14 = static_cast<int16_t>(fr.flag14 != 0);
    j.quarter = &st->quarter[q];
    j.firstBin = fr.q4[q];
    j.endBin = fr.q4[q + 1];
    j.stats = &stats[q];
    smsb_aec_adapt(&j);
  }
}

// The decisions from the quarters' votes, thresholds in the order 0, 1, 3,
// 4, 2, 5, 6, 7, 8, and the frame's copy count.
void TakeDecisions(CoreFrame& fr, const SmsbQuarterStats* stats) {
  static constexpr int kOrder[9] = {0, 1, 3, 4, 2, 5, 6, 7, 8};
  SmsbAdaptiveStage* st = fr.st;
  int32_t copies = 0;
  for (int32_t k = 0; k < 9; ++k) {
    int16_t sum = 0;
    for (int32_t q = 0; q < 4; ++q) sum = static_cast<int16_t>(sum + stats[q].v[k]);
    const int32_t pos = kOrder[k];
    const int16_t thr = pos < 8 ? fr.cfg->curveRecord[110 + pos] : kNinthThreshold;
    st->decisions[k] = static_cast<int16_t>(sum >= thr ? 1 : 0);
  }
  for (int32_t q = 0; q < 4; ++q) copies += stats[q].v[9];
  st->frameCopies = copies;
}

// Echo cancellation of the group; returns the table of the spectra the hops'
// outputs come from.
int32_t* const* CancelEcho(CoreFrame& fr) {
  SmsbAdaptiveStage* st = fr.st;
  const int32_t nc = fr.nc;
  const int32_t H = fr.H;
  const int32_t bins = fr.bins;
  int32_t* const* table = fr.nearTable;
  SmsbQuarterStats stats[4] = {};
  if (!fr.whole) {
    FollowHistory(fr);
  } else {
    // The whole-band filter's errors are those of the hops it last ran on,
    // whose near spectra the second table still holds: its statistics pair
    // them with those near values, not this group's (an error against an
    // unrelated near value left the doubt test's cross term at random, and
    // loud scenes in doubt).
    smsb_band_filters_update(&fr.cfg->adaptive, st, fr.secondTable, nc, fr.F, 1);
    for (int32_t i = 0; i < nc * H; ++i) smsb_move32(fr.nearTable[i], fr.ecoTable[i], 2 * bins);
    table = fr.ecoTable;
  }
  AdaptQuarters(fr, table, stats);
  TakeDecisions(fr, stats);
  // The whole-band filter adapts on a copy of the near spectra.
  if (fr.whole) {
    FollowHistory(fr);
    for (int32_t i = 0; i < nc * H; ++i) smsb_move32(fr.nearTable[i], fr.secondTable[i], 2 * bins);
    smsb_band_filters_update(&fr.cfg->adaptive, st, fr.secondTable, nc, fr.F, 0);
  }
  return table;
}

// The suppressor's input ring takes the hop's near signal; the frame's last
// hop fills it. Then, with the second frame-energy detector (control bit 2)
// or the mute detector on, the frame energy (the mean square: of the 8 kHz
// block with one block a frame, else of the whole ring at 1 / (160 B) in
// Q15) updates the frame-energy detectors, and the mute detector reads the
// 8 kHz block.
void FeedSuppressorRing(CoreFrame& fr, int32_t* const* table, int32_t h) {
  SmsbProcState* ps = fr.ps;
  SmsbNsStage* ns = fr.ns;
  const SmsbBankTables& bank = ps->bank;
  smsb_synthesis_hop(ps->nsRing + ps->ringHop, table[fr.refChannel + h * fr.nc], fr.mode,
                     ps->nsRingSynthesis, fr.hopScratch, bank.inverseTwiddles, bank.splitTwiddles,
                     bank.radix3Twiddles, bank.synthesisWindow, bank.N, bank.F, bank.M, bank.R,
                     bank.K);
  ps->ringHop = static_cast<int16_t>(ps->ringHop + fr.hop);
  if (ps->ringHop < fr.ringLength) return;
  ps->ringHop = 0;
  SmsbConfig* cfg = fr.cfg;
  const bool energyOn = (cfg->nsRecord.control & 4u) != 0 || ns->mute != nullptr;
  const bool brought = energyOn && BringToBlock(fr, ps->nsRing, 0);
  if (brought) {
    const int32_t e =
        fr.B > 1 ? vx_dot16_scaled(ps->nsRing, ps->nsRing, fr.ringLength, kMeanScale / fr.B)
                 : vx_dot16_scaled(fr.low, fr.low, kNsBlock, kMeanScale);
    if (ns->vad1 != nullptr) vx_vad_energy_update(ns->vad1, e);
    if (ns->vad2 != nullptr) vx_vad_energy_update(ns->vad2, e);
    smsb_ns_track_energy(&cfg->nsRecord, ns, e);
  }
  if (ns->mute != nullptr && brought) {
    const bool gated = fr.ecFrame && fr.F > 0;
    ns->mute->gate.use = static_cast<int16_t>(gated ? fr.st->decisions[4] : 0);
    ns->mute->gate.mask = static_cast<int16_t>(gated ? fr.st->decisions[2] : 1);
    vx_mute_detect(&cfg->nsRecord.muteDetect, ns->mute, fr.low, kNsBlock);
  }
}

// The residual-echo post stage's inputs of the hop: the echo estimate and
// the far spectra, through the second equaliser (the estimate's bins above
// the core's take extraBinGain), packed.
void PackPostInputs(CoreFrame& fr, int32_t h, int32_t** farPacked, int16_t* farExps,
                    int16_t* echoExp) {
  SmsbConfig* cfg = fr.cfg;
  SmsbProcState* ps = fr.ps;
  const int32_t F = fr.F;
  const int32_t N = fr.N;
  const int32_t bins = fr.bins;
  const int32_t fp = F < 2 ? F : 2;
  smsb_echo_estimate_hop(fr.params, ps, ps->extraSpectrum, fr.farTable, fr.refChannel, N, fr.H, h,
                         bins, fr.nc, F);
  for (int32_t j = 0; j < F; ++j) {
    smsb_eq_apply(ps->eq[1], SMSB_EQ_PAIRS, 15, fr.farTable[h * F + j], 0, fr.refBins);
  }
  smsb_eq_apply(ps->eq[1], SMSB_EQ_PAIRS, 15, ps->extraSpectrum, 0, N);
  if (bins > N && cfg->extraBinGain != 4096) {
    for (int32_t k = 2 * N; k < 2 * bins; ++k) {
      ps->extraSpectrum[k] =
          Sat32((static_cast<int64_t>(ps->extraSpectrum[k]) * cfg->extraBinGain + 2048) >> 12);
    }
  }
  int32_t* echoSpec[1] = {ps->extraSpectrum};
  int32_t* echoPacked[1] = {ps->moreBins};
  smsb_spec_to_q15(echoSpec, echoPacked, echoExp, 1, bins);
  for (int32_t j = 0; j < fp; ++j) farPacked[j] = ps->farBins + j * bins;
  smsb_spec_to_q15(fr.farTable + h * F, farPacked, farExps, fp, bins);
}

// Noise suppression and the residual-echo post stage on the hop's packed
// spectrum, the upper-band gain on the bins above the suppressor's, then the
// gain-control stage.
void SuppressHop(CoreFrame& fr, int32_t* const* table, int32_t h) {
  SmsbConfig* cfg = fr.cfg;
  SmsbProcState* ps = fr.ps;
  const int32_t bins = fr.bins;
  int32_t* spec[1] = {table[fr.refChannel + h * fr.nc]};
  int32_t* packed[1] = {ps->outBins};
  int16_t exps[1] = {0};
  smsb_spec_to_q15(spec, packed, exps, 1, bins);
  int32_t* farPacked[2] = {nullptr, nullptr};
  int16_t farExps[2] = {0, 0};
  int16_t echoExp = 0;
  const int32_t fp = fr.F < 2 ? fr.F : 2;
  if (fr.postOn) PackPostInputs(fr, h, farPacked, farExps, &echoExp);
  if (fr.nsOn) {
    // Decision 4 is the gain computation's echo flag while the canceller
    // runs.
    const int32_t echoFlag = fr.ecFrame && fr.F > 0 && fr.st != nullptr ? fr.st->decisions[4] : 0;
    smsb_ns_chain(&cfg->nsRecord, ps->ns, packed, exps, 0, ps->ns->bins, fr.hopsPerFrame,
                  smsb_ns_switch_word(&cfg->nsRecord, 2), echoFlag);
  }
  if (fr.postOn) {
    smsb_residual_post(cfg, ps, fr.arrays, fr.arrays + ps->bank.F, packed[0], &exps[0], farPacked,
                       farExps, fp, ps->moreBins, echoExp, bins, fr.flag9, &fr.upperLimit);
  }
  if (fr.nsOn) fr.upperGain = smsb_ns_upper_gain(ps->ns);
  if (fr.nsOn && fr.postOn && fr.upperGain >= fr.upperLimit) fr.upperGain = fr.upperLimit;
  const int16_t upperGain = fr.upperGain;
  for (int32_t k = kUpperBin; k < bins; ++k) {
    const int32_t w = packed[0][k];
    const int16_t re = Sat16(static_cast<int32_t>((vxf_re16(w) * upperGain * 2) >> 16));
    const int16_t im = Sat16(static_cast<int32_t>((vxf_im16(w) * upperGain * 2) >> 16));
    packed[0][k] = vxf_pack16(re, im);
  }
  if (fr.nsOn && (ps->agcConfig.flags & 1u) != 0) smsb_gain_control(ps, packed[0], exps[0]);
  smsb_spec_from_q15(spec, packed, exps, 1, bins);
}

// One hop's outputs: the second equaliser on its near spectrum, the
// echo-cancelled copy, the suppressor's ring, the suppressed spectrum and
// the output synthesis.
void FinishHop(CoreFrame& fr, int32_t* const* table, int32_t base, int32_t h) {
  SmsbProcState* ps = fr.ps;
  const SmsbBankTables& bank = ps->bank;
  const int32_t nc = fr.nc;
  for (int32_t c = 0; c < nc && c < 1; ++c) {
    smsb_eq_apply(ps->eq[1], SMSB_EQ_PAIRS, 15, table[c + h * nc], 0, fr.N);
  }
  if (fr.ecFrame && fr.F > 0 && ps->secondaryOutputSlot != -1 && ps->secondaryHistory != nullptr) {
    smsb_synthesis_hop(ps->secondaryHistory + base + h * fr.hop, table[fr.refChannel + h * nc],
                       fr.mode, ps->secondarySynthesis, fr.hopScratch, bank.inverseTwiddles,
                       bank.splitTwiddles, bank.radix3Twiddles, bank.synthesisWindow, bank.N,
                       bank.F, bank.M, bank.R, bank.K);
  }
  if (fr.nsOn && ps->nsRing != nullptr) FeedSuppressorRing(fr, table, h);
  if (fr.nsOn || fr.postOn) SuppressHop(fr, table, h);
  for (int32_t c = 0; c < nc && c < 1; ++c) {
    smsb_synthesis_hop(ps->outHistory[c] + base + h * fr.hop, table[c + h * nc], fr.mode,
                       ps->outSynthesis[c], fr.hopScratch, bank.inverseTwiddles, bank.splitTwiddles,
                       bank.radix3Twiddles, bank.synthesisWindow, bank.N, bank.F, bank.M, bank.R,
                       bank.K);
  }
}

// The output level and, while decision 0 holds, the echo reduction in dB
// (near level against output level), each smoothed.
void MeterLevels(CoreFrame& fr) {
  SmsbAdaptiveStage* st = fr.st;
  SmsbProcState* ps = fr.ps;
  for (int32_t c = 0; c < fr.nc && c < 1; ++c) {
    st->outLevel[c] =
        Track(st->outLevel[c], vx_dot16(ps->outHistory[c], ps->outHistory[c], fr.frame, 9));
    if (st->decisions[0] != 0) {
      auto db = [](int32_t level) {
        const int64_t v = static_cast<int64_t>(vx_log_q32(level, 0, 7, 4932)) * 10;
        return static_cast<int32_t>((Sat32(v) + 0x8000) >> 16);
      };
      const int32_t d = db(st->nearLevel[c]) - db(st->outLevel[c]);
      st->echoReduction[c] =
          static_cast<int16_t>(st->echoReduction[c] + ((d - st->echoReduction[c]) >> 2));
    }
  }
}

// Frame end of the suppressor: the output frame goes into the ring, and the
// level gate of the mute detector reads it.
void EndSuppressorFrame(CoreFrame& fr) {
  SmsbProcState* ps = fr.ps;
  const int32_t frame = fr.frame;
  if (frame > fr.ringLength - ps->ringFrame) return;
  smsb_move16(ps->outHistory[0], ps->nsRing + ps->ringFrame, frame);
  ps->ringFrame = static_cast<int16_t>(ps->ringFrame + frame);
  if (ps->ringFrame >= fr.ringLength) ps->ringFrame = 0;
  if (fr.ns->mute != nullptr && BringToBlock(fr, ps->nsRing, 1)) {
    vx_level_detect(&fr.cfg->nsRecord.muteDetect, fr.ns->mute, fr.low, kNsBlock);
  }
}

// The output channels: the echo-cancelled copy in its slot, the processed
// near channels in the others.
void WriteOutputs(CoreFrame& fr, SmsbChannelSet* out) {
  SmsbProcState* ps = fr.ps;
  const int32_t n = out->channels < fr.nc ? out->channels : fr.nc;
  int32_t next = 0;
  for (int32_t c = 0; c < n; ++c) {
    const int16_t* src = nullptr;
    if (c == ps->secondaryOutputSlot && ps->secondaryHistory != nullptr && fr.ecFrame && fr.F > 0) {
      src = ps->secondaryHistory;
    } else {
      src = ps->outHistory[next++];
    }
    smsb_move16(src, out->ch[c], fr.frame);
  }
}

}  // namespace

extern "C" {

int32_t smsb_process_frame(SmsbConfig* cfg, SmsbProcState* ps, const SmsbChannelSet* far,
                           SmsbChannelSet* near, SmsbChannelSet* out, void* scratch,
                           int32_t refChannel, int32_t flag12, int32_t L, int32_t flag3,
                           int32_t flag8, int32_t flag9, int32_t flag4, uint32_t scratchBytes,
                           int32_t farSlotMode, int32_t flag14) {
  if (cfg == nullptr || ps == nullptr || near == nullptr) return kRefused;
  SmsbAdaptiveStage* st = ps->aec;
  // The adaptive-filter switch.
  if (st != nullptr) st->adaptSwitch = static_cast<int16_t>(flag12 != 0 ? -1 : 0);
  if (scratch == nullptr) return kRefused;
  CoreFrame fr{};
  fr.cfg = cfg;
  fr.ps = ps;
  fr.st = st;
  fr.residual = far != nullptr && flag8 != 0;
  if (smsb_frame_scratch_bytes(ps, fr.residual ? 1 : 0) > scratchBytes) return kRefused;
  SplitScratch(fr, scratch);

  fr.B = near->blocks;
  fr.mode = Mode(fr.B);
  fr.bins = ps->bins;
  fr.N = ps->limitedBins[0] > ps->limitedBins[1] ? ps->limitedBins[0] : ps->limitedBins[1];
  fr.hop = ps->hopTotal;
  fr.H = ps->hopMultiple;
  fr.nc = ps->nearChannels;
  fr.L = L;
  fr.frame = L * fr.B;
  fr.refChannel = refChannel;
  fr.flag9 = flag9;
  fr.flag14 = flag14;
  fr.ecFrame = far != nullptr && flag3 != 0 && st != nullptr;
  FitNear(fr, near);
  FitFar(fr, far, farSlotMode);
  if (fr.H < 1 || fr.H > SMSB_MAX_HOPS) return kRefused;
  MapSpectra(fr);

  const int32_t N = fr.N;
  fr.params = &cfg->adaptive;
  fr.whole =
      fr.params->aecPath != 0 && ps->aecSpectra[0] != nullptr && ps->aecSpectra[1] != nullptr;
  fr.refBins = fr.bins < N ? fr.bins : N;
  const int16_t q4[5] = {0, static_cast<int16_t>(N / 4), static_cast<int16_t>(N / 2),
                         static_cast<int16_t>(3 * N / 4), static_cast<int16_t>(N)};
  std::memcpy(fr.q4, q4, sizeof(q4));
  // The suppressor runs when asked and built.
  fr.nsOn = flag4 != 0 && ps->ns != nullptr && ps->outBins != nullptr;
  fr.hopsPerFrame = fr.hop > 0 ? fr.frame / fr.hop : 1;
  fr.upperLimit = INT16_MAX;
  fr.upperGain = INT16_MAX;
  // The residual-echo post stage runs on frames with echo cancellation.
  fr.postOn = fr.residual && fr.ecFrame && fr.F > 0 && ps->post != nullptr &&
              ps->extraSpectrum != nullptr && ps->farBins != nullptr && ps->moreBins != nullptr &&
              ps->outBins != nullptr;
  fr.ns = ps->ns;
  fr.ringLength = fr.B * kNsBlock;

  // The frame runs in groups of H hops (one group when H hops span the frame).
  const int32_t span = fr.hop * fr.H;
  const int32_t groups = span > 0 && fr.frame >= span ? fr.frame / span : 1;
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t base = g * span;
    AnalyseGroup(fr, base);
    EqualiseGroup(fr);
    int32_t* const* table = fr.ecFrame && fr.F > 0 ? CancelEcho(fr) : fr.nearTable;
    for (int32_t h = 0; h < fr.H; ++h) FinishHop(fr, table, base, h);
  }

  if (flag3 != 0 && st != nullptr) MeterLevels(fr);
  if (fr.nsOn && ps->nsRing != nullptr) EndSuppressorFrame(fr);
  if (out != nullptr) WriteOutputs(fr, out);
  return 0;
}

int32_t smsb_process(void* handle, void* out_desc, void* in_desc, uint32_t, uint32_t, uint32_t,
                     uint32_t) {
  // 1. No input frame: nothing touched.
  if (handle == nullptr || in_desc == nullptr) return SMSB_FAIL;
  SmsbInstance* inst = static_cast<SmsbInstance*>(handle);
  if (inst->h.dataReady != 1 || inst->h.dataMem == nullptr) return SMSB_FAIL;
  auto* blk = static_cast<SmsbDataBlock*>(inst->h.dataMem);
  SmsbProcState* ps = blk->procState;
  SmsbConfig& cfg = inst->h.config;
  if (ps == nullptr || out_desc == nullptr) return SMSB_FAIL;
  const auto* in = static_cast<const SmsbInputFrame*>(in_desc);
  auto* of = static_cast<SmsbOutputFrame*>(out_desc);
  // 2.-5. The channel sets.
  const int32_t B = blk->blocksPerFrame < 1 ? 1 : blk->blocksPerFrame;
  const int32_t L = 8 * cfg.frameMs;
  const uint32_t flags = cfg.featureFlags;
  SmsbChannelSet nearSet{};
  nearSet.channels = 1;
  nearSet.blocks = static_cast<int16_t>(B);
  nearSet.samples = static_cast<int16_t>(static_cast<int16_t>(in->nearSamples & 0xFFFFu) / B);
  nearSet.ch[0] = in->ch[0];
  const int32_t outs = cfg.outputChannels < 1 ? 1 : cfg.outputChannels > 3 ? 3 : cfg.outputChannels;
  SmsbChannelSet outSet{};
  outSet.channels = static_cast<int16_t>(outs);
  outSet.blocks = static_cast<int16_t>(B);
  outSet.samples = static_cast<int16_t>(L);
  for (int32_t c = 0; c < outs; ++c) outSet.ch[c] = of->ch[c];
  SmsbChannelSet farSet{};
  const bool hasFar = (cfg.farChannels == 1 || cfg.farChannels == 2) && in->ch[1] != nullptr;
  if (hasFar) {
    farSet.channels = cfg.farChannels;
    farSet.blocks = static_cast<int16_t>(B);
    farSet.samples = static_cast<int16_t>(in->farSamples / static_cast<uint32_t>(B));
    for (int32_t j = 0; j < cfg.farChannels; ++j) farSet.ch[j] = in->ch[1 + j];
  }
  // Blocks the fitting cannot take are refused before anything is touched.
  const int32_t n = nearSet.samples;
  if (nearSet.ch[0] == nullptr || n < 2 || n < L - 1 || n > L + 1) return SMSB_FAIL;
  if (hasFar && (farSet.samples < L - 1 || farSet.samples > L + 1 || farSet.samples < 2 ||
                 (cfg.farChannels == 2 && farSet.ch[1] == nullptr))) {
    return SMSB_FAIL;
  }
  for (int32_t c = 0; c < outs; ++c) {
    if (outSet.ch[c] == nullptr) return SMSB_FAIL;
  }

  // Every scratch need is checked before a buffer is touched.
  bool inPlace = outs <= cfg.nearChannels;
  for (int32_t c = 0; c < outs && inPlace; ++c) inPlace = of->ch[c] == in->ch[c];
  const bool core = (flags & (SMSB_F_EC | SMSB_F_NS)) != 0;
  const uint32_t outBytes =
      inPlace ? static_cast<uint32_t>(kSetHeader + 2 * (L + 4) * outs * B) : 0u;
  const uint32_t coreBytes =
      core ? smsb_frame_scratch_bytes(ps, hasFar && (flags & SMSB_F_RES) != 0) + 8u : 0u;
  uint8_t* scratch = static_cast<uint8_t*>(inst->h.scratchMem);
  const uint32_t scratchBytes = scratch != nullptr ? inst->h.scratchMemSize : 0u;
  if (outBytes + coreBytes > scratchBytes) return SMSB_BAD_SIZE;
  // 6. In-place outputs go to the scratch first.
  uint8_t* rest = scratch;
  if (inPlace) {
    int16_t* bufs = reinterpret_cast<int16_t*>(scratch + kSetHeader);
    for (int32_t c = 0; c < outs; ++c) outSet.ch[c] = bufs + c * (L + 4) * B;
    rest = scratch + outBytes;
  }
  const uint32_t restBytes = scratchBytes - static_cast<uint32_t>(rest - scratch);

  // 7. Input gain (Q13).
  if (cfg.nearInputGain != 0) {
    vx_gain16_shift(nearSet.ch[0], nearSet.ch[0], n * B, cfg.nearInputGain, 2);
  }
  // 8. Near delay of d samples, carried from frame to frame.
  if (cfg.adaptive.delaySamples < 0 && blk->delayLine[0] != nullptr) {
    const int32_t d = -cfg.adaptive.delaySamples * B;
    int16_t* line = blk->delayLine[0];
    int16_t* x = nearSet.ch[0];
    smsb_move16(x, line + d, n * B);
    smsb_move16(line, x, n * B);
    smsb_move16(line + n * B, line, d);
  }
  // 10. Pre-filter.
  if ((flags & SMSB_F_PREFILTER) != 0 && blk->preFilterStates != nullptr) {
    smsb_prefilter(&cfg.preFilter, &nearSet, &nearSet, blk->preFilterStates, 0, 0, B);
  }
  // 11. Far high-pass.
  if (hasFar && cfg.farHighPassEnable != 0 && blk->farHighPassCoeffs != nullptr &&
      blk->farHighPassStates != nullptr) {
    ef_frame_desc_t desc{};
    desc.channel_count = farSet.channels;
    desc.block_count = static_cast<int16_t>(B);
    desc.block_len = farSet.samples;
    for (int32_t j = 0; j < farSet.channels; ++j) desc.ch[j] = farSet.ch[j];
    for (int32_t j = 0; j < farSet.channels; ++j) {
      vx_biquad_cascade(blk->farHighPassCoeffs, &desc, &desc, blk->farHighPassStates + 3 * j, j, j,
                        B, 0);
    }
  }
  // 12. The core, or the near input passed through.
  if (core) {
    smsb_process_frame(&cfg, ps, hasFar ? &farSet : nullptr, &nearSet, &outSet, rest, 0,
                       (flags & SMSB_F_OPT12) != 0, L, (flags & SMSB_F_EC) != 0,
                       (flags & SMSB_F_RES) != 0, (flags & SMSB_F_OPT9) != 0,
                       (flags & SMSB_F_NS) != 0, restBytes, cfg.referenceMode,
                       (flags & SMSB_F_OPT14) != 0);
  } else {
    for (int32_t c = 0; c < outs && c < cfg.nearChannels; ++c) {
      FitBlocks(nearSet.ch[c], n, outSet.ch[c], L, B);
    }
  }
  // 13. In-place outputs back to the caller's buffers.
  if (inPlace) {
    for (int32_t c = 0; c < outs; ++c) smsb_move16(outSet.ch[c], of->ch[c], L * B);
    for (int32_t c = 0; c < outs; ++c) outSet.ch[c] = of->ch[c];
  }
  // 14. Output gain (Q11).
  if (cfg.outputGain != 0) {
    for (int32_t c = 0; c < outs; ++c) {
      vx_gain16_shift(outSet.ch[c], outSet.ch[c], L * B, cfg.outputGain, 4);
    }
  }
  // 15. The echo-cancelled copy in its slot.
  const int32_t slot = ps->secondaryOutputSlot;
  if ((flags & SMSB_F_EC) != 0 && hasFar && slot != -1 && slot >= 0 && slot < outs &&
      ps->secondaryHistory != nullptr) {
    smsb_move16(ps->secondaryHistory, outSet.ch[slot], L * B);
  }
  // 16. Sample count and frame counter.
  of->samples = (of->samples & 0xFFFF0000u) | static_cast<uint16_t>(L * B);
  ++blk->frameCounter;
  return SMSB_OK;
}

}  // extern "C"
