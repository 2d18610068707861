/*
 * A two-way choice: cut a shape out or intersect with it.
 */
#pragma once

enum class SkClipOp { kDifference, kIntersect };
