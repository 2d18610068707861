/*
 * Builds the raise-to-talk and state sensors and their managers, each on first use. RttMgr puts
 * the model binding in front of the base class's Init, so the algorithm has its inference by the
 * time that runs.
 */
#include "vek/device/palvine/rtt/rtt_sensors.h"

#include <optional>

#include "pw_assert/check.h"
#include "vek/device/palvine/framework_services.h"
#include "vek/device/palvine/ml_models.h"
#include "vek/mf_services/ml/inference.h"
#include "vek/sensors/rtt/raise_to_talk.h"

namespace vek::device::palvine::rtt {
namespace {

using sensors::rtt::RaiseToTalkAlgorithm;

// Model 4 of the board's low-latency table, bound when the manager
// initialises (the table is built during static initialisation).
void BindRttModel() {
  static std::optional<mf_services::ml::BlockingInference> inference;
  // The optional doubles as the done flag: a repeated Init returns here and leaves the algorithm's
  // pointer alone.
  if (inference.has_value()) return;
  for (const vek::ml::ModelConfig& model : ml_models::LowLatencyModels()) {
    if (model.id == vek::ml::kRttModelId) {
      inference.emplace(model, system::GetMlService());
      // The algorithm gets a bare pointer, which stays valid because the optional is static and is
      // emplaced only once.
      RaiseToTalkAlgorithm::Instance().SetBlockingInference(&*inference);
      return;
    }
  }
  PW_CRASH("model %d is not in the board's table", static_cast<int>(vek::ml::kRttModelId));
}

class RttMgr : public wear::NamedVirtualDeviceMgr {
 public:
  using NamedVirtualDeviceMgr::NamedVirtualDeviceMgr;
  vud::VudErr Init() override {
    BindRttModel();
    return NamedVirtualDeviceMgr::Init();
  }
};

sensors::rtt::RttStateSensor& StateSensor() {
  static sensors::rtt::RttStateSensor sensor;
  return sensor;
}

}  // namespace

wear::NamedVirtualDeviceMgr& RaiseToTalkMgr() {
  static sensors::rtt::RaiseToTalk sensor(RaiseToTalkAlgorithm::Instance());
  static RttMgr mgr("raise_to_talk", nullptr, sensor);
  return mgr;
}

wear::NamedVirtualDeviceMgr& RttStateMgr() {
  static wear::NamedVirtualDeviceMgr mgr("rtt_state", nullptr, StateSensor());
  return mgr;
}

// The same object that RttStateMgr() manages, seen through its listener base, so what the listener
// hears reaches the managed sensor.
vek::sensors::rtt::RttStateListener& RttStateListener() { return StateSensor(); }

}  // namespace vek::device::palvine::rtt
