#pragma once

// Runs the firmware's asynchronous ML inference for an algorithm on a
// sensor-framework worker and hands the result back on that worker. The
// output buffer must stay valid until the result callback ran. Destroying
// it while an inference is in progress is fatal.
//
// When the worker cannot take the result (its work items are exhausted),
// the algorithm is told once that the inference failed, from the thread
// that completed it, and the inference no longer counts as in progress.

#include <atomic>
#include <cstdint>

#include "pw_function/function.h"
#include "pw_span/span.h"
#include "vek/mf_services/ml/inference.h"
#include "vud/vud_shared_ptr.h"
#include "vud/vud_work.h"

namespace vek::sensors {

class VudInference {
 public:
  using ResultCallback = pw::Function<void(void* context, bool success)>;

  VudInference(mf_services::ml::Inference& inference, refcount::reffed_ptr<vud::VudWorker> worker,
               ResultCallback callback)
      : inference_(inference), worker_(std::move(worker)), callback_(std::move(callback)) {}
  ~VudInference();

  bool Invoke(pw::span<const uint8_t> input, pw::span<uint8_t> output, void* context);
  int32_t in_progress() const { return inferences_in_progress_.load(); }

  // The ML service's completion (any thread).
  void OnComplete(void* context, bool success);

 private:
  struct Result {
    VudInference* self;
    void* context;
    bool success;
  };
  static void Deliver(void* data);

  mf_services::ml::Inference& inference_;
  refcount::reffed_ptr<vud::VudWorker> worker_;
  ResultCallback callback_;
  std::atomic<int32_t> inferences_in_progress_{0};
};

}  // namespace vek::sensors
