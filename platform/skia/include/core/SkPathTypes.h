/*
 * Path enums whose values matter: in a fill type bit 0 marks even-odd and bit 1 marks inverse, so
 * kInverseEvenOdd is 3.
 */
#pragma once

#include <cstdint>

enum class SkPathFillType { kWinding, kEvenOdd, kInverseWinding, kInverseEvenOdd };
enum class SkPathDirection { kCW, kCCW };
enum class SkPathVerb : uint8_t { kMove, kLine, kQuad, kConic, kCubic, kClose };

inline bool SkPathFillType_IsInverse(SkPathFillType ft) { return (static_cast<int>(ft) & 2) != 0; }
inline bool SkPathFillType_IsEvenOdd(SkPathFillType ft) { return (static_cast<int>(ft) & 1) != 0; }
