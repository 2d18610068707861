// Delay-and-sum / delay-and-subtract beam filters for the beam scan.
#include "voice/vx_beam_filters.h"

#include <cmath>

namespace vx::kit {

namespace {

constexpr double kSound = 343.0;
constexpr double kCentre = 15.5;
constexpr double kBandHz = 2000.0;  // low-pass edge of every filter

// h[j] for tap j (tap 31 multiplies the newest sample): lag n = 31 - j.
void Delay(double delay, double gain, double rate, int16_t* c) {
  const double b = 2 * kBandHz / rate;
  for (int32_t j = 0; j < EFNN_BEAM_TAPS; ++j) {
    const double n = EFNN_BEAM_TAPS - 1 - j;
    const double t = (n - kCentre - delay) * b;
    const double sinc = b * (std::fabs(t) < 1e-9 ? 1.0 : std::sin(M_PI * t) / (M_PI * t));
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (n + 0.5) / EFNN_BEAM_TAPS);
    const double v = std::lround(gain * sinc * w * 32768.0);
    c[j] = (int16_t)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
  }
}

}  // namespace

void DesignBeamFilters(const std::vector<std::pair<double, double>>& mics, double rate,
                       int16_t (*coefs)[EFNN_BEAM_FILTERS][EFNN_BEAM_TAPS]) {
  for (int32_t b = 0; b < EFNN_BEAMS; ++b) {
    const double th = BeamLookDeg(b) * M_PI / 180.0;
    const double ux = std::cos(th), uy = std::sin(th);
    // Arrival times (samples) relative to the origin: earlier for a microphone
    // further along the look direction.
    const double t0 = -(mics[0].first * ux + mics[0].second * uy) / kSound * rate;
    const double t1 = -(mics[1].first * ux + mics[1].second * uy) / kSound * rate;
    // Delays that align both: t0 + a0 = t1 + a1, a0 = -a1.
    const double a0 = (t1 - t0) / 2, a1 = -a0;
    const bool last = b == EFNN_BEAMS - 1;
    const double d[4] = {last ? a1 : a0, last ? a0 : a1, last ? a1 : a0, last ? a0 : a1};
    // Target: both halves added; reference: the microphone-1 half negated.
    const double g[4] = {0.5, 0.5, last ? -0.5 : 0.5, last ? 0.5 : -0.5};
    for (int32_t f = 0; f < EFNN_BEAM_FILTERS; ++f) Delay(d[f], g[f], rate, coefs[b][f]);
  }
}

}  // namespace vx::kit
