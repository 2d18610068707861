#pragma once

// Quaternions (x, y, z, w), the scalar part last.

#include "calibration/math/mat.h"

struct Quat {
  float x;
  float y;
  float z;
  float w;
};

// The quaternion of rotation matrix R (w >= 0).
void initQuat(Quat* q, const Mat33* R);
void quatToMatrix(Mat33* R, const Quat* q);
// Negates a quaternion with negative w, then scales it to unit length. A
// zero quaternion becomes the identity.
void quatNormalize(Quat* q);
