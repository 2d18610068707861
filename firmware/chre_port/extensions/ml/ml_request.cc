/*
 * Builds model requests on the heap without throwing, so a failed allocation comes back as null,
 * and reports each outcome through the stored callback.
 */
#include "vek/mf_services/ml/ml_request.h"

#include <new>

namespace vek::mf_services::ml {

std::unique_ptr<MlRequest> MlRequest::CreateInference(vek::ml::ModelId model_id,
                                                      uint32_t input_size, pw::span<uint8_t> output,
                                                      Callback&& callback, void* context) {
  // A size of 0 still allocates one byte, so input() has a non-null pointer while its size stays
  // 0.
  std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[input_size > 0 ? input_size : 1]);
  if (input == nullptr) return nullptr;
  return std::unique_ptr<MlRequest>(new (std::nothrow)
                                        MlRequest(model_id, std::move(input), input_size, output,
                                                  std::move(callback), context, Type::kInference));
}

std::unique_ptr<MlRequest> MlRequest::CreateReset(vek::ml::ModelId model_id, Callback&& callback,
                                                  void* context) {
  return std::unique_ptr<MlRequest>(new (std::nothrow) MlRequest(
      model_id, nullptr, 0, {}, std::move(callback), context, Type::kReset));
}

void MlRequest::Complete(bool success) {
  if (callback_ == nullptr) return;
  // The callback is moved out first, so a nested Complete() finds none, and the callback may
  // destroy this request because no member is touched after the call.
  Callback callback = std::move(callback_);
  callback_ = nullptr;
  callback(context_, success);
}

}  // namespace vek::mf_services::ml
