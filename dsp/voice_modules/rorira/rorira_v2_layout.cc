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

}  // namespace

extern "C" int32_t rorira_v2_layout_data(const rorira_v2_tuning_t* t, void* memory,
                                         uint32_t memory_size, uint32_t* size_out,
                                         const rorira_v2_io_cfg_t* io) {
  if (t == nullptr || io == nullptr || size_out == nullptr) return RORIRA_V2_FAIL;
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

  uint32_t far_mode = 0;
  uint32_t far_in_use = 1;
  if (io->far_channels == 2) {
    switch (t->lecFlags & 3u) {
      case 2:
        far_mode = 1;
        far_in_use = 2;
        break;
      case 1:
        far_in_use = 1;
        break;
      default:
        far_in_use = 2;
        break;
    }
  }
  const uint32_t rate_factor = rorira_v2_rate_factor(io->sample_rate);
  const uint32_t near = io->near_channels;

  const uint32_t delay_len = near_delay > 0 ? rate_factor * (near_delay + 161) : 0;
  // A positive delay compensation delays the far bands that the spectral
  // echo suppressor analyses.
  const uint32_t far_delay =
      (t->featureFlags & (kEchoControl | kSpectralEcho)) == (kEchoControl | kSpectralEcho) &&
              t->delayCompensation > 0
          ? static_cast<uint32_t>(t->delayCompensation)
          : 0;
  const uint32_t ff = t->featureFlags;
  const bool echo = (ff & kEchoControl) != 0;
  // The adaptive canceller runs with echo control unless the spectral echo
  // suppressor takes its place.
  const bool lec = echo && (ff & kSpectralEcho) == 0;
  // The full-band path: the canceller runs once on a 160-sample frame (at
  // 8 kHz on the frame brought to 16 kHz).
  const bool wide = lec && (ff & kWideEcho) != 0 && rate_factor <= 2;
  vpb_resamp_state_t up{}, down{};
  int32_t up_bytes = 0, down_bytes = 0;
  if (wide && rate_factor == 1) {
    int32_t len = 0;
    if (vx_rate_convert_init(&up, 8000, 16000, 16, kRoriraBand, &len) != 0 ||
        len != kRoriraWideFrame ||
        vx_rate_convert_init(&down, 16000, 8000, 16, kRoriraWideFrame, &len) != 0 ||
        len != kRoriraBand || vx_rate_convert_state_size(&up, &up_bytes) != 0 ||
        vx_rate_convert_state_size(&down, &down_bytes) != 0 || up_bytes < 0 || down_bytes < 0) {
      return RORIRA_V2_FAIL;
    }
  }
  vpb_lec_cfg_t lec_cfg;
  int32_t lec_bytes = 0;
  const int32_t lec_groups = rate_factor > 1 && !wide ? 2 : 1;
  const int32_t lec_frame = wide ? kRoriraWideFrame : static_cast<int32_t>(kBandSamples);
  if (lec) {
    BuildLecCfg(t, &lec_cfg);
    lec_bytes = vpb_lec_init(&lec_cfg, nullptr, static_cast<int32_t>(near), lec_groups, 0,
                             static_cast<int32_t>(far_in_use), static_cast<int32_t>(near_delay), 2,
                             lec_frame, 0);
    if (lec_bytes < 0) return RORIRA_V2_FAIL;
  }
  const bool post_filter = echo && (ff & kPostFilter) != 0;
  const bool mute = t->muteEnable != 0;
  const uint32_t far_bands_extra =
      echo && (ff & (kSpectralEcho | kPostFilter)) != 0 ? rate_factor - 1 : 0;
  // One plan serves both passes; the sizing pass records into a scratch copy
  // of the fixed part.
  const int32_t bins = io->sample_rate == 8000 ? kRoriraBandBins : 2 * kRoriraBandBins;
  const int32_t freq_bins = io->sample_rate == 8000 ? kRoriraBandBins : kRoriraMaxBins;
  // The noise suppressor's states, sized by their initialisers for its
  // settings; the post-filter's band-gain state and band noise floor by
  // theirs on the bin map.
  uint32_t ns_frame_bytes = 0, ns_main_bytes = 0;
  if ((ff & kNoiseSuppression) != 0) {
    static rorira_v2_ns_settings_t s;  // too large for the stack; the layout is not re-entered
    rorira_v2_ns_settings(*t, freq_bins, &s);
    ns_frame_bytes = rorira_v2_ns_frame_size(s, freq_bins);
    ns_main_bytes = rorira_v2_ns_main_size(s, freq_bins);
  }
  int32_t pf_bytes = 0, cn_bytes = 0;
  if (post_filter) {
    static vpb_band_layout_t map;
    static rorira_v2_pf_t pf;
    int16_t map_cfg[2] = {t->pf.bins, t->pf.level};
    if (vx_bin_map_init(map_cfg, &map, rate_factor > 1 ? 2 : 1, kRoriraFft) < 0) {
      return RORIRA_V2_BAD_CONFIG;
    }
    rorira_v2_pf_settings(*t, &pf);
    pf_bytes = vx_pf_init(&pf.cfg, nullptr, &map);
    if (pf_bytes < 0) return RORIRA_V2_FAIL;
    if ((ff & kComfortNoise) != 0) {
      cn_bytes = vx_cn_init(pf.cnPrm, nullptr, &map);
      if (cn_bytes < 0) return RORIRA_V2_FAIL;
    }
  }
  auto plan = [&](Carver& carve, rorira_v2_data_t* d) {
    auto keep = [](auto** slot, auto* p) { *slot = p; };
    for (uint32_t c = 0; c < near; ++c) {
      int16_t* line = carve.Take<int16_t>(2 * delay_len);
      if (c == 0) keep(&d->nearDelay[0], delay_len > 0 ? line : nullptr);
    }
    if ((ff & kHighPass) != 0) {
      keep(&d->micHighPass,
           carve.Take<uint8_t>(12u * static_cast<uint32_t>(t->hpfSections) * near));
      keep(&d->micHighPassCoefs, carve.Take<uint8_t>(sizeof(vpb_biquad_bank_t)));
    }
    if (t->farHpfEnable != 0) {
      for (uint32_t c = 0; c < far_in_use; ++c) keep(&d->farHighPass[c], carve.Take<uint8_t>(12));
      keep(&d->farHighPassCoefs, carve.Take<uint8_t>(kFarHighPassCoefBytes));
    }
    if (lec) {
      keep(&d->lecCfg, carve.Take<uint8_t>(sizeof(vpb_lec_cfg_t)));
      keep(&d->lec, carve.Take<uint8_t>(static_cast<uint32_t>(lec_bytes)));
    }
    if (wide) {
      auto* w = carve.Take<rorira_v2_wide_t>(sizeof(rorira_v2_wide_t));
      keep(&d->wide, w);
      if (rate_factor == 1) {
        void* near_up = carve.Take<uint8_t>(static_cast<uint32_t>(up_bytes));
        void* far_up[kRoriraFars] = {};
        for (uint32_t c = 0; c < far_in_use; ++c) {
          far_up[c] = carve.Take<uint8_t>(static_cast<uint32_t>(up_bytes));
        }
        void* near_down = carve.Take<uint8_t>(static_cast<uint32_t>(down_bytes));
        void* echo_down = carve.Take<uint8_t>(static_cast<uint32_t>(down_bytes));
        if (w != nullptr) {
          w->upNear = near_up;
          for (uint32_t c = 0; c < kRoriraFars; ++c) w->upFar[c] = far_up[c];
          w->downNear = near_down;
          w->downEcho = echo_down;
        }
      }
    }
    if (echo && (ff & kSpectralEcho) != 0) {
      keep(&d->echo, carve.Take<uint8_t>(sizeof(rorira_v2_echo_t)));
    }
    if (far_delay > 0) {
      for (uint32_t c = 0; c < far_in_use; ++c) {
        for (uint32_t b = 0; b < (rate_factor > 1 ? 2u : 1u); ++b) {
          keep(&d->farDelay[c][b], carve.Take<int16_t>(2 * (far_delay + kBandSamples)));
        }
      }
    }
    keep(&d->chain, carve.Take<uint8_t>(sizeof(rorira_v2_chain_t)));
    const uint32_t band_bytes = 2 * kBandSamples * rate_factor;
    keep(&d->nearBands[0], carve.Take<int16_t>(band_bytes));
    for (uint32_t c = 0; c < far_in_use; ++c)
      keep(&d->farBands[c], carve.Take<int16_t>(band_bytes));
    for (uint32_t c = 0; c < io->output_channels; ++c) {
      keep(&d->outBands[c], carve.Take<int16_t>(band_bytes));
    }
    if (post_filter) {
      keep(&d->binMap, carve.Take<uint8_t>(kBinMapBytes));
      keep(&d->pf, carve.Take<uint8_t>(sizeof(rorira_v2_pf_t)));
      keep(&d->pfState, carve.Take<uint8_t>(static_cast<uint32_t>(pf_bytes)));
      keep(&d->unityGain, carve.Take<uint8_t>(8));
      if ((ff & kComfortNoise) != 0) {
        keep(&d->cnState, carve.Take<uint8_t>(static_cast<uint32_t>(cn_bytes)));
      }
    }
    keep(&d->spectralVad, carve.Take<uint8_t>(kVadBytes));
    if ((ff & kFrameActivity) != 0 || mute) keep(&d->frameVad, carve.Take<uint8_t>(kVadBytes));
    for (uint32_t c = 0; c < 2; ++c) {
      keep(&d->spectrum[c], carve.Take<uint8_t>(kSpectrumBytes));
      keep(&d->packed[c], carve.Take<uint8_t>(kSpectrumBytes));
      keep(&d->work[c], carve.Take<uint8_t>(kWorkBytes));
    }
    for (uint32_t b = 0; b < far_bands_extra; ++b) {
      keep(&d->farSpectra[b], carve.Take<uint8_t>(kSpectrumBytes));
    }
    if (mute) keep(&d->muteState, carve.Take<uint8_t>(kMuteBytes));
    if ((ff & kNoiseSuppression) != 0) {
      keep(&d->ns, carve.Take<uint8_t>(sizeof(rorira_v2_ns_t)));
      keep(&d->nsFrame, carve.Take<uint8_t>(ns_frame_bytes));
      keep(&d->nsMain, carve.Take<uint8_t>(ns_main_bytes));
      if ((t->agcWords[0] & 1u) != 0) {
        keep(&d->levelCtl, carve.Take<uint8_t>(sizeof(rorira_v2_level_t)));
      }
    }
    if (rorira_v2_keeps_copy(*t)) {
      keep(&d->spectrumCopy, carve.Take<uint8_t>(sizeof(rorira_v2_copy_t)));
    }
  };
  auto* base = static_cast<uint8_t*>(memory);
  Carver sizing(nullptr);
  rorira_v2_data_t unused{};
  plan(sizing, &unused);
  const uint32_t total = Round8(sizing.used());
  *size_out = total;
  if (base == nullptr) return RORIRA_V2_OK;
  if (memory_size < total) return RORIRA_V2_BAD_SIZE;

  std::memset(base, 0, memory_size);
  auto* d = reinterpret_cast<rorira_v2_data_t*>(base);
  Carver carve(base);
  plan(carve, d);
  d->cursor = carve.cursor();
  d->rateFactor = rate_factor;
  d->farMode = far_mode;
  d->farInUse = far_in_use;
  d->nearChannels = near;
  d->fftSize = (t->featureFlags & kTenMs) != 0 ? 128 : 256;
  d->bins = io->sample_rate == 8000 ? 65 : 129;
  d->bandLength = 80;
  d->nearDelayLength = delay_len;
  d->farDelayLength = far_delay;
  PrepareGain(t->micGain, &d->micGainMantissa, &d->micGainShift);
  if (lec) {
    auto* cfg = static_cast<vpb_lec_cfg_t*>(d->lecCfg);
    *cfg = lec_cfg;
    if (vpb_lec_init(cfg, static_cast<vpb_lec_state_t*>(d->lec), static_cast<int32_t>(near),
                     lec_groups, 0, static_cast<int32_t>(far_in_use),
                     static_cast<int32_t>(near_delay), 2, lec_frame, 0) != 0) {
      return RORIRA_V2_FAIL;
    }
  }
  if (wide && rate_factor == 1) {
    auto* w = static_cast<rorira_v2_wide_t*>(d->wide);
    w->up = up;
    w->down = down;
    bool ok = vx_rate_convert_state_init(&up, w->upNear, up_bytes) == 0 &&
              vx_rate_convert_state_init(&down, w->downNear, down_bytes) == 0 &&
              vx_rate_convert_state_init(&down, w->downEcho, down_bytes) == 0;
    for (uint32_t c = 0; c < far_in_use; ++c) {
      ok = ok && vx_rate_convert_state_init(&up, w->upFar[c], up_bytes) == 0;
    }
    if (!ok) return RORIRA_V2_FAIL;
  }
  if (d->micHighPassCoefs != nullptr) {
    // The tuning block's Q13 sections at the cascade's Q29.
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
  if (mute) {
    const vpb_actgate_prm_t prm = MutePrm(t);
    vx_mute_detect_init(&prm, reinterpret_cast<vpb_actgate_state_t*>(d->muteState));
  }
  if (post_filter) {
    auto* map = reinterpret_cast<vpb_band_layout_t*>(d->binMap);
    int16_t map_cfg[2] = {t->pf.bins, t->pf.level};
    auto* pf = static_cast<rorira_v2_pf_t*>(d->pf);
    rorira_v2_pf_settings(*t, pf);
    if (vx_bin_map_init(map_cfg, map, rate_factor > 1 ? 2 : 1, kRoriraFft) < 0 ||
        vx_pf_init(&pf->cfg, d->pfState, map) < 0) {
      return RORIRA_V2_FAIL;
    }
    auto* bs = static_cast<vpb_band_stats_state_t*>(d->pfState);
    vx_pf_gain_table_init(map, &pf->cfg, bs->set_a, bs->set_b, &bs->exp_word);
    vx_unity_gain_init(&pf->cfg, reinterpret_cast<int16_t*>(d->unityGain));
    if (d->cnState != nullptr && vx_cn_init(pf->cnPrm, d->cnState, map) < 0) return RORIRA_V2_FAIL;
  }
  rorira_v2_spectral_init(d, *t, bins);
  return RORIRA_V2_OK;
}
