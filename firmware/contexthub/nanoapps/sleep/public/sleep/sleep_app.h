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

// Until the runtime's inference extension serves the sleep model, the
// image's sleep nanoapp asks a stand-in that refuses every request (each
// window is logged as not classified).
class RefusingInferenceClient : public tarvix::algorithms::sleep::InferenceClient {
 public:
  bool RequestInference(uint8_t, std::span<const int8_t>, const void*) override { return false; }
};

SleepApp& BuiltInSleepApp();

}  // namespace chre
