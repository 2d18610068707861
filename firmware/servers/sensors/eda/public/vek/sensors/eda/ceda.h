#pragma once

// Continuous EDA: the skin's load impedance as two components, from the
// eight raw readings of each front-end EDA sample.
//
// CEdaConverter demodulates the readings at the excitation frequency,
// scales the result by the load-impedance factor zl (taken from the EDA
// configuration) and maps it through the per-subject calibration when
// enabled. It has no framework dependency and keeps no lock: its owner
// calls it on one worker.
//
// Until the first EDA configuration has given zl, a sample cannot be
// converted: Convert then refuses it (returns false) and counts it in
// skipped_before_config().

#include <array>
#include <cstdint>

namespace vek::sensors::eda {

// The published record.
struct CEdaSample {
  uint64_t timestamp;
  float i;
  float q;
};

inline constexpr int kReadingsPerSample = 8;

// cos and sin of 24.75 deg + k x 45 deg.
inline constexpr std::array<float, kReadingsPerSample> kCosLookup = {
    0.908143f, 0.346117f, -0.418660f, -0.938191f, -0.908143f, -0.346117f, 0.418660f, 0.938191f};
inline constexpr std::array<float, kReadingsPerSample> kSinLookup = {
    0.418660f, 0.938191f, 0.908143f, 0.346117f, -0.418660f, -0.938191f, -0.908143f, -0.346117f};

// The board's per-subject linear mapping: out = c0 x a + c1 x b + c2.
using SubjectCoefs = std::array<float, 3>;
inline constexpr SubjectCoefs kZSubjICoefs = {1.2036626f, 0.43083173f, -54187.215f};
inline constexpr SubjectCoefs kZSubjQCoefs = {-0.0461414f, 1.0497131f, 663850.44f};

// Converter full scale: millivolts over a 21-bit code range.
inline constexpr float kFullScaleMv = 1200.0f;
inline constexpr float kFullScaleCode = 2097151.0f;

class CEdaConverter {
 public:
  CEdaConverter(const SubjectCoefs& i_coefs, const SubjectCoefs& q_coefs)
      : i_coefs_(i_coefs), q_coefs_(q_coefs) {}

  // zl = v x pi / 1000 / 1.5 / 2.15, v being the configuration's impedance
  // scale value (the sensor gives the EDA bias resistance, in ohms).
  void SetImpedanceScale(float v);
  void set_subject_mapping(bool enabled) { subject_mapping_ = enabled; }
  bool subject_mapping() const { return subject_mapping_; }
  float zl() const { return zl_; }

  // Fills `out` from one sample's readings; false (and counted) while zl is
  // still 0.
  bool Convert(uint64_t timestamp, const std::array<float, kReadingsPerSample>& readings,
               CEdaSample& out);
  uint32_t skipped_before_config() const { return skipped_before_config_; }

 private:
  SubjectCoefs i_coefs_;
  SubjectCoefs q_coefs_;
  bool subject_mapping_ = true;
  float zl_ = 0.0f;
  uint32_t skipped_before_config_ = 0;
};

// Whether duty cycling should run: enabled with a non-zero period.
constexpr bool DutyCyclingWanted(bool enabled, uint64_t period_ns) {
  return enabled && period_ns != 0;
}

}  // namespace vek::sensors::eda
