/*
 * Creates the wear sensors and a named manager for each, all as function-local statics that are
 * constructed on first use and shared by later callers. A manager takes its sensor by reference,
 * so asking for the manager also constructs the sensor. AsWearMgr goes the other way and recovers
 * the named manager from a base pointer.
 */
#include "vek/device/palvine/wear/wear_sensors.h"

#include <initializer_list>

#include "vek/sensors/eda/ceda_sensor.h"
#include "vek/sensors/hr/heart_rate_sensor.h"
#include "vek/sensors/obd/llob_algo.h"
#include "vek/sensors/obd/llob_sensor.h"
#include "vek/sensors/obd/on_desk_sensor.h"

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

// The board scales the IR LED reading of photodiodes 0-1 by this factor.
constexpr float kIrPpgScale = 0.66f;

sensors::obd::LlobSensor& Llob() {
  // The algorithm and the telemetry are declared before the sensor that takes them, so they are
  // constructed first and, at static destruction, outlive it.
  static sensors::obd::algos::v2::LlobAlgo algorithm{sensors::obd::algos::v2::LlobAlgo::Config{}};
  static sensors::obd::LlobCedaValueTelemetry telemetry(&sensors::obd::ReportCedaValues);
  static sensors::obd::LlobSensor sensor({kIrPpgScale, algorithm, telemetry});
  return sensor;
}

sensors::obd::OnDeskSensor& OnDesk() {
  static sensors::obd::OnDeskSensor sensor(sensors::obd::OnDeskState::Config{});
  return sensor;
}

}  // namespace

NamedVirtualDeviceMgr& LlobMgr() {
  static NamedVirtualDeviceMgr mgr("llob", sensors::obd::LlobSensor::kRegistryPath, Llob());
  return mgr;
}

NamedVirtualDeviceMgr& OnDeskMgr() {
  static NamedVirtualDeviceMgr mgr("on_desk", sensors::obd::OnDeskSensor::kRegistryPath, OnDesk());
  return mgr;
}

NamedVirtualDeviceMgr& CEdaMgr() {
  static NamedVirtualDeviceMgr mgr("ceda", sensors::eda::CEdaSensor::kRegistryPath, CEda());
  return mgr;
}

NamedVirtualDeviceMgr& HeartRateMgr() {
  static NamedVirtualDeviceMgr mgr("heart_rate", sensors::hr::HeartRateSensor::kRegistryPath,
                                   HeartRate());
  return mgr;
}

// Identifies the manager by address, not by type or name. Calling it constructs whichever of the
// four managers do not exist yet. A null pointer or a manager from elsewhere matches none and
// gives null.
const NamedVirtualDeviceMgr* AsWearMgr(const vek::sensors::DeviceMgrBase* mgr) {
  for (const NamedVirtualDeviceMgr* wear :
       {&CEdaMgr(), &LlobMgr(), &OnDeskMgr(), &HeartRateMgr()}) {
    if (mgr == wear) return wear;
  }
  return nullptr;
}

}  // namespace vek::device::palvine::wear
