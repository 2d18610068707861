#include "advanced_running_dynamics/advanced_running_dynamics_app.h"

#include "chre/util/singleton.h"
#include "fitness_common/app_ids.h"
#include "workout_algos/running_dynamics.h"

namespace chre {
namespace {

using Manager = ::chre::Singleton<advanced_running_dynamics::AdvancedRunningDynamicsAppManager>;
constexpr uint32_t kVersion = 7;

namespace ard = morvel::sensors::advanced_running_dynamics;

// The four models through the inference extension: the encoder, the two
// heads and the running detector.
ard::InferenceInterface gEncoder(CHREX_TFLM_MODEL_RUNNING_DYNAMICS_ENCODER);
ard::InferenceInterface gVerticalOscillation(CHREX_TFLM_MODEL_RUNNING_DYNAMICS_VO);
ard::InferenceInterface gGroundContactTime(CHREX_TFLM_MODEL_RUNNING_DYNAMICS_GCT);
ard::InferenceInterface gRunDetectorModel(CHREX_TFLM_MODEL_RUN_DETECTOR);
ard::InferenceHelper gInference;
ard::RunningDetectorMl gDetector(gRunDetectorModel, gInference);
#if defined(VEK_MCU)
__attribute__((section(".dtcm_bss")))  // in DTCM: shared SRAM keeps its margin
#endif
ard::AdvancedRunningDynamicsStub gAlgorithm({gEncoder, gVerticalOscillation, gGroundContactTime},
                                            gDetector, gInference);
ard::RunningTelemetryAtom gTelemetry;
AdvancedRunningDynamicsMetrics gMetrics;

}  // namespace

AdvancedRunningDynamicsApp::AdvancedRunningDynamicsApp(const AdvancedRunningDynamicsParts& parts)
    : StaticNanoapp("AdvancedRunningDynamicsApp", fitness::kAdvancedRunningDynamicsAppId, kVersion,
                    0),
      parts_(parts) {}

bool AdvancedRunningDynamicsApp::DoStart() {
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(parts_.algorithm, parts_.telemetry, parts_.ground_contact_time,
                parts_.vertical_oscillation, parts_.vertical_ratio);
  return Manager::get()->Initialize();
}

void AdvancedRunningDynamicsApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

advanced_running_dynamics::AdvancedRunningDynamicsAppManager*
AdvancedRunningDynamicsApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

AdvancedRunningDynamicsApp& BuiltInAdvancedRunningDynamicsApp() {
  static AdvancedRunningDynamicsApp app(gMetrics.Parts(gAlgorithm, gTelemetry));
  return app;
}

}  // namespace chre
