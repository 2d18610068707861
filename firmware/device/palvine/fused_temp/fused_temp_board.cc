/*
 * Builds each fused temperature sensor and its manager on the first call and returns that same
 * manager from then on.
 */
#include "vek/device/palvine/fused_temp/fused_temp_sensors.h"

#include "vek/sensors/fused_temp/sensor.h"

namespace vek::device::palvine::fused_temp {

using namespace vek::sensors::fused_temp;

sensors::VirtualDeviceMgrReferenceImpl& FusedAmbientTemperatureMgr() {
  static FusedAmbientTemperatureSensor sensor;
  static sensors::VirtualDeviceMgrReferenceImpl mgr(nullptr, sensor);
  return mgr;
}

sensors::VirtualDeviceMgrReferenceImpl& FusedSkinTemperatureMgr() {
  static FusedSkinTemperatureSensor sensor;
  // Only the skin sensor has a registry node; the other two managers get a null path. The sensor
  // is declared first because the manager is constructed from it.
  static sensors::VirtualDeviceMgrReferenceImpl mgr(FusedSkinTemperatureSensor::kRegistryPath,
                                                    sensor);
  return mgr;
}

sensors::VirtualDeviceMgrReferenceImpl& HeatFlowMetricMgr() {
  static HeatFlowMetricSensor sensor;
  static sensors::VirtualDeviceMgrReferenceImpl mgr(nullptr, sensor);
  return mgr;
}

}  // namespace vek::device::palvine::fused_temp
