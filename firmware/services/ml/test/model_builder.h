/*
 * Turns lists of tensor shapes and types into the bytes of a finished model, and keeps such bytes
 * in 16-byte aligned storage. BuildModel returns a plain byte vector, which promises no alignment
 * of its own, so bytes meant for a reader are copied into an AlignedModel.
 */
#pragma once

// Small model flatbuffers for tests, fuzz seeds and benchmarks, built with
// the kit's schema: one subgraph whose tensors are the listed inputs, then
// the listed outputs.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tensorflow/lite/schema/schema_generated.h"

namespace vek::mf_services::ml::test {

struct TensorSpec {
  std::vector<int32_t> shape;
  tflite::TensorType type = tflite::TensorType::UINT8;
};

inline std::vector<uint8_t> BuildModel(const std::vector<TensorSpec>& inputs,
                                       const std::vector<TensorSpec>& outputs,
                                       uint32_t version = 3) {
  flatbuffers::FlatBufferBuilder builder;
  std::vector<flatbuffers::Offset<tflite::Tensor>> tensors;
  std::vector<int32_t> input_indices;
  std::vector<int32_t> output_indices;
  // Indices run on from the inputs to the outputs: two inputs and two outputs get 0, 1 and 2, 3.
  int32_t next = 0;
  for (const TensorSpec& spec : inputs) {
    tensors.push_back(tflite::CreateTensorDirect(builder, &spec.shape, spec.type));
    input_indices.push_back(next++);
  }
  for (const TensorSpec& spec : outputs) {
    tensors.push_back(tflite::CreateTensorDirect(builder, &spec.shape, spec.type));
    output_indices.push_back(next++);
  }
  // A flatbuffer is built from the leaves up: the tensors must be complete before the subgraph,
  // and the subgraph before the model.
  const auto subgraph =
      tflite::CreateSubGraphDirect(builder, &tensors, &input_indices, &output_indices, "main");
  std::vector<flatbuffers::Offset<tflite::SubGraph>> subgraphs{subgraph};
  // The file identifier is written whatever the version, so a call with version 2 changes the
  // version field alone.
  builder.Finish(tflite::CreateModelDirect(builder, version, &subgraphs),
                 tflite::ModelIdentifier());
  // Copied out because the builder frees its buffer on return.
  return std::vector<uint8_t>(builder.GetBufferPointer(),
                              builder.GetBufferPointer() + builder.GetSize());
}

// A model's bytes at an address aligned for the reader.
class AlignedModel {
 public:
  // Rounds up to whole words and adds one, so that even an empty model has storage behind data().
  // 20 bytes take 35 / 16 + 1 = 3 words, zero past the copied bytes, while size() still says 20.
  explicit AlignedModel(const std::vector<uint8_t>& bytes)
      : words_((bytes.size() + 15) / 16 + 1), size_(bytes.size()) {
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), data());
  }
  uint8_t* data() { return reinterpret_cast<uint8_t*>(words_.data()); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(words_.data()); }
  uint32_t size() const { return static_cast<uint32_t>(size_); }

 private:
  struct alignas(16) Word {
    uint8_t bytes[16];
  };
  std::vector<Word> words_;
  size_t size_;
};

}  // namespace vek::mf_services::ml::test
