#pragma once

// A machine-learning worker: owns a table of models, one interpreter per
// model on one shared arena, and a thread that runs the worker's requests
// one at a time in arrival order. A request's callback runs on the worker's
// thread.
//
// A worker whose initialisation failed never starts its thread; requests
// for its models then complete at once, with failure, on the submitting
// thread. The request queue is bounded: a request that finds it full also
// completes at once with failure.

#include <atomic>
#include <cstddef>
#include <optional>

#include "pw_containers/inline_deque.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"
#include "pw_sync/thread_notification.h"
#include "pw_thread/options.h"
#include "tensorflow/lite/micro/micro_allocator.h"
#include "tensorflow/lite/micro/micro_interpreter.h"
#include "tensorflow/lite/micro/micro_op_resolver.h"
#include "vek/mf_services/ml/ml_request.h"
#include "vek/mf_services/ml/ml_stand_in.h"
#include "vek/ml/model_config.h"

namespace vek::mf_services::ml {

// The schema version of the models the interpreter reads.
inline constexpr unsigned kSupportedSchemaVersion = 3;
// The interpreter status that fails a request without a log.
inline constexpr int kSilentFailureStatus = 15;

class MlWorker {
 public:
  using InterpreterSlot = std::optional<tflite::MicroInterpreter>;

  struct Config {
    const char* name = "";
    const pw::thread::Options* thread_options = nullptr;
    pw::span<InterpreterSlot> interpreters;  // one per model, in table order
    const tflite::MicroOpResolver* op_resolver = nullptr;
    pw::span<uint8_t> arena;
    pw::span<const vek::ml::ModelConfig> models;
  };

  // Requests waiting for the worker.
  static constexpr size_t kQueueCapacity = 16;

  explicit MlWorker(const Config& config) : config_(config) {}
  virtual ~MlWorker() = default;
  MlWorker(const MlWorker&) = delete;
  MlWorker& operator=(const MlWorker&) = delete;

  // The thread body: runs requests forever.
  virtual void Run();

  const char* name() const { return config_.name; }
  bool Owns(vek::ml::ModelId id) const;
  // Fatal for a model not in the table.
  const vek::ml::ModelConfig& GetModelConfig(vek::ml::ModelId id) const;
  tflite::MicroInterpreter& GetInterpreter(vek::ml::ModelId id);
  // The sum of the model's output tensor sizes (0 before the worker is
  // initialised).
  size_t GetOutputSizeBytes(vek::ml::ModelId id);

  // Any thread.
  void SubmitRequest(SharedMlRequest request);
  // Inferences of the models the stand-in answers go to it (null: none).
  void set_stand_in(MlStandIn* stand_in) { stand_in_.store(stand_in); }

  // Initialize, then the worker's detached thread; RESOURCE_EXHAUSTED after
  // a log when the initialisation failed.
  pw::Status StartWorker();
  // Builds every model's interpreter on the arena.
  pw::Status Initialize();
  bool initialized() const { return initialized_.load(); }
  // Runs the oldest queued request; false when none was queued.
  bool ProcessOneRequest();

 private:
  size_t IndexOf(vek::ml::ModelId id) const;
  bool InvokeTflm(MlRequest& request);
  bool InvokeInference(MlRequest& request, tflite::MicroInterpreter& interpreter);

  Config config_;
  tflite::MicroAllocator* allocator_ = nullptr;
  pw::sync::Mutex mutex_;
  pw::sync::ThreadNotification notification_;
  pw::InlineDeque<SharedMlRequest, kQueueCapacity> queue_;
  std::atomic<bool> initialized_{false};
  std::atomic<MlStandIn*> stand_in_{nullptr};
};

}  // namespace vek::mf_services::ml
