#include "vek/device/palvine/afe/afe_device.h"

namespace vek::device::palvine::afe {

ops::OperationManager CreateOperationManager() {
  static const ops::OperationMatcher matcher;
  return ops::OperationManager(matcher);
}

clc::AlgorithmFactory& GetLedAlgorithmFactory() {
  static clc::AlgorithmFactoryImpl factory;
  return factory;
}

DeviceMgr& GetDeviceMgr() {
  static DeviceMgr device_mgr(GetLedAlgorithmFactory());
  return device_mgr;
}

}  // namespace vek::device::palvine::afe
