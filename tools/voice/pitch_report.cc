// Pitch report: read speech of the voice kit at 16 kHz (two voices) through
// the harmonic-product pitch tracker, 512-point spectra every 20 ms. Writes
// into the output folder pitch_<voice>_spec.tsv (time, frequency, level in
// dB: the spectrogram) and pitch_<voice>_f0.tsv (time, tracked pitch in Hz
// of the voiced frames); prints the share of voiced frames.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mm_pitch.h"
#include "voice/vx_signal_kit.h"

namespace {

constexpr int kN = 512, kHop = 320, kBins = 257;
constexpr double kRate = 16000.0;

mm_pitch_params_t Params() {
  mm_pitch_params_t p{};
  p.lag_limit = 42;
  p.history_len = 100;
  p.record_min = 1 << 29;
  p.level_offset = -(1 << 28);
  p.level_top = -118000000;
  p.tracker_cfg = vpb_minstat_defaults(0, 0);
  p.voiced_min = 1288490189;  // as the pitch quality test: steady pink noise stays unvoiced
  p.unvoiced_max = 1 << 28;
  return p;
}

bool Voice(const std::string& out, const std::string& voice) {
  std::vector<int16_t> x = vx::kit::RenderedSpeech(voice, 16000);
  if (x.empty()) {
    std::fprintf(stderr,
                 "pitch_report: no %s speech rendered, the kit's synthetic speech instead\n",
                 voice.c_str());
    x = vx::kit::Speech(8 * 16000, kRate, voice == "male" ? 1 : 2);
  }
  const auto p = Params();
  std::vector<uint64_t> mem(mm_pitch_init(&p, nullptr, 0, kN) / 8 + 1);
  auto* st = reinterpret_cast<mm_pitch_t*>(mem.data());
  mm_pitch_init(&p, st, 0, kN);
  std::vector<double> w(kN), c(kN), s(kN);
  for (int i = 0; i < kN; ++i) {
    w[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / kN);
    c[i] = std::cos(2 * M_PI * i / kN);
    s[i] = std::sin(2 * M_PI * i / kN);
  }
  FILE* spec = std::fopen((out + "/pitch_" + voice + "_spec.tsv").c_str(), "w");
  FILE* f0 = std::fopen((out + "/pitch_" + voice + "_f0.tsv").c_str(), "w");
  if (spec == nullptr || f0 == nullptr) return false;
  std::fprintf(f0, "time\tf0\n");
  int32_t frames = 0, voiced = 0;
  std::vector<int16_t> mag(kBins);
  for (size_t at = 0; at + kN <= x.size(); at += kHop, ++frames) {
    const double t = (at + kN / 2) / kRate;
    for (int k = 0; k < kBins; ++k) {
      double re = 0, im = 0;
      for (int i = 0; i < kN; ++i) {
        const int j = (k * i) % kN;
        re += x[at + i] * w[i] * c[j];
        im -= x[at + i] * w[i] * s[j];
      }
      const double m = std::sqrt(re * re + im * im) / 256.0;
      mag[k] = (int16_t)(m > 32767 ? 32767 : m);
      std::fprintf(spec, "%.3f\t%.1f\t%.1f\n", t, k * kRate / kN, 20 * std::log10(m + 1.0));
    }
    std::fprintf(spec, "\n");
    mm_pitch_analyse(&p, st, mag.data(), mag.data(), 0);
    mm_pitch_track(&p, st);
    if (st->voiced == 1) {
      ++voiced;
      // Rows 1..5 read the multiples of bin lag + 1: the lag's fundamental.
      std::fprintf(f0, "%.3f\t%.1f\n", t, (st->lag + 1) * kRate / kN);
    }
  }
  std::fclose(spec);
  std::fclose(f0);
  std::printf("%s: %d frames, %d voiced (%.0f %%)\n", voice.c_str(), frames, voiced,
              frames ? 100.0 * voiced / frames : 0.0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: voice_pitch_report OUT_DIR\n");
    return 2;
  }
  for (const char* v : {"male", "female"}) {
    if (!Voice(argv[1], v)) {
      std::fprintf(stderr, "pitch_report: cannot write into %s\n", argv[1]);
      return 1;
    }
  }
  return 0;
}
