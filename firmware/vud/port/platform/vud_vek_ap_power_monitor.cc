/*
 * Carries application processor power changes from the board's monitor to the power manager.
 * HandleUpdate runs in the monitor's call, possibly an interrupt, and only queues the state as one
 * byte; ApplyUpdate passes it on from the default worker. A change that cannot be queued is
 * counted and not retried.
 */
#include "vud/platform/vud_vek_ap_power_monitor.h"

#include <cstdint>

#include "vud/vud_metric.h"
#include "vud/vud_power_mgr.h"
#include "vud/vud_work.h"

namespace vud {
namespace {

pw::metric::Group g_vek_metrics("vek", GetVudMetricGroup());
PW_METRIC(g_vek_metrics, g_update_fail, "ap_power_update_fail", 0u);

}  // namespace

VudVekApPowerMonitor::VudVekApPowerMonitor(vek::hardware::ap::ApPowerMonitor& monitor)
    : monitor_(monitor), handler_([this](vek::hardware::ap::ApPowerMonitor::ApPowerState state) {
        HandleUpdate(state);
      }) {}

VudVekApPowerMonitor::~VudVekApPowerMonitor() {
  if (registered_) monitor_.RemoveHandler(handler_);
}

VudErr VudVekApPowerMonitor::Init() {
  const VudErr err = VudWorkMgr::GetDefaultWorker(&worker_);
  if (err != kErrNone) return err;
  // The worker is fetched first, because a change may arrive as soon as the handler is added.
  monitor_.AddHandler(handler_);
  registered_ = true;
  return kErrNone;
}

void VudVekApPowerMonitor::HandleUpdate(vek::hardware::ap::ApPowerMonitor::ApPowerState state) {
  const uint8_t board_state = static_cast<uint8_t>(state);
  if (!worker_ || worker_->Enqueue(&VudVekApPowerMonitor::ApplyUpdate, &board_state,
                                   sizeof(board_state)) != kErrNone) {
    g_update_fail.Increment();
  }
}

void VudVekApPowerMonitor::ApplyUpdate(void* data) {
  // Zero means on; any other value is taken as suspend.
  const uint8_t board_state = *static_cast<const uint8_t*>(data);
  (void)VudPowerMgr::UpdateApPowerState(board_state == 0 ? kVudApPowerOn : kVudApPowerSuspend);
}

uint32_t VudVekApPowerMonitor::update_failures() { return g_update_fail.value(); }

}  // namespace vud
