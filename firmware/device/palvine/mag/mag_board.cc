/*
 * Builds the magnetometer manager on first call and supplies it with battery current through an
 * adapter over the board object.
 */
#include "vek/device/palvine/mag/mag_device.h"

#include "xrb/board.h"

namespace vek::device::palvine::mag {
namespace {

// The power-management chip's battery current as the driver reads it.
class BoardCurrent final : public sensors::CurrentProvider {
 public:
  // Each read goes to the board anew and passes its result or error through unchanged; nothing is
  // cached here.
  pw::Result<float> GetInstantBattCurrentMa() override {
    return xrb::Board::Instance().battery_current().GetInstantBattCurrentMa();
  }
  pw::Result<float> GetBattGaugeAveragedCurrentMa() override {
    return xrb::Board::Instance().battery_current().GetBattGaugeAveragedCurrentMa();
  }
  pw::Result<float> GetBattGaugeInstantCurrentMa() override {
    return xrb::Board::Instance().battery_current().GetBattGaugeInstantCurrentMa();
  }
  pw::Status VerifyHardwareConfiguration() override {
    return xrb::Board::Instance().battery_current().VerifyHardwareConfiguration();
  }
};

}  // namespace

sensors::mag::mmc3630::DeviceMgrImpl& GetDeviceMgr() {
  static BoardCurrent current;
  // The data-ready pins are given in index order, 0 and then 1, so swapping them would pair each
  // chip with the other's interrupt.
  static sensors::mag::mmc3630::DeviceMgrImpl device_mgr(
      current,
      {&xrb::Board::Instance().GetMagDrdyPin(0), &xrb::Board::Instance().GetMagDrdyPin(1)});
  return device_mgr;
}

}  // namespace vek::device::palvine::mag
