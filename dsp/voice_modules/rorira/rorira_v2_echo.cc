// The spectral echo suppressor of the RORIRA V2 chain. The far reference's
// bands 0 and 1 are analysed like the near channel's; per bin the echo power
// is estimated from the power spectra of the last few far frames through a
// power coupling per frame and bin, which a normalised LMS on powers adapts
// while the far end plays. The gain takes the (over-estimated) echo power off
// the near power, at most down to a floor; it falls at once and recovers over
// a few frames.
#include <cstring>

#include "rorira_v2_chain.h"

namespace {

constexpr int32_t kUnity = 32767;                // gains are Q15
constexpr int32_t kGainFloor = 1036;             // -30 dB
constexpr int32_t kOverEstimate = 2;             // echo power taken off twice
constexpr int32_t kStep = 8192;                  // 0.25 (Q15) of the normalised error
constexpr int32_t kCouplingMax = 4 << 12;        // Q12
constexpr int64_t kFarFloor = INT64_C(1) << 22;  // far power of a playing far end
constexpr int16_t kHangover = 10;                // frames

int64_t Shift64(int64_t v, int32_t s) {
  if (s <= 0) return s <= -63 ? 0 : v >> -s;
  if (s >= 62) return v == 0 ? 0 : INT64_C(1) << 62;
  const int64_t lim = (INT64_C(1) << 62) >> s;
  return v >= lim ? INT64_C(1) << 62 : v << s;
}

int16_t Sat16(int64_t v) {
  return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

// The power of a packed bin (value m 2^(e - 15)) at the absolute scale of
// the transform; a 16-bit frame keeps it under 2^45.
int64_t BinPower(int32_t w, int16_t exponent) {
  const int64_t re =
      Shift64(static_cast<int16_t>(static_cast<uint32_t>(w) & 0xFFFFu), exponent - 15 + 8);
  const int64_t im =
      Shift64(static_cast<int16_t>(static_cast<uint32_t>(w) >> 16), exponent - 15 + 8);
  return (re * re + im * im) >> 16;
}

}  // namespace

void rorira_v2_echo_suppress(rorira_v2_echo_t* st, int32_t* packed, int16_t exponent,
                             const int16_t* far_bands, int32_t bins, int32_t bands,
                             int32_t* scratch) {
  // The far bands 0 and 1 into one packed spectrum with one exponent.
  const int32_t nb = bands > 1 ? 2 : 1;
  int16_t e[2] = {0, 0};
  for (int32_t b = 0; b < nb; ++b) {
    vx_stft_analyse(st->farHistory[b], far_bands + b * kRoriraBand, kRoriraBand, st->farSpectrum[b],
                    &e[b], kRoriraFft, 1, scratch);
  }
  const int16_t big = nb == 2 && e[1] > e[0] ? e[1] : e[0];
  for (int32_t b = 0; b < nb; ++b) {
    if (e[b] != big) {
      vx_shift32(st->farSpectrum[b], st->farSpectrum[b], 2 * kRoriraBandBins, e[b] - big);
    }
    for (int32_t k = 0; k < kRoriraBandBins; ++k) {
      st->farPacked[b * kRoriraBandBins + k] =
          vx_pack_q15x2(st->farSpectrum[b][2 * k], st->farSpectrum[b][2 * k + 1]);
    }
  }
  std::memmove(st->farPower[1], st->farPower[0], sizeof(st->farPower[0]) * (kRoriraEchoFrames - 1));
  int64_t far_level = 0;
  for (int32_t k = 0; k < bins; ++k) {
    st->farPower[0][k] = BinPower(st->farPacked[k], big);
    far_level += st->farPower[0][k];
  }
  st->farLevel = far_level;
  if (far_level > kFarFloor) {
    st->farActive = 1;
    st->hold = kHangover;
    if (st->activeFrames < 32767) ++st->activeFrames;
  } else {
    st->farActive = 0;
    if (st->hold > 0) --st->hold;
  }
  const bool adapt = st->farActive != 0 || st->hold > 0;

  int64_t echo_level = 0;
  for (int32_t k = 0; k < bins; ++k) {
    const int64_t pn = BinPower(packed[k], exponent);
    int64_t echo = 0;
    int64_t far_sum = 0;
    for (int32_t l = 0; l < kRoriraEchoFrames; ++l) {
      echo += (st->coupling[l][k] * st->farPower[l][k]) >> 12;
      far_sum += st->farPower[l][k];
    }
    if (adapt && far_sum > 0) {
      // The error's share of the far power (Q12), bounded so that near-end
      // speech cannot throw the coupling far off in one frame.
      const int64_t err = pn - echo;
      const int64_t bound = far_sum * 16;
      const int64_t q = err >= bound ? 65536 : err <= -bound ? -65536 : (err * 4096) / far_sum;
      const int64_t step = (kStep * q) >> 15;
      for (int32_t l = 0; l < kRoriraEchoFrames; ++l) {
        const int64_t u = (st->farPower[l][k] * 32768) / far_sum;  // Q15
        int64_t c = st->coupling[l][k] + ((step * u) >> 15);
        if (c < 0) c = 0;
        if (c > kCouplingMax) c = kCouplingMax;
        st->coupling[l][k] = static_cast<int32_t>(c);
      }
    }
    st->echoPower[k] = echo;
    echo_level += echo;
    // Gain: what is left of the near power once the echo is taken off.
    int64_t g = kUnity;
    if (pn > 0) {
      const int64_t left = pn - kOverEstimate * echo;
      g = left <= 0 ? 0 : (left * 32768) / pn;
    } else if (echo > 0) {
      g = 0;
    }
    if (g < kGainFloor) g = kGainFloor;
    if (g > kUnity) g = kUnity;
    const int64_t last = st->frames == 0 ? kUnity : st->gains[k];
    if (g > last) g = last + ((g - last) >> 2);
    st->gains[k] = static_cast<int16_t>(g);
    const int32_t re = static_cast<int16_t>(static_cast<uint32_t>(packed[k]) & 0xFFFFu);
    const int32_t im = static_cast<int16_t>(static_cast<uint32_t>(packed[k]) >> 16);
    const int16_t rg = Sat16((re * g + 16384) >> 15);
    const int16_t ig = Sat16((im * g + 16384) >> 15);
    packed[k] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(rg)) |
                                     (static_cast<uint32_t>(static_cast<uint16_t>(ig)) << 16));
  }
  st->echoLevel = echo_level;
  if (st->frames < 32767) ++st->frames;
}
