#pragma once

// One inference or reset request for a model: the input bytes (owned, copied
// in by the requester), the requester's output buffer (borrowed: it must stay
// valid until the callback has run) and the completion callback, which runs
// once with the requester's context and the result.

#include <cstdint>
#include <memory>

#include "pw_function/function.h"
#include "pw_span/span.h"
#include "vek/atomic_shared_ptr.h"
#include "vek/ml/model_config.h"
#include "vek/msgframework/message.h"

namespace vek::mf_services::ml {

class MlRequest final : public msgframework::Message::PayloadBase {
 public:
  enum class Type : uint8_t { kInference = 0, kReset = 1 };
  using Callback = pw::Function<void(void* context, bool success), 4 * sizeof(void*)>;

  // An inference request; null when the input buffer cannot be allocated.
  static std::unique_ptr<MlRequest> CreateInference(vek::ml::ModelId model_id, uint32_t input_size,
                                                    pw::span<uint8_t> output, Callback&& callback,
                                                    void* context);
  static std::unique_ptr<MlRequest> CreateReset(vek::ml::ModelId model_id, Callback&& callback,
                                                void* context);

  vek::ml::ModelId model_id() const { return model_id_; }
  Type type() const { return type_; }
  pw::span<uint8_t> input() { return {input_.get(), input_size_}; }
  uint32_t GetInputBufferSize() const { return input_size_; }
  pw::span<uint8_t> output() { return {output_, output_size_}; }

  // Runs the callback (once; later calls do nothing).
  void Complete(bool success);

 private:
  MlRequest(vek::ml::ModelId model_id, std::unique_ptr<uint8_t[]> input, uint32_t input_size,
            pw::span<uint8_t> output, Callback&& callback, void* context, Type type)
      : model_id_(model_id),
        input_(std::move(input)),
        input_size_(input_size),
        output_(output.data()),
        output_size_(static_cast<uint32_t>(output.size())),
        callback_(std::move(callback)),
        context_(context),
        type_(type) {}

  vek::ml::ModelId model_id_;
  std::unique_ptr<uint8_t[]> input_;
  uint32_t input_size_;
  uint8_t* output_;
  uint32_t output_size_;
  Callback callback_;
  void* context_;
  Type type_;
};

using SharedMlRequest = atomic_shared_ptr<MlRequest>;

}  // namespace vek::mf_services::ml
