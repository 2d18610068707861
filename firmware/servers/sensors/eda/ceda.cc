/*
 * Turns one set of raw readings into an I/Q pair by scaling them to millivolts, averaging their
 * products with a cosine and a sine table and multiplying both averages by the impedance factor.
 * SetImpedanceScale must come first, because Convert refuses to work while the factor is zero.
 */
#include "vek/sensors/eda/ceda.h"

namespace vek::sensors::eda {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kReadingWeight = 1.0f / kReadingsPerSample;

// The third coefficient is an offset: {2, 1, 3} with a = 4 and b = 5 gives 8 + 5 + 3 = 16.
float Map(const SubjectCoefs& c, float a, float b) { return c[0] * a + c[1] * b + c[2]; }

}  // namespace

void CEdaConverter::SetImpedanceScale(float v) { zl_ = v * kPi / 1000.0f / 1.5f / 2.15f; }

bool CEdaConverter::Convert(uint64_t timestamp,
                            const std::array<float, kReadingsPerSample>& readings,
                            CEdaSample& out) {
  if (zl_ == 0.0f) {
    ++skipped_before_config_;
    return false;
  }
  float c = 0.0f;
  float s = 0.0f;
  for (int k = 0; k < kReadingsPerSample; ++k) {
    const float mv = readings[k] * kFullScaleMv / kFullScaleCode;
    c += mv * kCosLookup[k] * kReadingWeight;
    s += mv * kSinLookup[k] * kReadingWeight;
  }
  const float a = zl_ * s;
  const float b = zl_ * c;
  out.timestamp = timestamp;
  if (subject_mapping_) {
    out.i = Map(i_coefs_, a, b);
    out.q = Map(q_coefs_, a, b);
  } else {
    out.i = a;
    out.q = b;
  }
  return true;
}

}  // namespace vek::sensors::eda
