/*
 * Binds three step sensors to their managers over one shared algorithm. The accessors construct
 * the sensors with step_arbitration_model, whose contents arrive only with the first
 * StepMgr::Init. That Init resolves the model before it calls the base class's, so the order of
 * the two calls matters.
 */
#include "vek/device/palvine/steps/step_sensors.h"

#include <initializer_list>

#include "pw_assert/check.h"
#include "vek/device/palvine/framework_services.h"
#include "vek/device/palvine/ml_models.h"
#include "vek/sensors/stepcounter/step_sensors.h"

namespace vek::device::palvine::steps {
namespace {

using sensors::stepcounter::StepAlgorithmMorvel;

// Model 20 of the board's high-latency table. The table is built during
// static initialisation, as are the managers: the model is copied here
// when the first manager initialises.
vek::ml::ModelConfig step_arbitration_model;

void ResolveStepArbitrationModel() {
  // A null data pointer means "not copied yet"; once the model is held, the other managers' Init
  // calls return here.
  if (step_arbitration_model.data != nullptr) return;
  for (const vek::ml::ModelConfig& model : ml_models::HighLatencyModels()) {
    if (model.id == vek::ml::kSpectralStepsModelId) {
      step_arbitration_model = model;
      return;
    }
  }
  PW_CRASH("model %d is not in the board's table",
           static_cast<int>(vek::ml::kSpectralStepsModelId));
}

// A step manager: resolves the model before the sensor initialises.
class StepMgr : public wear::NamedVirtualDeviceMgr {
 public:
  using NamedVirtualDeviceMgr::NamedVirtualDeviceMgr;
  vud::VudErr Init() override {
    ResolveStepArbitrationModel();
    return NamedVirtualDeviceMgr::Init();
  }
};

StepAlgorithmMorvel& Algorithm() {
  // The lambda is the static's initialiser and so runs once: the shared instance has its
  // machine-learning service and event publisher before an accessor passes it to a sensor.
  static StepAlgorithmMorvel& algorithm = []() -> StepAlgorithmMorvel& {
    StepAlgorithmMorvel& a = StepAlgorithmMorvel::Instance();
    a.SetMlService(&system::GetMlService());
    a.SetEventPublisher(&system::GetEventPublisherService().publisher());
    return a;
  }();
  return algorithm;
}

}  // namespace

wear::NamedVirtualDeviceMgr& StepCounterMgr() {
  static sensors::stepcounter::StepCounter sensor(step_arbitration_model, Algorithm());
  static StepMgr mgr("step_counter", nullptr, sensor);
  return mgr;
}

wear::NamedVirtualDeviceMgr& StepDetectorMgr() {
  static sensors::stepcounter::StepDetector sensor(step_arbitration_model, Algorithm());
  static StepMgr mgr("step_detector", nullptr, sensor);
  return mgr;
}

wear::NamedVirtualDeviceMgr& StepCadenceMgr() {
  static sensors::stepcounter::StepCadence sensor(step_arbitration_model, Algorithm());
  static StepMgr mgr("step_cadence", nullptr, sensor);
  return mgr;
}

// Compares addresses, which gives the derived type without a cast. A null mgr matches no entry and
// yields null. The accessors build managers that do not exist yet.
const wear::NamedVirtualDeviceMgr* AsStepMgr(const vek::sensors::DeviceMgrBase* mgr) {
  for (const wear::NamedVirtualDeviceMgr* step :
       {&StepCounterMgr(), &StepDetectorMgr(), &StepCadenceMgr()}) {
    if (mgr == step) return step;
  }
  return nullptr;
}

}  // namespace vek::device::palvine::steps
