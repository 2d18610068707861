// The board's front-end manager over the board's power-management IC.

#include "vek/device/palvine/afe/afe_device.h"
#include "xrb/board.h"

namespace vek::device::palvine::afe {

DeviceMgr& GetDeviceMgr() {
  static DeviceMgr device_mgr([]() -> hardware::pmic::Pmx7300& {
    return xrb::Board::Instance().pmic();
  });
  return device_mgr;
}

}  // namespace vek::device::palvine::afe
