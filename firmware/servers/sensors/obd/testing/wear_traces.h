#pragma once

// Generated wear traces with known truth, at the rates the off-body sensor
// runs its clients: 25 Hz PPG (green and IR LED readings with a 1.2 Hz
// pulse at worn levels, ambient light only when removed), 50 Hz
// accelerometer (an arm swing while the watch is put on, nearly still
// otherwise), 25 Hz cEDA (in band on skin, out of band in air). A replay is
// a list of segments.

#include <cmath>
#include <cstdint>
#include <vector>

#include "vek/sensors/obd/llob_types.h"

namespace vek::sensors::obd::testing {

struct Segment {
  double seconds;
  bool worn;
  bool moving;  // the arm swings (putting the watch on)
};

struct TracePoint {
  uint64_t t_ns;
  bool worn;
  bool moving;
  common::PpgData ppg;
  common::AccelData accel[2];
  common::CedaData ceda;
};

inline constexpr double kPpgHz = 25.0;
inline constexpr double kPulseHz = 1.2;

inline std::vector<TracePoint> Generate(const std::vector<Segment>& replay) {
  constexpr double kPi = 3.14159265358979323846;
  std::vector<TracePoint> out;
  uint64_t i = 0;
  for (const Segment& seg : replay) {
    const int n = static_cast<int>(seg.seconds * kPpgHz);
    for (int k = 0; k < n; ++k, ++i) {
      const double t = static_cast<double>(i) / kPpgHz;
      const double pulse = std::sin(2 * kPi * kPulseHz * t);
      TracePoint p{};
      p.t_ns = static_cast<uint64_t>(t * 1e9);
      p.worn = seg.worn;
      p.moving = seg.moving;
      const int32_t ir = seg.worn ? static_cast<int32_t>(120000 + 3000 * pulse) : 2000;
      const int32_t green = seg.worn ? static_cast<int32_t>(80000 + 4000 * pulse) : 1500;
      p.ppg.ir_ppg_a = p.ppg.ir_ppg_b = ir;
      p.ppg.ir_amb_a = p.ppg.ir_amb_b = 1000;
      p.ppg.green_ppg_a = p.ppg.green_ppg_b = green;
      p.ppg.green_amb_a = p.ppg.green_amb_b = 900;
      const float swing = seg.moving ? static_cast<float>(std::sin(2 * kPi * t)) : 0.0f;
      p.accel[0] = {0.01f * static_cast<float>(k % 3) + swing};
      p.accel[1] = {-swing};
      // Skin: about 2 uS with a small negative phase; air: out of band.
      p.ceda = seg.worn ? common::CedaData{2.0f + 0.05f * static_cast<float>(pulse), -1.5f}
                        : common::CedaData{0.01f, 150.0f};
      out.push_back(p);
    }
  }
  return out;
}

// "worn -> removed -> worn" and "on a desk" (worn, then removed for good).
inline std::vector<Segment> WornRemovedWorn() {
  return {{30, true, false}, {20, false, false}, {3, true, true}, {20, true, false}};
}
inline std::vector<Segment> OnADesk() { return {{30, true, false}, {30, false, false}}; }

}  // namespace vek::sensors::obd::testing
