// SM SB adaptive-filter stage: per-bin filter records, the band filter objects
// of the whole-band filter, the coefficient sets, histories and statistics.
// One walk sizes (no memory) and builds (memory), every piece 128-byte aligned.
#include <cstring>

#include "smsb_internal.h"
#include "voice/smsb.h"

namespace {

// Refusals are negative so that one int32_t can carry either a byte count or a reason. A band
// filter's own -1 is passed on unchanged, so -1 from the stage's initialisation comes from there
// or from a prepare hook.
constexpr int32_t kErrArgs = -11;
constexpr int32_t kErrChannels = -5;
constexpr int32_t kErrDelay = -7;
constexpr int32_t kErrTaps = -6;
constexpr int32_t kErrHook = -1;
// Must stay a power of two, because Take rounds with a mask.
constexpr uint32_t kAlign = 128;

// The channel argument is ignored: all channels read record 0. Channels can still end up with
// different edges, because BandEdges clips them to a limit that depends on the reference channel.
const SmsbBandRecord& Rec(const SmsbAdaptiveParams* p, int32_t) { return p->bandRecords[0]; }

// A cursor that counts from 0 without memory and places from the memory.
struct Walk {
  // While sizing, both at and base start from 0. The sized count therefore holds for memory that
  // starts on a 128-byte boundary; any other start adds the padding before the first piece, up to
  // 127 bytes.
  uintptr_t at;
  uintptr_t base;
  bool sizing;
  void* Take(uint32_t n) {
    // Rounds up before placing: a cursor at 130 moves to 256, and 32 bytes taken there leave it at
    // 288. Take(0) only aligns, and returns the address the next piece will also get.
    at = (at + kAlign - 1) & ~static_cast<uintptr_t>(kAlign - 1);
    void* p = sizing ? nullptr : reinterpret_cast<void*>(at);
    at += n;
    return p;
  }
  // Measured to the end of the last piece, without rounding up behind it.
  uint32_t Used() const { return static_cast<uint32_t>(at - base); }
};

// Kinds 0 and 1 both take 2 bytes.
int32_t ElementBytes(int32_t kind) { return kind == 3 ? 8 : kind == 2 ? 4 : 2; }

// The stage's geometry: channels, bins, references, bands and each
// channel's band edges in bins.
struct StageGeometry {
  const SmsbAdaptiveParams* params;
  // refChannel spans bins up to maxBin; the other channels stop at usableBin, which the
  // initialisation clips to maxBin.
  int32_t nearChannels, maxBin, usableBin, refs, bands, refChannel, hopMultiple;
  // edges[c][b] is both the end of band b and the start of band b + 1. The last band has no entry
  // and runs to the channel's limit.
  int16_t edges[SMSB_MAX_CHANNELS][7];
  int16_t maxTaps[SMSB_MAX_BANDS];

  int32_t BandStart(int32_t c, int32_t b) const { return b == 0 ? 0 : edges[c][b - 1]; }
  // With maxBin 129 and usableBin 100, a last band that starts at 80 ends at 129 on the reference
  // channel (49 bins) and at 100 on the others (20 bins).
  int32_t BandEnd(int32_t c, int32_t b) const {
    const int32_t limit = c == refChannel ? maxBin : usableBin;
    const int32_t e = b + 1 < bands ? edges[c][b] : maxBin;
    return e < limit ? e : limit;
  }
  int32_t Width(int32_t c, int32_t b) const {
    // Held at zero because the carving steps multiply widths as uint32_t, where a negative one
    // would become a huge size.
    const int32_t w = BandEnd(c, b) - BandStart(c, b);
    return w > 0 ? w : 0;
  }
};

// Band edges in bins, per channel (never running backwards, never past the
// channel's last bin), and each band's most taps; kErrTaps for taps outside
// 1 .. cap.
int32_t BandEdges(StageGeometry& g, int32_t binScale, int32_t cap) {
  for (int32_t c = 0; c < g.nearChannels; ++c) {
    const SmsbBandRecord& r = Rec(g.params, c);
    const int32_t limit = c == g.refChannel ? g.maxBin : g.usableBin;
    int32_t prev = 0;
    for (int32_t j = 0; j + 1 < g.bands; ++j) {
      // Truncating division: with binScale 257 the factor is 32, so 4000 Hz gives bin 128 and 100
      // Hz gives 3200 / 1000 = 3.
      int64_t bin = static_cast<int64_t>(r.bandEdgesHz[j]) * (binScale >> 3) / 1000;
      // Clipped while still 64 bits wide, before the narrowing to int16_t. Edges clipped to the
      // same bin leave an empty band, which the later steps accept as width 0.
      if (bin > limit) bin = limit;
      if (bin < prev) bin = prev;  // edges never run backwards
      g.edges[c][j] = static_cast<int16_t>(bin);
      prev = static_cast<int32_t>(bin);
    }
    for (int32_t b = 0; b < g.bands; ++b) {
      const int32_t t = r.items[b].v[0];
      if (t < 1 || t > cap) return kErrTaps;
      // The largest count over the channels, because a band has one far history that serves them
      // all.
      if (t > g.maxTaps[b]) g.maxTaps[b] = static_cast<int16_t>(t);
    }
  }
  return 0;
}

// Band filter objects of the whole-band filter, created in place when the
// walk has memory; a creation's refusal comes back.
int32_t CarveBandFilters(const StageGeometry& g, Walk& w, int32_t transform,
                         SmsbBandFilter** filters, SmsbBandWork** works) {
  const int32_t refs = g.refs;
  const int32_t nearChannels = g.nearChannels;
  // Refilled for each band; smsb_band_filter_create copies the entries into its own memory, so no
  // filter keeps a pointer to this array.
  SmsbBandTapDesc desc[SMSB_MAX_CHANNELS * SMSB_MAX_CHANNELS] = {};
  for (int32_t b = 0; b < g.bands; ++b) {
    for (int32_t c = 0; c < nearChannels; ++c) {
      const SmsbBandRecord& r = Rec(g.params, c);
      for (int32_t s = 0; s < refs; ++s) {
        SmsbBandTapDesc& d = desc[c * refs + s];
        d.taps = r.items[b].v[0];
        d.second = r.items[b].v[0];
        d.outShift = static_cast<int8_t>(r.outputShift & 0xFF);
        // words[3] of 4 gives 27. A low byte above 31 wraps to a uint8_t above 31, which the
        // creation refuses.
        d.stepShift = static_cast<uint8_t>(31 - (r.words[3] & 0xFF));
        d.floor = r.items[b].floor;
      }
    }
    const int32_t wdt = g.Width(g.refChannel, b);
    // Bins that all channels share in this band, kept within 0 .. wdt: usableBin 100 and a band
    // over 80 .. 129 give 20 of 49.
    int32_t below = g.usableBin - g.BandStart(0, b);
    if (below < 0) below = 0;
    if (below > wdt) below = wdt;
    // Only aligns the cursor and notes where the filter would go; the size is not known until the
    // call below. The result is null while sizing.
    void* at = w.Take(0);
    // Sizing call: without memory the creation checks its arguments and returns its byte count, so
    // a refusal shows up before anything is built.
    const int32_t need =
        smsb_band_filter_create(nullptr, nullptr, nullptr, 1, 3, transform, refs, nearChannels, wdt,
                                g.hopMultiple, g.refChannel, below, wdt, 0, desc);
    if (need < 0) return need;
    if (at != nullptr) {
      smsb_band_filter_create(&filters[b], &works[b], at, 1, 3, transform, refs, nearChannels, wdt,
                              g.hopMultiple, g.refChannel, below, wdt, 0, desc);
    }
    // Take(0) reserved nothing, so the cursor is moved by hand. Both passes must advance by the
    // same amount, or the sized count would not match what is built.
    w.at += static_cast<uint32_t>(need) + kAlign;
  }
  return 0;
}

// Per band: coefficient sets (held and adapted), far history, estimates and
// statistics, cleared when the walk has memory.
void CarveBandArrays(const StageGeometry& g, Walk& w, uint32_t coefBytes, SmsbBandArrays* arrays) {
  const int32_t refs = g.refs;
  const int32_t nearChannels = g.nearChannels;
  for (int32_t b = 0; b < g.bands; ++b) {
    uint32_t coefs = 0;
    for (int32_t c = 0; c < nearChannels; ++c) {
      // A set holds taps times references coefficients per bin, with each channel's own width.
      coefs += static_cast<uint32_t>(g.Width(c, b) * Rec(g.params, c).items[b].v[0] * refs);
    }
    const uint32_t setBytes = coefs * coefBytes;
    // The held and adapted sets share one piece and lie back to back, so only the held set is sure
    // to start on a 128-byte boundary.
    const uint32_t pair = smsb_align_up(2 * setBytes, 256);
    auto* sets = static_cast<uint8_t*>(w.Take(pair));
    const uint32_t wd0 = static_cast<uint32_t>(g.Width(0, b));
    // One window per bin and reference, holding the taps plus the further hops of a frame: 12 taps
    // and 4 hops need 15 complex values, 120 bytes.
    const uint32_t hist = wd0 * static_cast<uint32_t>(refs * (g.maxTaps[b] + g.hopMultiple - 1));
    auto* history = static_cast<int32_t*>(w.Take(hist * 8u));
    const uint32_t estValues = wd0 * static_cast<uint32_t>(nearChannels * g.hopMultiple);
    auto* est = static_cast<int32_t*>(w.Take(smsb_align_up(2 * estValues * 8u, 256)));
    auto* stats = static_cast<int32_t*>(w.Take(wd0 * static_cast<uint32_t>(nearChannels) * 20u));
    if (sets != nullptr) {
      arrays[b].coefHeld = reinterpret_cast<int32_t*>(sets);
      arrays[b].coefAdapted = reinterpret_cast<int32_t*>(sets + setBytes);
      // The count is in pairs of int32_t, so setBytes / 4 pairs cover 2 * setBytes bytes. This one
      // call clears both sets and relies on the adapted one following directly.
      smsb_fill_pairs(arrays[b].coefHeld, static_cast<int32_t>(setBytes / 4), 0, 0);
      arrays[b].farHistory = history;
      arrays[b].estHeld = est;
      // estValues counts complex values of two int32_t, hence the factor 2 to step over the held
      // estimates.
      arrays[b].estAdapted = est + 2 * estValues;
      arrays[b].stats = stats;
      std::memset(history, 0, hist * 8u);
      std::memset(est, 0, 2 * estValues * 8u);
      std::memset(stats, 0, wd0 * static_cast<uint32_t>(nearChannels) * 20u);
    }
  }
}

// The far activity, the quarter bands' per-reference values, the activity
// records, the delay buffers and the far counters.
struct StageActivity {
  uint8_t* farActivity;
  int32_t* quarter[4];
  int32_t qBins;
  int32_t delayHops;
  // Bins times references: the element count of the records and counters, and the number of delay
  // lines.
  uint32_t binRefs;
  SmsbActivityRecord* records;
  int32_t* delayBuffers;
  uint32_t* farCounters;
};

void CarveActivity(const StageGeometry& g, Walk& w, int32_t delay, int32_t hop, StageActivity& a) {
  a.farActivity = static_cast<uint8_t*>(w.Take(static_cast<uint32_t>(g.maxBin * g.refs)));
  a.qBins = g.maxBin / 4 + 1;
  for (int i = 0; i < 4; ++i) {
    a.quarter[i] = static_cast<int32_t*>(w.Take(static_cast<uint32_t>(g.refs * a.qBins) * 8u));
  }
  // Whole hops only: a delay of 100 samples at hop 40 keeps 2. Below one hop the delay buffers are
  // empty, and their pointer equals that of the far counters carved next, so nothing may be
  // written through it.
  a.delayHops = delay / hop;
  a.binRefs = static_cast<uint32_t>(g.maxBin * g.refs);
  a.records = static_cast<SmsbActivityRecord*>(w.Take(a.binRefs * sizeof(SmsbActivityRecord)));
  a.delayBuffers =
      static_cast<int32_t*>(w.Take(a.binRefs * static_cast<uint32_t>(a.delayHops) * 8u));
  a.farCounters = static_cast<uint32_t*>(w.Take(a.binRefs * 4u));
}

// Stage record and constants, the activity arrays cleared and the quarter
// bands laid over the bins.
void SetUpStageRecord(SmsbAdaptiveStage* st, const StageGeometry& g, SmsbFilterRecord** table,
                      int32_t hop, int32_t delay, const StageActivity& a) {
  const int32_t maxBin = g.maxBin;
  const int32_t refs = g.refs;
  // Clears the whole stage, so it has to come before any other step that stores into it.
  std::memset(st, 0, sizeof(*st));
  st->records = table;
  st->maxBin = static_cast<int16_t>(maxBin);
  st->nearChannels = static_cast<int16_t>(g.nearChannels);
  st->usableBin = static_cast<int16_t>(g.usableBin);
  st->hop = static_cast<int16_t>(hop);
  st->references = static_cast<int16_t>(refs);
  st->hopMultiple = static_cast<int16_t>(g.hopMultiple);
  st->refChannel = static_cast<int16_t>(g.refChannel);
  st->delayHops = static_cast<int16_t>(delay / hop);
  st->farActivity = a.farActivity;
  st->activity = a.records;
  st->delayBuffers = a.delayBuffers;
  st->farCounters = a.farCounters;
  std::memset(a.records, 0, a.binRefs * sizeof(SmsbActivityRecord));
  std::memset(a.delayBuffers, 0, a.binRefs * static_cast<uint32_t>(a.delayHops) * 8u);
  std::memset(a.farCounters, 0, a.binRefs * 4u);
  st->activitySettings = SmsbActivitySettings{{3, 3}, 1, {1, 1}, {10, 10}, 0};
  std::memset(a.farActivity, 0, static_cast<size_t>(maxBin * refs));
  for (int i = 0; i < 4; ++i) {
    std::memset(a.quarter[i], 0, static_cast<size_t>(refs * a.qBins) * 8u);
    st->quarter[i].perReference = a.quarter[i];
    // The last quarter takes the remainder: 129 bins start at 0, 32, 64 and 96 and hold 32, 32, 32
    // and 33.
    st->quarter[i].firstBin = static_cast<int16_t>(i * (maxBin / 4));
    st->quarter[i].bins = static_cast<int16_t>(i == 3 ? maxBin - 3 * (maxBin / 4) : maxBin / 4);
  }
}

// Filter records: bin k takes the settings of the band that holds it; each
// record's work area is kept across a reset in place.
void SetUpFilterRecords(const StageGeometry& g, SmsbFilterRecord* records, SmsbFilterRecord** table,
                        uint8_t* workAreas, uint32_t workBytes) {
  const int32_t nearChannels = g.nearChannels;
  for (int32_t c = 0; c < nearChannels; ++c) {
    const SmsbBandRecord& r = Rec(g.params, c);
    for (int32_t k = 0; k < g.maxBin; ++k) {
      int32_t b = 0;
      while (b + 1 < g.bands && k >= g.edges[c][b]) ++b;
      // The channels of one bin lie next to each other; the pointer table and the work areas use
      // the same index.
      SmsbFilterRecord& fr = records[k * nearChannels + c];
      std::memset(&fr, 0, sizeof(fr));
      fr.taps = r.items[b].v[0];
      // Ends at the smallest shift whose power of two is greater than the taps: 12 taps give 4,
      // but 16 give 5, unlike smsb_ceil_log2.
      fr.tapShift = 0;
      while ((1 << fr.tapShift) <= fr.taps) ++fr.tapShift;
      fr.shared.farWeight = r.words[12];
      fr.divergence.resetReason = fr.resetReason;
      fr.work = reinterpret_cast<int16_t*>(workAreas +
                                           static_cast<size_t>(k * nearChannels + c) * workBytes);
      table[k * nearChannels + c] = &fr;
    }
  }
}

// The power shift: the bits of the transform's span 2 (maxBin - 1).
int32_t PowerShift(int32_t maxBin) {
  int32_t ps = 0;
  // 129 bins give a span of 256 and a shift of 8; a single bin gives span 0 and shift 0.
  const int32_t span = 2 * (maxBin - 1);
  if (span > 1) {
    ps = 1;
    while ((1 << ps) < span) ++ps;
  }
  return ps;
}

// The bands' arrays into the stage and, where the whole-band filter has a
// band's filter, into that filter's work.
void LinkBands(SmsbAdaptiveStage* st, SmsbAdaptiveParams* params, const StageGeometry& g,
               const SmsbBandArrays* arrays, SmsbBandFilter* const* filters,
               SmsbBandWork* const* works, int32_t ps) {
  for (int32_t b = 0; b < g.bands; ++b) {
    // Copies the whole record, so the work pointer has to be set after it, further down.
    st->band[b] = arrays[b];
    st->maxTaps[b] = g.maxTaps[b];
    st->historyWidth[b] = static_cast<int16_t>(g.Width(0, b));
    params->bandFilters[b] = filters[b];
    if (filters[b] != nullptr) {
      SmsbBandWork* wk = works[b];
      // The filter's work and the stage point at the same buffers, so what one side writes the
      // other sees. Creation left these pointers null.
      wk->farHistory = arrays[b].farHistory;
      wk->coefHeld = arrays[b].coefHeld;
      wk->estHeld = arrays[b].estHeld;
      wk->coefAdapted = arrays[b].coefAdapted;
      wk->estAdapted = arrays[b].estAdapted;
      wk->stats = arrays[b].stats;
      st->band[b].work = wk;
      // Replaces the shift of 0 given at creation; 129 bins give 8 + 15 = 23.
      filters[b]->shift = static_cast<int16_t>(ps + 15);
    }
  }
  // Drops pointers that an earlier build with more bands may have left in the parameters.
  for (int32_t b = g.bands; b < SMSB_MAX_BANDS; ++b) params->bandFilters[b] = nullptr;
}

// Per channel: the regularisation and each band's step sizes; the band
// edges kept in the stage.
void SetUpSteps(SmsbAdaptiveStage* st, const StageGeometry& g, int32_t ps) {
  for (int32_t c = 0; c < g.nearChannels; ++c) {
    const SmsbBandRecord& r = Rec(g.params, c);
    const int64_t a = r.regAmplitude;
    // Squared in 64 bits, then saturated: an amplitude of 1000 gives 2000000, and with 4 hops the
    // next line stores 125000 * 4 = 500000.
    const int32_t sq = smsb::Sat32(2 * a * a);
    st->regularisation[c] = smsb::Sat32(static_cast<int64_t>(sq >> 4) * g.hopMultiple);
    for (int32_t b = 0; b < g.bands; ++b) {
      // Takes off the same 15 + ps that LinkBands puts in the filter's shift; with 129 bins that
      // is 23, before words[3].
      const int16_t main = static_cast<int16_t>(r.items[b].v[4] - 15 - ps - r.words[3]);
      // Channels are 8 entries apart whatever the band count, so readers must index with c * 8 +
      // b.
      st->stepMain[c * 8 + b] = main;
      st->stepAlt[c * 8 + b] = static_cast<int16_t>(main - r.words[6]);
    }
    // Copies all 7 entries; those past the last inner edge are zero and mean nothing, so a search
    // for a band must stop at the band count.
    for (int32_t j = 0; j < 7; ++j) st->edges[c][j] = g.edges[c][j];
  }
}

}  // namespace

extern "C" {

// n counts pairs, so 2 * n values are written; zero or less writes none.
void smsb_fill_pairs(int32_t* array, int32_t n, int32_t a, int32_t b) {
  for (int32_t i = 0; i < n; ++i) {
    array[2 * i] = a;
    array[2 * i + 1] = b;
  }
}

int32_t smsb_ceil_log2(uint32_t n) {
  // 0 and 1 both give 0; 5 and 8 both give 3. The 64-bit shift below lets a count above 2^31 end
  // at 32.
  if (n <= 1) return 0;
  int32_t k = 0;
  while ((static_cast<uint64_t>(1) << k) < n) ++k;
  return k;
}

int32_t smsb_band_filter_create(SmsbBandFilter** filterOut, SmsbBandWork** contextOut, void* memory,
                                int32_t mode, int32_t elementKind, int32_t transformSize,
                                int32_t subFilters, int32_t channels, int32_t bins, int32_t hops,
                                int32_t refChannel, int32_t allChannelBins, int32_t firstStrideBins,
                                int32_t shift, const SmsbBandTapDesc* descriptors) {
  // All checks come before the sizing return, so a sizing call refuses the same arguments a
  // building call would.
  if (subFilters < 1 || subFilters > 8 || channels < 1 || channels > 8 || bins < 0 || bins > 769 ||
      firstStrideBins > bins || elementKind < 0 || elementKind > 3 || refChannel < 0 ||
      channels <= refChannel || allChannelBins < 0 || hops < 1 || descriptors == nullptr) {
    return -1;
  }
  // Mode 0 takes many hops over few bins; the other modes at most 4 hops. A stage with its
  // whole-band filter enabled is therefore limited to a hopMultiple of 4.
  if (mode == 0 ? (hops > 960 || bins > 4) : hops > 4) return -1;
  if (shift > ((mode >= 1 && mode <= 3) ? 26 : 31)) return -1;
  // The size is tied to the sub-filter count: 256 needs one, 512 two, and 1024 as many as there
  // are channels.
  if ((transformSize == 512 && subFilters != 2) || (transformSize == 256 && subFilters != 1) ||
      (transformSize == 1024 && subFilters != channels) ||
      (transformSize != 256 && transformSize != 512 && transformSize != 1024)) {
    return -1;
  }
  const int32_t nd = channels * subFilters;
  int32_t largest = 0;
  for (int32_t i = 0; i < nd; ++i) {
    if (descriptors[i].stepShift > 31) return -1;
    if (descriptors[i].taps < 0 || descriptors[i].second < 0) return -1;
    if (descriptors[i].taps > largest) largest = descriptors[i].taps;
  }
  if (mode == 0 && (largest < 4 || largest > 192)) return -1;

  // The reference channel's full width plus the shared bins of the others, per hop: 2 channels
  // with 49 and 20 bins at 4 hops make 276 values.
  const uint32_t values = static_cast<uint32_t>(((channels - 1) * allChannelBins + bins) * hops);
  const uint32_t elem = static_cast<uint32_t>(ElementBytes(elementKind));
  // Modes with bit 0 or bit 2 set get a second error buffer; for the others errAdapted stays null
  // and takes no space.
  const bool twoSet = (mode & 5) != 0;
  Walk w{0, 0, memory == nullptr};
  if (memory != nullptr) w.at = w.base = reinterpret_cast<uintptr_t>(memory);
  auto* f = static_cast<SmsbBandFilter*>(w.Take(32));
  auto* desc = static_cast<SmsbBandTapDesc*>(w.Take(static_cast<uint32_t>(nd) * 16u));
  auto* work = static_cast<SmsbBandWork*>(w.Take(sizeof(SmsbBandWork)));
  auto* nearIn = static_cast<int32_t*>(w.Take(values * elem));
  int32_t* err = twoSet ? static_cast<int32_t*>(w.Take(values * elem)) : nullptr;
  auto* codes = static_cast<uint8_t*>(w.Take(values * 2u));
  const uint32_t used = w.Used();
  if (memory == nullptr) return static_cast<int32_t>(used);

  // Must precede the stores below. It also leaves the work pointers that this function does not
  // set at null.
  std::memset(memory, 0, used);
  // The sizes have no bits below 256, so a small mode fits beneath them: 256 | 1 = 257.
  f->flags = static_cast<uint16_t>(transformSize | mode);
  f->kind = static_cast<int16_t>(elementKind);
  f->channels = static_cast<int16_t>(channels);
  f->hops = static_cast<int16_t>(hops);
  f->bins = static_cast<int16_t>(bins);
  f->refChannel = static_cast<int16_t>(refChannel);
  f->allChannelBins = static_cast<int16_t>(allChannelBins);
  f->firstStrideBins = static_cast<int16_t>(firstStrideBins);
  f->shift = static_cast<int16_t>(shift);
  f->desc = desc;
  f->descSize = static_cast<uint32_t>(nd) * 16u;
  int32_t maxCount[2] = {0, 0};
  int32_t sum[2] = {0, 0};
  for (int32_t c = 0; c < channels; ++c) {
    // Both offsets start again at 0 for each channel.
    int32_t coef = 0;
    int32_t ref = 0;
    for (int32_t s = 0; s < subFilters; ++s) {
      const SmsbBandTapDesc& in = descriptors[c * subFilters + s];
      SmsbBandTapDesc& d = desc[c * subFilters + s];
      d.taps = in.taps;
      d.second = in.second;
      d.outShift = in.outShift;
      d.stepShift = in.stepShift;
      d.floor = transformSize == 1024 ? 0 : in.floor;
      // Each sub-filter's coefficients follow the previous one's; its far
      // window holds its taps and the hops of one frame.
      d.coefOffset = static_cast<int16_t>(coef);
      d.refOffset = static_cast<int16_t>(ref);
      // With 12 and 10 taps and 4 hops the coefficient offsets are 0 and 12, the window offsets 0
      // and 15.
      coef += in.taps;
      ref += in.taps + hops - 1;
      if (in.taps > maxCount[0]) maxCount[0] = in.taps;
      if (in.second > maxCount[1]) maxCount[1] = in.second;
      // The strides are built from channel 0's counts alone.
      if (c == 0) {
        sum[0] += in.taps;
        sum[1] += in.second;
      }
    }
  }
  for (int32_t i = 0; i < nd; ++i) {
    for (int j = 0; j < 2; ++j) {
      // All descriptors get the same norms, taken from the largest counts. In modes with bit 0 or
      // 1 set, 80 taps at shift 26 give 7 - 5 = 2; a negative result becomes 0.
      int32_t v = smsb_ceil_log2(static_cast<uint32_t>(maxCount[j]));
      if (mode & 3) v -= 31 - shift;
      desc[i].norm[j] = static_cast<uint8_t>(v < 0 ? 0 : v);
    }
  }
  // Each sub-filter has its own window of count + hops - 1 values per bin.
  f->stride[0] = static_cast<int16_t>(subFilters * (hops - 1) + sum[0]);
  // For 12 and 10 taps at 4 hops this is 2 * 3 + 22 = 28, the two windows of 15 and 13 end to end.
  f->stride[1] = static_cast<int16_t>(subFilters * (hops - 1) + sum[1]);
  work->nearIn = nearIn;
  work->errAdapted = err;
  work->codes = codes;
  if (filterOut != nullptr) *filterOut = f;
  if (contextOut != nullptr) *contextOut = work;
  return static_cast<int32_t>(used);
}

int32_t smsb_aec_stage_init(SmsbAdaptiveParams* params, void* memory, int32_t nearChannels,
                            int32_t maxBin, int32_t usableBin, int32_t hop, int32_t references,
                            int32_t binScale, int32_t hopMultiple, int32_t refChannel,
                            int32_t transformReferences, int32_t bit12, int32_t bit14) {
  (void)transformReferences;
  if (params == nullptr) return kErrArgs;
  if (nearChannels <= 0 || nearChannels > SMSB_MAX_CHANNELS) return kErrChannels;
  // A negative delay counts as none.
  const int32_t delay = params->delaySamples > 0 ? params->delaySamples : 0;
  if (delay > 2400) return kErrDelay;
  if (maxBin < 1 || hop < 1 || hopMultiple < 1) return kErrArgs;
  if (usableBin > maxBin) usableBin = maxBin;
  StageGeometry g{};
  g.params = params;
  g.nearChannels = nearChannels;
  g.maxBin = maxBin;
  g.usableBin = usableBin;
  g.refs = references < 1 ? 1 : references;
  g.bands = static_cast<int32_t>(params->bandCount);
  g.refChannel = refChannel;
  g.hopMultiple = hopMultiple;
  if (g.bands < 1 || g.bands > SMSB_MAX_BANDS) return kErrTaps;
  // Runs before any carving, because all the band widths and history sizes come from these edges
  // and taps.
  const int32_t refused = BandEdges(g, binScale, bit12 ? 80 : 64);
  if (refused != 0) return refused;
  const int32_t refs = g.refs;
  // Follows the pairing the band filter creation checks: with the whole-band filter on, three or
  // more references are accepted only if they equal the near channels.
  const int32_t transform = refs == 1 ? 256 : refs == 2 ? 512 : 1024;
  const uint32_t coefBytes = bit14 ? 4u : 8u;

  Walk w{0, 0, memory == nullptr};
  if (memory != nullptr) w.at = w.base = reinterpret_cast<uintptr_t>(memory);
  // The first piece, so the stage lies at the first 128-byte boundary of the memory. Only a byte
  // count is returned; a caller finds the stage by rounding its own pointer up the same way.
  auto* st = static_cast<SmsbAdaptiveStage*>(w.Take(sizeof(SmsbAdaptiveStage)));
  auto** table = static_cast<SmsbFilterRecord**>(
      w.Take(static_cast<uint32_t>(maxBin * nearChannels) * sizeof(SmsbFilterRecord*)));
  auto* records = static_cast<SmsbFilterRecord*>(
      w.Take(static_cast<uint32_t>(maxBin * nearChannels) * sizeof(SmsbFilterRecord)));
  const uint32_t workBytes = static_cast<uint32_t>(8 * refs + 40);
  // Not cleared here or later, so with the same memory and geometry a second initialisation finds
  // the earlier contents.
  auto* workAreas =
      static_cast<uint8_t*>(w.Take(static_cast<uint32_t>(maxBin * nearChannels) * workBytes));
  SmsbBandFilter* filters[SMSB_MAX_BANDS] = {};
  SmsbBandWork* works[SMSB_MAX_BANDS] = {};
  // Without this path the filters stay null, and LinkBands stores those nulls in the parameters.
  if (params->aecPath != 0) {
    const int32_t need = CarveBandFilters(g, w, transform, filters, works);
    if (need < 0) return need;
  }
  SmsbBandArrays arrays[SMSB_MAX_BANDS] = {};
  CarveBandArrays(g, w, coefBytes, arrays);
  StageActivity activity{};
  CarveActivity(g, w, delay, hop, activity);
  const uint32_t used = w.Used();
  // A sizing call ends here, before anything is written to the parameters.
  if (memory == nullptr) return static_cast<int32_t>(used);

  SetUpStageRecord(st, g, table, hop, delay, activity);
  SetUpFilterRecords(g, records, table, workAreas, workBytes);
  const int32_t ps = PowerShift(maxBin);
  st->powerShift = static_cast<int16_t>(ps);
  LinkBands(st, params, g, arrays, filters, works, ps);
  // Runs after LinkBands so that a hook sees filters with their buffers and final shift. A refusal
  // returns before SetUpSteps, leaving the step sizes, regularisation and edges at zero while the
  // parameters already point at the new filters.
  if (params->aecPath != 0 && params->stageHooks != nullptr && params->stageHooks->ops != nullptr &&
      params->stageHooks->ops->prepare != nullptr) {
    for (int32_t b = 0; b < g.bands; ++b) {
      if (params->stageHooks->ops->prepare(params->stageHooks, filters[b], 10000) != 0) {
        return kErrHook;
      }
    }
  }
  SetUpSteps(st, g, ps);
  return static_cast<int32_t>(used);
}

}  // extern "C"
