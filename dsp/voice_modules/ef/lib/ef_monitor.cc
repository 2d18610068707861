// Status records of the EF library, copied out of the live block states of
// the data memory on each read. A block the configuration did not lay out
// contributes nothing: its part is left as the caller's buffer had it, or
// zeroed where the record says so.
#include <cstdint>
#include <cstring>

#include "ef_params.h"
#include "mm_mic.h"
#include "vpb_level.h"

namespace {

void Put16(uint8_t* p, uint32_t off, int32_t v) {
  const int16_t h = static_cast<int16_t>(v);
  std::memcpy(p + off, &h, 2);
}
void Put32(uint8_t* p, uint32_t off, int32_t v) { std::memcpy(p + off, &v, 4); }

// The echo canceller's filter dump: word 0 the channel count (the near
// channels and, above 8000 Hz unless the canceller runs full band at 16000
// Hz, the band filter on the fifth path record), then per channel its tap
// count, the record's seventh field and the upper halves of its foreground
// and background taps for the reference the far-combine flag names. Taps
// the laid-out path does not hold read 0.
int32_t LecTaps(const ef_data_named_t& d, const ef_core_named_t& c, uint8_t* b, uint32_t n,
                uint32_t* actual) {
  if (n < 4) return 3;
  Put32(b, 0, 0);
  *actual = 4;
  const auto* st = static_cast<const vpb_lec_state_t*>(d.lec);
  if ((c.flags0 & EF_F0_LEC_TD) == 0 || st == nullptr) return 0;
  const bool shared = (c.flags0 & EF_F0_LEC_FULL_BAND) != 0 && (c.flags1 & EF_F1_RATE_16K) != 0;
  const bool band = !shared && (c.flags1 & (EF_F1_RATE_16K | EF_F1_RATE_32K | EF_F1_RATE_48K)) != 0;
  int32_t near = c.near_channels < 0 ? 0 : c.near_channels;
  if (near > EF_MAX_NEAR) near = EF_MAX_NEAR;
  const int32_t count = near + (band ? 1 : 0);
  Put32(b, 0, count);
  const int32_t ref = d.far_combine;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t rec = i < near ? i : EF_LEC_PATHS - 1;
    const ef_lec_path_cfg_t& path_cfg = c.lec.paths[rec];
    const uint32_t taps = path_cfg.taps < 0 ? 0u : static_cast<uint32_t>(path_cfg.taps);
    const uint32_t at = *actual;
    if (static_cast<uint64_t>(at) + 4u + 4u * taps > n) return 3;
    Put16(b, at, path_cfg.taps);
    Put16(b, at + 2, path_cfg.params[4]);
    const int32_t idx = i < near ? i : 4;
    const vpb_lec_path_t* path = st->path[idx];
    const vpb_lec_shadow_t* sh = st->shadow[idx];
    const bool live = path != nullptr && sh != nullptr && ref >= 0 && ref < st->refs;
    const uint32_t held = live ? static_cast<uint32_t>(sh->taps) : 0u;
    for (uint32_t k = 0; k < taps; ++k) {
      const bool has = k < held;
      Put16(b, at + 4 + 2 * k, has ? path->filt.fg[ref][k] >> 16 : 0);
      Put16(b, at + 4 + 2 * (taps + k), has ? path->filt.bg[ref][k] >> 16 : 0);
    }
    *actual = at + 4 + 4 * taps;
  }
  return 0;
}

// One channel's ten status values: the path's three decisions ORed over
// its band paths, then the transfer flags, the divergence count, the
// tap-length bits, the path choice, its hang count and the upper half of the
// active-frame count.
void LecChannel(const vpb_lec_state_t* st, int32_t first, int32_t second, uint8_t* e) {
  int32_t good = 0, no_flag1 = 0, better = 0;
  const int32_t paths[2] = {first, second};
  for (int32_t idx : paths) {
    if (idx < 0 || st->path[idx] == nullptr) continue;
    good |= st->path[idx]->filt.good;
    no_flag1 |= st->path[idx]->filt.no_flag1;
    better |= st->path[idx]->filt.better;
  }
  const vpb_lec_path_t* p = st->path[first];
  const vpb_lec_shadow_t* sh = st->shadow[first];
  Put16(e, 0, good);
  Put16(e, 2, no_flag1);
  Put16(e, 4, better);
  Put16(e, 6, p != nullptr ? p->xfer.flag1 : 0);
  Put16(e, 8, p != nullptr ? p->xfer.flag2 : 0);
  Put16(e, 10, p != nullptr ? p->filt.diverge : 0);
  Put16(e, 12, p != nullptr ? p->filt.bits : 0);
  Put16(e, 14, sh != nullptr ? sh->choice : 0);
  Put16(e, 16, sh != nullptr ? sh->hang : 0);
  Put16(e, 18, p != nullptr ? p->filt.active >> 16 : 0);
}

// The echo canceller's channel status: six of its state's fields, the
// near channel count n and the band entries e, then 20 bytes per entry.
int32_t LecStatus(const ef_data_named_t& d, const ef_core_named_t& c, uint32_t rate,
                  uint32_t near_io, uint8_t* b, uint32_t n, uint32_t* actual) {
  if (n < 16) return 3;
  Put16(b, 12, 0);
  Put16(b, 14, 0);
  *actual = 16;
  const auto* st = static_cast<const vpb_lec_state_t*>(d.lec);
  if (st == nullptr) return 0;
  const uint32_t near = near_io > EF_MAX_NEAR ? EF_MAX_NEAR : near_io;
  Put16(b, 0, st->refs);
  Put16(b, 2, st->flag_h1);
  Put16(b, 4, st->flag_h2);
  Put16(b, 6, st->flag_new);
  Put16(b, 8, st->flag_comb);
  Put16(b, 10, st->soft);
  Put16(b, 12, static_cast<int32_t>(near));
  if (n < 16 + 20 * near) return 3;
  for (uint32_t i = 0; i < near; ++i) {
    const int32_t second =
        i < 2 && st->paths > static_cast<int32_t>(near + i) ? static_cast<int32_t>(4 + i) : -1;
    LecChannel(st, static_cast<int32_t>(i), second, b + 16 + 20 * i);
  }
  *actual = 16 + 20 * near;
  const bool both = (c.flags0 & EF_F0_LEC_TD) != 0 && (c.flags0 & EF_F0_LEC_FULL_BAND) != 0;
  if (both || rate <= 8000) return 0;
  const uint32_t e = near == 3 ? 2 : 1;
  Put16(b, 14, static_cast<int32_t>(e));
  if (n < 16 + 20 * (near + e)) return 3;
  for (uint32_t j = 0; j < e; ++j) {
    const int32_t idx = static_cast<int32_t>(4 + j);
    uint8_t* entry = b + 16 + 20 * (near + j);
    std::memset(entry, 0, 20);
    if (idx < VPB_LEC_MAX_PATHS && st->path[idx] != nullptr) LecChannel(st, idx, -1, entry);
  }
  *actual = 16 + 20 * (near + e);
  return 0;
}

// The band statistics' weight sets, band gains and smoothed gains (64
// bands each) and 16 band noise estimates, then 32 band amplitudes of the
// band noise floor; an absent block leaves its bytes as they are.
void BandStatus(const ef_data_named_t& d, uint8_t* b) {
  if (const auto* st = static_cast<const vpb_band_stats_state_t*>(d.band_stats)) {
    std::memcpy(b, st->set_a, 128);
    std::memcpy(b + 128, st->set_b, 128);
    std::memcpy(b + 256, st->band_gain, 128);
    std::memcpy(b + 384, st->g, 128);
    std::memcpy(b + 512, st->noise, 64);
  }
  if (const auto* fl = static_cast<const vpb_band_floor_state_t*>(d.band_floor)) {
    std::memcpy(b + 576, fl->band_amp, 64);
  }
}

// A block-floating-point level (mantissa, exponent) as a 16-bit value: the
// mantissa shifted by `bits` minus the exponent, saturated.
int16_t Level16(int32_t m, int32_t e, int32_t bits) {
  const int32_t s = bits - e;
  int64_t v = m;
  if (s >= 0) {
    v = s >= 32 ? (m == 0 ? 0 : (m > 0 ? INT32_MAX : INT32_MIN)) : v * (int64_t{1} << s);
  } else {
    v = -s >= 32 ? (m < 0 ? -1 : 0) : (v >> -s);
  }
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// The summary record (336 bytes, cleared first; absent blocks leave their
// fields 0): half-words 0-7 the suppression control's levels and ramp;
// bytes 16-23 the front block's two energies, half-words 12-14 its
// direction count and band differences; half-words 16-19 and bytes 40-43
// the bit-29 block's frame ring, dominant flag and frame number; half-words
// 24 and 25 the suppression state's limited sum as 16-bit levels (12 and 8
// bits); half-word 115 the calibrator's gain of microphone 1; bytes 240-299
// the pre-processing block's smoothed and raw levels, smoothed
// uncorrelated parts and amplitudes (12 bytes each) and two ratio runs (6
// bytes each), bytes 300-303 its companion's second word.
void Summary(const ef_data_named_t& d, uint8_t* b) {
  std::memset(b, 0, 336);
  if (const auto* ctl = static_cast<const vpb_nsctl_state_t*>(d.nsctl)) {
    Put16(b, 0, ctl->ctl_level);
    for (int i = 0; i < 5; ++i) Put16(b, 2 + 2 * i, ctl->ctl_levels[i]);
    Put16(b, 12, ctl->ramp_count);
    Put16(b, 14, ctl->ramp_value);
  }
  if (const auto* fs = static_cast<const efnn_feature_set_t*>(d.ns_front)) {
    Put32(b, 16, fs->energy_a);
    Put32(b, 20, fs->energy_b);
    Put16(b, 24, fs->in_dir_count);
    Put16(b, 26, fs->band_diff_1);
    Put16(b, 28, fs->band_diff_2);
  }
  if (const auto* t = static_cast<const efnn_tonal_state_t*>(d.bit29)) {
    Put16(b, 32, t->count);
    Put16(b, 34, t->cur);
    Put16(b, 36, t->prev);
    Put16(b, 38, t->dominant);
    Put32(b, 40, t->frame_no);
  }
  if (const auto* ns = static_cast<const vpb_ns_state_t*>(d.ns)) {
    Put16(b, 48, Level16(ns->snr_lim_sum, ns->e_snr_lim, 12));
    Put16(b, 50, Level16(ns->snr_lim_sum, ns->e_snr_lim, 8));
  }
  if (d.calib != nullptr) {
    int16_t info[10] = {};
    int32_t len = 0;
    if (mmb_get_info(static_cast<mmb_state_t*>(d.calib), 1, info, 20, &len) == 0) {
      Put16(b, 2 * 115, info[1]);
    }
  }
  Put16(b, 2 * 110, 0);
  if (const auto* pre = static_cast<const mm_mic_corr_t*>(d.preproc)) {
    std::memcpy(b + 240, pre->level_smooth, 12);
    std::memcpy(b + 252, pre->level, 12);
    std::memcpy(b + 264, pre->uncorr_smooth, 12);
    std::memcpy(b + 276, pre->amp_raw, 12);
    std::memcpy(b + 288, pre->ratio_self, 6);
    std::memcpy(b + 294, pre->ratio_other, 6);
  }
  if (d.preproc_companion != nullptr)
    std::memcpy(b + 300, static_cast<const uint8_t*>(d.preproc_companion) + 4, 4);
}

// The data-memory address of a block's array as a 32-bit word.
int32_t Address(const void* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
}

// The debug descriptor: from byte 0 one 16-bit presence flag per block (the
// echo canceller, band statistics, band noise floor, level tracker,
// pre-processing block, band layout, suppression control, suppression state
// and the bit-29 block); from byte 32 a few 16-bit values of the present
// blocks; from byte 64 the 32-bit addresses of their main arrays. The rest
// is cleared.
void DebugDescriptor(const ef_data_named_t& d, uint8_t* b) {
  std::memset(b, 0, 876);
  const void* blocks[9] = {d.lec,         d.band_stats, d.band_floor, d.level_track, d.preproc,
                           d.band_layout, d.nsctl,      d.ns,         d.bit29};
  for (int i = 0; i < 9; ++i) Put16(b, 2 * i, blocks[i] != nullptr ? 1 : 0);
  uint32_t addr = 64;
  auto put_addr = [&](const void* p) {
    Put32(b, addr, Address(p));
    addr += 4;
  };
  if (const auto* lec = static_cast<const vpb_lec_state_t*>(d.lec)) {
    Put16(b, 32, lec->refs);
    Put16(b, 34, lec->paths);
    put_addr(lec);
    put_addr(lec->path[0] != nullptr && lec->refs > 0 ? lec->path[0]->filt.fg[0] : nullptr);
  } else {
    addr += 8;
  }
  if (const auto* lay = static_cast<const vpb_band_layout_t*>(d.band_layout)) {
    Put16(b, 36, lay->n_bins);
    Put16(b, 38, lay->n_bands);
    put_addr(lay->edges);
  } else {
    addr += 4;
  }
  const auto* st = static_cast<const vpb_band_stats_state_t*>(d.band_stats);
  put_addr(st != nullptr ? st->g : nullptr);
  const auto* fl = static_cast<const vpb_band_floor_state_t*>(d.band_floor);
  put_addr(fl != nullptr ? fl->band_amp : nullptr);
  const auto* lt = static_cast<const vpb_actgate_state_t*>(d.level_track);
  if (lt != nullptr) Put16(b, 40, lt->floor_low);
  put_addr(lt != nullptr ? lt->words : nullptr);
  put_addr(d.preproc);
  const auto* ctl = static_cast<const vpb_nsctl_state_t*>(d.nsctl);
  put_addr(ctl != nullptr ? ctl->filt_tab : nullptr);
  const auto* ns = static_cast<const vpb_ns_state_t*>(d.ns);
  if (ns != nullptr) Put16(b, 42, ns->n_bins);
  put_addr(ns != nullptr ? ns->gain_out : nullptr);
  put_addr(d.bit29);
}

}  // namespace

extern "C" int32_t ef_lib_get_monitor(const void* data, const ef_core_cfg_t* cfg,
                                      const sonvyre_io_cfg_t* io, uint32_t pid, void* buffer,
                                      uint32_t size, uint32_t* actual) {
  if (data == nullptr || cfg == nullptr || buffer == nullptr || io == nullptr) return 1;
  const ef_data_named_t& d = static_cast<const ef_data_hdr_t*>(data)->f;
  auto* b = static_cast<uint8_t*>(buffer);
  uint32_t got = 0;
  auto done = [&](uint32_t n) {
    if (actual != nullptr) *actual = n;
    return 0;
  };
  switch (pid) {
    case 0x1011:
      if (size < 640) return 3;
      BandStatus(d, b);
      return done(640);
    case 0x1012:
      if (size < 12) return 3;
      std::memset(b, 0, 12);
      if (const auto* t = static_cast<const vpb_actgate_state_t*>(d.level_track)) {
        const int16_t v[6] = {t->countdown, t->floor_low, t->active,
                              t->user[0],   t->user[1],   t->user[2]};
        std::memcpy(b, v, sizeof(v));
      }
      return done(12);
    case 0x1013: {
      const int32_t r = LecTaps(d, cfg->f, b, size, &got);
      if (actual != nullptr) *actual = got;
      return r;
    }
    case 0x1014:
      // The auxiliary block's frame length, its twelve levels and counters,
      // and the first 8 bytes of each of its three band buffers.
      if (size < 52) return 3;
      if (const efnn_lvd_state_t* w = d.aux_word == EF_AUX_LAID_OUT ? d.aux.anchor.work : nullptr) {
        Put32(b, 0, d.aux.frame);
        const int16_t v[12] = {w->level_0,      w->level_1,    w->level_diff, w->avg_e,
                               w->avg_d,        w->count_near, w->count_far,  w->frames,
                               w->window_ratio, w->g,          w->out_level,  w->e_flag};
        std::memcpy(b + 4, v, sizeof(v));
        for (int i = 0; i < 3; ++i) {
          const bool has = w->buf[i] != nullptr && w->buf_size[i] >= 8;
          if (has)
            std::memcpy(b + 28 + 8 * i, w->buf[i], 8);
          else
            std::memset(b + 28 + 8 * i, 0, 8);
        }
      }
      return done(52);
    case 0x1015: {
      const int32_t r = LecStatus(d, cfg->f, io->sample_rate, io->near_channels, b, size, &got);
      if (actual != nullptr) *actual = got;
      return r;
    }
    case 0x1022:
      if (size < 24) return 3;
      Put32(b, 0, d.look_ahead);
      Put16(b, 4, d.references);
      Put16(b, 6, d.far_combine);
      Put16(b, 8, d.far_used);
      Put16(b, 10, d.rate_code);
      Put16(b, 14, d.near_channels);
      Put16(b, 18, d.far_channels);
      Put16(b, 20, d.out_channels);
      Put16(b, 22, 0);
      return done(24);
    case 0x1023:
      if (size < 8) return 3;
      Put32(b, 0, d.rate_code);
      Put32(b, 4, static_cast<int32_t>(d.debug_word));
      return done(8);
    case 8:
      if (size < 336) return 3;
      Summary(d, b);
      return done(336);
    case 28:
      if (size < 20) return 3;
      if (const auto* ns = static_cast<const vpb_ns_state_t*>(d.ns)) {
        Put32(b, 0, ns->snr_lim_sum);
        Put32(b, 4, ns->mcra_band_ratio[0]);
        const int16_t v[5] = {ns->e_snr_lim, ns->ps_env_state, ns->nf_frames, ns->ps_frames,
                              ns->mcra_skipped};
        std::memcpy(b + 8, v, sizeof(v));
        Put16(b, 18, 0);
      }
      return done(20);
    case 9:
      // The suppression state's input spectrum: bins 0 to 255 and 256 to
      // 511 as complex pairs; at half resolution its bins go to every other
      // entry with their lowest bit cleared.
      if (size < 4096) return 3;
      if (const auto* ns = static_cast<const vpb_ns_state_t*>(d.ns)) {
        if ((cfg->f.flags0 & EF_F0_HALF_RES) == 0) {
          std::memcpy(b, ns->spec_in, 4096);
        } else {
          for (uint32_t k = 0; k < 256; ++k) {
            Put32(b, 16 * k, static_cast<int32_t>(ns->spec_in[2 * k] & ~1));
            Put32(b, 16 * k + 4, static_cast<int32_t>(ns->spec_in[2 * k + 1] & ~1));
          }
        }
      }
      return done(4096);
    case 12:
      if (size < 8) return 3;
      if (const auto* ns = static_cast<const vpb_ns_state_t*>(d.ns)) {
        Put16(b, 0, ns->e_ps_in);
        Put16(b, 2, ns->e_ns_mag);
        Put16(b, 4, ns->snr_log_min);
      }
      Put16(b, 6, 0);
      return done(8);
    case 16: {
      // The suppression's output gains, one per bin of the state.
      uint32_t len = d.ns_bins < 0 ? 0u : static_cast<uint32_t>(d.ns_bins);
      if (len > VPB_NS_MAX_BINS) len = VPB_NS_MAX_BINS;
      const uint32_t need = (2 * len + 11) & ~3u;
      if (size < need) return 3;
      const auto* ctl = static_cast<const vpb_nsctl_state_t*>(d.nsctl);
      Put32(b, 0, ctl != nullptr ? ctl->energy_floored : 0);
      Put16(b, 4, static_cast<int32_t>(len));
      Put16(b, 6, 0);
      if (const auto* ns = static_cast<const vpb_ns_state_t*>(d.ns)) {
        std::memcpy(b + 8, ns->gain_out, 2 * len);
      } else {
        std::memset(b + 8, 0, 2 * len);
      }
      return done(need);
    }
    case 21:
      if (size < 20) return 1;
      Put32(b, 0, d.references);
      Put32(b, 4, d.far_combine);
      Put32(b, 8, d.far_used);
      Put32(b, 12, d.look_ahead);
      Put32(b, 16, d.rate_code);
      return done(20);
    case 0xEEEE:
      if (size < 876) return 3;
      DebugDescriptor(d, b);
      Put16(b, 870, static_cast<int32_t>(io->near_channels));
      Put16(b, 872, static_cast<int32_t>(io->far_channels));
      Put16(b, 874, static_cast<int32_t>(io->output_ports));
      return done(876);
    default:
      return 1;
  }
}
