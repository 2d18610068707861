// Harmonic regeneration report: a synthetic vowel (150 Hz) and the kit's read
// speech in the voices whose pitch lies in the stage's range (male_high and
// female_us, 140 to 240 Hz) at 16 kHz, three harmonics between 1 and 2.5 kHz
// taken out of every voiced frame, through the EF tonal stage (512-point
// frames every 10 ms, default tuning with the envelope fit). Writes into the
// output folder regen_<name>_{full,gaps,regen}.wav (before the gaps, with
// them, after the stage) and prints per signal the frames in mode 4, the
// mean level of the removed harmonics before and after, and for the mode-4
// frames each removed harmonic's level after the stage (the largest bin
// within one bin of k x f0) against its level in the full signal there.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "efnn_tonal.h"
#include "voice/vx_signal_kit.h"
#include "vpb_blocks.h"
#include "vx_fixed.h"

namespace {

constexpr int kN = 512, kHop = 160, kBins = 257;

struct Stage {
  efnn_tonal_cfg_t cfg;
  std::vector<uint64_t> mem, scratch;
  efnn_tonal_state_t* st;
  explicit Stage(uint32_t extra) {
    efnn_tonal_cfg_defaults(&cfg);
    cfg.features |= extra;
    mem.assign((size_t)efnn_tonal_init(&cfg, nullptr, 0) / 8 + 1, 0);
    scratch.assign(EFNN_TONAL_SCRATCH_BYTES / 8, 0);
    efnn_tonal_init(&cfg, mem.data(), (int32_t)mem.size() * 8);
    st = reinterpret_cast<efnn_tonal_state_t*>(mem.data());
  }
  int Run(std::vector<int32_t>* spec) {
    const int slot = st->cur;
    efnn_tonal_process(&cfg, st, spec->data(), nullptr, spec->data(), kBins, nullptr, nullptr,
                       scratch.data());
    return static_cast<const efnn_tonal_frame_t*>(st->frames)[slot].mode;
  }
  const efnn_pitch_record_t& Pitch(int slot) const {
    return static_cast<const efnn_pitch_record_t*>(st->pitch)[slot];
  }
};

double Level(const std::vector<int32_t>& s, int k) {
  return std::hypot((double)s[2 * k], (double)s[2 * k + 1]);
}

void Signal(const std::string& out, const std::string& name, const std::vector<int16_t>& x) {
  const int frames = (int)x.size() / kHop;
  std::vector<int16_t> hist_a(kN - kHop, 0), hist_b(kN - kHop, 0), hist_c(kN - kHop, 0);
  std::vector<int32_t> ola_a(kN, 0), ola_b(kN, 0), ola_c(kN, 0);
  std::vector<int32_t> sa(VPB_ANALYSIS_SCRATCH_WORDS), ss(VPB_SYNTHESIS_SCRATCH_WORDS);
  Stage pitch(0), regen(1u << 1);
  vx::kit::Wav full{16000, 1, {}}, gaps{16000, 1, {}}, rebuilt{16000, 1, {}};
  int mode4 = 0, gapped = 0, gapped_frames = 0, gapped_mode4 = 0;
  double db_gap = 0, db_regen = 0;
  std::vector<double> regen_db;  // the removed harmonics of the mode-4 frames
  std::vector<int16_t> y(kHop);
  for (int f = 0; f < frames; ++f) {
    std::vector<int32_t> spec(2 * kBins), packed(kBins);
    int16_t e = 0;
    vpb_frame_analysis(hist_a.data(), x.data() + f * kHop, kHop, spec.data(), &e, kN, 1, sa.data());
    // The pitch of the full frame (a stage of its own) places the gaps.
    std::vector<int32_t> probe = spec;
    const int slot = pitch.st->cur;
    pitch.Run(&probe);
    const efnn_pitch_record_t& p = pitch.Pitch(slot);
    std::vector<int32_t> holed = spec;
    std::vector<int> removed;
    if (p.found && p.f0 > 0) {
      const double f0_bins = p.f0 / 128.0;
      for (int h = 1; h * f0_bins * 31.25 < 2500.0 && removed.size() < 3; ++h) {
        if (h * f0_bins * 31.25 > 1000.0 && h % 2 == 0) removed.push_back(h);
      }
      for (int h : removed) {
        const int c = (int)std::lround(h * f0_bins);
        for (int k = c - 2; k <= c + 2; ++k) holed[2 * k] = holed[2 * k + 1] = 0;
      }
    }
    std::vector<int32_t> out = holed;
    const int mode = regen.Run(&out);
    if (mode == 4) ++mode4;
    if (!removed.empty()) {
      ++gapped_frames;
      if (mode == 4) ++gapped_mode4;
      const double f0_bins = p.f0 / 128.0;
      for (int h : removed) {
        const int c = (int)std::lround(h * f0_bins);
        const double ref = Level(spec, c) + 1;
        db_gap += 20 * std::log10((Level(holed, c) + 1) / ref);
        db_regen += 20 * std::log10((Level(out, c) + 1) / ref);
        if (mode == 4) {
          const double at = h * f0_bins;
          double before = 0, after = 0;
          for (int k = (int)std::ceil(at - 1); k <= (int)std::floor(at + 1); ++k) {
            before = std::max(before, Level(spec, k));
            after = std::max(after, Level(out, k));
          }
          regen_db.push_back(20 * std::log10((after + 1) / (before + 1)));
        }
        ++gapped;
      }
    }
    const std::vector<int32_t>* views[3] = {&spec, &holed, &out};
    std::vector<int32_t>* olas[3] = {&ola_a, &ola_b, &ola_c};
    vx::kit::Wav* wavs[3] = {&full, &gaps, &rebuilt};
    for (int v = 0; v < 3; ++v) {
      for (int k = 0; k < kBins; ++k)
        packed[k] = vx_pack_q15x2((*views[v])[2 * k], (*views[v])[2 * k + 1]);
      vpb_frame_synthesis(olas[v]->data(), packed.data(), e, y.data(), kHop, kN, 1, ss.data());
      wavs[v]->samples.insert(wavs[v]->samples.end(), y.begin(), y.end());
    }
  }
  std::sort(regen_db.begin(), regen_db.end());
  const double median = regen_db.empty() ? 0.0 : regen_db[regen_db.size() / 2];
  const auto near =
      std::count_if(regen_db.begin(), regen_db.end(), [](double d) { return std::abs(d) < 6.0; });
  const auto low =
      std::count_if(regen_db.begin(), regen_db.end(), [](double d) { return d <= -6.0; });
  vx::kit::WriteWav(out + "/regen_" + name + "_full.wav", full);
  vx::kit::WriteWav(out + "/regen_" + name + "_gaps.wav", gaps);
  vx::kit::WriteWav(out + "/regen_" + name + "_regen.wav", rebuilt);
  std::printf(
      "%-13s %5d frames, %5d in mode 4; %d frames with gaps, %d of them in mode 4; "
      "removed harmonics: %5d, mean level %.1f dB with the gaps, %.1f dB after the stage "
      "(against the full signal)\n",
      name.c_str(), frames, mode4, gapped_frames, gapped_mode4, gapped,
      gapped ? db_gap / gapped : 0.0, gapped ? db_regen / gapped : 0.0);
  std::printf(
      "        in the mode-4 frames: median %.1f dB; of %d, %d within 6 dB, %d lower, %d higher\n",
      median, (int)regen_db.size(), (int)near, (int)low, (int)(regen_db.size() - near - low));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : ".";
  std::vector<int16_t> vowel(4 * 16000);
  for (size_t t = 0; t < vowel.size(); ++t) {
    double v = 0;
    for (int h = 1; h * 150.0 < 3900.0; ++h) {
      v += 3000.0 / (1.0 + std::pow(h * 150.0 / 800.0, 2)) *
           std::cos(2 * M_PI * h * 150.0 * (double)t / 16000.0 + 0.9 * h);
    }
    vowel[t] = (int16_t)std::lround(v);
  }
  Signal(out, "vowel", vowel);
  for (const char* voice : {"male_high", "female_us"}) {
    std::vector<int16_t> speech = vx::kit::RenderedSpeech(voice, 16000);
    if (speech.empty()) {
      std::fprintf(stderr,
                   "regen_report: no rendered speech, the kit's synthetic speech instead\n");
      speech = vx::kit::Speech(8 * 16000, 16000.0, 1);
    }
    Signal(out, std::string("speech_") + voice, speech);
  }
  return 0;
}
