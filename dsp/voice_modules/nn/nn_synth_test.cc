// Spectral synthesis, the frame FIFOs' read side and the level meter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "efnn_fft.h"
#include "efnn_rfft.h"
#include "voice/nn_library.h"

namespace {

// ---- Frame FIFO reads ----

TEST(NnFifoReadTest, UnderrunRefusesAndKeepsEverything) {
  static int16_t buf[320];
  NnFrameFifo f;
  ASSERT_EQ(nn_frame_fifo_init(&f, buf, 320, 1, 16), 0);
  std::vector<int16_t> in(319);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(i + 1);
  ASSERT_EQ(nn_frame_fifo_write(&f, in.data(), 319), 0);
  std::vector<int16_t> out(320, -7);
  // 319 elements are held, so a request for 320 fails the count check before any copy, and the -7
  // fill survives.
  EXPECT_EQ(nn_frame_fifo_read(&f, out.data(), 320, 640), 3);
  EXPECT_EQ(f.count, 319u);
  EXPECT_EQ(out[0], -7);
  // A destination too small for the request consumes nothing either.
  EXPECT_EQ(nn_frame_fifo_read(&f, out.data(), 100, 199), 3);
  // 100 elements need 200 bytes, one more than 199. The size check comes before the copy and the
  // count update.
  EXPECT_EQ(f.count, 319u);
  // The destination size is an upper bound, not an exact match: 638 bytes go into 640.
  ASSERT_EQ(nn_frame_fifo_read(&f, out.data(), 319, 640), 0);
  EXPECT_EQ(f.count, 0u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[318], 319);
}

TEST(NnFifoReadTest, ReadsWrapAtTheBufferEnd) {
  int16_t buf[8];
  NnFrameFifo f;
  ASSERT_EQ(nn_frame_fifo_init(&f, buf, 8, 1, 16), 0);
  const int16_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(nn_frame_fifo_write(&f, a, 8), 0);
  int16_t out[8] = {};
  // A null destination skips the size check, so size 0 passes, yet the read pointer and count
  // still move by 3.
  ASSERT_EQ(nn_frame_fifo_read(&f, nullptr, 3, 0), 0);        // dropped unread
  ASSERT_EQ(nn_frame_fifo_read(&f, out, 5, sizeof(out)), 0);  // ends at the buffer end
  // The 10 bytes read equal the distance to the end, so the pointer returns to the start instead
  // of resting on the end.
  EXPECT_EQ(f.read, f.buffer);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[4], 8);
  const int16_t b[6] = {9, 10, 11, 12, 13, 14};
  ASSERT_EQ(nn_frame_fifo_write(&f, b, 6), 0);
  ASSERT_EQ(nn_frame_fifo_read(&f, out, 4, sizeof(out)), 0);
  ASSERT_EQ(nn_frame_fifo_write(&f, a, 4), 0);  // wraps: 13 14 | 1 2 3 4 held
  // The read starts at slot 4: the first copy takes 8 bytes (13, 14, 1, 2), the second takes 3 and
  // 4 from the buffer start.
  ASSERT_EQ(nn_frame_fifo_read(&f, out, 6, sizeof(out)), 0);
  const int16_t want[6] = {13, 14, 1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(out, want, sizeof(want)), 0);
  EXPECT_EQ(f.count, 0u);
}

// ---- Level meter ----

TEST(NnLevelMeterTest, SilenceDecaysAndAConstantIsItsOwnLevel) {
  const std::vector<int16_t> silence(160, 0);
  const int32_t c = 3277;  // 0.1
  int32_t level = 1 << 20;
  for (int i = 0; i < 5; ++i) {
    const int32_t next = nn_level_meter(silence.data(), 160, level, c);
    // The old level's weight is 32767 - c = 29490 in Q15, so the first step goes from 1048576 to
    // 943680.
    EXPECT_NEAR(next, static_cast<double>(level) * (32767 - c) / 32768.0, 1.0);
    level = next;
  }
  std::vector<int16_t> square(160);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i % 2) ? 1000 : -1000;
  level = 0;
  // About 0.9^200 of the starting level remains, so the result has settled at the block's RMS.
  for (int i = 0; i < 200; ++i) level = nn_level_meter(square.data(), 160, level, c);
  EXPECT_NEAR(level / 65536.0, 1000, 20);  // the RMS in Q16
  // With c at 32767 the previous level has weight 0, and one call gives the block's own RMS.
  EXPECT_NEAR(nn_level_meter(square.data(), 160, 0, 32767) / 65536.0, 1000, 2);
  // Full scale stays at the top instead of wrapping.
  const std::vector<int16_t> loud(160, -32768);
  // The weights 16383 and 16384 add up to 32767, not 32768, so the bound is 2147483647 * 32767 /
  // 32768.
  EXPECT_GE(nn_level_meter(loud.data(), 160, 2147483647, 16384), 2147418111);
}

// ---- Synthesis ----

// A 320-point analysis and synthesis pair: 160 new samples a call, a sine
// window over the 320-sample frame.
struct SynthPair {
  SynthPair() {
    std::memset(block.data(), 0, block.size());
    EXPECT_EQ(efnn_rfft_get_size_or_init(&acfg, block.data()), 0);
    const int32_t* split = nullptr;
    st.stages = efnn_fft_plan(320, &st.radices, &st.strides, &st.stageTwiddles, &split);
    st.twiddles = split;
    st.window = efnn_rfft_synthesis_window(0, 160, &st.symmetric);
    // The state points into this object's own vectors, so a copied SynthPair would still use the
    // original's buffers.
    st.overlap = overlap.data();
    st.planWork = planWork.data();
  }
  void Run(const int16_t* in, int16_t* out) {
    // The analysis sets the block exponent, and nn_istft needs the same value to scale its samples
    // back.
    int16_t e = 0;
    efnn_rfft_analyze(&acfg, Block(), in, 0, spectrum.data(), &e, scratch.data());
    nn_istft(&scfg, &st, spectrum.data(), e, out, work.data());
  }
  efnn_rfft_t* Block() { return reinterpret_cast<efnn_rfft_t*>(block.data()); }

  // Must stay declared before block and scratch, whose initializers read it in declaration order.
  efnn_rfft_cfg_t acfg = {320, 320, 160, 160, 160, 0, 0};
  // Hop and overlap are equal, so each call replaces the whole stored overlap with the frame's
  // second half.
  NnSynthConfig scfg = {320, 320, 160, 160, 160};
  alignas(8) std::vector<uint8_t> block =
      std::vector<uint8_t>(static_cast<size_t>(efnn_rfft_get_size_or_init(&acfg, nullptr)));
  std::vector<uint8_t> scratch = std::vector<uint8_t>(efnn_rfft_scratch_size(&acfg));
  // 161 bins, 0 to 160, as real and imaginary pairs.
  std::vector<int32_t> spectrum = std::vector<int32_t>(322);
  std::vector<int32_t> overlap = std::vector<int32_t>(160, 0);
  std::vector<int32_t> planWork = std::vector<int32_t>(320);
  std::vector<int32_t> work = std::vector<int32_t>(320);
  NnSynthState st{};
};

TEST(NnSynthTest, AnalysisAndSynthesisReturnTonesOneHopLate) {
  for (double freq : {1000.0, 5000.0, 7000.0}) {
    SCOPED_TRACE(freq);
    SynthPair p;
    ASSERT_EQ(p.st.symmetric, 1);
    std::vector<int16_t> in(160 * 30), out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      in[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(2 * M_PI * freq * i / 16000.0)));
    }
    for (size_t b = 0; b < 30; ++b) p.Run(&in[b * 160], &out[b * 160]);
    double sig = 0, err = 0;
    // Output lags input by one hop of 160; the first two calls are left out as start-up.
    for (size_t i = 320; i < in.size(); ++i) {
      const double d = out[i] - in[i - 160];
      sig += static_cast<double>(in[i - 160]) * in[i - 160];
      err += d * d;
    }
    // 40 dB means an error power of at most 1/10000 of the signal's; the floor of 1.0 avoids
    // dividing by zero.
    EXPECT_GE(10 * std::log10(sig / std::max(err, 1.0)), 40.0);
  }
}

TEST(NnSynthTest, ZeroSpectraGiveOnlyThePreviousOverlap) {
  SynthPair p;
  std::vector<int16_t> in(160), out(160);
  // The subtraction wraps in size_t and the cast restores the sign: i = 1 gives 7919 - 10000 =
  // -2081.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>((i * 7919) % 20001 - 10000);
  p.Run(in.data(), out.data());
  p.Run(in.data(), out.data());
  const std::vector<int32_t> kept = p.overlap;
  // Without a nonzero overlap the comparison below would prove nothing.
  ASSERT_NE(kept, std::vector<int32_t>(160, 0));
  std::vector<int32_t> zero(322, 0);
  nn_istft(&p.scfg, &p.st, zero.data(), 5, out.data(), p.work.data());
  for (size_t i = 0; i < 160; ++i) {
    ASSERT_EQ(out[i], static_cast<int16_t>((static_cast<int64_t>(kept[i]) + 32768) >> 16)) << i;
  }
  // The zero frame's second half has replaced the overlap, so the next call is silent.
  EXPECT_EQ(p.overlap, std::vector<int32_t>(160, 0));
  nn_istft(&p.scfg, &p.st, zero.data(), 5, out.data(), p.work.data());
  EXPECT_EQ(out, std::vector<int16_t>(160, 0));
}

// ---- Runner parameters ----

TEST(NnRunnerSetTest, BypassIsParameterThreeOfSizeTwo) {
  NnRunnerState1 one{};
  NnRunnerState2 two{};
  NnRunner r1{1, &one, nullptr, 0};
  NnRunner r2{2, &two, nullptr, 0};
  // A null state passes the setter's first check and is refused with 3 inside SetBypass.
  NnRunner none{2, nullptr, nullptr, 0};
  const uint16_t on = 1;
  const uint32_t wide = 1;
  struct Case {
    NnRunner* runner;
    uint32_t param;
    const void* value;
    uint32_t size;
    uint32_t kind;
    int32_t result;
  };
  // The kind argument, not the runner's own kind, selects the state type. Parameters 1 and 2 are
  // accepted without storing; kind 3 and 0x100 (low byte 0) return 0 before the parameter is
  // looked at.
  const Case cases[] = {
      {nullptr, 3, &on, 2, 2, 3}, {&r2, 3, nullptr, 2, 2, 3}, {&none, 3, &on, 2, 2, 3},
      {&r2, 3, &wide, 4, 2, 4},   {&r2, 1, &on, 2, 2, 0},     {&r2, 2, &on, 2, 4, 0},
      {&r2, 5, &on, 2, 2, 2},     {&r2, 3, &on, 2, 3, 0},     {&r2, 3, &on, 2, 0x100, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nn_runner_set(c.runner, c.param, c.value, c.size, c.kind), c.result);
  }
  EXPECT_EQ(two.bypass, 0u);                           // nothing above changed it
  // 0x104 masks to 4, which shares kind 2's state type.
  EXPECT_EQ(nn_runner_set(&r2, 3, &on, 2, 0x104), 0);  // the kind's low 8 bits
  EXPECT_EQ(two.bypass, 1u);
  EXPECT_EQ(nn_runner_set(&r1, 3, &on, 2, 1), 0);
  EXPECT_EQ(one.bypass, 1);
}

}  // namespace
