/*
 * Places a model's input and output tensors in the arena and fills the outputs with bytes derived
 * from a hash of the inputs and resource variables; none of the model's operators is run.
 * AllocateTensors must succeed first, because it publishes the tensor lists the other methods use.
 * The caller then writes the inputs, calls Invoke and reads the outputs. Invoke also advances the
 * variables, so a result depends on earlier calls until Reset clears them.
 */
#include "tensorflow/lite/micro/micro_interpreter.h"

#include <cstring>
#include <new>

namespace tflite {
namespace {

// Bytes of one element; 0 for the types the stand-in does not hold.
size_t ElementBytes(TensorType type) {
  switch (type) {
    case TensorType::BOOL:
    case TensorType::UINT8:
    case TensorType::INT8:
      return 1;
    case TensorType::FLOAT16:
    case TensorType::INT16:
      return 2;
    case TensorType::FLOAT32:
    case TensorType::INT32:
      return 4;
    case TensorType::INT64:
    case TensorType::FLOAT64:
      return 8;
    case TensorType::STRING:
    case TensorType::COMPLEX64:
      break;
  }
  // Zero makes MakeTensor reject the tensor, which in turn fails AllocateTensors.
  return 0;
}

// Maps by name, so neither enum depends on the other's numbering; a value outside the list becomes
// kTfLiteNoType.
TfLiteType KitType(TensorType type) {
  switch (type) {
    case TensorType::FLOAT32:
      return kTfLiteFloat32;
    case TensorType::FLOAT16:
      return kTfLiteFloat16;
    case TensorType::INT32:
      return kTfLiteInt32;
    case TensorType::UINT8:
      return kTfLiteUInt8;
    case TensorType::INT64:
      return kTfLiteInt64;
    case TensorType::STRING:
      return kTfLiteString;
    case TensorType::BOOL:
      return kTfLiteBool;
    case TensorType::INT16:
      return kTfLiteInt16;
    case TensorType::COMPLEX64:
      return kTfLiteComplex64;
    case TensorType::INT8:
      return kTfLiteInt8;
    case TensorType::FLOAT64:
      return kTfLiteFloat64;
  }
  return kTfLiteNoType;
}

constexpr uint32_t kFnvOffset = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;
constexpr uint32_t kGolden = 0x9E3779B9u;

// One FNV-1a step: xor first, then multiply, wrapping modulo 2^32. The result depends on byte
// order as well as byte values.
uint32_t Mix(uint32_t h, uint8_t byte) { return (h ^ byte) * kFnvPrime; }

uint32_t MixWord(uint32_t h, uint32_t word) {
  // Feeds the low byte first whatever the host's byte order: 0x11223344 is mixed as 44, 33, 22,
  // 11.
  for (int i = 0; i < 4; ++i) h = Mix(h, static_cast<uint8_t>(word >> (8 * i)));
  return h;
}

// Spreads small input differences over the whole word, so neighbouring counters give unlike
// results. Each step is reversible, so different inputs never collide here; 0 stays 0.
uint32_t Finalize(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

// The tensor record and data of subgraph tensor `index`, in the arena.
TfLiteTensor* MakeTensor(MicroAllocator& allocator, const Tensor& tensor) {
  const size_t element = ElementBytes(tensor.type());
  if (element == 0) return nullptr;
  const flatbuffers::Vector<int32_t>* shape = tensor.shape();
  // A missing shape means a scalar: rank 0 and a single element.
  const int rank = shape == nullptr ? 0 : static_cast<int>(shape->size());
  size_t bytes = element;
  const size_t limit = allocator.arena_size();
  for (int i = 0; i < rank; ++i) {
    const int32_t dim = shape->Get(static_cast<flatbuffers::uoffset_t>(i));
    if (dim <= 0) return nullptr;
    // Dividing first keeps the product from overflowing. With a limit of 1000, 400 bytes so far
    // and a dimension of 3, 400 > 333 rejects the tensor before 1200 is computed.
    if (bytes > limit / static_cast<size_t>(dim)) return nullptr;  // cannot fit anyway
    bytes *= static_cast<size_t>(dim);
  }
  void* record = allocator.AllocatePersistentBuffer(sizeof(TfLiteTensor), alignof(TfLiteTensor));
  void* dims = allocator.AllocatePersistentBuffer(
      sizeof(TfLiteIntArray) + sizeof(int) * static_cast<size_t>(rank), alignof(TfLiteIntArray));
  void* data = allocator.AllocatePersistentBuffer(bytes, 16);
  // The three requests are checked together. If one fails, space taken by the others stays used,
  // as the arena has no way to give it back.
  if (record == nullptr || dims == nullptr || data == nullptr) return nullptr;
  auto* array = static_cast<TfLiteIntArray*>(dims);
  array->size = rank;
  for (int i = 0; i < rank; ++i)
    array->data[i] = shape->Get(static_cast<flatbuffers::uoffset_t>(i));
  // Arena memory is not cleared by the allocator, so this gives the tensor defined contents before
  // the first write or Invoke.
  std::memset(data, 0, bytes);
  auto* result = new (record) TfLiteTensor{};
  result->type = KitType(tensor.type());
  result->data.data = data;
  result->dims = array;
  result->bytes = bytes;
  result->is_variable = false;
  return result;
}

// The tensors named by `indices`, in order; false when an index is out of
// range or a tensor cannot be made. A tensor named twice is made once.
bool MakeTensorList(MicroAllocator& allocator, const SubGraph& subgraph,
                    const flatbuffers::Vector<int32_t>* indices, TfLiteTensor** list,
                    TfLiteTensor** made) {
  const auto* tensors = subgraph.tensors();
  for (flatbuffers::uoffset_t i = 0; i < indices->size(); ++i) {
    const int32_t index = indices->Get(i);
    // The sign is tested before the cast, which would turn a negative index into a large positive
    // one.
    if (index < 0 || static_cast<flatbuffers::uoffset_t>(index) >= tensors->size()) return false;
    // made is indexed by the tensor's number in the subgraph, list by its position among the
    // inputs or outputs. A tensor that is both ends up as the same pointer in both lists.
    if (made[index] == nullptr) {
      const Tensor* tensor = tensors->Get(static_cast<flatbuffers::uoffset_t>(index));
      if (tensor == nullptr) return false;
      made[index] = MakeTensor(allocator, *tensor);
      if (made[index] == nullptr) return false;
    }
    list[i] = made[index];
  }
  return true;
}

}  // namespace

// Only stores what it is given and reads nothing from the model yet. The model, resolver,
// allocator and variables stay the caller's and must outlive the interpreter; the profiler is
// ignored.
MicroInterpreter::MicroInterpreter(const Model* model, const MicroOpResolver& op_resolver,
                                   MicroAllocator* allocator,
                                   MicroResourceVariables* resource_variables,
                                   MicroProfilerInterface*)
    : model_(model),
      op_resolver_(op_resolver),
      allocator_(allocator),
      resource_variables_(resource_variables) {}

TfLiteStatus MicroInterpreter::AllocateTensors() {
  // A repeated call after success changes nothing and takes no more arena space.
  if (allocated_) return kTfLiteOk;
  if (model_ == nullptr || allocator_ == nullptr) return kTfLiteError;
  const auto* subgraphs = model_->subgraphs();
  if (subgraphs == nullptr || subgraphs->size() == 0) return kTfLiteError;
  const SubGraph* subgraph = subgraphs->Get(0);
  if (subgraph == nullptr || subgraph->tensors() == nullptr || subgraph->inputs() == nullptr ||
      subgraph->outputs() == nullptr) {
    return kTfLiteError;
  }
  const size_t tensor_count = subgraph->tensors()->size();
  const size_t input_count = subgraph->inputs()->size();
  const size_t output_count = subgraph->outputs()->size();
  const size_t limit = allocator_->arena_size() / sizeof(TfLiteTensor*);
  // Bounds the counts before they are multiplied by the pointer size, so the requests below cannot
  // overflow. An arena of 4096 bytes with 4-byte pointers allows at most 1024 entries.
  if (tensor_count > limit || input_count > limit || output_count > limit) return kTfLiteError;
  // Which tensors were made, so inputs and outputs may share one.
  auto** made = static_cast<TfLiteTensor**>(allocator_->AllocatePersistentBuffer(
      sizeof(TfLiteTensor*) * (tensor_count + 1), alignof(TfLiteTensor*)));
  // The extra entry keeps the request non-empty when the subgraph lists no inputs.
  auto** inputs = static_cast<TfLiteTensor**>(allocator_->AllocatePersistentBuffer(
      sizeof(TfLiteTensor*) * (input_count + 1), alignof(TfLiteTensor*)));
  auto** outputs = static_cast<TfLiteTensor**>(allocator_->AllocatePersistentBuffer(
      sizeof(TfLiteTensor*) * (output_count + 1), alignof(TfLiteTensor*)));
  if (made == nullptr || inputs == nullptr || outputs == nullptr) return kTfLiteError;
  // MakeTensorList takes null to mean "not made yet", so the uncleared arena memory has to be set
  // before it runs.
  for (size_t i = 0; i < tensor_count; ++i) made[i] = nullptr;
  if (!MakeTensorList(*allocator_, *subgraph, subgraph->inputs(), inputs, made) ||
      !MakeTensorList(*allocator_, *subgraph, subgraph->outputs(), outputs, made)) {
    return kTfLiteError;
  }
  // Members are set only once everything has succeeded, so after a failure Invoke still refuses
  // and input() and output() still return null.
  inputs_ = inputs;
  outputs_ = outputs;
  inputs_size_ = input_count;
  outputs_size_ = output_count;
  allocated_ = true;
  return kTfLiteOk;
}

TfLiteStatus MicroInterpreter::Invoke() {
  if (!allocated_) return kTfLiteError;
  uint32_t h = kFnvOffset;
  for (size_t i = 0; i < inputs_size_; ++i) {
    const TfLiteTensor* tensor = inputs_[i];
    // Hashes raw bytes through the uint8 view, whatever the element type.
    for (size_t b = 0; b < tensor->bytes; ++b) h = Mix(h, tensor->data.uint8[b]);
  }
  const int variables = resource_variables_ == nullptr ? 0 : resource_variables_->num_variables();
  // Variables follow the inputs into the hash, using the state left by the previous Invoke.
  for (int v = 0; v < variables; ++v) h = MixWord(h, resource_variables_->state()[v]);
  // The hash is complete before any output is written, which matters because an output may share
  // its memory with an input.
  for (size_t k = 0; k < outputs_size_; ++k) {
    TfLiteTensor* tensor = outputs_[k];
    for (size_t j = 0; j < tensor->bytes; ++j) {
      // Each hash word supplies four bytes, low byte first: byte 5 comes from word 1, shifted
      // right by 8. The k + 1 factor gives each output its own starting point.
      const uint32_t word =
          Finalize(h + kGolden * static_cast<uint32_t>(k + 1) + static_cast<uint32_t>(j / 4));
      tensor->data.uint8[j] = static_cast<uint8_t>(word >> (8 * (j % 4)));
    }
  }
  for (int v = 0; v < variables; ++v) {
    uint32_t& state = resource_variables_->state()[v];
    // Updated after the outputs, so this call's results reflect the old state. Adding v + 1 to the
    // mix makes variables with equal state move to different values.
    state = Finalize(state ^ h ^ static_cast<uint32_t>(v + 1));
  }
  return kTfLiteOk;
}

TfLiteStatus MicroInterpreter::Reset() {
  if (!allocated_) return kTfLiteError;
  // Only the variables are cleared; input and output tensors keep their bytes.
  if (resource_variables_ != nullptr) return resource_variables_->ResetAll();
  return kTfLiteOk;
}

TfLiteTensor* MicroInterpreter::input(size_t index) {
  return index < inputs_size_ ? inputs_[index] : nullptr;
}

TfLiteTensor* MicroInterpreter::output(size_t index) {
  return index < outputs_size_ ? outputs_[index] : nullptr;
}

size_t MicroInterpreter::arena_used_bytes() const {
  return allocator_ == nullptr ? 0 : allocator_->used_bytes();
}

}  // namespace tflite
