// The PRO VR data-memory build: configuration checks, the header and the
// arena allocations in their fixed order.
#include "provr_data.h"

#include <cstddef>
#include <cstring>

#include "vpb_level.h"
#include "vpb_suppress.h"
#include "vx_compat.h"

static_assert(sizeof(provr_data_hdr_t) <= PROVR_DATA_HEADER_SIZE, "the header fits its size");
static_assert(sizeof(vpb_actdet_state_t) <= PROVR_LEVEL_TRACKER_BYTES, "a level tracker's record");
static_assert(sizeof(vpb_actgate_state_t) <= PROVR_MIC_BREAK_BYTES, "the microphone-break record");
static_assert(sizeof(mm_activity_tuning_t) <= 352 * 2,
              "the activity tuning in the direction block");
static_assert(sizeof(mm_spec_tuning_t) <= (352 - 172) * 2, "the spectral tuning from value 172");
static_assert(sizeof(vpb_biquad_bank_t) <= PROVR_HPF_RECORD_BYTES, "the high-pass record");
static_assert(sizeof(vpb_actgate_prm_t) == 20, "the microphone-break block's ten values");
static_assert(sizeof(provr_frame_work_t) <= PROVR_WORK_AREA_SIZE, "the frame's work fits its area");
static_assert(offsetof(provr_data_hdr_t, work) % 8 == 0, "the work area is aligned");

namespace {

uint32_t Round8(uint32_t n) { return (n + 7u) & ~7u; }

int32_t Check(const uint8_t* t, const sonvyre_io_cfg_t* io) {
  const uint32_t near = io->near_channels;
  if (io->output_ports < 1 || io->output_ports > 3 || io->far_channels < 1 ||
      io->far_channels > 2 || near < 3 || near > 4) {
    return 2;
  }
  if (provr_rd16(t, PROVR_T_REF_OUT) < 0 || provr_rd16(t, PROVR_T_REF_OUT) > 3) return 2;
  const int32_t outputs = provr_rd16(t, PROVR_T_OUTPUTS);
  for (int32_t k = 0; k < outputs && k < 4; ++k) {
    const int32_t src = provr_rd16(t, PROVR_T_OUTPUT_MAP + 2 * static_cast<uint32_t>(k));
    if (src < 0 || src >= static_cast<int32_t>(near)) return 2;
  }
  uint32_t seen = 0;
  for (uint32_t k = 0; k < near; ++k) {
    const int32_t c = provr_rd16(t, PROVR_T_CHANNEL_MAP + 2 * k);
    if (c < 0 || c >= static_cast<int32_t>(near) || (seen & (1u << c)) != 0) return 2;
    seen |= 1u << c;
  }
  if (-provr_rd16(t, PROVR_T_REF_DELAY) > PROVR_MAX_DELAY) return 2;
  const uint32_t flags = static_cast<uint32_t>(provr_rd32(t, PROVR_T_FLAGS));
  if ((flags & PROVR_F_PREFILTER) != 0 && provr_rd16(t, PROVR_T_PREFILTER) > 4) return 2;
  return 0;
}

int32_t NormShift(int32_t v) {
  if (v == 0) return 0;
  int32_t n = 0;
  int32_t x = v < 0 ? ~v : v;
  while (n < 15 && (x & 0x4000) == 0) {
    x <<= 1;
    ++n;
  }
  return n;
}

// The time-domain canceller's settings: its own defaults with the filter
// lengths of the five filter records (near channels 0-3, then the high band).
void LecCfg(const uint8_t* t, vpb_lec_cfg_t* out) {
  vpb_lec_default_cfg(out, provr_rd16(t, PROVR_T_LEC_FILTER0));
  for (uint32_t p = 0; p < 5; ++p) {
    out->path[p][0] =
        static_cast<int16_t>(provr_rd16(t, PROVR_T_LEC_FILTER0 + p * PROVR_T_LEC_FILTER_STEP));
  }
  out->f[202] = out->path[4][0];
}

// The band-split states by rate factor, for N near channels, F reference
// paths and O outputs, ending with one output record per output.
uint32_t BandSplitSize(const uint8_t* t, uint32_t f, uint32_t flags, uint32_t n, uint32_t far,
                       uint32_t outputs) {
  const bool alt = (flags & PROVR_F_DELAY_ALT) != 0;
  const bool wide = (flags & PROVR_F_WIDE16) != 0;
  uint32_t size = 0;
  if (f == 2 && alt) {
    size = 48u * (n + far + outputs + (wide ? 1u : 0u));
  } else if (f == 2) {
    size = 256u * (n + far) + (wide ? 256u : 0u) + 128u * outputs;
  } else if (f == 6) {
    const int32_t r = provr_rd16(t, PROVR_T_REF_OUT);
    uint32_t primary = 0;
    for (uint32_t k = 0; k < outputs && k < 4; ++k) {
      if (provr_rd16(t, PROVR_T_OUTPUT_MAP + 2 * k) == r) ++primary;
    }
    size = 968u * (n + far) + 576u + 584u * outputs + 576u * primary;
  } else if (f == 4 && alt) {
    size = 136u * (n + outputs + far);
  } else if (f == 4) {
    size = 640u * (n + 1u) + 640u * far + 640u * outputs;
  }
  return size + PROVR_OUTPUT_RECORD_BYTES * outputs;
}

// The frame's working buffers: fixed sizes at 48 kHz, else by rate factor.
uint32_t WorkBufferSize(uint32_t f, uint32_t n, uint32_t far, uint32_t outputs) {
  if (f == 6) return 640u * (n + far) + 640u + 1280u * outputs + 1920u + 3840u + 1936u;
  const uint32_t low = (f < 2 ? f : 2u) * 320u;
  return f * n * 320u + low + far * (f * 320u + low) + f * outputs * 640u;
}

// The suppression chain's band layout from band-table values 6 and 7 (band
// count and corner frequency), over one or two transform bands.
bool SupLayout(const uint8_t* t, vpb_band_layout_t* out, uint32_t f, int32_t fft) {
  int16_t cfg[2] = {static_cast<int16_t>(provr_rd16(t, PROVR_T_BAND_TABLE + 12u)),
                    static_cast<int16_t>(provr_rd16(t, PROVR_T_BAND_TABLE + 14u))};
  return vpb_band_layout_init(cfg, out, f > 1 ? 2 : 1, fft) == 0;
}

// A layout and a band record for the measuring pass, which has no memory.
struct Sizing {
  vpb_band_layout_t layout;
  vpb_band_cfg_t record;
};
Sizing g_sizing;

// The VP3 calibration tuning in the record's form: its 32 values, the rest
// zero.
void Vp3Cfg(const uint8_t* t, mmb_cfg_t* out) {
  std::memset(out, 0, sizeof(*out));
  std::memcpy(out, t + PROVR_T_VP3, sizeof(*out) < 64 ? sizeof(*out) : 64);
}

// Every size and choice of the layout, measured before any memory is laid
// out, in the order of the allocations.
struct DataPlan {
  const uint8_t* tuning;
  const sonvyre_io_cfg_t* io;
  uint32_t near, f, flags, total;
  int32_t delay;
  uint32_t delay_line;
  bool far_mixed;
  uint32_t far_used, outputs, split_size;
  uint32_t prefilter_mem;
  bool far_hpf;
  uint32_t hpf_mem;
  bool wide16;
  int32_t lec_bands, hop, ref_first, ref_end;
  uint32_t near_delay;
  int16_t short_bins, wide_bins;
  vpb_lec_cfg_t lec_cfg;
  vpb_fdaf_cfg_t fdaf_cfg;
  int32_t fd_paths;
  uint32_t lec_region, far_line, fd_size;
  uint32_t work_size;
  bool suppress, sup_gate;
  int32_t sup_fft;
  const int16_t* gate_params;
  uint32_t stats_size, gate_size;
  bool mic_break, second_tracker, far_spectra;
  mmb_cfg_t vp3_cfg;
  uint32_t vp3_size;
  const void* analysis_tuning;
  const mm_activity_tuning_t* activity_tuning;
  const mm_spec_tuning_t* spec_tuning;
  int32_t wide, fft;
  uint32_t analysis_size, activity_size, spec_size;
  uint32_t sector_size;
  mm_growth_tuning_t growth_tuning;
  uint32_t growth_size;
  int16_t bins;
  const provr_beam_params_t* beam_params;
  uint32_t beam_size;
  const mm_doa_tuning_t* doa_tuning;
  mm_doa_sizes_t doa_sizes;
  bool doa;
  uint32_t frame_size;
};

// The header, then the near delay lines when the near signal waits for the
// reference.
void SizeDelayLines(DataPlan& p) {
  p.total = PROVR_DATA_HEADER_SIZE;
  p.delay_line = 0;
  if (p.delay < 0) {
    p.delay_line = (7u + p.f * (static_cast<uint32_t>(-p.delay) + 161u) * 2u) & ~7u;
    p.total += p.near * Round8(p.delay_line);
  }
}

// The band-split states, for the far channels in use.
void SizeBandSplit(DataPlan& p) {
  p.flags = static_cast<uint32_t>(provr_rd32(p.tuning, PROVR_T_FLAGS));
  // Far-stereo handling: both far channels mixed into one reference, only
  // the first one used, or both.
  const uint32_t control = static_cast<uint32_t>(provr_rd32(p.tuning, PROVR_T_LEC_CONTROL));
  p.far_mixed = p.io->far_channels == 2 && (control & 3u) == 2u;
  p.far_used = p.io->far_channels == 2 && (control & 3u) != 1u && !p.far_mixed ? 2u : 1u;
  p.outputs = p.io->output_ports;
  p.split_size = Round8(BandSplitSize(p.tuning, p.f, p.flags, p.near, p.far_used, p.outputs));
  p.total += p.split_size;
}

// Microphone pre-filter: a filter memory per near channel. Far-end
// high-pass: three words of memory a far channel and its section.
void SizeFilters(DataPlan& p) {
  const int32_t sections = provr_rd16(p.tuning, PROVR_T_PREFILTER);
  p.prefilter_mem = (p.flags & PROVR_F_PREFILTER) != 0 && sections > 0
                        ? Round8(12u * static_cast<uint32_t>(sections))
                        : 0u;
  p.total += p.near * p.prefilter_mem;
  p.far_hpf = provr_rd16(p.tuning, PROVR_T_FAR_HPF) != 0;
  p.hpf_mem = Round8(12u * p.io->far_channels);
  if (p.far_hpf) p.total += p.hpf_mem + PROVR_HPF_RECORD_BYTES;
}

// Echo cancellation: the time-domain canceller, or with the
// frequency-domain switch that one over the same region; the region is as
// large as the larger of them.
bool SizeEcho(DataPlan& p) {
  p.wide16 = p.f == 2 && (p.flags & PROVR_F_WIDE16) != 0;
  p.lec_bands = p.wide16 ? 1 : static_cast<int32_t>(p.f);
  p.hop = p.wide16 ? 320 : 160;
  p.ref_first = p.far_mixed ? 1 : 0;
  p.ref_end = static_cast<int32_t>(p.far_mixed ? p.io->far_channels : p.far_used);
  p.near_delay = p.delay < 0 ? static_cast<uint32_t>(-p.delay) : 0u;
  p.short_bins = (p.flags & PROVR_F_SHORT) != 0 ? 129 : 257;
  p.wide_bins = p.f > 1 ? static_cast<int16_t>(2 * p.short_bins - 1) : p.short_bins;
  // The frequency-domain canceller: the primary (the reference-output
  // index) covers the wide bins, the other channels the bins of the first
  // band. The channels below the path count are laid out over the first
  // band's bins only: the count is the primary's index, and bit 0 of the
  // flag word gives every channel a reference path.
  p.fd_paths = provr_rd16(p.tuning, PROVR_T_REF_OUT);
  if (p.fd_paths < 0 || p.fd_paths >= static_cast<int32_t>(p.near))
    p.fd_paths = 0;  // as the frame takes it
  p.lec_region = 0;
  p.far_line = 0;
  p.fd_size = 0;
  if ((p.flags & PROVR_F_LEC) != 0) {
    LecCfg(p.tuning, &p.lec_cfg);
    const int32_t td =
        vpb_lec_init(&p.lec_cfg, nullptr, static_cast<int32_t>(p.near), p.lec_bands, p.ref_first,
                     p.ref_end, static_cast<int32_t>(p.near_delay), 1, p.hop, p.wide16 ? 1 : 0);
    if (td < 0) return false;
    p.lec_region = Round8(static_cast<uint32_t>(td));
    if ((p.flags & PROVR_F_LEC_FD) != 0) {
      // The block's own settings, under the flag word of the tuning (block
      // 0x1003); its words after it are not read.
      vpb_fdaf_flagged_cfg(&p.fdaf_cfg, provr_rd32(p.tuning, PROVR_T_LEC_FD_PARAMS));
      const int32_t n = vpb_fdaf_init(&p.fdaf_cfg, nullptr, static_cast<int32_t>(p.near),
                                      p.fd_paths, p.wide_bins, p.short_bins);
      if (n < 0) return false;
      p.fd_size = Round8(static_cast<uint32_t>(n));
      if (p.delay > 0) p.far_line = (2u * static_cast<uint32_t>(p.delay) + 329u) & ~7u;
      p.fd_size += p.far_line * p.far_used * static_cast<uint32_t>(p.lec_bands);
      if (p.fd_size > p.lec_region) p.lec_region = p.fd_size;
    }
    p.total += p.lec_region;
  }
  return true;
}

// The suppression chain: the band layout, the band statistics, the gain
// ceiling and, with its gate, the band noise floor. The sizes follow from
// a layout and a band record built here first.
bool SizeSuppression(DataPlan& p) {
  p.suppress = (p.flags & PROVR_F_LEC) != 0 && (p.flags & PROVR_F_SUPPRESS) != 0;
  p.sup_gate = p.suppress && (p.flags & PROVR_F_SUP_GATE) != 0;
  p.sup_fft = (p.flags & PROVR_F_SHORT) != 0 ? 256 : 512;
  p.gate_params = reinterpret_cast<const int16_t*>(p.tuning + PROVR_T_SUPPRESS + 40u);
  p.stats_size = 0;
  p.gate_size = 0;
  if (p.suppress) {
    if (!SupLayout(p.tuning, &g_sizing.layout, p.f, p.sup_fft)) return false;
    provr_band_record(p.tuning, &g_sizing.record);
    const int32_t sb = vpb_band_stats_init(&g_sizing.record, nullptr, &g_sizing.layout);
    if (sb < 0) return false;
    p.stats_size = Round8(static_cast<uint32_t>(sb));
    p.total += Round8(sizeof(vpb_band_layout_t)) + p.stats_size + 8u;
    if (p.sup_gate) {
      const int32_t gb = vpb_band_floor_init(p.gate_params, nullptr, &g_sizing.layout);
      if (gb < 0) return false;
      p.gate_size = Round8(static_cast<uint32_t>(gb));
      p.total += p.gate_size;
    }
  }
  return true;
}

// Level trackers: the first always, the second for the second level record
// or microphone-break detection. Spectra: eight single ones and room for
// four channels' pairs, and a far spectrum per reference path for the
// suppression chain or the frequency-domain canceller.
void SizeTrackersAndSpectra(DataPlan& p) {
  p.mic_break = provr_rd16(p.tuning, PROVR_T_MIC_BREAK) != 0;
  p.second_tracker = (p.flags & PROVR_F_LEVEL2) != 0 || p.mic_break;
  p.total += PROVR_LEVEL_TRACKER_BYTES * (p.second_tracker ? 2u : 1u);
  p.total += PROVR_SPECTRA * PROVR_SPECTRUM_BYTES + PROVR_MAX_NEAR * PROVR_PAIR_BYTES;
  p.far_spectra =
      (p.flags & PROVR_F_LEC) != 0 && (p.flags & (PROVR_F_LEC_FD | PROVR_F_SUPPRESS)) != 0;
  if (p.far_spectra) p.total += p.far_used * PROVR_SPECTRUM_BYTES;
}

// The microphone calibration record, then the microphone-break record.
bool SizeCalibration(DataPlan& p) {
  const bool vp3 = (static_cast<uint32_t>(provr_rd16(p.tuning, PROVR_T_DIRECTION_FLAGS174)) &
                    PROVR_DIR_VP3) != 0;
  p.vp3_size = 0;
  if (vp3) {
    Vp3Cfg(p.tuning, &p.vp3_cfg);
    mmb_mem_size_t ms;
    if (mmb_get_mem_size(&p.vp3_cfg, &ms) != 0) return false;
    p.vp3_size = Round8(ms.size);
    p.total += p.vp3_size;
  }
  if (p.mic_break) p.total += PROVR_MIC_BREAK_BYTES;
  return true;
}

// Noise analysis: the container, the activity detector (from the direction
// tuning) and the spectral gain state (from its value 172).
bool SizeNoiseAnalysis(DataPlan& p) {
  p.analysis_tuning = p.tuning + PROVR_T_NOISE;
  p.activity_tuning = reinterpret_cast<const mm_activity_tuning_t*>(p.tuning + PROVR_T_DIRECTION);
  p.spec_tuning = reinterpret_cast<const mm_spec_tuning_t*>(p.tuning + PROVR_T_DIRECTION + 344);
  p.wide = p.f > 1 ? 1 : 0;
  p.fft = (p.flags & PROVR_F_SHORT) != 0 ? 256 : 512;
  p.analysis_size = 0;
  p.activity_size = 0;
  p.spec_size = 0;
  if ((p.flags & PROVR_F_NOISE) != 0) {
    const int32_t a = mm_analysis_init(p.analysis_tuning, nullptr, p.wide, p.fft);
    const int32_t v = mm_activity_init(p.activity_tuning, nullptr, p.wide, p.fft);
    const int32_t g = mm_spec_init(p.spec_tuning, nullptr, p.wide, p.fft);
    if (a < 0 || v < 0 || g < 0) return false;
    p.analysis_size = Round8(static_cast<uint32_t>(a));
    p.activity_size = Round8(static_cast<uint32_t>(v));
    p.spec_size = Round8(static_cast<uint32_t>(g));
    p.total += p.analysis_size + p.activity_size + p.spec_size;
  }
  return true;
}

// The sector record and its growth record (which close the layout), then
// with spatial processing the direction estimator (unless its mode value is
// 1) before the steered-beam stage, whose parameters live in the tuning set.
bool SizeSpatial(DataPlan& p) {
  p.sector_size = Round8(static_cast<uint32_t>(mm_sector_init(nullptr)));
  provr_growth_tuning(p.tuning, &p.growth_tuning);
  p.growth_size = Round8(static_cast<uint32_t>(mm_growth_init(&p.growth_tuning, nullptr)));
  const int16_t transform_bins = (p.flags & PROVR_F_SHORT) != 0 ? 129 : 257;
  p.bins = p.f > 1 ? static_cast<int16_t>(2 * transform_bins - 1) : transform_bins;
  p.beam_params = reinterpret_cast<const provr_beam_params_t*>(p.tuning + PROVR_T_BEAM);
  p.beam_size = 0;
  p.doa_tuning = reinterpret_cast<const mm_doa_tuning_t*>(p.tuning + PROVR_T_DOA);
  p.doa_sizes = mm_doa_sizes_t{};
  p.doa = (p.flags & PROVR_F_SPATIAL) != 0 && provr_rd16(p.tuning, PROVR_T_DOA_MODE) != 1;
  if (p.doa) {
    if (mm_doa_init(p.doa_tuning, nullptr, nullptr, &p.doa_sizes, p.fft) != 0 ||
        p.doa_sizes.state_bytes < 0 || p.doa_sizes.work_bytes < 0) {
      return false;
    }
    p.doa_sizes.state_bytes =
        static_cast<int32_t>(Round8(static_cast<uint32_t>(p.doa_sizes.state_bytes)));
    p.doa_sizes.work_bytes =
        static_cast<int32_t>(Round8(static_cast<uint32_t>(p.doa_sizes.work_bytes)));
    p.total += static_cast<uint32_t>(p.doa_sizes.state_bytes + p.doa_sizes.work_bytes);
  }
  if ((p.flags & PROVR_F_SPATIAL) != 0) {
    const int32_t n = provr_beam_init(p.beam_params, nullptr, p.bins);
    if (n < 0) return false;
    p.beam_size = Round8(static_cast<uint32_t>(n));
    p.total += p.beam_size;
  }
  return true;
}

// The header's own values, the near delay lines, the band-split states and
// the microphone pre-filter's memories.
void PlaceHeader(const DataPlan& p, provr_data_hdr_t* h, uint8_t* base) {
  h->cursor = base + PROVR_DATA_HEADER_SIZE;
  if (p.delay < 0) {
    for (uint32_t k = 0; k < p.near; ++k) {
      h->near_delay[k] = h->cursor;
      h->cursor += Round8(p.delay_line);
    }
    h->near_delay_samples = static_cast<int16_t>(-p.delay);
  }
  for (uint32_t k = 0; k < 4; ++k) {
    const int32_t v = provr_rd16(p.tuning, PROVR_T_CALIB_VALUES + 2 * k);
    const int32_t n = NormShift(v);
    h->calib[k].mantissa = static_cast<int16_t>(v << n);
    h->calib[k].exponent = static_cast<int16_t>(4 - n);
  }
  h->far_channels = static_cast<int16_t>(p.io->far_channels);
  h->effective_far = static_cast<int16_t>(p.far_used);
  h->far_stereo = p.far_mixed ? 1 : 0;
  h->rate_factor = static_cast<int16_t>(p.f);
  h->near_channels = static_cast<int16_t>(p.near);
  h->bins = p.bins;
  if ((p.flags & PROVR_F_PREFILTER) != 0) {
    std::memcpy(h->prefilter, p.tuning + PROVR_T_PREFILTER, 100);
  }
  h->band_split = h->cursor;
  h->band_split_size = p.split_size;
  h->cursor += p.split_size;
  if (p.prefilter_mem != 0) {
    for (uint32_t k = 0; k < p.near; ++k) {
      h->prefilter_mem[k] = h->cursor;
      h->cursor += p.prefilter_mem;
    }
  }
}

// The far-end high-pass memory and its section.
void PlaceFarHighPass(const DataPlan& p, provr_data_hdr_t* h) {
  if (!p.far_hpf) return;
  h->far_hpf = reinterpret_cast<int32_t*>(h->cursor);
  h->cursor += p.hpf_mem;
  h->far_hpf_bank = reinterpret_cast<vpb_biquad_bank_t*>(h->cursor);
  h->cursor += PROVR_HPF_RECORD_BYTES;
  int32_t coefs[5];
  vpb_biquad_coef_interp(provr_rd16(p.tuning, PROVR_T_FAR_HPF_HZ), coefs);
  vpb_biquad_bank_init(h->far_hpf_bank, coefs);
}

// The echo canceller's region: the time-domain canceller, or the
// frequency-domain one with its far delay lines at the region's end.
bool PlaceEcho(const DataPlan& p, provr_data_hdr_t* h) {
  if (p.lec_region == 0) return true;
  uint8_t* region = h->cursor;
  h->cursor += p.lec_region;
  h->lec_cfg = p.lec_cfg;
  if (p.fd_size == 0) {
    h->lec_td = reinterpret_cast<vpb_lec_state_t*>(region);
    if (vpb_lec_init(&h->lec_cfg, h->lec_td, static_cast<int32_t>(p.near), p.lec_bands, p.ref_first,
                     p.ref_end, static_cast<int32_t>(p.near_delay), 1, p.hop,
                     p.wide16 ? 1 : 0) != 0) {
      return false;
    }
  } else {
    // The frequency-domain canceller replaces the time-domain one.
    h->fdaf_cfg = p.fdaf_cfg;
    h->lec_fd = reinterpret_cast<vpb_fdaf_state_t*>(region);
    if (vpb_fdaf_init(&h->fdaf_cfg, h->lec_fd, static_cast<int32_t>(p.near), p.fd_paths,
                      p.wide_bins, p.short_bins) != 0) {
      return false;
    }
    uint8_t* at =
        region + (p.fd_size - p.far_line * p.far_used * static_cast<uint32_t>(p.lec_bands));
    for (uint32_t c = 0; c < p.far_used && p.far_line > 0; ++c) {
      for (int32_t b = 0; b < p.lec_bands; ++b) {
        h->far_delay[c][b] = reinterpret_cast<int16_t*>(at);
        at += p.far_line;
      }
    }
  }
  return true;
}

// The suppression chain's layout, statistics, ceiling and gate.
bool PlaceSuppression(const DataPlan& p, provr_data_hdr_t* h) {
  if (!p.suppress) return true;
  provr_band_record(p.tuning, &h->band_record);
  h->sup_layout = reinterpret_cast<vpb_band_layout_t*>(h->cursor);
  h->cursor += Round8(sizeof(vpb_band_layout_t));
  if (!SupLayout(p.tuning, h->sup_layout, p.f, p.sup_fft)) return false;
  h->sup_stats = reinterpret_cast<vpb_band_stats_state_t*>(h->cursor);
  h->cursor += p.stats_size;
  if (vpb_band_stats_init(&h->band_record, h->sup_stats, h->sup_layout) != 0) return false;
  h->sup_ceiling = reinterpret_cast<int16_t*>(h->cursor);
  h->cursor += 8;
  if (vx_sup_floor_init(p.tuning, h->sup_ceiling, nullptr) != 0) return false;
  if (p.sup_gate) {
    h->sup_gate = reinterpret_cast<vpb_band_floor_state_t*>(h->cursor);
    h->cursor += p.gate_size;
    if (vpb_band_floor_init(p.gate_params, h->sup_gate, h->sup_layout) != 0) return false;
  }
  return true;
}

// A level tracker from its record of the tuning.
vpb_actdet_state_t* PlaceTracker(const DataPlan& p, provr_data_hdr_t* h, uint32_t pos) {
  auto* t = reinterpret_cast<vpb_actdet_state_t*>(h->cursor);
  h->cursor += PROVR_LEVEL_TRACKER_BYTES;
  vpb_actdet_cfg_t c;
  std::memcpy(c.c, p.tuning + pos, sizeof(c.c));
  vpb_actdet_set_cfg(&c, t);
  return t;
}

// The level trackers, the spectra, the channel pairs and the far spectra.
void PlaceTrackersAndSpectra(const DataPlan& p, provr_data_hdr_t* h) {
  h->level1 = PlaceTracker(p, h, PROVR_T_LEVEL1);
  if (p.second_tracker) h->level2 = PlaceTracker(p, h, PROVR_T_LEVEL2);
  h->transform_len = (p.flags & PROVR_F_SHORT) != 0 ? 256 : 512;
  for (uint8_t*& spectrum : h->spectra) {
    spectrum = h->cursor;
    h->cursor += PROVR_SPECTRUM_BYTES;
  }
  for (uint32_t k = 0; k < PROVR_MAX_NEAR; ++k) {
    // A pair per near channel, at least two; the rest of the room stays unused.
    if (k < p.near || k < 2) h->pairs[k] = h->cursor + k * PROVR_PAIR_BYTES;
  }
  h->cursor += PROVR_MAX_NEAR * PROVR_PAIR_BYTES;
  if (p.far_spectra) {
    for (uint32_t c = 0; c < p.far_used; ++c) {
      h->far_spectra[c] = h->cursor;
      h->cursor += PROVR_SPECTRUM_BYTES;
    }
  }
}

// The microphone calibration record and the microphone-break record.
bool PlaceCalibration(const DataPlan& p, provr_data_hdr_t* h) {
  if (p.vp3_size != 0) {
    mmb_state_t* st = nullptr;
    h->vp3_cfg = p.vp3_cfg;
    if (mmb_init(&st, &h->vp3_cfg, h->cursor, p.vp3_size) != 0) return false;
    h->vp3 = st;
    h->cursor += p.vp3_size;
  }
  if (p.mic_break) {
    h->mic_break = reinterpret_cast<vpb_actgate_state_t*>(h->cursor);
    h->cursor += PROVR_MIC_BREAK_BYTES;
    vpb_actgate_prm_t prm;
    std::memcpy(&prm, p.tuning + PROVR_T_MIC_BREAK, sizeof(prm));
    vpb_level_track_init(&prm, h->mic_break);
  }
  return true;
}

// The noise analysis's container, activity detector and spectral gain.
bool PlaceNoiseAnalysis(const DataPlan& p, provr_data_hdr_t* h) {
  if (p.analysis_size == 0) return true;
  h->analysis = reinterpret_cast<mm_analysis_state_t*>(h->cursor);
  h->cursor += p.analysis_size;
  h->activity = reinterpret_cast<mm_activity_state_t*>(h->cursor);
  h->cursor += p.activity_size;
  h->spec = reinterpret_cast<mm_spec_state_t*>(h->cursor);
  h->cursor += p.spec_size;
  return mm_analysis_init(p.analysis_tuning, h->analysis, p.wide, p.fft) == 0 &&
         mm_activity_init(p.activity_tuning, h->activity, p.wide, p.fft) == 0 &&
         mm_spec_init(p.spec_tuning, h->spec, p.wide, p.fft) == 0;
}

// The direction estimator, the steered-beam stage, then the sector and
// growth records and at 48 kHz the frame's split and merge states.
bool PlaceSpatial(const DataPlan& p, provr_data_hdr_t* h) {
  if (p.doa) {
    h->doa = reinterpret_cast<mm_doa_state_t*>(h->cursor);
    h->cursor += p.doa_sizes.state_bytes;
    h->doa_work = reinterpret_cast<mm_doa_work_t*>(h->cursor);
    h->cursor += p.doa_sizes.work_bytes;
    mm_doa_sizes_t doa_sizes = p.doa_sizes;
    if (mm_doa_init(p.doa_tuning, h->doa, h->doa_work, &doa_sizes, p.fft) != 0) return false;
  }
  if (p.beam_size != 0) {
    h->beam = reinterpret_cast<provr_beam_state_t*>(h->cursor);
    h->cursor += p.beam_size;
    if (provr_beam_init(p.beam_params, h->beam, p.bins) != 0) return false;
  }
  h->sector = reinterpret_cast<mm_sector_t*>(h->cursor);
  h->cursor += p.sector_size;
  h->growth = reinterpret_cast<mm_growth_t*>(h->cursor);
  h->cursor += p.growth_size;
  if (p.frame_size != 0) {
    h->split48 = reinterpret_cast<provr_split48_t*>(h->cursor);
    h->cursor += p.frame_size;
  }
  return mm_sector_init(h->sector) == 0 && mm_growth_init(&p.growth_tuning, h->growth) == 0;
}

}  // namespace

extern "C" {

int32_t provr_init_data(const uint8_t* tuning, void* memory, uint32_t memory_size,
                        uint32_t* size_out, const sonvyre_io_cfg_t* io) {
  if (tuning == nullptr || size_out == nullptr || io == nullptr) return 1;
  const int32_t bad = Check(tuning, io);
  if (bad != 0) return bad;
  DataPlan p{};
  p.tuning = tuning;
  p.io = io;
  p.near = io->near_channels;
  p.f = provr_rate_factor(io->sample_rate);
  p.delay = provr_rd16(tuning, PROVR_T_REF_DELAY);

  // Sizes, in the order of the allocations.
  SizeDelayLines(p);
  SizeBandSplit(p);
  SizeFilters(p);
  if (!SizeEcho(p)) return 1;
  p.work_size = Round8(WorkBufferSize(p.f, p.near, p.far_used, p.outputs));
  p.total += p.work_size;
  if (!SizeSuppression(p)) return 1;
  SizeTrackersAndSpectra(p);
  if (!SizeCalibration(p) || !SizeNoiseAnalysis(p) || !SizeSpatial(p)) return 1;
  // At 48 kHz the split and merge states of the frame close the layout.
  p.frame_size = p.f == 6 ? Round8(sizeof(provr_split48_t)) : 0u;
  p.total += p.sector_size + p.growth_size + p.frame_size;
  *size_out = p.total;
  if (memory == nullptr) return 0;
  if (memory_size < p.total) return 3;

  std::memset(memory, 0, p.total);
  uint8_t* base = static_cast<uint8_t*>(memory);
  provr_data_hdr_t* h = reinterpret_cast<provr_data_hdr_t*>(base);
  PlaceHeader(p, h, base);
  PlaceFarHighPass(p, h);
  if (!PlaceEcho(p, h)) return 1;
  h->work_buffers = h->cursor;
  h->work_buffers_size = p.work_size;
  h->cursor += p.work_size;
  if (!PlaceSuppression(p, h)) return 1;
  PlaceTrackersAndSpectra(p, h);
  if (!PlaceCalibration(p, h) || !PlaceNoiseAnalysis(p, h) || !PlaceSpatial(p, h)) return 1;
  return 0;
}

void provr_band_record(const uint8_t* tuning, vpb_band_cfg_t* out) {
  constexpr uint32_t kFirst = PROVR_T_BIN_C - PROVR_T_BAND_RECORD;  // values 10-12, tables A, B
  constexpr uint32_t kWide = 2u * 3078u;                            // where table C starts
  static_assert(kFirst + 2u == kWide, "the band record pads two bytes before table C");
  auto* bytes = reinterpret_cast<uint8_t*>(out->f);
  std::memcpy(bytes, tuning + PROVR_T_BAND_RECORD, kFirst);
  bytes[kFirst] = bytes[kFirst + 1] = 0;
  std::memcpy(bytes + kWide, tuning + PROVR_T_BIN_C, sizeof(out->f) - kWide);
}

void provr_growth_tuning(const uint8_t* tuning, mm_growth_tuning_t* out) {
  std::memcpy(out, tuning + PROVR_T_SECTOR, sizeof(*out));
}

int32_t provr_calib_restore(provr_data_hdr_t* h, const uint8_t* body, uint32_t len) {
  if (h == nullptr || h->vp3 == nullptr || len > 0x7FFFFFFFu) return 1;
  return mmb_set_calibration(body, h->vp3, static_cast<int32_t>(len)) == 0 ? 0 : 1;
}

int32_t provr_calib_save(provr_data_hdr_t* h, uint8_t* out, uint32_t room) {
  if (h == nullptr || h->vp3 == nullptr) return 0;
  const int32_t n = mmb_get_calibration(
      h->vp3, out, room > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(room));
  return n < 0 ? 0 : n;
}

}  // extern "C"
