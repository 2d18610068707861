#pragma once

// Square-root covariance and the steps of a square-root extended Kalman
// filter. A covariance P is kept as a factor S with P = Sᵀ·S; after every
// step that ends in a Householder QR, S is upper triangular. The signs of
// S's diagonal carry no meaning; only Sᵀ·S is used. Fixed-size Eigen
// matrices only: nothing allocates.

#include <Eigen/Dense>
#include <cmath>
#include <cstddef>

namespace morvel::sensors::common {

template <typename T, int kN>
class CovarianceMatrix {
 public:
  using Factor = Eigen::Matrix<T, kN, kN>;

  CovarianceMatrix() : s_(Factor::Zero()) {}
  // From a covariance given as its (upper triangular) factor.
  explicit CovarianceMatrix(const Factor& factor, bool triangular = true)
      : s_(factor), triangular_(triangular) {}
  static CovarianceMatrix FromStandardDeviations(const Eigen::Matrix<T, kN, 1>& sd) {
    return CovarianceMatrix(sd.asDiagonal().toDenseMatrix(), true);
  }

  // P += Aᵀ·A (A has kM rows): S stacked on A, re-triangularised by QR.
  template <int kM>
  void Update(const Eigen::Matrix<T, kM, kN>& a) {
    Eigen::Matrix<T, kN + kM, kN> stacked;
    stacked.template topRows<kN>() = s_;
    stacked.template bottomRows<kM>() = a;
    Triangularize(stacked);
  }

  // P becomes (I − K·H)·P·(I − K·H)ᵀ; S is no longer triangular.
  void MutateWithSymmetricKalmanMeasTransform(const Eigen::Matrix<T, kN, 1>& k,
                                              const Eigen::Matrix<T, 1, kN>& h) {
    Eigen::Matrix<T, kN, 1> w;
    if (triangular_) {
      w = s_.template triangularView<Eigen::Upper>() * h.transpose();
    } else {
      w = s_ * h.transpose();
    }
    s_ -= w * k.transpose();
    triangular_ = false;
  }

  Factor Covariance() const { return s_.transpose() * s_; }
  const Factor& factor() const { return s_; }
  Factor& mutable_factor() { return s_; }
  bool triangular() const { return triangular_; }
  void set_triangular(bool triangular) { triangular_ = triangular; }

  template <int kRows>
  void Triangularize(Eigen::Matrix<T, kRows, kN>& stacked) {
    Eigen::HouseholderQR<Eigen::Matrix<T, kRows, kN>> qr(stacked);
    s_ = qr.matrixQR().template topRows<kN>().template triangularView<Eigen::Upper>();
    triangular_ = true;
  }

 private:
  Factor s_;
  bool triangular_ = true;
};

namespace sqrt_extended_kalman_filter {

// P becomes F·P·Fᵀ + diag(q).
template <typename T, int kN>
void PropagateCovarianceAndAddDiagonalNoise(const Eigen::Matrix<T, kN, kN>& f,
                                            const Eigen::Matrix<T, kN, 1>& q,
                                            CovarianceMatrix<T, kN>& covariance) {
  covariance.mutable_factor() = (covariance.factor() * f.transpose()).eval();
  covariance.set_triangular(false);
  const Eigen::Matrix<T, kN, kN> d = q.cwiseSqrt().asDiagonal().toDenseMatrix();
  covariance.Update(d);
}

// K = P·Hᵀ / (H·P·Hᵀ + a²), and, when asked, the innovation covariance
// H·P·Hᵀ + b² as a 1×1 factor. Nothing happens without K.
template <typename T, int kN>
void ComputeGainAndInnovationCovariance(const CovarianceMatrix<T, kN>& covariance,
                                        const Eigen::Matrix<T, 1, kN>& h,
                                        const CovarianceMatrix<T, 1>& gain_noise,
                                        const CovarianceMatrix<T, 1>& innovation_noise,
                                        Eigen::Matrix<T, kN, 1>* gain,
                                        CovarianceMatrix<T, 1>* innovation_covariance) {
  if (gain == nullptr) return;
  const Eigen::Matrix<T, kN, 1> u = covariance.factor() * h.transpose();
  const T sigma2 = u.squaredNorm();  // H·P·Hᵀ
  if (innovation_covariance != nullptr) {
    Eigen::Matrix<T, 2, 1> column(std::sqrt(sigma2), innovation_noise.factor()(0, 0));
    *innovation_covariance = CovarianceMatrix<T, 1>(Eigen::Matrix<T, 1, 1>(column.norm()), true);
  }
  const T a = gain_noise.factor()(0, 0);
  const T s2 = sigma2 + a * a;
  const Eigen::Matrix<T, kN, 1> v = u / s2;
  *gain = covariance.factor().transpose() * v;
}

// The Joseph-form measurement update P = (I − K·H)·P·(I − K·H)ᵀ + K·r²·Kᵀ.
template <typename T, int kN>
void UpdateCovarianceWithMeasurement(const Eigen::Matrix<T, kN, 1>& k,
                                     const Eigen::Matrix<T, 1, kN>& h,
                                     const CovarianceMatrix<T, 1>& measurement_noise,
                                     CovarianceMatrix<T, kN>& covariance) {
  covariance.MutateWithSymmetricKalmanMeasTransform(k, h);
  const Eigen::Matrix<T, 1, kN> row = measurement_noise.factor()(0, 0) * k.transpose();
  covariance.Update(row);
}

}  // namespace sqrt_extended_kalman_filter
}  // namespace morvel::sensors::common
