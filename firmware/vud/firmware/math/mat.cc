/*
 * Does float matrix arithmetic on storage the caller owns, keeping nothing between calls. The 3x3
 * part covers products, in-place sums, inversion and the eigenbasis of a symmetric matrix; the 4x4
 * part solves linear systems in two steps. mat44DecomposeLup must run first, overwriting the
 * matrix with its factors and filling the pivot order. mat44Solve then reads both without changing
 * them, so one decomposition serves several right-hand sides.
 */
#include "calibration/math/mat.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "pw_assert/check.h"

namespace {

// An absolute limit, not scaled to the matrix: the Jacobi loop stops once the largest off-diagonal
// element is below it.
constexpr float kEigenTolerance = 1e-5f;
// Bounds the Jacobi loop; at the cap the values reached so far are returned.
constexpr int kMaxJacobiRotations = 50;
constexpr float kLuPivotMin = 1e-5f;

}  // namespace

void initZeroMatrix(Mat33* A) { initDiagonalMatrix(A, 0.0f); }

void initDiagonalMatrix(Mat33* A, float c) {
  PW_CHECK_NOTNULL(A);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) A->elem[i][j] = i == j ? c : 0.0f;
  }
}

// Each vector fills one column, so applying the result to (1, 0, 0) gives c0 back.
void initMatrixColumns(Mat33* A, const Vec3* c0, const Vec3* c1, const Vec3* c2) {
  PW_CHECK_NOTNULL(A);
  PW_CHECK_NOTNULL(c0);
  PW_CHECK_NOTNULL(c1);
  PW_CHECK_NOTNULL(c2);
  const Vec3* cols[3] = {c0, c1, c2};
  for (int j = 0; j < 3; ++j) {
    A->elem[0][j] = cols[j]->x;
    A->elem[1][j] = cols[j]->y;
    A->elem[2][j] = cols[j]->z;
  }
}

void mat33Apply(Vec3* out, const Mat33* A, const Vec3* v) {
  PW_CHECK_NOTNULL(out);
  PW_CHECK_NOTNULL(A);
  PW_CHECK_NOTNULL(v);
  // The copy lets out and v be the same vector; otherwise the new x would feed into y and z.
  const Vec3 in = *v;
  out->x = A->elem[0][0] * in.x + A->elem[0][1] * in.y + A->elem[0][2] * in.z;
  out->y = A->elem[1][0] * in.x + A->elem[1][1] * in.y + A->elem[1][2] * in.z;
  out->z = A->elem[2][0] * in.x + A->elem[2][1] * in.y + A->elem[2][2] * in.z;
}

void mat33Multiply(Mat33* out, const Mat33* A, const Mat33* B) {
  PW_CHECK_NOTNULL(out);
  PW_CHECK_NOTNULL(A);
  PW_CHECK_NOTNULL(B);
  // Elements of out are written while A and B are still being read, so shared storage would
  // corrupt later sums.
  PW_CHECK(out != A && out != B);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 3; ++k) sum += A->elem[i][k] * B->elem[k][j];
      out->elem[i][j] = sum;
    }
  }
}

void mat33MultiplyTransposed(Mat33* out, const Mat33* A, const Mat33* B) {
  PW_CHECK_NOTNULL(out);
  PW_CHECK_NOTNULL(A);
  PW_CHECK_NOTNULL(B);
  PW_CHECK(out != A && out != B);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      float sum = 0.0f;
      // Swapping A's indices reads it as its transpose without building a temporary.
      for (int k = 0; k < 3; ++k) sum += A->elem[k][i] * B->elem[k][j];
      out->elem[i][j] = sum;
    }
  }
}

void mat33MultiplyTransposed2(Mat33* out, const Mat33* A, const Mat33* B) {
  PW_CHECK_NOTNULL(out);
  PW_CHECK_NOTNULL(A);
  PW_CHECK_NOTNULL(B);
  PW_CHECK(out != A && out != B);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      float sum = 0.0f;
      // Element (i, j) is the dot product of row i of A and row j of B.
      for (int k = 0; k < 3; ++k) sum += A->elem[i][k] * B->elem[j][k];
      out->elem[i][j] = sum;
    }
  }
}

void mat33Add(Mat33* A, const Mat33* B) {
  PW_CHECK_NOTNULL(A);
  PW_CHECK_NOTNULL(B);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) A->elem[i][j] += B->elem[i][j];
  }
}

void mat33Sub(Mat33* A, const Mat33* B) {
  PW_CHECK_NOTNULL(A);
  PW_CHECK_NOTNULL(B);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) A->elem[i][j] -= B->elem[i][j];
  }
}

void mat33ScalarMul(Mat33* A, float c) {
  PW_CHECK_NOTNULL(A);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) A->elem[i][j] *= c;
  }
}

void mat33Transpose(Mat33* out, const Mat33* A) {
  PW_CHECK_NOTNULL(out);
  PW_CHECK_NOTNULL(A);
  // Transposing in place needs the copy, since out[0][1] is overwritten before out[1][0] reads it.
  const Mat33 in = *A;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out->elem[i][j] = in.elem[j][i];
  }
}

float mat33Determinant(const Mat33* A) {
  PW_CHECK_NOTNULL(A);
  const auto& m = A->elem;
  // Cofactor expansion along the first row: diag(2, 3, 4) gives 2 * (3 * 4 - 0) = 24.
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The row operations that reduce the copy t to the identity turn out, which starts as the
// identity, into the inverse. For rows (0, 2, 0), (1, 0, 0), (0, 0, 4) the first two are swapped,
// then the pivots 1, 2 and 4 divide their rows, leaving (0, 1, 0), (0.5, 0, 0), (0, 0, 0.25). out
// may be A, but is overwritten even when the result is false.
bool mat33Invert(Mat33* out, const Mat33* A) {
  PW_CHECK_NOTNULL(out);
  PW_CHECK_NOTNULL(A);
  Mat33 t = *A;
  initDiagonalMatrix(out, 1.0f);
  for (int i = 0; i < 3; ++i) {
    int swap = i;
    float largest = std::fabs(t.elem[i][i]);
    for (int j = i + 1; j < 3; ++j) {
      if (std::fabs(t.elem[j][i]) > largest) {
        largest = std::fabs(t.elem[j][i]);
        swap = j;
      }
    }
    if (swap != i) {
      for (int k = 0; k < 3; ++k) {
        std::swap(t.elem[i][k], t.elem[swap][k]);
        std::swap(out->elem[i][k], out->elem[swap][k]);
      }
    }
    const float pivot = t.elem[i][i];
    if (pivot == 0.0f) return false;
    const float inv = 1.0f / pivot;
    for (int k = 0; k < 3; ++k) {
      t.elem[i][k] *= inv;
      out->elem[i][k] *= inv;
    }
    for (int j = 0; j < 3; ++j) {
      if (j == i) continue;
      // Saved first because the loop below sets t[j][i] to zero when k reaches i, while the other
      // columns still need the factor.
      const float f = t.elem[j][i];
      for (int k = 0; k < 3; ++k) {
        t.elem[j][k] -= f * t.elem[i][k];
        out->elem[j][k] -= f * out->elem[i][k];
      }
    }
  }
  return true;
}

bool mat33IsPositiveSemidefinite(const Mat33* A, float tolerance) {
  PW_CHECK_NOTNULL(A);
  for (int i = 0; i < 3; ++i) {
    // The negated comparison makes a NaN fail too.
    if (!(A->elem[i][i] >= 0.0f)) return false;
    for (int j = i + 1; j < 3; ++j) {
      if (!(std::fabs(A->elem[i][j] - A->elem[j][i]) <= tolerance)) return false;
    }
  }
  return true;
}

namespace {

// Column of the largest off-diagonal element of row k (to the right of the
// diagonal in the upper triangle).
int maxOffDiagonalIndex(const Mat33& S, int k) {
  int best = k + 1;
  for (int j = k + 2; j < 3; ++j) {
    if (std::fabs(S.elem[k][j]) > std::fabs(S.elem[k][best])) best = j;
  }
  return best;
}

}  // namespace

// Each pass zeroes the largest off-diagonal element and applies the same rotation to the
// eigenvector columns. Only the upper triangle and diagonal of S are read. Eigenvalues are not
// sorted; each belongs to the column of the same index. For rows (2, 1, 0), (1, 2, 0), (0, 0, 3),
// theta is 0 and t is 1, so one rotation gives 1, 3, 3.
void mat33GetEigenbasis(const Mat33* S, Vec3* eigenvalues, Mat33* eigenvectors) {
  PW_CHECK_NOTNULL(S);
  PW_CHECK_NOTNULL(eigenvalues);
  PW_CHECK_NOTNULL(eigenvectors);
  Mat33 a = *S;
  float e[3] = {a.elem[0][0], a.elem[1][1], a.elem[2][2]};
  initDiagonalMatrix(eigenvectors, 1.0f);
  int ind[2] = {maxOffDiagonalIndex(a, 0), maxOffDiagonalIndex(a, 1)};

  for (int rotation = 0; rotation < kMaxJacobiRotations; ++rotation) {
    int k = std::fabs(a.elem[0][ind[0]]) >= std::fabs(a.elem[1][ind[1]]) ? 0 : 1;
    const int l = ind[k];
    const float apq = a.elem[k][l];
    if (std::fabs(apq) < kEigenTolerance) break;

    // Stable form of the rotation that zeroes a(k, l).
    const float theta = 0.5f * (e[l] - e[k]) / apq;
    // The smaller root for the tangent keeps |t| at most 1, a turn of no more than 45 degrees.
    float t = 1.0f / (std::fabs(theta) + std::sqrt(1.0f + theta * theta));
    if (theta < 0.0f) t = -t;
    const float c = 1.0f / std::sqrt(1.0f + t * t);
    const float s = t * c;

    // The running diagonal lives in e; the diagonal of a is not updated.
    e[k] -= t * apq;
    e[l] += t * apq;
    a.elem[k][l] = 0.0f;
    a.elem[l][k] = 0.0f;
    const int m = 3 - k - l;  // the third index
    // Rotate the remaining off-diagonal pair (k, m), (l, m).
    const float akm = a.elem[std::min(k, m)][std::max(k, m)];
    const float alm = a.elem[std::min(l, m)][std::max(l, m)];
    const float nkm = c * akm - s * alm;
    const float nlm = s * akm + c * alm;
    a.elem[std::min(k, m)][std::max(k, m)] = nkm;
    a.elem[std::max(k, m)][std::min(k, m)] = nkm;
    a.elem[std::min(l, m)][std::max(l, m)] = nlm;
    a.elem[std::max(l, m)][std::min(l, m)] = nlm;
    for (int i = 0; i < 3; ++i) {
      const float vk = eigenvectors->elem[i][k];
      const float vl = eigenvectors->elem[i][l];
      eigenvectors->elem[i][k] = c * vk - s * vl;
      eigenvectors->elem[i][l] = s * vk + c * vl;
    }
    // The rotation changed the off-diagonal elements, so both cached columns are searched again.
    ind[0] = maxOffDiagonalIndex(a, 0);
    ind[1] = maxOffDiagonalIndex(a, 1);
  }
  eigenvalues->x = e[0];
  eigenvalues->y = e[1];
  eigenvalues->z = e[2];
}

void mat44Apply(Vec4* out, const Mat44* A, const Vec4* v) {
  PW_CHECK_NOTNULL(out);
  PW_CHECK_NOTNULL(A);
  PW_CHECK_NOTNULL(v);
  const float in[4] = {v->x, v->y, v->z, v->w};
  float r[4];
  for (int i = 0; i < 4; ++i) {
    r[i] = 0.0f;
    for (int j = 0; j < 4; ++j) r[i] += A->elem[i][j] * in[j];
  }
  *out = {r[0], r[1], r[2], r[3]};
}

// Afterwards U lies on and above the diagonal and the multipliers of L below it; L's unit diagonal
// is not stored.
void mat44DecomposeLup(Mat44* LU, uint32_t pivot[4]) {
  PW_CHECK_NOTNULL(LU);
  PW_CHECK_NOTNULL(pivot);
  for (uint32_t i = 0; i < 4; ++i) pivot[i] = i;
  for (int k = 0; k < 4; ++k) {
    int p = k;
    float largest = std::fabs(LU->elem[k][k]);
    for (int i = k + 1; i < 4; ++i) {
      if (std::fabs(LU->elem[i][k]) > largest) {
        largest = std::fabs(LU->elem[i][k]);
        p = i;
      }
    }
    if (p != k) {
      // Whole rows are swapped, so multipliers already stored to the left move with their row.
      for (int j = 0; j < 4; ++j) std::swap(LU->elem[k][j], LU->elem[p][j]);
      std::swap(pivot[k], pivot[p]);
    }
    if (largest < kLuPivotMin) continue;
    for (int i = k + 1; i < 4; ++i) {
      LU->elem[i][k] /= LU->elem[k][k];
      for (int j = k + 1; j < 4; ++j) LU->elem[i][j] -= LU->elem[i][k] * LU->elem[k][j];
    }
  }
}

bool mat44Solve(const Mat44* LU, Vec4* x, const Vec4* b, const uint32_t pivot[4]) {
  PW_CHECK_NOTNULL(LU);
  PW_CHECK_NOTNULL(x);
  PW_CHECK_NOTNULL(b);
  PW_CHECK_NOTNULL(pivot);
  const float in[4] = {b->x, b->y, b->z, b->w};
  float y[4];
  for (int i = 0; i < 4; ++i) {
    PW_CHECK_UINT_LT(pivot[i], 4u);
    // Forward substitution through L, taking b in pivot order: with pivot {2, 0, 1, 3}, y[0]
    // starts from b's z. No division is needed because L's diagonal is one.
    y[i] = in[pivot[i]];
    for (int j = 0; j < i; ++j) y[i] -= LU->elem[i][j] * y[j];
  }
  // Back substitution runs upwards because each row needs the unknowns after it. x is written only
  // at the end, so a false return leaves it unchanged.
  for (int i = 3; i >= 0; --i) {
    if (LU->elem[i][i] == 0.0f) return false;
    for (int j = i + 1; j < 4; ++j) y[i] -= LU->elem[i][j] * y[j];
    y[i] /= LU->elem[i][i];
  }
  *x = {y[0], y[1], y[2], y[3]};
  return true;
}
