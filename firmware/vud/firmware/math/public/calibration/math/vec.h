#pragma once

// 3-vectors and float arrays of explicit length.

#include <cstddef>

struct Vec3 {
  float x;
  float y;
  float z;
};

struct Vec4 {
  float x;
  float y;
  float z;
  float w;
};

void vec3Add(Vec3* v, const Vec3* w);
void vec3Sub(Vec3* v, const Vec3* w);
void vec3ScalarMul(Vec3* v, float c);
void vec3Cross(Vec3* out, const Vec3* a, const Vec3* b);
float vec3Dot(const Vec3* a, const Vec3* b);
float vec3Norm(const Vec3* v);
float vec3NormSquared(const Vec3* v);
// Divides v by its length when that exceeds 0.01; otherwise leaves it and
// returns false.
bool vec3NormalizeWithMinNorm(Vec3* v);

// A unit vector orthogonal to (x, y, z), built from the two components of
// larger magnitude.
void findOrthogonalVector(float in_x, float in_y, float in_z, float* out_x, float* out_y,
                          float* out_z);

void vecSub(float* out, const float* a, const float* b, size_t n);
float vecDot(const float* a, const float* b, size_t n);
float vecNorm(const float* v, size_t n);
float vecNormSquared(const float* v, size_t n);
void vecScalarMulInPlace(float* v, float c, size_t n);
