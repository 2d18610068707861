// Routes inference and reset requests to the worker that owns the model. SubmitRequest wraps a
// request in a message and posts it to this service; Dispatch later unwraps it and passes it to
// the owning worker, so the submitter does not wait for the model. Setup starts the workers and
// then registers the backend through which nanoapps reach the same models.
#define PW_LOG_MODULE_NAME "ML"

#include "vek/mf_services/ml/ml_service.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::mf_services::ml {

std::unique_ptr<MlRequest> MlService::CreateRequest(vek::ml::ModelId model_id, uint32_t input_size,
                                                    pw::span<uint8_t> output,
                                                    MlRequest::Callback&& callback, void* context) {
  return MlRequest::CreateInference(model_id, input_size, output, std::move(callback), context);
}

std::unique_ptr<MlRequest> MlService::CreateResetRequest(vek::ml::ModelId model_id,
                                                         MlRequest::Callback&& callback,
                                                         void* context) {
  return MlRequest::CreateReset(model_id, std::move(callback), context);
}

// Takes the request over: unless it was null on entry, the caller's pointer is null afterwards,
// even when an error is returned.
pw::Status MlService::SubmitRequest(std::unique_ptr<MlRequest>& request) {
  if (request == nullptr) return pw::Status::InvalidArgument();
  msgframework::Message::Payload payload(request.release());
  if (Router() == nullptr) return pw::Status::FailedPrecondition();
  return Router()->PostExternalAny(
      kServiceId, msgframework::Message(static_cast<MessageType>(MlMessageType::kMlRequest),
                                        std::move(payload)));
}

bool MlService::HasModel(vek::ml::ModelId model_id) const {
  for (const MlWorker* worker : workers_) {
    if (worker->Owns(model_id)) return true;
  }
  return false;
}

// Fatal for a model that no worker owns; HasModel lets a caller ask first.
size_t MlService::GetOutputBytes(vek::ml::ModelId model_id) {
  for (MlWorker* worker : workers_) {
    if (worker->Owns(model_id)) return worker->GetOutputSizeBytes(model_id);
  }
  PW_CRASH("Requested output size of unknown model_id %d", static_cast<int>(model_id));
}

void MlService::Setup() {
  // One worker's failure does not keep the others from starting.
  for (MlWorker* worker : workers_) worker->StartWorker().IgnoreError();  // logged by the worker
  ::chre::extensions::SetInferenceBackend(&inference_backend_);
}

void MlService::Teardown() {
  // Clears the registration if it is still this service's own, so a backend set by someone else
  // stays in place.
  if (::chre::extensions::GetInferenceBackend() == &inference_backend_) {
    ::chre::extensions::SetInferenceBackend(nullptr);
  }
}

void MlService::Dispatch(const msgframework::Message* message) {
  // The cast below is unchecked, so the message type is the sole evidence that the payload is an
  // MlRequest.
  if (message->Type() != static_cast<MessageType>(MlMessageType::kMlRequest) ||
      message->Kind() != msgframework::Message::PayloadKind::kPayload) {
    return;
  }
  SharedMlRequest request = message->GetPayload().unsafe_static_cast<MlRequest>();
  for (MlWorker* worker : workers_) {
    if (worker->Owns(request->model_id())) {
      // The request is moved in the branch that returns, so the crash message after the loop can
      // still read its model id.
      worker->SubmitRequest(std::move(request));
      return;
    }
  }
  PW_CRASH("Requested inference of unsupported model_id %d", static_cast<int>(request->model_id()));
}

}  // namespace vek::mf_services::ml
