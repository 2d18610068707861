#pragma once

// A simulated 3-axis accelerometer chip: one device per child of
// "/dev/sim_accel" in the registry, each a polled sensor that reads a
// watch lying flat (0, 0, g) at the rate it is asked for.

#include "vek/sensors/device_mgr_base.h"
#include "vud/vud_device_mgr.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_sensor.h"

namespace vek::device::palvine::system::sensors {

inline constexpr char kSimAccelRegistryPath[] = "/dev/sim_accel";

class SimAccelSensor : public vud::VudSensor {
 public:
  SimAccelSensor();
  uint32_t GetDataVectorSize() override { return 3; }
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  void ProcessSamples(uint64_t time_ns) override;

 private:
  uint64_t next_ts_ = 0;
};

class SimAccelController : public vud::VudDeviceController {
 public:
  explicit SimAccelController(const refcount::reffed_ptr<vud::VudWorker>& worker)
      : worker_(worker) {}
  const char* GetRegistryPath() override { return kSimAccelRegistryPath; }
  vud::VudErr CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) override;
  vud::VudWorker* worker() const { return worker_.get(); }

 private:
  refcount::reffed_ptr<vud::VudWorker> worker_;
};

class SimAccelDeviceMgr : public vek::sensors::DeviceMgrBase {
 public:
  vud::VudErr Init() override;
  vud::VudErr Deinit() override;
  vud::VudDeviceController* GetController() override { return controller_.get(); }

 private:
  refcount::reffed_ptr<SimAccelController> controller_;
};

}  // namespace vek::device::palvine::system::sensors
