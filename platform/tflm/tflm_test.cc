// The kit stand-in over model flatbuffers built here with the schema's
// builder: shapes and sizes from the model, arena accounting, the
// documented outputs, resource variables and their reset.

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "gtest/gtest.h"
#include "tensorflow/lite/micro/micro_interpreter.h"
#include "tensorflow/lite/micro/micro_mutable_op_resolver.h"

namespace {

using tflite::MicroAllocator;
using tflite::MicroInterpreter;
using tflite::MicroResourceVariables;
using tflite::TensorType;

struct TensorSpec {
  std::vector<int32_t> shape;
  TensorType type;
};

// A model of one subgraph: `inputs` then `outputs` as its tensors.
std::vector<uint8_t> BuildModel(const std::vector<TensorSpec>& inputs,
                                const std::vector<TensorSpec>& outputs, uint32_t version = 3,
                                std::vector<int32_t> input_indices = {},
                                std::vector<int32_t> output_indices = {}) {
  flatbuffers::FlatBufferBuilder builder;
  std::vector<flatbuffers::Offset<tflite::Tensor>> tensors;
  int32_t next = 0;
  for (const auto* list : {&inputs, &outputs}) {
    for (const TensorSpec& spec : *list) {
      tensors.push_back(tflite::CreateTensorDirect(builder, &spec.shape, spec.type));
      (list == &inputs ? input_indices : output_indices).push_back(next++);
    }
  }
  auto subgraph = tflite::CreateSubGraphDirect(builder, &tensors, &input_indices, &output_indices);
  std::vector<flatbuffers::Offset<tflite::SubGraph>> subgraphs{subgraph};
  builder.Finish(tflite::CreateModelDirect(builder, version, &subgraphs),
                 tflite::ModelIdentifier());
  return std::vector<uint8_t>(builder.GetBufferPointer(),
                              builder.GetBufferPointer() + builder.GetSize());
}

bool Verified(const std::vector<uint8_t>& model) {
  flatbuffers::Verifier verifier(model.data(), model.size());
  return tflite::VerifyModelBuffer(verifier);
}

class TflmTest : public ::testing::Test {
 protected:
  // An interpreter of `model` on a fresh allocator of `arena_bytes`.
  MicroInterpreter& Make(const std::vector<uint8_t>& model, size_t arena_bytes = 4096,
                         int variables = 0) {
    model_ = model;
    allocator_ = MicroAllocator::Create(arena_.data(), arena_bytes);
    EXPECT_NE(allocator_, nullptr);
    MicroResourceVariables* resources =
        variables > 0 ? MicroResourceVariables::Create(allocator_, variables) : nullptr;
    interpreter_.emplace(tflite::GetModel(model_.data()), resolver_, allocator_, resources);
    return *interpreter_;
  }
  std::vector<uint8_t> Run(const std::vector<uint8_t>& input) {
    std::memcpy(interpreter_->input(0)->data.raw, input.data(), input.size());
    EXPECT_EQ(interpreter_->Invoke(), kTfLiteOk);
    const TfLiteTensor* out = interpreter_->output(0);
    return std::vector<uint8_t>(out->data.uint8, out->data.uint8 + out->bytes);
  }

  alignas(16) std::array<uint8_t, 8192> arena_{};
  std::vector<uint8_t> model_;
  tflite::MicroMutableOpResolver<2> resolver_;
  MicroAllocator* allocator_ = nullptr;
  std::optional<MicroInterpreter> interpreter_;
};

TEST_F(TflmTest, TensorShapesAndTypesComeFromTheModel) {
  const auto model = BuildModel({{{1, 32, 3}, TensorType::FLOAT32}, {{4}, TensorType::INT8}},
                                {{{1, 2}, TensorType::INT16}});
  ASSERT_TRUE(Verified(model));
  EXPECT_EQ(tflite::GetModel(model.data())->version(), 3u);
  MicroInterpreter& interpreter = Make(model);
  EXPECT_EQ(interpreter.input(0), nullptr) << "nothing before the tensors are allocated";
  ASSERT_EQ(interpreter.AllocateTensors(), kTfLiteOk);
  ASSERT_EQ(interpreter.inputs_size(), 2u);
  ASSERT_EQ(interpreter.outputs_size(), 1u);
  EXPECT_EQ(interpreter.input(0)->bytes, 384u);
  EXPECT_EQ(interpreter.input(0)->type, kTfLiteFloat32);
  EXPECT_EQ(interpreter.input(0)->dims->size, 3);
  EXPECT_EQ(interpreter.input(0)->dims->data[1], 32);
  EXPECT_EQ(interpreter.input(1)->bytes, 4u);
  EXPECT_EQ(interpreter.output(0)->bytes, 4u);
  EXPECT_EQ(interpreter.output(1), nullptr);
  // Records, shapes and data all in the arena, plus the allocator itself.
  EXPECT_GT(interpreter.arena_used_bytes(), 384u + 4u + 4u);
  EXPECT_LT(interpreter.arena_used_bytes(), 1024u);
}

TEST_F(TflmTest, ModelsThatCannotBeHeldFailToAllocate) {
  const TensorSpec small{{2}, TensorType::FLOAT32};
  for (const auto& model : {
           BuildModel({{{1, 4096}, TensorType::FLOAT32}}, {small}),  // larger than the arena
           BuildModel({{{0, 3}, TensorType::FLOAT32}}, {small}),     // empty dimension
           BuildModel({{{-1}, TensorType::FLOAT32}}, {small}),
           BuildModel({{{2}, TensorType::STRING}}, {small}),
           BuildModel({small}, {small}, 3, {5}, {}),  // input index out of range
       }) {
    ASSERT_TRUE(Verified(model));
    EXPECT_EQ(Make(model).AllocateTensors(), kTfLiteError);
    EXPECT_EQ(interpreter_->Invoke(), kTfLiteError);
  }
  EXPECT_FALSE(Verified({1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(TflmTest, OutputsAreADeterministicFunctionOfTheInput) {
  const auto model = BuildModel({{{8}, TensorType::UINT8}}, {{{6}, TensorType::UINT8}});
  Make(model);
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  const std::vector<uint8_t> a = Run({1, 2, 3, 4, 5, 6, 7, 8});
  const std::vector<uint8_t> b = Run({1, 2, 3, 4, 5, 6, 7, 9});
  EXPECT_NE(a, b);
  EXPECT_EQ(Run({1, 2, 3, 4, 5, 6, 7, 8}), a) << "a stateless model keeps no state";
}

TEST_F(TflmTest, ResourceVariablesCarryStateUntilReset) {
  const auto model = BuildModel({{{4}, TensorType::INT8}}, {{{4}, TensorType::INT8}});
  Make(model, 4096, 3);
  ASSERT_EQ(interpreter_->AllocateTensors(), kTfLiteOk);
  const std::vector<uint8_t> first = Run({9, 9, 9, 9});
  const std::vector<uint8_t> second = Run({9, 9, 9, 9});
  EXPECT_NE(first, second);
  ASSERT_EQ(interpreter_->Reset(), kTfLiteOk);
  EXPECT_EQ(Run({9, 9, 9, 9}), first);
}

TEST_F(TflmTest, InterpretersShareTheirAllocatorsArena) {
  const auto model = BuildModel({{{64}, TensorType::UINT8}}, {{{64}, TensorType::UINT8}});
  // What one interpreter takes.
  auto* probe = MicroAllocator::Create(arena_.data(), arena_.size());
  ASSERT_NE(probe, nullptr);
  const size_t empty = probe->used_bytes();
  MicroInterpreter alone(tflite::GetModel(model.data()), resolver_, probe);
  ASSERT_EQ(alone.AllocateTensors(), kTfLiteOk);
  const size_t each = probe->used_bytes() - empty;

  // Room for two and a half.
  auto* allocator = MicroAllocator::Create(arena_.data(), empty + each * 5 / 2);
  ASSERT_NE(allocator, nullptr);
  MicroInterpreter one(tflite::GetModel(model.data()), resolver_, allocator);
  MicroInterpreter two(tflite::GetModel(model.data()), resolver_, allocator);
  MicroInterpreter three(tflite::GetModel(model.data()), resolver_, allocator);
  ASSERT_EQ(one.AllocateTensors(), kTfLiteOk);
  ASSERT_EQ(two.AllocateTensors(), kTfLiteOk);
  EXPECT_EQ(two.arena_used_bytes(), empty + 2 * each);
  EXPECT_EQ(one.arena_used_bytes(), two.arena_used_bytes()) << "one arena";
  EXPECT_EQ(three.AllocateTensors(), kTfLiteError) << "the arena is full";
  EXPECT_EQ(MicroAllocator::Create(arena_.data(), 8), nullptr);
}

}  // namespace
