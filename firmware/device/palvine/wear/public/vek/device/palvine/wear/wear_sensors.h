#pragma once

// The board's wear sensors on the algorithm worker: continuous EDA,
// low-latency off-body detection with its decision algorithm, on-desk
// detection and heart rate, each bound to its registry node by a
// virtual-sensor manager, and their registry lines.

#include "pw_span/span.h"
#include "vek/sensors/device_mgr_base.h"

// Registry lines of the wear sensors (added to the built-in nodes; the
// heart-rate algorithm of this build is the nanoapp algorithm, id 2).
#define VEK_WEAR_REGISTRY    \
  "+/algo/obd\n"             \
  "forced_state=0\n"         \
  "debug_mode=0\n"           \
  "run_while_forced=0\n"     \
  "override_charger=0\n"     \
  "+/algo/ceda\n"            \
  "subject_mapping=1\n"      \
  "enable_duty_cycling=0\n"  \
  "duty_cycling_period=15\n" \
  "+/algo/hr\n"              \
  "algorithm_id=2\n"         \
  "enable_src=1\n"

namespace vek::device::palvine::wear {

// A virtual-sensor manager that also keeps its name.
class NamedVirtualDeviceMgr : public vek::sensors::VirtualDeviceMgrReferenceImpl {
 public:
  NamedVirtualDeviceMgr(const char* name, const char* path, vek::sensors::SensorBase& sensor)
      : VirtualDeviceMgrReferenceImpl(path, sensor), name_(name), path_(path) {}
  const char* name() const { return name_; }
  const char* registry_path() const { return path_; }

 private:
  const char* name_;
  const char* path_;
};

NamedVirtualDeviceMgr& CEdaMgr();
NamedVirtualDeviceMgr& LlobMgr();
NamedVirtualDeviceMgr& OnDeskMgr();
NamedVirtualDeviceMgr& HeartRateMgr();

// The wear manager behind `mgr`, or null.
const NamedVirtualDeviceMgr* AsWearMgr(const vek::sensors::DeviceMgrBase* mgr);

}  // namespace vek::device::palvine::wear
