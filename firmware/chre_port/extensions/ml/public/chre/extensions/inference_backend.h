#pragma once

// What the nanoapps' inference extension asks of the ML service, and the
// slot the service binds itself to when it starts (tests bind doubles).

#include <cstddef>
#include <memory>

#include "pw_status/status.h"
#include "vek/mf_services/ml/ml_request.h"
#include "vek/ml/model_config.h"

namespace chre::extensions {

// The two calls the inference extension makes on the ML service.
class InferenceBackend {
 public:
  virtual ~InferenceBackend() = default;
  // 0 when the model's output size is unknown.
  virtual size_t GetOutputBytes(vek::ml::ModelId model_id) = 0;
  virtual pw::Status SubmitRequest(std::unique_ptr<vek::mf_services::ml::MlRequest>& request) = 0;
};

// Binds `backend` (null: none, inference requests fail).
void SetInferenceBackend(InferenceBackend* backend);
// The bound backend, or null.
InferenceBackend* GetInferenceBackend();

}  // namespace chre::extensions
