// The heart-rate modules' logarithm: the calibration maths' log2fix.

#include "calibration/math/fixed_point.h"
#include "wellness/hr_algo.h"

extern "C" int32_t hr_log2fix(uint32_t x, uint32_t precision) { return log2fix(x, precision); }
