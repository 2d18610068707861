/*
 * Builds the two-chip manager on the first call and returns that one from then on.
 */
#include "vek/device/palvine/skintemp/skintemp_device.h"

namespace vek::device::palvine::skintemp {

sensors::skintemp::tmp11x::DeviceMgrImpl& GetDeviceMgr() {
  static sensors::skintemp::tmp11x::DeviceMgrImpl mgr(/*dual_chip=*/true);
  return mgr;
}

}  // namespace vek::device::palvine::skintemp
