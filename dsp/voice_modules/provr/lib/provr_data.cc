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

}  // namespace

extern "C" {

int32_t provr_init_data(const uint8_t* tuning, void* memory, uint32_t memory_size,
                        uint32_t* size_out, const sonvyre_io_cfg_t* io) {
  if (tuning == nullptr || size_out == nullptr || io == nullptr) return 1;
  const int32_t bad = Check(tuning, io);
  if (bad != 0) return bad;
  const uint32_t near = io->near_channels;
  const uint32_t f = provr_rate_factor(io->sample_rate);
  const int32_t delay = provr_rd16(tuning, PROVR_T_REF_DELAY);

  // Sizes, in the order of the allocations.
  uint32_t total = PROVR_DATA_HEADER_SIZE;
  uint32_t delay_line = 0;
  if (delay < 0) {
    delay_line = (7u + f * (static_cast<uint32_t>(-delay) + 161u) * 2u) & ~7u;
    total += near * Round8(delay_line);
  }
  const uint32_t flags = static_cast<uint32_t>(provr_rd32(tuning, PROVR_T_FLAGS));
  // Far-stereo handling: both far channels mixed into one reference, only
  // the first one used, or both.
  const uint32_t control = static_cast<uint32_t>(provr_rd32(tuning, PROVR_T_LEC_CONTROL));
  const bool far_mixed = io->far_channels == 2 && (control & 3u) == 2u;
  const uint32_t far_used = io->far_channels == 2 && (control & 3u) != 1u && !far_mixed ? 2u : 1u;
  const uint32_t outputs = io->output_ports;
  const uint32_t split_size = Round8(BandSplitSize(tuning, f, flags, near, far_used, outputs));
  total += split_size;
  // Microphone pre-filter: a filter memory per near channel.
  const int32_t sections = provr_rd16(tuning, PROVR_T_PREFILTER);
  const uint32_t prefilter_mem = (flags & PROVR_F_PREFILTER) != 0 && sections > 0
                                     ? Round8(12u * static_cast<uint32_t>(sections))
                                     : 0u;
  total += near * prefilter_mem;
  // Far-end high-pass: three words of memory a far channel and its section.
  const bool far_hpf = provr_rd16(tuning, PROVR_T_FAR_HPF) != 0;
  const uint32_t hpf_mem = Round8(12u * io->far_channels);
  if (far_hpf) total += hpf_mem + PROVR_HPF_RECORD_BYTES;
  // Echo cancellation: the time-domain canceller, or with the
  // frequency-domain switch that one over the same region; the region is as
  // large as the larger of them.
  const bool wide16 = f == 2 && (flags & PROVR_F_WIDE16) != 0;
  const int32_t lec_bands = wide16 ? 1 : static_cast<int32_t>(f);
  const int32_t hop = wide16 ? 320 : 160;
  const int32_t ref_first = far_mixed ? 1 : 0;
  const int32_t ref_end = static_cast<int32_t>(far_mixed ? io->far_channels : far_used);
  const uint32_t near_delay = delay < 0 ? static_cast<uint32_t>(-delay) : 0u;
  const int16_t short_bins = (flags & PROVR_F_SHORT) != 0 ? 129 : 257;
  const int16_t wide_bins = f > 1 ? static_cast<int16_t>(2 * short_bins - 1) : short_bins;
  vpb_lec_cfg_t lec_cfg;
  vpb_fdaf_cfg_t fdaf_cfg;
  // The frequency-domain canceller: the primary (the reference-output
  // index) covers the wide bins, the other channels the bins of the first
  // band. The channels below the path count are laid out over the first
  // band's bins only: the count is the primary's index, and bit 0 of the
  // flag word gives every channel a reference path.
  int32_t fd_paths = provr_rd16(tuning, PROVR_T_REF_OUT);
  if (fd_paths < 0 || fd_paths >= static_cast<int32_t>(near))
    fd_paths = 0;  // as the frame takes it
  uint32_t lec_region = 0;
  uint32_t far_line = 0;
  uint32_t fd_size = 0;
  if ((flags & PROVR_F_LEC) != 0) {
    LecCfg(tuning, &lec_cfg);
    const int32_t td =
        vpb_lec_init(&lec_cfg, nullptr, static_cast<int32_t>(near), lec_bands, ref_first, ref_end,
                     static_cast<int32_t>(near_delay), 1, hop, wide16 ? 1 : 0);
    if (td < 0) return 1;
    lec_region = Round8(static_cast<uint32_t>(td));
    if ((flags & PROVR_F_LEC_FD) != 0) {
      // The block's own settings, under the flag word of the tuning (block
      // 0x1003); its words after it are not read.
      vpb_fdaf_flagged_cfg(&fdaf_cfg, provr_rd32(tuning, PROVR_T_LEC_FD_PARAMS));
      const int32_t n = vpb_fdaf_init(&fdaf_cfg, nullptr, static_cast<int32_t>(near), fd_paths,
                                      wide_bins, short_bins);
      if (n < 0) return 1;
      fd_size = Round8(static_cast<uint32_t>(n));
      if (delay > 0) far_line = (2u * static_cast<uint32_t>(delay) + 329u) & ~7u;
      fd_size += far_line * far_used * static_cast<uint32_t>(lec_bands);
      if (fd_size > lec_region) lec_region = fd_size;
    }
    total += lec_region;
  }
  const uint32_t work_size = Round8(WorkBufferSize(f, near, far_used, outputs));
  total += work_size;
  // The suppression chain: the band layout, the band statistics, the gain
  // ceiling and, with its gate, the band noise floor. The sizes follow from
  // a layout and a band record built here first.
  const bool suppress = (flags & PROVR_F_LEC) != 0 && (flags & PROVR_F_SUPPRESS) != 0;
  const bool sup_gate = suppress && (flags & PROVR_F_SUP_GATE) != 0;
  const int32_t sup_fft = (flags & PROVR_F_SHORT) != 0 ? 256 : 512;
  const auto* gate_params = reinterpret_cast<const int16_t*>(tuning + PROVR_T_SUPPRESS + 40u);
  uint32_t stats_size = 0;
  uint32_t gate_size = 0;
  if (suppress) {
    if (!SupLayout(tuning, &g_sizing.layout, f, sup_fft)) return 1;
    provr_band_record(tuning, &g_sizing.record);
    const int32_t sb = vpb_band_stats_init(&g_sizing.record, nullptr, &g_sizing.layout);
    if (sb < 0) return 1;
    stats_size = Round8(static_cast<uint32_t>(sb));
    total += Round8(sizeof(vpb_band_layout_t)) + stats_size + 8u;
    if (sup_gate) {
      const int32_t gb = vpb_band_floor_init(gate_params, nullptr, &g_sizing.layout);
      if (gb < 0) return 1;
      gate_size = Round8(static_cast<uint32_t>(gb));
      total += gate_size;
    }
  }
  // Level trackers: the first always, the second for the second level record
  // or microphone-break detection.
  const bool mic_break = provr_rd16(tuning, PROVR_T_MIC_BREAK) != 0;
  const bool second_tracker = (flags & PROVR_F_LEVEL2) != 0 || mic_break;
  total += PROVR_LEVEL_TRACKER_BYTES * (second_tracker ? 2u : 1u);
  // Spectra: eight single ones and room for four channels' pairs.
  total += PROVR_SPECTRA * PROVR_SPECTRUM_BYTES + PROVR_MAX_NEAR * PROVR_PAIR_BYTES;
  // A far spectrum per reference path for the suppression chain or the
  // frequency-domain canceller.
  const bool far_spectra =
      (flags & PROVR_F_LEC) != 0 && (flags & (PROVR_F_LEC_FD | PROVR_F_SUPPRESS)) != 0;
  if (far_spectra) total += far_used * PROVR_SPECTRUM_BYTES;
  // The microphone calibration record.
  const bool vp3 =
      (static_cast<uint32_t>(provr_rd16(tuning, PROVR_T_DIRECTION_FLAGS174)) & PROVR_DIR_VP3) != 0;
  mmb_cfg_t vp3_cfg;
  uint32_t vp3_size = 0;
  if (vp3) {
    Vp3Cfg(tuning, &vp3_cfg);
    mmb_mem_size_t ms;
    if (mmb_get_mem_size(&vp3_cfg, &ms) != 0) return 1;
    vp3_size = Round8(ms.size);
    total += vp3_size;
  }
  if (mic_break) total += PROVR_MIC_BREAK_BYTES;
  // Noise analysis: the container, the activity detector (from the direction
  // tuning) and the spectral gain state (from its value 172).
  const void* analysis_tuning = tuning + PROVR_T_NOISE;
  const auto* activity_tuning =
      reinterpret_cast<const mm_activity_tuning_t*>(tuning + PROVR_T_DIRECTION);
  const auto* spec_tuning =
      reinterpret_cast<const mm_spec_tuning_t*>(tuning + PROVR_T_DIRECTION + 344);
  const int32_t wide = f > 1 ? 1 : 0;
  const int32_t fft = (flags & PROVR_F_SHORT) != 0 ? 256 : 512;
  uint32_t analysis_size = 0;
  uint32_t activity_size = 0;
  uint32_t spec_size = 0;
  if ((flags & PROVR_F_NOISE) != 0) {
    const int32_t a = mm_analysis_init(analysis_tuning, nullptr, wide, fft);
    const int32_t v = mm_activity_init(activity_tuning, nullptr, wide, fft);
    const int32_t g = mm_spec_init(spec_tuning, nullptr, wide, fft);
    if (a < 0 || v < 0 || g < 0) return 1;
    analysis_size = Round8(static_cast<uint32_t>(a));
    activity_size = Round8(static_cast<uint32_t>(v));
    spec_size = Round8(static_cast<uint32_t>(g));
    total += analysis_size + activity_size + spec_size;
  }
  // The sector record and its growth record close the layout.
  const uint32_t sector_size = Round8(static_cast<uint32_t>(mm_sector_init(nullptr)));
  mm_growth_tuning_t growth_tuning;
  provr_growth_tuning(tuning, &growth_tuning);
  const uint32_t growth_size =
      Round8(static_cast<uint32_t>(mm_growth_init(&growth_tuning, nullptr)));
  const int16_t transform_bins = (flags & PROVR_F_SHORT) != 0 ? 129 : 257;
  const int16_t bins = f > 1 ? static_cast<int16_t>(2 * transform_bins - 1) : transform_bins;
  // The steered-beam stage's parameters live in the tuning set.
  const auto* beam_params = reinterpret_cast<const provr_beam_params_t*>(tuning + PROVR_T_BEAM);
  uint32_t beam_size = 0;
  // With spatial processing the direction estimator (unless its mode value
  // is 1) before the steered-beam stage.
  const auto* doa_tuning = reinterpret_cast<const mm_doa_tuning_t*>(tuning + PROVR_T_DOA);
  mm_doa_sizes_t doa_sizes{};
  const bool doa = (flags & PROVR_F_SPATIAL) != 0 && provr_rd16(tuning, PROVR_T_DOA_MODE) != 1;
  if (doa) {
    if (mm_doa_init(doa_tuning, nullptr, nullptr, &doa_sizes, fft) != 0 ||
        doa_sizes.state_bytes < 0 || doa_sizes.work_bytes < 0) {
      return 1;
    }
    doa_sizes.state_bytes =
        static_cast<int32_t>(Round8(static_cast<uint32_t>(doa_sizes.state_bytes)));
    doa_sizes.work_bytes =
        static_cast<int32_t>(Round8(static_cast<uint32_t>(doa_sizes.work_bytes)));
    total += static_cast<uint32_t>(doa_sizes.state_bytes + doa_sizes.work_bytes);
  }
  if ((flags & PROVR_F_SPATIAL) != 0) {
    const int32_t n = provr_beam_init(beam_params, nullptr, bins);
    if (n < 0) return 1;
    beam_size = Round8(static_cast<uint32_t>(n));
    total += beam_size;
  }
  // At 48 kHz the split and merge states of the frame close the layout.
  const uint32_t frame_size = f == 6 ? Round8(sizeof(provr_split48_t)) : 0u;
  total += sector_size + growth_size + frame_size;
  *size_out = total;
  if (memory == nullptr) return 0;
  if (memory_size < total) return 3;

  std::memset(memory, 0, total);
  uint8_t* base = static_cast<uint8_t*>(memory);
  provr_data_hdr_t* h = reinterpret_cast<provr_data_hdr_t*>(base);
  h->cursor = base + PROVR_DATA_HEADER_SIZE;
  if (delay < 0) {
    for (uint32_t k = 0; k < near; ++k) {
      h->near_delay[k] = h->cursor;
      h->cursor += Round8(delay_line);
    }
    h->near_delay_samples = static_cast<int16_t>(-delay);
  }
  for (uint32_t k = 0; k < 4; ++k) {
    const int32_t v = provr_rd16(tuning, PROVR_T_CALIB_VALUES + 2 * k);
    const int32_t n = NormShift(v);
    h->calib[k].mantissa = static_cast<int16_t>(v << n);
    h->calib[k].exponent = static_cast<int16_t>(4 - n);
  }
  h->far_channels = static_cast<int16_t>(io->far_channels);
  h->effective_far = static_cast<int16_t>(far_used);
  h->far_stereo = far_mixed ? 1 : 0;
  h->rate_factor = static_cast<int16_t>(f);
  h->near_channels = static_cast<int16_t>(near);
  h->bins = bins;
  if ((flags & PROVR_F_PREFILTER) != 0) std::memcpy(h->prefilter, tuning + PROVR_T_PREFILTER, 100);
  h->band_split = h->cursor;
  h->band_split_size = split_size;
  h->cursor += split_size;
  if (prefilter_mem != 0) {
    for (uint32_t k = 0; k < near; ++k) {
      h->prefilter_mem[k] = h->cursor;
      h->cursor += prefilter_mem;
    }
  }
  if (far_hpf) {
    h->far_hpf = reinterpret_cast<int32_t*>(h->cursor);
    h->cursor += hpf_mem;
    h->far_hpf_bank = reinterpret_cast<vpb_biquad_bank_t*>(h->cursor);
    h->cursor += PROVR_HPF_RECORD_BYTES;
    int32_t coefs[5];
    vpb_biquad_coef_interp(provr_rd16(tuning, PROVR_T_FAR_HPF_HZ), coefs);
    vpb_biquad_bank_init(h->far_hpf_bank, coefs);
  }
  if (lec_region != 0) {
    uint8_t* region = h->cursor;
    h->cursor += lec_region;
    h->lec_cfg = lec_cfg;
    if (fd_size == 0) {
      h->lec_td = reinterpret_cast<vpb_lec_state_t*>(region);
      if (vpb_lec_init(&h->lec_cfg, h->lec_td, static_cast<int32_t>(near), lec_bands, ref_first,
                       ref_end, static_cast<int32_t>(near_delay), 1, hop, wide16 ? 1 : 0) != 0) {
        return 1;
      }
    } else {
      // The frequency-domain canceller replaces the time-domain one.
      h->fdaf_cfg = fdaf_cfg;
      h->lec_fd = reinterpret_cast<vpb_fdaf_state_t*>(region);
      if (vpb_fdaf_init(&h->fdaf_cfg, h->lec_fd, static_cast<int32_t>(near), fd_paths, wide_bins,
                        short_bins) != 0) {
        return 1;
      }
      uint8_t* at = region + (fd_size - far_line * far_used * static_cast<uint32_t>(lec_bands));
      for (uint32_t c = 0; c < far_used && far_line > 0; ++c) {
        for (int32_t b = 0; b < lec_bands; ++b) {
          h->far_delay[c][b] = reinterpret_cast<int16_t*>(at);
          at += far_line;
        }
      }
    }
  }
  h->work_buffers = h->cursor;
  h->work_buffers_size = work_size;
  h->cursor += work_size;
  if (suppress) {
    provr_band_record(tuning, &h->band_record);
    h->sup_layout = reinterpret_cast<vpb_band_layout_t*>(h->cursor);
    h->cursor += Round8(sizeof(vpb_band_layout_t));
    if (!SupLayout(tuning, h->sup_layout, f, sup_fft)) return 1;
    h->sup_stats = reinterpret_cast<vpb_band_stats_state_t*>(h->cursor);
    h->cursor += stats_size;
    if (vpb_band_stats_init(&h->band_record, h->sup_stats, h->sup_layout) != 0) return 1;
    h->sup_ceiling = reinterpret_cast<int16_t*>(h->cursor);
    h->cursor += 8;
    if (vx_sup_floor_init(tuning, h->sup_ceiling, nullptr) != 0) return 1;
    if (sup_gate) {
      h->sup_gate = reinterpret_cast<vpb_band_floor_state_t*>(h->cursor);
      h->cursor += gate_size;
      if (vpb_band_floor_init(gate_params, h->sup_gate, h->sup_layout) != 0) return 1;
    }
  }
  auto tracker = [&](uint32_t pos) {
    auto* t = reinterpret_cast<vpb_actdet_state_t*>(h->cursor);
    h->cursor += PROVR_LEVEL_TRACKER_BYTES;
    vpb_actdet_cfg_t c;
    std::memcpy(c.c, tuning + pos, sizeof(c.c));
    vpb_actdet_set_cfg(&c, t);
    return t;
  };
  h->level1 = tracker(PROVR_T_LEVEL1);
  if (second_tracker) h->level2 = tracker(PROVR_T_LEVEL2);
  h->transform_len = (flags & PROVR_F_SHORT) != 0 ? 256 : 512;
  for (uint8_t*& spectrum : h->spectra) {
    spectrum = h->cursor;
    h->cursor += PROVR_SPECTRUM_BYTES;
  }
  for (uint32_t k = 0; k < PROVR_MAX_NEAR; ++k) {
    // A pair per near channel, at least two; the rest of the room stays unused.
    if (k < near || k < 2) h->pairs[k] = h->cursor + k * PROVR_PAIR_BYTES;
  }
  h->cursor += PROVR_MAX_NEAR * PROVR_PAIR_BYTES;
  if (far_spectra) {
    for (uint32_t c = 0; c < far_used; ++c) {
      h->far_spectra[c] = h->cursor;
      h->cursor += PROVR_SPECTRUM_BYTES;
    }
  }
  if (vp3_size != 0) {
    mmb_state_t* st = nullptr;
    h->vp3_cfg = vp3_cfg;
    if (mmb_init(&st, &h->vp3_cfg, h->cursor, vp3_size) != 0) return 1;
    h->vp3 = st;
    h->cursor += vp3_size;
  }
  if (mic_break) {
    h->mic_break = reinterpret_cast<vpb_actgate_state_t*>(h->cursor);
    h->cursor += PROVR_MIC_BREAK_BYTES;
    vpb_actgate_prm_t prm;
    std::memcpy(&prm, tuning + PROVR_T_MIC_BREAK, sizeof(prm));
    vpb_level_track_init(&prm, h->mic_break);
  }
  if (analysis_size != 0) {
    h->analysis = reinterpret_cast<mm_analysis_state_t*>(h->cursor);
    h->cursor += analysis_size;
    h->activity = reinterpret_cast<mm_activity_state_t*>(h->cursor);
    h->cursor += activity_size;
    h->spec = reinterpret_cast<mm_spec_state_t*>(h->cursor);
    h->cursor += spec_size;
    if (mm_analysis_init(analysis_tuning, h->analysis, wide, fft) != 0 ||
        mm_activity_init(activity_tuning, h->activity, wide, fft) != 0 ||
        mm_spec_init(spec_tuning, h->spec, wide, fft) != 0) {
      return 1;
    }
  }
  if (doa) {
    h->doa = reinterpret_cast<mm_doa_state_t*>(h->cursor);
    h->cursor += doa_sizes.state_bytes;
    h->doa_work = reinterpret_cast<mm_doa_work_t*>(h->cursor);
    h->cursor += doa_sizes.work_bytes;
    if (mm_doa_init(doa_tuning, h->doa, h->doa_work, &doa_sizes, fft) != 0) return 1;
  }
  if (beam_size != 0) {
    h->beam = reinterpret_cast<provr_beam_state_t*>(h->cursor);
    h->cursor += beam_size;
    if (provr_beam_init(beam_params, h->beam, bins) != 0) return 1;
  }
  h->sector = reinterpret_cast<mm_sector_t*>(h->cursor);
  h->cursor += sector_size;
  h->growth = reinterpret_cast<mm_growth_t*>(h->cursor);
  h->cursor += growth_size;
  if (frame_size != 0) {
    h->split48 = reinterpret_cast<provr_split48_t*>(h->cursor);
    h->cursor += frame_size;
  }
  if (mm_sector_init(h->sector) != 0 || mm_growth_init(&growth_tuning, h->growth) != 0) return 1;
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
