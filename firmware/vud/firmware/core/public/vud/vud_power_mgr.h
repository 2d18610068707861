#pragma once

// The application processor's power state as the framework sees it. Every
// change is published, in order, as one VudApPowerStateEvent on the default
// worker.

#include <atomic>
#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_mem.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_stat.h"

namespace vud {

class VudWorker;

enum VudApPowerState : uint8_t {
  kVudApPowerUnknown = 0,
  kVudApPowerOn = 1,
  kVudApPowerSuspend = 2,
};

class VudApPowerStateEvent : public VudEvent {
 public:
  explicit VudApPowerStateEvent(VudApPowerState state) : state_(state) {}
  VudApPowerState state() const { return state_; }

 private:
  VudApPowerState state_;
};

// The row of "power_stat".
struct VudPowerStat {
  std::atomic<uint32_t> ap_on;
  std::atomic<uint64_t> ap_on_count;
  std::atomic<uint64_t> ap_suspend_count;
  std::atomic<uint32_t> mcu_sleep_percent;
};

extern const VudStatRecDesc kVudPowerStatDesc;

// Share of the current interval the MCU spent in deep sleep, in percent;
// 0 when the platform does not measure it.
uint32_t VudPlatformGetMcuSleepPercent();

class VudPowerMgrInst : public VudBase {
 public:
  VudApPowerState state() const { return state_.load(); }
  // True once the framework has sent something that wakes the suspended
  // application processor, until it is suspended again: the wake-up is
  // counted and logged once per suspension.
  bool woken_by_framework() const { return woken_by_framework_.load(); }
  // Called after a message went out to the suspended application processor.
  void RecordWokenByFramework() { woken_by_framework_.store(true); }
  VudEventType* ap_power_event_type() const { return event_type_.get(); }
  const VudPowerStat& stat() const { return stat_; }

 private:
  friend class VudPowerMgr;
  VudPowerMgrInst() = default;
  VudErr Init();
  void Deinit();
  static VudErr LoadRow(VudStatRow* row, void* ctx, void* out);
  static void DispatchState(void* data);

  refcount::reffed_ptr<VudEventType> event_type_;
  std::atomic<VudApPowerState> state_{kVudApPowerUnknown};
  std::atomic<bool> woken_by_framework_{false};
  refcount::reffed_ptr<VudStatTable> table_;
  refcount::reffed_ptr<VudStatRow> row_;
  VudPowerStat stat_{};
  refcount::reffed_ptr<VudWorker> worker_;
};

class VudPowerMgr {
 public:
  static VudErr Init();
  static void Deinit();
  static VudPowerMgrInst* Instance();

  // A state equal to the current one changes nothing; a change is published
  // on the default worker.
  static VudErr UpdateApPowerState(VudApPowerState state);
};

}  // namespace vud
