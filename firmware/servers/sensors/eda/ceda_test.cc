// The EDA converter: demodulation against a synthetic excitation, the
// subject mapping, samples before the first configuration, and the
// duty-cycling rule.

#include "vek/sensors/eda/ceda.h"

#include <cmath>

#include "gtest/gtest.h"

namespace vek::sensors::eda {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Eight readings of an excitation whose demodulated components are
// (cos_mv, sin_mv) millivolts.
std::array<float, kReadingsPerSample> Excitation(double cos_mv, double sin_mv) {
  std::array<float, kReadingsPerSample> r{};
  for (int k = 0; k < kReadingsPerSample; ++k) {
    const double phase = 0.431969 + k * kPi / 4;
    const double mv = 2 * (cos_mv * std::cos(phase) + sin_mv * std::sin(phase));
    r[k] = static_cast<float>(mv * kFullScaleCode / kFullScaleMv);
  }
  return r;
}

TEST(CEdaConverterTest, DemodulatesAndScalesWithoutSubjectMapping) {
  CEdaConverter converter(kZSubjICoefs, kZSubjQCoefs);
  converter.set_subject_mapping(false);
  converter.SetImpedanceScale(1000.0f);
  const double zl = 1000.0 * kPi / 1000 / 1.5 / 2.15;
  EXPECT_NEAR(converter.zl(), zl, 1e-5);
  CEdaSample out{};
  ASSERT_TRUE(converter.Convert(42, Excitation(3.0, -5.0), out));
  EXPECT_EQ(out.timestamp, 42u);
  EXPECT_NEAR(out.i, zl * -5.0, 1e-3);  // i = zl x S
  EXPECT_NEAR(out.q, zl * 3.0, 1e-3);   // q = zl x C
}

TEST(CEdaConverterTest, SubjectMappingAppliesTheBoardCoefficients) {
  CEdaConverter converter(kZSubjICoefs, kZSubjQCoefs);
  converter.SetImpedanceScale(1000.0f);
  const double zl = converter.zl();
  CEdaSample out{};
  ASSERT_TRUE(converter.Convert(1, Excitation(100.0, 50.0), out));
  const double a = zl * 50.0;
  const double b = zl * 100.0;
  EXPECT_NEAR(out.i, 1.2036626 * a + 0.43083173 * b - 54187.215, 0.5);
  EXPECT_NEAR(out.q, -0.0461414 * a + 1.0497131 * b + 663850.44, 0.5);
}

TEST(CEdaConverterTest, SampleBeforeTheFirstConfigurationIsSkippedAndCounted) {
  CEdaConverter converter(kZSubjICoefs, kZSubjQCoefs);
  CEdaSample out{7, 1.0f, 2.0f};
  EXPECT_FALSE(converter.Convert(1, Excitation(1.0, 1.0), out));
  EXPECT_FALSE(converter.Convert(2, Excitation(1.0, 1.0), out));
  EXPECT_EQ(converter.skipped_before_config(), 2u);
  EXPECT_EQ(out.timestamp, 7u);  // untouched
  converter.SetImpedanceScale(1.0f);
  EXPECT_TRUE(converter.Convert(3, Excitation(1.0, 1.0), out));
  EXPECT_EQ(converter.skipped_before_config(), 2u);
}

TEST(CEdaConverterTest, DutyCyclingNeedsAPeriod) {
  EXPECT_FALSE(DutyCyclingWanted(true, 0));
  EXPECT_FALSE(DutyCyclingWanted(false, 15000000000ull));
  EXPECT_TRUE(DutyCyclingWanted(true, 15000000000ull));
}

}  // namespace
}  // namespace vek::sensors::eda
