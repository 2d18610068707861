#pragma once

// What the extensions are bound to in the image: the ML service, the
// board's motion-gating line. The composition root binds the line; tests
// bind doubles.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pw_digital_io/digital_io.h"
#include "pw_status/status.h"
#include "vek/mf_services/ml/ml_request.h"
#include "vek/ml/model_config.h"

namespace chre {
class Nanoapp;
}  // namespace chre

namespace chre::extensions {

// The two calls the inference extension makes on the ML service.
class InferenceBackend {
 public:
  virtual ~InferenceBackend() = default;
  // 0 when the model's output size is unknown.
  virtual size_t GetOutputBytes(vek::ml::ModelId model_id) = 0;
  virtual pw::Status SubmitRequest(std::unique_ptr<vek::mf_services::ml::MlRequest>& request) = 0;
};

// Null puts the ML service (found through the service registry) back.
void SetInferenceBackend(InferenceBackend* backend);

// The ML service's model id for a nanoapp's model id (1-18); 0 for none.
vek::ml::ModelId MlModelIdFor(uint8_t chrex_model_id);

// The board's motion-gating line (GPIO 129); null unbinds it.
void SetMotionGatingLine(pw::digital_io::DigitalOut* line);

// chrexSetVudRegistryProp for `caller`.
bool SetRegistryPropFor(const Nanoapp& caller, const char* path, const char* name,
                        const char* value);

// The result code of a GATT notification's status.
uint8_t BleNotifyResultFor(pw::Status status);

}  // namespace chre::extensions
