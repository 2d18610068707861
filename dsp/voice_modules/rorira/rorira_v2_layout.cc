// The RORIRA V2 data memory: the configuration checks, the fixed part and the
// sub-blocks of the stages that the tuning block switches on, sized without
// memory and placed in 8-byte steps with it.
#include <cstring>

#include "rorira_v2_chain.h"
#include "voice/rorira_v2.h"

namespace {

static_assert(sizeof(vpb_biquad_bank_t) <= 104, "the far high-pass record fits its block");
static_assert(sizeof(vpb_actgate_state_t) <= 80, "the mute detector fits its block");

constexpr uint32_t kSpectralEcho = 1u << 0;
constexpr uint32_t kHighPass = 1u << 2;
constexpr uint32_t kEchoControl = 1u << 3;
constexpr uint32_t kWideEcho = 1u << 6;
constexpr uint32_t kPostFilter = 1u << 8;
constexpr uint32_t kComfortNoise = 1u << 9;
constexpr uint32_t kFrameActivity = 1u << 19;
constexpr uint32_t kNoiseSuppression = 1u << 23;
constexpr uint32_t kTenMs = 1u << 26;

constexpr uint32_t kBandSamples = 80;
constexpr uint32_t kBinMapBytes = 12312;
constexpr uint32_t kVadBytes = 136;
constexpr uint32_t kSpectrumBytes = 2056;
constexpr uint32_t kWorkBytes = 4112;
constexpr uint32_t kMuteBytes = 80;
constexpr uint32_t kFarHighPassCoefBytes = 104;

uint32_t Round8(uint32_t n) { return (n + 7u) & ~7u; }

// The echo canceller's settings: the block's own defaults, with the filter
// lengths of the tuning block; the second band's reference history holds the
// high-band filter's taps.
void BuildLecCfg(const rorira_v2_tuning_t* t, vpb_lec_cfg_t* cfg) {
  vpb_lec_default_cfg(cfg, t->filters[0].length);
  for (int32_t p = 0; p < 5; ++p) cfg->path[p][0] = t->filters[p].length;
  cfg->f[202] = t->filters[4].length;
}

// The mute detector's settings from record 0x100B.
vpb_actgate_prm_t MutePrm(const rorira_v2_tuning_t* t) {
  vpb_actgate_prm_t p{};
  p.reserved = t->muteEnable;
  p.block_len = t->muteFloorWindow;
  p.act_scale = t->muteActivityRatio;
  p.ratio_shift = t->muteShift;
  p.window = t->muteCount;
  p.hold_len = t->muteLowFrames;
  p.floor_thr = static_cast<int32_t>(t->muteFloorThreshold);
  p.mute_thr = static_cast<int32_t>(t->muteLowThreshold);
  return p;
}

// Hands out 8-byte aligned sub-blocks after the fixed part; without memory it
// only counts.
class Carver {
 public:
  explicit Carver(uint8_t* base) : base_(base), used_(Round8(sizeof(rorira_v2_data_t))) {}
  template <typename T>
  T* Take(uint32_t bytes) {
    T* p = base_ != nullptr ? reinterpret_cast<T*>(base_ + used_) : nullptr;
    used_ += Round8(bytes);
    return p;
  }
  uint32_t used() const { return used_; }
  uint8_t* cursor() const { return base_ != nullptr ? base_ + used_ : nullptr; }

 private:
  uint8_t* base_;
  uint32_t used_;
};

// Prepares a Q11 gain as a normalised mantissa and a shift.
void PrepareGain(int16_t gain, int16_t* mantissa, int16_t* shift) {
  if (gain == 0) {
    *mantissa = 0;
    *shift = 4;
    return;
  }
  int32_t m = gain;
  int16_t n = 0;
  while ((m < 0 ? -m : m) < 16384) {
    m *= 2;
    ++n;
  }
  *mantissa = static_cast<int16_t>(m);
  *shift = static_cast<int16_t>(4 - n);
}

// What the data memory holds for a tuning and a stream: the switches, the
// lengths and the sizes of the states the initialisers report.
struct LayoutPlan {
  const rorira_v2_tuning_t* t;
  const rorira_v2_io_cfg_t* io;
  uint32_t ff;
  uint32_t near, near_delay, far_mode, far_in_use, rate_factor;
  uint32_t delay_len, far_delay;
  bool echo, lec, wide, post_filter, mute;
  vpb_resamp_state_t up, down;
  int32_t up_bytes, down_bytes;
  vpb_lec_cfg_t lec_cfg;
  int32_t lec_bytes, lec_groups, lec_frame;
  uint32_t far_bands_extra;
  int32_t bins, freq_bins;
  uint32_t ns_frame_bytes, ns_main_bytes;
  int32_t pf_bytes, cn_bytes;
};

// The stream and tuning checks of the layout.
int32_t CheckLayoutConfig(const rorira_v2_tuning_t* t, const rorira_v2_io_cfg_t* io) {
  if (io->near_channels != 1 || io->far_channels < 1 || io->far_channels > 2 ||
      io->output_channels < 1 || io->output_channels > 3) {
    return RORIRA_V2_BAD_CONFIG;
  }
  if (t->primaryMic != 0 || t->refMic < 0 || t->refMic >= static_cast<int32_t>(io->near_channels)) {
    return RORIRA_V2_BAD_CONFIG;
  }
  const uint32_t near_delay = t->delayCompensation < 0 ? -t->delayCompensation : 0;
  if (near_delay > 2048) return RORIRA_V2_BAD_CONFIG;
  if ((t->featureFlags & kHighPass) != 0 && (t->hpfSections < 0 || t->hpfSections > 4)) {
    return RORIRA_V2_BAD_CONFIG;
  }
  return RORIRA_V2_OK;
}

// The far channels in use: with two far channels, the canceller's flags
// choose one, both, or both in the second far mode.
void ChooseFarUse(LayoutPlan& p) {
  p.far_mode = 0;
  p.far_in_use = 1;
  if (p.io->far_channels != 2) return;
  switch (p.t->lecFlags & 3u) {
    case 2:
      p.far_mode = 1;
      p.far_in_use = 2;
      break;
    case 1:
      p.far_in_use = 1;
      break;
    default:
      p.far_in_use = 2;
      break;
  }
}

// The full-band path's rate converters (8 kHz frames to 16 kHz and back)
// and the sizes of their states.
bool SizeWidePath(LayoutPlan& p) {
  int32_t len = 0;
  return vx_rate_convert_init(&p.up, 8000, 16000, 16, kRoriraBand, &len) == 0 &&
         len == kRoriraWideFrame &&
         vx_rate_convert_init(&p.down, 16000, 8000, 16, kRoriraWideFrame, &len) == 0 &&
         len == kRoriraBand && vx_rate_convert_state_size(&p.up, &p.up_bytes) == 0 &&
         vx_rate_convert_state_size(&p.down, &p.down_bytes) == 0 && p.up_bytes >= 0 &&
         p.down_bytes >= 0;
}

// The noise suppressor's states, sized by their initialisers for its
// settings; the post-filter's band-gain state and band noise floor by
// theirs on the bin map.
int32_t SizeSuppressors(LayoutPlan& p) {
  const rorira_v2_tuning_t* t = p.t;
  if ((p.ff & kNoiseSuppression) != 0) {
    static rorira_v2_ns_settings_t s;  // too large for the stack; the layout is not re-entered
    rorira_v2_ns_settings(*t, p.freq_bins, &s);
    p.ns_frame_bytes = rorira_v2_ns_frame_size(s, p.freq_bins);
    p.ns_main_bytes = rorira_v2_ns_main_size(s, p.freq_bins);
  }
  if (p.post_filter) {
    static vpb_band_layout_t map;
    static rorira_v2_pf_t pf;
    int16_t map_cfg[2] = {t->pf.bins, t->pf.level};
    if (vx_bin_map_init(map_cfg, &map, p.rate_factor > 1 ? 2 : 1, kRoriraFft) < 0) {
      return RORIRA_V2_BAD_CONFIG;
    }
    rorira_v2_pf_settings(*t, &pf);
    p.pf_bytes = vx_pf_init(&pf.cfg, nullptr, &map);
    if (p.pf_bytes < 0) return RORIRA_V2_FAIL;
    if ((p.ff & kComfortNoise) != 0) {
      p.cn_bytes = vx_cn_init(pf.cnPrm, nullptr, &map);
      if (p.cn_bytes < 0) return RORIRA_V2_FAIL;
    }
  }
  return RORIRA_V2_OK;
}

template <typename Slot, typename Block>
void Keep(Slot** slot, Block* p) {
  *slot = p;
}

// The echo path's blocks: the near delay lines, the high-pass filters, the
// canceller, the full-band path's converters, the spectral echo suppressor
// and the far delay lines.
void PlanEchoPath(const LayoutPlan& p, Carver& carve, rorira_v2_data_t* d) {
  const rorira_v2_tuning_t* t = p.t;
  const uint32_t ff = p.ff;
  for (uint32_t c = 0; c < p.near; ++c) {
    int16_t* line = carve.Take<int16_t>(2 * p.delay_len);
    if (c == 0) Keep(&d->nearDelay[0], p.delay_len > 0 ? line : nullptr);
  }
  if ((ff & kHighPass) != 0) {
    Keep(&d->micHighPass,
         carve.Take<uint8_t>(12u * static_cast<uint32_t>(t->hpfSections) * p.near));
    Keep(&d->micHighPassCoefs, carve.Take<uint8_t>(sizeof(vpb_biquad_bank_t)));
  }
  if (t->farHpfEnable != 0) {
    for (uint32_t c = 0; c < p.far_in_use; ++c) Keep(&d->farHighPass[c], carve.Take<uint8_t>(12));
    Keep(&d->farHighPassCoefs, carve.Take<uint8_t>(kFarHighPassCoefBytes));
  }
  if (p.lec) {
    Keep(&d->lecCfg, carve.Take<uint8_t>(sizeof(vpb_lec_cfg_t)));
    Keep(&d->lec, carve.Take<uint8_t>(static_cast<uint32_t>(p.lec_bytes)));
  }
  if (p.wide) {
    auto* w = carve.Take<rorira_v2_wide_t>(sizeof(rorira_v2_wide_t));
    Keep(&d->wide, w);
    if (p.rate_factor == 1) {
      void* near_up = carve.Take<uint8_t>(static_cast<uint32_t>(p.up_bytes));
      void* far_up[kRoriraFars] = {};
      for (uint32_t c = 0; c < p.far_in_use; ++c) {
        far_up[c] = carve.Take<uint8_t>(static_cast<uint32_t>(p.up_bytes));
      }
      void* near_down = carve.Take<uint8_t>(static_cast<uint32_t>(p.down_bytes));
      void* echo_down = carve.Take<uint8_t>(static_cast<uint32_t>(p.down_bytes));
      if (w != nullptr) {
        w->upNear = near_up;
        for (uint32_t c = 0; c < kRoriraFars; ++c) w->upFar[c] = far_up[c];
        w->downNear = near_down;
        w->downEcho = echo_down;
      }
    }
  }
  if (p.echo && (ff & kSpectralEcho) != 0) {
    Keep(&d->echo, carve.Take<uint8_t>(sizeof(rorira_v2_echo_t)));
  }
  if (p.far_delay > 0) {
    for (uint32_t c = 0; c < p.far_in_use; ++c) {
      for (uint32_t b = 0; b < (p.rate_factor > 1 ? 2u : 1u); ++b) {
        Keep(&d->farDelay[c][b], carve.Take<int16_t>(2 * (p.far_delay + kBandSamples)));
      }
    }
  }
}

// The chain's blocks: the chain record, the band buffers, the post filter,
// the activity detectors, the spectra, the mute detector, the noise
// suppressor and the spectrum copy.
void PlanChain(const LayoutPlan& p, Carver& carve, rorira_v2_data_t* d) {
  const rorira_v2_tuning_t* t = p.t;
  const uint32_t ff = p.ff;
  Keep(&d->chain, carve.Take<uint8_t>(sizeof(rorira_v2_chain_t)));
  const uint32_t band_bytes = 2 * kBandSamples * p.rate_factor;
  Keep(&d->nearBands[0], carve.Take<int16_t>(band_bytes));
  for (uint32_t c = 0; c < p.far_in_use; ++c)
    Keep(&d->farBands[c], carve.Take<int16_t>(band_bytes));
  for (uint32_t c = 0; c < p.io->output_channels; ++c) {
    Keep(&d->outBands[c], carve.Take<int16_t>(band_bytes));
  }
  if (p.post_filter) {
    Keep(&d->binMap, carve.Take<uint8_t>(kBinMapBytes));
    Keep(&d->pf, carve.Take<uint8_t>(sizeof(rorira_v2_pf_t)));
    Keep(&d->pfState, carve.Take<uint8_t>(static_cast<uint32_t>(p.pf_bytes)));
    Keep(&d->unityGain, carve.Take<uint8_t>(8));
    if ((ff & kComfortNoise) != 0) {
      Keep(&d->cnState, carve.Take<uint8_t>(static_cast<uint32_t>(p.cn_bytes)));
    }
  }
  Keep(&d->spectralVad, carve.Take<uint8_t>(kVadBytes));
  if ((ff & kFrameActivity) != 0 || p.mute) Keep(&d->frameVad, carve.Take<uint8_t>(kVadBytes));
  for (uint32_t c = 0; c < 2; ++c) {
    Keep(&d->spectrum[c], carve.Take<uint8_t>(kSpectrumBytes));
    Keep(&d->packed[c], carve.Take<uint8_t>(kSpectrumBytes));
    Keep(&d->work[c], carve.Take<uint8_t>(kWorkBytes));
  }
  for (uint32_t b = 0; b < p.far_bands_extra; ++b) {
    Keep(&d->farSpectra[b], carve.Take<uint8_t>(kSpectrumBytes));
  }
  if (p.mute) Keep(&d->muteState, carve.Take<uint8_t>(kMuteBytes));
  if ((ff & kNoiseSuppression) != 0) {
    Keep(&d->ns, carve.Take<uint8_t>(sizeof(rorira_v2_ns_t)));
    Keep(&d->nsFrame, carve.Take<uint8_t>(p.ns_frame_bytes));
    Keep(&d->nsMain, carve.Take<uint8_t>(p.ns_main_bytes));
    if ((t->agcWords[0] & 1u) != 0) {
      Keep(&d->levelCtl, carve.Take<uint8_t>(sizeof(rorira_v2_level_t)));
    }
  }
  if (rorira_v2_keeps_copy(*t)) {
    Keep(&d->spectrumCopy, carve.Take<uint8_t>(sizeof(rorira_v2_copy_t)));
  }
}

// One plan serves both passes; the sizing pass records into a scratch copy
// of the fixed part.
void PlanLayout(const LayoutPlan& p, Carver& carve, rorira_v2_data_t* d) {
  PlanEchoPath(p, carve, d);
  PlanChain(p, carve, d);
}

// The full-band path's converter states, each initialised in its block.
bool InitWidePath(LayoutPlan& p, rorira_v2_data_t* d) {
  auto* w = static_cast<rorira_v2_wide_t*>(d->wide);
  w->up = p.up;
  w->down = p.down;
  bool ok = vx_rate_convert_state_init(&p.up, w->upNear, p.up_bytes) == 0 &&
            vx_rate_convert_state_init(&p.down, w->downNear, p.down_bytes) == 0 &&
            vx_rate_convert_state_init(&p.down, w->downEcho, p.down_bytes) == 0;
  for (uint32_t c = 0; c < p.far_in_use; ++c) {
    ok = ok && vx_rate_convert_state_init(&p.up, w->upFar[c], p.up_bytes) == 0;
  }
  return ok;
}

// The microphone's high-pass cascade from the tuning block's Q13 sections
// (at the cascade's Q29) and the far reference's designed section.
void InitHighPass(const rorira_v2_tuning_t* t, rorira_v2_data_t* d) {
  if (d->micHighPassCoefs != nullptr) {
    auto* bank = reinterpret_cast<vpb_biquad_bank_t*>(d->micHighPassCoefs);
    bank->count = t->hpfSections;
    for (int32_t i = 0; i < t->hpfSections; ++i) {
      bank->first[i] = 2;
      bank->second[i] = 2;
      for (int32_t j = 0; j < 3; ++j) bank->num[i][j] = t->hpfCoefs[i][j] * 65536;
      for (int32_t j = 0; j < 2; ++j) bank->den[i][j] = t->hpfCoefs[i][3 + j] * 65536;
    }
  }
  if (d->farHighPassCoefs != nullptr) {
    int32_t coefs[5];
    vx_hpf_design(t->farHpfCutoff, coefs);
    vx_biquad16_init(reinterpret_cast<vpb_biquad_bank_t*>(d->farHighPassCoefs), coefs);
  }
}

// The post filter: its bin map, settings, band-gain state and tables, the
// unity gains and the comfort noise's band floor.
bool InitPostFilter(const LayoutPlan& p, rorira_v2_data_t* d) {
  const rorira_v2_tuning_t* t = p.t;
  auto* map = reinterpret_cast<vpb_band_layout_t*>(d->binMap);
  int16_t map_cfg[2] = {t->pf.bins, t->pf.level};
  auto* pf = static_cast<rorira_v2_pf_t*>(d->pf);
  rorira_v2_pf_settings(*t, pf);
  if (vx_bin_map_init(map_cfg, map, p.rate_factor > 1 ? 2 : 1, kRoriraFft) < 0 ||
      vx_pf_init(&pf->cfg, d->pfState, map) < 0) {
    return false;
  }
  auto* bs = static_cast<vpb_band_stats_state_t*>(d->pfState);
  vx_pf_gain_table_init(map, &pf->cfg, bs->set_a, bs->set_b, &bs->exp_word);
  vx_unity_gain_init(&pf->cfg, reinterpret_cast<int16_t*>(d->unityGain));
  return d->cnState == nullptr || vx_cn_init(pf->cnPrm, d->cnState, map) >= 0;
}

}  // namespace

extern "C" int32_t rorira_v2_layout_data(const rorira_v2_tuning_t* t, void* memory,
                                         uint32_t memory_size, uint32_t* size_out,
                                         const rorira_v2_io_cfg_t* io) {
  if (t == nullptr || io == nullptr || size_out == nullptr) return RORIRA_V2_FAIL;
  const int32_t checked = CheckLayoutConfig(t, io);
  if (checked != RORIRA_V2_OK) return checked;
  LayoutPlan p{};
  p.t = t;
  p.io = io;
  p.near_delay = t->delayCompensation < 0 ? -t->delayCompensation : 0;
  ChooseFarUse(p);
  p.rate_factor = rorira_v2_rate_factor(io->sample_rate);
  p.near = io->near_channels;
  p.delay_len = p.near_delay > 0 ? p.rate_factor * (p.near_delay + 161) : 0;
  // A positive delay compensation delays the far bands that the spectral
  // echo suppressor analyses.
  p.far_delay =
      (t->featureFlags & (kEchoControl | kSpectralEcho)) == (kEchoControl | kSpectralEcho) &&
              t->delayCompensation > 0
          ? static_cast<uint32_t>(t->delayCompensation)
          : 0;
  p.ff = t->featureFlags;
  const uint32_t ff = p.ff;
  p.echo = (ff & kEchoControl) != 0;
  // The adaptive canceller runs with echo control unless the spectral echo
  // suppressor takes its place.
  p.lec = p.echo && (ff & kSpectralEcho) == 0;
  // The full-band path: the canceller runs once on a 160-sample frame (at
  // 8 kHz on the frame brought to 16 kHz).
  p.wide = p.lec && (ff & kWideEcho) != 0 && p.rate_factor <= 2;
  if (p.wide && p.rate_factor == 1 && !SizeWidePath(p)) return RORIRA_V2_FAIL;
  p.lec_groups = p.rate_factor > 1 && !p.wide ? 2 : 1;
  p.lec_frame = p.wide ? kRoriraWideFrame : static_cast<int32_t>(kBandSamples);
  if (p.lec) {
    BuildLecCfg(t, &p.lec_cfg);
    p.lec_bytes = vpb_lec_init(&p.lec_cfg, nullptr, static_cast<int32_t>(p.near), p.lec_groups, 0,
                               static_cast<int32_t>(p.far_in_use),
                               static_cast<int32_t>(p.near_delay), 2, p.lec_frame, 0);
    if (p.lec_bytes < 0) return RORIRA_V2_FAIL;
  }
  p.post_filter = p.echo && (ff & kPostFilter) != 0;
  p.mute = t->muteEnable != 0;
  p.far_bands_extra = p.echo && (ff & (kSpectralEcho | kPostFilter)) != 0 ? p.rate_factor - 1 : 0;
  p.bins = io->sample_rate == 8000 ? kRoriraBandBins : 2 * kRoriraBandBins;
  p.freq_bins = io->sample_rate == 8000 ? kRoriraBandBins : kRoriraMaxBins;
  const int32_t sized = SizeSuppressors(p);
  if (sized != RORIRA_V2_OK) return sized;

  auto* base = static_cast<uint8_t*>(memory);
  Carver sizing(nullptr);
  rorira_v2_data_t unused{};
  PlanLayout(p, sizing, &unused);
  const uint32_t total = Round8(sizing.used());
  *size_out = total;
  if (base == nullptr) return RORIRA_V2_OK;
  if (memory_size < total) return RORIRA_V2_BAD_SIZE;

  std::memset(base, 0, memory_size);
  auto* d = reinterpret_cast<rorira_v2_data_t*>(base);
  Carver carve(base);
  PlanLayout(p, carve, d);
  d->cursor = carve.cursor();
  d->rateFactor = p.rate_factor;
  d->farMode = p.far_mode;
  d->farInUse = p.far_in_use;
  d->nearChannels = p.near;
  d->fftSize = (t->featureFlags & kTenMs) != 0 ? 128 : 256;
  d->bins = io->sample_rate == 8000 ? 65 : 129;
  d->bandLength = 80;
  d->nearDelayLength = p.delay_len;
  d->farDelayLength = p.far_delay;
  PrepareGain(t->micGain, &d->micGainMantissa, &d->micGainShift);
  if (p.lec) {
    auto* cfg = static_cast<vpb_lec_cfg_t*>(d->lecCfg);
    *cfg = p.lec_cfg;
    if (vpb_lec_init(cfg, static_cast<vpb_lec_state_t*>(d->lec), static_cast<int32_t>(p.near),
                     p.lec_groups, 0, static_cast<int32_t>(p.far_in_use),
                     static_cast<int32_t>(p.near_delay), 2, p.lec_frame, 0) != 0) {
      return RORIRA_V2_FAIL;
    }
  }
  if (p.wide && p.rate_factor == 1 && !InitWidePath(p, d)) return RORIRA_V2_FAIL;
  InitHighPass(t, d);
  if (p.mute) {
    const vpb_actgate_prm_t prm = MutePrm(t);
    vx_mute_detect_init(&prm, reinterpret_cast<vpb_actgate_state_t*>(d->muteState));
  }
  if (p.post_filter && !InitPostFilter(p, d)) return RORIRA_V2_FAIL;
  rorira_v2_spectral_init(d, *t, p.bins);
  return RORIRA_V2_OK;
}
