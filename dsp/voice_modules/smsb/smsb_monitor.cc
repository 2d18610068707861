// SM SB monitor records: snapshots of the live stages of the data memory for
// the adapter's real-time log. Reading a record changes nothing.
#include <cstring>

#include "smsb_internal.h"
#include "voice/smsb.h"

namespace {

using smsb::Put16;
using smsb::Put32;
using smsb::Sat16;

int32_t BandOf(const int16_t* edges, int32_t bands, int32_t k) {
  int32_t b = 0;
  while (b + 1 < bands && k >= edges[b]) ++b;
  return b;
}

// Channel 0's coefficients of far channel 0 at bin k (held set), or null.
const int32_t* Taps(const SmsbAdaptiveStage* st, const SmsbAdaptiveParams& a, int32_t k,
                    bool packed, int32_t* band) {
  const int32_t bands = static_cast<int32_t>(a.bandCount);
  if (bands < 1 || bands > SMSB_MAX_BANDS || k < 0 || k >= st->maxBin) return nullptr;
  const int32_t b = BandOf(st->edges[0], bands, k);
  *band = b;
  const int32_t start = b == 0 ? 0 : st->edges[0][b - 1];
  const int32_t off = k - start;
  const SmsbBandArrays& arr = st->band[b];
  if (arr.coefHeld == nullptr || off >= st->historyWidth[b]) return nullptr;
  int32_t below = st->usableBin - start;
  below = below < 0 ? 0 : below > st->historyWidth[b] ? st->historyWidth[b] : below;
  const int32_t nc = st->nearChannels;
  const int32_t slot = off < below ? off * nc : below * nc + (off - below);
  // A complex 32-bit coefficient takes two words, a packed one one.
  return arr.coefHeld + static_cast<size_t>(slot) *
                            static_cast<size_t>(st->maxTaps[b] * st->references) *
                            (packed ? 1u : 2u);
}

// One coefficient as a monitor word: the upper halves of imaginary (high) and
// real (low) parts; packed coefficients are copied as they are.
uint32_t TapWord(const int32_t* coefs, int32_t t, bool packed) {
  if (packed) return static_cast<uint32_t>(coefs[t]);
  const uint32_t re = static_cast<uint16_t>(coefs[2 * t] >> 16);
  const uint32_t im = static_cast<uint16_t>(coefs[2 * t + 1] >> 16);
  return (im << 16) | re;
}

int32_t FftBins(const SmsbProcState* ps) { return (ps->f + 1) >> 3; }

// Writes an address as a 32-bit word (the DSP's pointer size; the low half
// elsewhere).
void PutAddress(uint8_t* at, const void* p) {
  Put32(at, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
}

// The diagnostic snapshot: presence flags (0..15), then per part its scalars
// and array addresses at fixed places; absent parts stay zero.
//   0: adaptive-filter stage, post filter, residual-echo bin map, mute
//      detection, comfort noise, suppressor frame state, suppressor state,
//      the suppressor's second detector (16-bit each, 1 when present)
//  16: noise-suppression record's control word; 20: reference channels in
//      use, far channels, hop multiple, hops per frame, bins, core bins
//  32: processing state: address, frame counter, secondary slot, aecPath
//  48: adaptive-filter stage: address, usable bin, max bin, channels,
//      references, nine decisions, copies, levels, echo reduction
//  112: suppressor: address, bins, band count, frames, hop counter,
//      analysis count, top-band gain, addresses of its frame state,
//      suppressor state, detectors, mute state, converters
//  176: spectra and time buffers: addresses
constexpr uint32_t kSnapshotBytes = 748;

void Snapshot(const SmsbDataBlock* blk, const SmsbConfig* cfg, uint8_t* out, uint32_t cap,
              uint32_t* length) {
  *length = kSnapshotBytes;
  if (cap < kSnapshotBytes) return;
  std::memset(out, 0, kSnapshotBytes);
  const SmsbProcState* ps = blk->procState;
  const SmsbAdaptiveStage* st = ps != nullptr ? ps->aec : nullptr;
  const SmsbNsStage* ns = ps != nullptr ? ps->ns : nullptr;
  Put16(out + 0, st != nullptr);
  const SmsbPostStage* pf = ps != nullptr ? ps->post : nullptr;
  Put16(out + 2, pf != nullptr);
  Put16(out + 4, pf != nullptr);
  Put16(out + 6, ns != nullptr && ns->mute != nullptr);
  Put16(out + 8, pf != nullptr && pf->comfort != nullptr);
  Put16(out + 10, ns != nullptr && ns->frameState != nullptr);
  Put16(out + 12, ns != nullptr && ns->nsState != nullptr);
  Put16(out + 14, ns != nullptr && ns->vad2 != nullptr);
  Put32(out + 16, cfg->nsRecord.control);
  if (ps == nullptr) return;
  Put16(out + 20, ps->usedReferences);
  Put16(out + 22, ps->farChannels);
  Put16(out + 24, ps->hopMultiple);
  Put16(out + 26, ps->hopsPerFrame);
  Put16(out + 28, ps->bins);
  Put16(out + 30,
        ps->limitedBins[0] > ps->limitedBins[1] ? ps->limitedBins[0] : ps->limitedBins[1]);
  PutAddress(out + 32, ps);
  Put32(out + 36, static_cast<uint32_t>(blk->frameCounter));
  Put16(out + 40, ps->secondaryOutputSlot);
  Put16(out + 42, ps->aecPath);
  if (st != nullptr) {
    PutAddress(out + 48, st);
    Put16(out + 52, st->usableBin);
    Put16(out + 54, st->maxBin);
    Put16(out + 56, st->nearChannels);
    Put16(out + 58, st->references);
    for (int32_t k = 0; k < 9; ++k) Put16(out + 60 + 2 * k, st->decisions[k]);
    Put32(out + 80, static_cast<uint32_t>(st->frameCopies));
    Put32(out + 84, static_cast<uint32_t>(st->nearLevel[0]));
    Put32(out + 88, static_cast<uint32_t>(st->outLevel[0]));
    Put16(out + 92, st->echoReduction[0]);
  }
  if (ns != nullptr) {
    PutAddress(out + 112, ns);
    Put16(out + 116, ns->bins);
    Put16(out + 118, ns->bandCount);
    Put16(out + 120, ns->chainFrames);
    Put16(out + 122, ns->hopCounter);
    Put16(out + 124, ns->analysisCount);
    Put16(out + 126, smsb_ns_upper_gain(ns));
    PutAddress(out + 128, ns->frameState);
    PutAddress(out + 132, ns->nsState);
    PutAddress(out + 136, ns->vad1);
    PutAddress(out + 140, ns->vad2);
    PutAddress(out + 144, ns->mute);
    PutAddress(out + 148, ns->conv[0]);
    PutAddress(out + 152, ns->conv[1]);
    PutAddress(out + 156, ns->gains);
  }
  PutAddress(out + 176, ps->outSpectra);
  PutAddress(out + 180, ps->aecSpectra[0]);
  PutAddress(out + 184, ps->aecSpectra[1]);
  PutAddress(out + 188, ps->farSpectra);
  PutAddress(out + 192, ps->outBins);
  PutAddress(out + 196, ps->nearHistory[0]);
  PutAddress(out + 200, ps->outHistory[0]);
  PutAddress(out + 204, ps->secondaryHistory);
}

}  // namespace

namespace {

// 0x10987: the adaptive-filter stage's decisions, levels and echo reduction.
void ReadAdaptiveStatus(const SmsbProcState* ps, const SmsbAdaptiveStage* st, uint8_t* out,
                        uint32_t cap, uint32_t* length) {
  *length = 28;
  if (cap < 28) return;
  std::memset(out, 0, 28);
  Put16(out, ps != nullptr ? ps->hopMultiple : 0);
  if (st == nullptr) return;
  Put16(out + 2, st->decisions[0]);
  Put16(out + 4, st->decisions[1]);
  Put16(out + 6, Sat16(st->frameCopies));
  Put16(out + 8, static_cast<int16_t>(st->nearLevel[0] >> 16));
  Put16(out + 10, static_cast<int16_t>(st->outLevel[0] >> 16));
  Put16(out + 12, st->decisions[2]);
  Put16(out + 14, st->decisions[3]);
  Put16(out + 16, st->echoReduction[0]);
  Put16(out + 18, st->decisions[7]);
  Put16(out + 20, st->decisions[8]);
  Put32(out + 24, static_cast<uint32_t>(st->nearLevel[0] >> 8));
  return;
}

// 0x10988: the noise-suppression stage's counters, sizes and record.
void ReadSuppressorState(const SmsbConfig* cfg, const SmsbNsStage* ns, uint8_t* out, uint32_t cap,
                         uint32_t* length) {
  if (ns == nullptr) {
    *length = 0;
    return;
  }
  *length = 72;
  if (cap < 72) return;
  std::memset(out, 0, 72);
  Put32(out, ns->diagnosticWord);
  Put32(out + 4, static_cast<uint32_t>(ns->chainFrames));
  Put16(out + 8, ns->hopCounter);
  Put16(out + 10, ns->analysisCount);
  Put16(out + 12, ns->gainCount);
  Put16(out + 14, smsb_ns_upper_gain(ns));
  Put16(out + 20, ns->bins);
  Put16(out + 22, ns->bandCount);
  Put16(out + 24, ns->factor);
  Put16(out + 26, ns->n);
  Put16(out + 28, ns->halfBins);
  Put16(out + 30, ns->fullBins);
  std::memcpy(out + 32, &cfg->nsRecord.ns, 38);
  return;
}

// 0x10989: the suppressor's per-bin gains.
void ReadSuppressorGains(const SmsbNsStage* ns, uint8_t* out, uint32_t cap, uint32_t* length) {
  const int32_t bins = ns != nullptr ? ns->bins : 0;
  const uint32_t n = 4u + 2u * static_cast<uint32_t>(bins);
  *length = n;
  if (cap < n) return;
  std::memset(out, 0, n);
  Put16(out, bins);
  // The suppressor's per-bin gains (Q14), zero before its first frame.
  for (int32_t k = 0; k < bins && k < SMSB_NS_MAX_BINS; ++k) {
    Put16(out + 4 + 2 * k, ns->gains[k]);
  }
  return;
}

// 0x1012: the mute detector's state.
void ReadMuteDetector(const SmsbNsStage* ns, uint8_t* out, uint32_t cap, uint32_t* length) {
  const vpb_actgate_state_t* m = ns != nullptr ? ns->mute : nullptr;
  if (cap < 12) {
    *length = m != nullptr ? 12 : 0;
    return;
  }
  std::memset(out, 0, 12);
  if (m == nullptr) {
    *length = 0;
    return;
  }
  *length = 12;
  Put16(out, m->countdown);
  Put16(out + 2, m->floor_low);
  Put16(out + 4, m->active);
  Put16(out + 6, m->user[0]);
  Put32(out + 8, static_cast<uint32_t>(m->block_min));
  return;
}

// 0x1011: the residual-echo post stage's band gains and powers.
void ReadPostStage(const SmsbProcState* ps, uint8_t* out, uint32_t cap, uint32_t* length) {
  // The residual-echo post stage: the first 64 bands of its band gains,
  // smoothed gains, two weight sets, then the upper halves of the first
  // 32 near band powers; then 32 band amplitudes of the smoother bank.
  // Absent parts read as zero.
  if (ps == nullptr) {
    *length = 0;
    return;
  }
  *length = 640;
  if (cap < 640) return;
  std::memset(out, 0, 640);
  const SmsbPostStage* pf = ps->post;
  if (pf == nullptr) return;
  const vpb_band_stats_state_t* st = pf->filter;
  for (int i = 0; i < 64; ++i) {
    Put16(out + 2 * i, st->band_gain[i]);
    Put16(out + 128 + 2 * i, static_cast<uint16_t>(st->g[i]));
    Put16(out + 256 + 2 * i, st->set_a[i]);
    Put16(out + 384 + 2 * i, st->set_b[i]);
  }
  for (int i = 0; i < 32; ++i) {
    Put16(out + 512 + 2 * i, static_cast<uint16_t>(static_cast<uint32_t>(st->p1[i]) >> 16));
  }
  if (pf->comfort != nullptr) {
    for (int i = 0; i < 32; ++i) {
      Put16(out + 576 + 2 * i, static_cast<uint16_t>(pf->comfort->band_amp[i]));
    }
  }
  return;
}

// 0x1022: the frame count and the stages' levels and counters.
void ReadFrameStatus(const SmsbDataBlock* blk, const SmsbProcState* ps, const SmsbAdaptiveStage* st,
                     const SmsbNsStage* ns, uint8_t* out, uint32_t cap, uint32_t* length) {
  if (ps == nullptr) {
    *length = 0;
    return;
  }
  *length = 24;
  if (cap < 24) return;
  // 0: frames processed; the levels of the adaptive-filter stage (upper
  // halves), its echo-reduction measure and divergence copies, the
  // suppressor's analysed frames, top-band gain and hop counter. 12 and
  // 16 are left as they were.
  Put32(out, static_cast<uint32_t>(blk->frameCounter));
  Put16(out + 4, st != nullptr ? static_cast<int16_t>(st->nearLevel[0] >> 16) : 0);
  Put16(out + 6, st != nullptr ? static_cast<int16_t>(st->outLevel[0] >> 16) : 0);
  Put16(out + 8, st != nullptr ? st->echoReduction[0] : 0);
  Put16(out + 10, st != nullptr ? Sat16(st->frameCopies) : 0);
  Put16(out + 14, ns != nullptr ? ns->chainFrames : 0);
  Put16(out + 18, ns != nullptr ? smsb_ns_upper_gain(ns) : 0);
  Put16(out + 20, ns != nullptr ? ns->hopCounter : 0);
  Put16(out + 22, 0);
  return;
}

// 0x1098E: the taps of the monitored frequencies.
void ReadMonitoredTaps(const SmsbProcState* ps, const SmsbAdaptiveStage* st,
                       const SmsbAdaptiveParams& a, bool packed, uint8_t* out, uint32_t cap,
                       uint32_t* length) {
  if (st == nullptr || ps == nullptr) {
    *length = 8;
    return;
  }
  const SmsbBandRecord& r = a.bandRecords[0];
  const int32_t n = a.tapMonitorCount < 0 ? 0 : a.tapMonitorCount > 8 ? 8 : a.tapMonitorCount;
  int32_t bins[8] = {}, taps[8] = {}, bands[8] = {};
  uint32_t total = 0;
  uint32_t len = 8u + 4u * static_cast<uint32_t>(n);
  for (int32_t i = 0; i < n; ++i) {
    int64_t bin = static_cast<int64_t>(a.tapMonitorHz[i]) * FftBins(ps) / 1000;
    if (bin > st->maxBin - 1) bin = st->maxBin - 1;
    bins[i] = static_cast<int32_t>(bin);
    bands[i] = BandOf(st->edges[0], static_cast<int32_t>(a.bandCount), bins[i]);
    taps[i] = r.items[bands[i]].v[0];
    total += static_cast<uint32_t>(taps[i]);
    len += 4u * static_cast<uint32_t>(taps[i]);
  }
  *length = len;
  if (cap < len) return;
  Put16(out, static_cast<int16_t>(n));
  Put16(out + 2, r.words[3]);
  Put32(out + 4, total);
  // The announced length holds one word per frequency besides the taps:
  // the tap counts (the frequencies are the caller's 0x109A0 setting).
  uint8_t* p = out + 8;
  for (int32_t i = 0; i < n; ++i, p += 4) Put32(p, static_cast<uint32_t>(taps[i]));
  for (int32_t i = 0; i < n; ++i) {
    int32_t band = 0;
    const int32_t* c = Taps(st, a, bins[i], packed, &band);
    for (int32_t t = 0; t < taps[i]; ++t, p += 4) {
      const int32_t at = a.aecPath != 0 ? taps[i] - 1 - t : t;
      Put32(p, c != nullptr && at < st->maxTaps[band] ? TapWord(c, at, packed) : 0u);
    }
  }
  return;
}

// 0x10966: the first taps of every bin.
void ReadAllTaps(const SmsbAdaptiveStage* st, const SmsbAdaptiveParams& a, bool packed,
                 uint8_t* out, uint32_t cap, uint32_t* length) {
  const int32_t bands = static_cast<int32_t>(a.bandCount);
  if (st == nullptr || bands < 1 || bands > SMSB_MAX_BANDS) {
    *length = 8;
    return;
  }
  int32_t L = 64;
  for (int32_t b = 0; b < bands; ++b) {
    if (a.bandRecords[0].items[b].v[0] < L) L = a.bandRecords[0].items[b].v[0];
  }
  if (L < 0) L = 0;
  const int32_t N = st->maxBin;
  const uint32_t len = 8u + 4u * static_cast<uint32_t>(L) * static_cast<uint32_t>(N);
  *length = len;
  if (cap < len) return;
  Put16(out, static_cast<int16_t>(L));
  Put16(out + 2, static_cast<int16_t>(N));
  Put16(out + 4, a.bandRecords[0].words[3]);
  Put16(out + 6, 0);
  uint8_t* p = out + 8;
  for (int32_t k = 0; k < N; ++k) {
    int32_t band = 0;
    const int32_t* c = Taps(st, a, k, packed, &band);
    for (int32_t t = 0; t < L; ++t, p += 4) Put32(p, c != nullptr ? TapWord(c, t, packed) : 0u);
  }
  return;
}
}  // namespace

extern "C" void smsb_read_monitor(const SmsbDataBlock* blk, const SmsbConfig* cfg, uint32_t id,
                                  uint8_t* out, uint32_t cap, uint32_t* length) {
  if (blk == nullptr || cfg == nullptr || out == nullptr || length == nullptr) return;
  const SmsbProcState* ps = blk->procState;
  const SmsbAdaptiveStage* st = ps != nullptr ? ps->aec : nullptr;
  const SmsbNsStage* ns = ps != nullptr ? ps->ns : nullptr;
  const SmsbAdaptiveParams& a = cfg->adaptive;
  const bool packed = (cfg->featureFlags & SMSB_F_OPT14) != 0;
  switch (id) {
    case 0x10987:
      ReadAdaptiveStatus(ps, st, out, cap, length);
      return;
    case 0x10988:
      ReadSuppressorState(cfg, ns, out, cap, length);
      return;
    case 0x10989:
      ReadSuppressorGains(ns, out, cap, length);
      return;
    case 0x1012:
      ReadMuteDetector(ns, out, cap, length);
      return;
    case 0x1011:
      ReadPostStage(ps, out, cap, length);
      return;
    case 0x1022:
      ReadFrameStatus(blk, ps, st, ns, out, cap, length);
      return;
    case 0xEEEE:
      Snapshot(blk, cfg, out, cap, length);
      return;
    case 0x1098E:
      ReadMonitoredTaps(ps, st, a, packed, out, cap, length);
      return;
    case 0x10966:
      ReadAllTaps(st, a, packed, out, cap, length);
      return;
    default:
      return;
  }
}
