#pragma once

// Stand-in for a sensor device manager whose chip driver or virtual sensor
// is not built yet: it keeps the manager's name and registry path, and has
// no controller, so `Init` fails with "not found" (error 7) as the base
// class does for a manager without a controller, and the sensor manager
// deinitialises it and goes on with the next one. Tests read the calls.

#include <cstdint>

#include "vek/sensors/device_mgr_base.h"

namespace vek::device::palvine::doubles {

class DeviceMgrDouble : public vek::sensors::DeviceMgrBase {
 public:
  // `registry_path` is static or null.
  DeviceMgrDouble(const char* name, const char* registry_path)
      : name_(name), registry_path_(registry_path) {}

  vud::VudErr Init() override {
    ++init_calls_;
    return DeviceMgrBase::Init();
  }
  vud::VudErr Deinit() override {
    ++deinit_calls_;
    return DeviceMgrBase::Deinit();
  }
  vud::VudDeviceController* GetController() override { return nullptr; }

  const char* name() const { return name_; }
  const char* registry_path() const { return registry_path_; }
  uint32_t init_calls() const { return init_calls_; }
  uint32_t deinit_calls() const { return deinit_calls_; }

 private:
  const char* name_;
  const char* registry_path_;
  uint32_t init_calls_ = 0;
  uint32_t deinit_calls_ = 0;
};

}  // namespace vek::device::palvine::doubles
