// cs40l26_check: checks the haptics chip's kernel interfaces as the
// vibrator's driver uses them: finds the force-feedback device
// "cs40l26_input" (10 s), opens its sysfs folder, watches
// "default/vibe_state", sets the gain, uploads a three-word custom effect of
// 50 ms, plays it, waits (at most 5 s) until vibe_state has gone to 1 and
// back to 0, and erases the effect. Prints each step; exits 0 when all
// passed. Paths are under the path root (VEK_SIM_ROOT).
//   cs40l26_check [--load-config]
//     --load-config  first loads the driver's configuration and the
//                    actuator's calibration, as the driver does at its start
//                    (properties, versions, "/vendor/firmware/" files, the
//                    calibration file, written to the chip), and prints them

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "cs40l26_vibrator/calib.h"
#include "cs40l26_vibrator/config.h"
#include "sys_utils/inputff.h"
#include "sys_utils/sysfs.h"

namespace {

int Fail(const char* step, const vibhal::Error& error) {
  std::printf("cs40l26_check: %s failed: %s\n", step, error.ToString().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using sys_utils::FFEvent;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf("usage: cs40l26_check [--load-config]\n");
    return 0;
  }
  const bool load_config = argc == 2 && std::string(argv[1]) == "--load-config";
  if (argc > 2 || (argc == 2 && !load_config)) {
    std::fprintf(stderr, "usage: cs40l26_check [--load-config]\n");
    return 2;
  }
  auto device = sys_utils::InputFFHandle::create("cs40l26_input", std::chrono::seconds(10));
  if (!device.ok()) return Fail("finding the device", device.error());
  std::printf("cs40l26_check: found cs40l26_input at %s\n", device.value().path().c_str());

  auto sysfs = sys_utils::SysfsController::new_from_event_devnode(device.value().path());
  if (!sysfs.ok()) return Fail("opening sysfs", sysfs.error());
  std::printf("cs40l26_check: sysfs %s\n", sysfs.value().base_path().c_str());
  if (load_config) {
    auto config = cs40l26_vibrator::config::load("vendor.vibrator.hal");
    if (!config.ok()) return Fail("loading the configuration", config.error());
    std::printf("cs40l26_check: %s\n", config.value().ToString().c_str());
    auto calibration = cs40l26_vibrator::calib::CalData::load(sysfs.value(), config.value());
    if (!calibration.ok()) return Fail("loading the calibration", calibration.error());
    std::printf("cs40l26_check: f0 %.2f Hz, redc %.2f ohm, %s\n", calibration.value().f0,
                calibration.value().redc, calibration.value().dvl_peq_coeffs.ToString().c_str());
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> states;
  auto builder = sys_utils::SysfsMonitorBuilder::add_listener(
      sys_utils::SysfsMonitorBuilder(sysfs.value()), "default/vibe_state", [&](std::string value) {
        std::lock_guard<std::mutex> lock(mutex);
        std::printf("cs40l26_check: vibe_state %s\n", value.c_str());
        std::fflush(stdout);
        states.push_back(std::move(value));
        changed.notify_all();
      });
  if (!builder.ok()) return Fail("watching vibe_state", builder.error());
  auto monitor =
      sys_utils::SysfsMonitorBuilder::start(std::move(builder.value()), [](vibhal::Error error) {
        std::printf("cs40l26_check: monitor: %s\n", error.ToString().c_str());
      });
  if (!monitor.ok()) return Fail("starting the monitor", monitor.error());

  if (auto gain = device.value().write(FFEvent::SetGain(100)); !gain.ok()) {
    return Fail("setting the gain", gain.error());
  }
  auto id = device.value().upload(sys_utils::CustomFFEffect::create({0x0100, 0x0200, 0x0300}, 50));
  if (!id.ok()) return Fail("uploading", id.error());
  std::printf("cs40l26_check: uploaded effect %u\n", id.value());
  if (auto play = device.value().write(FFEvent::Play(id.value())); !play.ok()) {
    return Fail("playing", play.error());
  }
  bool seen;
  {
    std::unique_lock<std::mutex> lock(mutex);
    seen = changed.wait_for(lock, std::chrono::seconds(5), [&] {
      return states.size() >= 2 && states[states.size() - 2] == "1" && states.back() == "0";
    });
  }
  if (auto erase = device.value().erase(id.value()); !erase.ok())
    return Fail("erasing", erase.error());
  std::printf("cs40l26_check: erased effect %u\n", id.value());
  if (!seen) {
    std::printf("cs40l26_check: vibe_state did not go 1 then 0\n");
    return 1;
  }
  std::printf("cs40l26_check: passed\n");
  return 0;
}
