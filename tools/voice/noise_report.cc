// Noise-estimation report: white noise at 16 kHz with a +10 dB step at 4 s,
// and the same noise under read speech at 5 dB SNR, through the
// minimum-statistics tracker and the minima-controlled update (512-point
// analysis, hop 256). Writes noise_<scene>.tsv into the output folder: time,
// then per band (500-1000, 1500-2000, 3500-4000, 6500-7000 Hz) the true noise
// level and both estimates in dB; prints the mean error per band after the
// tracker's window.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "voice/vx_signal_kit.h"
#include "vpb_noise.h"

namespace {

namespace kit = vx::kit;
// The hop is half the window, and 257 bins are N/2 + 1, from 0 to 8 kHz in steps of 31.25 Hz.
constexpr int kN = 512, kHop = 256, kBins = 257;
// Bin 16 lies at 16 * 16000 / 512 = 500 Hz, and its band ends just below bin 32, at 1000 Hz.
constexpr int kBands[4] = {16, 48, 112, 208};  // first bin of each 16-bin band

// Takes a direct DFT of every whole Hann-windowed frame; input shorter than 512 samples gives no
// frames.
std::vector<std::vector<double>> Periodograms(const std::vector<double>& x) {
  std::vector<double> w(kN), c(kN), s(kN);
  for (int i = 0; i < kN; ++i) {
    w[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / kN);
    c[i] = std::cos(2 * M_PI * i / kN);
    s[i] = std::sin(2 * M_PI * i / kN);
  }
  std::vector<std::vector<double>> out;
  for (size_t at = 0; at + kN <= x.size(); at += kHop) {
    std::vector<double> p(kBins);
    for (int k = 0; k < kBins; ++k) {
      double re = 0, im = 0;
      for (int i = 0; i < kN; ++i) {
        // The sine and cosine repeat every 512 steps, so the phase can wrap into the tables: k =
        // 3, i = 200 reads entry 600 - 512 = 88.
        const int j = (k * i) % kN;
        re += x[at + i] * w[i] * c[j];
        im -= x[at + i] * w[i] * s[j];
      }
      // The squared window sums to 192, so white noise of variance 90000 averages 90000 * 192 /
      // 4096, about 4219 per bin. That leaves little to lose when the values are later cut to
      // integers.
      p[k] = (re * re + im * im) / 4096.0;
    }
    out.push_back(p);
  }
  return out;
}

// Averages power over 16 bins before taking the logarithm. The small offset keeps an all-zero band
// finite, at -90 dB.
double BandDb(const std::vector<double>& v, int b0) {
  double s = 0;
  for (int k = b0; k < b0 + 16; ++k) s += v[k];
  return 10 * std::log10(s / 16 + 1e-9);
}

// `step` is the frame index where the noise level changes, not a sample index. The noise must give
// as many frames as the input, because its averages are written into a table sized by the input.
void Scene(const std::string& out, const char* name, const std::vector<double>& input,
           const std::vector<double>& noise, size_t step) {
  const auto in = Periodograms(input), nz = Periodograms(noise);
  // The true noise spectrum: the noise alone, averaged over each stationary part.
  std::vector<std::vector<double>> truth(in.size(), std::vector<double>(kBins, 0.0));
  for (int part = 0; part < 2; ++part) {
    // With step equal to the frame count the second part is empty, its loops do not run, and one
    // average covers the whole signal.
    const size_t a = part ? step : 0, b = part ? nz.size() : step;
    std::vector<double> m(kBins, 0.0);
    for (size_t i = a; i < b; ++i)
      for (int k = 0; k < kBins; ++k) m[k] += nz[i][k] / (double)(b - a);
    for (size_t i = a; i < b; ++i) truth[i] = m;
  }
  const vpb_minstat_cfg_t cfg = vpb_minstat_defaults(0, kBins - 1);
  std::vector<uint64_t> tmem((vpb_minstat_init(&cfg, nullptr) + 7) / 8);
  vpb_minstat_init(&cfg, tmem.data());
  auto* tr = reinterpret_cast<vpb_minstat_state_t*>(tmem.data());
  static vpb_ns_cfg_t mc{};
  vpb_mcra_defaults(&mc);
  // The MCRA state gets no init call here; it starts from this zero fill.
  std::vector<uint64_t> mmem(sizeof(vpb_mcra_state_t) / 8 + 1400, 0);
  auto* mr = reinterpret_cast<vpb_mcra_state_t*>(mmem.data());
  const std::string path = out + "/noise_" + name + ".tsv";
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::perror(path.c_str());
    return;
  }
  std::fprintf(f, "time");
  for (int b0 : kBands) {
    const int lo = b0 * 16000 / kN;
    std::fprintf(f, "\ttrue_%d\ttracker_%d\tmcra_%d", lo, lo, lo);
  }
  std::fprintf(f, "\n");
  double err_t[4] = {}, err_m[4] = {};
  int counted = 0;
  std::vector<int32_t> p(kBins);
  std::vector<double> et(kBins), em(kBins);
  for (size_t i = 0; i < in.size(); ++i) {
    // The cap comes before the cast because converting a double beyond the int32 range is
    // undefined.
    for (int k = 0; k < kBins; ++k) p[k] = (int32_t)std::fmin(in[i][k], 2147483647.0);
    // Both estimators get the same integer spectrum. The i == 0 argument is true on the first
    // frame only.
    vpb_minstat_process(&cfg, tr, p.data(), 0, 0, i == 0, 16);
    vpb_mcra_update(&mc, mr, p.data(), 0, 0, kBins, 0, 0);
    for (int k = 0; k < kBins; ++k) {
      // Each estimate is an integer array with one shared exponent: 8438 with exponent 1 stands
      // for 4219. Dividing by the power of two brings it to the scale of the true spectrum.
      et[k] = tr->noise[k] / std::ldexp(1.0, tr->e_noise);
      em[k] = mr->noise_psd[k] / std::ldexp(1.0, mr->e_noise_psd);
    }
    std::fprintf(f, "%.3f", (double)i * kHop / 16000.0);
    // Skips the start and the stretch after the step. With step 250, frames 213 to 249 and those
    // from 475 on count; with the step at the end, all from 213 on.
    const bool settled = i > (size_t)(8 * 24 + 20) && (i < step || i > step + 8 * 24 + 32);
    for (int b = 0; b < 4; ++b) {
      const double t = BandDb(truth[i], kBands[b]), a = BandDb(et, kBands[b]),
                   m = BandDb(em, kBands[b]);
      std::fprintf(f, "\t%.2f\t%.2f\t%.2f", t, a, m);
      // The errors keep their sign, so a positive mean is an estimate above the true level, and
      // errors of opposite sign cancel.
      if (settled) err_t[b] += a - t, err_m[b] += m - t;
    }
    counted += settled;
    std::fprintf(f, "\n");
  }
  std::fclose(f);
  std::printf("%s: mean error after the window (tracker / MCRA, dB):", name);
  for (int b = 0; b < 4; ++b)
    std::printf("  %d Hz %+.2f / %+.2f", kBands[b] * 16000 / kN, err_t[b] / counted,
                err_m[b] / counted);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : ".";
  const int32_t n = 9 * 16000, at = 4 * 16000;
  std::vector<double> white = kit::WhiteNoise(n, 11);
  // An amplitude factor of sqrt(10) is ten times the power, the 10 dB step. It falls on sample
  // 64000, which is frame 250 at a hop of 256.
  for (int32_t i = 0; i < n; ++i) white[i] *= i < at ? 300.0 : 300.0 * std::sqrt(10.0);
  Scene(out, "step", white, white, (size_t)(at / kHop));
  const std::vector<int16_t> speech = kit::RenderedSpeech("male", 16000);
  // Without rendered speech this scene is skipped and the program still returns 0.
  if (!speech.empty()) {
    const kit::Mix mix = kit::MixAtSnr(speech, kit::WhiteNoise((int32_t)speech.size(), 21), 5.0);
    const std::vector<double> noisy(mix.mix.begin(), mix.mix.end());
    // Passing the noise's own frame count as the step treats it as stationary throughout.
    Scene(out, "speech", noisy, mix.noise, Periodograms(mix.noise).size());
  }
  return 0;
}
