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

#include <cstdint>

#include "vek/device/palvine/sim_afe4510.h"
#include "vek/device/palvine/sim_scene.h"

namespace vek::device::palvine::host {

// The wearer under the optical front end at a moment of a scene.
inline Afe4510Model::Physiology ScenePhysiology(const SceneState& s) {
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
  body.on_skin = s.contact != SceneContact::kOff;
  body.pulse = s.contact == SceneContact::kOn;
  return body;
}

void PlayScene(const Scene& scene, uint64_t start_ns);
void AttachSimulatedScene();

}  // namespace vek::device::palvine::host
