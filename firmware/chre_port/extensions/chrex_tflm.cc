// Inference for nanoapps on the ML service (the backend it binds when it
// starts, or a test's double): one allocation per request
// holds the result record and the output bytes; it travels with event
// 0x7000 to the requester, which the runtime frees after delivery.

#include <cstdlib>
#include <cstring>

#include "chre/core/event_loop_manager.h"
#include "chre/extensions/bindings.h"
#include "chre/extensions/chrex.h"
#include "chre/platform/log.h"
#include "vek/mf_services/ml/ml_request.h"

namespace chre::extensions {
namespace {

// Indexed by the nanoapp's model id (1-18).
constexpr vek::ml::ModelId kMlModelIds[] = {0,  1,  2,  3,  6,  7,  8,  9,  11, 12,
                                            16, 17, 18, 10, 24, 21, 23, 22, 5};

constexpr size_t kResultRecordBytes = sizeof(chrexTflmInferenceResult);
static_assert(sizeof(void*) != 4 || kResultRecordBytes == 20, "the record nanoapps read");

void FreeResult(uint16_t /*type*/, void* data) { std::free(data); }

// On the ML service's worker.
void OnInferenceDone(void* context, bool success) {
  auto* result = static_cast<chrexTflmInferenceResult*>(context);
  result->success = success;
  if (!success) {
    result->outputSize = 0;
    result->output = nullptr;
  }
  EventLoopManagerSingleton::get()->postEventOrDie(CHREX_EVENT_TFLM_INFERENCE_RESULT, result,
                                                   &FreeResult, result->instanceId);
}

}  // namespace

vek::ml::ModelId MlModelIdFor(uint8_t chrex_model_id) {
  if (chrex_model_id == 0 || chrex_model_id >= sizeof(kMlModelIds)) return 0;
  return kMlModelIds[chrex_model_id];
}

}  // namespace chre::extensions

bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest* request) {
  chre::Nanoapp* nanoapp = chre::EventLoopManagerSingleton::get()->validateChreApiCall(__func__);
  if (request == nullptr || (request->input == nullptr && request->inputSize != 0)) {
    LOGE("invalid inference request");
    return false;
  }
  const vek::ml::ModelId model = chre::extensions::MlModelIdFor(request->modelId);
  if (model == 0) {
    LOGE("invalid model requested");
    return false;
  }
  chre::extensions::InferenceBackend* backend = chre::extensions::GetInferenceBackend();
  if (backend == nullptr) {
    LOGE("no ML service bound");
    return false;
  }
  const size_t output_size = backend->GetOutputBytes(model);
  if (output_size == 0) {
    LOGE("retrieving output size for model failed");
    return false;
  }
  auto* result = static_cast<chrexTflmInferenceResult*>(
      std::malloc(chre::extensions::kResultRecordBytes + output_size));
  if (result == nullptr) {
    LOGE("failed to allocate PendingInferenceRequest");
    return false;
  }
  auto* output = reinterpret_cast<uint8_t*>(result) + chre::extensions::kResultRecordBytes;
  *result = chrexTflmInferenceResult{};
  result->cookie = request->cookie;
  result->outputSize = static_cast<uint32_t>(output_size);
  result->output = output;
  result->instanceId = nanoapp->getInstanceId();

  std::unique_ptr<vek::mf_services::ml::MlRequest> ml_request =
      vek::mf_services::ml::MlRequest::CreateInference(model, request->inputSize,
                                                       pw::span<uint8_t>(output, output_size),
                                                       &chre::extensions::OnInferenceDone, result);
  if (ml_request == nullptr) {
    LOGE("failed to create ML request");
    std::free(result);
    return false;
  }
  if (request->inputSize != 0) {
    std::memcpy(ml_request->input().data(), request->input, request->inputSize);
  }
  if (!backend->SubmitRequest(ml_request).ok()) {
    LOGE("failed to submit ML request");
    // A request that was not queued must not complete into the freed record.
    ml_request.reset();
    std::free(result);
    return false;
  }
  return true;
}
