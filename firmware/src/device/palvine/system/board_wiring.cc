/*
 * Supplies the fixed list of sensor device managers for the algorithm worker, with array position
 * giving the start order. Step and wear managers come from accessor functions, and the other eight
 * entries are doubles defined here. The returned span views a static array of pointers, so it owns
 * nothing and stays usable for the life of the program.
 */
#include "vek/device/hollin/system/board_wiring.h"

#include <array>

#include "vek/device/palvine/ap_link_services.h"
#include "vek/device/palvine/composition_root.h"
#include "vek/device/palvine/doubles/device_mgr_double.h"
#include "vek/device/palvine/steps/step_sensors.h"
#include "vek/device/palvine/wear/wear_sensors.h"

namespace vek::device::hollin::system {
namespace {

using palvine::doubles::DeviceMgrDouble;

// The virtual sensors' managers in start order, then the front end's
// operation telemetry manager.
DeviceMgrDouble device_mgr_tilt_to_wake("tilt_to_wake", nullptr);
DeviceMgrDouble device_mgr_gaze("gaze", nullptr);
DeviceMgrDouble device_mgr_raise_to_talk("raise_to_talk", nullptr);
DeviceMgrDouble device_mgr_ohg("one_handed_gesture", "/algo/ohg");
DeviceMgrDouble device_mgr_raise_to_talk_state("rtt_state", nullptr);
DeviceMgrDouble device_mgr_misaligned_charger_detection("misaligned_charger_detection", "algo/mcd");
DeviceMgrDouble device_mgr_gss("glanceability_status", "/algo/gss");
DeviceMgrDouble afe_telemetry_mgr("afe_telemetry", nullptr);

// Filled by calling the accessors during static initialisation, so a constructor elsewhere that
// runs earlier would read null entries. The size is explicit: dropping an entry without lowering
// 15 compiles and leaves a null pointer at the end.
const std::array<vek::sensors::DeviceMgrBase*, 15> algo_device_mgrs{
    &palvine::steps::StepCounterMgr(),
    &palvine::steps::StepDetectorMgr(),
    &palvine::steps::StepCadenceMgr(),
    &palvine::wear::HeartRateMgr(),
    &device_mgr_tilt_to_wake,
    &device_mgr_gaze,
    &palvine::wear::LlobMgr(),
    &palvine::wear::OnDeskMgr(),
    &palvine::wear::CEdaMgr(),
    &device_mgr_raise_to_talk,
    &device_mgr_ohg,
    &device_mgr_raise_to_talk_state,
    &device_mgr_misaligned_charger_detection,
    &device_mgr_gss,
    &afe_telemetry_mgr};

}  // namespace

pw::span<vek::sensors::DeviceMgrBase* const> GetAlgoWorkerDeviceMgrs() { return algo_device_mgrs; }

}  // namespace vek::device::hollin::system
