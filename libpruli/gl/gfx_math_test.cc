// 4x4 matrix arithmetic through the math object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gl/gfx.h"
#include "gl/gfx_engine.h"
#include "gl/testing/gfx_test_client.h"
#include "log/log.h"

namespace {

// Each test starts with a math object and an identity matrix m. TearDown deletes the object before
// it asks the client for outstanding allocations, so a leak in any test fails that test.
class MathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    math = client.CreateMath();
    ASSERT_NE(math, nullptr);
    // Besides the values this sets the layout tag, without which the other operations would refuse
    // m.
    gfxSetIdentityMatrix(math, &m);
  }
  void TearDown() override {
    gfxDeleteMath(math);
    EXPECT_EQ(client.Outstanding(), 0u);
  }
  // Gives access to the virtual methods directly, beside the C functions that take the untyped
  // handle.
  gfxmath* Math() { return static_cast<gfxmath*>(math); }

  gfx_testing::TestClient client;
  void* math = nullptr;
  GLMatrix m{};
};

TEST_F(MathTest, NewTransformsApplyToPointsFirst) {
  // The expected x is 1 * 2 + 10 = 12; in the opposite order it would be (1 + 10) * 2 = 22.
  gfxTranslateMatrix(math, &m, 10, 0, 0);
  gfxScaleMatrix(math, &m, 2, 3, 1);
  Graphics::Vector2 p{1, 1};
  ASSERT_EQ(gfxMapVectors2d(math, &m, &p, 1), 0);
  EXPECT_FLOAT_EQ(p.x, 12);  // scaled, then translated
  EXPECT_FLOAT_EQ(p.y, 3);

  gfxSetIdentityMatrix(math, &m);
  gfxRotateMatrix(math, &m, 90, 0, 0, 1);
  Graphics::Vector2 x{1, 0};
  gfxMapVectors2d(math, &m, &x, 1);
  EXPECT_NEAR(x.x, 0, 1e-6);
  EXPECT_NEAR(x.y, 1, 1e-6);
  EXPECT_NEAR(Math()->getRotationZ(&m), 90, 1e-4) << "a quarter turn reads as 90 degrees";
  gfxSetIdentityMatrix(math, &m);
  // A negative angle must keep its sign and not come back as 330.
  gfxRotateMatrix(math, &m, -30, 0, 0, 1);
  EXPECT_NEAR(Math()->getRotationZ(&m), -30, 1e-4);

  GLMatrix a, b;
  gfxSetIdentityMatrix(math, &a);
  gfxTranslateMatrix(math, &a, 0, 5, 0);
  gfxSetIdentityMatrix(math, &b);
  gfxScaleMatrix(math, &b, 4, 4, 4);
  // The product goes into a, with b acting on points first: y is 1 * 4 + 5 = 9, where the reverse
  // order would give (1 + 5) * 4 = 24.
  ASSERT_EQ(gfxMultiplyMatrix(math, &a, &b), 0);
  Graphics::Vector4 v{1, 1, 1, 1};
  gfxMapVectors(math, &a, &v, 1);
  EXPECT_FLOAT_EQ(v.x, 4);
  EXPECT_FLOAT_EQ(v.y, 9);
  EXPECT_FLOAT_EQ(v.z, 4);
  EXPECT_FLOAT_EQ(v.w, 1);
}

TEST_F(MathTest, ThreeAndTwoComponentMapsDoNotDivide) {
  // For x = 2 this makes w = 2 + 1 = 3. A perspective divide would turn the expected x of 2 into
  // 2/3.
  m.m[3] = 1;  // row 3, column 0: w depends on x
  Graphics::Vector3 v3{2, 3, 4};
  Math()->mapVectors(&m, &v3, 1);
  EXPECT_FLOAT_EQ(v3.x, 2);
  EXPECT_FLOAT_EQ(v3.y, 3);
  EXPECT_FLOAT_EQ(v3.z, 4);
  Graphics::Vector4 v4{2, 3, 4, 1};
  Math()->mapVectors(&m, &v4, 1);
  EXPECT_FLOAT_EQ(v4.w, 3);
}

TEST_F(MathTest, IdentityWithinTolerance) {
  EXPECT_TRUE(gfxIsIdentityMatrix(math, &m));
  m.m[5] = 1.003f;  // squared difference 9e-6
  EXPECT_TRUE(gfxIsIdentityMatrix(math, &m));
  // The squared difference is now 1.6e-5, just over the 1e-5 limit.
  m.m[5] = 1.004f;
  EXPECT_FALSE(gfxIsIdentityMatrix(math, &m));
}

TEST_F(MathTest, SingularMatricesAreNotInvertedAndStayAsTheyWere) {
  GLMatrix zero{};
  // The tag is set by hand so that the refusal comes from the zero determinant and not from the
  // layout.
  zero.layout = 3;
  GLMatrix before = zero;
  EXPECT_FALSE(Math()->invertMatrix(&zero));
  EXPECT_EQ(std::memcmp(&zero, &before, sizeof(zero)), 0);
  // A zero y scale makes a matrix singular although most of its diagonal is not zero.
  gfxScaleMatrix(math, &m, 1, 0, 1);
  before = m;
  EXPECT_FALSE(Math()->invertMatrix(&m));
  EXPECT_EQ(std::memcmp(&m, &before, sizeof(m)), 0);

  gfxSetIdentityMatrix(math, &m);
  // The matrix takes the origin to (3, -4), so its inverse must take that point back to the
  // origin.
  gfxTranslateMatrix(math, &m, 3, -4, 0);
  gfxScaleMatrix(math, &m, 2, 2, 2);
  ASSERT_TRUE(Math()->invertMatrix(&m));
  Graphics::Vector2 p{3, -4};
  gfxMapVectors2d(math, &m, &p, 1);
  EXPECT_NEAR(p.x, 0, 1e-6);
  EXPECT_NEAR(p.y, 0, 1e-6);
}

TEST_F(MathTest, OtherLayoutsAreRefusedAndLeftAlone) {
  // The elements are still those of the identity, so only the changed tag can explain the refusals
  // below.
  GLMatrix other = m;
  other.layout = 1;
  GLMatrix before = other;
  // Cleared first so that the code read afterwards must come from the translate call.
  reset_error_code();
  EXPECT_EQ(gfxTranslateMatrix(math, &other, 1, 2, 3), 22);
  EXPECT_EQ(get_error_code(), 22);
  // Here the target is valid and the right operand is not; both have to be checked.
  EXPECT_EQ(gfxMultiplyMatrix(math, &m, &other), 22);
  Graphics::Vector2 p{1, 1};
  EXPECT_EQ(gfxMapVectors2d(math, &other, &p, 1), 22);
  EXPECT_FALSE(Math()->invertMatrix(&other));
  EXPECT_FALSE(gfxIsIdentityMatrix(math, &other));
  EXPECT_EQ(Math()->getRotationZ(&other), 0);
  // Compared before the identity call below, which does rewrite the matrix.
  EXPECT_EQ(std::memcmp(&other, &before, sizeof(other)), 0);
  EXPECT_EQ(gfxSetIdentityMatrix(math, &other), 0) << "identity takes any previous layout";
  EXPECT_EQ(other.layout, 3);
  EXPECT_EQ(gfxSetIdentityMatrix(nullptr, &other), 22);
}

}  // namespace
