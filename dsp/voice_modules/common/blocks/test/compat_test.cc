// The multi-microphone names of vx_compat.h: each is the routine that defines
// it, or an adapter that gives that routine's result on the same inputs; and
// the places where the texts differed behave as the defining routine does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <vector>

#include "voice/vx_signal_kit.h"
#include "vx_compat.h"

namespace {

// Names that are the defining routine itself (no copy, no wrapper).
static_assert(&vx_atan_q15 == &vx_atan_poly);
static_assert(&vx_azimuth_deg == &vx_angle_deg);
static_assert(&vx_fast_atan == &vx_atan_deg64);
static_assert(&vx_cos_q31 == &vx_cos_q);
static_assert(&vx_sin_q31 == &vx_sin_q);
static_assert(&vx_exp_q32 == &vx_pow2_q32);
static_assert(&vx_rsqrt_q32 == &vx_isqrt_q32);
static_assert(&vx_div_bfp32x2 == &vx_div_bfp32_pair);
static_assert(&vx_cmul_packed == &vx_cmul32x16);
static_assert(&vx_pair_gain == &vx_cscale32);
static_assert(&vx_scale_packed == &vx_cscale16_q31);
static_assert(&vx_scale_pair16 == static_cast<int32_t (*)(int32_t, int32_t, int32_t)>(vx_cscale16));
static_assert(&vx_spec_gain_vec == &vx_gain_c16);
static_assert(&vx_block_copy == &vx_move16_avg);
static_assert(&vx_block_norm16 == &vx_headroom16);
static_assert(&vx_energy_scaled == &vx_dot16_q31);
static_assert(&vx_energy_shr == &vx_dot16_sat);
static_assert(&vx_power_spectrum == &vx_cpow16_q31);
static_assert(&vx_magnitude == &vx_sqrt_vec32);
static_assert(&vx_ratio_smooth == &vpb_band_energy_sum);
static_assert(&vx_biquad == &vx_biquad16);
static_assert(&vx_biquad_cascade == &vpb_biquad_bank_run);
static_assert(&vx_band_post2 == &vpb_biquad_bank_run2);
static_assert(&vx_band_post4 == &vpb_biquad_bank_run4);
static_assert(&vx_hp_coefs == &vpb_biquad_coef_interp);
static_assert(&vx_hp_init == &vpb_biquad_bank_init);
static_assert(&vx_fir16 == &vx_fir16_block);
static_assert(&vx_fir16_12 == &vx_fir16_block12);
static_assert(&vx_fir16_8 == &vx_fir16_block8);
static_assert(&vx_fir_hist == &vx_fir16_stateful);
static_assert(&vx_stft_analysis == &vpb_frame_analysis);
static_assert(&vx_stft_analysis_2band == &vpb_frame_analysis_pair);
static_assert(&vx_stft_synthesis_2band == &vpb_frame_synthesis_pair);
static_assert(&vx_upper_bands4 == &vpb_frame_bypass);
static_assert(&vx_upper_bands6 == &vpb_frame_bypass_long);
static_assert(&vx_split2 == &vpb_fir_split2 && &vx_split2_alt == &vpb_qmf_split2);
static_assert(&vx_split4 == &vpb_fir_split4 && &vx_split4_alt == &vpb_qmf_split4);
static_assert(&vx_split6 == &vpb_fir_split6);
static_assert(&vx_merge2 == &vpb_fir_merge2 && &vx_merge2_alt == &vpb_qmf_merge2);
static_assert(&vx_merge4 == &vpb_fir_merge4 && &vx_merge4_alt == &vpb_qmf_merge4);
static_assert(&vx_merge6 == &vpb_fir_merge6);
static_assert(&vx_rate_convert == &vpb_resamp_process);
static_assert(&vx_echo_cancel_td_init == &vpb_lec_init);
static_assert(&vx_echo_cancel_td == &vpb_lec_process);
static_assert(&vx_echo_cancel_fd_init == &vpb_fdaf_init);
static_assert(&vx_echo_cancel_fd == &vpb_fdaf_process);
static_assert(&vx_level_tracker_init == &vpb_minstat_init);
static_assert(&vx_level_tracker_update == &vpb_minstat_process);
static_assert(&vx_level_track_init == &vpb_actdet_set_cfg);
static_assert(&vx_level_track == &vpb_actdet_update);
static_assert(&vx_level_floor_update == &vpb_level_track_update);
static_assert(&vx_mic_break_init == &vpb_level_track_init);
static_assert(&vx_mic_break_apply == &vpb_level_gate_update);
static_assert(&vx_band_level_update == &vpb_vad_update);
static_assert(&vx_level_control == &vx_blk_process);
static_assert(&vx_sup_init == &vpb_band_layout_init);
static_assert(&vx_sup_gain_init == &vpb_band_stats_init);
static_assert(&vx_sup_gate_init == &vpb_band_floor_init);
static_assert(&vx_sup_level == &vpb_actdet_process_frame);
static_assert(&vx_sup_gate == &vpb_band_floor_update);
static_assert(&vx_sup_estimate == &vpb_band_stats_process);
static_assert(&vx_sup_gain == &vpb_gain_ceiling_apply);
static_assert(&vx_sup_limit == &vpb_gain_ceiling_update);
static_assert(&vx_sup_floor == &vpb_gain_ratio_clip);
static_assert(&vx_sup_post == &vpb_comfort_noise_add);
static_assert(&vx_spatial_gain_init == &vpb_auxgain_init);
static_assert(&mm_bandpass_cascade == &ef_biquad_cascade_q13);
static_assert(&mm_bfp_neg == &mmb_bfp_neg);
static_assert(&mm_vp3_size == &mmb_get_mem_size && &mm_vp3_init == &mmb_init);
static_assert(&mm_vp3_config == &mmb_config_sanitize && &mm_vp3_read == &mmb_get_info);
static_assert(&mm_vp3_update == &mmb_process);
static_assert(&mm_vp3_save == &mmb_get_calibration && &mm_vp3_restore == &mmb_set_calibration);
// The frame chains' level tracker and the EF spectral stage.
static_assert(&vx_level_track_update == &vpb_vad_update_floored);
static_assert(&vx_ef_spectral_init == &efnn_tonal_init);
static_assert(&vx_ef_spectral_stage == &efnn_tonal_process);
// Section B: vx_fill32 has no result.
static_assert(std::is_same_v<decltype(vx_fill32(nullptr, 0, 0)), void>);

std::vector<int16_t> Noise(int32_t n, uint32_t seed, double rms) {
  return vx::kit::WhiteNoise16(n, rms, seed);
}

std::vector<int32_t> PackedBins(int32_t n, uint32_t seed) {
  const auto re = Noise(n, seed, 9000), im = Noise(n, seed + 1, 9000);
  std::vector<int32_t> v(n);
  for (int32_t k = 0; k < n; ++k) v[k] = vxf_pack16(re[k], im[k]);
  return v;
}

TEST(CompatAdapters, GiveTheDefiningRoutinesResults) {
  // The array vx_cscale16 is vx_scale_c16, not the scalar core routine.
  const auto bins = PackedBins(65, 3);
  std::vector<int32_t> a(65), b(65);
  vx_cscale16(bins.data(), a.data(), 65, 23170, -1);
  vx_scale_c16(bins.data(), b.data(), 65, 23170, -1);
  EXPECT_EQ(a, b);
  EXPECT_NE(a[5], vx_cscale16(bins[5], 23170, -1) + 1);  // both forms still callable

  // vx_pair_pack16 takes the pair as one value.
  for (const auto& [lo, hi, s] :
       {std::tuple{123456789, -98765432, -3}, {-0x7FFFFFFF, 0x40000000, 2}, {65535, -65536, 0}}) {
    EXPECT_EQ(vx_pair_pack16(vx_pair32_t{lo, hi}, s), vx_pack_q15x2_shift(lo, hi, s));
  }

  // vx_stft_synthesis: output first, overlap fourth; the same frame out.
  std::vector<int32_t> spec(2 * 257), scratch(4096), ov1(512), ov2(512);
  const auto src = Noise(2 * 257, 11, 3000);
  for (size_t k = 0; k < spec.size(); ++k) spec[k] = src[k] * 4096;
  std::vector<int16_t> out1(160), out2(160);
  for (int frame = 0; frame < 3; ++frame) {
    vx_stft_synthesis(out1.data(), spec.data(), 3, ov1.data(), 160, 512, 0, scratch.data());
    vpb_frame_synthesis(ov2.data(), spec.data(), 3, out2.data(), 160, 512, 0, scratch.data());
    EXPECT_EQ(out1, out2) << frame;
  }

  // The suppression ceiling's set-up answers the size query.
  int16_t ceiling[4] = {0, 0, 0, 0};
  EXPECT_EQ(vx_sup_floor_init(nullptr, nullptr, nullptr), 8);
  EXPECT_EQ(vx_sup_floor_init(nullptr, ceiling, nullptr), 0);
  int16_t ref[4] = {0, 0, 0, 0};
  vpb_gain_ceiling_init(0, ref);
  EXPECT_EQ(0, memcmp(ceiling, ref, sizeof(ref)));

  // PRO VC's bridge: the same layout size.
  EXPECT_EQ(vx_rate_convert_init(nullptr, 3, 1, 2, 0), vpb_dualrate_layout(nullptr, 3, 1, 2, 0));

  // The EF band-pass: the Q13 cascade, same samples out.
  const int16_t num[8] = {4096, 0, -4096, 0, 2048, 4096, 2048, 0};
  const int16_t den[4] = {-9000, 3000, -4000, 1500};
  const ef_biquad_cascade_t cfg{160, 160, 2, num, den, 0x40000000};
  int32_t im1[6] = {}, om1[4] = {}, w1[160], im2[6] = {}, om2[4] = {}, w2[160];
  const ef_biquad_channel_t ch1{im1, om1, w1}, ch2{im2, om2, w2};
  const auto in = Noise(160, 21, 5000);
  int16_t o1[160], o2[160];
  EXPECT_EQ(mm_bandpass_cascade(&cfg, in.data(), 160, o1, 160, &ch1, 160), o1 + 160);
  ef_biquad_cascade_q13(&cfg, in.data(), 160, o2, 160, &ch2, 160);
  EXPECT_EQ(0, memcmp(o1, o2, sizeof(o1)));

  // The spatial gain record: 1088 bytes, depths 7291 and 20480.
  EXPECT_EQ(vx_spatial_gain_init(nullptr, nullptr, nullptr), 1088u);
}

ef_frame_desc_t OneChannel(int16_t* samples, int32_t blocks, int32_t len) {
  ef_frame_desc_t f{};
  f.channel_count = 1;
  f.block_count = static_cast<int16_t>(blocks);
  f.block_len = static_cast<int16_t>(len);
  f.ch[0] = samples;
  return f;
}

TEST(CompatFrameChainNames, GiveTheCoreRoutinesResults) {
  // vx_qmf_synth: output first, phase B into the core's even outputs.
  struct Case {
    int32_t taps, n;
    const int16_t *a, *b;
  };
  const auto pa = Noise(8, 31, 8000), pb = Noise(8, 32, 8000);
  for (const Case& c :
       {Case{4, 4, pa.data(), pb.data()}, Case{8, 12, pb.data(), pa.data()},
        Case{64, 320, vpb_fir_I64L0, vpb_fir_I64L1}, Case{64, 320, vpb_fir_I64H0, vpb_fir_I64H1}}) {
    const auto x = Noise(c.n + c.taps - 1, 33, 9000);
    std::vector<int16_t> y1(2 * c.n), y2(2 * c.n);
    vx_qmf_synth(y1.data(), x.data(), c.taps, c.n, c.a, c.b);
    vx_fir_int2_core(x.data(), y2.data(), c.taps, c.n, c.b, c.a);
    EXPECT_EQ(y1, y2) << c.taps << " taps, " << c.n;
  }
  // With the 64-tap low phases a slow ramp comes out in time order: each
  // odd output lies between its even neighbours.
  std::vector<int16_t> ramp(64 + 63), y(128);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(64 * i);
  vx_qmf_synth(y.data(), ramp.data(), 64, 64, vpb_fir_I64L0, vpb_fir_I64L1);
  for (int32_t i = 1; i < 128; ++i) EXPECT_LT(y[i - 1], y[i]) << i;

  // vx_biquad16_fixed: the fixed bank over a channel's four blocks in place;
  // the coefficient argument is not read. Two frames carry the state.
  const auto x4 = Noise(2 * 320, 41, 7000);
  std::vector<int32_t> s1(4 * VPB_BIQUAD_STATE_WORDS), s2(s1.size());
  const int32_t unused[5] = {1, 2, 3, 4, 5};
  for (int32_t frame = 0; frame < 2; ++frame) {
    // A second channel in the record: only the named channel is filtered.
    std::vector<int16_t> a(x4.begin() + 320 * frame, x4.begin() + 320 * (frame + 1)), b = a;
    std::vector<int16_t> other(320, 77);
    ef_frame_desc_t fa = OneChannel(other.data(), 4, 80);
    fa.channel_count = 2;
    fa.ch[1] = a.data();
    ef_frame_desc_t fb = OneChannel(b.data(), 4, 80);
    vx_biquad16_fixed(s1.data(), &fa, frame == 0 ? nullptr : unused, 1, -3);
    vpb_biquad_bank_run4(&fb, &fb, s2.data(), 0, -3);
    EXPECT_EQ(a, b) << frame;
    EXPECT_EQ(other, std::vector<int16_t>(320, 77));
    EXPECT_EQ(s1, s2);
  }

  // vx_fixed_iir2: the same bank over count samples as two blocks, into a
  // separate output or in place.
  const auto x2 = Noise(2 * 320, 43, 7000);
  std::vector<int32_t> t1(4 * VPB_BIQUAD_STATE_WORDS), t2(t1.size()), t3(t1.size());
  for (int32_t frame = 0; frame < 2; ++frame) {
    const std::vector<int16_t> in(x2.begin() + 320 * frame, x2.begin() + 320 * (frame + 1));
    std::vector<int16_t> out(320), inPlace = in, ref = in;
    vx_fixed_iir2(t1.data(), in.data(), out.data(), 320, -2);
    vx_fixed_iir2(t2.data(), inPlace.data(), inPlace.data(), 320, -2);
    ef_frame_desc_t fr = OneChannel(ref.data(), 2, 160);
    vpb_biquad_bank_run2(&fr, &fr, t3.data(), 0, -2);
    EXPECT_EQ(out, ref) << frame;
    EXPECT_EQ(inPlace, ref) << frame;
    EXPECT_EQ(t1, t3);
  }
}

TEST(CompatUnspecified, KeepGainsAndApplyThem) {
  std::vector<int16_t> table(513, 0);
  EXPECT_EQ(vx_gain_table_init(nullptr, nullptr), 1032);
  EXPECT_EQ(vx_gain_table_init(nullptr, table.data()), 0);
  for (int16_t g : table) ASSERT_EQ(g, 16384);
  int32_t spec[6] = {1000000, -1000000, 0x7FFFFFFF, VX_MIN32, 333, -333};
  const int16_t gains[3] = {8192, 32767, 16384};
  vx_gain_apply_bfp(gains, spec, 3);
  EXPECT_EQ(spec[0], 500000);
  EXPECT_EQ(spec[1], -500000);
  EXPECT_EQ(spec[2], VX_MAX32);  // about 2.0 saturates
  EXPECT_EQ(spec[3], VX_MIN32);
  EXPECT_EQ(spec[4], 333);
  EXPECT_EQ(spec[5], -333);
}

// Section B: where the multi-microphone text differed, the defining routine's
// behaviour holds.
TEST(CompatFollowedTexts, DefiningBehaviourHolds) {
  // B3: vx_fir16 reads 4 * floor(taps / 4) taps; the 13th tap is not read.
  const auto x = Noise(64 + 16, 5, 4000);
  int16_t h12[16] = {1000, -2000, 3000, 4000, 5000, -6000, 7000, 800,
                     900,  -1000, 1100, 1200, 0,    0,     0,    0};
  int16_t h13[16];
  memcpy(h13, h12, sizeof(h12));
  h13[12] = 32767;
  int16_t y12[64], y13[64];
  vx_fir16(x.data(), y12, 12, 64, h12);
  vx_fir16(x.data(), y13, 13, 64, h13);
  EXPECT_EQ(0, memcmp(y12, y13, sizeof(y12)));

  // B4: lengths one apart: the rounded mean of the last two, then the last.
  const int16_t s[4] = {10, 20, 30, 41};
  int16_t d3[3], d5[5];
  vx_block_copy(s, d3, 4, 3);
  vx_block_copy(s, d5, 4, 5);
  EXPECT_EQ(std::vector<int16_t>(d3, d3 + 3), (std::vector<int16_t>{10, 20, 36}));
  EXPECT_EQ(std::vector<int16_t>(d5, d5 + 5), (std::vector<int16_t>{10, 20, 30, 36, 41}));

  // B5: a zero divisor gives 2^31 - 1 whatever the numerator's sign.
  int16_t e1 = 0, e2 = 0;
  int32_t m2 = 0;
  EXPECT_EQ(vx_div_bfp32x2(-5, 0, &e1, 7, 0, &e2, &m2), 0x7FFFFFFF);
  EXPECT_EQ(m2, 0x7FFFFFFF);

  // B8: right shifts of vx_shift16 round half up.
  const int16_t in[2] = {3, -3};
  int16_t out[2];
  vx_shift16(in, out, 2, -1);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], -1);
}

}  // namespace
