#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_power_mgr.h"

#include <cstring>

#include "pw_log/log.h"
#include "vud/vud_work.h"

namespace vud {
namespace {

constexpr VudStatFieldDesc kPowerFields[] = {
    VUD_STAT_FIELD(VudPowerStat, ap_on, "ap_on", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudPowerStat, ap_on_count, "ap_on_count", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudPowerStat, ap_suspend_count, "ap_suspend_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudPowerStat, mcu_sleep_percent, "mcu_sleep_percent", kVudStatTypeU32,
                   kVudStatValue),
};

VudPowerMgrInst* g_power_mgr = nullptr;

}  // namespace

const VudStatRecDesc kVudPowerStatDesc = VUD_STAT_REC_DESC(VudPowerStat, kPowerFields);

VudErr VudPowerMgr::Init() {
  if (g_power_mgr != nullptr) return kErrAlreadyExists;
  g_power_mgr = new (kVudHeapLowPower) VudPowerMgrInst();
  if (g_power_mgr == nullptr) {
    PW_LOG_ERROR("Failed to create VUD power manager instance.");
    return kErrNoMem;
  }
  const VudErr err = g_power_mgr->Init();
  if (err != kErrNone) Deinit();
  return err;
}

void VudPowerMgr::Deinit() {
  if (g_power_mgr == nullptr) return;
  g_power_mgr->Deinit();
  delete g_power_mgr;
  g_power_mgr = nullptr;
}

VudPowerMgrInst* VudPowerMgr::Instance() { return g_power_mgr; }

VudErr VudPowerMgrInst::Init() {
  event_type_.reset(VudEventType::Create(kVudHeapLowPower), refcount::kAdoptRef);
  if (!event_type_) {
    PW_LOG_ERROR("Failed to create AP power event type.");
    return kErrNoMem;
  }
  VudErr err = VudWorkMgr::GetDefaultWorker(&worker_);
  if (err != kErrNone) return err;
  err = VudStatMgr::AddTable("power_stat", &kVudPowerStatDesc, &table_);
  if (err != kErrNone) return err;
  return table_->AddRow(&stat_, &VudPowerMgrInst::LoadRow, this, &row_);
}

void VudPowerMgrInst::Deinit() {
  if (row_ && table_) table_->RemoveRow(row_.get());
  row_.reset();
  if (table_) VudStatMgr::RemoveTable(table_.get());
  table_.reset();
  worker_.reset();
  event_type_.reset();
}

VudErr VudPowerMgrInst::LoadRow(VudStatRow* row, void* ctx, void* out) {
  auto* mgr = static_cast<VudPowerMgrInst*>(ctx);
  mgr->stat_.mcu_sleep_percent.store(VudPlatformGetMcuSleepPercent());
  return VudStatRow::LoadAtomicData(row, nullptr, out);
}

VudErr VudPowerMgr::UpdateApPowerState(VudApPowerState state) {
  VudPowerMgrInst* mgr = g_power_mgr;
  if (mgr == nullptr) return kErrInvalidState;
  const VudApPowerState previous = mgr->state_.exchange(state);
  if (previous == state) return kErrNone;
  // A new suspension: the next message that reaches the application
  // processor wakes it again.
  if (state == kVudApPowerSuspend) mgr->woken_by_framework_.store(false);
  const VudErr err = mgr->worker_->Enqueue(&VudPowerMgrInst::DispatchState, &state, sizeof(state));
  if (err != kErrNone) {
    // Without its event the change did not happen for any listener: keep
    // the old state so that the same update can be made again.
    mgr->state_.store(previous);
    PW_LOG_ERROR("Failed to queue AP power state %d.", state);
  }
  return err;
}

void VudPowerMgrInst::DispatchState(void* data) {
  VudApPowerState state;
  std::memcpy(&state, data, sizeof(state));
  VudPowerMgrInst* mgr = g_power_mgr;
  if (mgr == nullptr) return;
  if (state == kVudApPowerOn) {
    mgr->stat_.ap_on.store(1);
    mgr->stat_.ap_on_count.fetch_add(1);
  } else if (state == kVudApPowerSuspend) {
    mgr->stat_.ap_on.store(0);
    mgr->stat_.ap_suspend_count.fetch_add(1);
  }
  VudApPowerStateEvent* event = new (kVudHeapLowPower) VudApPowerStateEvent(state);
  if (event == nullptr) {
    PW_LOG_ERROR("Failed to allocate a VUD AP power state change event.");
    return;
  }
  refcount::reffed_ptr<VudEvent> held(event, refcount::kAdoptRef);
  mgr->event_type_->Dispatch(event);
}

}  // namespace vud
