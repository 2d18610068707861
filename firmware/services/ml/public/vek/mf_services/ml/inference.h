#pragma once

// The requesters' two ways to run a model through the ML service.
//
// Inference: asynchronous; the callback runs on the worker's thread. A
// request that cannot be made or submitted is fatal.
//
// BlockingInference (the algorithms' BlockingInferenceInterface): waits (on the system clock) for
// the result with a time-out. Every call takes a new sequence number; a result carrying an older
// number (its caller timed out, or a newer call began) is logged as stale and never satisfies a
// later wait. One caller at a time.

#include <cstddef>
#include <cstdint>

#include "pw_span/span.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "pw_sync/timed_thread_notification.h"
#include "vek/mf_services/ml/ml_service.h"
#include "vek/ml/blocking_inference_interface.h"
#include "vek/ml/model_config.h"

namespace vek::mf_services::ml {

class Inference {
 public:
  Inference(const vek::ml::ModelConfig& config, MlService& ml_service)
      : config_(config), ml_service_(ml_service) {}
  virtual ~Inference() = default;

  virtual void DoReset(MlRequest::Callback&& callback, void* context);
  virtual void DoInvoke(pw::span<const uint8_t> input, pw::span<uint8_t> output,
                        MlRequest::Callback&& callback, void* context);
  virtual size_t DoGetOutputSizeBytes();

 private:
  const vek::ml::ModelConfig& config_;
  MlService& ml_service_;
};

class BlockingInference : public vek::ml::BlockingInferenceInterface {
 public:
  BlockingInference(const vek::ml::ModelConfig& config, MlService& ml_service)
      : config_(config), ml_service_(ml_service) {}
  bool DoTryResetFor(uint32_t timeout_ms) override;
  bool DoTryInvokeFor(pw::span<const uint8_t> input, pw::span<uint8_t> output,
                      uint32_t timeout_ms) override;
  size_t DoGetOutputSizeBytes() override;

 private:
  // What a call waits for (it names the call in the logs).
  enum class Kind { kInference, kReset };

  uint32_t BeginCall();
  MlRequest::Callback CompletionFor(uint32_t sequence, Kind kind);
  bool Wait(uint32_t timeout_ms, Kind kind);
  void OnResult(uint32_t sequence, bool success, Kind kind);

  const vek::ml::ModelConfig config_;
  MlService& ml_service_;
  pw::sync::TimedThreadNotification notification_;
  pw::sync::InterruptSpinLock lock_;
  bool result_ = false;
  uint32_t sequence_ = 0;
};

}  // namespace vek::mf_services::ml
