#pragma once

// The host image's chips playing a scene together on the virtual clock
// (host builds only): the wearer under the optical front end (heart rate
// and its variability, SpO2, perfusion, breathing, contact, the room's
// light through the skin, the motion artefact), the wrist's motion on the
// IMU, the pressure of the altitude and the weather on the barometer, the
// skin's temperature, the earth's field turned by the wrist's pose and the
// charger's magnet on the magnetometers, and the room's light on the light
// sensor.
//
// VEK_SIM_SCENE names the scene file (a path under the simulation root);
// the scene plays from the moment the chips are attached and its truth is
// written to VEK_SIM_SCENE_TRUTH (default "/run/scene_truth.txt" under the
// root). A scene that cannot be read or does not parse ends the image
// before anything starts, its line and the reason on standard error. The
// chips' own scripts (VEK_SIM_AFE_SCRIPT, VEK_SIM_IMU_SCRIPT, ...) still
// play over the scene when their files appear.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "sim_devices/sim_afe4510.h"
#include "sim_devices/sim_scene.h"

namespace vek::device::palvine::host {

// The gravity (g on x, y, z) of the wrist still in `pose`.
inline std::array<double, 3> PoseGravity(ScenePose pose) {
  switch (pose) {
    case ScenePose::kDown:
      return {0, 0, -1};
    case ScenePose::kSide:
      return {1, 0, 0};
    case ScenePose::kUp:
      break;
  }
  return {0, 0, 1};
}

// The wrist's acceleration `t_s` seconds into a scene whose motion is
// `rows` (Scene::Motion, linear between rows as the IMU model plays them),
// less the gravity of the pose it holds then (`s`, the scene's state then).
inline std::array<double, 3> WristAcceleration(const std::vector<SceneMotionRow>& rows,
                                               const SceneState& s, double t_s) {
  const std::array<double, 3> still = PoseGravity(s.pose);
  if (rows.empty()) return {0, 0, 0};
  auto next = std::lower_bound(rows.begin(), rows.end(), t_s,
                               [](const SceneMotionRow& r, double t) { return r.t_s < t; });
  const SceneMotionRow& b = next == rows.end() ? rows.back() : *next;
  const SceneMotionRow& a = next == rows.begin() || next == rows.end() ? b : *(next - 1);
  const double w = b.t_s > a.t_s ? std::clamp((t_s - a.t_s) / (b.t_s - a.t_s), 0.0, 1.0) : 1.0;
  std::array<double, 3> g{};
  for (size_t k = 0; k < 3; ++k) g[k] = a.g[k] + w * (b.g[k] - a.g[k]) - still[k];
  return g;
}

// The wearer under the optical front end at a moment of a scene, the wrist
// moving by `wrist_g` (WristAcceleration) then.
inline Afe4510Model::Physiology ScenePhysiology(const SceneState& s,
                                                const std::array<double, 3>& wrist_g = {}) {
  Afe4510Model::Physiology body;
  body.heart_rate_bpm = s.heart_rate_bpm;
  body.hrv_ms = s.hrv_ms;
  body.spo2_percent = s.spo2_percent;
  body.perfusion_index = s.perfusion_index;
  body.breathing_rate_bpm = s.breathing_rate_bpm;
  body.breathing_depth = s.breathing_depth;
  // The skin lets a little of the room's light through (500 lx: the
  // optics' worn ambient).
  body.ambient_scale = 0.1 + s.lux / 500.0;
  body.motion = s.motion;
  for (size_t k = 0; k < 3; ++k) body.wrist_g[k] = wrist_g[k];
  body.on_skin = s.contact != SceneContact::kOff;
  body.pulse = s.contact == SceneContact::kOn;
  body.skin_conductance_us = s.skin_conductance_us;
  return body;
}

void PlayScene(const Scene& scene, uint64_t start_ns);
void AttachSimulatedScene();

}  // namespace vek::device::palvine::host
