#pragma once

// The sleep nanoapp's built-in registration ("SleepApp").

#include "chre/target_platform/static_nanoapp.h"
#include "sleep/sleep_app_manager.h"

namespace chre {

class SleepApp : public vek::chre::StaticNanoapp {
 public:
  // The shipped model takes the accelerometer only; a model that takes PPG
  // comes with its PPG handler.
  explicit SleepApp(tarvix::algorithms::sleep::InferenceClient& inference,
                    sleep_nanoapp::ModelInputConfig config = {true, false},
                    sleep_nanoapp::ppg_handler::PpgHandlerInterface* ppg = nullptr);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static sleep_nanoapp::SleepNanoappManager* manager();

 private:
  tarvix::algorithms::sleep::AccelOnlyPreprocessor preprocessor_;
  tarvix::algorithms::sleep::AsynchronousModelWrapper model_;
  tarvix::algorithms::sleep::AbtmPostprocessor postprocessor_;
  sleep_nanoapp::ModelInputConfig config_;
  sleep_nanoapp::ppg_handler::PpgHandlerInterface* ppg_;
};

// The sleep model's requests as the runtime's inference extension takes
// them: the result comes back to the nanoapp as the extension's
// inference-result event with the cookie. A refused request is logged by the
// extension's client and the window stays unclassified.
class ExtensionInferenceClient : public tarvix::algorithms::sleep::InferenceClient {
 public:
  bool RequestInference(uint8_t model_id, std::span<const int8_t> input,
                        const void* cookie) override;
};

// The image's sleep nanoapp, asking the inference extension.
SleepApp& BuiltInSleepApp();

}  // namespace chre
