/*
 * Places the record and its state words in the allocator's arena as two separate blocks, so both
 * last as long as the arena and are never freed singly.
 */
#include "tensorflow/lite/micro/micro_resource_variable.h"

#include <cstring>
#include <new>

namespace tflite {

MicroResourceVariables* MicroResourceVariables::Create(MicroAllocator* allocator,
                                                       int num_variables) {
  if (allocator == nullptr || num_variables <= 0) return nullptr;
  void* record = allocator->AllocatePersistentBuffer(sizeof(MicroResourceVariables),
                                                     alignof(MicroResourceVariables));
  if (record == nullptr) return nullptr;
  auto* state = static_cast<uint32_t*>(allocator->AllocatePersistentBuffer(
      sizeof(uint32_t) * static_cast<size_t>(num_variables), alignof(uint32_t)));
  // The record's space stays taken when the state does not fit.
  if (state == nullptr) return nullptr;
  // The allocator returns uncleared memory, so the initial zero state is set here.
  std::memset(state, 0, sizeof(uint32_t) * static_cast<size_t>(num_variables));
  return new (record) MicroResourceVariables(state, num_variables);
}

TfLiteStatus MicroResourceVariables::ResetAll() {
  // Create admits only positive counts, so the size conversion cannot wrap a negative number.
  std::memset(state_, 0, sizeof(uint32_t) * static_cast<size_t>(count_));
  return kTfLiteOk;
}

}  // namespace tflite
