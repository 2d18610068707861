// The model runner and the neural detector on the accelerator fake, whose
// scores the tests script: the model is opaque, nothing runs it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ef_core_cfg.h"
#include "ef_nndet.h"
#include "trfw/testing.h"
#include "voice/vx_signal_kit.h"
#include "vpb_blocks.h"

namespace {

uint32_t Up8(uint32_t v) { return (v + 7u) & ~7u; }

uint32_t Word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

class NnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trfw::ResetAll();
    handle_ = npx_util_create(nullptr, 0);
    ASSERT_NE(handle_, nullptr);
    // Any bytes: the runner hands the model to the accelerator unread.
    for (size_t i = 0; i < sizeof(blob_); ++i) blob_[i] = static_cast<uint8_t>(i * 37 + 5);
  }
  void TearDown() override { npx_util_destroy(handle_); }

  // Scores of successive executions: `score` at execution `at`, 0 elsewhere.
  static void ScoreAt(int at, int32_t score, int total = 64) {
    std::vector<std::vector<int32_t>> s(total, std::vector<int32_t>{0, 0});
    s[at][1] = score;
    trfw::NpxSetScores(s);
  }

  npx_util_handle_t* handle_ = nullptr;
  uint8_t blob_[96];
};

uint32_t RunnerSize() {
  const efnn_rfft_cfg_t cfg = {320, 320, 160, 160, 160, 0, 0};
  return 264 + 1920 + Up8(static_cast<uint32_t>(efnn_rfft_get_size_or_init(&cfg, nullptr))) + 7416;
}

TEST_F(NnTest, RunnerLaysItselfOutAndTakesTheModelsTensors) {
  uint32_t size = 0;
  ASSERT_EQ(efnn_model_setup(nullptr, nullptr, nullptr, 0, nullptr, 0, &size, 0), 0);
  EXPECT_EQ(size, RunnerSize());
  std::vector<uint64_t> mem(size / 8 + 1, ~0ull);
  efnn_model_t* r = nullptr;
  ASSERT_EQ(efnn_model_setup(&r, handle_, blob_, sizeof(blob_), mem.data(), size, nullptr, 0), 0);
  EXPECT_EQ(static_cast<void*>(r), static_cast<void*>(mem.data()));
  EXPECT_EQ(trfw::Npx().loaded_blobs, (std::vector<uint32_t>{sizeof(blob_)}));
  const uint32_t shapes[4] = {r->input_shape[0], r->input_shape[1], r->output_shape[0],
                              r->output_shape[1]};
  EXPECT_EQ(std::vector<uint32_t>(shapes, shapes + 4), (std::vector<uint32_t>{1, 320, 1, 2}));
  EXPECT_EQ(r->spec.n, 160);
  EXPECT_EQ(r->spec.frame_len, 320);
  EXPECT_EQ(r->work, reinterpret_cast<uint8_t*>(mem.data()) + 264);
  for (uint32_t i = 0; i < EFNN_MODEL_WORK_SIZE; ++i) ASSERT_EQ(r->work[i], 0) << i;
  EXPECT_EQ(r->input_count, 1u);
  EXPECT_EQ(r->input_size, 320u);
  EXPECT_EQ(r->output_count, 1u);
  EXPECT_EQ(r->output_size, 8u);
  EXPECT_EQ(static_cast<void*>(r->feat.features), r->input_buffer);
  // The descriptors the execution gets carry the accelerator's words.
  EXPECT_EQ(r->io.inputs, &r->input_desc);
  EXPECT_EQ(r->io.input_count, 1u);
  EXPECT_EQ(r->input_desc.buffer, r->input_buffer);
  EXPECT_EQ(r->input_desc.info, 2u);
  EXPECT_EQ(r->output_desc.info, 4u);
}

TEST_F(NnTest, RunnerSetupFailures) {
  const uint32_t size = RunnerSize();
  std::vector<uint64_t> mem(size / 8 + 1);
  efnn_model_t* r = nullptr;
  EXPECT_EQ(efnn_model_setup(&r, handle_, blob_, sizeof(blob_), nullptr, 0, nullptr, 0), 4);
  EXPECT_EQ(efnn_model_setup(&r, nullptr, blob_, sizeof(blob_), mem.data(), size, nullptr, 0), 4);
  EXPECT_EQ(efnn_model_setup(nullptr, handle_, blob_, sizeof(blob_), mem.data(), size, nullptr, 0),
            4);
  EXPECT_EQ(efnn_model_setup(&r, handle_, nullptr, 1, mem.data(), size, nullptr, 0), 4);
  EXPECT_EQ(efnn_model_setup(&r, handle_, blob_, sizeof(blob_), mem.data(), size - 1, nullptr, 0),
            5);
  EXPECT_TRUE(trfw::Npx().loaded_blobs.empty());
  // The accelerator refuses the model (an empty one), or a query fails.
  EXPECT_EQ(efnn_model_setup(&r, handle_, blob_, 0, mem.data(), size, nullptr, 0), 2);
  trfw::NpxFailGetProperty(NPX_UTIL_PROP_TENSOR_COUNT, -1);
  EXPECT_EQ(efnn_model_setup(&r, handle_, blob_, sizeof(blob_), mem.data(), size, nullptr, 0), 2);
  trfw::NpxFailGetProperty(NPX_UTIL_PROP_TENSOR_COUNT, 0);
  trfw::NpxFailGetProperty(NPX_UTIL_PROP_TENSOR_INFO, -1);
  EXPECT_EQ(efnn_model_setup(&r, handle_, blob_, sizeof(blob_), mem.data(), size, nullptr, 0), 2);
  trfw::NpxFailGetProperty(NPX_UTIL_PROP_TENSOR_INFO, 0);
  struct Tensors {
    uint32_t inputs, outputs, input_bytes, output_bytes;
  };
  // Two inputs or outputs, none, or an input tensor the 160 features overflow.
  const Tensors refused[] = {
      {2, 1, 320, 8}, {1, 2, 320, 8}, {0, 1, 320, 8}, {1, 0, 320, 8}, {1, 1, 318, 8}};
  for (const Tensors& t : refused) {
    trfw::NpxSetTensors(t.inputs, t.outputs, t.input_bytes, t.output_bytes);
    EXPECT_EQ(efnn_model_setup(&r, handle_, blob_, sizeof(blob_), mem.data(), size, nullptr, 0), 2)
        << t.inputs << " " << t.outputs << " " << t.input_bytes;
  }
  trfw::NpxSetTensors(1, 1, 640, 4);
  EXPECT_EQ(efnn_model_setup(&r, handle_, blob_, sizeof(blob_), mem.data(), size, nullptr, 0), 0);
}

TEST_F(NnTest, TensorQueries) {
  uint8_t blob[4] = {1, 2, 3, 4};
  ASSERT_EQ(handle_->load(handle_->context, 0, blob, sizeof(blob), 0), 0);
  npx_util_tensor_desc_t in[2] = {}, out[1] = {};
  npx_util_io_desc_t io = {in, 0, out, 0};
  EXPECT_EQ(efnn_npx_get_tensors(handle_, 0, 2, &io, 1), 3);
  EXPECT_EQ(efnn_npx_get_tensors(nullptr, 0, 0, &io, 1), 4);
  EXPECT_EQ(efnn_npx_get_tensors(handle_, 0, 0, nullptr, 1), 4);
  trfw::NpxSetTensors(2, 1, 100, 12);
  EXPECT_EQ(efnn_npx_get_tensors(handle_, 0, NPX_UTIL_TENSOR_INPUT, &io, 1), 6);
  EXPECT_EQ(io.input_count, 0u);
  ASSERT_EQ(efnn_npx_get_tensors(handle_, 0, NPX_UTIL_TENSOR_INPUT, &io, 2), 0);
  ASSERT_EQ(efnn_npx_get_tensors(handle_, 0, NPX_UTIL_TENSOR_OUTPUT, &io, 1), 0);
  EXPECT_EQ(io.input_count, 2u);
  EXPECT_EQ(io.output_count, 1u);
  EXPECT_EQ(in[1].index, 1u);
  EXPECT_EQ(in[1].size, 100u);
  EXPECT_NE(in[0].buffer, in[1].buffer);
  EXPECT_EQ(out[0].size, 12u);
  // The lists now describe the model: an execution takes them.
  EXPECT_EQ(handle_->execute(handle_->context, 0, &io, 1, handle_), 0);
}

// The features of each block land in the accelerator's input tensor: what the
// model got is what a feature extractor of its own makes of the same blocks.
TEST_F(NnTest, RunnerFeedsTheFeaturesToTheModelAndReadsItsScore) {
  const uint32_t size = RunnerSize();
  std::vector<uint64_t> mem(size / 8 + 1);
  efnn_model_t* r = nullptr;
  ASSERT_EQ(efnn_model_setup(&r, handle_, blob_, sizeof(blob_), mem.data(), size, nullptr, 0), 0);
  const efnn_feat_spec_t spec = {160, 320};
  efnn_feat_t ref;
  std::vector<uint64_t> ref_mem(7416 / 8);
  ASSERT_EQ(efnn_feat_init(&ref, &spec, ref_mem.data()), 0);

  trfw::NpxSetScores({{11, 22}, {33, -44}});
  const std::vector<int16_t> speech = vx::kit::Speech(160 * 6, 16000, 3);
  const int32_t want_scores[6] = {22, -44, -44, -44, -44, -44};
  for (int b = 0; b < 6; ++b) {
    const int16_t* block = speech.data() + 160 * b;
    ASSERT_EQ(efnn_model_run(r, block), 0);
    ASSERT_EQ(efnn_feat_process(&ref, block), 0);
    ASSERT_EQ(trfw::Npx().last_inputs.size(), 1u);
    const std::vector<uint8_t>& got = trfw::Npx().last_inputs[0];
    ASSERT_EQ(got.size(), 320u);
    std::vector<int16_t> features(160);
    std::memcpy(features.data(), got.data(), 320);
    EXPECT_EQ(features, std::vector<int16_t>(ref.features, ref.features + 160)) << b;
    int32_t score = 0;
    ASSERT_EQ(efnn_model_get_score(r, &score), 0);
    EXPECT_EQ(score, want_scores[b]);
  }
  EXPECT_EQ(efnn_model_get_score(r, nullptr), 4);
  EXPECT_EQ(efnn_model_get_score(nullptr, nullptr), 4);

  // A refused feature frame or a failed execution: 2, the score kept.
  r->feat.frame_len = 321;
  EXPECT_EQ(efnn_model_run(r, speech.data()), 2);
  r->feat.frame_len = 320;
  trfw::NpxSetTensors(2, 1);  // the model's tensors no longer match the lists
  EXPECT_EQ(efnn_model_run(r, speech.data()), 2);
  EXPECT_EQ(trfw::Npx().executions, 6);
  EXPECT_EQ(r->output[1], -44);
  EXPECT_EQ(efnn_model_run(nullptr, speech.data()), 2);
}

// A detector at 16 kHz input: one block of 160 samples a push.
struct Detector {
  Detector(npx_util_handle_t* handle, const void* blob, uint32_t blob_size, uint32_t input_rate) {
    cfg = ef_cfg_defaults()->f.nd;
    cfg.accel_handle = Word(handle);
    cfg.model_blob = Word(blob);
    cfg.model_size = blob_size;
    cfg.input_rate = input_rate;
    cfg.decision_mask = 1;
  }
  // What the data-memory layout does with the detector.
  int32_t Setup() {
    uint32_t size = 0;
    if (ef_nndet_setup(&cfg, nullptr, nullptr, 0, &size, 0) != 0) return -1;
    region.assign(size / 8, 0);
    const int32_t r = ef_nndet_setup(&cfg, &state, region.data(), size, &size, 0x5A);
    cfg.enable = r == 0 && cfg.accel_handle != 0 && cfg.model_blob != 0 ? 1 : 0;
    return r;
  }
  // One frame: push and run; the decision's held flag.
  int32_t Frame(const std::vector<int16_t>& samples, int decision = 0) {
    EXPECT_EQ(ef_nndet_push(&cfg, &state, 0, samples.data(), static_cast<int32_t>(samples.size())),
              0);
    EXPECT_EQ(ef_nndet_run(&cfg, &state, 0), 0);
    return state.decisions[decision].held;
  }
  ef_nd_cfg_t cfg;
  ef_nndet_state_t state{};
  std::vector<uint64_t> region;
};

TEST_F(NnTest, DetectorHoldsATriggerForHoldPlusOneBlocks) {
  struct Case {
    int32_t score;
    uint32_t hold;
    int held_blocks;
  };
  const Case cases[] = {
      {838861, 10, 11},  // one score above the threshold, hold 10
      {838860, 10, 0},   // equal to the threshold: nothing
      {838861, 0, 1},    // hold 0: one block
      {-838861, 10, 0},  // the comparison is signed
      {0x7FFFFFFF, 3, 4},
  };
  const std::vector<int16_t> frame = vx::kit::Tone(160, 440, 16000, 3000);
  for (const Case& c : cases) {
    trfw::ResetAll();
    Detector d(handle_, blob_, sizeof(blob_), 16000);
    d.cfg.decisions[0].hold = c.hold;
    ASSERT_EQ(d.Setup(), 0);
    ASSERT_EQ(d.cfg.enable, 1u);
    ScoreAt(3, c.score);
    std::vector<int> held;
    for (int b = 0; b < 20; ++b) {
      if (d.Frame(frame) != 0) held.push_back(b);
      ASSERT_EQ(d.state.decisions[0].instant, b == 3 && c.held_blocks != 0 ? 1 : 0) << b;
    }
    ASSERT_EQ(static_cast<int>(held.size()), c.held_blocks) << c.score << " " << c.hold;
    if (!held.empty()) {
      EXPECT_EQ(held.front(), 3);
      EXPECT_EQ(held.back(), 3 + c.held_blocks - 1);
    }
    EXPECT_EQ(trfw::Npx().executions, 20);
    // Decisions 2 to 6 are not asked for.
    for (int i = 1; i < 6; ++i) EXPECT_EQ(d.state.decisions[i].held, 0) << i;
  }
}

TEST_F(NnTest, DetectorAtTheDefaultRatesRunsTwoBlocksAFrame) {
  Detector d(handle_, blob_, sizeof(blob_), 8000);
  uint32_t size = 0;
  ASSERT_EQ(ef_nndet_setup(&d.cfg, nullptr, nullptr, 0, &size, 0), 0);
  vpb_resamp_state_t rs;
  int32_t out_len = 0, mem = 0;
  ASSERT_EQ(vpb_resamp_config(&rs, 8000, 16000, 16, 160, &out_len), 0);
  vpb_resamp_get_mem_size(&rs, &mem);
  EXPECT_EQ(size, RunnerSize() + 640 + Up8(static_cast<uint32_t>(mem)));
  ASSERT_EQ(d.Setup(), 0);
  EXPECT_EQ(d.state.block_size, 640u);
  EXPECT_EQ(d.state.full_scale, 32767);
  EXPECT_EQ(d.state.debug, 0x5Au);
  EXPECT_EQ(static_cast<void*>(d.state.runner), static_cast<void*>(d.region.data()));

  // Decisions 1 and 3 by the mask, 5 and 6 by the output-gain word; the
  // trigger comes in the second block of the second frame.
  d.cfg.decision_mask = 0x5;
  EF_ND_OUTPUT_GAIN(d.cfg) = 1;
  d.cfg.gain_decisions[0].hold = 1;
  d.cfg.gain_decisions[1].threshold = 900000;
  ScoreAt(3, 850000);
  const std::vector<int16_t> frame = vx::kit::Tone(160, 300, 8000, 3000);
  d.Frame(frame);
  EXPECT_EQ(trfw::Npx().executions, 2);
  d.Frame(frame);
  EXPECT_EQ(trfw::Npx().executions, 4);
  EXPECT_EQ(d.state.score, 850000);
  EXPECT_EQ(d.state.decisions[0].held, 1);
  EXPECT_EQ(d.state.decisions[1].held, 0);  // not in the mask
  EXPECT_EQ(d.state.decisions[2].held, 1);
  EXPECT_EQ(d.state.decisions[4].held, 1);
  EXPECT_EQ(d.state.decisions[5].held, 0);  // 850000 is not above 900000
  EXPECT_EQ(d.state.prev_held[0], 0);
  d.Frame(frame);
  // Decision 5 holds for two blocks: the trigger's and the next.
  EXPECT_EQ(d.state.decisions[4].held, 0);
  EXPECT_EQ(d.state.prev_held[0], 1);
  EXPECT_EQ(d.state.decisions[0].held, 1);
}

TEST_F(NnTest, DetectorDoesNothingUnlessAsked) {
  Detector d(handle_, blob_, sizeof(blob_), 16000);
  ASSERT_EQ(d.Setup(), 0);
  trfw::NpxSetScores({{0, 0x7FFFFFFF}});
  const std::vector<int16_t> frame(160, 1000);
  struct Case {
    int32_t flag;
    uint32_t mask;
    uint32_t gain;
    uint32_t enable;
  };
  const Case cases[] = {{1, 1, 0, 1}, {0, 0, 0, 1}, {0, 0x10, 0, 1}, {0, 1, 0, 0}};
  for (const Case& c : cases) {
    d.cfg.decision_mask = c.mask;
    EF_ND_OUTPUT_GAIN(d.cfg) = c.gain;
    d.cfg.enable = c.enable;
    EXPECT_EQ(ef_nndet_push(&d.cfg, &d.state, c.flag, frame.data(), 160), 0);
    EXPECT_EQ(ef_nndet_run(&d.cfg, &d.state, c.flag), 0);
  }
  EXPECT_EQ(trfw::Npx().executions, 0);
  EXPECT_EQ(d.state.decisions[0].held, 0);
  EXPECT_EQ(ef_nndet_push(&d.cfg, &d.state, 0, nullptr, 160), 1);
  EXPECT_EQ(ef_nndet_push(nullptr, &d.state, 0, frame.data(), 160), 1);
  EXPECT_EQ(ef_nndet_run(&d.cfg, nullptr, 0), 1);
  // A frame of another length than configured is refused.
  d.cfg.enable = 1;
  d.cfg.decision_mask = 1;
  EXPECT_EQ(ef_nndet_push(&d.cfg, &d.state, 0, frame.data(), 80), 1);
}

TEST_F(NnTest, FailedSetupLeavesTheDetectorOff) {
  trfw::NpxSetTensors(2, 1);
  Detector d(handle_, blob_, sizeof(blob_), 16000);
  ASSERT_EQ(d.Setup(), 1);
  EXPECT_EQ(d.cfg.enable, 0u);
  trfw::NpxSetScores({{0, 0x7FFFFFFF}});
  d.Frame(std::vector<int16_t>(160, 500));
  EXPECT_EQ(trfw::Npx().executions, 0);
  EXPECT_EQ(d.state.decisions[0].held, 0);

  // No handle, no model, an unknown rate, a region too small.
  struct Case {
    uint32_t handle, blob, rate;
  };
  trfw::NpxSetTensors(1, 1);
  const Case cases[] = {
      {0, Word(blob_), 16000}, {Word(handle_), 0, 16000}, {Word(handle_), Word(blob_), 11025}};
  for (const Case& c : cases) {
    Detector e(handle_, blob_, sizeof(blob_), c.rate);
    e.cfg.accel_handle = c.handle;
    e.cfg.model_blob = c.blob;
    EXPECT_NE(e.Setup(), 0) << c.handle << " " << c.blob << " " << c.rate;
    EXPECT_EQ(e.cfg.enable, 0u);
  }
  Detector small(handle_, blob_, sizeof(blob_), 16000);
  uint32_t size = 0;
  ASSERT_EQ(ef_nndet_setup(&small.cfg, nullptr, nullptr, 0, &size, 0), 0);
  small.region.assign(size / 8, 0);
  uint32_t got = 0;
  EXPECT_EQ(ef_nndet_setup(&small.cfg, &small.state, small.region.data(), size - 8, &got, 0), 1);
  EXPECT_EQ(got, size);
  EXPECT_EQ(small.state.runner, nullptr);
}

// A block the model cannot score leaves the decisions as they were and is
// reported.
TEST_F(NnTest, FailedBlockKeepsTheDecisions) {
  Detector d(handle_, blob_, sizeof(blob_), 16000);
  ASSERT_EQ(d.Setup(), 0);
  ScoreAt(0, 900000);
  const std::vector<int16_t> frame(160, 700);
  EXPECT_EQ(d.Frame(frame), 1);
  const ef_nd_decision_t before = d.state.decisions[0];
  trfw::NpxSetTensors(2, 1);
  ASSERT_EQ(ef_nndet_push(&d.cfg, &d.state, 0, frame.data(), 160), 0);
  EXPECT_EQ(ef_nndet_run(&d.cfg, &d.state, 0), 1);
  EXPECT_EQ(d.state.decisions[0].counter, before.counter);
  EXPECT_EQ(d.state.decisions[0].held, before.held);
  trfw::NpxSetTensors(1, 1);
  EXPECT_EQ(d.Frame(frame), 1);
  EXPECT_EQ(d.state.decisions[0].counter, before.counter - 1);
}

TEST(NnHold, NullArguments) {
  ef_nd_decision_cfg_t p{};
  ef_nd_decision_t s{};
  efnn_model_t r{};
  EXPECT_EQ(efnn_hold_update(nullptr, &p, &s), 4);
  EXPECT_EQ(efnn_hold_update(&r, nullptr, &s), 4);
  EXPECT_EQ(efnn_hold_update(&r, &p, nullptr), 4);
  EXPECT_EQ(efnn_hold_update(&r, &p, &s), 0);
}

}  // namespace
