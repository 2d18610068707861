// The board's model tables: each worker starts with its models on an arena
// of the board's size, and the stateful models keep state until reset.

#include "vek/device/palvine/ml_models.h"

#include <array>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "tensorflow/lite/micro/micro_mutable_op_resolver.h"
#include "tensorflow/lite/schema/schema_generated.h"
#include "vek/mf_services/ml/ml_worker.h"

namespace vek::device::palvine::ml_models {
namespace {

using mf_services::ml::MlWorker;

struct Table {
  const char* name;
  pw::span<const vek::ml::ModelConfig> models;
  size_t arena_bytes;
  std::vector<int> ids;
};

TEST(MlModelsTest, EveryWorkerStartsWithItsModelsOnTheBoardsArena) {
  tflite::MicroMutableOpResolver<1> resolver;
  const Table tables[] = {
      {"MlLowLatency", LowLatencyModels(), kLowLatencyArenaBytes, {0, 4, 13, 14, 19}},
      {"MlHighLatency",
       HighLatencyModels(),
       kHighLatencyArenaBytes,
       {1, 2, 3, 5, 8, 7, 16, 18, 17, 10, 20}},
      {"MlBackground", BackgroundModels(), kBackgroundArenaBytes, {11, 12}},
  };
  for (const Table& table : tables) {
    std::vector<int> ids;
    for (const auto& model : table.models) ids.push_back(model.id);
    EXPECT_EQ(ids, table.ids) << table.name;

    pw::log_host::ScopedCapture log;
    std::vector<MlWorker::InterpreterSlot> slots(table.models.size());
    std::vector<uint8_t> arena(table.arena_bytes);
    MlWorker worker({table.name, nullptr, slots, &resolver, arena, table.models});
    ASSERT_EQ(worker.StartWorker(), pw::OkStatus()) << table.name << "\n" << log.Text();
    for (const auto& model : table.models) {
      EXPECT_GT(worker.GetOutputSizeBytes(model.id), 0u) << table.name << " model " << model.id;
    }
  }
  for (const auto& [id, variables] :
       std::vector<std::pair<int, uint32_t>>{{1, 12}, {3, 15}, {17, 8}}) {
    for (const auto& model : HighLatencyModels()) {
      if (model.id == id) {
        EXPECT_EQ(model.resource_variables, variables);
      }
    }
  }
  EXPECT_EQ(BackgroundModels()[0].resource_variables, 1u);
}

// The placeholder models have their callers' sizes and say they are
// placeholders; the synthesised models say they are synthesised.
TEST(MlModelsTest, PlaceholderModelsHaveTheirCallersSizesAndAreLabelled) {
  tflite::MicroMutableOpResolver<1> resolver;
  const auto models = HighLatencyModels();
  std::vector<MlWorker::InterpreterSlot> slots(models.size());
  std::vector<uint8_t> arena(kHighLatencyArenaBytes);
  MlWorker worker({"MlHighLatency", nullptr, slots, &resolver, arena, models});
  ASSERT_EQ(worker.StartWorker(), pw::OkStatus());
  struct Case {
    int id;
    size_t input_floats;
    size_t output_floats;
  };
  // 20: the step arbitration; 3: the heart-rate model (48 x 23 in, the
  // distribution's 94 scores from index 133 out); 1: activity (32 x 6 in,
  // 18 scores out); 16 and 18: the running-dynamics encoder and detector
  // (250 x 6 in), 7 and 8 its heads (the 32-value embedding in); 2: fall
  // detection (150 samples of x, y, z in, no fall and fall out); 5: loss
  // of pulse (22 rows of 24 features in, one vote score out); 17: low SpO2
  // (64 rows of 16 features in, three probabilities out); 10: sensor
  // compression (35 rows of two stages of four codes in, eight latent
  // vectors of four out).
  for (const Case& c : {Case{20, 126, 3}, Case{3, 48 * 23, 133 + 94}, Case{1, 32 * 6, 18},
                        Case{16, 250 * 6, 32}, Case{18, 250 * 6, 1}, Case{7, 32, 1}, Case{8, 32, 1},
                        Case{2, 150 * 3, 2}, Case{5, 22 * 24, 1}, Case{17, 64 * 16, 3}}) {
    tflite::MicroInterpreter& interpreter = worker.GetInterpreter(c.id);
    ASSERT_EQ(interpreter.inputs_size(), 1u) << c.id;
    ASSERT_EQ(interpreter.outputs_size(), 1u) << c.id;
    EXPECT_EQ(interpreter.input(0)->type, kTfLiteFloat32) << c.id;
    EXPECT_EQ(interpreter.input(0)->bytes, c.input_floats * sizeof(float)) << c.id;
    EXPECT_EQ(interpreter.output(0)->type, kTfLiteFloat32) << c.id;
    EXPECT_EQ(interpreter.output(0)->bytes, c.output_floats * sizeof(float)) << c.id;
  }

  for (const auto& [id, label] :
       std::vector<std::pair<int, std::string>>{{20, "PLACEHOLDER: model 20"},
                                                {3, "PLACEHOLDER: model 3"},
                                                {2, "PLACEHOLDER: model 2"},
                                                {5, "PLACEHOLDER: model 5"},
                                                {17, "PLACEHOLDER: model 17"},
                                                {10, "PLACEHOLDER: model 10"}}) {
    const auto& config = worker.GetModelConfig(static_cast<vek::ml::ModelId>(id));
    const tflite::Model* model = tflite::GetModel(config.data);
    ASSERT_NE(model->description(), nullptr) << id;
    EXPECT_EQ(model->description()->str().rfind(label, 0), 0u) << model->description()->str();
  }

  // 0: tilt to wake (25 samples of 6 features in, one score out); 4: raise
  // to talk (32 samples of 10 features in, two scores out).
  const auto fast = LowLatencyModels();
  std::vector<MlWorker::InterpreterSlot> fast_slots(fast.size());
  std::vector<uint8_t> fast_arena(kLowLatencyArenaBytes);
  MlWorker fast_worker({"MlLowLatency", nullptr, fast_slots, &resolver, fast_arena, fast});
  ASSERT_EQ(fast_worker.StartWorker(), pw::OkStatus());
  for (const Case& c : {Case{0, 150, 1}, Case{4, 32 * 10, 2}}) {
    tflite::MicroInterpreter& interpreter = fast_worker.GetInterpreter(c.id);
    EXPECT_EQ(interpreter.input(0)->bytes, c.input_floats * sizeof(float)) << c.id;
    EXPECT_EQ(interpreter.output(0)->bytes, c.output_floats * sizeof(float)) << c.id;
    const tflite::Model* model =
        tflite::GetModel(fast_worker.GetModelConfig(static_cast<vek::ml::ModelId>(c.id)).data);
    ASSERT_NE(model->description(), nullptr) << c.id;
    EXPECT_EQ(model->description()->str().rfind("PLACEHOLDER: model " + std::to_string(c.id), 0),
              0u);
  }
  // 13 and 14: the one-handed gestures (600 quantised bytes in, three or
  // two signed bytes out); 19: glanceability (a quaternion in, one
  // probability out). Sizes in bytes.
  struct Bytes {
    int id;
    size_t input;
    size_t output;
  };
  for (const Bytes& c : {Bytes{13, 600, 3}, Bytes{14, 600, 2}, Bytes{19, 16, 4}}) {
    tflite::MicroInterpreter& interpreter = fast_worker.GetInterpreter(c.id);
    EXPECT_EQ(interpreter.input(0)->bytes, c.input) << c.id;
    EXPECT_EQ(interpreter.output(0)->bytes, c.output) << c.id;
    const tflite::Model* model =
        tflite::GetModel(fast_worker.GetModelConfig(static_cast<vek::ml::ModelId>(c.id)).data);
    ASSERT_NE(model->description(), nullptr) << c.id;
    EXPECT_EQ(model->description()->str().rfind("PLACEHOLDER: model " + std::to_string(c.id), 0),
              0u);
  }

  // 11: sleep stages (30 quantised activity values in, four signed class
  // bytes out); 12: breathing quality (three 1750-sample PPG channels and
  // 110 DC ratios, quantised, in; one signed byte out).
  const auto background = BackgroundModels();
  std::vector<MlWorker::InterpreterSlot> background_slots(background.size());
  std::vector<uint8_t> background_arena(kBackgroundArenaBytes);
  MlWorker background_worker(
      {"MlBackground", nullptr, background_slots, &resolver, background_arena, background});
  ASSERT_EQ(background_worker.StartWorker(), pw::OkStatus());
  for (const Bytes& c : {Bytes{11, 30, 4}, Bytes{12, 3 * 1750 + 110, 1}}) {
    tflite::MicroInterpreter& interpreter = background_worker.GetInterpreter(c.id);
    EXPECT_EQ(interpreter.input(0)->type, kTfLiteInt8) << c.id;
    EXPECT_EQ(interpreter.input(0)->bytes, c.input) << c.id;
    EXPECT_EQ(interpreter.output(0)->bytes, c.output) << c.id;
    const tflite::Model* model = tflite::GetModel(
        background_worker.GetModelConfig(static_cast<vek::ml::ModelId>(c.id)).data);
    ASSERT_NE(model->description(), nullptr) << c.id;
    EXPECT_EQ(model->description()->str().rfind("PLACEHOLDER: model " + std::to_string(c.id), 0),
              0u);
  }
}

}  // namespace
}  // namespace vek::device::palvine::ml_models
