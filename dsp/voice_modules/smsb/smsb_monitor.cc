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
                    int32_t* band) {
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
  return arr.coefHeld +
         static_cast<size_t>(slot) * static_cast<size_t>(st->maxTaps[b] * st->references) * 2u;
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
    case 0x10987: {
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
    case 0x10988: {
      if (ns == nullptr) {
        *length = 0;
        return;
      }
      *length = 72;
      if (cap < 72) return;
      std::memset(out, 0, 72);
      Put32(out, ns->diagnosticWord);
      Put16(out + 20, ns->bins);
      Put16(out + 22, ns->bandCount);
      Put16(out + 24, ns->factor);
      Put16(out + 26, ns->n);
      Put16(out + 28, ns->halfBins);
      Put16(out + 30, ns->fullBins);
      std::memcpy(out + 32, &cfg->nsRecord.ns, 38);
      return;
    }
    case 0x10989: {
      const int32_t bins = ns != nullptr ? ns->bins : 0;
      const uint32_t n = 4u + 2u * static_cast<uint32_t>(bins);
      *length = n;
      if (cap < n) return;
      std::memset(out, 0, n);
      Put16(out, bins);
      return;
    }
    case 0x1012: {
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
    case 0x1011:
    case 0x1022:
      // The residual-echo post stage and the level record are not kept.
      *length = 0;
      return;
    case 0x1098E: {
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
        const int32_t* c = Taps(st, a, bins[i], &band);
        for (int32_t t = 0; t < taps[i]; ++t, p += 4) {
          const int32_t at = a.aecPath != 0 ? taps[i] - 1 - t : t;
          Put32(p, c != nullptr && at < st->maxTaps[band] ? TapWord(c, at, packed) : 0u);
        }
      }
      return;
    }
    case 0x10966: {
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
        const int32_t* c = Taps(st, a, k, &band);
        for (int32_t t = 0; t < L; ++t, p += 4) Put32(p, c != nullptr ? TapWord(c, t, packed) : 0u);
      }
      return;
    }
    default:
      return;
  }
}
