// What the simulated watch's scene tests share: the AFE model set up for a
// scene's wearer and its FIFO read.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "sim_devices/sim_afe4510.h"
#include "sim_devices/sim_scene.h"
#include "vek/device/palvine/sim_scene_player.h"

namespace vek::device::palvine::host {

// The scene in the file at `path`.
inline SceneParse ParseSceneFile(const std::string& path) {
  std::ifstream file(path);
  return ParseScene(file);
}

// What the accelerometer reads at `t_s` into `scene`, in m/s²: the wrist's
// pose under gravity and its motion in `motion`.
inline std::array<float, 3> WristReading(const Scene& scene,
                                         const std::vector<SceneMotionRow>& motion, double t_s) {
  constexpr float kG = 9.80665f;
  const SceneState state = scene.StateAt(t_s);
  const std::array<double, 3> still = PoseGravity(state.pose);
  const std::array<double, 3> moved = WristAcceleration(motion, state, t_s);
  return {static_cast<float>((still[0] + moved[0]) * kG),
          static_cast<float>((still[1] + moved[1]) * kG),
          static_cast<float>((still[2] + moved[2]) * kG)};
}

// The wearer of `scene` under `afe`: green (pin 1), red (pin 2) and infrared
// (pin 3), each with an ambient step before its LED step, at 25 Hz, started.
inline void StartThreeLedScene(Afe4510Model& afe, const Scene& scene) {
  Afe4510Model::Optics optics;
  optics.counts_per_drive_code = 14000.0f;
  optics.ambient_counts = 2000.0f;
  afe.SetOptics(optics);
  afe.SetSpo2Calibration(EngineSpo2Calibration);
  afe.SetPhysiology([&scene](uint64_t t) {
    return ScenePhysiology(scene.StateAt(static_cast<double>(t) / 1e9));
  });
  afe.SetRegister(0, 0xC1, 32768);  // 25 Hz
  afe.SetRegister(0, 0x88, 2);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t pin_bit = 1u << i;
    afe.SetRegister(1, 0x20 + 8 * i, pin_bit | pin_bit << 8);
    afe.SetRegister(1, 0x21 + 8 * i, 0x20);
    afe.SetRegister(1, 0x26 + 8 * i, 1u << 5);
  }
  afe.SetRegister(0, 0x01, 1u << 6);
  const uint8_t start[] = {0x1D, 0xC0, 0x00, 0x00};
  afe.Transfer(start, nullptr, sizeof start, true);
}

// The next words off the AFE model's FIFO.
template <size_t N>
void ReadFifoWords(Afe4510Model& afe, uint32_t (&words)[N]) {
  for (uint32_t& word : words) {
    uint8_t tx[4] = {0xFF, 0, 0, 0}, rx[4] = {};
    afe.Transfer(tx, rx, sizeof tx, true);
    word = (uint32_t{rx[1]} << 16 | uint32_t{rx[2]} << 8 | rx[3]) & 0x7FFFFF;
  }
}

}  // namespace vek::device::palvine::host
