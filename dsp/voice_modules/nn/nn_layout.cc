// The NN processing state: sized without memory, then laid out in the data
// memory by the same plan.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "nn_bytes.h"
#include "voice/nn_band.h"
#include "voice/nn_detect.h"
#include "voice/nn_library.h"
#include "vx_compat.h"

namespace {

using nn_internal::Get16;
using nn_internal::Get32;
using nn_internal::Round8;

// Plans the whole processing state of the NN library in one block of memory: a fixed NnProcState
// first, then variable blocks behind it. nn_layout_data_memory checks the configuration and runs
// the LayOut steps in a fixed order over one shared Carver, first without memory to learn the size
// and later with memory to build the blocks in place. Both passes must take the same blocks in the
// same order, or the reported size no longer fits. Steps hand results on through NnConfig and
// NnProcState, such as the runner kind and the FFT plans, which later steps use to size their own
// blocks. The frame FIFO and the filter design used by the steps are here too.
constexpr uint32_t kFifoMaxBytes = 131071;

// Hands out 8-byte rounded blocks behind the fixed part; without memory it
// only counts. Blocks past the end of the memory come back null.
class Carver {
 public:
  // Counting starts behind the rounded NnProcState, so no carved block can overlap the fixed part,
  // and a sizing pass includes it in the total.
  Carver(uint8_t* base, uint32_t size)
      : base_(base), size_(size), used_(Round8(sizeof(NnProcState))) {}
  template <typename T>
  T* Take(uint32_t bytes) {
    // The count moves on even when the block does not fit, so used() still ends as the full need.
    // As it never goes back, once one block has failed to fit, later ones come back null as well.
    const uint32_t at = used_;
    used_ += Round8(bytes);
    if (base_ == nullptr || used_ > size_) return nullptr;
    return reinterpret_cast<T*>(base_ + at);
  }
  uint32_t used() const { return used_; }
  uint32_t left() const { return used_ <= size_ ? size_ - used_ : 0; }
  // True when there is a base address, even if the space has run out; callers therefore test the
  // returned pointer as well.
  bool laying() const { return base_ != nullptr; }

 private:
  uint8_t* base_;
  uint32_t size_;
  uint32_t used_;
};

// The built-in mute-detector activity settings, in the detector's order.
constexpr int16_t kMuteActivity[14] = {16384, 16384, 256, 5,   3278, 3072, 2560,
                                       100,   410,   10,  290, 8192, 25,   410};

// Record 0x1016 +0..+27 in the detector's order of its settings 1..14.
vpb_actdet_cfg_t ActivityCfg(const uint8_t* r) {
  vpb_actdet_cfg_t c{};
  for (int i = 0; i < 5; ++i) c.c[i] = Get16(r, 2 * i);
  // The record's order differs from the detector's here: the halfwords at +10 and +12 go to
  // settings 11 and 12, and the six at +14 to +24 fill the gap at 5 to 10.
  c.c[11] = Get16(r, 10);
  c.c[12] = Get16(r, 12);
  for (int i = 0; i < 6; ++i) c.c[5 + i] = Get16(r, 14 + 2 * i);
  c.c[13] = Get16(r, 26);
  return c;
}

// Reads record 0x100B: six halfwords, then two 32-bit thresholds at +12 and +16. The halfword at
// +0 lands in reserved here; the layout reads the same halfword separately as the switch for mute
// detection.
vpb_actgate_prm_t MutePrm(const uint8_t* r) {
  vpb_actgate_prm_t p{};
  p.reserved = Get16(r, 0);
  p.block_len = Get16(r, 2);
  p.act_scale = Get16(r, 4);
  p.ratio_shift = Get16(r, 6);
  p.window = Get16(r, 8);
  p.hold_len = Get16(r, 10);
  p.floor_thr = static_cast<int32_t>(Get32(r, 12));
  p.mute_thr = static_cast<int32_t>(Get32(r, 16));
  return p;
}

// Frames a frame detector keeps reporting after its best score passed the
// threshold (a hold of 0 would never report).
constexpr int16_t kFrameDetectorHold = 3;

// Record 46's detector settings: +0 the switch word, +12 the energy floor,
// +16 the hold threshold, +20 the hold length, then the weights of the two
// microphones, the log-domain and difference smoothing, the dead band, the
// return threshold and the two steps, the position limit, the decision and
// release thresholds (16-bit from +22).
NnIldConfig IldCfg(const uint8_t* r) {
  // The words at +4 and +8 are left out because nn_pair_filter_design reads them as the section
  // mask and the corner frequency.
  NnIldConfig c{};
  c.flags = Get32(r, 0);
  c.energyFloor = static_cast<int32_t>(Get32(r, 12));
  c.holdThreshold = static_cast<int32_t>(Get32(r, 16));
  c.holdLength = Get16(r, 20);
  c.weight[0] = Get16(r, 22);
  c.weight[1] = Get16(r, 24);
  c.logSmooth = Get16(r, 26);
  c.diffSmooth = Get16(r, 28);
  c.deadBand = Get16(r, 30);
  c.returnThreshold = Get16(r, 32);
  c.stepHeld = Get16(r, 34);
  c.stepFree = Get16(r, 36);
  c.positionLimit = Get16(r, 38);
  c.decision = Get16(r, 40);
  c.release = Get16(r, 42);
  return c;
}

// Record 0x1020 holds 32-bit words throughout, but the four weights are 16-bit in the settings, so
// only the low half of their words is kept.
vx_blk_cfg_t LevelCfg(const uint8_t* r) {
  vx_blk_cfg_t c{};
  c.flags = Get32(r, 0);
  c.target = static_cast<int32_t>(Get32(r, 4));
  c.offset = static_cast<int32_t>(Get32(r, 8));
  c.peak_w = static_cast<int16_t>(Get32(r, 12));
  c.valley_w = static_cast<int16_t>(Get32(r, 16));
  c.ratio_thr = static_cast<int32_t>(Get32(r, 20));
  c.rise_w = static_cast<int16_t>(Get32(r, 24));
  c.fall_w = static_cast<int16_t>(Get32(r, 28));
  c.gain_offset = static_cast<int32_t>(Get32(r, 32));
  return c;
}

// The reference-energy regulariser of every filter, 2^26 (fields 16-17).
// In the far end's pauses the window energy falls toward 0 while the
// microphone still holds the room's tail past the filter's span; with the
// default 2^20 the normalised step then grows with the far end's level and
// a loud far end (speech near full scale) drives the filter off, leaving
// an output louder than the microphone. 2^26 holds the step there and is
// below the window energy of a far end above about -40 dBFS.
constexpr int16_t kLecRegulariserHigh = 1024;

// The defaults come first because the loop then overrides single fields of them. Each path gets
// its own first halfword from its filter record; fields 16 and 17 are the low and high halves of
// the regulariser, so 0 and 1024 give 1024 * 65536 = 2^26.
void LecCfg(const NnConfig& c, vpb_lec_cfg_t* cfg) {
  vpb_lec_default_cfg(cfg, Get16(c.filter[0], 0));
  for (int p = 0; p < NN_FILTERS; ++p) {
    cfg->path[p][0] = Get16(c.filter[p], 0);
    cfg->path[p][16] = 0;
    cfg->path[p][17] = kLecRegulariserHigh;
  }
}

// Fills one summary entry for each sub-model of the container. A container without a valid 8-byte
// header leaves the count at 0. Each query may fail on its own; its field then keeps the zero of
// the cleared state.
void PutSummary(const NnConfig& c, NnProcState* st) {
  const uint8_t* hdr = nullptr;
  uint32_t size = 0;
  uint32_t tag = 0;
  st->summaryCount = 0;
  if (nn_model_find(c.modelPtr, c.modelSize, 0, NN_QUERY_HEADER, &hdr, &size, &tag) !=
          NN_MODEL_OK ||
      size != 8) {
    return;
  }
  // The sub-model count is a 16-bit value at byte 22 of the container, copied bytewise so that the
  // container needs no alignment. It is read only after the header query has succeeded, and
  // limited to the size of the summary array.
  uint16_t n;
  std::memcpy(&n, c.modelPtr + 22, 2);
  const uint32_t count = std::min<uint32_t>(n, NN_MAX_SUBMODELS);
  auto* accel = reinterpret_cast<npx_util_handle_t*>(static_cast<uintptr_t>(c.npxHandle[0]));
  for (uint32_t i = 0; i < count; ++i) {
    NnModelSummary& e = st->summary[i];
    const uint8_t* p = nullptr;
    if (nn_model_find(c.modelPtr, c.modelSize, i, NN_QUERY_KIND, &p, &size, &tag) == NN_MODEL_OK) {
      e.kind = p[0];
    }
    // Query 3 gives a pair of costs, and the accelerator's property picks one: a low byte of 0x64
    // selects the second, at +4. With no accelerator select stays 0 and the first is taken. If the
    // pair is absent or has another size, the cost comes from +8 of the 32-byte answer to query 1.
    if (nn_model_find(c.modelPtr, c.modelSize, i, 3, &p, &size, &tag) == NN_MODEL_OK && size == 8) {
      uint32_t select = 0;
      if (accel != nullptr) {
        accel->get_property(accel->context, i, NN_NPX_PROP_COST_SELECT, &select, accel);
      }
      e.cost = Get32(p, (select & 0xFFu) == 0x64 ? 4 : 0);
    } else if (nn_model_find(c.modelPtr, c.modelSize, i, 1, &p, &size, &tag) == NN_MODEL_OK &&
               size == 32) {
      e.cost = Get32(p, 8);
    }
    if (nn_model_find(c.modelPtr, c.modelSize, i, NN_QUERY_PAYLOAD, &p, &size, &tag) ==
        NN_MODEL_OK) {
      e.payloadSize = size;
    }
    st->summaryCount = i + 1;
  }
}

// An FFT state of a plan {FFT size, window, frame, hop, hop, window type}:
// sized, then laid out in cleared memory; false when the plan has none.
bool FftState(Carver& carve, const uint32_t plan[6], int16_t window, efnn_rfft_t** out) {
  // Only the first five plan values enter the FFT settings; the window type is the separate
  // argument, used for both directions.
  const efnn_rfft_cfg_t cfg{plan[0], plan[1], plan[2], plan[3], plan[4], window, window};
  const int32_t bytes = vx_fft_init(&cfg, nullptr);
  // The call without memory returns the size. A size of 0 or less fails the layout, while a block
  // that does not fit still returns true, so the pass goes on counting.
  if (bytes <= 0) return false;
  void* mem = carve.Take<uint8_t>(static_cast<uint32_t>(bytes));
  if (mem != nullptr) {
    if (vx_fft_init(&cfg, mem) != 0) return false;
    if (out != nullptr) *out = static_cast<efnn_rfft_t*>(mem);
  }
  return true;
}

// Work records of the sizing pass, which has no memory to hold the block
// settings that the stage sizes depend on (the library runs on one thread).
struct SizingArea {
  vpb_band_layout_t binMap;
  vpb_band_cfg_t pfCfg;
  vpb_nsctl_cfg_t nsFrameCfg;
  vpb_ns_cfg_t nsCfg;
  vx_ef_spectral_cfg_t efCfg;
};
// Overwritten by each pass that cannot carve the records. The processing state must never keep a
// pointer into it, which is why the steps compare against these addresses before they store a
// settings pointer.
SizingArea g_sizing;

// A block's settings record: carved, or the sizing pass's own.
template <typename T>
T* SettingsRecord(Carver& carve, T* sizing) {
  // Always returns a usable record, also when the memory is too small, so a caller can fill in the
  // settings and ask for dependent sizes without a null check.
  T* rec = carve.Take<T>(sizeof(T));
  return rec != nullptr ? rec : sizing;
}

// The spectral path's suppressor settings behind the records' copy: the
// minima-controlled noise update on its block defaults, its noise scaled by
// record 11's overestimation (+70, Q12); the secondary gain in its fixed
// mode from record 13: the three overestimation factors (+16 .. +20, Q15
// of 4.0: that gain divides magnitudes by the noise magnitude, which lies
// below the bins' mean) over the bins below +4, below +8 and above (+12
// the ramp's end), its
// floor (+38, Q15), smoothing weight (+46, Q15), offset (+44) and new-gain
// weight (+48, Q13). Without record 13 the factors are 0 and every gain
// stays at unity.
void SpectralSuppressorSettings(const NnConfig& c, vpb_ns_cfg_t* ncfg) {
  int16_t* f = ncfg->f;
  // The defaults write into the same array as the records' copy, so they must run before the
  // fields below are set from records 11 and 13.
  vpb_mcra_defaults(ncfg);
  const int16_t over = Get16(c.rec11, 70);
  // The factor is doubled and held at the 16-bit limit: 4096 becomes 8192, and 20000 would be
  // 40000 but becomes 32767. Zero or a negative value keeps the default.
  if (over > 0) f[142] = static_cast<int16_t>(std::min<int32_t>(2 * over, 32767));
  const uint8_t* r = c.rec13;
  // The region bins within the spectrum, the ramp at least one bin long.
  auto bin = [r](uint32_t at) {
    return static_cast<int16_t>(std::min<uint32_t>(Get32(r, at), 513));
  };
  f[37] = bin(4);
  f[38] = bin(8);
  // With +8 at 513 and +12 at 400 the ramp would end before it starts; the result is then 514, one
  // past f[38].
  f[39] = std::max<int16_t>(bin(12), static_cast<int16_t>(f[38] + 1));
  for (int i = 0; i < 3; ++i) {
    // Negative factors count as 0, and the rest are halved to fit the suppressor's own scale:
    // 32767 becomes 16383.
    f[118 + i] = static_cast<int16_t>(std::max<int16_t>(Get16(r, 16 + 2 * i), 0) >> 1);
  }
  f[121] = static_cast<int16_t>(std::max<int16_t>(Get16(r, 38), 0) / 2);
  f[49] = Get16(r, 46);
  f[50] = Get16(r, 44);
  f[51] = Get16(r, 48);
}

// The band-gain settings the post-filter's set-ups read: the band weighting
// (record 0x1016 +174, +176) and the gain tables (record 44 +66 first gain,
// +68 second gain, +70 exponent base, +72 slope).
void PostFilterCfg(const NnConfig& c, vpb_band_cfg_t* cfg) {
  // Cleared first because only some fields are set below; f[6157], for instance, is skipped and
  // has to be 0 in both passes.
  std::memset(cfg, 0, sizeof(*cfg));
  // Record 0x1016 +100 .. +104: the band powers' rise and fall smoothing and
  // the gains' crossfade; curve A the per-band gain floors, curve B the
  // weights of the octave excess.
  for (int i = 0; i < 3; ++i) cfg->f[i] = Get16(c.rec1016, 100 + 2 * static_cast<uint32_t>(i));
  // The index limit keeps curve A out of the region of curve B, which begins at 1540. The curve
  // values are clipped before narrowing: 40000 becomes 32767, where a plain cast would turn it
  // into -25536.
  for (int i = 0; i < NN_MAX_BANDS && 3 + i < 1540; ++i) {
    cfg->f[3 + i] = static_cast<int16_t>(std::min<uint32_t>(c.pfCurveA[i], 32767));
  }
  for (int i = 0; i < NN_MAX_BANDS && 1540 + i < 3078; ++i) {
    cfg->f[1540 + i] = static_cast<int16_t>(std::min<uint32_t>(c.pfCurveB[i], 32767));
  }
  cfg->f[6152] = Get16(c.rec1016, 174);
  cfg->f[6153] = Get16(c.rec1016, 176);
  cfg->f[6154] = Get16(c.rec44, 66);
  cfg->f[6155] = Get16(c.rec44, 68);
  cfg->f[6156] = Get16(c.rec44, 70);
  cfg->f[6158] = Get16(c.rec44, 72);
}

// The post-filter of steps 16 (network path) and 17 (classic): bin map,
// band gains, gain tables, unity gain, comfort noise with feature bit 9 and
// the activity detector. False when a set-up fails.
bool PostFilter(Carver& carve, const NnConfig& c, NnProcState* st, int32_t rate_factor,
                int32_t fft_size) {
  // The bin map is filled even in the sizing pass, since the sizes of the band gains and of the
  // comfort noise are computed from it.
  vpb_band_layout_t* map = SettingsRecord(carve, &g_sizing.binMap);
  int16_t map_cfg[2] = {Get16(c.rec1016, 30), Get16(c.rec1016, 32)};
  if (vx_bin_map_init(map_cfg, map, rate_factor, fft_size) < 0) return false;
  vpb_band_cfg_t* cfg = SettingsRecord(carve, &g_sizing.pfCfg);
  PostFilterCfg(c, cfg);
  // Called without a state this returns the size; the second call further down, with the same
  // settings and map, builds the state in the block.
  const int32_t bytes = vx_pf_init(cfg, nullptr, map);
  if (bytes < 0) return false;
  auto* pf = carve.Take<vpb_band_stats_state_t>(static_cast<uint32_t>(bytes));
  auto* unity = carve.Take<int16_t>(2);
  const int16_t cn_prm[3] = {Get16(c.rec1016, 194), Get16(c.rec1016, 196), Get16(c.rec1016, 198)};
  void* cn = nullptr;
  if ((c.featureFlags & NN_FEAT_COMFORT) != 0) {
    const int32_t cn_bytes = vx_cn_init(cn_prm, nullptr, map);
    if (cn_bytes < 0) return false;
    cn = carve.Take<uint8_t>(static_cast<uint32_t>(cn_bytes));
  }
  // Taken before the test below so that the sizing pass counts it; a block carved after that
  // return would be missing from the total.
  auto* act = carve.Take<vpb_actdet_state_t>(sizeof(vpb_actdet_state_t));
  if (!carve.laying() || map == &g_sizing.binMap || pf == nullptr || unity == nullptr ||
      act == nullptr || ((c.featureFlags & NN_FEAT_COMFORT) != 0 && cn == nullptr)) {
    return true;  // sizing only (or no room: the caller answers 3)
  }
  if (vx_pf_init(cfg, pf, map) < 0) return false;
  uint16_t count = 0;
  // Writes both gain tables into the state just built, so it must follow vx_pf_init. The count it
  // returns is kept in the state and in pfGainCount.
  vx_pf_gain_table_init(map, cfg, pf->set_a, pf->set_b, &count);
  pf->exp_word = count;
  vx_unity_gain_init(cfg, unity);
  if (cn != nullptr && vx_cn_init(cn_prm, cn, map) < 0) return false;
  const vpb_actdet_cfg_t act_cfg = ActivityCfg(c.rec1016);
  if (vx_vad_energy_init(&act_cfg, act) < 0) return false;
  // The pointers are stored only after every set-up has succeeded, so a failure leaves them null
  // and not aimed at half-built blocks.
  st->pfBinMap = map;
  st->pfCfg = cfg;
  st->pfState = pf;
  st->pfUnity = unity;
  st->pfComfort = cn;
  st->pfActivity = act;
  st->pfGainCount = count;
  return true;
}

// Primes a FIFO with `frames` frames of `frame` zero elements; 1 on failure.
int32_t Prime(NnFrameFifo* fifo, uint32_t frames, uint32_t frame) {
  // The null source writes zeros. A write that has to drop old elements returns 2 and counts as
  // failure, so frames * frame must fit into the capacity.
  for (uint32_t i = 0; i < frames; ++i) {
    if (nn_frame_fifo_write(fifo, nullptr, frame) != 0) return 1;
  }
  return 0;
}

// The layout's stream values, read once, and where it carves the blocks.
struct NnLayout {
  // The steps share one configuration, one state and one Carver by reference. What a step writes
  // or takes is seen by the next, so the steps are not independent of their order.
  NnConfig& c;
  NnProcState* st;
  Carver& carve;
  const NnIoParams* io;
  // Channel counts that have passed the range checks, then the feature flags and the sample rate
  // in Hz.
  uint32_t near, far, outs, ff, rate;
  bool wide;
  // The rate as a multiple of 8000 Hz: 1, 2, 4 or 6.
  int32_t rf;
  // How many echo references the canceller filters, whether two are combined into one, and how
  // many come in.
  int16_t used, combined, refs_in;
  int32_t delay;
  npx_util_handle_t* accel;
  uint32_t memory_size;
  uint32_t* size_out;
  uint16_t vad_enable;
  bool pf_features;
};

// Level-difference detector high-pass.
int32_t LayOutPairFilter(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint32_t near = lw.near;
  const bool wide = lw.wide;
  // The level-difference detector compares two microphones, so one channel or a zero switch word
  // takes no block and leaves its pointers null.
  if (near == 2 && Get32(c.rec46, 0) != 0) {
    st->pairSections = nn_pair_filter_design(c.rec46, wide ? 1 : 0, st->pairCoefs);
    // Three 32-bit words per section and channel: two microphones with four sections need 2 * 12 *
    // 4 = 96 bytes. An unsupported corner gives 0 sections and an empty block.
    st->pairFilter = carve.Take<int32_t>(near * 12u * static_cast<uint32_t>(st->pairSections));
    auto* cfg = carve.Take<NnIldConfig>(sizeof(NnIldConfig));
    auto* ild = carve.Take<NnIldState>(sizeof(NnIldState));
    if (cfg != nullptr && ild != nullptr) {
      *cfg = IldCfg(c.rec46);
      nn_ild_state_init(ild);
    }
    st->ildCfg = cfg;
    st->ild = ild;
  }
  return 0;
}

// Network runner.
int32_t LayOutRunner(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint32_t ff = lw.ff;
  const uint32_t rate = lw.rate;
  npx_util_handle_t* accel = lw.accel;
  // Reset on each pass, so that a kind found by an earlier layout cannot shape this one when the
  // network is off or refused.
  c.runnerKind = 0;
  if ((ff & NN_FEAT_NETWORK) != 0) {
    NnRunnerSettings rs{rate, 0, c.modelPtr, c.modelSize, accel, 0};
    uint32_t bytes = 0;
    // The first call has no block and only reports the size. A refusal or a size of 0 takes
    // nothing and does not fail the layout.
    if (nn_runner_create(&rs, nullptr, accel, nullptr, &bytes, 0) == 0 && bytes != 0) {
      auto* block = carve.Take<NnRunner>(bytes);
      if (block != nullptr) {
        nn_runner_create(&rs, block, accel, block, &bytes, 0);  // a refusal leaves kind 0
        st->runner = block;
      }
    }
    // Stored in the sizing pass too. The FFT states, the network FIFOs and the upper-band delay
    // depend on the kind, so both passes need the same value.
    c.runnerKind = rs.kind;
  }
  return 0;
}

// Detector models.
int32_t LayOutDetectorModels(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const bool wide = lw.wide;
  npx_util_handle_t* accel = lw.accel;
  if (Get32(c.rec42, 0) != 0) {
    const uint8_t* sub = nullptr;
    uint32_t sub_size = 0;
    uint32_t tag = 0;
    const uint8_t* payload = nullptr;
    uint32_t payload_size = 0;
    // The detector model is expected as sub-model 1 of kind 3. With another kind, or none,
    // detection is turned off and nothing is carved.
    const bool kind3 = nn_model_find(c.modelPtr, c.modelSize, 1, NN_QUERY_KIND, &sub, &sub_size,
                                     &tag) == NN_MODEL_OK &&
                       sub[0] == 3;
    c.detectorEnable = 0;
    if (kind3) {
      c.detectorCount = c.nearChannels;
      nn_model_find(c.modelPtr, c.modelSize, 1, NN_QUERY_PAYLOAD, &payload, &payload_size, &tag);
      // One model per microphone and one more, so two microphones give three.
      const uint32_t models = static_cast<uint32_t>(c.detectorCount) + 1;
      // Failures are collected here without leaving the step: the blocks are still taken, which
      // keeps both passes the same size, and at the end detection is merely disabled.
      bool ok = accel != nullptr && payload_size != 0;
      for (uint32_t m = 0; m < models; ++m) {
        uint32_t bytes = 0;
        // Asks for the size of model m. The variable starts at 0, so a refused request takes an
        // empty block.
        vx_nn_model_init(nullptr, accel, payload, payload_size, nullptr, 0, &bytes, m + 1);
        void* mem = carve.Take<uint8_t>(bytes);
        if (mem != nullptr && ok) {
          efnn_model_t* holder = nullptr;
          ok = vx_nn_model_init(&holder, accel, payload, payload_size, mem, bytes, &bytes, m + 1) ==
               0;
          st->detectorModels[m] = holder;
        }
      }
      // The detectors' settings and state: record 42 +4 the hold length in
      // frames of every threshold record, +8 the score threshold of modes 0
      // and 2, +12 that of mode 1's three records.
      auto* dcfg = carve.Take<NnDetectorConfig>(sizeof(NnDetectorConfig));
      auto* det = carve.Take<NnDetectorState>(sizeof(NnDetectorState));
      // The settings and the state are filled only if both were carved; in the sizing pass det
      // stays null in the state, and the converter part below tests for that.
      if (dcfg != nullptr && det != nullptr) {
        std::memset(dcfg, 0, sizeof(*dcfg));
        std::memset(det, 0, sizeof(*det));
        dcfg->flags = Get32(c.rec42, 0);
        dcfg->count = static_cast<uint32_t>(c.detectorCount);
        dcfg->frameSamples = static_cast<uint32_t>(wide ? 320 : 160);
        for (uint32_t r = 0; r < 4; ++r) {
          dcfg->thresholds[r].hold = Get32(c.rec42, 4);
          dcfg->thresholds[r].threshold = static_cast<int32_t>(Get32(c.rec42, r == 0 ? 8 : 12));
        }
        // The models were built before this record existed, so their handles are copied over now,
        // up to the number of modes it has room for.
        for (uint32_t m = 0; m < models && m < NN_DETECTOR_MODES; ++m) {
          det->models[m] = static_cast<efnn_model_t*>(st->detectorModels[m]);
        }
        // The clearing above left these counters at 0, but they have to start at -1.
        for (auto* h : {&det->hold0, &det->hold2, &det->hold1[0], &det->hold1[1], &det->hold1[2]}) {
          h->counter = -1;
        }
        st->detCfg = dcfg;
        st->det = det;
      }
      st->attenSwitch = Get32(c.rec42, 16);
      // A zero in the record selects the default of 1280, and larger values are held at the 16-bit
      // limit, so 40000 becomes 32767.
      st->attenFloor = static_cast<int16_t>(
          Get32(c.rec42, 20) != 0 ? std::min<uint32_t>(Get32(c.rec42, 20), 32767) : 1280);
      const int32_t in_rate = wide ? 16000 : 8000;
      const int32_t block = wide ? 320 : 160;
      vpb_resamp_state_t conv{};
      int32_t out_len = 0;
      // The converter is set up on the stack first, because its state size and output length are
      // needed before any block can be taken. At 8000 Hz, 160 samples in are 20 ms, the same time
      // as the detector's 320 samples at 16000 Hz.
      if (vx_rate_convert_init(&conv, in_rate, 16000, 16, block, &out_len) != 0) {
        ok = false;
      } else {
        int32_t conv_bytes = 0;
        vx_rate_convert_state_size(&conv, &conv_bytes);
        auto* conv_rec = carve.Take<vpb_resamp_state_t>(sizeof(vpb_resamp_state_t));
        if (conv_rec != nullptr) *conv_rec = conv;
        st->detectorConverter = conv_rec;
        auto* det = static_cast<NnDetectorState*>(st->det);
        // The models share one converter record, but each has its own input buffer and its own
        // converter state, since the filter history belongs to one signal.
        for (uint32_t m = 0; m < models; ++m) {
          auto* input = carve.Take<int16_t>(2u * static_cast<uint32_t>(out_len));
          void* cs = carve.Take<uint8_t>(static_cast<uint32_t>(conv_bytes));
          if (cs != nullptr && vx_rate_convert_state_init(&conv, cs, conv_bytes) != 0) ok = false;
          if (det != nullptr && m < NN_DETECTOR_MODES) {
            det->input[m] = input;
            det->converterState[m] = cs;
          }
        }
        if (det != nullptr) {
          det->converter = conv_rec;
          det->inputBytes = 2u * static_cast<uint32_t>(out_len);
        }
      }
      c.detectorRate = 16000;
      c.detectorBlock = 320;
      // Decided last because both the models and the converters can clear ok. The detector's own
      // settings record was filled earlier, so its enable word is updated here.
      c.detectorEnable = ok ? 1 : 0;
      if (auto* dcfg = static_cast<NnDetectorConfig*>(st->detCfg)) {
        dcfg->enable = static_cast<uint32_t>(c.detectorEnable);
      }
    }
  }
  return 0;
}

// Near delay line.
int32_t LayOutNearDelay(NnLayout& lw) {
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint32_t near = lw.near;
  const int32_t rf = lw.rf;
  const int32_t delay = lw.delay;
  // Kept in samples at 8000 Hz and scaled by the rate factor for the buffer. A delay of 100 at
  // 16000 Hz takes 2 * (100 + 161) = 522 samples, or 1044 bytes, per microphone. Without a delay
  // the lines stay null.
  st->nearDelaySamples = delay;
  if (delay > 0) {
    for (uint32_t ch = 0; ch < near; ++ch) {
      st->nearDelayLine[ch] = carve.Take<int16_t>(2u * static_cast<uint32_t>(rf * (delay + 161)));
    }
  }
  return 0;
}

// Band-split states: the 16 kHz output stage (two biquad sections per
// output), or the splits of every near channel and echo reference and the
// merges of every output at 32 and 48 kHz (the primary channel keeps the
// upper band's second split stage).
int32_t LayOutBandSplit(NnLayout& lw) {
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint32_t near = lw.near;
  const uint32_t far = lw.far;
  const uint32_t outs = lw.outs;
  const int32_t rf = lw.rf;
  // Two sections of 32-bit state words for each output. At 8000 Hz neither branch applies and
  // nothing is taken.
  if (rf == 2) {
    for (uint32_t o = 0; o < outs && o < 3; ++o) {
      st->outputStage[o] = carve.Take<int32_t>(2 * VPB_BIQUAD_STATE_WORDS * 4);
    }
  } else if (rf == 4 || rf == 6) {
    // Each block is as large as the bigger of the two state types, so either form of the split can
    // live in it. The merge size follows the same rule.
    const uint32_t split = rf == 4
                               ? std::max(sizeof(vpb_fir_split4_state_t), sizeof(NnSplit32State))
                               : std::max(sizeof(vpb_fir_split6_state_t), sizeof(NnSplit48State));
    const uint32_t merge = rf == 4
                               ? std::max(sizeof(vpb_fir_merge4_state_t), sizeof(NnMerge32State))
                               : std::max(sizeof(vpb_fir_merge6_state_t), sizeof(NnMerge48State));
    for (uint32_t ch = 0; ch < near; ++ch) {
      st->nearSplit[ch] = carve.Take<uint8_t>(split);
      // Only channel 0 gets a second split block, matched by the second merge block of output 0,
      // and only at 32 kHz.
      if (rf == 4 && ch == 0) st->nearSplitUpper = carve.Take<uint8_t>(split);
    }
    for (uint32_t r = 0; r < far; ++r) st->farSplit[r] = carve.Take<uint8_t>(split);
    for (uint32_t o = 0; o < outs && o < 3; ++o) {
      st->outputMerge[o] = carve.Take<uint8_t>(merge);
      if (rf == 4 && o == 0) st->outputMergeUpper = carve.Take<uint8_t>(merge);
    }
    // Room for 960 samples, which is 20 ms at 48 kHz.
    if (rf == 6) st->upperResidual = carve.Take<int16_t>(2 * 960);
    if (rf == 4) st->outputFilter = carve.Take<int32_t>(4 * 4 * VPB_BIQUAD_STATE_WORDS);
  }
  return 0;
}

// Microphone high-pass.
int32_t LayOutMicHighPass(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint32_t near = lw.near;
  const uint32_t ff = lw.ff;
  const uint32_t rate = lw.rate;
  if ((ff & NN_FEAT_MIC_HPF) != 0) {
    for (uint32_t ch = 0; ch < near; ++ch) {
      auto* bank = carve.Take<vpb_biquad_bank_t>(sizeof(vpb_biquad_bank_t));
      // The section states, 12 bytes each. The pointer is not kept, so this block is known only by
      // its place right behind the bank; do not carve anything between the two.
      carve.Take<int32_t>(12u * c.micHpfSections);
      if (bank != nullptr) {
        // The configured coefficients are copied first and the section count set after, since the
        // copy covers the count. At 16000 Hz the first section's three numerator and two
        // denominator values are then replaced by fixed ones.
        std::memcpy(bank, c.micHpfConfig, sizeof(vpb_biquad_bank_t));
        bank->count = static_cast<int32_t>(c.micHpfSections);
        if (rate == 16000) {
          const int32_t hp16[5] = {0x3E0CB800, static_cast<int32_t>(0x83E87800), 0x3E0CB800,
                                   static_cast<int32_t>(0x83FAC000), 0x3C29B800};
          std::memcpy(bank->num[0], hp16, 12);
          std::memcpy(bank->den[0], hp16 + 3, 8);
        }
      }
      st->micHighPass[ch] = bank;
    }
  }
  return 0;
}

// Far-reference high-pass.
int32_t LayOutFarHighPass(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint32_t far = lw.far;
  // The record's halfword at +4 switches the filter on and the one at +6 is the corner, read as
  // unsigned. One design serves both references, but each has its own bank and history.
  if (Get16(c.rec5, 4) != 0) {
    int32_t coefs[5];
    vx_hpf_design(static_cast<uint16_t>(Get16(c.rec5, 6)), coefs);
    for (uint32_t r = 0; r < far; ++r) {
      auto* bank = carve.Take<vpb_biquad_bank_t>(sizeof(vpb_biquad_bank_t));
      // One section's state, placed behind its bank as for the microphones and likewise not
      // stored.
      carve.Take<int32_t>(12);
      if (bank != nullptr) vx_biquad16_init(bank, coefs);
      st->farHighPass[r] = bank;
    }
  }
  return 0;
}

// Echo canceller.
int32_t LayOutEchoCanceller(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint32_t near = lw.near;
  const uint32_t ff = lw.ff;
  const bool wide = lw.wide;
  const int16_t used = lw.used;
  const int16_t combined = lw.combined;
  const int32_t delay = lw.delay;
  if ((ff & NN_FEAT_LEC) != 0) {
    vpb_lec_cfg_t lec_cfg;
    LecCfg(c, &lec_cfg);
    // The canceller works on 320-sample blocks when the input is above 8000 Hz or the wide flag
    // asks for it, otherwise on 160.
    const bool lec_wide = wide || (ff & NN_FEAT_LEC_WIDE) != 0;
    const int32_t block = lec_wide ? 320 : 160;
    if (!wide && lec_wide) {
      // At 8000 Hz the canceller runs at 16000 Hz behind a converter pair.
      vpb_dualrate_alloc_t cursor{nullptr, nullptr};
      // A last argument of 0 only measures the converter pair. The building call must return the
      // same size, or the block it was given would be wrong and the layout fails.
      const int32_t pair = vx_lec_resampler_init(&cursor, static_cast<int32_t>(near), used, 0);
      if (pair < 0) return 1;
      cursor.bump = carve.Take<uint8_t>(static_cast<uint32_t>(pair));
      if (cursor.bump != nullptr) {
        if (vx_lec_resampler_init(&cursor, static_cast<int32_t>(near), used, 1) != pair) return 1;
        st->lecResampler = cursor.bridge;
      }
    }
    const int32_t groups = 1;  // one band: the 16 kHz low band above 8000 Hz
    // The measuring call and the building call below must pass identical arguments, because the
    // size depends on the channels, the references, the delay and the block length.
    const int32_t bytes = vx_lec_init(&lec_cfg, nullptr, static_cast<int32_t>(near), groups,
                                      combined, used, delay, 2, block, lec_wide ? 1 : 0);
    if (bytes < 0) return 1;
    auto* cfg = carve.Take<vpb_lec_cfg_t>(sizeof(vpb_lec_cfg_t));
    auto* lec = carve.Take<vpb_lec_state_t>(static_cast<uint32_t>(bytes));
    if (cfg != nullptr && lec != nullptr) {
      *cfg = lec_cfg;
      if (vx_lec_init(cfg, lec, static_cast<int32_t>(near), groups, combined, used, delay, 2, block,
                      lec_wide ? 1 : 0) != 0) {
        return 1;
      }
    }
    st->lec = lec;
    st->lecCfg = cfg;
    st->lecPresent = 1;
    for (uint32_t ch = 0; ch < near; ++ch) {
      // Microphone 0 takes the length of filter 0, and the second microphone that of filter 1.
      st->lecFilterLength[ch] = static_cast<uint32_t>(Get16(c.filter[ch == 0 ? 0 : 1], 0));
    }
    if (near == 2) {
      // Two counters of three words each, 24 bytes in one block; the second starts at word 3. A
      // single microphone has none.
      auto* counters = carve.Take<uint32_t>(2 * 12);
      if (counters != nullptr) {
        nn_counter_reset(c.rec5, counters);
        nn_counter_reset(c.rec5, counters + 3);
      }
    }
  }
  return 0;
}

// FFT states: the network plan's (with a runner kind that has one),
// then the analysis plan's for every channel.
int32_t LayOutFftStates(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint32_t near = lw.near;
  const uint32_t outs = lw.outs;
  const uint32_t ff = lw.ff;
  const bool wide = lw.wide;
  if ((ff & NN_FEAT_NETWORK) != 0) {
    // Fills the six plan words, 24 bytes. The sizing pass has no runner yet, so the kind and the
    // bandwidth are passed along, which is why the runner step must come first. A first word of 0
    // means that this kind has no plan.
    nn_runner_query(st->runner, 1, st->netPlan, 24, wide ? 1 : 0, c.runnerKind);
    if (st->netPlan[0] != 0) {
      // Four states and one more for each of the first two outputs: one output gives 5, and three
      // outputs give 6, the size of the array.
      const uint32_t count = std::min<uint32_t>(outs, 2) + 4;
      for (uint32_t i = 0; i < count; ++i) {
        if (!FftState(carve, st->netPlan, 0, i < 6 ? &st->netFft[i] : nullptr)) return 1;
      }
      st->netFftCount = std::min<uint32_t>(count, 6);
    }
  }
  {
    const bool hop10 = (ff & NN_FEAT_HOP10) != 0;
    const uint32_t m = wide ? 2 : 1;
    // Sizes in samples, doubled above 8000 Hz. Without the 10 ms hop the wide plan is 1024 points,
    // a window of 640, a frame of 320 and hops of 320; with it the window is 480 and the hops are
    // 160.
    const uint32_t plan[6] = {512 * m,
                              (hop10 ? 240u : 320u) * m,
                              160 * m,
                              (hop10 ? 80u : 160u) * m,
                              (hop10 ? 80u : 160u) * m,
                              0};
    std::memcpy(st->analysisPlan, plan, sizeof(plan));
    // Microphones and outputs share these states, so the larger count decides.
    for (uint32_t ch = 0; ch < std::max(near, outs); ++ch) {
      if (!FftState(carve, plan, 0, ch < 3 ? &st->analysis[ch] : nullptr)) return 1;
    }
  }
  return 0;
}

// The framed path's FIFOs.
int32_t LayOutNetworkFifos(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint32_t ff = lw.ff;
  const uint32_t rate = lw.rate;
  if ((ff & NN_FEAT_NETWORK) != 0) {
    // A plan of N points has N / 2 + 1 bins, for example 257 for 512. It reads the plan stored by
    // the FFT step, which must have run before.
    const uint32_t b = st->netPlan[0] / 2 + 1;
    // Runner kinds 2 and 4 keep three frames in the FIFOs, the others one.
    const uint32_t depth = c.runnerKind == 2 || c.runnerKind == 4 ? 3 : 1;
    auto* gains = carve.Take<int16_t>(2 * b);
    if (gains != nullptr) {
      for (uint32_t i = 0; i < b; ++i) gains[i] = 16384;
    }
    const uint32_t bits[4] = {32, 16, 16, 16};
    const uint32_t caps[4] = {b * depth, depth, b * depth, depth};
    const uint32_t frames[4] = {b, 1, b, 1};
    // Carves and primes one FIFO, and returns false on failure. Priming with depth - 1 zero frames
    // leaves room for exactly one more: a depth of 3 starts with two silent frames. Without memory
    // it tests the same size limits as nn_frame_fifo_init, so the sizing pass already refuses what
    // the real one would.
    auto fifo = [&](NnFrameFifo* f, uint32_t cap, uint32_t bits_per, uint32_t frame) {
      void* buf = carve.Take<uint8_t>(cap * bits_per / 8);
      if (carve.laying() && buf != nullptr) {
        return nn_frame_fifo_init(f, buf, cap, 1, bits_per) == 0 && Prime(f, depth - 1, frame) == 0;
      }
      return cap * bits_per / 8 != 0 && cap * bits_per / 8 <= kFifoMaxBytes;
    };
    for (int f = 0; f < 4; ++f) {
      if (!fifo(&st->netFifo[f], caps[f], bits[f], frames[f])) return 1;
    }
    // 15. The network path's own noise suppression.
    if ((ff & NN_FEAT_NS_CHAIN) != 0 && (ff & NN_FEAT_SPECTRAL) == 0) {
      auto* gains2 = carve.Take<int16_t>(2 * b);
      if (gains2 != nullptr) {
        for (uint32_t i = 0; i < b; ++i) gains2[i] = 16384;
      }
      const int32_t bins = static_cast<int32_t>(b);
      // Bit 12 of record 13's first word asks for the gain stage. Its init returns the size when
      // given no block; the taper is added to the state afterwards.
      if ((Get32(c.rec13, 0) & (1u << 12)) != 0) {
        const uint32_t bytes = nn_ns_gain_init(&c, nullptr, bins, rate);
        auto* g = carve.Take<NnNsGain>(bytes);
        if (g != nullptr) {
          nn_ns_gain_init(&c, g, bins, rate);
          nn_taper_init(&c, g, bins, rate);
        }
        st->nsGain = g;
      }
      auto* fixed = carve.Take<uint32_t>(4);
      if (fixed != nullptr) *fixed = 0x00090000u;
      // Bit 14 of record 11's first word asks for the noise estimator, sized and built by the same
      // two calls.
      if ((Get32(c.rec11, 0) & (1u << 14)) != 0) {
        const uint32_t bytes = nn_noise_estimator_init(&c, nullptr, bins, rate);
        auto* e = carve.Take<NnNoiseEstimator>(bytes);
        if (e != nullptr) nn_noise_estimator_init(&c, e, bins, rate);
        st->noiseEstimator = e;
      }
      if (!fifo(&st->netFifo[4], b * depth, 16, b)) return 1;
      carve.Take<int64_t>(8 * b);
      if (!fifo(&st->netFifo[5], b * depth, 64, b) || !fifo(&st->netFifo[6], depth, 16, 1)) {
        return 1;
      }
    }
  }
  return 0;
}

// Post-filter on the network path.
int32_t LayOutNetworkPostFilter(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint32_t ff = lw.ff;
  const int32_t rf = lw.rf;
  const bool pf_features = lw.pf_features;
  // Uses the network's FFT size, so the bins match the spectra of the network path. This condition
  // and the classic one exclude each other on the spectral flag, so PostFilter runs at most once
  // per pass.
  if (pf_features && (ff & NN_FEAT_NETWORK) != 0 && (ff & NN_FEAT_SPECTRAL) == 0) {
    if (!PostFilter(carve, c, st, rf, static_cast<int32_t>(st->netPlan[0]))) return 1;
  }
  return 0;
}

// Classic post-filter: four FFT states of the analysis plan, then the
// same stages over a 512-point bin map of the main band (8 or 16 kHz).
int32_t LayOutClassicPostFilter(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint32_t ff = lw.ff;
  const int32_t rf = lw.rf;
  const bool pf_features = lw.pf_features;
  if (pf_features && (ff & NN_FEAT_SPECTRAL) != 0) {
    for (auto*& fft : st->pfFft) {
      if (!FftState(carve, st->analysisPlan, 0, &fft)) return 1;
    }
    // Rates above 16 kHz are split into bands first, so their factors 4 and 6 are reduced to 2,
    // the factor of the main band.
    if (!PostFilter(carve, c, st, std::min<int32_t>(rf, 2), 512)) return 1;
    st->pfClassic = 1;
  }
  return 0;
}

// Activity detectors.
int32_t LayOutActivityDetectors(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint16_t vad_enable = lw.vad_enable;
  // The first detector is always present and takes its settings from record 0x1016. The second
  // exists only with mute detection and runs on the built-in settings.
  const vpb_actdet_cfg_t act = ActivityCfg(c.rec1016);
  auto* a = carve.Take<vpb_actdet_state_t>(sizeof(vpb_actdet_state_t));
  if (a != nullptr) vx_vad_energy_init(&act, a);
  st->activity[0] = a;
  if (vad_enable != 0) {
    vpb_actdet_cfg_t mute_act{};
    std::memcpy(mute_act.c, kMuteActivity, sizeof(kMuteActivity));
    auto* m = carve.Take<vpb_actdet_state_t>(sizeof(vpb_actdet_state_t));
    if (m != nullptr) vx_vad_energy_init(&mute_act, m);
    st->activity[1] = m;
  }
  return 0;
}

// Work buffers.
int32_t LayOutWorkBuffers(NnLayout& lw) {
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint32_t near = lw.near;
  const uint32_t far = lw.far;
  const uint32_t outs = lw.outs;
  const uint32_t ff = lw.ff;
  const int16_t combined = lw.combined;
  const int16_t refs_in = lw.refs_in;
  // At least two channels are reserved, even with one microphone and one output.
  const uint32_t chans = std::max<uint32_t>({near, outs, 2});
  // References that come in beyond the first and are not combined need extra room: two separate
  // ones give 1, while a combined pair gives 0.
  const uint32_t extra = (ff & NN_FEAT_LEC) != 0 && (ff & NN_FEAT_POSTFILTER) != 0
                             ? static_cast<uint32_t>(std::max(0, refs_in - 1 - combined))
                             : 0;
  // Counted in 32-bit words. One microphone, one output and one reference give 2 * 2056 + 1028 =
  // 5140 words, or 20560 bytes, if there is no extra part.
  const uint32_t words = chans * (514 * 2 + 1028) + far * 1028 + extra * 514;
  st->work = carve.Take<int32_t>(4 * words);
  return 0;
}

// Mute detection.
int32_t LayOutMuteDetection(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint16_t vad_enable = lw.vad_enable;
  // The same switch decides about the second activity detector, so the two are present together or
  // not at all.
  if (vad_enable != 0) {
    const vpb_actgate_prm_t prm = MutePrm(c.rec100B);
    auto* m = carve.Take<vpb_actgate_state_t>(sizeof(vpb_actgate_state_t));
    if (m != nullptr) vx_mute_detect_init(&prm, m);
    st->mute = m;
  }
  return 0;
}

// EF spectral stage.
int32_t LayOutEfSpectral(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint32_t ff = lw.ff;
  if (Get32(c.ef, 0) != 0) {
    static_assert(sizeof(vx_ef_spectral_cfg_t) == NN_EF_TABLE_BYTES, "record 15's table");
    vx_ef_spectral_cfg_t* ef = SettingsRecord(carve, &g_sizing.efCfg);
    // The table is copied before the size is asked for, because the size depends on it; in the
    // sizing pass the copy goes to the shared work record.
    std::memcpy(ef, c.ef, NN_EF_TABLE_BYTES);
    const int32_t bytes = vx_ef_spectral_init(ef, nullptr, 0);
    if (bytes <= 0) return 1;
    auto* mem = carve.Take<efnn_tonal_state_t>(static_cast<uint32_t>(bytes));
    if (mem != nullptr && ef != &g_sizing.efCfg) {
      if (vx_ef_spectral_init(ef, mem, bytes) != 0) return 1;
      // Set after the init, which builds the state and would otherwise overwrite the value.
      if ((ff & NN_FEAT_HOP10) != 0) mem->lim.cut_gain = 24576;
    }
    st->efSpectral = mem;
    // Null when the settings sit in the shared work record, so that the state never points outside
    // its own memory.
    st->efSpectralCfg = ef != &g_sizing.efCfg ? ef : nullptr;
  }
  return 0;
}

// Noise-suppression chain: the frame state over record 9 (its working
// set behind it), the suppressor over records 11 and 13.
int32_t LayOutNsChain(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint32_t ff = lw.ff;
  const bool wide = lw.wide;
  if ((ff & NN_FEAT_NS_CHAIN) != 0) {
    vpb_nsctl_cfg_t* fcfg = SettingsRecord(carve, &g_sizing.nsFrameCfg);
    std::memset(fcfg, 0, sizeof(*fcfg));
    // The record sizes are in bytes and the array holds halfwords, so the next part starts at size
    // / 2. The working set follows record 9 here, and record 13 follows record 11 below.
    std::memcpy(fcfg->f, c.rec9, NN_REC9_SIZE);
    std::memcpy(fcfg->f + NN_REC9_SIZE / 2, c.nsWorking, sizeof(c.nsWorking));
    vpb_ns_cfg_t* ncfg = SettingsRecord(carve, &g_sizing.nsCfg);
    std::memset(ncfg, 0, sizeof(*ncfg));
    std::memcpy(ncfg->f, c.rec11, NN_REC11_SIZE);
    std::memcpy(ncfg->f + NN_REC11_SIZE / 2, c.rec13, NN_REC13_SIZE);
    // Runs after both copies, since it replaces some of the copied fields with defaults and scaled
    // values.
    SpectralSuppressorSettings(c, ncfg);
    // Record 11 +12.. sets the suppressor's noise tracker: a bin range or a
    // sub-window count beyond the tracker's arrays would make its size wrap.
    const auto* trk = reinterpret_cast<const vpb_minstat_cfg_t*>(ncfg->f + 6);
    if (trk->last_bin >= static_cast<int16_t>(VPB_MINSTAT_MAX_BINS) || trk->n_sub > 512) return 1;
    const int32_t dbl = wide ? 1 : 0;
    const uint32_t fbytes = vx_ns_frame_state_init(fcfg, nullptr, dbl, 512);
    auto* fstate = carve.Take<vpb_nsctl_state_t>(fbytes);
    // The suppressor's size also depends on the frame settings, so fcfg has to be complete by now.
    const uint32_t nbytes = vx_ns_init(ncfg, nullptr, fcfg, dbl, 512, 2);
    auto* nstate = carve.Take<vpb_ns_state_t>(nbytes);
    if (fbytes == 0 || nbytes == 0) return 1;
    // Needs both states and both carved settings records, since the states are built over settings
    // that must stay in place. The frame state is set up before the suppressor.
    if (fstate != nullptr && nstate != nullptr && fcfg != &g_sizing.nsFrameCfg &&
        ncfg != &g_sizing.nsCfg) {
      if (vx_ns_frame_state_init(fcfg, fstate, dbl, 512) != 0 ||
          vx_ns_init(ncfg, nstate, fcfg, dbl, 512, 2) != 0) {
        return 1;
      }
      st->nsFrameCfg = fcfg;
      st->nsFrameState = fstate;
      st->nsCfg = ncfg;
      st->nsState = nstate;
    }
  }
  return 0;
}

// Output level control.
int32_t LayOutLevelControl(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  // Taken whatever the feature flags are, so the level control adds to the size of every
  // configuration.
  auto* cfg = carve.Take<vx_blk_cfg_t>(sizeof(vx_blk_cfg_t));
  auto* agc = carve.Take<vx_blk_state_t>(sizeof(vx_blk_state_t));
  if (cfg != nullptr && agc != nullptr) {
    *cfg = LevelCfg(c.rec1020);
    vx_agc_init(cfg, agc);
  }
  st->agc = agc;
  st->agcCfg = cfg;
  return 0;
}

// Frame detectors.
int32_t LayOutFrameDetectors(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const uint32_t ff = lw.ff;
  const bool wide = lw.wide;
  const uint32_t memory_size = lw.memory_size;
  uint32_t* size_out = lw.size_out;
  if ((ff & NN_FEAT_FRAME_DET) != 0) {
    // The frame of 80 samples at 16 kHz and of 40 at 8 kHz is 5 ms in both cases.
    const uint32_t plan[6] = {
        wide ? 256u : 128u, wide ? 80u : 40u, wide ? 80u : 40u, 0, wide ? 80u : 40u, 0};
    for (int d = 0; d < 2; ++d) {
      auto* cfg = carve.Take<efnn_pdet_cfg_t>(sizeof(efnn_pdet_cfg_t));
      auto* det = carve.Take<efnn_pdet_state_t>(sizeof(efnn_pdet_state_t));
      efnn_rfft_t* fft = nullptr;
      if (!FftState(carve, plan, -1, &fft)) return 1;
      // FftState reports success even without room and then leaves fft null. Stopping here keeps a
      // detector from being set up with no FFT behind it.
      if (carve.laying() && carve.used() > memory_size) {
        *size_out = carve.used();
        return 3;
      }
      if (cfg != nullptr && det != nullptr) {
        // Record 50 has four bytes per detector, the mode and then the threshold, so the second
        // one reads +4 and +6. At 8 kHz the second detector's mode is replaced by 3.
        cfg->mode = Get16(c.rec50, 4 * d);
        cfg->threshold = Get16(c.rec50, 4 * d + 2);
        cfg->hold = kFrameDetectorHold;
        if (d == 1 && !wide) cfg->mode = 3;
        cfg->rfft = {plan[0], plan[1], plan[2], plan[3], plan[4], -1, -1};
        if (vx_frame_detector_init(cfg, det) != 0) return 1;
        // Attached after the init, so that the init cannot clear the pointer.
        det->rfft = fft;
      }
      st->frameDetector[d] = det;
      st->frameDetectorCfg[d] = cfg;
    }
  }
  return 0;
}

// Upper-band delay FIFO.
int32_t LayOutUpperFifo(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  Carver& carve = lw.carve;
  const NnIoParams* io = lw.io;
  const uint32_t ff = lw.ff;
  const uint32_t rate = lw.rate;
  const int32_t rf = lw.rf;
  if (rf == 4 || rf == 6) {
    // Samples per millisecond times the frame length plus 50 ms: with 20 ms frames, 32 * 70 = 2240
    // samples at 32 kHz and 48 * 70 = 3360 at 48 kHz.
    const uint32_t cap = rate / 1000 * (io->frameMs + 50);
    const uint32_t block = rf == 4 ? 160 : 480;
    // The delay matches that of the main band. A network alone counts one block, kind 1 makes it
    // two and kinds 2 and 4 make it four, so kind 2 at 48 kHz primes 4 * 480 = 1920 samples.
    uint32_t blocks = (ff & NN_FEAT_NETWORK) != 0 ? 1 : 0;
    if (c.runnerKind == 2 || c.runnerKind == 4) blocks += 3;
    if (c.runnerKind == 1) blocks += 1;
    // The spectral path delays the main band by its analysis history: 320
    // samples of the 16 kHz band (160 with bit 26), two blocks or one.
    if ((ff & NN_FEAT_SPECTRAL) != 0) blocks += st->analysisPlan[3] / 160;
    void* buf = carve.Take<int16_t>(2 * cap);
    if (carve.laying() && buf != nullptr) {
      if (nn_frame_fifo_init(&st->upperFifo, buf, cap, 1, 16) != 0 ||
          Prime(&st->upperFifo, blocks, block) != 0) {
        return 1;
      }
    } else if (2 * cap > kFifoMaxBytes || blocks * block > cap) {
      return 1;
    }
    st->upperPrimed = blocks;
  }
  return 0;
}

// Fixed-part values.
int32_t SetFixedValues(NnLayout& lw) {
  NnConfig& c = lw.c;
  NnProcState* st = lw.st;
  const uint32_t near = lw.near;
  for (uint32_t ch = 0; ch < near; ++ch) {
    // Splits the gain into a mantissa shifted up by n and an exponent of 4 - n, so mantissa *
    // 2^exponent stays 16 times the gain whatever n is. A gain of 0 skips the norm and gives 0
    // with exponent 4. The multiplication replaces a left shift, which is not defined for negative
    // values in older C++.
    const int16_t g = c.micGain;
    const int32_t n = g == 0 ? 0 : vx_norm16(&g, 1);
    st->micGainMant[ch] = static_cast<int16_t>(g * (1 << n));
    st->micGainExp[ch] = static_cast<int16_t>(4 - n);
  }
  const uint32_t k = c.runnerKind;
  // Kinds 2 and 4 are the ones with three-frame FIFOs, so the upper band's gains have to wait two
  // frames; kind 1 waits one.
  const bool long_delay = k == 2 || k == 4;
  st->upperRingFrames = static_cast<int16_t>(long_delay ? 2 : 1);
  st->upperGainDelay = static_cast<int16_t>(long_delay ? 2 : (k == 1 ? 1 : 0));
  st->upperGainAverage = static_cast<int16_t>(long_delay ? 1 : 0);
  for (auto& line : st->upperGainLines) {
    // The memory was cleared to 0, so the delayed gains are raised to full scale for the first
    // frames, before real values have moved through the lines.
    for (int16_t& v : line) v = 32767;
  }
  // Comes before nn_estimate_load, which is given the summary entries it fills. In a sizing pass
  // both work on the temporary state.
  PutSummary(c, st);
  if (nn_estimate_load(&c, st, st->summary) != 0) return 1;
  return 0;
}

}  // namespace

extern "C" {

// The rate divided by 8000. Rates other than the three listed, 8000 included, give 1.
int32_t nn_rate_factor(uint32_t sample_rate) {
  switch (sample_rate) {
    case 16000:
      return 2;
    case 32000:
      return 4;
    case 48000:
      return 6;
    default:
      return 1;
  }
}

int32_t nn_frame_fifo_init(NnFrameFifo* fifo, void* buffer, uint32_t capacity, uint32_t channels,
                           uint32_t bits_per_sample) {
  if (fifo == nullptr) return 1;
  // Computed in 64 bits, so that large arguments cannot wrap around and pass the limit below. One
  // channel of 16 bits is 2 bytes; less than 8 bits in total gives 0 and is refused.
  const uint64_t element = uint64_t{channels} * bits_per_sample / 8;
  const uint64_t bytes = uint64_t{capacity} * element;
  if (bytes == 0 || bytes > kFifoMaxBytes || buffer == nullptr) return 1;
  fifo->buffer = static_cast<uint8_t*>(buffer);
  fifo->end = fifo->buffer + bytes;
  fifo->read = fifo->buffer;
  fifo->write = fifo->buffer;
  // When the FIFO is full, read and write point at the same place as when it is empty; only the
  // count tells the two apart.
  fifo->count = 0;
  fifo->capacity = capacity;
  fifo->elementSize = static_cast<uint32_t>(element);
  return 0;
}

// A null source writes zeros.
int32_t nn_frame_fifo_write(NnFrameFifo* fifo, const void* source, uint32_t n) {
  // Returns 1 and changes nothing if there is no buffer or if n could never fit, 0 after a normal
  // write, and 2 if old elements were lost.
  if (fifo == nullptr || fifo->buffer == nullptr || n > fifo->capacity) return 1;
  const uint32_t free_elems = fifo->capacity - fifo->count;
  int32_t result = 0;
  if (n > free_elems) {
    // Makes room by moving the read position over the oldest elements. With capacity 4, three
    // elements stored and two to write, one place is free, so one element is dropped and the FIFO
    // ends full.
    const uint32_t drop = n - free_elems;
    const uint32_t at = static_cast<uint32_t>(fifo->read - fifo->buffer) / fifo->elementSize;
    fifo->read = fifo->buffer + ((at + drop) % fifo->capacity) * fifo->elementSize;
    fifo->count -= drop;
    result = 2;
  }
  const auto* src = static_cast<const uint8_t*>(source);
  uint32_t at = static_cast<uint32_t>(fifo->write - fifo->buffer) / fifo->elementSize;
  for (uint32_t left = n; left > 0;) {
    // Copies up to the end of the buffer at most, then goes on from the start. In the example,
    // with the write position at 3, the loop copies one element to place 3 and the other to place
    // 0.
    const uint32_t run = std::min(left, fifo->capacity - at);
    const uint32_t bytes = run * fifo->elementSize;
    if (src != nullptr) {
      std::memcpy(fifo->buffer + at * fifo->elementSize, src, bytes);
      src += bytes;
    } else {
      std::memset(fifo->buffer + at * fifo->elementSize, 0, bytes);
    }
    at = (at + run) % fifo->capacity;
    left -= run;
  }
  fifo->write = fifo->buffer + at * fifo->elementSize;
  fifo->count += n;
  return result;
}

int32_t nn_pair_filter_design(const uint8_t* rec46, int32_t wideband, int32_t coefs[5]) {
  const uint32_t mask = Get32(rec46, 4);
  const uint32_t corner = Get32(rec46, 8);
  int32_t sections = 0;
  // The highest of the mask's four low bits sets the number of sections: a mask of 5 has bit 2 on
  // top and gives 3. Lower bits make no difference.
  for (int b = 3; b >= 0; --b) {
    if ((mask & (1u << b)) != 0) {
      sections = b + 1;
      break;
    }
  }
  // Other corner frequencies switch the filter off. The function then returns 0 and leaves coefs
  // untouched, so callers must go by the section count.
  if (corner != 200 && corner != 500 && corner != 1000) sections = 0;
  if (sections == 0) return 0;
  const double fs = wideband != 0 ? 16000.0 : 8000.0;
  // A second-order Butterworth high-pass by the bilinear transform, whose coefficients serve every
  // section. They are stored with 30 fraction bits, which holds values below 2 in size: 200 Hz at
  // 16 kHz gives about 0.946, -1.892 and 0.946 for the numerator.
  const double w = 2.0 * 3.14159265358979323846 * corner / fs;
  const double alpha = std::sin(w) / std::sqrt(2.0);
  const double a0 = 1.0 + alpha;
  const double cw = std::cos(w);
  const double q30 = 1073741824.0;
  coefs[0] = static_cast<int32_t>(std::lround((1.0 + cw) / (2.0 * a0) * q30));
  coefs[1] = static_cast<int32_t>(std::lround(-(1.0 + cw) / a0 * q30));
  coefs[2] = coefs[0];
  coefs[3] = static_cast<int32_t>(std::lround(-2.0 * cw / a0 * q30));
  coefs[4] = static_cast<int32_t>(std::lround((1.0 - alpha) / a0 * q30));
  return sections;
}

// With null memory it only reports the size; with memory it builds the state there. Returns 1 for
// a null argument or a refused set-up, 2 for values out of range and 3 if the memory is too small.
// The configuration is also written to, for example the runner kind and the detector fields.
int32_t nn_layout_data_memory(NnConfig* config, void* memory, uint32_t memory_size,
                              uint32_t* size_out, const NnIoParams* io) {
  if (config == nullptr || io == nullptr || size_out == nullptr) return 1;
  NnConfig& c = *config;
  // 1. Channel checks.
  if (c.outputCount < 1 || c.outputCount > 3 || c.farChannels < 1 || c.farChannels > 2 ||
      c.nearChannels < 1 || c.nearChannels > 2 || c.primaryMic < 0 || c.primaryMic > 1 ||
      c.refMic < 0 || c.refMic > c.nearChannels - 1) {
    return 2;
  }
  const uint32_t near = static_cast<uint32_t>(c.nearChannels);
  const uint32_t far = static_cast<uint32_t>(c.farChannels);
  const uint32_t outs = static_cast<uint32_t>(c.outputCount);
  const uint32_t ff = c.featureFlags;
  const uint32_t rate = c.sampleRate;
  const bool wide = rate > 8000;
  const int32_t rf = nn_rate_factor(rate);
  // 2. Echo references.
  int16_t used = static_cast<int16_t>(far);
  // With two references the low two bits of record 5 choose: 1 uses one of them, 2 combines both
  // into one, and 0 or 3 filters both separately.
  int16_t combined = 0;
  if (far == 2) {
    const uint32_t mode = Get32(c.rec5, 0) & 3u;
    if (mode == 1) used = 1;
    if (mode == 2) {
      used = 1;
      combined = 1;
    }
  }
  // Mode 1 needs a single reference as input, but mode 2 still needs both, since they are combined
  // later.
  const int16_t refs_in = far == 2 && used == 1 && combined == 0 ? 1 : static_cast<int16_t>(far);
  // 8. Near delay (checked before any block is carved).
  const int32_t delay = c.nearDelay < 0 ? -c.nearDelay : 0;
  if (delay > 2048) return 2;
  if ((ff & NN_FEAT_MIC_HPF) != 0 && c.micHpfSections > 4) return 2;

  auto* base = static_cast<uint8_t*>(memory);
  // Stands in for the real state in a sizing pass, so the steps can store their values without
  // testing for memory.
  NnProcState probe{};
  NnProcState* st = &probe;
  if (base != nullptr) {
    // Checked before anything is written, because the fixed part itself has to fit.
    if (memory_size < sizeof(NnProcState)) {
      *size_out = Round8(sizeof(NnProcState));
      return 3;
    }
    // The steps rely on this: a feature that is off leaves its pointers and counts at zero, and
    // the FFT states expect cleared memory.
    std::memset(base, 0, memory_size);
    st = reinterpret_cast<NnProcState*>(base);
  }
  Carver carve(base, memory_size);
  // 3, 4. Bins and the fixed part.
  st->referencesUsed = used;
  st->referencesCombined = combined;
  st->referencesIn = refs_in;
  st->rateFactor = static_cast<int16_t>(rf);
  // Half the analysis FFT size plus one: 1024 points give 513 bins and 512 points give 257.
  st->binCount = static_cast<int16_t>(wide ? 513 : 257);
  st->lowBinCount = 257;
  st->fftHalf = 512;
  auto* accel = reinterpret_cast<npx_util_handle_t*>(static_cast<uintptr_t>(c.npxHandle[0]));

  for (NnEchoFlagConfig& e : st->echoFlagCfg) e = NnEchoFlagConfig{1, 656};
  const uint16_t vad_enable = static_cast<uint16_t>(Get16(c.rec100B, 0));
  // The post-filter needs the echo canceller as well, so its flag alone has no effect.
  const bool pf_features = (ff & NN_FEAT_LEC) != 0 && (ff & NN_FEAT_POSTFILTER) != 0;
  NnLayout lw{
      .c = c,
      .st = st,
      .carve = carve,
      .io = io,
      .near = near,
      .far = far,
      .outs = outs,
      .ff = ff,
      .rate = rate,
      .wide = wide,
      .rf = rf,
      .used = used,
      .combined = combined,
      .refs_in = refs_in,
      .delay = delay,
      .accel = accel,
      .memory_size = memory_size,
      .size_out = size_out,
      .vad_enable = vad_enable,
      .pf_features = pf_features,
  };
  // One step per record of the layout, in the order of the blocks.
  int32_t r = 0;
  // Stops at the first step that fails and returns its code. The runner must precede the FFT
  // states, and those must precede the FIFOs, the post-filters and the upper-band delay, which
  // read the plans. Moving a step moves the blocks behind it.
  if ((r = LayOutPairFilter(lw)) != 0 || (r = LayOutRunner(lw)) != 0 ||
      (r = LayOutDetectorModels(lw)) != 0 || (r = LayOutNearDelay(lw)) != 0 ||
      (r = LayOutBandSplit(lw)) != 0 || (r = LayOutMicHighPass(lw)) != 0 ||
      (r = LayOutFarHighPass(lw)) != 0 || (r = LayOutEchoCanceller(lw)) != 0 ||
      (r = LayOutFftStates(lw)) != 0 || (r = LayOutNetworkFifos(lw)) != 0 ||
      (r = LayOutNetworkPostFilter(lw)) != 0 || (r = LayOutClassicPostFilter(lw)) != 0 ||
      (r = LayOutActivityDetectors(lw)) != 0 || (r = LayOutWorkBuffers(lw)) != 0 ||
      (r = LayOutMuteDetection(lw)) != 0 || (r = LayOutEfSpectral(lw)) != 0 ||
      (r = LayOutNsChain(lw)) != 0 || (r = LayOutLevelControl(lw)) != 0 ||
      (r = LayOutFrameDetectors(lw)) != 0 || (r = LayOutUpperFifo(lw)) != 0) {
    return r;
  }
  // 25. Room.
  *size_out = carve.used();
  // Blocks that did not fit came back null, so nothing was written past the end. The full need is
  // already in size_out, and the fixed values are set only when there is room or when sizing.
  if (base != nullptr && carve.used() > memory_size) return 3;
  return SetFixedValues(lw);
}

}  // extern "C"
