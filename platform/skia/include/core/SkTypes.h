/*
 * Defines the scalar type, its constants and the angle conversions between degrees and radians.
 */
#pragma once

#include <cstddef>
#include <cstdint>

typedef float SkScalar;
typedef unsigned U8CPU;

constexpr SkScalar SK_Scalar1 = 1.0f;
constexpr SkScalar SK_ScalarHalf = 0.5f;
constexpr SkScalar SK_ScalarPI = 3.14159265f;
constexpr SkScalar SK_ScalarInfinity = __builtin_huge_valf();
constexpr SkScalar SK_ScalarMax = 3.402823466e+38f;

// Scales by pi / 180, so 90 degrees give about 1.5708.
inline constexpr SkScalar SkDegreesToRadians(SkScalar degrees) { return degrees * (SK_ScalarPI / 180); }
inline constexpr SkScalar SkRadiansToDegrees(SkScalar radians) { return radians * (180 / SK_ScalarPI); }

// Prints a diagnostic line of the stand-in on standard error.
void SkDebugf(const char* format, ...) __attribute__((format(printf, 1, 2)));
