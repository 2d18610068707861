// The PAC1934 power-rail monitors on the board's ODPM pins: only the build
// that carries the power monitor links this unit (no_pac1934_board.cc in
// the others).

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

sensors::DeviceMgrBase* PowerRailMonitorMgr() { return &GetDeviceMgr(); }

bool HasPowerRailMonitor() { return true; }

}  // namespace vek::device::palvine::power_monitor
