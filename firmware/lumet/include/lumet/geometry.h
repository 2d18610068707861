#pragma once

// Curve geometry for the stroker: evaluation, splitting, normals, line
// intersection, inflections and the offset measures.

#include "lumet/path.h"

namespace lumet {
namespace SkGeometry {

// Degeneracy threshold.
inline constexpr float kNearlyZero = 1.0f / 4096.0f;

SkPoint quadEval(const SkPoint quad[3], float t, SkPoint* tangent);
SkPoint cubicEval(const SkPoint cubic[4], float t, SkPoint* tangent);
SkPoint cubicTangent(const SkPoint cubic[4], float t);
void quadSplit(const SkPoint quad[3], float t, SkPoint first[3], SkPoint second[3]);
// The unit normal (ty, -tx) of the unit tangent at t.
SkPoint quadUnitNormal(const SkPoint quad[3], float t, SkPoint* unitTangent);
inline SkPoint rotate90(SkPoint v) { return {v.fY, -v.fX}; }
inline SkPoint rotate180(SkPoint v) { return {-v.fX, -v.fY}; }
inline bool isClockwise(SkPoint a, SkPoint b) { return a.fX * b.fY > a.fY * b.fX; }
// False (out untouched) for parallel directions.
bool intersectLines(SkPoint p0, SkPoint d0, SkPoint p1, SkPoint d1, SkPoint* out);
float quadMeasureError(const SkPoint a[3], const SkPoint b[3], float t, float distance);
float cubicMeasureError(const SkPoint cubic[4], const SkPoint quad[3], float tc, float tq,
                        float distance);
// Parameters in [0, 1] where the curvature changes sign, ascending.
int cubicFindInflections(const SkPoint cubic[4], float out[2]);
// 0 a curve, 1 a point, 2 a straight line, 3 a line that doubles back.
int classifyQuad(const SkPoint quad[3]);
bool isDegenLine(const SkPoint quad[3]);
// The parameter of the largest curvature, in [0, 1].
float quadFindMaxCurvature(const SkPoint quad[3]);
// The quadratic at `distance` along the normal (Tiller and Hanson).
void tillerHansonOffset(const SkPoint quad[3], float distance, SkPoint out[3]);

}  // namespace SkGeometry
}  // namespace lumet
