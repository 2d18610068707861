#include "sleep/sleep_app.h"

#include "chre/util/singleton.h"
#include "tarvix/algorithms/sample_utils.h"

namespace chre {
namespace {

using Manager = ::chre::Singleton<sleep_nanoapp::SleepNanoappManager>;
using namespace tarvix::algorithms::sleep;

constexpr uint32_t kVersion = 1;

}  // namespace

SleepApp::SleepApp(InferenceClient& inference, sleep_nanoapp::ModelInputConfig config,
                   sleep_nanoapp::ppg_handler::PpgHandlerInterface* ppg)
    : StaticNanoapp("SleepApp", sleep_nanoapp::kSleepAppId, kVersion, 0),
      preprocessor_(DefaultPreprocessorConfig()),
      model_(inference),
      postprocessor_(DefaultPostprocessorConfig()),
      config_(config),
      ppg_(ppg) {}

bool SleepApp::DoStart() {
  if (Manager::isInitialized()) Manager::deinit();
  preprocessor_.ClearBuffers();
  Manager::init(preprocessor_, model_, postprocessor_, config_, ppg_);
  return Manager::get()->Initialize();
}
void SleepApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

sleep_nanoapp::SleepNanoappManager* SleepApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

bool ExtensionInferenceClient::RequestInference(uint8_t model_id, std::span<const int8_t> input,
                                                const void* cookie) {
  const auto bytes = std::as_bytes(input);
  return tarvix::inference::AsynchronousInference(model_id).RequestInference(
      {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, cookie);
}

SleepApp& BuiltInSleepApp() {
  static ExtensionInferenceClient inference;
  static SleepApp app(inference);
  return app;
}

}  // namespace chre
