#pragma once

// Row-major 3x3 and 4x4 float matrices: element (row, column) is
// elem[row][column]. A null argument is a fatal check; the multiplications
// need an output distinct from both inputs.

#include <cstdint>

#include "calibration/math/vec.h"

struct Mat33 {
  float elem[3][3];
};

struct Mat44 {
  float elem[4][4];
};

void initZeroMatrix(Mat33* A);
void initDiagonalMatrix(Mat33* A, float c);
void initMatrixColumns(Mat33* A, const Vec3* c0, const Vec3* c1, const Vec3* c2);

void mat33Apply(Vec3* out, const Mat33* A, const Vec3* v);
void mat33Multiply(Mat33* out, const Mat33* A, const Mat33* B);
// out = A^T * B.
void mat33MultiplyTransposed(Mat33* out, const Mat33* A, const Mat33* B);
// out = A * B^T.
void mat33MultiplyTransposed2(Mat33* out, const Mat33* A, const Mat33* B);
void mat33Add(Mat33* A, const Mat33* B);
void mat33Sub(Mat33* A, const Mat33* B);
void mat33ScalarMul(Mat33* A, float c);
void mat33Transpose(Mat33* out, const Mat33* A);
float mat33Determinant(const Mat33* A);
// Gauss-Jordan elimination with partial pivoting; false (out undefined)
// when a pivot is zero.
bool mat33Invert(Mat33* out, const Mat33* A);
// Every diagonal element >= 0 and symmetric within the tolerance.
bool mat33IsPositiveSemidefinite(const Mat33* A, float tolerance);
// Eigenvalues and eigenvectors (as columns) of a symmetric matrix by Jacobi
// rotations.
void mat33GetEigenbasis(const Mat33* S, Vec3* eigenvalues, Mat33* eigenvectors);

void mat44Apply(Vec4* out, const Mat44* A, const Vec4* v);
// In-place LU decomposition with partial pivoting; pivot[i] is the original
// row now at row i. Columns whose pivot is below 1e-5 are not eliminated.
void mat44DecomposeLup(Mat44* LU, uint32_t pivot[4]);
// Solves LU * x = b in the pivot order of mat44DecomposeLup. False when a
// diagonal element of U is zero (x then holds no solution).
bool mat44Solve(const Mat44* LU, Vec4* x, const Vec4* b, const uint32_t pivot[4]);
