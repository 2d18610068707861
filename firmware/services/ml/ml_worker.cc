#define PW_LOG_MODULE_NAME "ML"

#include "vek/mf_services/ml/ml_worker.h"

#include <cstring>
#include <mutex>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_thread/thread.h"
#include "tensorflow/lite/micro/micro_resource_variable.h"
#include "tensorflow/lite/schema/schema_generated.h"

namespace vek::mf_services::ml {

// Not found is reported as models.size(), one past the last index, so callers must compare before
// indexing.
size_t MlWorker::IndexOf(vek::ml::ModelId id) const {
  for (size_t i = 0; i < config_.models.size(); ++i) {
    if (config_.models[i].id == id) return i;
  }
  return config_.models.size();
}

bool MlWorker::Owns(vek::ml::ModelId id) const { return IndexOf(id) < config_.models.size(); }

const vek::ml::ModelConfig& MlWorker::GetModelConfig(vek::ml::ModelId id) const {
  const size_t index = IndexOf(id);
  if (index == config_.models.size()) {
    PW_CRASH("Requested model config for unknown model id %d", static_cast<int>(id));
  }
  return config_.models[index];
}

tflite::MicroInterpreter& MlWorker::GetInterpreter(vek::ml::ModelId id) {
  const size_t index = IndexOf(id);
  // A model in the table crashes here too while its slot is empty, so callers need a successful
  // Initialize first.
  if (index == config_.models.size() || index >= config_.interpreters.size() ||
      !config_.interpreters[index].has_value()) {
    PW_CRASH("Requested interpreter for unknown model id %d", static_cast<int>(id));
  }
  return *config_.interpreters[index];
}

size_t MlWorker::GetOutputSizeBytes(vek::ml::ModelId id) {
  GetModelConfig(id);  // fatal for a foreign model
  // Without this return, a known model would crash in GetInterpreter, because its slot may still
  // be empty.
  if (!initialized()) return 0;
  tflite::MicroInterpreter& interpreter = GetInterpreter(id);
  size_t bytes = 0;
  for (size_t i = 0; i < interpreter.outputs_size(); ++i) bytes += interpreter.output(i)->bytes;
  return bytes;
}

void MlWorker::SubmitRequest(SharedMlRequest request) {
  if (!request) return;
  if (!initialized()) {
    PW_LOG_ERROR("ML Worker %s is not running: request for model %d fails", config_.name,
                 static_cast<int>(request->model_id()));
    request->Complete(false);
    return;
  }
  {
    // The lock covers only the queue. Both failure paths call Complete without holding it, so a
    // callback that submits another request does not deadlock on mutex_.
    std::lock_guard lock(mutex_);
    if (!queue_.full()) {
      queue_.push_back(std::move(request));
      // Released after the push, so the woken thread finds the request in the queue.
      notification_.release();
      return;
    }
  }
  PW_LOG_ERROR("ML Worker %s queue full: request for model %d fails", config_.name,
               static_cast<int>(request->model_id()));
  request->Complete(false);
}

pw::Status MlWorker::StartWorker() {
  // Whatever status Initialize returns, the caller sees RESOURCE_EXHAUSTED; the specific cause is
  // dropped here.
  if (!Initialize().ok()) {
    PW_LOG_ERROR("Failed to initialize ML Worker %s", config_.name);
    return pw::Status::ResourceExhausted();
  }
  // With no thread options the worker is initialised but nothing drains the queue by itself; the
  // owner then calls ProcessOneRequest.
  if (config_.thread_options != nullptr) {
    // The detached thread keeps using this worker and Run does not return, so the worker must
    // outlive it.
    pw::thread::DetachedThread(*config_.thread_options, [this] { Run(); });
  }
  return pw::OkStatus();
}

pw::Status MlWorker::Initialize() {
  if (initialized()) return pw::OkStatus();
  if (config_.op_resolver == nullptr) return pw::Status::FailedPrecondition();
  // Slots are matched to models by index. Spare slots are allowed and stay untouched.
  if (config_.interpreters.size() < config_.models.size()) return pw::Status::FailedPrecondition();
  allocator_ = tflite::MicroAllocator::Create(config_.arena.data(), config_.arena.size());
  if (allocator_ == nullptr) return pw::Status::ResourceExhausted();
  for (size_t i = 0; i < config_.models.size(); ++i) {
    const vek::ml::ModelConfig& model = config_.models[i];
    // The model is read only once its buffer has been checked.
    flatbuffers::Verifier verifier(model.data, model.size);
    if (model.data == nullptr || !tflite::VerifyModelBuffer(verifier)) {
      PW_LOG_ERROR("Model ID=%zu is not a valid model", static_cast<size_t>(model.id));
      return pw::Status::DataLoss();
    }
    const tflite::Model* root = tflite::GetModel(model.data);
    if (root->version() != kSupportedSchemaVersion) {
      PW_LOG_ERROR("Model ID=%zu is schema version %u not equal to supported version %d",
                   static_cast<size_t>(model.id), static_cast<unsigned>(root->version()),
                   static_cast<int>(kSupportedSchemaVersion));
      return pw::Status::FailedPrecondition();
    }
    tflite::MicroResourceVariables* variables = nullptr;
    if (model.resource_variables > 0) {
      variables = tflite::MicroResourceVariables::Create(
          allocator_, static_cast<int>(model.resource_variables));
    }
    // Every interpreter gets the same allocator and so shares arena memory. This relies on
    // requests running one at a time.
    config_.interpreters[i].emplace(root, *config_.op_resolver, allocator_, variables);
    // The null check comes first, so AllocateTensors is not reached when the variables a model
    // asked for could not be created.
    if ((model.resource_variables > 0 && variables == nullptr) ||
        config_.interpreters[i]->AllocateTensors() != kTfLiteOk) {
      PW_LOG_ERROR("Failed to initialize interpreter for model %zu", static_cast<size_t>(model.id));
      return pw::Status::ResourceExhausted();
    }
  }
  PW_LOG_INFO("ML Worker '%s' using %zu bytes", config_.name, allocator_->used_bytes());
  // Stored only after the whole loop succeeded: a thread that reads true finds an interpreter in
  // each model's slot.
  initialized_.store(true);
  return pw::OkStatus();
}

void MlWorker::Run() {
  for (;;) {
    // Sleeps only after finding the queue empty. Several releases can collapse into one wake-up,
    // so one acquire must be followed by draining everything queued.
    if (!ProcessOneRequest()) notification_.acquire();
  }
}

bool MlWorker::ProcessOneRequest() {
  SharedMlRequest request;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    request = std::move(queue_.front());
    queue_.pop_front();
  }
  // Runs outside the lock, so submitters can go on queueing during a long inference.
  const bool result = InvokeTflm(*request);
  request->Complete(result);
  return true;
}

bool MlWorker::InvokeTflm(MlRequest& request) {
  tflite::MicroInterpreter& interpreter = GetInterpreter(request.model_id());
  if (request.type() == MlRequest::Type::kReset) return interpreter.Reset() == kTfLiteOk;
  // Loaded once into a local, so the pointer tested is the one called even if set_stand_in runs in
  // between.
  if (MlStandIn* stand_in = stand_in_.load();
      stand_in != nullptr && stand_in->Answers(request.model_id())) {
    return stand_in->Answer(request.model_id(), request.input(), request.output());
  }
  return InvokeInference(request, interpreter);
}

bool MlWorker::InvokeInference(MlRequest& request, tflite::MicroInterpreter& interpreter) {
  const int model = static_cast<int>(request.model_id());
  pw::span<uint8_t> input = request.input();
  // The request's input is the model's input tensors packed back to back: tensors of 8 and 4 bytes
  // are read from offsets 0 and 8.
  for (size_t i = 0; i < interpreter.inputs_size(); ++i) {
    TfLiteTensor* tensor = interpreter.input(i);
    if (tensor->bytes > input.size()) {
      PW_LOG_ERROR("Received incorrect input size for model %d", model);
      return false;
    }
    std::memcpy(tensor->data.raw, input.data(), tensor->bytes);
    input = input.subspan(tensor->bytes);
  }
  const int status = static_cast<int>(interpreter.Invoke());
  // Tested before the general check, which would log it.
  if (status == kSilentFailureStatus) return false;
  if (status != kTfLiteOk) {
    PW_LOG_ERROR("Failed to invoke TFLM for model %d, status %d", model, status);
    return false;
  }
  pw::span<uint8_t> output = request.output();
  for (size_t i = 0; i < interpreter.outputs_size(); ++i) {
    const TfLiteTensor* tensor = interpreter.output(i);
    if (tensor->bytes > output.size()) {
      PW_LOG_ERROR("Output buffer too small for model %d", model);
      return false;
    }
    // Copied out now because the next inference on the shared arena may overwrite the tensor.
    std::memcpy(output.data(), tensor->data.raw, tensor->bytes);
    output = output.subspan(tensor->bytes);
  }
  // The output size must match exactly. For tensors of 8 and 4 bytes, 11 bytes fail in the loop
  // and 13 leave one over here; in both cases some output has already been written.
  if (!output.empty()) {
    PW_LOG_ERROR("Output buffer larger than model output for model %d", model);
    return false;
  }
  return true;
}

}  // namespace vek::mf_services::ml
