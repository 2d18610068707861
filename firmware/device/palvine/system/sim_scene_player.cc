#include "vek/device/palvine/sim_scene_player.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "sim_devices/sim_afe4510.h"
#include "sim_devices/sim_cdpb22.h"
#include "sim_devices/sim_i2c_chip.h"
#include "sim_devices/sim_lsm6dsv256x.h"
#include "sim_devices/sim_mmc3630.h"
#include "sim_devices/sim_scene.h"
#include "sim_devices/sim_tcs3701.h"
#include "sim_devices/sim_tmp11x.h"
#include "vek/device/palvine/sim_imu_chip.h"

namespace vek::device::palvine::host {
namespace {

constexpr double kMotionRateHz = 50.0;

// The scene and the virtual clock's time (ns) at which it started.
struct Playing {
  Scene scene;
  uint64_t start_ns = 0;
  // The wrist's motion, as the IMU model plays it.
  std::vector<SceneMotionRow> motion;
  double Seconds(uint64_t time_ns) const {
    return time_ns > start_ns ? static_cast<double>(time_ns - start_ns) / 1e9 : 0.0;
  }
  SceneState At(uint64_t time_ns) const { return scene.StateAt(Seconds(time_ns)); }
};

}  // namespace

void PlayScene(const Scene& scene, uint64_t start_ns) {
  static std::unique_ptr<Playing> playing;
  playing = std::make_unique<Playing>(Playing{scene, start_ns, scene.Motion(kMotionRateHz)});
  const Playing* p = playing.get();

  // The wearer under the optical front end, the artefact following the
  // wrist's motion.
  SimulatedAfe4510().SetPhysiology([p](uint64_t time_ns) {
    const SceneState s = p->At(time_ns);
    return ScenePhysiology(s, WristAcceleration(p->motion, s, p->Seconds(time_ns)));
  });
  // The wrist's motion, both accelerometers and the gyroscope.
  std::vector<Lsm6dsv256xModel::ScriptRow> rows;
  for (const SceneMotionRow& r : p->motion) {
    rows.push_back(
        {r.t_s, {r.g[0], r.g[1], r.g[2]}, Lsm6dsv256xModel::Vec3{r.dps[0], r.dps[1], r.dps[2]}});
  }
  PlayImuScript(std::move(rows), start_ns);
  // The air: pressure from the altitude and the weather, its temperature.
  SimulatedPressureScene().pressure_hpa = [p](uint64_t t) { return p->At(t).pressure_hpa; };
  SimulatedPressureScene().temperature_c = [p](uint64_t t) { return p->At(t).ambient_temp_c; };
  // The skin's temperature under both sensors.
  for (int chip = 0; chip < 2; ++chip) {
    SimulatedTmp11x(chip).SetTemperature([p](uint64_t t) { return p->At(t).skin_temp_c; });
  }
  // The earth's field turned by the wrist's pose, and the charger's magnet.
  SimulatedMagScene().gravity = [p](uint64_t t) {
    const std::array<double, 3> g = PoseGravity(p->At(t).pose);
    return MagScene::Vec3{g[0], g[1], g[2]};
  };
  SimulatedMagScene().magnet = [p](uint64_t t) {
    const SceneState s = p->At(t);
    return MagScene::Magnet{s.magnet_cm, s.magnet_offset_cm};
  };
  // The room's light (the light sensor keeps the MCU's time: the scene's is
  // the virtual clock's).
  SimulatedLightScene().ambient_lux = [p](uint64_t) {
    return p->At(SimTicksToNs(hostsim::VirtualClock::Get().Now())).lux;
  };
}

void AttachSimulatedScene() {
  const char* path = std::getenv("VEK_SIM_SCENE");
  if (path == nullptr || *path == '\0') return;
  const std::string resolved = vek::pathroot::Resolve(path);
  std::ifstream file(resolved);
  if (!file) {
    std::fprintf(stderr, "scene %s: cannot be read\n", path);
    std::exit(2);
  }
  SceneParse parse = ParseScene(file);
  if (!parse.scene.has_value()) {
    std::fprintf(stderr, "scene %s: line %d: %s\n", path, parse.error.line,
                 parse.error.reason.c_str());
    std::exit(2);
  }
  const Scene& scene = *parse.scene;
  // The truth beside the run.
  const char* truth = std::getenv("VEK_SIM_SCENE_TRUTH");
  const std::string truth_path =
      vek::pathroot::Resolve(truth != nullptr && *truth != '\0' ? truth : "/run/scene_truth.txt");
  vek::pathroot::MakeParentDirs(truth_path);
  std::ofstream out(truth_path);
  scene.WriteTruth(out);
  if (!out)
    std::fprintf(stderr, "scene %s: the truth cannot be written to %s\n", path, truth_path.c_str());
  const uint64_t start_ns = SimTicksToNs(hostsim::VirtualClock::Get().Now());
  std::fprintf(stderr, "scene %s (%s): %zu segments, %.0f s, playing from %.3f s\n", path,
               scene.name.c_str(), scene.segments.size(), scene.duration_s(),
               static_cast<double>(start_ns) / 1e9);
  PlayScene(scene, start_ns);
}

}  // namespace vek::device::palvine::host
