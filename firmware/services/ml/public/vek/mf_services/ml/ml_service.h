#pragma once

// The machine-learning service (ServiceId 18, "Ml", on "service_queue"):
// routes inference and reset requests (kMlRequest) to the worker that owns the
// model. Setup starts the workers in order and binds the nanoapps' inference
// extension to the service; Teardown unbinds it. A model that no worker owns
// is fatal.
//
// Requesters on any thread create a request, fill its input and submit it;
// the result reaches them through the request's callback on the worker's
// thread (Inference, BlockingInference in inference.h).

#include <memory>

#include "chre/extensions/inference_backend.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "vek/mf_services/ml/ml_request.h"
#include "vek/mf_services/ml/ml_worker.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::ml {

enum class MlMessageType : MessageType {
  kMlRequest = MessageTypeOf(kMlService, 0x01),
};

class MlService final : public msgframework::Service {
 public:
  static constexpr ServiceId kServiceId = kMlService;

  explicit MlService(pw::span<MlWorker* const> workers)
      : msgframework::Service(kServiceId, "Ml"), workers_(workers) {}

  static std::unique_ptr<MlRequest> CreateRequest(vek::ml::ModelId model_id, uint32_t input_size,
                                                  pw::span<uint8_t> output,
                                                  MlRequest::Callback&& callback, void* context);
  static std::unique_ptr<MlRequest> CreateResetRequest(vek::ml::ModelId model_id,
                                                       MlRequest::Callback&& callback,
                                                       void* context);
  // Posts the request to the service; `request` is empty afterwards.
  pw::Status SubmitRequest(std::unique_ptr<MlRequest>& request);
  // The model's output bytes; fatal for a model that no worker owns.
  // Whether a worker holds the model (GetOutputBytes is fatal otherwise).
  bool HasModel(vek::ml::ModelId model_id) const;
  size_t GetOutputBytes(vek::ml::ModelId model_id);

  // Every worker's stand-in (MlWorker::set_stand_in).
  void SetStandIn(MlStandIn* stand_in) {
    for (MlWorker* worker : workers_) worker->set_stand_in(stand_in);
  }

  void Setup() override;
  void Dispatch(const msgframework::Message* message) override;
  void Teardown() override;

 private:
  // The nanoapps' inference extension on this service.
  class ExtensionBackend final : public ::chre::extensions::InferenceBackend {
   public:
    explicit ExtensionBackend(MlService& service) : service_(service) {}
    // A model id of the nanoapps' table whose model no worker holds answers
    // 0 (the request fails) instead of stopping the firmware.
    size_t GetOutputBytes(vek::ml::ModelId model_id) override {
      return service_.HasModel(model_id) ? service_.GetOutputBytes(model_id) : 0;
    }
    pw::Status SubmitRequest(std::unique_ptr<MlRequest>& request) override {
      return service_.SubmitRequest(request);
    }

   private:
    MlService& service_;
  };

  pw::span<MlWorker* const> workers_;
  ExtensionBackend inference_backend_{*this};
};

}  // namespace vek::mf_services::ml
