// SM SB noise-suppression chain: the conversions between the filter bank's
// 32-bit spectra and the chain's packed 16-bit spectra with block exponents,
// the scaled sum, and the transform-size class of the chain's gain table.
#include "voice/smsb.h"
#include "vx_fixed.h"

namespace {

inline int64_t ShiftBy(int64_t v, int32_t s) {
  if (s >= 0) {
    if (s > 62) s = 62;
    const int64_t lim = INT64_MAX >> s;
    return v > lim ? INT64_MAX : v < -lim ? INT64_MIN : v * (int64_t{1} << s);
  }
  return v >> (-s > 63 ? 63 : -s);
}

}  // namespace

extern "C" {

void smsb_spec_to_q15(int32_t* const* spectra, int32_t* const* packed, int16_t* exponents,
                      int32_t channels, int32_t bins) {
  for (int32_t c = 0; c < channels; ++c) {
    const int32_t* x = spectra[c];
    const int32_t h = vx_headroom32(x, 2 * bins);
    const int32_t e = h < 16 ? 16 - h : 0;
    exponents[c] = static_cast<int16_t>(e);
    for (int32_t k = 0; k < bins; ++k) {
      int16_t part[2];
      for (int32_t i = 0; i < 2; ++i) {
        const int64_t v = ShiftBy(x[2 * k + i], 16 - e);
        part[i] = static_cast<int16_t>(vxf_sat32(vxf_sat32(v) + int64_t{0x8000}) >> 16);
      }
      packed[c][k] = vxf_pack16(part[0], part[1]);
    }
  }
}

void smsb_spec_from_q15(int32_t* const* spectra, int32_t* const* packed, const int16_t* exponents,
                        int32_t channels, int32_t bins) {
  for (int32_t c = 0; c < channels; ++c) {
    for (int32_t k = 0; k < bins; ++k) {
      const int32_t w = packed[c][k];
      spectra[c][2 * k] = vxf_sat32(ShiftBy(vxf_re16(w), exponents[c]));
      spectra[c][2 * k + 1] = vxf_sat32(ShiftBy(vxf_im16(w), exponents[c]));
    }
  }
}

int32_t smsb_sum_scaled(const int32_t* values, int32_t shift, int32_t count, int32_t exponent,
                        int32_t mode, int32_t factor) {
  int64_t s = 0;
  for (int32_t i = 0; i < count; ++i) s += values[i];  // 2^31 values cannot overflow
  int32_t r = vxf_sat32(ShiftBy(s, shift - exponent));
  if (mode == 1) r = vxf_sat32((static_cast<int64_t>(r) * factor) >> 12);
  return r;
}

int32_t smsb_fft_size_class(int32_t bins) {
  switch (bins) {
    case 33:
      return -2;
    case 65:
      return -1;
    case 193:
    case 257:
      return 1;
    case 385:
    case 513:
      return 2;
    case 769:
      return 3;
    case 1537:
      return 4;
    default:
      return 0;
  }
}

void smsb_gain_table_exponents(int32_t fftClass, int32_t tableBins, int16_t* first,
                               int16_t* second) {
  const int32_t up = tableBins == 257 ? 8 : 7;
  *first = static_cast<int16_t>(fftClass + up);
  *second = static_cast<int16_t>(fftClass + up - 15);
}

}  // extern "C"
