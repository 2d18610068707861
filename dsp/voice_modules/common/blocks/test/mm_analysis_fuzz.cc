// Fuzz target of the pitch and noise analysis on tuning from outside: the
// input's first 256 bytes are the feature-set tuning (level difference,
// tracker settings, tonal settings), then the roll-off and band-marking
// settings, then the transform size and wide flag; the rest is cycled into
// the frames' spectra. The level trackers keep a valid configuration (their
// own set-up is fuzzed with the noise estimation).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mm_pitch.h"

namespace {

struct Input {
  uint8_t tuning[256];
  mm_rolloff_params_t rolloff;
  mm_band_mark_params_t band;
  mm_harm_params_a_t harm_a;
  mm_harm_params_b_t harm_b;
  int16_t fft_size;
  int16_t wide;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{};
  if (size > 0) memcpy(&in, data, size < sizeof(in) ? size : sizeof(in));
  const uint8_t* rest = size > sizeof(in) ? data + sizeof(in) : nullptr;
  const size_t rest_n = size > sizeof(in) ? size - sizeof(in) : 0;

  auto* pitch = reinterpret_cast<mm_pitch_params_t*>(in.tuning + 32);
  pitch->tracker_cfg = vpb_minstat_defaults(0, 0);
  vpb_minstat_cfg_t* flux_cfg = reinterpret_cast<vpb_minstat_cfg_t*>(in.tuning + 204);
  flux_cfg[0] = flux_cfg[1] = vpb_minstat_defaults(0, 0);
  const int32_t wide = in.wide & 1;

  const int32_t bytes = mm_analysis_init(in.tuning, nullptr, wide, in.fft_size);
  if (bytes <= 0 || bytes > (1 << 20)) return 0;
  std::vector<uint64_t> mem((size_t)bytes / 8 + 1);
  auto* a = reinterpret_cast<mm_analysis_state_t*>(mem.data());
  if (mm_analysis_init(in.tuning, a, wide, in.fft_size) != 0) return 0;

  auto* ef = reinterpret_cast<efnn_feature_params_t*>(in.tuning);
  const int32_t ef_bytes = efnn_feature_set_init(ef, nullptr, wide, in.fft_size);
  std::vector<uint64_t> ef_mem((size_t)ef_bytes / 8 + 1);
  efnn_feature_set_init(ef, reinterpret_cast<efnn_feature_set_t*>(ef_mem.data()), wide,
                        in.fft_size);

  std::vector<int16_t> spec(2 * 513, 0);
  std::vector<int32_t> powers(2 * 513, 0), out(513, 0);
  const auto* tonal = reinterpret_cast<const mm_tonal_params_t*>(in.tuning + 160);
  const int16_t exps[2] = {(int16_t)(in.wide >> 8), (int16_t)(in.fft_size & 15)};
  for (int32_t frame = 0; frame < 4; ++frame) {
    for (size_t k = 0; k < spec.size(); ++k) {
      spec[k] = rest_n ? (int16_t)(rest[(2 * k + frame) % rest_n] << 7) : 0;
      powers[k] = spec[k] * spec[k];
    }
    for (mm_pitch_t* t : a->pitch) {
      mm_pitch_analyse(pitch, t, spec.data(), spec.data(), exps[0]);
      mm_pitch_track(pitch, t);
    }
    mm_pitch_confidence(pitch, a->pitch[0], a->pitch[0]->histo);
    mm_harmonic_mark(pitch, a->pitch[0], a->pitch[1], spec.data());
    mm_tonal_mark(tonal, a->pitch[1], nullptr, exps[1], spec.data(), in.fft_size);
    mm_flux_update(reinterpret_cast<const mm_flux_params_t*>(&in.harm_b), a->pitch[0], flux_cfg,
                   a->flux, exps[1], spec.data());
    mm_rolloff_capture(&in.rolloff, a->pitch[0], a->rolloff, powers.data(), spec.data(), exps);
    mm_band_mark(&in.band, a->rolloff, powers.data(), spec.data(), exps[1]);
    mm_harm_bands(&in.harm_a, a->noise_floor, a->pitch[3], a->pitch[2]);
    mm_harm_gains(a->pitch[1], &in.harm_a, &in.harm_b, a->noise_floor, frame & 1, 160, frame & 1);
    mm_harm_apply(a->noise_floor->gain_smooth, out.data(), a->pitch[1]->bins);
  }
  return 0;
}
