// The BS data memory build: one walk over the configuration that either only
// adds up the sizes or also carves the block and sets each state up, so the
// size that id 0x200E reports and the layout that id 0x200F builds cannot
// drift apart.
#include <cstddef>
#include <cstring>

#include "bs_data.h"
#include "mm_analysis_layout.h"
#include "mm_blocks.h"
#include "mm_direction.h"
#include "mm_eq.h"
#include "mm_mic.h"
#include "mm_pitch.h"
#include "mm_spec.h"
#include "mm_steer.h"
#include "vpb_level.h"
#include "vpb_suppress.h"

static_assert(sizeof(bs_data_fixed_t) <= BS_DATA_ARENA_OFFSET,
              "the fixed head fits before the arena");
static_assert(sizeof(bs_data_hdr_t) <= BS_DATA_HEADER_SIZE, "the header record fits its 136 bytes");
static_assert(BS_DATA_ARENA_OFFSET + BS_DATA_ARENA_SIZE == BS_DATA_HEADER_OFFSET,
              "the arena ends where the header starts");
static_assert(BS_DATA_HEADER_OFFSET + BS_DATA_HEADER_SIZE == BS_DATA_FIXED_SIZE,
              "the header closes the fixed part");

namespace {

uint32_t Round8(uint32_t n) { return (n + 7u) & ~7u; }

// The band layout a measuring pass builds to size the records that follow
// it (a layout pass builds it in the block).
vpb_band_layout_t g_size_layout;

constexpr uint32_t kSteeredHpfBytes = 64;
static_assert(offsetof(mm_steered_hpf_t, mem) + 2 * 2 * sizeof(int32_t) <= kSteeredHpfBytes,
              "two channels' filter memory fits the steered high-pass record");

// Bump allocation over the block. Without memory, or once an allocation
// would pass the given size, it only counts: nothing is written past `size`.
class Walk {
 public:
  Walk(uint8_t* base, uint32_t size) : base_(base), size_(size), cursor_(BS_DATA_FIXED_SIZE) {}
  // The next `bytes` (rounded up to 8), cleared; null when only measuring or
  // when it does not fit.
  void* Take(uint32_t bytes) {
    const uint32_t n = Round8(bytes);
    const uint32_t at = cursor_;
    cursor_ += n;
    if (base_ == nullptr || cursor_ > size_ || cursor_ < at) {
      fits_ = base_ == nullptr;
      return nullptr;
    }
    std::memset(base_ + at, 0, n);
    return base_ + at;
  }
  bool writing() const { return base_ != nullptr && fits_; }
  uint32_t cursor() const { return cursor_; }

 private:
  uint8_t* base_;
  uint32_t size_;
  uint32_t cursor_;
  bool fits_ = true;
};

int16_t Rd16(const uint8_t* cfg, uint32_t pos) {
  return static_cast<int16_t>(bs_cfg_rd16(cfg, pos));
}

// Redundant sign bits of a 16-bit value; 0 for zero.
int32_t Norm16(int16_t v) {
  if (v == 0) return 0;
  int32_t x = v < 0 ? ~v : v;
  int32_t n = 0;
  while (n < 15 && x < 0x4000) {
    x <<= 1;
    ++n;
  }
  return n;
}

// The time-domain canceller's settings: the block's own values, with the
// filter lengths of the five filter records (near channels 0-3, then the high
// band); the high-band reference history spans the high-band filter.
void LecCfg(const uint8_t* cfg, vpb_lec_cfg_t* out) {
  vpb_lec_default_cfg(out, Rd16(cfg, BS_T_LEC_FILTER0));
  for (uint32_t p = 0; p < 5; ++p) {
    out->path[p][0] = Rd16(cfg, BS_T_LEC_FILTER0 + p * BS_T_LEC_FILTER_STEP);
  }
  out->f[202] = Rd16(cfg, BS_T_LEC_FILTER_HB);
}

// The spectral state's set-up record in the block's form. The suppression
// tuning at tuning byte 14184 holds its control words first (32-bit word 0,
// 16-bit word 2, 32-bit word 4) and the level tracker's configuration from
// word 6 (first bin 0, last bin = transform length - 1, sum guard = its
// log2, ...). Read in place in the block's form, the first tracker came from
// words 2-11 (control word 2 as its first bin) and the second from words
// 12-21 (the end of the configuration and the fast-start settings of the
// noise tracking, last bin 30147): a size past 2^31, reported negative. The
// record has one tracker configuration: both trackers take it.
void SpecTuning(const uint8_t* cfg, mm_spec_tuning_t* out) {
  std::memcpy(out, cfg + BS_T_MM_SPEC, sizeof(*out));
  out->flags = static_cast<uint16_t>(bs_cfg_rd16(cfg, BS_T_MM_SPEC));
  out->pad0 = 0;
  std::memcpy(&out->tracker_cfg_a, cfg + BS_T_MM_SPEC_TRACKER, sizeof(out->tracker_cfg_a));
  out->tracker_cfg_b = out->tracker_cfg_a;
}

int32_t CheckConfig(const uint8_t* cfg) {
  const int32_t near = Rd16(cfg, BS_T_NEAR);
  const int32_t far = Rd16(cfg, BS_T_FAR);
  const int32_t outputs = Rd16(cfg, BS_T_OUTPUTS);
  const int32_t mode = Rd16(cfg, BS_T_MODE);
  if (near != 2 || far < 1 || far > 2 || outputs < 1 || outputs > 3) return 2;
  if (mode != 0 && mode != 1) return 2;
  for (int32_t k = 0; k < outputs; ++k) {
    const int32_t ch = Rd16(cfg, 24 + 2 * static_cast<uint32_t>(k));
    if (ch < 0 || ch >= near) return 2;
  }
  uint32_t seen = 0;
  for (int32_t k = 0; k < near; ++k) {
    const int32_t m = Rd16(cfg, 16 + 2 * static_cast<uint32_t>(k));
    if (m < 0 || m >= near || (seen & (1u << m)) != 0) return 2;
    seen |= 1u << m;
  }
  if (Rd16(cfg, BS_T_REF_DELAY) < -BS_REF_DELAY_MAX) return 2;
  return 0;
}

// The walk's configuration, read once, and where it lays the block out.
struct DataWalk {
  const uint8_t* cfg;
  Walk& walk;
  bs_data_fixed_t* fx;
  bs_data_hdr_t* h;
  uint32_t flags, rf, near, far, outputs;
  int32_t mode;
  bool mixed;
  uint32_t far_used;
  bool shrt;
  int32_t ref;
  uint32_t d;
  bool alt, wide16;
  uint32_t fft_len;
  bool mute;
  int32_t wide, n;
};

// The fixed part: the header's stream values and the transform sizes.
void SetUpFixedPart(DataWalk& wk) {
  bs_data_fixed_t* fx = wk.fx;
  bs_data_hdr_t* h = wk.h;
  const uint32_t rf = wk.rf;
  const uint32_t near = wk.near;
  const uint32_t far = wk.far;
  const uint32_t outputs = wk.outputs;
  const bool mixed = wk.mixed;
  const uint32_t far_used = wk.far_used;
  const bool shrt = wk.shrt;
  const uint32_t d = wk.d;

  h->far_used = static_cast<int16_t>(far_used);
  h->far_mixed = mixed ? 1 : 0;
  h->far_channels = static_cast<int16_t>(far);
  h->ref_delay = static_cast<int16_t>(d);
  h->rate_factor = static_cast<int16_t>(rf);
  h->near_channels = static_cast<int16_t>(near);
  h->outputs = static_cast<int16_t>(outputs);
  fx->fft_len = shrt ? 256 : 512;
  fx->bins = shrt ? 129 : 257;
  fx->wide_bins = rf > 1 ? (shrt ? 257 : 513) : fx->bins;
  h->bins = fx->bins;
  for (int32_t& g : fx->tone.gains) g = INT32_MAX;
}

// Microphone delay lines for a negative reference delay.
void LayOutNearDelays(DataWalk& wk) {
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  const uint32_t rf = wk.rf;
  const uint32_t near = wk.near;
  const uint32_t d = wk.d;
  if (d > 0) {
    for (uint32_t c = 0; c < near; ++c) {
      void* p = walk.Take(((rf * (d + 161) * 2 + 7) / 8) * 8);
      if (fx != nullptr) fx->near_delay[c] = static_cast<int16_t*>(p);
    }
  }
}

// Per-microphone gains, normalised.
void SetMicGains(DataWalk& wk) {
  const uint8_t* cfg = wk.cfg;
  bs_data_fixed_t* fx = wk.fx;
  const uint32_t near = wk.near;
  if (fx != nullptr) {
    for (uint32_t c = 0; c < near; ++c) {
      const int16_t g = Rd16(cfg, 44 + 2 * c);
      const int32_t s = Norm16(g);
      fx->mic_gain_mant[c] = static_cast<int16_t>(static_cast<int32_t>(g) * (1 << s));
      fx->mic_gain_shift[c] = static_cast<int16_t>(4 - s);
    }
  }
}

// Band splitting and merging.
void LayOutBandSplit(DataWalk& wk) {
  const uint8_t* cfg = wk.cfg;
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  const uint32_t rf = wk.rf;
  const uint32_t near = wk.near;
  const uint32_t outputs = wk.outputs;
  const int32_t mode = wk.mode;
  const uint32_t far_used = wk.far_used;
  const bool alt = wk.alt;
  const bool wide16 = wk.wide16;
  auto split = [&](uint32_t count, uint32_t bytes) {
    for (uint32_t k = 0; k < count; ++k) {
      void* p = walk.Take(bytes);
      if (fx != nullptr && k < 5) fx->split_in[k] = p;
    }
  };
  auto merge = [&](uint32_t bytes) {
    for (uint32_t k = 0; k < outputs; ++k) {
      void* p = walk.Take(bytes);
      if (fx != nullptr) fx->merge[k] = p;
    }
  };
  auto per_output = [&](uint32_t bytes) {
    for (uint32_t k = 0; k < outputs; ++k) {
      void* p = walk.Take(bytes);
      if (fx != nullptr) fx->out_state[k] = p;
    }
  };
  if (rf == 2) {
    const uint32_t s = alt ? 48 : 256;
    split(near + far_used, s);
    merge(alt ? 48 : 128);
    if (wide16) {
      void* p = walk.Take(s);
      if (fx != nullptr) fx->split_extra = p;
    }
    per_output(48);
  } else if (rf == 4) {
    if (alt) {
      split(near + far_used, 136);
      merge(136);
    } else {
      split(near + 1 + far_used, 640);
      merge(640);
    }
    per_output(48);
  } else if (rf == 6) {
    split(near + far_used, 968);
    void* extra = walk.Take(576);
    if (fx != nullptr) fx->split_extra = extra;
    merge(584);
    for (uint32_t k = 0; k < outputs; ++k) {
      if (Rd16(cfg, 24 + 2 * k) != mode) continue;
      void* p = walk.Take(576);
      if (fx != nullptr) fx->merge_extra[k] = p;
    }
  }
}

// Microphone pre-filter.
bool LayOutPrefilter(DataWalk& wk) {
  const uint8_t* cfg = wk.cfg;
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  const uint32_t flags = wk.flags;
  const uint32_t rf = wk.rf;
  const uint32_t near = wk.near;
  const bool wide16 = wk.wide16;
  if ((flags & BS_F_PREFILTER) != 0) {
    const int32_t sections = bs_cfg_rd32(cfg, 56);
    if (sections < 0 || sections > BS_PREFILTER_SECTIONS_MAX) return false;
    for (uint32_t c = 0; c < near; ++c) {
      void* p = walk.Take(12u * static_cast<uint32_t>(sections));
      if (fx != nullptr) fx->prefilter[c] = p;
    }
    if (fx != nullptr) {
      std::memcpy(fx->prefilter_cfg, cfg + 56, BS_PREFILTER_SIZE);
      if (rf == 2 && wide16) {
        const uint32_t num[3] = {0x3E0CB800u, 0x83E87800u, 0x3E0CB800u};
        const uint32_t den[2] = {0x83FAC000u, 0x3C29B800u};
        std::memcpy(fx->prefilter_cfg + 20, num, sizeof(num));
        std::memcpy(fx->prefilter_cfg + 68, den, sizeof(den));
      }
    }
  }
  return true;
}

// Far-end high-pass filter.
void LayOutFarHighPass(DataWalk& wk) {
  const uint8_t* cfg = wk.cfg;
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  const uint32_t far = wk.far;
  if (Rd16(cfg, BS_T_FAR_HPF) != 0) {
    void* st = walk.Take(12u * far);
    void* bank = walk.Take(sizeof(vpb_biquad_bank_t));
    if (walk.writing()) {
      fx->far_hpf = static_cast<int32_t*>(st);
      fx->far_hpf_bank = static_cast<vpb_biquad_bank_t*>(bank);
      int32_t coefs[5];
      vpb_biquad_coef_interp(Rd16(cfg, BS_T_FAR_HPF_HZ), coefs);
      vpb_biquad_bank_init(fx->far_hpf_bank, coefs);
    }
  }
}

// Echo cancellers: the time-domain one, and with its switch the
// frequency-domain one with the far delay lines of a positive reference
// delay; both in one region as large as the larger of them.
bool LayOutEcho(DataWalk& wk) {
  const uint8_t* cfg = wk.cfg;
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  bs_data_hdr_t* h = wk.h;
  const uint32_t flags = wk.flags;
  const uint32_t rf = wk.rf;
  const uint32_t near = wk.near;
  const uint32_t far = wk.far;
  const int32_t mode = wk.mode;
  const bool mixed = wk.mixed;
  const uint32_t far_used = wk.far_used;
  const bool shrt = wk.shrt;
  const int32_t ref = wk.ref;
  const uint32_t d = wk.d;
  const bool wide16 = wk.wide16;
  if ((flags & BS_F_LEC) != 0) {
    const bool w16 = rf == 2 && wide16;
    const int32_t bands = w16 ? 1 : static_cast<int32_t>(rf);
    const int32_t hop = w16 ? 320 : 160;
    const int32_t ref_first = mixed ? 1 : 0;
    const int32_t ref_end = static_cast<int32_t>(mixed ? far : far_used);
    vpb_lec_cfg_t lec_local;
    vpb_lec_cfg_t* lc = fx != nullptr ? &fx->lec_cfg : &lec_local;
    LecCfg(cfg, lc);
    const int32_t td = vpb_lec_init(lc, nullptr, static_cast<int32_t>(near), bands, ref_first,
                                    ref_end, static_cast<int32_t>(d), 1, hop, w16 ? 1 : 0);
    if (td < 0) return false;
    uint32_t fd = 0;
    uint32_t line = 0;
    const int32_t bins = shrt ? 129 : 257;
    const int32_t wbins = rf > 1 ? (shrt ? 257 : 513) : bins;
    // The frequency-domain canceller: its main channel (the primary, the
    // mode value) covers the wide bins, the other channel the bins of the
    // first band; the channels below the mode value and, with bit 0 of the
    // flag word (the tuning's), every channel carry a reference path.
    const int32_t fd_paths = mode;
    vpb_fdaf_cfg_t fd_local;
    vpb_fdaf_cfg_t* fc = fx != nullptr ? &fx->fdaf_cfg : &fd_local;
    if ((flags & BS_F_LEC_LINEAR) != 0) {
      // The block's own settings, under the flag word of the tuning (block
      // 0x1003); the tuning's words after it are not read.
      vpb_fdaf_flagged_cfg(fc, bs_cfg_rd32(cfg, BS_T_LEC_FD));
      const int32_t n =
          vpb_fdaf_init(fc, nullptr, static_cast<int32_t>(near), fd_paths, wbins, bins);
      if (n < 0) return false;
      fd = Round8(static_cast<uint32_t>(n));
      if (ref > 0) line = (2u * static_cast<uint32_t>(ref) + 329u) & ~7u;
      fd += line * far_used * static_cast<uint32_t>(bands);
    }
    const uint32_t tdb = Round8(static_cast<uint32_t>(td));
    uint8_t* region = static_cast<uint8_t*>(walk.Take(tdb > fd ? tdb : fd));
    if (walk.writing()) {
      if (vpb_lec_init(lc, reinterpret_cast<vpb_lec_state_t*>(region), static_cast<int32_t>(near),
                       bands, ref_first, ref_end, static_cast<int32_t>(d), 1, hop,
                       w16 ? 1 : 0) != 0) {
        return false;
      }
      fx->lec_td = reinterpret_cast<vpb_lec_state_t*>(region);
      if (fd > 0) {
        // The frequency-domain state is laid over the same region: it is
        // set up last, so it is the one the frames start from.
        std::memset(region, 0, fd);
        fx->lec_td = nullptr;
        if (vpb_fdaf_init(fc, reinterpret_cast<vpb_fdaf_state_t*>(region),
                          static_cast<int32_t>(near), fd_paths, wbins, bins) != 0) {
          return false;
        }
        h->lec = region;
        uint8_t* at = region + (fd - line * far_used * static_cast<uint32_t>(bands));
        for (uint32_t c = 0; c < far_used && line > 0; ++c) {
          for (int32_t b = 0; b < bands; ++b) {
            fx->far_delay[c][b] = reinterpret_cast<int16_t*>(at);
            at += line;
          }
        }
      }
    }
  }
  return true;
}

// Frame buffers.
void LayOutFrameBuffers(DataWalk& wk) {
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  const uint32_t rf = wk.rf;
  const uint32_t near = wk.near;
  const uint32_t far = wk.far;
  const uint32_t outputs = wk.outputs;
  auto buf16 = [&](uint32_t bytes) { return static_cast<int16_t*>(walk.Take(bytes)); };
  if (rf == 6) {
    int16_t* n = buf16(640 * near);
    int16_t* r = buf16(640);
    int16_t* f = buf16(640 * far);
    int16_t* o = buf16(1280 * outputs);
    int16_t* uh = buf16(1920);
    auto* uo = static_cast<int32_t*>(walk.Take(3840));
    walk.Take(1936);
    if (fx != nullptr) {
      fx->upper6_hist = uh;
      fx->upper6_overlap = uo;
      fx->frame_near = n;
      fx->frame_ref = r;
      fx->frame_far = f;
      fx->frame_out = o;
    }
  } else {
    const uint32_t low = rf < 2 ? rf : 2;
    int16_t* n = buf16(rf * near * 320);
    int16_t* r = buf16(low * 320);
    int16_t* f = buf16(low * 320 * far);
    int16_t* o = buf16(rf * outputs * 640);
    if (fx != nullptr) {
      fx->frame_near = n;
      fx->frame_ref = r;
      fx->frame_far = f;
      fx->frame_out = o;
    }
  }
}

// Suppression chain: band layout, band gains and their ceiling, and with
// its switch the band noise floor. The spectrum it works on is the low
// band's, or the two lowest bands' as one above 8 kHz.
bool LayOutSuppression(DataWalk& wk) {
  const uint8_t* cfg = wk.cfg;
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  const uint32_t flags = wk.flags;
  const uint32_t rf = wk.rf;
  const uint32_t fft_len = wk.fft_len;
  if ((flags & BS_F_LEC) != 0 && (flags & BS_F_SUPPRESS) != 0) {
    auto* lay = static_cast<vpb_band_layout_t*>(walk.Take(sizeof(vpb_band_layout_t)));
    if (!walk.writing()) lay = &g_size_layout;
    int16_t lcfg[2] = {Rd16(cfg, BS_T_BAND_COUNT), Rd16(cfg, BS_T_BAND_COUNT + 2)};
    if (vpb_band_layout_init(lcfg, lay, rf > 1 ? 2 : 1, static_cast<int32_t>(fft_len)) != 0) {
      return false;
    }
    const auto* bcfg = reinterpret_cast<const vpb_band_cfg_t*>(cfg + BS_T_SUP_GAIN);
    const int32_t gb = vpb_band_stats_init(bcfg, nullptr, lay);
    if (gb < 0) return false;
    void* gains = walk.Take(static_cast<uint32_t>(gb));
    void* ceiling = walk.Take(8);
    if (walk.writing()) {
      if (vpb_band_stats_init(bcfg, gains, lay) != 0) return false;
      vpb_gain_ceiling_init(0, static_cast<int16_t*>(ceiling));
      fx->sup_layout = lay;
      fx->sup_gain = static_cast<vpb_band_stats_state_t*>(gains);
      fx->sup_ceiling = static_cast<int16_t*>(ceiling);
    }
    if ((flags & BS_F_GATE) != 0) {
      const auto* gp = reinterpret_cast<const int16_t*>(cfg + BS_T_SUP_GATE);
      const int32_t fb = vpb_band_floor_init(gp, nullptr, lay);
      if (fb < 0) return false;
      void* gate = walk.Take(static_cast<uint32_t>(fb));
      if (walk.writing()) {
        if (vpb_band_floor_init(gp, gate, lay) != 0) return false;
        fx->sup_gate = static_cast<vpb_band_floor_state_t*>(gate);
      }
    }
  }
  return true;
}

// Inter-microphone correlation with its steered high-pass filter.
bool LayOutMicCorrelation(DataWalk& wk) {
  const uint8_t* cfg = wk.cfg;
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  const uint32_t flags = wk.flags;
  const uint32_t near = wk.near;
  if ((flags & BS_F_MIC_CORR) != 0) {
    const auto* cp = reinterpret_cast<const mm_mic_corr_params_t*>(cfg + BS_T_MIC_CORR);
    // 64 bytes for the filter: its fields up to the memory of two channels
    // (the record's memory has room for more channels than the layout has).
    void* states[2] = {};
    if (!vx::LayOutMicCorr(walk, cp, static_cast<int32_t>(near), kSteeredHpfBytes, states)) {
      return false;
    }
    if (walk.writing()) {
      fx->mic_corr = static_cast<mm_mic_corr_t*>(states[0]);
      fx->steered_hpf = static_cast<mm_steered_hpf_t*>(states[1]);
    }
  }
  return true;
}

// The first level tracker; the second one for frame level tracking or mute
// detection.
void LayOutLevelTrackers(DataWalk& wk) {
  const uint8_t* cfg = wk.cfg;
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  const uint32_t flags = wk.flags;
  const bool mute = wk.mute;
  auto tracker = [&](uint32_t pos) -> vpb_actdet_state_t* {
    auto* t = static_cast<vpb_actdet_state_t*>(walk.Take(sizeof(vpb_actdet_state_t)));
    if (t != nullptr) {
      vpb_actdet_cfg_t c;
      std::memcpy(c.c, cfg + pos, sizeof(c.c));
      vpb_actdet_set_cfg(&c, t);
    }
    return t;
  };
  vpb_actdet_state_t* level1 = tracker(BS_T_LEVEL1);
  vpb_actdet_state_t* level2 = nullptr;
  if ((flags & BS_F_MUTE_ALWAYS) != 0 || mute) level2 = tracker(BS_T_LEVEL2);
  if (walk.writing()) {
    fx->level1 = level1;
    fx->level2 = level2;
  }
}

// Spectral buffers.
void LayOutSpectra(DataWalk& wk) {
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  const uint32_t flags = wk.flags;
  const uint32_t near = wk.near;
  const uint32_t far = wk.far;
  const bool mixed = wk.mixed;
  const uint32_t chans = near > 2 ? near : 2;
  int32_t* a = static_cast<int32_t*>(walk.Take(2056 * chans));
  int32_t* b = static_cast<int32_t*>(walk.Take(2056 * chans));
  int32_t* c = static_cast<int32_t*>(walk.Take(4112 * chans));
  int32_t* fs = nullptr;
  if ((flags & BS_F_LEC) != 0 && (flags & (BS_F_LEC_LINEAR | BS_F_SUPPRESS)) != 0) {
    fs = static_cast<int32_t*>(walk.Take(2056 * (far - (mixed ? 1u : 0u))));
  }
  if (fx != nullptr) {
    fx->spec_a = a;
    fx->spec_b = b;
    fx->spec_c = c;
    fx->spec_far = fs;
  }
}

// The microphone-calibration record.
bool LayOutCalibration(DataWalk& wk) {
  const uint8_t* cfg = wk.cfg;
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  if ((static_cast<uint32_t>(bs_cfg_rd16(cfg, BS_T_CORE_SWITCHES)) & BS_CORE_CALIB) != 0) {
    const auto* mc = reinterpret_cast<const mmb_cfg_t*>(cfg + BS_T_CALIB);
    mmb_mem_size_t ms;
    if (mmb_get_mem_size(mc, &ms) != 0) return false;
    void* m = walk.Take(ms.size);
    if (walk.writing()) {
      mmb_state_t* st = nullptr;
      if (mmb_init(&st, mc, m, Round8(ms.size)) != 0) return false;
      fx->calib = st;
    }
  }
  return true;
}

// Mute detection: the microphone-break record.
void LayOutMicBreak(DataWalk& wk) {
  const uint8_t* cfg = wk.cfg;
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  const bool mute = wk.mute;
  if (mute) {
    auto* mb = static_cast<vpb_actgate_state_t*>(walk.Take(sizeof(vpb_actgate_state_t)));
    if (walk.writing()) {
      vpb_actgate_prm_t prm;
      std::memcpy(&prm, cfg + BS_T_MUTE_ENABLE, sizeof(prm));
      vpb_level_track_init(&prm, mb);
      fx->mic_break = mb;
    }
  }
}

// Multi-microphone noise analysis: the analysis container, the activity
// detector and the spectral gain state.
bool LayOutNoiseAnalysis(DataWalk& wk) {
  const uint8_t* cfg = wk.cfg;
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  bs_data_hdr_t* h = wk.h;
  const uint32_t flags = wk.flags;
  const int32_t wide = wk.wide;
  const int32_t n = wk.n;
  if ((flags & BS_F_MM) != 0) {
    const void* at = cfg + BS_T_MM_ANALYSIS;
    mm_activity_tuning_t act_tuning;
    bs_activity_tuning(cfg, &act_tuning);
    const mm_activity_tuning_t* act = &act_tuning;
    mm_spec_tuning_t spec_local;
    mm_spec_tuning_t* spec = fx != nullptr ? &fx->spec_tuning : &spec_local;
    SpecTuning(cfg, spec);
    void* states[3] = {};
    if (!vx::LayOutMmAnalysis(walk, at, act, spec, wide, n, states)) return false;
    if (walk.writing()) {
      h->mm[BS_MM_ANALYSIS] = states[0];
      h->mm[BS_MM_ACTIVITY] = states[1];
      h->mm[BS_MM_SPEC] = states[2];
    }
  }
  return true;
}

// The direction estimator, with one channel group.
bool LayOutDirection(DataWalk& wk) {
  const uint8_t* cfg = wk.cfg;
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  if (Rd16(cfg, BS_T_DOA_GROUPS) == 1) {
    bs_doa_tuning_t dt;
    bs_doa_read_tuning(cfg + BS_T_DOA, &dt);
    bs_doa_sizes_t sz{};
    if (bs_doa_init(&dt, nullptr, nullptr, &sz) != 0) return false;
    void* ds = walk.Take(static_cast<uint32_t>(sz.state_bytes));
    void* dw = walk.Take(static_cast<uint32_t>(sz.work_bytes));
    if (walk.writing()) {
      if (bs_doa_init(&dt, static_cast<bs_doa_state_t*>(ds), static_cast<bs_doa_work_t*>(dw),
                      &sz) != 0) {
        return false;
      }
      fx->doa = static_cast<bs_doa_state_t*>(ds);
      fx->doa_work = static_cast<bs_doa_work_t*>(dw);
      fx->doa_tuning = dt;
    }
  }
  return true;
}

// Steered separation (one or two channel groups) and the direction-window
// gains.
bool LayOutSteering(DataWalk& wk) {
  const uint8_t* cfg = wk.cfg;
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  const int32_t n = wk.n;
  const auto* st = reinterpret_cast<const int16_t*>(cfg + BS_T_STEER);
  const int32_t groups = Rd16(cfg, BS_T_DOA_GROUPS);
  const int32_t sb = mm_steer_sep_init(st, nullptr, n, groups);
  if (sb < 0) return false;
  void* sep = walk.Take(static_cast<uint32_t>(sb));
  if (walk.writing()) {
    if (mm_steer_sep_init(st, static_cast<mm_steer_sep_state_t*>(sep), n, groups) != 0)
      return false;
    fx->steer = static_cast<mm_steer_sep_state_t*>(sep);
  }
  const auto* dg = reinterpret_cast<const int16_t*>(cfg + BS_T_DIRGAIN);
  const auto* bands = reinterpret_cast<const int16_t*>(cfg + BS_T_MM_ACTIVITY);
  const uint32_t db = static_cast<uint32_t>(mm_dirgain_init(dg, nullptr, bands, n));
  const bool two = (cfg[BS_T_DIRGAIN] & (1u << 6)) == 0;
  for (int32_t k = 0; k < (two ? 2 : 1); ++k) {
    void* g = walk.Take(db);
    if (walk.writing()) {
      if (mm_dirgain_init(dg, static_cast<mm_dirgain_state_t*>(g), bands, n) != 0) return false;
      fx->dirgain[k] = static_cast<mm_dirgain_state_t*>(g);
    }
  }
  return true;
}

// The equaliser.
bool LayOutEqualiser(DataWalk& wk) {
  const uint8_t* cfg = wk.cfg;
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  if ((cfg[BS_T_DOA + 1] & (1u << 2)) != 0) {
    const auto* et = reinterpret_cast<const mm_eq_tuning_t*>(cfg + BS_T_EQ);
    const int32_t eb = mm_eq_init(et, nullptr);
    if (eb < 0) return false;
    void* e = walk.Take(static_cast<uint32_t>(eb));
    if (walk.writing()) {
      if (mm_eq_init(et, static_cast<mm_eq_state_t*>(e)) != 0) return false;
      fx->eq = static_cast<mm_eq_state_t*>(e);
    }
  }
  return true;
}

// The small records: the sector record and its growth record.
bool LayOutSmallRecords(DataWalk& wk) {
  const uint8_t* cfg = wk.cfg;
  Walk& walk = wk.walk;
  bs_data_fixed_t* fx = wk.fx;
  void* sector = walk.Take(static_cast<uint32_t>(mm_sector_init(nullptr)));
  const auto* gt = reinterpret_cast<const mm_growth_tuning_t*>(cfg + BS_T_GROWTH);
  void* growth = walk.Take(static_cast<uint32_t>(mm_growth_init(gt, nullptr)));
  if (walk.writing()) {
    if (mm_sector_init(static_cast<mm_sector_t*>(sector)) != 0 ||
        mm_growth_init(gt, static_cast<mm_growth_t*>(growth)) != 0) {
      return false;
    }
    fx->sector = static_cast<mm_sector_t*>(sector);
    fx->growth = static_cast<mm_growth_t*>(growth);
  }
  return true;
}
}  // namespace

extern "C" {

bs_data_hdr_t* bs_data_header(void* data) {
  return data == nullptr ? nullptr
                         : reinterpret_cast<bs_data_hdr_t*>(static_cast<uint8_t*>(data) +
                                                            BS_DATA_HEADER_OFFSET);
}

bs_data_fixed_t* bs_data_fixed(void* data) { return static_cast<bs_data_fixed_t*>(data); }

int32_t bs_init_data(const uint8_t* cfg, void* memory, uint32_t size, uint32_t* used,
                     const sonvyre_io_cfg_t* io) {
  if (cfg == nullptr || io == nullptr || used == nullptr) return 1;
  const int32_t bad = CheckConfig(cfg);
  if (bad != 0) return bad;
  const uint32_t flags = static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_FLAGS));
  const uint32_t rf = bs_rate_factor(io->sample_rate);
  const uint32_t far = static_cast<uint32_t>(Rd16(cfg, BS_T_FAR));
  const uint32_t routing = static_cast<uint32_t>(bs_cfg_rd32(cfg, BS_T_REF_ROUTING)) & 3u;
  const bool mixed = far == 2 && routing == 2u;
  const bool shrt = (flags & BS_F_SHORT) != 0;
  const int32_t ref = Rd16(cfg, BS_T_REF_DELAY);
  const uint32_t fft_len = shrt ? 256u : 512u;

  uint8_t* base = static_cast<uint8_t*>(memory);
  const bool fixed_fits = base != nullptr && size >= BS_DATA_FIXED_SIZE;
  Walk walk(fixed_fits ? base : nullptr, size);
  DataWalk wk{
      .cfg = cfg,
      .walk = walk,
      .fx = nullptr,
      .h = nullptr,
      .flags = flags,
      .rf = rf,
      .near = static_cast<uint32_t>(Rd16(cfg, BS_T_NEAR)),
      .far = far,
      .outputs = static_cast<uint32_t>(Rd16(cfg, BS_T_OUTPUTS)),
      .mode = Rd16(cfg, BS_T_MODE),
      .mixed = mixed,
      .far_used = far == 2 && routing != 1u && !mixed ? 2u : 1u,
      .shrt = shrt,
      .ref = ref,
      .d = ref < 0 ? static_cast<uint32_t>(-ref) : 0u,
      .alt = (flags & BS_F_DELAY_ALT) != 0,
      .wide16 = (flags & BS_F_WIDE16) != 0,
      .fft_len = fft_len,
      .mute = Rd16(cfg, BS_T_MUTE_ENABLE) != 0,
      .wide = rf > 1 ? 1 : 0,
      .n = static_cast<int32_t>(fft_len),
  };
  if (fixed_fits) {
    std::memset(base, 0, size);
    wk.fx = bs_data_fixed(base);
    wk.h = bs_data_header(base);
    SetUpFixedPart(wk);
  }

  LayOutNearDelays(wk);
  SetMicGains(wk);
  LayOutBandSplit(wk);
  if (!LayOutPrefilter(wk)) return 2;
  LayOutFarHighPass(wk);
  if (!LayOutEcho(wk)) return 1;
  LayOutFrameBuffers(wk);
  if (!LayOutSuppression(wk) || !LayOutMicCorrelation(wk)) return 1;
  LayOutLevelTrackers(wk);
  LayOutSpectra(wk);
  if (!LayOutCalibration(wk)) return 1;
  LayOutMicBreak(wk);
  if (!LayOutNoiseAnalysis(wk) || !LayOutDirection(wk) || !LayOutSteering(wk) ||
      !LayOutEqualiser(wk) || !LayOutSmallRecords(wk)) {
    return 1;
  }

  *used = walk.cursor();
  if (memory == nullptr) return 0;
  if (!walk.writing() || walk.cursor() > size) return 3;
  wk.fx->cursor = walk.cursor();
  wk.h->debug_word = 0;
  return 0;
}

namespace {
mmb_state_t* Calib(bs_data_hdr_t* h) {
  if (h == nullptr) return nullptr;
  return bs_data_fixed(reinterpret_cast<uint8_t*>(h) - BS_DATA_HEADER_OFFSET)->calib;
}
}  // namespace

void bs_activity_tuning(const uint8_t* cfg, mm_activity_tuning_t* out) {
  std::memcpy(out, cfg + BS_T_MM_ACTIVITY, sizeof(*out));
  out->energy_alpha = static_cast<int16_t>(Rd16(cfg, 13928));
  out->ratio_thr = static_cast<int16_t>(Rd16(cfg, 13930));
  out->hold_frames = static_cast<uint16_t>(Rd16(cfg, 13934));
  std::memcpy(&out->trackers[0], cfg + 13938, sizeof(out->trackers[0]));
}

int32_t bs_calib_restore(bs_data_hdr_t* h, const uint8_t* body, uint32_t len) {
  mmb_state_t* st = Calib(h);
  if (st == nullptr || len > 0x7FFFFFFFu) return 1;
  return mmb_set_calibration(body, st, static_cast<int32_t>(len)) == 0 ? 0 : 1;
}

int32_t bs_calib_save(bs_data_hdr_t* h, uint8_t* out, uint32_t room) {
  mmb_state_t* st = Calib(h);
  if (st == nullptr) return 0;
  return mmb_get_calibration(st, out, room > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(room));
}

}  // extern "C"
