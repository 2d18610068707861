// Speech and direction report: a talker at 120 degrees (beam 4) speaking
// 0.7 s and pausing 0.5 s in turn, diffuse noise 10 dB below, two
// microphones 2 cm apart at 16 kHz, 10 ms frames. Per frame the beam scan,
// the per-bin directions on 512-point spectra, the sector share and the
// speech-state decision, and the energy detector beside it. Writes into the
// output folder speech_frames.tsv (time, clean label, decision, energy
// detector, selected beam, median angle of the bins 1..4 kHz) and
// speech_angles.tsv (time, frequency, angle: the per-bin angles); prints the
// agreement with the clean labels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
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
constexpr double kDeg = 120;

}  // namespace

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : ".";
  const std::vector<std::pair<double, double>> mics = {{0.01, 0.0}, {-0.01, 0.0}};
  // The scene.
  const int32_t n = (int32_t)(8 * kRate);
  std::vector<int16_t> talker = vx::kit::Voiced(n, kRate, 21);
  const int32_t on = (int32_t)(0.7 * kRate), period = (int32_t)(1.2 * kRate), ramp = 320;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = i % period;
    double g = t < on ? 1.0 : 0.0;
    if (t < ramp) g = 0.5 - 0.5 * std::cos(M_PI * t / ramp);
    if (t >= on - ramp && t < on) g = 0.5 - 0.5 * std::cos(M_PI * (on - t) / ramp);
    talker[i] = (int16_t)std::lround(talker[i] * g);
  }
  const auto clean = vx::kit::OntoMics(talker, kRate, kDeg, mics);
  double ps = 0;
  for (int16_t v : clean[0]) ps += (double)v * v;
  ps /= (double)clean[0].size();
  const auto noise =
      vx::kit::DiffuseNoise((int32_t)clean[0].size(), kRate, mics, std::sqrt(ps / 10), 28);
  std::vector<std::vector<int16_t>> mix(2, std::vector<int16_t>(clean[0].size()));
  for (int m = 0; m < 2; ++m) {
    for (size_t i = 0; i < mix[m].size(); ++i)
      mix[m][i] = vx::kit::Clip((double)clean[m][i] + noise[m][i]);
  }
  const int32_t frames = (int32_t)mix[0].size() / kHop;
  // Clean labels: within 15 dB of the loudest tenth of the talker's frames.
  std::vector<double> fp(frames);
  for (int32_t f = 0; f < frames; ++f) {
    double e = 0;
    for (int32_t i = 0; i < kHop; ++i) e += (double)clean[0][f * kHop + i] * clean[0][f * kHop + i];
    fp[f] = e / kHop;
  }
  std::vector<double> sorted = fp;
  std::sort(sorted.begin(), sorted.end());
  const double top = sorted[sorted.size() * 9 / 10];

  // The beam scan: seven beams, one-bin floor trackers seeded at 256.
  auto beam = std::make_unique<efnn_beam_t>();
  efnn_beam_params_t bp{};
  bp.energy_gate = 2000;
  bp.tracker_cfg_beam = vpb_vad_defaults().tracker_cfg;
  bp.beam_count = EFNN_BEAMS;
  bp.score_min = 300;
  bp.score_shift = 6;
  static int16_t hist[EFNN_BEAMS][EFNN_BEAM_FILTERS][EFNN_BEAM_TAPS - 1];
  static uint64_t trk[EFNN_BEAMS][512];
  static uint64_t scratch[EFNN_BEAM_SCRATCH_BYTES(kHop) / 8 + 1];
  for (int b = 0; b < EFNN_BEAMS; ++b) {
    for (int f = 0; f < EFNN_BEAM_FILTERS; ++f) beam->fir_hist[b][f] = hist[b][f];
    vpb_minstat_init(&bp.tracker_cfg_beam, trk[b]);
    beam->beam_tracker[b] = reinterpret_cast<vpb_minstat_state_t*>(trk[b]);
    const int32_t seed = 256;
    vpb_minstat_reset(&bp.tracker_cfg_beam, beam->beam_tracker[b], &seed, 0);
  }
  vx::kit::DesignBeamFilters(mics, kRate, beam->fir_coefs);
  // The feature set (delay factors for 2 cm at 16 kHz) and the direction settings.
  efnn_feature_params_t fpar{};
  fpar.bin_hz_scale = 59;
  fpar.delay_gain = 32380;
  fpar.dir_first = fpar.mask_first = 4;
  fpar.dir_last = fpar.mask_last = 128;
  std::vector<uint64_t> fmem(efnn_feature_set_init(&fpar, nullptr, 0, 512) / 8 + 1);
  auto* fs = reinterpret_cast<efnn_feature_set_t*>(fmem.data());
  efnn_feature_set_init(&fpar, fs, 0, 512);
  efnn_dir_params_t dp{};
  dp.dir_first = dp.mask_first = 4;
  dp.dir_last = dp.mask_last = 128;
  dp.band1_last = dp.band2_last = -1;
  // Speech decision: the share of sector 0 (delays -75..-25, the talker's side), simple mode.
  efnn_speech_params_t sp{};
  auto set16 = [&](int off, int16_t v) { std::memcpy(sp.bytes + off, &v, 2); };
  const int32_t never = 0x7FFFFFFF;
  std::memcpy(sp.bytes + 300, &never, 4);
  set16(350, -1);
  set16(360, 1);
  set16(362, 8192);
  set16(364, 8192);
  set16(366, 16384);
  set16(368, -75);
  set16(376, -25);
  set16(386, 1 | 32);
  set16(390, 8);
  set16(398, 4915);
  set16(400, 6554);
  auto st = std::make_unique<efnn_speech_state_t>();
  st->feature_on = st->direction_on = 1;
  vpb_vad_cfg_t vcfg = vpb_vad_defaults();
  vpb_vad_state_t vst{};
  std::vector<uint64_t> vmem(vpb_minstat_init(&vcfg.tracker_cfg, nullptr) / 8 + 1);
  vpb_vad_init(&vcfg, &vst, vmem.data());

  FILE* ff = std::fopen((out + "/speech_frames.tsv").c_str(), "w");
  FILE* fa = std::fopen((out + "/speech_angles.tsv").c_str(), "w");
  if (ff == nullptr || fa == nullptr) {
    std::fprintf(stderr, "speech_report: cannot write into %s\n", out.c_str());
    return 1;
  }
  std::vector<int16_t> mag(1026, 0);
  const int16_t exps[2] = {0, 0};
  int32_t counted = 0, agree = 0, agree_vad = 0, on_beam = 0;
  for (int32_t f = 0; f < frames; ++f) {
    const int32_t end = f * kHop + 336;
    if (end > (int32_t)mix[0].size()) break;
    const int16_t* m[2] = {&mix[0][f * kHop], &mix[1][f * kHop]};
    beam->scan_ref_level = 1 << 20;
    efnn_beam_scan(&bp, beam.get(), scratch, sizeof(scratch), m, kHop);
    const auto spec = vx::kit::DirectionSpectra(mix, end);
    const int32_t* x[2] = {spec[0].data(), spec[1].data()};
    efnn_bin_direction(&dp, fs, x, mag.data(), exps);
    efnn_sector_fractions(&sp, st.get(), &dp, fs);
    efnn_speech_decision(&sp, st.get(), fs->in_dir_count, fs);
    vpb_vad_update(&vcfg, &vst, vx_energy_scaled(m[0], m[0], kHop, 204), 1);
    std::vector<int16_t> a;
    for (int32_t k = 4; k <= 128; ++k) {
      std::fprintf(fa, "%.2f\t%.0f\t%d\n", f * 0.01, k * kRate / 512, fs->bin_angle[k]);
      if (k >= 32 && fs->bin_mask[k] == 1) a.push_back(fs->bin_angle[k]);
    }
    std::fprintf(fa, "\n");
    std::nth_element(a.begin(), a.begin() + a.size() / 2, a.end());
    const int label = fp[f] > top / std::pow(10.0, 1.5) ? 1 : 0;
    std::fprintf(ff, "%.2f\t%d\t%d\t%d\t%d\t%d\n", f * 0.01, label, st->speech == 1,
                 vst.active != 0, beam->selected, a.empty() ? -1 : a[a.size() / 2]);
    if (f >= 100) {
      ++counted;
      agree += (st->speech == 1) == (label == 1);
      agree_vad += (vst.active != 0) == (label == 1);
      on_beam += beam->selected == 4;
    }
  }
  std::fclose(ff);
  std::fclose(fa);
  std::printf(
      "talker at %.0f degrees, diffuse noise 10 dB below, 2 microphones 2 cm apart, 16 kHz\n",
      kDeg);
  std::printf(
      "speech decision agrees with the clean labels on %.1f %% of %d frames (energy "
      "detector %.1f %%)\n",
      100.0 * agree / counted, counted, 100.0 * agree_vad / counted);
  std::printf("beam 4 selected on %.1f %% of the frames after the first second\n",
              100.0 * on_beam / counted);
  return 0;
}
