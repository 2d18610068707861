/*
 * Builds the board's power monitor managers and its PMIC sensor as function-local statics, so each
 * is constructed on first call and stays at one address afterwards. GetPmicMonitorMgr() is given
 * the same sensor object that PmicMonitor() returns, so calling it first also builds that sensor
 * from the board's PMIC.
 */
#include "vek/device/palvine/power_monitor/power_monitor_device.h"

#include "xrb/board.h"

namespace vek::device::palvine::power_monitor {
namespace {

const sensors::power_monitor::pac1934::BoardPins& Pins() {
  static const sensors::power_monitor::pac1934::BoardPins pins{
      {&xrb::Board::Instance().GetOdpmPwrdnPin(0), &xrb::Board::Instance().GetOdpmPwrdnPin(1)},
      {&xrb::Board::Instance().GetOdpmSlowAlertPin(0),
       &xrb::Board::Instance().GetOdpmSlowAlertPin(1)}};
  return pins;
}

}  // namespace

sensors::power_monitor::pac1934::DeviceMgrImpl& GetDeviceMgr() {
  static sensors::power_monitor::pac1934::DeviceMgrImpl mgr(Pins());
  return mgr;
}

sensors::pmic_monitor::pmx7300::Pmx7300Sensor& PmicMonitor() {
  static sensors::pmic_monitor::pmx7300::Pmx7300Sensor sensor(xrb::Board::Instance().pmic());
  return sensor;
}

sensors::DeviceMgrBase& GetPmicMonitorMgr() {
  static sensors::VirtualDeviceMgrReferenceImpl mgr(sensors::pmic_monitor::pmx7300::kRegistryPath,
                                                    PmicMonitor());
  return mgr;
}

}  // namespace vek::device::palvine::power_monitor
