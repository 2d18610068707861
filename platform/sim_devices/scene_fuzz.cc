// Fuzz target: the simulated watch's scenes (the files VEK_SIM_SCENE names).
// A scene that parses has contiguous segments from 0 within 48 h; its state
// stays finite and in range everywhere, its motion rows go forward in time
// and its truth is written. One that does not parse names a line within the
// text and a reason. Seeds: sim/scenes (the scenes the watch plays).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "sim_devices/sim_scene.h"

namespace {

using vek::device::palvine::host::ParseScene;
using vek::device::palvine::host::Scene;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  const auto parse = ParseScene(in);
  if (!parse.scene.has_value()) {
    Check(!parse.error.reason.empty() && parse.error.line >= 0);
    Check(static_cast<size_t>(parse.error.line) <= size + 1);
    return 0;
  }
  const Scene& scene = *parse.scene;
  Check(!scene.segments.empty() && scene.segments.size() <= Scene::kMaxSegments);
  double at = 0;
  for (const auto& seg : scene.segments) {
    Check(seg.from_s == at && seg.to_s > seg.from_s);
    at = seg.to_s;
  }
  Check(scene.duration_s() <= Scene::kMaxSeconds);
  // 65 points across the scene, and one on either side of it: counted, so
  // that a scene of a few nanoseconds takes as long as a day's.
  for (int i = -1; i <= 65; ++i) {
    const double t = i < 0 ? -1.0 : i > 64 ? scene.duration_s() + 1 : scene.duration_s() * i / 64;
    const auto s = scene.StateAt(t);
    Check(s.segment != nullptr);
    for (double v : {s.heart_rate_bpm, s.spo2_percent, s.perfusion_index, s.breathing_rate_bpm,
                     s.pressure_hpa, s.altitude_m, s.magnet_cm, s.lux}) {
      Check(std::isfinite(v));
    }
    Check(s.heart_rate_bpm >= 25 && s.spo2_percent >= 60 && s.spo2_percent <= 100);
    Check(s.pressure_hpa > 100 && s.pressure_hpa < 1200);
  }
  // A coarse rate keeps a two-day scene's rows bounded.
  const auto rows = scene.Motion(0.05);
  for (size_t i = 1; i < rows.size(); ++i) Check(rows[i].t_s >= rows[i - 1].t_s);
  std::ostringstream truth;
  scene.WriteTruth(truth);
  Check(truth.str().find("scene " + scene.name + "\n") != std::string::npos);
  return 0;
}
