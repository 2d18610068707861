// Two-microphone band-level difference detector: format checks, memory
// protocol, silence, evidence windows, through its own interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "efnn_speech.h"
#include "vx_compat.h"

namespace {

// Drives a two-channel level detector through its whole set-up and frame calls. The order is open
// with a format, ask for the memory size, hand over memory, set defaults, then process frames;
// without accepted memory a frame is refused. Results arrive as a gain g and an output level, and
// the working state is read through the instance to check them. The tests use two sets of names,
// which compile-time checks show to be the same functions.
TEST(EfnnLvd, FormatChecks) {
  struct Case {
    int32_t format[5];
    int32_t result;
  } cases[] = {
      {{8000, 2, 208, 16, 0}, 0}, {{8000, 2, 8, 16, 0}, 0},    {{8000, 2, 12, 16, 0}, 1},
      {{8000, 2, 0, 16, 0}, 1},   {{8000, 3, 208, 16, 0}, 1},  {{8000, 2, 208, 8, 0}, 1},
      {{8000, 2, 208, 16, 1}, 1}, {{16000, 2, 160, 16, 0}, 1},
  };
  for (const Case& c : cases) {
    efnn_lvd_t inst;
    EXPECT_EQ(efnn_lvd_open(&inst, c.format), c.result) << c.format[0] << " " << c.format[2];
    if (c.result == 0) {
      EXPECT_EQ(inst.constant_500, 500);
      const int32_t f = c.format[2];
      const int32_t state = 96 + ((4 * f + 7) & ~7) + 96;
      // For a frame of 8 the state is 96 + 32 + 96 = 224, and the need is 3 x 16 + 2 x 224 + 120 =
      // 616 plus the header bytes beyond 72.
      EXPECT_EQ(inst.memory_need,
                ((2 * f + 7) & ~7) * 3 + 2 * state + 120 + ((int32_t)EFNN_LVD_HEADER_BYTES - 72));
    }
  }
}

struct Lvd {
  efnn_lvd_t inst;
  std::vector<uint8_t> mem;
  int32_t work = 0;
  explicit Lvd(int32_t frame = 80) {
    const int32_t fmt[5] = {8000, 2, frame, 16, 0};
    EXPECT_EQ(ef_aux_block_init(&inst, fmt), 0);
    int32_t written = 0;
    EXPECT_EQ(ef_aux_block_get_param(&inst, &work, 32, 4, &written), 0);
    EXPECT_EQ(written, 4);
    // The 8 spare bytes leave room for the detector to align its start inside the block.
    mem.resize(work + 8);
  }
  int32_t SetMem(int32_t size) { return ef_aux_block_set_mem(&inst, mem.data(), size); }
};

TEST(EfnnLvd, MemoryProtocolAndRefusedFrame) {
  Lvd d;
  int32_t v = 0, written = -1;
  EXPECT_EQ(efnn_lvd_get(&d.inst, &v, 16, 4, &written), 0);
  EXPECT_EQ(v, 32);
  // A buffer one byte short is an error and reports nothing written.
  EXPECT_EQ(efnn_lvd_get(&d.inst, &v, 16, 3, &written), 1);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(efnn_lvd_get(&d.inst, &v, 99, 4, &written), 1);
  std::vector<int16_t> a(80, 1000), b(80, 500);
  const int16_t* in[2] = {a.data(), b.data()};
  int16_t out[2] = {-1, -1};
  // One byte too few is refused with 2 and leaves the work pointer null, so the next frame returns
  // 1 with its outputs untouched.
  EXPECT_EQ(d.SetMem(d.work - 1), 2);
  EXPECT_EQ(d.inst.anchor.work, nullptr);
  EXPECT_EQ(efnn_lvd_process(&d.inst, in, &out[0], &out[1], 80), 1);  // refused
  EXPECT_EQ(out[0], -1);
  EXPECT_EQ(d.SetMem(d.work + 8), 0);  // any start: aligned inside
  ASSERT_NE(d.inst.anchor.work, nullptr);
  EXPECT_EQ(ef_aux_block_set_defaults(&d.inst), 0);
  EXPECT_EQ(d.inst.anchor.work->g, 32767);
  EXPECT_EQ(d.inst.anchor.work->out_level, 24576);
  // Unsigned words let entries above 32767, such as 64000 and 48896, compare directly with the
  // list.
  uint16_t params[15] = {};
  EXPECT_EQ(efnn_lvd_get(&d.inst, params, 4096, 30, &written), 0);
  EXPECT_EQ(written, 30);
  const uint16_t expect[14] = {40,    800,   16384, 1200,  64000, 1600, 29491,
                               16384, 24576, 8192,  48896, 256,   281,  256};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(params[i], expect[i]) << i;
  EXPECT_EQ(efnn_lvd_process(&d.inst, in, &out[0], &out[1], 81), 1);  // above the frame
}

std::vector<int16_t> Tone(double amp, double f, int n, int start) {
  std::vector<int16_t> x(n);
  // The start offset keeps the sine continuous from frame to frame, so block edges add no jumps.
  for (int i = 0; i < n; ++i)
    x[i] = (int16_t)std::lround(amp * std::sin(2 * M_PI * f * (start + i) / 8000));
  return x;
}

TEST(EfnnLvd, SilenceAndEmptyWindow) {
  Lvd d;
  ASSERT_EQ(d.SetMem(d.work + 8), 0);
  efnn_lvd_defaults(&d.inst);
  efnn_lvd_state_t* w = d.inst.anchor.work;
  // Level of a full-scale-ish tone: 10 log10(mean x^2 / 2^30).
  const std::vector<int16_t> t = Tone(16384, 1000, 80, 0);
  int16_t db = 0;
  efnn_level_db(t.data(), 80, &db);
  // The level is in 1/256 dB: 16384 squared over 2 is 2^27, and 2^27 / 2^30 is -9.03 dB, about
  // -2312.
  EXPECT_NEAR(db / 256.0, 10 * std::log10(16384.0 * 16384 / 2 / (1 << 30)), 0.1);
  // Silence on channel 1: only the flag changes.
  w->e_flag = 1;
  const std::vector<int16_t> zero(80, 0);
  int16_t g = -1, lvl = -1;
  for (int f = 0; f < 50; ++f) {
    const std::vector<int16_t> a = Tone(8000, 1000, 80, 80 * f);
    const int16_t* in[2] = {a.data(), zero.data()};
    ASSERT_EQ(efnn_lvd_process(&d.inst, in, &g, &lvl, 80), 0);
  }
  EXPECT_EQ(w->e_flag, 0);
  EXPECT_EQ(g, -1);  // outputs untouched
  EXPECT_EQ(w->g, 32767);
  EXPECT_EQ(w->frames, 0);
  // Channel 1 four times louder: D about -12 dB, below d_min: no evidence.
  // After a window: ratio 0, g unchanged, the output recomputed from g.
  for (int f = 0; f < 40; ++f) {
    const std::vector<int16_t> a = Tone(2000, 1000, 80, 80 * f), b = Tone(8000, 1000, 80, 80 * f);
    const int16_t* in[2] = {a.data(), b.data()};
    ASSERT_EQ(efnn_lvd_process(&d.inst, in, &g, &lvl, 80), 0);
  }
  EXPECT_EQ(w->window_ratio, 0);
  EXPECT_EQ(g, 32767);
  // 16383 x 24576 >> 15 = 12287, plus 16384 gives 28671.
  EXPECT_EQ(lvl, (int16_t)(((32767 - 16384) * 24576 >> 15) + 16384));  // g above g_high
  EXPECT_EQ(w->frames, 0);
}

TEST(EfnnLvd, NearTalkerEvidenceLowersG) {
  // Channel 0 8 dB above channel 1 and the two correlated (difference level
  // close to channel 0's): near evidence every frame, g falls below g_low.
  Lvd d(160);
  ASSERT_EQ(d.SetMem(d.work + 8), 0);
  efnn_lvd_defaults(&d.inst);
  int16_t g = 0, lvl = 0;
  for (int f = 0; f < 200; ++f) {
    const std::vector<int16_t> a = Tone(10000, 800, 160, 160 * f);
    const std::vector<int16_t> b = Tone(4000, 800, 160, 160 * f);
    const int16_t* in[2] = {a.data(), b.data()};
    ASSERT_EQ(efnn_lvd_process(&d.inst, in, &g, &lvl, 160), 0);
  }
  // 10000 / 4000 is 7.96 dB, about 2038 in 1/256 dB, so the average should settle above 1600,
  // which is 6.25 dB.
  EXPECT_GT(d.inst.anchor.work->avg_d, 1600);
  EXPECT_LT(g, 32767 / 4);
}

// The set-up and frame names of the EF frame processing.
static_assert(&ef_aux_block_init == &efnn_lvd_open);
// As both names share one address, a test through either covers the other, and a separate wrapper
// would stop the build.
static_assert(&ef_aux_block_get_param == &efnn_lvd_get);
static_assert(&ef_aux_block_set_mem == &efnn_lvd_set_memory);
static_assert(&ef_aux_block_set_defaults == &efnn_lvd_defaults);

TEST(EfnnLvd, FrameNameWritesBothOutputWords) {
  Lvd d;
  ASSERT_EQ(d.SetMem(d.work + 8), 0);
  efnn_lvd_defaults(&d.inst);
  const std::vector<int16_t> a = Tone(8000, 1000, 80, 0), b = Tone(7000, 1000, 80, 0);
  const int16_t* in[2] = {a.data(), b.data()};
  int16_t words[2] = {0, 0};
  ef_mic_diff_detect(&d.inst, in, words, 80);
  // The first output word is the gain and the second the level; both are compared with the state,
  // since this call's result is not checked.
  EXPECT_EQ(words[0], d.inst.anchor.work->g);
  EXPECT_EQ(words[1], d.inst.anchor.work->out_level);
}

}  // namespace
