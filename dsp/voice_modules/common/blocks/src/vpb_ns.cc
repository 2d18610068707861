// Noise-suppression state and suppression control record: sizes, layout
// and initial values, with the trackers placed in the records' own memory.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vpb_noise.h"
#include "vx_fixed.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// Sizes and offsets are checked only where pointers take 4 bytes, since the records contain
// pointers and wider ones would move the fields behind them.
static_assert(sizeof(vpb_ns_state_t) == 82720, "noise-suppression state is 82720 bytes");
// Each spectrum reserves 513 bins whatever the transform length, and its exponent usually follows
// directly: ps_in starts at 4122, takes 513 x 2 = 1026 bytes, and e_ps_in sits at 5148.
static_assert(
    offsetof(vpb_ns_state_t, spec_in) == 16 && offsetof(vpb_ns_state_t, e_spec_in) == 4120 &&
        offsetof(vpb_ns_state_t, ps_in) == 4122 && offsetof(vpb_ns_state_t, e_ps_in) == 5148 &&
        offsetof(vpb_ns_state_t, trk1) == 5152 && offsetof(vpb_ns_state_t, trk2) == 5156 &&
        offsetof(vpb_ns_state_t, trk1_on) == 5160 && offsetof(vpb_ns_state_t, ns_src_b) == 5162 &&
        offsetof(vpb_ns_state_t, e_ns_src_b) == 6188 &&
        offsetof(vpb_ns_state_t, ps_frames) == 6190 && offsetof(vpb_ns_state_t, ps_s1) == 6192 &&
        offsetof(vpb_ns_state_t, e_ps_s1) == 7218 && offsetof(vpb_ns_state_t, ps_s2) == 7220 &&
        offsetof(vpb_ns_state_t, e_ps_s2) == 8246 && offsetof(vpb_ns_state_t, stage_spec) == 8248 &&
        offsetof(vpb_ns_state_t, ns_src_z) == 9276 && offsetof(vpb_ns_state_t, ns_ref) == 10304 &&
        offsetof(vpb_ns_state_t, e_ns_ref) == 11330 && offsetof(vpb_ns_state_t, mix) == 11332 &&
        offsetof(vpb_ns_state_t, ns_mag) == 11360 && offsetof(vpb_ns_state_t, e_ns_mag) == 12386 &&
        offsetof(vpb_ns_state_t, nf_level) == 12388 &&
        offsetof(vpb_ns_state_t, nf_frames) == 13416 &&
        offsetof(vpb_ns_state_t, nf_mean) == 13418 &&
        offsetof(vpb_ns_state_t, e_nf_mean) == 14444 && offsetof(vpb_ns_state_t, nf_dev) == 14446,
    "noise-suppression state offsets (spectra)");
static_assert(
    offsetof(vpb_ns_state_t, gain2_raw) == 15472 && offsetof(vpb_ns_state_t, gain2) == 16498 &&
        offsetof(vpb_ns_state_t, ramp_recip) == 17524 &&
        offsetof(vpb_ns_state_t, stage_gain_a) == 17526 &&
        offsetof(vpb_ns_state_t, band_half) == 18552 &&
        offsetof(vpb_ns_state_t, snr_sig) == 18590 &&
        offsetof(vpb_ns_state_t, e_snr_sig) == 19616 &&
        offsetof(vpb_ns_state_t, snr_noise) == 19618 &&
        offsetof(vpb_ns_state_t, e_snr_noise) == 20644 &&
        offsetof(vpb_ns_state_t, snr_log) == 20646 &&
        offsetof(vpb_ns_state_t, snr_log_min) == 21672 &&
        offsetof(vpb_ns_state_t, stage_gain_b) == 21674 &&
        offsetof(vpb_ns_state_t, ps_env) == 22700 && offsetof(vpb_ns_state_t, e_ps_env) == 23726 &&
        offsetof(vpb_ns_state_t, ps_env_state) == 23728 &&
        offsetof(vpb_ns_state_t, snr_lim) == 23730 &&
        offsetof(vpb_ns_state_t, e_snr_lim) == 24756 &&
        offsetof(vpb_ns_state_t, snr_lim_sum) == 24760 &&
        offsetof(vpb_ns_state_t, gain_out) == 24764 && offsetof(vpb_ns_state_t, mcra) == 25800 &&
        offsetof(vpb_ns_state_t, ns_mcra_mag) == 35062 &&
        offsetof(vpb_ns_state_t, e_ns_mcra_mag) == 36088 &&
        offsetof(vpb_ns_state_t, stage_one) == 36104 &&
        offsetof(vpb_ns_state_t, ns_src_a) == 36106 &&
        offsetof(vpb_ns_state_t, e_ns_src_a) == 37132 && offsetof(vpb_ns_state_t, spatial) == 37136,
    "noise-suppression state offsets (gains, SNR, estimates)");
static_assert(
    offsetof(vpb_ns_state_t, aux_gain) == 57664 && offsetof(vpb_ns_state_t, stage_c) == 57668 &&
        offsetof(vpb_ns_state_t, stage_e) == 58186 && offsetof(vpb_ns_state_t, stage_f) == 58212 &&
        offsetof(vpb_ns_state_t, stage_g) == 59238 &&
        offsetof(vpb_ns_state_t, mic_calib) == 60264 &&
        offsetof(vpb_ns_state_t, init_flag) == 72648 &&
        offsetof(vpb_ns_state_t, stage_flag) == 72650 &&
        offsetof(vpb_ns_state_t, alt_spec) == 72652 &&
        offsetof(vpb_ns_state_t, e_alt_spec) == 73678 && offsetof(vpb_ns_state_t, mask) == 73682 &&
        offsetof(vpb_ns_state_t, adopt_level) == 74196 &&
        offsetof(vpb_ns_state_t, stage_h) == 74200 && offsetof(vpb_ns_state_t, stage_i) == 74208 &&
        offsetof(vpb_ns_state_t, stage_j) == 74224 && offsetof(vpb_ns_state_t, work) == 74232,
    "noise-suppression state offsets (spatial and calibration records)");
static_assert(sizeof(vpb_nsctl_state_t) == 2864, "control record fixed part is 2864 bytes");
// The tail adds up exactly: 28 delay pointers fill 932 to 1044, 7 tracker pointers reach 1072, and
// the 7 x 4 x 32 table of 16-bit values takes 1792 bytes, ending at the record size of 2864.
static_assert(offsetof(vpb_nsctl_state_t, n_bins_half) == 4 &&
                  offsetof(vpb_nsctl_state_t, vad_first_frame) == 6 &&
                  offsetof(vpb_nsctl_state_t, vad_active) == 8 &&
                  offsetof(vpb_nsctl_state_t, vad_hang) == 10 &&
                  offsetof(vpb_nsctl_state_t, vad_energy_s) == 12 &&
                  offsetof(vpb_nsctl_state_t, vad_ratio) == 16 &&
                  offsetof(vpb_nsctl_state_t, vad_tracker) == 20 &&
                  offsetof(vpb_nsctl_state_t, band_first) == 25 &&
                  offsetof(vpb_nsctl_state_t, band_trk) == 332 &&
                  offsetof(vpb_nsctl_state_t, band_decisions) == 348 &&
                  offsetof(vpb_nsctl_state_t, vad1) == 440 &&
                  offsetof(vpb_nsctl_state_t, vad2) == 460 &&
                  offsetof(vpb_nsctl_state_t, stage_b) == 480 &&
                  offsetof(vpb_nsctl_state_t, ctl_mode) == 500 &&
                  offsetof(vpb_nsctl_state_t, stage_e) == 504 &&
                  offsetof(vpb_nsctl_state_t, trk203) == 512 &&
                  offsetof(vpb_nsctl_state_t, trk_pair) == 540 &&
                  offsetof(vpb_nsctl_state_t, ctl_level) == 556 &&
                  offsetof(vpb_nsctl_state_t, stage_j) == 572 &&
                  offsetof(vpb_nsctl_state_t, stage_k) == 574 &&
                  offsetof(vpb_nsctl_state_t, ramp_count) == 784 &&
                  offsetof(vpb_nsctl_state_t, stage_n) == 892 &&
                  offsetof(vpb_nsctl_state_t, energy_floored) == 928 &&
                  offsetof(vpb_nsctl_state_t, delay) == 932 &&
                  offsetof(vpb_nsctl_state_t, filt_trk) == 1044 &&
                  offsetof(vpb_nsctl_state_t, filt_tab) == 1072,
              "control record offsets");
#endif

namespace {

// Rounds up to a multiple of 8, for example 13 to 16, so that records placed one after another
// keep the 8-byte alignment of the base.
uint32_t round8(uint32_t v) { return (v + 7u) & ~7u; }

// The test comes before the addition, so a total that would wrap to a small number is reported as
// 0xFFFFFFFF instead.
uint32_t add_sat(uint32_t a, uint32_t b) { return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b; }

// half is fft_len / 2 + 1 and full is fft_len + 1. Any length not listed is treated as 256 and
// gives 129 and 257.
void bin_counts(int32_t fft_len, int16_t* half, int16_t* full) {
  switch (fft_len) {
    case 64:
      *half = 33, *full = 65;
      break;
    case 128:
      *half = 65, *full = 129;
      break;
    case 512:
      *half = 257, *full = 513;
      break;
    default:
      *half = 129, *full = 257;
      break;
  }
}

// Views a stretch of the 16-bit settings as a tracker configuration without copying, so the words
// from idx on must match that struct's layout.
const vpb_minstat_cfg_t* rec(const int16_t* f, int32_t idx) {
  return reinterpret_cast<const vpb_minstat_cfg_t*>(f + idx);
}

// Calling the tracker's init without a state asks for its size. Sizing and placement both go
// through here, which keeps the two in agreement.
uint32_t tracker_bytes(const int16_t* f, int32_t idx) {
  return round8(vpb_minstat_init(rec(f, idx), nullptr));
}

// A quotient num / den from the core, shifted by its exponent + `adj` and
// rounded to 16 bits; a zero divisor gives 0.
int16_t ratio16(int32_t num, int32_t den, int32_t adj) {
  if (den == 0) return 0;
  int16_t e = 0;
  const int32_t m = vx_div_bfp32(num, den, &e);
  return vxf_round16(vxf_shl32(m, e + adj));
}

uint32_t ns_features(const vpb_ns_cfg_t* cfg) {
  return (uint32_t)(uint16_t)cfg->f[0] | ((uint32_t)(uint16_t)cfg->f[1] << 16);
}

bool ns_trk2(const vpb_ns_cfg_t* cfg) { return ((((uint16_t)cfg->f[2]) >> 8) & 0x08u) != 0; }

// Both sizes follow from the layout built in vpb_ns_init: the offset of S plus 272 x M. That is
// 20096 + 272 x 513 = 159632 and 10368 + 272 x 257 = 80272, so a change to the layout there must
// be carried over here.
constexpr uint32_t kWorkDouble = 159632u, kWorkSingle = 80272u;

// With no record it only returns the size. Otherwise it clears the record and copies 17 band
// entries, starting at the third word of ctl; without a ctl table they are all zero.
uint32_t auxgain_init(const int16_t* p, void* rec_mem, const int16_t* ctl) {
  if (rec_mem == nullptr) return VPB_NS_AUXGAIN_BYTES;
  auto* r = static_cast<int16_t*>(rec_mem);
  memset(rec_mem, 0, VPB_NS_AUXGAIN_BYTES);
  for (int i = 0; i < 17; ++i) r[i] = ctl != nullptr ? ctl[2 + i] : (int16_t)0;
  // The first band starts at bin 1 at the latest: a later start would make the
  // widest smoothing kernel of the direction gain reach below bin 0.
  if (r[1] > 1) r[1] = 1;
  // Fills 257 entries, one for each bin of the largest half spectrum, with the same start value.
  for (int i = 17; i < 274; ++i) r[i] = p[23];
  r[274] = 7291;
  r[532] = 20480;
  // Widths of four transition ranges, each ordered by its own pair of settings. The indices are
  // relative to the block passed in, which vpb_ns_init starts at word 191 of its configuration.
  const int32_t d[4] = {p[8] - p[7], p[9] - p[10], p[12] - p[11], p[13] - p[14]};
  int32_t* slopes = reinterpret_cast<int32_t*>(static_cast<uint8_t*>(rec_mem) + 1068);
  for (int i = 0; i < 4; ++i) {
    // The width is doubled with saturation, so each slope is 1 / (2 x width). A range of zero
    // width gets slope 0 instead of a division by zero.
    const int16_t den = vxf_sat16(2 * (int32_t)vxf_sat16(d[i]));
    int16_t e = 0;
    const int32_t m = den == 0 ? 0 : vx_div_bfp32(1, den, &e);
    slopes[i] = vxf_shl32(m, e);
  }
  return 0;
}

}  // namespace

extern "C" {

uint32_t vpb_auxgain_init(const int16_t* settings, void* state, const int16_t* band_table) {
  return auxgain_init(settings, state, band_table);
}

// Meant to be called twice: with a null state it returns the bytes needed, and with memory of at
// least that size it fills the record and returns 0. Both calls need the same cfg, double_res,
// fft_len and mode, because these decide which optional blocks exist and where they lie.
uint32_t vpb_ns_init(const vpb_ns_cfg_t* cfg, void* state, const int16_t* ctl_cfg,
                     int32_t double_res, int32_t fft_len, int32_t mode) {
  const uint32_t feat = ns_features(cfg);
  const bool aux = (feat & 0x14u) != 0, trk1 = (feat & 0xA0u) != 0, trk2 = ns_trk2(cfg);
  const uint32_t fixed = round8((uint32_t)sizeof(vpb_ns_state_t));
  // This space is reserved even when the first tracker is off, so the second tracker sits behind
  // the same gap in either case.
  const uint32_t t1 = tracker_bytes(cfg->f, 6);
  // The second slot holds the second tracker, whose record may be larger.
  const uint32_t t2 = trk2 ? tracker_bytes(cfg->f, 152) : 0u;
  const uint32_t slot2 = t1 > t2 ? t1 : t2;
  uint32_t before_work = fixed;
  if (aux) before_work = add_sat(before_work, VPB_NS_AUXGAIN_BYTES);
  before_work = add_sat(before_work, t1);
  // The second slot is also reserved when only the first tracker is in use; its size is then t1.
  if (trk1 || trk2) before_work = add_sat(before_work, slot2);
  const bool work = mode == 6 || mode == 3;
  const uint32_t work_bytes = double_res == 1 ? kWorkDouble : kWorkSingle;
  // before_work serves twice, as the total without a work region and as the offset at which that
  // region starts, so every block placed ahead of it has to be counted by then.
  const uint32_t total = work ? add_sat(before_work, work_bytes) : before_work;
  if (state == nullptr) return total;

  auto* st = static_cast<vpb_ns_state_t*>(state);
  auto* base = static_cast<uint8_t*>(state);
  // Clears only the fixed part. The auxiliary gain record clears itself and the work region is
  // cleared separately further down.
  memset(st, 0, sizeof(*st));
  bin_counts(fft_len, &st->n_bins_half, &st->n_bins_full);
  st->n_bins = double_res == 1 ? st->n_bins_full : st->n_bins_half;
  // Start values cover the full bin count even at single resolution, where n_bins is the smaller
  // half count.
  const int32_t n4 = st->n_bins_full;
  const int16_t* p = cfg->f;

  uint8_t* at = base + fixed;
  if (aux) {
    vpb_auxgain_init(p + 191, at, ctl_cfg);
    st->aux_gain = at;
    at += VPB_NS_AUXGAIN_BYTES;
  }
  if (trk1) {
    st->trk1 = reinterpret_cast<vpb_minstat_state_t*>(at);
    vpb_minstat_init(rec(p, 6), at);
    st->trk1_on = 1;
  }
  // Advances whether or not the first tracker was placed, matching the unconditional t1 in the
  // size.
  at += t1;
  if (trk2) {
    st->trk2 = reinterpret_cast<vpb_minstat_state_t*>(at);
    vpb_minstat_init(rec(p, 152), at);
    st->trk2_on = 1;
  }

  st->e_spec_in = st->e_ps_in = st->e_ns_src_b = 15;
  for (int32_t k = 0; k < n4; ++k) st->ps_s1[k] = st->ps_s2[k] = p[25];
  st->e_ps_s1 = st->e_ps_s2 = st->e_stage_spec = st->e_ns_src_z = st->e_ns_ref = 15;
  // Level lines of the noise reference: w = intercept x 32 + L x slope / 1024
  // passes through the low value at mix_lvl_lo and the high one at mix_lvl_hi.
  const int16_t lvl_lo = p[734], lvl_hi = p[735];
  // Complements that bring each weight set to 16384. vpb_noise_ref_update reads entries 0 to 3
  // outside the sloped level range and entry 4 in modes other than 1.
  st->mix[0] = vxf_sat16(16384 - p[738] - p[740]);
  st->mix[1] = vxf_sat16(16384 - p[739] - p[741]);
  st->mix[2] = vxf_sat16(16384 - p[742]);
  st->mix[3] = vxf_sat16(16384 - p[743]);
  st->mix[4] = vxf_sat16(16384 - p[744] - p[745]);
  for (int w = 0; w < 3; ++w) {
    const int16_t lo = p[738 + 2 * w], hi = p[739 + 2 * w];
    // The slope carries 10 fraction bits, matching the division by 1024 in the line. Equal level
    // limits give slope 0.
    const int16_t s = ratio16(hi - lo, lvl_hi - lvl_lo, -5);
    st->mix[5 + 2 * w] = s;
    // The intercept is stored in steps of 32. For weights 4096 to 8192 over levels 1000 to 5096
    // the slope is 1024 and the intercept (4096 x 1024 - 1024 x 1000) / 32768 = 96.75, stored as
    // 97; at level 1000 the line gives 97 x 32 + 1000 = 4104, 8 away from the exact value.
    st->mix[6 + 2 * w] =
        vxf_sat16(vxf_shr_rnd32(vxf_sat32((int64_t)lo * 1024 - (int64_t)s * lvl_lo), 15));
  }
  st->e_ns_mag = st->e_nf_level = st->e_nf_mean = 15;
  int16_t g0 = 16384;
  // With this feature bit the gains start at the smallest of three configured values instead of
  // 16384.
  if (feat & (1u << 12)) {
    g0 = p[52] < p[168] ? p[52] : p[168];
    g0 = g0 < p[121] ? g0 : p[121];
  }
  for (int32_t k = 0; k < n4; ++k) {
    st->gain2_raw[k] = st->gain2[k] = st->stage_gain_a[k] = st->stage_gain_b[k] = g0;
    st->gain_out[k] = 16384;
    st->stage_f[k] = 4096;
  }
  st->ramp_recip = ratio16(1, p[39] - p[38], -1);
  for (int i = 0; i < 19; ++i) {
    // The entries climb by one every second index: with p[58] = 0 they run 8192, 8192, 8193, 8193
    // and so on.
    const int32_t v = (16384 - p[58] + i) >> 1;
    st->band_half[i] = (int16_t)(v < 32767 ? v : 32767);
  }
  st->e_snr_sig = st->e_snr_noise = st->e_snr_lim = 15;
  st->e_ps_env = 0;
  st->e_ns_mcra_mag = st->e_ns_src_a = st->e_alt_spec = 15;
  st->stage_one = 1;
  st->stage_c = 4096;
  st->stage_e[1] = 8192;
  st->stage_e[2] = 32767;
  st->stage_e[4] = ratio16(16384 - p[757], p[759] - p[760], -5);
  st->stage_e[5] = ratio16(16384 - p[758], p[761] - p[762], -5);
  st->stage_e[11] = ratio16(16384 - p[763], p[764] - p[765], -5);
  st->stage_e[12] = 4096;
  const int16_t calib_gain = 8192;
  // The field is written by byte offset, so memcpy is used rather than a cast to a 16-bit pointer.
  memcpy(st->mic_calib + 8, &calib_gain, sizeof calib_gain);
  st->init_flag = (p[777] >> 10) & 1;
  st->stage_flag = (p[777] >> 7) & 1;
  for (int32_t k = 0; k < st->n_bins_half; ++k) st->mask[k] = 8192;
  st->adopt_level = 16000;
  st->stage_h[1] = 65536;
  st->stage_i[0] = 15;

  // Only modes 3 and 6 have this region; in other modes the pointer table st->work stays null from
  // the initial clearing.
  if (work) {
    // Work region of the multi-microphone stages, and its pointer table.
    uint8_t* B = base + before_work;
    memset(B, 0, work_bytes);
    const uint32_t M = double_res == 1 ? 513u : 257u;
    // Q follows five arrays of 2 x M bytes that begin at byte 164: 164 + 10 x 513 = 5294, rounded
    // up to 5296. R then follows seven blocks of 4 x M bytes, and S follows the 432 bytes of R,
    // again rounded up to 8.
    uint8_t* Q = B + (double_res == 1 ? 5296u : 2736u);
    uint8_t* R = Q + 28u * M;
    uint8_t* S = B + (double_res == 1 ? 20096u : 10368u);
    void** w = st->work;
    int16_t* head = reinterpret_cast<int16_t*>(B);
    for (int i = 0; i < 16; ++i) head[i] = 14;
    // Values 50 to 81 are bytes 100 to 163, which is exactly the two 32-byte arrays published as
    // w[1] and w[2].
    for (int i = 0; i < 32; ++i) head[50 + i] = 15;
    int n = 0;
    w[n++] = B;
    w[n++] = B + 100;
    w[n++] = B + 132;
    for (uint32_t i = 0; i < 5; ++i) w[n++] = B + 164 + 2 * M * i;
    // The table order differs from the memory order: the third entry points to block 4 (offset 16
    // x M), the fourth to block 2. Users index by table position, so these lists must not be
    // sorted.
    const uint32_t qo[7] = {0, 4, 16, 8, 20, 12, 24};
    for (uint32_t o : qo) w[n++] = Q + o * M;
    const uint32_t ro[9] = {0, 144, 288, 48, 192, 336, 96, 240, 384};
    for (uint32_t o : ro) w[n++] = R + o;
    // S holds two groups of 17 blocks of 8 x M bytes. Blocks 1 to 16 of each group come first in
    // the table, and block 0 of each group is appended at the end as S and S + 136 x M.
    for (uint32_t i = 1; i <= 16; ++i) w[n++] = S + 8 * M * i;
    for (uint32_t i = 0; i < 16; ++i) w[n++] = S + (144 + 8 * i) * M;
    w[n++] = S;
    w[n++] = S + 136 * M;
  }
  return 0;
}

// Follows the same two-call scheme as vpb_ns_init: a null state returns the size, otherwise the
// record is filled and 0 is returned. The settings must be the same for both calls.
uint32_t vpb_nsctl_init(const vpb_nsctl_cfg_t* cfg, void* state, int32_t double_res,
                        int32_t fft_len) {
  const int16_t* p = cfg->f;
  const uint16_t feat = (uint16_t)p[0];
  // Trackers in placement order, with the field that points to each.
  struct Slot {
    int32_t idx;
    bool on;
  };
  const bool b0 = feat & 1u, b4 = feat & 0x10u, b5 = feat & 0x20u, b7 = feat & 0x80u;
  const bool b6 = (feat & 0x40u) || (feat & 0x2000u);
  // The position in this list decides both the place in memory and the field that receives the
  // pointer, so reordering it means changing the assignments below. Index 157 appears twice
  // because two trackers share one configuration but keep separate states.
  const Slot slots[12] = {{49, b0},  {157, b0}, {157, b0}, {203, b6}, {227, b5}, {237, b5},
                          {247, b7}, {257, b7}, {109, b4}, {119, b4}, {129, b4}, {139, b4}};
  const uint32_t fixed = round8((uint32_t)sizeof(vpb_nsctl_state_t));
  const uint32_t t49 = tracker_bytes(p, 49);
  uint32_t total = fixed;
  for (const Slot& s : slots)
    if (s.on) total = add_sat(total, tracker_bytes(p, s.idx));
  // Seven filter blocks are always reserved, each with four 64-byte delay lines (256 bytes) and
  // one tracker that uses the configuration at word 49, even if the feature bit for the first slot
  // is off.
  total = add_sat(total, 7u * (256u + t49));
  if (state == nullptr) return total;

  auto* st = static_cast<vpb_nsctl_state_t*>(state);
  memset(st, 0, sizeof(*st));
  int16_t half, full;
  bin_counts(fft_len, &half, &full);
  st->n_bins = double_res == 1 ? full : half;
  st->n_bins_half = half;
  uint8_t* at = static_cast<uint8_t*>(state) + fixed;
  // Slots that are switched off stay null here, and so do the pointers copied from them.
  vpb_minstat_state_t* placed[12] = {};
  for (int i = 0; i < 12; ++i) {
    if (!slots[i].on) continue;
    placed[i] = reinterpret_cast<vpb_minstat_state_t*>(at);
    vpb_minstat_init(rec(p, slots[i].idx), at);
    // The step has to equal the size counted in total; otherwise the following trackers and the
    // filter blocks would overlap or run past the end.
    at += tracker_bytes(p, slots[i].idx);
  }
  st->vad_tracker = placed[0];
  st->vad1.tracker = placed[1];
  st->vad2.tracker = placed[2];
  st->trk203 = placed[3];
  for (int i = 0; i < 4; ++i) {
    st->trk_pair[i] = placed[4 + i];
    st->band_trk[i] = placed[8 + i];
  }
  for (int f = 0; f < 7; ++f) {
    for (int j = 0; j < 4; ++j) {
      memset(at, 0, 64);
      st->delay[4 * f + j] = at;
      at += 64;
      // Coefficients are stored in reverse order and doubled in unsigned arithmetic, that is
      // modulo 2^16. For f = 0 and j = 0 the entries come from p[320] down to p[289].
      for (int i = 0; i < 32; ++i)
        st->filt_tab[f][j][i] = (int16_t)(uint16_t)(2u * (uint16_t)p[320 + 128 * f + 32 * j - i]);
    }
    st->filt_trk[f] = reinterpret_cast<vpb_minstat_state_t*>(at);
    vpb_minstat_init(rec(p, 49), at);
    at += t49;
  }

  st->vad_first_frame = 1;
  st->stage_flag = 1;
  st->band_first = 1;
  st->vad1.first_frame = st->vad2.first_frame = 1;
  st->stage_b = vxf_sat16(128 + ((int32_t)p[170] - p[169]) * 128);
  // This is the mode vpb_noise_ref_update reads, so until it is changed the reference is formed by
  // the mode 1 rules.
  st->ctl_mode = 1;
  st->stage_d = p[195];
  st->stage_f[0] = 16384;
  st->stage_f[1] = p[179];
  st->stage_f[3] = 1;
  st->ctl_level = p[216];
  const int16_t lv[5] = {p[177], p[178], p[216], p[177], p[178]};
  memcpy(st->ctl_levels, lv, sizeof lv);
  st->stage_j[0] = 1;
  for (int i = 0; i < 4; ++i) st->stage_k[i] = 8192;
  st->ramp_count = p[274];
  st->ramp_value = 32767;
  // The step is 32767 divided by the count, rounded to nearest: a count of 10 gives (32767 + 5) /
  // 10 = 3277. A zero or negative count takes the whole range in one step.
  st->ramp_step = p[274] > 0 ? (int16_t)((32767 + p[274] / 2) / p[274]) : (int16_t)32767;
  st->energy_floored = (int32_t)((uint32_t)(uint16_t)p[42] | ((uint32_t)(uint16_t)p[43] << 16));
  return 0;
}

}  // extern "C"
