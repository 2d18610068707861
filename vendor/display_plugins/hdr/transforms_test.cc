/*
 * Checks the HDR transforms against reference tables, published matrix values and round trips.
 * Most cases load the same samples into three planes through Planes, run a function in place and
 * inspect one plane, so a different plane from test to test also shows that more than the first is
 * processed. Tolerances follow the method under test: tight for formulas, about a table step for
 * decoded codes.
 */
#include "hdr/transforms.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "hdr/hdr_records.h"
#include "transfer_reference.inc"

namespace {

// One plane set of `count` samples, each plane holding `values`.
struct Planes {
  explicit Planes(std::vector<float> values) : r(values), g(values), b(values) {}
  float** get() { return ptrs; }
  std::vector<float> r, g, b;
  // These pointers are taken once, after r, g and b exist, so the member order matters. Copying a
  // Planes or reallocating a vector would leave them pointing at the old storage.
  float* ptrs[3] = {r.data(), g.data(), b.data()};
};

TEST(TransferFunctions, PqForwardFollowsTheStandardFrom001To10000Nits) {
  std::vector<float> linear;
  for (double n : kPqForwardNits) {
    linear.push_back(static_cast<float>(n / 10000.0));
  }
  Planes planes(linear);
  st2084_forward_tf(planes.get(), static_cast<int>(linear.size()), 3, 1, 1);
  for (size_t i = 0; i < linear.size(); ++i) {
    // The tolerance is relative because PQ codes span a wide range.
    EXPECT_NEAR(planes.b[i], kPqForwardCode[i], 1e-5 * kPqForwardCode[i]) << kPqForwardNits[i];
  }
}

TEST(TransferFunctions, PqInverseMatchesTheStandardAtEveryTableCode) {
  std::vector<float> codes(4096);
  for (int i = 0; i < 4096; ++i) {
    codes[i] = static_cast<float>(i);
  }
  Planes planes(codes);
  st2084_inverse_tf_plus(planes.get(), 4096, 3, 4095, 1);
  for (int i = 0; i < 4096; ++i) {
    // The small constant gives code 0, whose expected value leaves no relative margin, some room.
    ASSERT_NEAR(planes.r[i], kPqDecode4096[i], 1e-6 * kPqDecode4096[i] + 1e-12) << i;
  }
}

TEST(TransferFunctions, PqInverseOfCodeZeroIsLiftedOnlyInTheLiftedForm) {
  Planes lifted({0.0f}), plain({0.0f});
  st2084_inverse_tf(lifted.get(), 1, 3, 1023, 1000);
  st2084_inverse_tf_plus(plain.get(), 1, 3, 1023, 1000);
  // Full scale is 1000 here, so the lift of 5e-8 shows up as 5e-5.
  EXPECT_FLOAT_EQ(lifted.g[0], 5e-8f * 1000);
  EXPECT_EQ(plain.g[0], 0.0f);
}

TEST(TransferFunctions, HlgForwardAtTheKneeAndAtFullScale) {
  // 4095 / 12 is the knee, where the square-root branch ends at exactly half of the output scale.
  Planes planes({4095.0f / 12.0f, 4095.0f});
  HLG_forward_tf(planes.get(), 2, 3, 4095, 1023);
  EXPECT_NEAR(planes.r[0], 0.5f * 1023, 1e-3);
  EXPECT_NEAR(planes.r[1], 1.0f * 1023, 1e-2);
  // A plane count of 0 must leave the data alone.
  Planes untouched({100.0f});
  HLG_forward_tf(untouched.get(), 1, 0, 4095, 1023);
  EXPECT_EQ(untouched.r[0], 100.0f);
}

TEST(TransferFunctions, EncodeThenDecodeComesBack) {
  // Each forward function followed by its table inverse returns the input to
  // within a table step.
  using Fn = void (*)(float**, int, int, uint16_t, uint16_t);
  struct Case {
    const char* name;
    Fn forward;
    Fn inverse;
  } cases[] = {{"bt709", bt709_forward_tf, bt709_inverse_tf},
               {"hlg", HLG_forward_tf, HLG_inverse_tf},
               {"pq", st2084_forward_tf, st2084_inverse_tf_plus}};
  for (const Case& c : cases) {
    Planes planes({0.1f, 0.5f, 0.9f});
    c.forward(planes.get(), 3, 3, 1, 4095);
    // Rounding makes the samples whole 12-bit codes, so the truncating decoders do not fall one
    // entry lower. Only red is rounded, and only one plane is decoded below.
    for (float& v : planes.r) v = std::round(v);
    c.inverse(planes.get(), 3, 1, 4095, 1);
    EXPECT_NEAR(planes.r[0], 0.1f, 0.01f) << c.name;
    EXPECT_NEAR(planes.r[1], 0.5f, 0.01f) << c.name;
    EXPECT_NEAR(planes.r[2], 0.9f, 0.01f) << c.name;
  }
}

TEST(ColourMaths, FloatToHalfMatchesNumpyForExactValues) {
  EXPECT_EQ(float_2_FP16(1.0f), 0x3C00);
  EXPECT_EQ(float_2_FP16(-2.0f), 0xC000);
  for (size_t i = 0; i < sizeof(kFp16Values) / sizeof(kFp16Values[0]); ++i) {
    EXPECT_EQ(float_2_FP16(kFp16Values[i]), kFp16Bits[i]) << kFp16Values[i];
  }
}

TEST(ColourMaths, OotfScaleTableHasItsPublishedEntries) {
  EXPECT_NEAR(TMC::OotfLutScaleFactor(0), 0.0, 1e-12);
  // The table comes from the formulas at start-up: it meets the published
  // nine-decimal entries to 1e-7 (F[1] 0.202703939 against 0.202703848).
  EXPECT_NEAR(TMC::OotfLutScaleFactor(1), 0.202703848, 1e-7);
  EXPECT_NEAR(TMC::OotfLutScaleFactor(4912), 1.0, 1e-7);
  std::vector<float> ones(kLut3DEntries, 1.0f);
  Planes planes(ones);
  OOTF_forward_LUT_scale(planes.get(), kLut3DEntries, 10000.0f);
  EXPECT_NEAR(planes.g[1], 0.202703848f, 2e-7);
}

TEST(ColourMaths, HlgOotfAtAThousandNitsIsInvertible) {
  // At Lw = 1000 both directions use system gamma 1.2: Y becomes Y^1.2.
  Planes planes({0.5f, 0.1f, 0.02f});
  planes.g = {0.25f, 0.1f, 0.5f};
  // The planes differ in this test, so the pointers are taken afresh after the assignment to g.
  float* ptrs[3] = {planes.r.data(), planes.g.data(), planes.b.data()};
  double y0 = 0.2627 * 0.5 + 0.678 * 0.25 + 0.0593 * 0.5;
  OOTF_forward_tf(ptrs, 3, 1000.0f);
  // The forward step multiplies each channel by Y^1.2 / Y, which is Y^0.2.
  EXPECT_NEAR(planes.r[0], 0.5 * std::pow(y0, 0.2), 1e-6);
  OOTF_inverse_tf(ptrs, 3, 1000.0f);
  EXPECT_NEAR(planes.r[0], 0.5f, 1e-5);
  EXPECT_NEAR(planes.g[2], 0.5f, 1e-5);
  EXPECT_NEAR(planes.b[1], 0.1f, 1e-5);
}

TEST(ColourMaths, InputGenFillsOnlySupportedUniformSizes) {
  // The grid can stay zero, since uniform sizes do not read it.
  uint32_t grid[3][17] = {};
  std::vector<float> sentinel(kLut3DEntries, -1.0f);
  Planes planes(sentinel);
  input_gen(grid, planes.get(), 15, false);
  // The sentinel survives only if the refused size writes nothing.
  for (float v : planes.r) ASSERT_EQ(v, -1.0f);
  input_gen(grid, planes.get(), 17, false);
  // Entry index = 17 * (17 * b + g) + r.
  int entry = 17 * (17 * 3 + 2) + 16;
  // The entry is 917. Red index 16 reaches the capped end 4095, while green 2 and blue 3 are plain
  // multiples of 256.
  EXPECT_EQ(planes.r[entry], 4095.0f);
  EXPECT_EQ(planes.g[entry], 512.0f);
  EXPECT_EQ(planes.b[entry], 768.0f);
}

TEST(ColourMaths, GamutMatricesAreThePublishedOnes) {
  // BT.709 to BT.2020 is the BT.2087 matrix; DCI-P3 to BT.2020 row values.
  const double kBt2087[9] = {0.6274, 0.3293, 0.0433, 0.0691, 0.9195,
                             0.0114, 0.0164, 0.0880, 0.8956};
  const double kP3To2020[9] = {0.7538, 0.1986,  0.0476, 0.0457, 0.9418,
                               0.0125, -0.0012, 0.0176, 0.9836};
  for (int i = 0; i < 9; ++i) {
    // Indices 2 and 6 are row positions in the conversion table, so this also pins its order.
    EXPECT_NEAR(TMC::IndexRgbMatrix(2)[i], kBt2087[i], 1e-4) << i;
    EXPECT_NEAR(TMC::IndexRgbMatrix(6)[i], kP3To2020[i], 1e-4) << i;
  }
}

TEST(ColourMaths, GamutConversionOfEqualSpacesChangesNothing) {
  Planes planes({0.25f});
  // There is no row for equal spaces, so the call reports -22 and leaves the sample as it was.
  EXPECT_EQ(gamut_conversion(planes.get(), 1, HDR_COLOR_SPACE_BT709, HDR_COLOR_SPACE_BT709, 1),
            -22);
  EXPECT_EQ(planes.r[0], 0.25f);
  // White stays white through a plain conversion.
  Planes white({1.0f});
  EXPECT_EQ(gamut_conversion(white.get(), 1, HDR_COLOR_SPACE_BT709, HDR_COLOR_SPACE_BT2020, 1), 0);
  // All spaces share the D65 white, so each matrix row sums to about 1.
  EXPECT_NEAR(white.r[0], 1.0f, 1e-3);
  EXPECT_NEAR(white.b[0], 1.0f, 1e-3);
}

}  // namespace
