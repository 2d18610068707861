// Speech and direction features on test-kit scenes: two microphones 2 cm
// apart (three on a 2 cm line for the selection), 16 kHz, 10 ms frames,
// diffuse noise 10 dB below the talker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "efnn_speech.h"
#include "voice/vx_beam_filters.h"
#include "voice/vx_direction_scenes.h"
#include "voice/vx_signal_kit.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

namespace {

constexpr double kRate = 16000;
constexpr int32_t kHop = 160;

// Microphone 0 at +x, so that a talker at 0 degrees reaches it first.
std::vector<std::pair<double, double>> Pair2cm() { return {{0.01, 0.0}, {-0.01, 0.0}}; }

struct Scene {
  std::vector<std::vector<int16_t>> mix, clean, noise;
  std::vector<int16_t> talker;
};

double Power(const std::vector<int16_t>& x) {
  double p = 0;
  for (int16_t v : x) p += (double)v * v;
  return p / (double)x.size();
}

// The kit's voiced talker from `deg` and diffuse noise `snr_db` below it.
// With `pauses` the talker speaks 0.7 s and pauses 0.5 s in turn (20 ms ramps).
Scene TalkerInNoise(double deg, double seconds, double snr_db,
                    const std::vector<std::pair<double, double>>& mics, uint32_t seed,
                    bool pauses = false) {
  Scene s;
  const int32_t n = (int32_t)(seconds * kRate);
  s.talker = vx::kit::Voiced(n, kRate, seed);
  if (pauses) {
    const int32_t on = (int32_t)(0.7 * kRate), period = (int32_t)(1.2 * kRate);
    const int32_t ramp = (int32_t)(0.02 * kRate);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t t = i % period;
      double g = t < on ? 1.0 : 0.0;
      if (t < ramp) g = 0.5 - 0.5 * std::cos(M_PI * t / ramp);
      if (t >= on - ramp && t < on) g = 0.5 - 0.5 * std::cos(M_PI * (on - t) / ramp);
      s.talker[i] = (int16_t)std::lround(s.talker[i] * g);
    }
  }
  s.clean = vx::kit::OntoMics(s.talker, kRate, deg, mics);
  const double rms = std::sqrt(Power(s.clean[0]) / std::pow(10.0, snr_db / 10));
  // Eight plane waves make the diffuse field (the kit's 16 cost twice the time).
  s.noise = vx::kit::DiffuseNoise((int32_t)s.clean[0].size(), kRate, mics, rms, seed + 7, 8);
  s.mix.resize(mics.size());
  for (size_t m = 0; m < mics.size(); ++m) {
    s.mix[m].resize(s.clean[m].size());
    for (size_t i = 0; i < s.clean[m].size(); ++i) {
      s.mix[m][i] = vx::kit::Clip((double)s.clean[m][i] + s.noise[m][i]);
    }
  }
  return s;
}

// Clean labels: frames whose clean power lies within 15 dB of the loudest
// tenth of the talker's frames.
std::vector<int> CleanLabels(const std::vector<int16_t>& clean) {
  const int32_t frames = (int32_t)clean.size() / kHop;
  std::vector<double> p(frames);
  for (int32_t f = 0; f < frames; ++f) {
    double e = 0;
    for (int32_t i = 0; i < kHop; ++i) e += (double)clean[f * kHop + i] * clean[f * kHop + i];
    p[f] = e / kHop;
  }
  std::vector<double> sorted = p;
  std::sort(sorted.begin(), sorted.end());
  const double top = sorted[sorted.size() * 9 / 10];
  std::vector<int> lab(frames);
  for (int32_t f = 0; f < frames; ++f) lab[f] = p[f] > top / std::pow(10.0, 1.5) ? 1 : 0;
  return lab;
}

struct BeamRig {
  efnn_beam_params_t p{};
  efnn_beam_t st{};
  int16_t hist[EFNN_BEAMS][EFNN_BEAM_FILTERS][EFNN_BEAM_TAPS - 1] = {};
  alignas(8) uint8_t trk[EFNN_BEAMS][4096] = {};
  alignas(8) uint8_t scratch[EFNN_BEAM_SCRATCH_BYTES(kHop)] = {};
  BeamRig() {
    p.energy_gate = 2000;
    p.tracker_cfg_beam = vpb_vad_defaults().tracker_cfg;
    p.beam_count = EFNN_BEAMS;
    p.score_min = 300;
    p.score_shift = 6;
    for (int b = 0; b < EFNN_BEAMS; ++b) {
      for (int f = 0; f < EFNN_BEAM_FILTERS; ++f) st.fir_hist[b][f] = hist[b][f];
      vpb_minstat_init(&p.tracker_cfg_beam, trk[b]);
      st.beam_tracker[b] = reinterpret_cast<vpb_minstat_state_t*>(trk[b]);
      // Set-up seeds each floor tracker at the smallest ratio a beam reports.
      const int32_t seed = 256;
      vpb_minstat_reset(&p.tracker_cfg_beam, st.beam_tracker[b], &seed, 0);
    }
    vx::kit::DesignBeamFilters(Pair2cm(), kRate, st.fir_coefs);
  }
  void Frame(const int16_t* m0, const int16_t* m1, int32_t ref) {
    st.scan_ref_level = ref;
    const int16_t* mics[2] = {m0, m1};
    efnn_beam_scan(&p, &st, scratch, sizeof(scratch), mics, kHop);
  }
};

TEST(EfnnSpeechQuality, BeamScanSelectsTheTalkersBeamAndHoldsIt) {
  const Scene s = TalkerInNoise(vx::kit::BeamLookDeg(4), 4.0, 10.0, Pair2cm(), 11);
  auto rig = std::make_unique<BeamRig>();
  const int32_t frames = (int32_t)s.mix[0].size() / kHop;
  int32_t scoring = 0, wins4 = 0, first4 = -1, majority = -1;
  int32_t wins[EFNN_BEAMS] = {};
  for (int32_t f = 0; f < frames; ++f) {
    const int16_t ri = rig->st.ring_index;
    rig->Frame(&s.mix[0][f * kHop], &s.mix[1][f * kHop], 1 << 20);
    if (rig->st.ring_index != ri) {
      ++scoring;
      wins4 += rig->st.ring[ri] == 4;
      ++wins[rig->st.ring[ri]];
    }
    int32_t count = 0;
    for (int16_t r : rig->st.ring) count += r == 4;
    if (majority < 0 && count > 25) majority = f;
    if (first4 < 0 && rig->st.selected == 4) first4 = f;
    if (first4 >= 0) {
      ASSERT_EQ(rig->st.selected, 4) << "frame " << f;  // held once selected
    }
  }
  std::printf(
      "beam scan: %d of %d scoring frames won by beam 4 (%d frames); majority at frame %d, "
      "selected at frame %d\n",
      wins4, scoring, frames, majority, first4);
  std::printf("beam scan: wins per beam");
  for (int32_t w : wins) std::printf(" %d", w);
  std::printf("\n");
  ASSERT_GE(majority, 0);
  EXPECT_EQ(first4, majority);
  EXPECT_GT(wins4, scoring / 2);
}

// The feature-set container laid out for 512-point spectra at 16 kHz with
// the delay factors of two microphones 2 cm apart: s = 100 cos(angle) needs
// 78047 / k for bin k, that is delay_gain / bin_hz_scale = 548.8 (bins 1, 2
// saturate at the gain).
struct Features {
  efnn_feature_params_t params{};
  std::vector<uint64_t> mem;
  efnn_feature_set_t* fs = nullptr;
  Features(int16_t first, int16_t last) {
    params.bin_hz_scale = 59;
    params.delay_gain = 32380;
    params.dir_first = first;
    params.dir_last = last;
    params.mask_first = first;
    params.mask_last = last;
    const int32_t bytes = efnn_feature_set_init(&params, nullptr, 0, 512);
    mem.assign((size_t)(bytes + 7) / 8, 0);
    fs = reinterpret_cast<efnn_feature_set_t*>(mem.data());
    EXPECT_EQ(efnn_feature_set_init(&params, fs, 0, 512), 0);
  }
};

TEST(EfnnSpeechQuality, PerBinAnglesFollowATalkerAt45Degrees) {
  const Scene s = TalkerInNoise(45, 2.0, 10.0, Pair2cm(), 5);
  Features feat(3, 128);
  efnn_dir_params_t dp{};
  dp.dir_first = 3;
  dp.dir_last = 128;
  dp.mask_first = 3;
  dp.mask_last = 128;
  dp.band1_first = 3;
  dp.band1_last = 30;
  dp.band2_first = 31;
  dp.band2_last = 128;
  std::vector<int16_t> mag(1026, 0);
  const int16_t exps[2] = {0, 0};
  // Speech bins by local SNR (the talker over the louder microphone's noise):
  // 10 dB and 30 dB.
  const double kSnr[2] = {10.0, 1000.0};
  std::vector<int32_t> errors[2];
  for (int32_t end = 512; end <= (int32_t)s.mix[0].size(); end += kHop) {
    // One scale for the mixture, the clean talker and the noise.
    const auto spec =
        vx::kit::DirectionSpectra({s.mix[0], s.mix[1], s.clean[0], s.noise[0], s.noise[1]}, end);
    const int32_t* x[2] = {spec[0].data(), spec[1].data()};
    efnn_bin_direction(&dp, feat.fs, x, mag.data(), exps);
    auto power = [&](int m, int k) {
      return std::norm(std::complex<double>(vxf_re16(spec[m][k]), vxf_im16(spec[m][k])));
    };
    for (int32_t k = 3; k <= 128; ++k) {
      const double ps = power(2, k), pn = std::max(power(3, k), power(4, k));
      if (ps < 100) continue;
      for (int t = 0; t < 2; ++t) {
        if (ps >= kSnr[t] * pn) errors[t].push_back(std::abs(feat.fs->bin_angle[k] - 45));
      }
    }
  }
  double share[2];
  int32_t median[2];
  for (int t = 0; t < 2; ++t) {
    std::sort(errors[t].begin(), errors[t].end());
    const auto within =
        std::upper_bound(errors[t].begin(), errors[t].end(), 10) - errors[t].begin();
    share[t] = errors[t].empty() ? 0.0 : 100.0 * (double)within / (double)errors[t].size();
    median[t] = errors[t].empty() ? 999 : errors[t][errors[t].size() / 2];
    std::printf(
        "per-bin angles, talker at 45 degrees, bins %2.0f dB over the noise: %zu bins, "
        "%.1f %% within 10 degrees, median error %d degrees\n",
        10 * std::log10(kSnr[t]), errors[t].size(), share[t], median[t]);
  }
  ASSERT_GT(errors[1].size(), 300u);
  EXPECT_LE(median[0], 10);
  EXPECT_GE(share[1], 80.0);
}

TEST(EfnnSpeechQuality, MicrophoneSelectionFollowsALouderMicrophone) {
  // Three microphones on a 2 cm line; microphone 1 6 dB louder from 1.5 s to 3.5 s.
  const std::vector<std::pair<double, double>> line = vx::kit::LineArray2cm();
  Scene s = TalkerInNoise(60, 4.5, 10.0, line, 3);
  // The scene at a quarter of its level, so that doubling never clips.
  for (size_t m = 0; m < s.mix.size(); ++m) {
    for (size_t i = 0; i < s.mix[m].size(); ++i) {
      const bool louder = m == 1 && i >= (size_t)(1.5 * kRate) && i < (size_t)(3.5 * kRate);
      s.mix[m][i] = vx::kit::Clip(s.mix[m][i] * (louder ? 0.5 : 0.25));
    }
  }
  // Ratio gates: three microphones 1.5 dB (358 / 256), two microphones 3 dB.
  const efnn_mic_cmp_params_t p{358, 128, 512, 20, 10};
  int32_t rings3[3][EFNN_MIC_RING] = {}, rings2[3][EFNN_MIC_RING] = {};
  efnn_mic_cmp_t three{}, two{};
  for (int c = 0; c < 3; ++c) {
    three.rings[c] = rings3[c];
    two.rings[c] = rings2[c];
  }
  const int32_t frames = (int32_t)s.mix[0].size() / kHop;
  int32_t to1 = 0, to0 = 0, first1 = -1, pair1 = -1, pair0 = -1;
  std::vector<int16_t> decisions;
  for (int32_t f = 0; f < frames; ++f) {
    ef_frame_desc_t d{};
    d.channel_count = 3;
    d.block_count = 1;
    d.block_len = kHop;
    for (int c = 0; c < 3; ++c) d.ch[c] = &s.mix[c][f * kHop];
    int32_t e[3] = {};
    efnn_mic_energies(nullptr, &d, 0, e, nullptr, 3, 0);
    int16_t out[2];
    efnn_mic_compare3(&p, &three, e, 3, out);
    efnn_mic_compare2(&p, &two, e);
    decisions.push_back(out[0]);
    to1 += two.event_to_1;
    to0 += two.event_to_0;
    if (two.event_to_1) pair1 = f;
    if (two.event_to_0) pair0 = f;
    if (first1 < 0 && out[0] == 1) first1 = f;
  }
  std::printf(
      "selection: three microphones to microphone 1 at %.2f s; two microphones to 1 at "
      "%.2f s, back at %.2f s (%d and %d changes)\n",
      first1 * 0.01, pair1 * 0.01, pair0 * 0.01, to1, to0);
  // The three-microphone decision moves within half a second and holds while
  // microphone 1 is louder (with equal levels afterwards it keeps its value:
  // the counter only moves past the ratio gate).
  EXPECT_GE(first1, 150);
  EXPECT_LE(first1, 200);
  for (int32_t f = 200; f < 350; ++f) ASSERT_EQ(decisions[f], 1) << f;
  // The two-microphone state: one change each way, each within half a second.
  EXPECT_EQ(to1, 1);
  EXPECT_EQ(to0, 1);
  EXPECT_GE(pair1, 150);
  EXPECT_LE(pair1, 200);
  EXPECT_GE(pair0, 350);
  EXPECT_LE(pair0, 400);
}

TEST(EfnnSpeechQuality, NotchLowersASteadyLowBandTone) {
  // A 1 kHz tone 20 dB over white noise, 512-point spectra at 16 kHz.
  const int32_t n = (int32_t)kRate;
  std::vector<int16_t> x = vx::kit::WhiteNoise16(n, 300, 9);
  const std::vector<int16_t> tone = vx::kit::Tone(n, 1000, kRate, 3000);
  for (int32_t i = 0; i < n; ++i) x[i] = vx::kit::Clip((double)x[i] + tone[i]);
  const efnn_shaping_params_t p{0, 0, 8192, 0, 0};
  double drop_sum = 0;
  int32_t frames = 0;
  for (int32_t end = 512; end <= n; end += 1600) {
    const auto spec = vx::kit::DirectionSpectra({x}, end);
    std::vector<int32_t> power(257), out = spec[0];
    for (int32_t k = 0; k < 257; ++k) {
      const int64_t re = vxf_re16(spec[0][k]), im = vxf_im16(spec[0][k]);
      power[k] = (int32_t)std::min<int64_t>((re * re + im * im) >> 1, 0x7FFFFFFF);
    }
    efnn_tonal_notch(&p, power.data(), spec[0].data(), out.data(), 257, 0);
    for (int32_t k = 0; k < 257; ++k) {
      if (k < 6 || k > 95) {
        ASSERT_EQ(out[k], spec[0][k]) << k;
      }
    }
    auto level = [](const std::vector<int32_t>& v) {
      double e = 0;
      for (int32_t k = 31; k <= 33; ++k)
        e += std::norm(std::complex<double>(vxf_re16(v[k]), vxf_im16(v[k])));
      return e;
    };
    drop_sum += 10 * std::log10(level(spec[0]) / std::max(level(out), 1.0));
    ++frames;
  }
  const double drop = drop_sum / frames;
  std::printf("notch: the 1 kHz tone lowered by %.1f dB\n", drop);
  EXPECT_GE(drop, 10.0);
}

// The speech-state decision from the direction-sector share of a talker at
// 60 degrees (sector 0: normalised delays 25..75, about 41..76 degrees),
// simple mode with a hold of 8 frames, beside the energy detector on the same
// frames.
TEST(EfnnSpeechQuality, SpeechDecisionAgreesWithTheCleanLabels) {
  const Scene s = TalkerInNoise(60, 4.8, 10.0, Pair2cm(), 21, true);
  const std::vector<int> labels = CleanLabels(s.clean[0]);
  Features feat(4, 128);
  efnn_dir_params_t dp{};
  dp.dir_first = 4;
  dp.dir_last = 128;
  dp.mask_first = 4;
  dp.mask_last = 128;
  dp.band1_last = -1;
  dp.band2_last = -1;
  efnn_speech_params_t sp{};
  auto set16 = [&](int off, int16_t v) { memcpy(sp.bytes + off, &v, 2); };
  const int32_t never = 0x7FFFFFFF;
  memcpy(sp.bytes + 300, &never, 4);  // tonal_min
  set16(350, -1);                     // mismatch_min: every frame is graded
  set16(360, 1);                      // one sector
  set16(362, 8192);                   // sector share: half the gap per frame
  set16(364, 8192);
  set16(366, 16384);  // the slow share follows at once
  set16(368, 25);
  set16(376, 75);
  set16(386, 1 | 32);  // single-sector share, simple mode
  set16(390, 8);       // hold_frames
  set16(398, 4915);    // share_low 0.30
  set16(400, 6554);    // share_high 0.40
  auto st = std::make_unique<efnn_speech_state_t>();
  st->feature_on = 1;
  st->direction_on = 1;
  // The energy detector with its defaults on the primary microphone.
  vpb_vad_cfg_t vcfg = vpb_vad_defaults();
  vpb_vad_state_t vst{};
  std::vector<uint64_t> vmem(vpb_minstat_init(&vcfg.tracker_cfg, nullptr) / 8 + 1);
  vpb_vad_init(&vcfg, &vst, vmem.data());
  std::vector<int16_t> mag(1026, 0);
  const int16_t exps[2] = {0, 0};
  const int32_t frames = (int32_t)labels.size();
  int32_t agree = 0, agree_vad = 0, counted = 0, talk = 0, said = 0;
  for (int32_t f = 0; f < frames; ++f) {
    const int32_t end = f * kHop + 336;  // the 512-point window centred on the frame
    if (end > (int32_t)s.mix[0].size()) break;
    const auto spec = vx::kit::DirectionSpectra({s.mix[0], s.mix[1]}, end);
    const int32_t* x[2] = {spec[0].data(), spec[1].data()};
    efnn_bin_direction(&dp, feat.fs, x, mag.data(), exps);
    efnn_sector_fractions(&sp, st.get(), &dp, feat.fs);
    efnn_speech_decision(&sp, st.get(), feat.fs->in_dir_count, feat.fs);
    vpb_vad_update(&vcfg, &vst,
                   vx_energy_scaled(&s.mix[0][f * kHop], &s.mix[0][f * kHop], kHop, 204), 1);
    if (f < 100) continue;  // the first second: trackers settle
    ++counted;
    agree += (st->speech == 1) == (labels[f] == 1);
    talk += labels[f];
    said += st->speech == 1;
    agree_vad += (vst.active != 0) == (labels[f] == 1);
  }
  std::printf(
      "speech decision: %.1f %% of %d frames agree with the clean labels (%d talk, %d "
      "decided speech); energy detector %.1f %%\n",
      100.0 * agree / counted, counted, talk, said, 100.0 * agree_vad / counted);
  // Both kinds of frames are present in fair numbers.
  EXPECT_GT(talk, counted / 4);
  EXPECT_LT(talk, counted * 3 / 4);
  EXPECT_GE(agree, counted * 85 / 100);
}

}  // namespace
