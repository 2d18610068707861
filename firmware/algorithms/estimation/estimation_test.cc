/*
 * Checks the numeric helpers on small cases whose answers can be worked out by hand: the sliding
 * line fit, square-root covariance propagation and update, and in-place rank selection. Each test
 * builds its own window, covariance or array, so none depends on another. The covariance routines
 * overwrite their argument, so expected results are formed from a product saved before the call.
 */
#include <cmath>
#include <limits>

#include "gtest/gtest.h"
#include "morvel/sensors/common/moving_linear_regression.h"
#include "morvel/sensors/common/quick_select.h"
#include "morvel/sensors/common/sqrt_kalman.h"

namespace morvel::sensors::common {
namespace {

constexpr int64_t kSecond = 1000000000;

using Regression = TimeSeriesLinearRegression<double, 50>;

TEST(EstimationTest, LineFitOfALine) {
  Regression fit;
  // Starting at 5 s separates the two possible intercepts: the line is 1 at the oldest sample but
  // would be -9 at time zero.
  for (int64_t t = 0; t < 3; ++t) fit.Update(5 * kSecond + t * kSecond, 2.0 * t + 1.0);
  double slope = 0, intercept = 0, variance = -1;
  ASSERT_TRUE(fit.GetFit(&slope, &intercept, &variance));
  EXPECT_NEAR(slope, 2.0, 1e-9);
  EXPECT_NEAR(intercept, 1.0, 1e-9);  // at the oldest sample
  EXPECT_NEAR(variance, 0.0, 1e-9);
}

TEST(EstimationTest, WindowsDropTheirOldestSamples) {
  Regression fit;
  // The 51st update evicts the 1000.0 at 0 s, leaving 1 s to 50 s. The sums stay relative to that
  // evicted pair, so the intercept of 3.0 also checks the -1 s origin offset.
  for (int64_t i = 0; i < 51; ++i) fit.Update(i * kSecond, i == 0 ? 1000.0 : 3.0 * i);
  EXPECT_EQ(fit.size(), 50u);
  double slope = 0, intercept = 0, variance = 0;
  ASSERT_TRUE(fit.GetFit(&slope, &intercept, &variance));
  EXPECT_NEAR(slope, 3.0, 1e-6);  // the outlier left
  EXPECT_NEAR(intercept, 3.0, 1e-6);

  EXPECT_FALSE(fit.SetWindowSize(2));
  EXPECT_FALSE(fit.SetWindowSize(51));
  EXPECT_EQ(fit.size(), 50u);
  ASSERT_TRUE(fit.SetWindowSize(10));
  EXPECT_EQ(fit.size(), 10u);
  // A full window drops its oldest sample before storing the new one, so the size stays at 10.
  fit.Update(60 * kSecond, 180.0);
  EXPECT_EQ(fit.size(), 10u);
}

TEST(EstimationTest, FewSamplesOrConstantTimeGiveNoFit) {
  MovingLinearRegression<double, 50, int64_t> fit;
  double slope, intercept, variance;
  fit.Update(1, 1.0);
  fit.Update(2, 2.0);
  EXPECT_FALSE(fit.GetFit(&slope, &intercept, &variance));
  MovingLinearRegression<double, 50, int64_t> flat;
  // Four samples do make the fit valid, but the x variance is exactly 0, and GetFit must refuse
  // before dividing by it.
  for (int i = 0; i < 4; ++i) flat.Update(7, i);
  EXPECT_FALSE(flat.GetFit(&slope, &intercept, &variance));
}

TEST(EstimationTest, NearlyConstantDataNeverGivesANegativeVariance) {
  Regression fit(60 * kSecond);
  // The samples span 49.9 s, short of the 60 s rebase interval, so only a negative variance can
  // trigger a rebuild here.
  for (int64_t i = 0; i < 500; ++i) fit.Update(i * kSecond / 10, 1013.25 + 1e-12 * (i % 3));
  double slope = 0, intercept = 0, variance = -1;
  // No fit is also acceptable, since a clamped rebuild leaves it invalid. The residual variance is
  // a difference of two rounded terms, hence the tiny negative allowance.
  if (fit.GetFit(&slope, &intercept, &variance)) {
    EXPECT_GE(variance, -1e-12);
    EXPECT_NEAR(intercept, 1013.25, 1e-6);
  }
}

using Matrix3 = Eigen::Matrix<float, 3, 3>;
using Vector3 = Eigen::Matrix<float, 3, 1>;

TEST(EstimationTest, PropagationAddsTheDiagonalNoise) {
  CovarianceMatrix<float, 3> p =
      CovarianceMatrix<float, 3>::FromStandardDeviations(Vector3(1.0f, 2.0f, 3.0f));
  const Matrix3 before = p.Covariance();
  sqrt_extended_kalman_filter::PropagateCovarianceAndAddDiagonalNoise<float, 3>(Matrix3::Identity(),
                                                                                Vector3::Zero(), p);
  EXPECT_TRUE(p.Covariance().isApprox(before, 1e-5f));
  EXPECT_TRUE(p.triangular());
  sqrt_extended_kalman_filter::PropagateCovarianceAndAddDiagonalNoise<float, 3>(Matrix3::Identity(),
                                                                                Vector3::Ones(), p);
  EXPECT_TRUE(p.Covariance().isApprox(before + Matrix3::Identity(), 1e-5f));

  Matrix3 f;
  // The off-diagonal 0.1 makes the order of the product matter: the first variance becomes 1 +
  // 0.01 * 4 = 1.04, and the third 9 * 0.25 = 2.25.
  f << 1, 0.1f, 0, 0, 1, 0, 0, 0, 0.5f;
  CovarianceMatrix<float, 3> q =
      CovarianceMatrix<float, 3>::FromStandardDeviations(Vector3(1.0f, 2.0f, 3.0f));
  sqrt_extended_kalman_filter::PropagateCovarianceAndAddDiagonalNoise<float, 3>(f, Vector3::Zero(),
                                                                                q);
  EXPECT_TRUE(q.Covariance().isApprox(f * before * f.transpose(), 1e-5f));
}

TEST(EstimationTest, GainAndJosephUpdate) {
  CovarianceMatrix<float, 3> p =
      CovarianceMatrix<float, 3>::FromStandardDeviations(Vector3::Ones());
  // Only the first state is observed: its variance 1 plus measurement variance 1 gives 2, so the
  // gain is 1 / 2.
  const Eigen::Matrix<float, 1, 3> h(1.0f, 0.0f, 0.0f);
  const CovarianceMatrix<float, 1> one(Eigen::Matrix<float, 1, 1>(1.0f));
  Vector3 k;
  CovarianceMatrix<float, 1> innovation;
  sqrt_extended_kalman_filter::ComputeGainAndInnovationCovariance<float, 3>(p, h, one, one, &k,
                                                                            &innovation);
  EXPECT_TRUE(k.isApprox(Vector3(0.5f, 0.0f, 0.0f), 1e-6f));
  EXPECT_NEAR(innovation.Covariance()(0, 0), 2.0f, 1e-6f);

  const Matrix3 before = p.Covariance();
  sqrt_extended_kalman_filter::UpdateCovarianceWithMeasurement<float, 3>(k, h, one, p);
  const Matrix3 i_kh = Matrix3::Identity() - k * h;
  // The last term needs no noise factor because the measurement variance is 1. For the first state
  // this gives 0.25 + 0.25 = 0.5.
  const Matrix3 joseph = i_kh * before * i_kh.transpose() + k * k.transpose();
  EXPECT_TRUE(p.Covariance().isApprox(joseph, 1e-5f));
  EXPECT_NEAR(p.Covariance()(0, 0), 0.5f, 1e-6f);
  EXPECT_TRUE(p.triangular());
}

TEST(EstimationTest, QuickSelect) {
  float c[5] = {5, 1, 4, 2, 3};
  ASSERT_TRUE(QuickSelect(c, 2));
  EXPECT_EQ(c[2], 3.0f);
  for (int i = 0; i < 2; ++i) EXPECT_LE(c[i], 3.0f);
  for (int i = 3; i < 5; ++i) EXPECT_GE(c[i], 3.0f);
  EXPECT_FALSE(QuickSelect(c, 5));
  // The NaN must not take rank 0 or stop the search, although it compares false with every number.
  float with_nan[4] = {2, std::numeric_limits<float>::quiet_NaN(), 1, 3};
  ASSERT_TRUE(QuickSelect(with_nan, 0));
  EXPECT_EQ(with_nan[0], 1.0f);
}

}  // namespace
}  // namespace morvel::sensors::common
