// IMU script rows of wrist movements that the gesture tests play.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace vek::e2e {

// The arm hangs at the side: 1 g along the chip's x, no rotation, longer
// than a test runs.
inline constexpr char kHangingScript[] =
    "# seconds  x y z (g)  x y z (dps)\n"
    "0 1 0 0 0 0 0\n"
    "600 1 0 0 0 0 0\n";

// Still for half a second, then a quarter turn about the chip's y at 90 dps
// that brings gravity from x to z (the watch face up), held until
// `held_until_s`. Halfway the hand jolts (1.3 g for a row): the gesture
// algorithm scores only windows whose acceleration's magnitude changes.
inline std::string TurnUpScript(int held_until_s) {
  constexpr double kPi = 3.14159265358979323846;
  // The rate steps (a row at each side of the step): between rows the
  // values are interpolated.
  std::string out = "# seconds  x y z (g)  x y z (dps)\n0 1 0 0 0 0 0\n0.5 1 0 0 0 0 0\n";
  constexpr int kSteps = 20;
  char row[128];
  for (int i = 0; i <= kSteps; ++i) {
    const double a = kPi / 2 * i / kSteps;
    const double g = i == kSteps / 2 ? 1.3 : 1.0;
    std::snprintf(row, sizeof(row), "%.3f %.6f 0 %.6f 0 90 0\n", 0.501 + 1.0 * i / kSteps,
                  g * std::cos(a), g * std::sin(a));
    out += row;
  }
  out += "1.502 0 0 1 0 0 0\n" + std::to_string(held_until_s) + " 0 0 1 0 0 0\n";
  return out;
}

}  // namespace vek::e2e
