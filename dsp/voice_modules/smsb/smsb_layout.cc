// SM SB data memory: the arena, the rate lookup, the filter-bank geometry, the
// data-memory layout and the processing-state initialisation. The sizing pass
// and the build run the same code, so they place the same items.
#include <cstring>

#include "smsb_internal.h"
#include "voice/smsb.h"
#include "vx_compat.h"

namespace {

// smsb_layout_data is the way in: it checks the configuration, derives a rate record and asks
// smsb_init_proc_state for a size, then either stops there or zeroes the given memory and places
// everything in it. Placement goes through SmsbArena, a cursor that hands out null while it is
// counting, so code that fills an item tests its pointer first. A caller needs one run without
// memory to learn the size and a second one to build. The accessors at the end reach the live
// stages through the instance and give null until dataReady is 1.
constexpr int32_t kErrArgs = -11;
constexpr int32_t kErrChannels = -2;
constexpr int32_t kErrRate = -100;
constexpr int32_t kErrFrame = -23;

// Sizes at 8 kHz: f becomes the FFT length, n the window and r the hop once multiplied by the rate
// factor. k is not scaled; it says how many windows the analysis and synthesis buffers hold.
struct GeometryRow {
  int16_t f, n, r, k;
};
constexpr GeometryRow kGeometry[16] = {
    {256, 240, 40, 1},  {256, 240, 80, 1},  {256, 240, 80, 3},  {128, 120, 40, 3},
    {256, 240, 120, 6}, {256, 256, 128, 6}, {256, 256, 128, 3}, {128, 128, 64, 6},
    {128, 128, 64, 3},  {64, 64, 32, 6},    {64, 64, 32, 5},    {256, 256, 32, 1},
    {256, 256, 64, 1},  {512, 480, 80, 1},  {64, 64, 16, 2},    {128, 128, 32, 2}};

// Start positions in eighths of the bin count: with 129 bins, the entry 4 gives 129 * 4 / 8 = 64.
constexpr int16_t kAvgStart[7] = {0, 1, 2, 4, 10, 14, 48};
// Widths in Q10, so 3072 is 3 and 10240 is 10. kAvgInv holds their reciprocals in Q15 and must be
// changed along with them: 32768 / 3 rounds to 10923, and a width of 1 is held at 32767 to fit 16
// bits.
constexpr int16_t kAvgWidth[7] = {1024, 3072, 4096, 5120, 7168, 10240, 10240};
constexpr int16_t kAvgInv[7] = {32767, 10923, 8192, 6554, 4681, 3277, 3277};

// The index selects the entry in kFactor and serves as the mode of smsb_filterbank_geometry, so
// the order of rates must match there. Other rates give -1.
int32_t RateIndexOf(int32_t rate) {
  switch (rate) {
    case 8000:
      return 0;
    case 16000:
      return 1;
    case 32000:
      return 2;
    case 48000:
      return 3;
    default:
      return -1;
  }
}

// Sampling rate divided by 8000, by rate index. The last step is 6 and not 8, so the factor cannot
// be had by shifting.
constexpr int16_t kFactor[4] = {1, 2, 4, 6};

int16_t* Take16(SmsbArena* a, int32_t n) {
  return static_cast<int16_t*>(smsb_arena_take_zeroed(a, static_cast<uint32_t>(n), 2));
}
// Callers pass 8 bytes for a complex bin and 4 for a single 32-bit value; the int32_t pointer type
// is the same for both.
int32_t* TakeBins(SmsbArena* a, int32_t n, uint32_t bytes) {
  return static_cast<int32_t*>(smsb_arena_take_zeroed(a, static_cast<uint32_t>(n), bytes));
}

// Both conditions matter: memory may be attached to the instance before its contents are built,
// and dataReady tells the two states apart.
SmsbDataBlock* Block(const SmsbInstance* in) {
  if (in->h.dataMem == nullptr || in->h.dataReady != 1) return nullptr;
  return static_cast<SmsbDataBlock*>(in->h.dataMem);
}

}  // namespace

extern "C" {

// The codes are 1, 2 and 4, not a running index. Any other code, 3 included, falls back to 8 kHz
// with a factor of 1.
void smsb_rate_info(uint16_t* factor, uint32_t* rate, uint32_t rateCode) {
  switch (rateCode) {
    case 1:
      *factor = 2;
      *rate = 16000;
      break;
    case 2:
      *factor = 4;
      *rate = 32000;
      break;
    case 4:
      *factor = 6;
      *rate = 48000;
      break;
    default:
      *factor = 1;
      *rate = 8000;
      break;
  }
}

// A null address selects sizing and puts the cursor at 0, so afterwards the cursor itself is the
// number of bytes needed.
void smsb_arena_start(SmsbArena* a, void* address) {
  if (a == nullptr) return;
  a->cursor = reinterpret_cast<uintptr_t>(address);
  a->sizing = address == nullptr;
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
uint32_t smsb_round8(uint32_t n) { return (n + 7u) & ~7u; }
uint32_t smsb_round8_mul(uint32_t n, uint32_t size) { return (n * size + 7u) & ~7u; }
// The mask works for powers of two alone: 100 aligned to 64 gives 128.
uint32_t smsb_align_up(uint32_t n, uint32_t a) { return (n + a - 1u) & ~(a - 1u); }

// The cursor moves by the rounded size in both modes, which keeps a sizing run and a build in step
// and later items on 8-byte steps. The arena knows no end, so the caller must compare the total
// with its memory before building.
void* smsb_arena_take(SmsbArena* a, uint32_t n) {
  if (a == nullptr) return nullptr;
  void* at = a->sizing ? nullptr : reinterpret_cast<void*>(a->cursor);
  a->cursor += smsb_round8(n);
  return at;
}

// Clears the n * size bytes asked for, not the padding behind them. In a sizing run there is
// nothing to clear, and null is passed on.
void* smsb_arena_take_zeroed(SmsbArena* a, uint32_t n, uint32_t size) {
  if (a == nullptr) return nullptr;
  const uint32_t bytes = n * size;
  void* at = smsb_arena_take(a, bytes);
  if (at != nullptr) std::memset(at, 0, bytes);
  return at;
}

void* smsb_arena_take_aligned(SmsbArena* a, uint32_t n, uint32_t align) {
  if (a == nullptr) return nullptr;
  // The padding depends on the cursor's value, which counts from 0 when sizing and from a real
  // address when building. Both runs agree as long as the memory itself starts on a multiple of
  // align.
  a->cursor = (a->cursor + align - 1u) & ~static_cast<uintptr_t>(align - 1u);
  return smsb_arena_take(a, n);
}

// Scales a table row to the sampling rate and returns the bin count. Mode 1 with config 14 turns
// {64, 64, 16, 2} into a hop of 32, a window and FFT of 128 and 128 / 2 + 1 = 65 bins; f, n, r and
// k report the unscaled row. An unknown mode counts as 8 kHz.
int32_t smsb_filterbank_geometry(int32_t mode, int16_t* hopTotal, int16_t* bins,
                                 int16_t* windowTotal, int16_t* fftTotal, int32_t config,
                                 int16_t* f, int16_t* n, int16_t* r, int16_t* k) {
  const int16_t mult = mode >= 0 && mode <= 3 ? kFactor[mode] : 1;
  const int16_t c = static_cast<int16_t>(config);
  // The first row doubles as the fallback for a config outside the table; -1 has a row of its own.
  GeometryRow row = {256, 240, 40, 1};
  if (c >= 0 && c <= 15) row = kGeometry[c];
  if (c == -1) row = {64, 64, 16, 1};
  *f = row.f;
  *n = row.n;
  *r = row.r;
  *k = row.k;
  *hopTotal = static_cast<int16_t>(row.r * mult);
  *windowTotal = static_cast<int16_t>(row.n * mult);
  *fftTotal = static_cast<int16_t>(row.f * mult);
  *bins = static_cast<int16_t>(*fftTotal / 2 + 1);
  return *bins;
}

// Returns the bytes needed, or a negative code on failure. Null memory, or a size below the need,
// also returns the positive byte count with nothing built, so a caller that passes memory has to
// compare the sizes. The memory must start on an 8-byte boundary for both passes to place items
// alike.
int32_t smsb_init_proc_state(const int16_t* settings, const SmsbRateRecord* rr, SmsbConfig* cfg,
                             void* memory, uint32_t size, int32_t nsOn, int32_t ecOn, int32_t bit8,
                             int32_t bit9, int32_t bit12, int32_t frameLen8k, int32_t frameLen8kOdd,
                             int16_t* analysisLengthOut, int32_t, int32_t secondaryOutputSlot,
                             int32_t bit14) {
  if (settings == nullptr || rr == nullptr || cfg == nullptr) return kErrArgs;
  if (rr->nearChannels < 1 || rr->usedReferences < 0) return kErrChannels;
  const int32_t k = RateIndexOf(static_cast<int32_t>(rr->rate));
  if (k < 0) return kErrRate;
  const int32_t factor = kFactor[k];
  // At 32 and 48 kHz the first geometry is forced. smsb_layout_data stores the same choice in the
  // configuration.
  const int32_t config = k >= 2 ? 0 : cfg->filterBankConfig;
  if (config != 0 && config != 14 && config != 15) return kErrRate;
  int16_t hop, bins, win, fft, f, n, r, kk;
  smsb_filterbank_geometry(k, &hop, &bins, &win, &fft, config, &f, &n, &r, &kk);
  // A frame has to be a whole number of hops. 160 samples with r = 32 make 5 hops, whereas 80
  // leave a remainder of 16 and are refused.
  if (frameLen8k <= 0 || frameLen8k % r != 0) return kErrFrame;
  SmsbBankTables bank;
  if (smsb_bank_tables(k, config, &bank) != 0) return kErrRate;
  const int32_t hopsPerFrame = frameLen8k / r;
  int16_t limited[2] = {bins, bins};
  // With settings[0] at 0, the next two entries are band limits in Hz, doubled to find the
  // matching rate. At 16 kHz with config 0, a limit of 4000 gives the 8 kHz count of 129 bins
  // instead of 257. Limits above the running rate are held to it, and one that doubles to an
  // unlisted rate is an error.
  if (settings[0] == 0) {
    for (int i = 0; i < 2; ++i) {
      int32_t li = RateIndexOf(2 * settings[1 + i]);
      if (li < 0) return kErrRate;
      if (li > k) li = k;
      int16_t h2, b2, w2, t2, f2, n2, r2, k2;
      smsb_filterbank_geometry(li, &h2, &b2, &w2, &t2, config, &f2, &n2, &r2, &k2);
      limited[i] = b2;
    }
  }
  const int32_t l1 = frameLen8kOdd * factor;
  const int32_t l2 = kk * win;
  // Number of hops handled together, halved until they fit the history buffer and divide the
  // frame. At 16 kHz with config 0 and a 160-sample base frame, 8 hops need 640 samples against l1
  // = 161 * 2 = 322, so m drops to 4: 320 fits, and 160 % (40 * 4) is 0.
  int32_t m = settings[4] < 1 ? 1 : settings[4];
  while (m > 1 && (m * hop > l1 || frameLen8k % (r * m) != 0)) m /= 2;

  const int32_t nearCh = rr->nearChannels;
  const int32_t farCh = rr->farChannels;
  // At least three outputs are laid out, whatever the number of near channels.
  const int32_t outs = nearCh > 3 ? nearCh : 3;
  const uint32_t binBytes = 8;  // complex 32-bit

  // The same walk sizes (no memory) and builds (memory).
  SmsbArena sz;
  smsb_arena_start(&sz, nullptr);
  SmsbArena* a = &sz;
  SmsbArena mem;
  SmsbProcState* ps = nullptr;
  uint32_t total = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      // The first pass has the total by now. Without memory that is the answer, and nothing has
      // been written besides locals and whatever the stage sizing calls do to cfg.
      if (memory == nullptr) return static_cast<int32_t>(total);
      if (size < total) return static_cast<int32_t>(total);
      std::memset(memory, 0, total);
      smsb_arena_start(&mem, memory);
      a = &mem;
    }
    // Has to be the first item, because smsb_layout_data treats the start of this memory as the
    // SmsbProcState.
    ps = static_cast<SmsbProcState*>(smsb_arena_take_zeroed(a, 1, sizeof(SmsbProcState)));
    // Takes the assignments of the sizing pass, so that the code below needs no separate branch
    // for it.
    SmsbProcState dummy{};
    SmsbProcState& s = ps != nullptr ? *ps : dummy;
    // 1. Output spectra (and the two echo-canceller sets), then the references.
    s.outSpectra = TakeBins(a, outs * m * bins, binBytes);
    if (cfg->adaptive.aecPath != 0) {
      s.aecSpectra[0] = TakeBins(a, outs * m * bins, binBytes);
      s.aecSpectra[1] = TakeBins(a, outs * m * bins, binBytes);
    }
    s.farSpectra = TakeBins(a, farCh * m * bins, binBytes);
    // 2. Per-channel sample buffers.
    for (int c = 0; c < nearCh && c < 1; ++c) {
      s.nearHistory[c] = Take16(a, l1);
      s.nearAnalysis[c] = Take16(a, l2);
    }
    for (int c = 0; c < farCh && c < 2; ++c) {
      s.farHistory[c] = Take16(a, l1);
      s.farAnalysis[c] = Take16(a, l2);
    }
    for (int c = 0; c < outs && c < 3; ++c) {
      s.outHistory[c] = Take16(a, l1);
      s.outSynthesis[c] = Take16(a, l2);
    }
    for (int c = 0; c < nearCh && c < 1; ++c) {
      s.nearExtra[c] = Take16(a, l2);
      s.nearBlock[c] = Take16(a, 160 * factor);
    }
    if (secondaryOutputSlot != -1) {
      s.secondaryHistory = Take16(a, l1);
      s.secondarySynthesis = Take16(a, l2);
    }
    // The suppressor's input ring: one frame of the synthesised near signal.
    if (nsOn) {
      s.nsRing = Take16(a, 160 * factor);
      s.nsRingSynthesis = Take16(a, l2);
    }
    // 3. Extra spectra.
    if (nsOn || ecOn) {
      s.extraSpectrum = TakeBins(a, bins, binBytes);
      s.outBins = TakeBins(a, outs * bins, 4);
      s.farBins = TakeBins(a, farCh * bins, 4);
      s.moreBins = TakeBins(a, bins, 4);
    }
    // 4. Noise suppression.
    if (nsOn) {
      // Each stage is first asked for its size with null memory, then initialised in the space
      // taken for it. A negative answer is an error and ends the walk at once. During sizing the
      // arena returns null, which skips the second call.
      const int32_t need = smsb_ns_stage_init(&cfg->nsRecord, nullptr, 0, nearCh, 2,
                                              static_cast<int32_t>(rr->rate), bins);
      if (need < 0) return need;
      void* at = smsb_arena_take(a, static_cast<uint32_t>(need));
      if (at != nullptr) {
        const int32_t got = smsb_ns_stage_init(&cfg->nsRecord, at, static_cast<uint32_t>(need),
                                               nearCh, 2, static_cast<int32_t>(rr->rate), bins);
        if (got < 0) return got;
        s.ns = static_cast<SmsbNsStage*>(at);
        // Counts 20 ms blocks less one: a base frame of 160 gives 0, and one of 320 gives 1.
        s.ns->frameCountMinus1 = static_cast<int16_t>(frameLen8k / 160 - 1);
      }
    }
    // 5. Residual-echo post stage.
    if (ecOn && bit8) {
      const int32_t need = smsb_post_stage_init(cfg, nullptr, bins, bit9);
      if (need < 0) return need;
      void* at = smsb_arena_take(a, static_cast<uint32_t>(need));
      if (at != nullptr) {
        const int32_t got = smsb_post_stage_init(cfg, at, bins, bit9);
        if (got < 0) return got;
        s.post = static_cast<SmsbPostStage*>(at);
      }
    }
    // 6. Adaptive-filter stage.
    if (farCh > 0) {
      const int32_t need =
          smsb_aec_stage_init(&cfg->adaptive, nullptr, nearCh, bins, bins, hop, rr->usedReferences,
                              f + 1, m, 0, rr->usedReferences, bit12, bit14);
      if (need < 0) return need;
      // The stage aligns its pieces to 128 bytes: room for the first one.
      void* at = smsb_arena_take_aligned(a, static_cast<uint32_t>(need) + 128u, 8);
      if (at != nullptr) {
        const int32_t got =
            smsb_aec_stage_init(&cfg->adaptive, at, nearCh, bins, bins, hop, rr->usedReferences,
                                f + 1, m, 0, rr->usedReferences, bit12, bit14);
        if (got < 0) return got;
        // Rounds the start up to the next multiple of 128: memory at 0x1008 puts the stage at
        // 0x1080. The extra 128 bytes in the request cover this step.
        s.aec = reinterpret_cast<SmsbAdaptiveStage*>((reinterpret_cast<uintptr_t>(at) + 127u) &
                                                     ~static_cast<uintptr_t>(127u));
        s.aecBytes = static_cast<uint32_t>(need) + 128u;
      }
    }
    // Sizing began at 0, so its cursor is already the total; the build has to take off the base
    // address.
    total = static_cast<uint32_t>(a->cursor -
                                  reinterpret_cast<uintptr_t>(pass == 0 ? nullptr : memory));
    if (pass == 1) {
      s.rateIndex = static_cast<int16_t>(k);
      s.factor = static_cast<int16_t>(factor);
      s.hopTotal = hop;
      s.bins = bins;
      s.windowTotal = win;
      s.fftTotal = fft;
      s.f = f;
      s.n = n;
      s.r = r;
      s.k = kk;
      s.limitedBins[0] = limited[0];
      s.limitedBins[1] = limited[1];
      s.hopMultiple = static_cast<int16_t>(m);
      s.hopsPerFrame = static_cast<int16_t>(hopsPerFrame);
      s.l1 = static_cast<int16_t>(l1);
      s.l2 = static_cast<int16_t>(l2);
      s.nearChannels = static_cast<int16_t>(nearCh);
      s.farChannels = static_cast<int16_t>(farCh);
      s.usedReferences = rr->usedReferences;
      s.outputs = static_cast<int16_t>(outs);
      s.secondaryOutputSlot = static_cast<int16_t>(secondaryOutputSlot);
      s.referenceMapCount = rr->referenceMapCount;
      s.secondaryOutput = rr->secondaryOutput;
      s.aecPath = cfg->adaptive.aecPath;
      s.aecBit12 = static_cast<int16_t>(bit12 != 0);
      s.aecBit14 = static_cast<int16_t>(bit14 != 0);
      s.bank = bank;
      // Flat equalisers (ours: no record sets them); the unused pairs start
      // beyond every bin.
      for (int t = 0; t < 3; ++t) {
        // The first table is filled with 1024 and the other two with 32767, so the tables do not
        // share one scale for a flat response.
        for (int i = 0; i < SMSB_EQ_PAIRS; ++i) {
          s.eq[t][2 * i] = i == 0 ? 0 : INT16_MAX;
          s.eq[t][2 * i + 1] = t == 0 ? 1024 : INT16_MAX;
        }
      }
      for (int i = 0; i < 7; ++i) {
        s.avgBands[i].start = static_cast<int16_t>(bins * kAvgStart[i] / 8);
        s.avgBands[i].widthQ10 = kAvgWidth[i];
        s.avgBands[i].invWidthQ15 = kAvgInv[i];
      }
    }
  }
  // Written after a completed build; a sizing call returns earlier and leaves it untouched.
  if (analysisLengthOut != nullptr) *analysisLengthOut = static_cast<int16_t>(l2);
  return static_cast<int32_t>(total);
}

// Returns 0 on success, 2 for a configuration it does not support, and 1 for null arguments, too
// little memory or a failed stage. With null memory it just stores the size in placed. It also
// writes to the configuration: filterBankConfig may be reset, and secondaryOutputSlot is derived
// anew.
int32_t smsb_layout_data(SmsbInstance* inst, void* memory, uint32_t size, uint32_t* placed) {
  if (inst == nullptr || placed == nullptr) return 1;
  SmsbConfig& c = inst->h.config;
  if (c.outputChannels < 1 || c.outputChannels > 3 || c.farChannels < 0 || c.farChannels > 2 ||
      c.nearChannels != 1 || c.zeroA != 0 || c.zeroB != 0) {
    return 2;
  }
  uint16_t factor;
  uint32_t rate;
  smsb_rate_info(&factor, &rate, c.rateCode);
  const int32_t delay = c.adaptive.delaySamples;
  // Limits negative delays alone, to 2400 samples at 8 kHz or 300 ms; at 16 kHz the lowest value
  // accepted is -4800.
  if ((delay < 0 ? delay : 0) < -2400 * factor) return 2;
  if ((c.featureFlags & SMSB_F_PREFILTER) && (c.preFilter.count > 4 || c.preFilter.count < 0)) {
    return 2;
  }
  if (rate >= 32000 && c.filterBankConfig != 0) c.filterBankConfig = 0;
  const int32_t frameLen8k = c.frameMs * 8;

  // Rate record and reference selection.
  SmsbRateRecord rr{};
  rr.rate = rate;
  rr.nearChannels = 1;
  rr.farChannels = c.farChannels;
  rr.usedReferences = c.farChannels;
  rr.referenceMapCount = c.farChannels;
  rr.zero = 0;
  rr.one = 1;
  if (c.farChannels == 2) {
    // Applies to two far channels. Mode 1 drops the second reference entirely; mode 2 also filters
    // with one but keeps both in the map and turns the secondary output on. Modes 0 and 3 use
    // both.
    switch (c.referenceMode & 3) {
      case 1:
        rr.usedReferences = 1;
        rr.referenceMapCount = 1;
        break;
      case 2:
        rr.usedReferences = 1;
        rr.secondaryOutput = 1;
        break;
      default:
        break;
    }
  }
  // Comes after the mode switch and overrides it. A slot of 1 gives a map count of 2, and at most
  // one reference is used.
  if (c.secondaryOutput[0] == 1) {
    rr.secondaryOutput = 1;
    rr.referenceMapCount = static_cast<int16_t>(c.secondaryOutput[1] + 1);
    rr.usedReferences = c.farChannels > 0 ? 1 : 0;
  }
  // The secondary-output record names the slot of the echo-cancelled copy;
  // without it (or with a slot past the outputs) there is none. The media
  // format clears the slot and every layout run derives it again.
  c.secondaryOutputSlot = -1;
  if (c.secondaryOutput[0] == 1 && c.secondaryOutput[1] >= 0 &&
      c.secondaryOutput[1] < c.outputChannels) {
    c.secondaryOutputSlot = c.secondaryOutput[1];
  }

  const bool nsOn = (c.featureFlags & SMSB_F_NS) != 0;
  const bool ecOn = (c.featureFlags & SMSB_F_EC) != 0;
  const uint32_t flags = c.featureFlags;
  // One lambda serves sizing and build so that both get identical arguments; rr and the
  // configuration must not change between the two calls. The base length 160 is also passed as 160
  // | 1 = 161, from which the history length is derived.
  auto proc = [&](void* at, uint32_t room, int16_t* analysisLength) {
    return smsb_init_proc_state(
        c.analysisSettings, &rr, &c, at, room, nsOn, ecOn, (flags & SMSB_F_RES) != 0,
        (flags & SMSB_F_OPT9) != 0, (flags & SMSB_F_OPT12) != 0, frameLen8k, frameLen8k | 1,
        analysisLength, 0, c.secondaryOutputSlot, (flags & SMSB_F_OPT14) != 0);
  };

  // Sizing walk (always), then the build over the memory when it is given.
  const int32_t procBytes = proc(nullptr, 0, nullptr);
  if (procBytes < 0) return 1;
  uint32_t total = smsb_round8(sizeof(SmsbDataBlock));
  // A delay line exists for negative delays alone and holds a frame plus the delay and one more
  // sample. At 16 kHz with a 160-sample base frame, a delay of -100 gives 2 * (160 + 1 + 100) =
  // 522 samples.
  const uint32_t delayLen =
      delay < 0 ? static_cast<uint32_t>(factor * (frameLen8k + 1 - delay)) : 0u;
  const uint32_t preSections =
      (flags & SMSB_F_PREFILTER) ? static_cast<uint32_t>(c.preFilter.count) : 0u;
  const uint32_t far = static_cast<uint32_t>(c.farChannels);
  // From here on the sum mirrors the arena calls further down, item by item and with the same
  // rounding. An item added in one place must be added in the other, or the build runs past the
  // size reported.
  total += smsb_round8_mul(delayLen, 2);
  total += smsb_round8(preSections * 48u);
  if (c.farHighPassEnable != 0) {
    total += smsb_round8(12u * far);
    total += smsb_round8(sizeof(vpb_biquad_bank_t));
  }
  total += smsb_round8(static_cast<uint32_t>(procBytes));
  *placed = total;
  if (memory == nullptr) return 0;
  // placed is already set here, so a caller with too little memory still learns how much is
  // needed.
  if (size < total) return 1;

  std::memset(memory, 0, total);
  SmsbDataBlock* b = static_cast<SmsbDataBlock*>(memory);
  b->blocksPerFrame = static_cast<int16_t>(factor);
  b->frameCounter = 0;
  SmsbArena a;
  // Starts behind the block header, whose rounded size is the first term of the total.
  smsb_arena_start(&a, static_cast<uint8_t*>(memory) + smsb_round8(sizeof(SmsbDataBlock)));
  if (delayLen != 0)
    b->delayLine[0] = static_cast<int16_t*>(smsb_arena_take_zeroed(&a, delayLen, 2));
  if (preSections != 0) {
    b->preFilterStates = static_cast<int32_t*>(smsb_arena_take_zeroed(&a, preSections, 48));
  }
  if (c.farHighPassEnable != 0) {
    // Each far channel gets its own 12 bytes of filter state, while a single coefficient bank
    // serves them all.
    b->farHighPassStates = static_cast<int32_t*>(smsb_arena_take_zeroed(&a, far, 12));
    b->farHighPassCoeffs =
        static_cast<vpb_biquad_bank_t*>(smsb_arena_take_zeroed(&a, 1, sizeof(vpb_biquad_bank_t)));
    int32_t coefs[5];
    vx_hpf_design(c.farHighPassSetting, coefs);
    vx_biquad16_init(b->farHighPassCoeffs, coefs);
  }
  void* procAt = smsb_arena_take(&a, static_cast<uint32_t>(procBytes));
  int16_t analysisLength = 0;
  // The room passed is exactly the size reported before, so smsb_init_proc_state goes on to build
  // as long as its second count agrees with the first.
  if (proc(procAt, static_cast<uint32_t>(procBytes), &analysisLength) < 0) return 1;
  b->procState = static_cast<SmsbProcState*>(procAt);
  b->cursor = reinterpret_cast<uint8_t*>(a.cursor);
  SmsbProcState* ps = b->procState;
  // Level control from the 0x1020 record.
  const uint32_t* w = c.postStage;
  vx_blk_cfg_t& agc = ps->agcConfig;
  agc.flags = w[0];
  // The record's words are unsigned, so signed settings are recovered by casts; fields with a
  // 16-bit type keep the low half of their word.
  agc.target = static_cast<int32_t>(w[1]);
  agc.offset = static_cast<int32_t>(w[2]);
  agc.peak_w = static_cast<int16_t>(w[3]);
  agc.valley_w = static_cast<int16_t>(w[4]);
  agc.ratio_thr = static_cast<int32_t>(w[5]);
  agc.rise_w = static_cast<int16_t>(w[6]);
  agc.fall_w = static_cast<int16_t>(w[7]);
  agc.gain_offset = static_cast<int32_t>(w[8]);
  vx_agc_init(&agc, &ps->agc);
  ps->diagnosticCurrent = ps->diagnosticConfigured;
  b->analysisLength = analysisLength;
  int16_t e = 0;
  // Step of a ramp that crosses the frame from first sample to last, hence the division by the
  // length less one. A frame of 320 samples gives 1 / 319, which is 102.7 in Q15; adding 0x8000
  // before the shift rounds it to 103.
  const int32_t q = vx_div_bfp32(1, frameLen8k * factor - 1, &e);
  const int32_t q31 = vxf_shl32(q, e);
  b->rampStepQ15 = static_cast<int16_t>((static_cast<int64_t>(q31) + 0x8000) >> 16);
  *placed = static_cast<uint32_t>(a.cursor - reinterpret_cast<uintptr_t>(memory));
  return 0;
}

}  // extern "C"

namespace smsb {

const SmsbProcState* Proc(const SmsbInstance* in) {
  const SmsbDataBlock* b = Block(in);
  return b != nullptr ? b->procState : nullptr;
}
// Null as well when the layout had no far channel, since no adaptive stage is placed then.
const SmsbAdaptiveStage* Stage(const SmsbInstance* in) {
  const SmsbProcState* p = Proc(in);
  return p != nullptr ? p->aec : nullptr;
}
// Null as well when noise suppression was off at build time.
const SmsbNsStage* Ns(const SmsbInstance* in) {
  const SmsbProcState* p = Proc(in);
  return p != nullptr ? p->ns : nullptr;
}

// Takes the tuning from the current configuration but the dimensions from the built state, so the
// stage keeps the geometry its neighbours were laid out for. Gives SMSB_BAD_SIZE when there is no
// stage to reset.
int32_t ResetAdaptive(SmsbInstance* in) {
  SmsbDataBlock* b = Block(in);
  if (b == nullptr || b->procState == nullptr || b->procState->aec == nullptr) return SMSB_BAD_SIZE;
  SmsbProcState* s = b->procState;
  SmsbAdaptiveParams* p = &in->h.config.adaptive;
  auto run = [&](void* at) {
    return smsb_aec_stage_init(p, at, s->nearChannels, s->bins, s->bins, s->hopTotal,
                               s->usedReferences, s->f + 1, s->hopMultiple, 0, s->usedReferences,
                               s->aecBit12, s->aecBit14);
  };
  // Settings changed since the build take effect at the next build: a stage
  // that would no longer fit its space is not rebuilt in place.
  const int32_t need = run(nullptr);
  if (need < 0) return need;
  if (static_cast<uint32_t>(need) > s->aecBytes) return SMSB_FAIL;
  const int32_t r = run(s->aec);
  if (r < 0) return r;
  for (int c = 0; c < s->farChannels && c < 2; ++c) {
    // Clears the older part of the far analysis buffer and leaves the newest hop: at 16 kHz with
    // config 14, that is 256 - 32 = 224 samples.
    vx_fill16(s->farAnalysis[c], s->l2 - s->hopTotal, 0);
  }
  return r;
}

// Updates the copies inside the data memory, both the configured and the current word, so the
// change applies at once. Before the build it does nothing, and a later build zeroes these copies.
void SetDiagnostic(SmsbInstance* in, uint32_t word) {
  SmsbDataBlock* b = Block(in);
  if (b == nullptr) return;
  b->diagnosticWord = word;
  if (b->procState != nullptr) {
    b->procState->diagnosticConfigured = word;
    b->procState->diagnosticCurrent = word;
    if (b->procState->ns != nullptr) b->procState->ns->diagnosticWord = word;
  }
}

}  // namespace smsb
