#include "vek/device/palvine/wear/wear_sensors.h"

#include "vek/sensors/eda/ceda_sensor.h"
#include "vek/sensors/hr/heart_rate_sensor.h"

namespace vek::device::palvine::wear {
namespace {

sensors::eda::CEdaSensor& CEda() {
  static sensors::eda::CEdaSensor sensor;
  return sensor;
}

sensors::hr::HeartRateSensor& HeartRate() {
  static sensors::hr::HeartRateSensor sensor;
  return sensor;
}

}  // namespace

NamedVirtualDeviceMgr& CEdaMgr() {
  static NamedVirtualDeviceMgr mgr("ceda", sensors::eda::CEdaSensor::kRegistryPath, CEda());
  return mgr;
}

NamedVirtualDeviceMgr& HeartRateMgr() {
  static NamedVirtualDeviceMgr mgr("heart_rate", sensors::hr::HeartRateSensor::kRegistryPath,
                                   HeartRate());
  return mgr;
}

const NamedVirtualDeviceMgr* AsWearMgr(const vek::sensors::DeviceMgrBase* mgr) {
  for (const NamedVirtualDeviceMgr* wear : {&CEdaMgr(), &HeartRateMgr()}) {
    if (mgr == wear) return wear;
  }
  return nullptr;
}

}  // namespace vek::device::palvine::wear
