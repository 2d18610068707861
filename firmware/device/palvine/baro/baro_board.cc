#include "vek/device/palvine/baro/baro_device.h"

namespace vek::device::palvine::baro {

const sensors::barometer::cdpb22::DeviceConfig& BoardDeviceConfig() {
  static const sensors::barometer::cdpb22::DeviceConfig config{};
  return config;
}

sensors::barometer::cdpb22::DeviceMgrImpl& GetDeviceMgr() {
  static sensors::barometer::cdpb22::DeviceMgrImpl mgr(BoardDeviceConfig());
  return mgr;
}

}  // namespace vek::device::palvine::baro
