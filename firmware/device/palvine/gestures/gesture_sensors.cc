/*
 * Builds the two gesture sensors with their algorithms and models on first call, as function-local
 * statics that later calls share. Each algorithm gets LazyInference objects, which can exist
 * before the model table does. The first reset, invocation or output-size query on one of them
 * looks up the board's model and creates the real inference, and every call is forwarded to it.
 */
#include "vek/device/palvine/gestures/gesture_sensors.h"

#include <optional>

#include "pw_assert/check.h"
#include "vek/device/palvine/framework_services.h"
#include "vek/device/palvine/ml_models.h"
#include "vek/mf_services/ml/inference.h"
#include "vek/ml/model_config.h"
#include "vek/sensors/gss/gss_sensor.h"
#include "vek/sensors/ohg/ohg_sensor.h"
#include "zandrel/algorithms/one_handed_gestures/algos/palm_up_detector.h"
#include "zandrel/algorithms/one_handed_gestures/algos/v0/ohg_algo.h"

namespace vek::device::palvine::gestures {
namespace {

// The board's low-latency model `id`; the table is built during static
// initialisation, so models are looked up when a manager initialises.
const vek::ml::ModelConfig& LowLatencyModel(vek::ml::ModelId id) {
  for (const vek::ml::ModelConfig& model : ml_models::LowLatencyModels()) {
    if (model.id == id) return model;
  }
  // A missing model is a build mistake, not a runtime condition, so the lookup crashes and never
  // returns a fallback.
  PW_CRASH("model %d is not in the board's table", static_cast<int>(id));
}

// A blocking inference bound to the board's model `id` on first use (the
// sensors are built before the table); `algorithm_model` only names the
// model until then.
class LazyInference : public mf_services::ml::BlockingInference {
 public:
  LazyInference(vek::ml::ModelId id, const vek::ml::ModelConfig& algorithm_model)
      : BlockingInference(algorithm_model, system::GetMlService()), id_(id) {}
  bool DoTryResetFor(uint32_t timeout_ms) override { return Get().DoTryResetFor(timeout_ms); }
  bool DoTryInvokeFor(pw::span<const uint8_t> input, pw::span<uint8_t> output,
                      uint32_t timeout_ms) override {
    return Get().DoTryInvokeFor(input, output, timeout_ms);
  }
  size_t DoGetOutputSizeBytes() override { return Get().DoGetOutputSizeBytes(); }

 private:
  // Looks the model up once and keeps the bound inference for later calls. All three overrides
  // must go through here, or they would run on the base object, which still holds algorithm_model.
  BlockingInference& Get() {
    if (!bound_.has_value()) bound_.emplace(LowLatencyModel(id_), system::GetMlService());
    return *bound_;
  }
  vek::ml::ModelId id_;
  std::optional<BlockingInference> bound_;
};

}  // namespace

wear::NamedVirtualDeviceMgr& GlanceabilityMgr() {
  static LazyInference inference(vek::ml::kGssModelId, vek::ml::kGssModelConfig);
  static sensors::gss::GssSensor sensor(sensors::gss::GssSensor::Config{inference});
  static wear::NamedVirtualDeviceMgr mgr("glanceability_status",
                                         sensors::gss::GssSensor::kRegistryPath, sensor);
  return mgr;
}

// A debug_log passed on a later call is ignored, because the static sensor already holds the first
// one's address. That object must therefore live as long as the sensor.
wear::NamedVirtualDeviceMgr& OneHandedGesturesMgr(
    mf_services::debug_log::DebugLogServiceInterface& debug_log) {
  namespace algos = zandrel::algorithms::one_handed_gestures::algos;
  static LazyInference auth(vek::ml::kOhgAuthModelId, vek::ml::kOhgAuthModelConfig);
  static LazyInference primary(vek::ml::kOhgModelId, vek::ml::kOhgModelConfig);
  static algos::palm_up_detector::PitchRollPalmUpDetector palm_up(82.0f, 68.0f, -7.8f);
  // No experimental gestures on this board.
  static algos::v0::OhgAlgo algo(
      algos::v0::OhgAlgo::Config{auth, primary, true, &palm_up, nullptr, 0});
  static sensors::ohg::OneHandedGesturesSensor sensor(algo, {&debug_log});
  static wear::NamedVirtualDeviceMgr mgr(
      "one_handed_gesture", sensors::ohg::OneHandedGesturesSensor::kRegistryPath, sensor);
  return mgr;
}

}  // namespace vek::device::palvine::gestures
