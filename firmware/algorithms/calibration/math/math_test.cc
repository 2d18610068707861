/*
 * Unit tests for the float vector, matrix and quaternion helpers and for their fixed-point
 * counterparts. Expected values come from hand-computed cases, from mathematical identities such
 * as A times its inverse, or from the standard library's double functions. The fixed-point
 * rotation is checked against the float one, so a change of convention in either shows up as a
 * mismatch. The tests share no state.
 */
#include <cmath>

#include "calibration/math/fixed_point.h"
#include "calibration/math/mat.h"
#include "calibration/math/quat.h"
#include "calibration/math/vec.h"
#include "gtest/gtest.h"

namespace {

// A quarter turn maps (1, 0, 0) to (0, -1, 0): the frame turns, so the coordinates turn the other
// way.
Mat33 RotationAboutZ(float angle) {
  // Matrix that maps reference vectors into a frame turned by `angle`
  // about z (the convention of quatToMatrix).
  const float c = std::cos(angle), s = std::sin(angle);
  return Mat33{{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

// The first vector sits right at the limit, which is exclusive, so it must be rejected and left as
// it was. The second is a 3-4-5 triangle, giving 0.6 and 0.8.
TEST(CalibrationMathTest, VectorNormalisationNeedsMoreThanTheMinimumNorm) {
  Vec3 v = {0.01f, 0.0f, 0.0f};
  EXPECT_FALSE(vec3NormalizeWithMinNorm(&v));
  EXPECT_EQ(v.x, 0.01f);
  Vec3 w = {0.0f, 3.0f, 4.0f};
  ASSERT_TRUE(vec3NormalizeWithMinNorm(&w));
  EXPECT_FLOAT_EQ(w.y, 0.6f);
  EXPECT_FLOAT_EQ(w.z, 0.8f);
}

TEST(CalibrationMathTest, OrthogonalVectorsAreUnitAndOrthogonal) {
  // Between them the inputs reach each branch of the function: x smallest in {1, 2, 3}, z smallest
  // in {3, 2, 1}, and y smallest in {-5, 0.1, 0.2}.
  const Vec3 cases[] = {{1, 2, 3}, {3, 2, 1}, {2, 3, 1}, {0, 0, 1}, {-5, 0.1f, 0.2f}};
  for (const Vec3& v : cases) {
    Vec3 o;
    findOrthogonalVector(v.x, v.y, v.z, &o.x, &o.y, &o.z);
    EXPECT_NEAR(vec3Norm(&o), 1.0f, 1e-6f);
    EXPECT_NEAR(vec3Dot(&o, &v), 0.0f, 1e-5f);
  }
}

TEST(CalibrationMathTest, InvertAndItsSingularCase) {
  const Mat33 a = {{{4, 1, 0}, {1, 3, 1}, {0, 1, 2}}};
  Mat33 inv, prod;
  ASSERT_TRUE(mat33Invert(&inv, &a));
  mat33Multiply(&prod, &a, &inv);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(prod.elem[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
  }
  // The second row is twice the first, so the determinant is zero and no inverse exists.
  const Mat33 singular = {{{1, 2, 3}, {2, 4, 6}, {0, 1, 1}}};
  EXPECT_FALSE(mat33Invert(&inv, &singular));
  // Expansion along the first row gives 4 * (6 - 1) - 1 * (2 - 0) = 18.
  EXPECT_FLOAT_EQ(mat33Determinant(&a), 18.0f);
}

TEST(CalibrationMathTest, TransposedProducts) {
  // Neither matrix is symmetric, so transposing the wrong factor would change the product.
  const Mat33 a = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}};
  const Mat33 b = {{{2, 0, 1}, {1, 3, 0}, {0, 1, 4}}};
  Mat33 at, bt, expect, got;
  mat33Transpose(&at, &a);
  mat33Transpose(&bt, &b);
  mat33Multiply(&expect, &at, &b);
  mat33MultiplyTransposed(&got, &a, &b);
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(got.elem[i / 3][i % 3], expect.elem[i / 3][i % 3]);
  mat33Multiply(&expect, &a, &bt);
  mat33MultiplyTransposed2(&got, &a, &b);
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(got.elem[i / 3][i % 3], expect.elem[i / 3][i % 3]);
}

TEST(CalibrationMathTest, PositiveSemidefiniteTest) {
  // The zero in the last diagonal place makes this semidefinite but not definite, and it must
  // still pass.
  Mat33 a = {{{1, 0.5f, 0}, {0.5f, 2, 0}, {0, 0, 0}}};
  EXPECT_TRUE(mat33IsPositiveSemidefinite(&a, 1e-10f));
  // An asymmetry of 0.0001 is far above the tolerance and must fail even though the eigenvalues
  // stay non-negative.
  a.elem[1][0] = 0.5001f;
  EXPECT_FALSE(mat33IsPositiveSemidefinite(&a, 1e-10f));
  a.elem[1][0] = 0.5f;
  a.elem[2][2] = -1e-3f;
  EXPECT_FALSE(mat33IsPositiveSemidefinite(&a, 1e-10f));
}

TEST(CalibrationMathTest, EigenbasisReconstructsTheMatrix) {
  const Mat33 s = {{{4, 1, 0.5f}, {1, 3, 0.25f}, {0.5f, 0.25f, 1}}};
  Vec3 values;
  Mat33 v;
  mat33GetEigenbasis(&s, &values, &v);
  const float e[3] = {values.x, values.y, values.z};
  // S v_i = e_i v_i for each column.
  for (int c = 0; c < 3; ++c) {
    // Eigenvectors are stored as columns, with column c belonging to eigenvalue c. The order of
    // the eigenvalues is not checked.
    const Vec3 col = {v.elem[0][c], v.elem[1][c], v.elem[2][c]};
    Vec3 sv;
    mat33Apply(&sv, &s, &col);
    EXPECT_NEAR(sv.x, e[c] * col.x, 1e-4f);
    EXPECT_NEAR(sv.y, e[c] * col.y, 1e-4f);
    EXPECT_NEAR(sv.z, e[c] * col.z, 1e-4f);
    EXPECT_NEAR(vec3Norm(&col), 1.0f, 1e-5f);
  }
  // The eigenvalues must add up to the trace, 4 + 3 + 1.
  EXPECT_NEAR(e[0] + e[1] + e[2], 8.0f, 1e-4f);
}

TEST(CalibrationMathTest, LuSolveNeedsPivoting) {
  // The leading zero forces a row exchange.
  Mat44 a = {{{0, 2, 1, 0}, {1, 1, 0, 2}, {2, 0, 3, 1}, {1, 2, 1, 1}}};
  // The decomposition overwrites its argument, so the right-hand side is built from this copy.
  const Mat44 original = a;
  const Vec4 truth = {1, -2, 3, 0.5f};
  Vec4 b;
  mat44Apply(&b, &original, &truth);
  uint32_t pivot[4];
  mat44DecomposeLup(&a, pivot);
  Vec4 x;
  ASSERT_TRUE(mat44Solve(&a, &x, &b, pivot));
  EXPECT_NEAR(x.x, truth.x, 1e-5f);
  EXPECT_NEAR(x.y, truth.y, 1e-5f);
  EXPECT_NEAR(x.z, truth.z, 1e-5f);
  EXPECT_NEAR(x.w, truth.w, 1e-5f);
}

TEST(CalibrationMathTest, QuaternionsAndMatrices) {
  const Mat33 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  Quat q;
  initQuat(&q, &identity);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 1.0f);

  // q and -q describe the same rotation; normalising is expected to pick the one with non-negative
  // w, so -2 becomes +1.
  Quat n = {0, 0, 0, -2};
  quatNormalize(&n);
  EXPECT_EQ(n.x, 0.0f);
  EXPECT_EQ(n.y, 0.0f);
  EXPECT_EQ(n.z, 0.0f);
  EXPECT_EQ(n.w, 1.0f);

  // Round trip through a general rotation.
  const Mat33 r = RotationAboutZ(1.0f);
  initQuat(&q, &r);
  // A quaternion holds the half angle, so a turn of 1 radian gives sin(0.5) and cos(0.5).
  EXPECT_NEAR(q.z, std::sin(0.5f), 1e-6f);
  EXPECT_NEAR(q.w, std::cos(0.5f), 1e-6f);
  Mat33 back;
  quatToMatrix(&back, &q);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(back.elem[i / 3][i % 3], r.elem[i / 3][i % 3], 1e-6f);
}

TEST(CalibrationMathTest, FixedPointAtan2) {
  struct Case {
    int16_t y, x;
    uint16_t turns;
  };
  // The columns are y, x and the angle, where 0x10000 would be a full turn: 0x4000 is 90 degrees
  // and 0xC000 is 270.
  const Case cases[] = {
      {1, 1, 0x2000},   {-1, -1, 0xA000},  {0, 0, 0},         {0, 100, 0},
      {100, 0, 0x4000}, {0, -100, 0x8000}, {-100, 0, 0xC000}, {1000, 1000, 0x2000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fxpt_atan2(c.y, c.x), c.turns) << c.y << "," << c.x;
  }
  // The approximation stays within 0.3 degree of the true angle (its error peaks near 0.22).
  for (int deg = -179; deg < 180; deg += 7) {
    const double a = deg * M_PI / 180.0;
    // A radius of 20000 fits in int16_t, and rounding the coordinates shifts the angle by only a
    // few thousandths of a degree at most.
    const int16_t y = static_cast<int16_t>(std::lround(20000 * std::sin(a)));
    const int16_t x = static_cast<int16_t>(std::lround(20000 * std::cos(a)));
    const double got = fxpt_atan2(y, x) * 360.0 / 65536.0;
    // The function returns angles from 0 up to a full turn, so negative degrees are moved into
    // that range.
    double want = deg < 0 ? deg + 360.0 : deg;
    double diff = std::fabs(got - want);
    // The shorter way round the circle counts: 359.9 against 0.1 is a difference of 0.2.
    if (diff > 180.0) diff = 360.0 - diff;
    EXPECT_LT(diff, 0.3) << deg;
  }
}

TEST(CalibrationMathTest, FixedPointLogarithmAndArithmetic) {
  EXPECT_EQ(log2fix(1u << 16, 16), 0);
  EXPECT_EQ(log2fix(1u << 17, 16), 1 << 16);
  EXPECT_EQ(log2fix(1u << 15, 16), -(1 << 16));
  // Three is not a power of two, so this exercises the fractional digits as well as the whole
  // part.
  EXPECT_NEAR(log2fix(3u << 16, 16) / 65536.0, std::log2(3.0), 1e-4);
  EXPECT_EQ(log2fix(5, 0), INT32_MAX);
  EXPECT_EQ(log2fix(5, 32), INT32_MAX);
  EXPECT_EQ(log2fix(0, 16), INT32_MIN);

  EXPECT_EQ(q_sub(INT32_MIN, 1), INT32_MIN);
  EXPECT_EQ(q_sub(INT32_MAX, -1), INT32_MAX);
  EXPECT_EQ(q_sub(5, 7), -2);
  EXPECT_EQ(q_int(-7, 2), -3);
  EXPECT_EQ(q_int(7, 2), 3);
  EXPECT_EQ(q_normalize(-3, 4, 5), -10);  // (48 + 2) / 5
  EXPECT_EQ(q_normalize(3, 4, 0), 0);
}

TEST(CalibrationMathTest, FixedPointRotationMatchesTheFloatOne) {
  // The squares of x, y and z add up to 0.14, so this w makes the quaternion a unit one.
  const Quat q = {0.1f, -0.3f, 0.2f, std::sqrt(1.0f - 0.14f)};
  const int32_t fixed[4] = {static_cast<int32_t>(q.x * (1 << 30)),
                            static_cast<int32_t>(q.y * (1 << 30)),
                            static_cast<int32_t>(q.z * (1 << 30)), INT32_MAX};
  int32_t r[9];
  const int32_t fixed_w[4] = {fixed[0], fixed[1], fixed[2], static_cast<int32_t>(q.w * (1 << 30))};
  quaternionToRotation(fixed_w, r);
  Mat33 f;
  quatToMatrix(&f, &q);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i] / double(1 << 30), f.elem[i / 3][i % 3], 1e-5);
  // INT32_MAX is almost 2.0 on this scale. With w clamped to 1.0, the first element becomes 2 * (1
  // + 0.01) - 1 = 1.02, which still fits.
  quaternionToRotation(fixed, r);  // w saturates at 1.0
  EXPECT_NEAR(r[0] / double(1 << 30), 2 * (1.0 + q.x * q.x) - 1, 1e-5);
}

TEST(CalibrationMathDeathTest, NullMatrixIsFatal) {
  Mat33 a;
  EXPECT_DEATH(mat33Transpose(nullptr, &a), "Check failed: ");
}

}  // namespace
