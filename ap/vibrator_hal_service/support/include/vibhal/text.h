#pragma once

// Text forms of values in the vibrator service's log records.

#include <string>

namespace vibhal {

// The shortest text that reads back as the same float, always with a
// fraction or exponent ("1.0", "0.25", "1e-7", "NaN", "inf", "-inf").
std::string FloatText(float value);

}  // namespace vibhal
