// The board's front-end manager over the board's power-management IC and
// the image's power-management service.

#include "vek/device/palvine/afe/afe_device.h"
#include "vek/device/palvine/framework_services.h"
#include "xrb/board.h"

namespace vek::device::palvine::afe {

DeviceMgr& GetDeviceMgr() {
  static DeviceMgr device_mgr(
      []() -> hardware::pmic::Pmx7300& { return xrb::Board::Instance().pmic(); },
      &system::GetPmicService);
  return device_mgr;
}

}  // namespace vek::device::palvine::afe
