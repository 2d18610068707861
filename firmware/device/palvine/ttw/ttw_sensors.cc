/*
 * Builds two virtual-sensor managers whose sensors share one tilt-to-wake algorithm, so both work
 * from the same state. Each object is a function-local static, constructed on first use. The Init
 * of whichever manager comes first finds the model and hands its inference to the detector; the
 * other finds it already bound.
 */
#include "vek/device/palvine/ttw/ttw_sensors.h"

#include <optional>

#include "pw_assert/check.h"
#include "vek/device/palvine/framework_services.h"
#include "vek/device/palvine/ml_models.h"
#include "vek/mf_services/ml/inference.h"
#include "vek/sensors/ttw/tilt_to_wake.h"

namespace vek::device::palvine::ttw {

using sensors::ttw::TiltToWakeAlgorithm;

namespace {

// The one algorithm under both sensors.
TiltToWakeAlgorithm& Algorithm() {
  static constexpr TiltToWakeAlgorithm::Config kConfig{50, 0, 0, 0};
  // The lambda runs once, so the event publisher is set before any caller receives the algorithm.
  static TiltToWakeAlgorithm& algorithm = []() -> TiltToWakeAlgorithm& {
    static TiltToWakeAlgorithm a(kConfig);
    a.SetEventPublisher(&system::GetEventPublisherService().publisher());
    return a;
  }();
  return algorithm;
}

// Model 0 of the board's low-latency table. The table is built during
// static initialisation, as are the managers: the inference is made when
// the first manager initialises.
void BindTtwModel() {
  // Static storage, because the detector is given a pointer to the inference. The optional stays
  // empty until the first Init and then marks the binding as done.
  static std::optional<mf_services::ml::BlockingInference> inference;
  if (inference.has_value()) return;
  for (const vek::ml::ModelConfig& model : ml_models::LowLatencyModels()) {
    if (model.id == vek::ml::kTtwModelId) {
      inference.emplace(model, system::GetMlService());
      Algorithm().detector().SetBlockingInference(&*inference);
      return;
    }
  }
  // Reached only when no row carries the id: a board table without this model stops the firmware
  // at sensor initialisation.
  PW_CRASH("model %d is not in the board's table", static_cast<int>(vek::ml::kTtwModelId));
}

class TtwMgr : public wear::NamedVirtualDeviceMgr {
 public:
  using NamedVirtualDeviceMgr::NamedVirtualDeviceMgr;
  vud::VudErr Init() override {
    // Binding comes first, so the detector has its inference before the base initialisation runs.
    BindTtwModel();
    return NamedVirtualDeviceMgr::Init();
  }
};

}  // namespace

sensors::ttw::TiltToWakeGestureControl& TiltToWakeGestures() { return Algorithm(); }

wear::NamedVirtualDeviceMgr& TiltToWakeMgr() {
  static sensors::ttw::TiltToWake sensor(Algorithm());
  static TtwMgr mgr("tilt_to_wake", nullptr, sensor);
  return mgr;
}

wear::NamedVirtualDeviceMgr& GazeMgr() {
  static sensors::ttw::GazeSensor sensor(Algorithm());
  static TtwMgr mgr("gaze", nullptr, sensor);
  return mgr;
}

}  // namespace vek::device::palvine::ttw
