// The model container reader and the runners bound on the accelerator fake,
// over the containers of the fixture script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "nn_test_util.h"
#include "trfw/testing.h"
#include "vx_compat.h"

namespace {

using nn_test::Bytes;
using nn_test::Lib;
using nn_test::MaskContainer;
using nn_test::PutWord;
using nn_test::ReadFixture;
using nn_test::WordAt;

int32_t Find(const Bytes& c, uint32_t index, uint32_t query, uint32_t* size = nullptr,
             const uint8_t** addr = nullptr) {
  const uint8_t* a = nullptr;
  uint32_t s = 0;
  uint32_t tag = 0;
  const int32_t r =
      nn_model_find(c.data(), static_cast<uint32_t>(c.size()), index, query, &a, &s, &tag);
  if (size != nullptr) *size = s;
  if (addr != nullptr) *addr = a;
  return r;
}

// Offset of sub-model i in a fixture (alignment 16, as the script writes).
size_t SubModelAt(const Bytes& c, uint32_t i) {
  const uint32_t n = c[22] | (c[23] << 8);
  size_t pos = (32 + 4 * n + 15) / 16 * 16;
  for (uint32_t k = 0; k < i; ++k) pos += WordAt(c, 32 + 4 * k);
  return pos;
}

TEST(NnContainerTest, MalformedContainers) {
  const Bytes good = ReadFixture("kind2_detector.bin");
  ASSERT_FALSE(good.empty());
  EXPECT_EQ(Find(good, 0, 2), 0);
  EXPECT_EQ(Find(good, 2, 2), 5);  // index n
  Bytes sig = good;
  sig[7] ^= 1;
  for (uint32_t q : {0u, 2u, 4u, 1u}) EXPECT_EQ(Find(sig, 0, q), 3) << q;
  Bytes align = good;
  align[20] = align[21] = 0;
  EXPECT_EQ(Find(align, 0, 0), 3);
  EXPECT_EQ(Find(Bytes(good.begin(), good.begin() + 23), 0, 0), 3);
  Bytes sizes = good;
  PutWord(sizes, 32, WordAt(good, 32) + 1000);  // sub-model past the end
  EXPECT_EQ(Find(sizes, 0, 2), 3);
  const uint8_t* a = nullptr;
  uint32_t s = 0;
  uint32_t tag = 0;
  EXPECT_EQ(nn_model_find(nullptr, 10, 0, 0, &a, &s, &tag), 2);
}

TEST(NnContainerTest, ChunkCountsAndDuplicates) {
  Bytes c = ReadFixture("kind2_detector.bin");
  const size_t sub = SubModelAt(c, 0);
  c[sub + 2] = 21;
  EXPECT_EQ(Find(c, 0, 1), 3);
  EXPECT_EQ(Find(ReadFixture("no_chunks.bin"), 0, 1), 4);
  EXPECT_EQ(Find(ReadFixture("kind2_detector.bin"), 0, 3), 4);  // no type-3 chunk
  uint32_t size = 0;
  const uint8_t* addr = nullptr;
  const Bytes two = ReadFixture("two_descriptors.bin");
  ASSERT_EQ(Find(two, 0, 1, &size, &addr), 0);
  EXPECT_EQ(size, 32u);
  uint32_t cost;
  std::memcpy(&cost, addr + 8, 4);
  EXPECT_EQ(cost, 200u);  // the second chunk
}

TEST(NnContainerTest, PayloadSizeThatWrapsIsRefused) {
  Bytes c = ReadFixture("kind1.bin");
  const size_t sub = SubModelAt(c, 0);
  // p + s + 8 wraps to a small value in 32 bits.
  PutWord(c, sub + 4, 16);
  PutWord(c, sub + 8, 0xFFFFFFF0u);
  EXPECT_EQ(Find(c, 0, 4), 3);
  EXPECT_EQ(Find(c, 0, 2), 3);
  EXPECT_EQ(Find(c, 0, 1), 3);
}

class NnRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trfw::ResetAll();
    accel_ = npx_util_create(nullptr, 0);
    ASSERT_NE(accel_, nullptr);
  }
  void TearDown() override {
    npx_util_destroy(accel_);
    trfw::ResetAll();
  }
  int32_t Create(const Bytes& c, uint32_t rate, NnRunnerSettings* rs, Bytes* mem) {
    *rs = {rate, 0, c.data(), static_cast<uint32_t>(c.size()), accel_, 0};
    uint32_t size = 0;
    if (const int32_t r = nn_runner_create(rs, nullptr, accel_, nullptr, &size, 0); r != 0) {
      return r;
    }
    mem->assign(size, 0);
    auto* record = reinterpret_cast<NnRunner*>(mem->data());
    return nn_runner_create(rs, record, accel_, mem->data(), &size, 0);
  }
  npx_util_handle_t* accel_ = nullptr;
};

TEST_F(NnRunnerTest, KindsBindTheirTensors) {
  struct Case {
    const char* file;
    uint32_t rate;
    uint32_t kind;
    uint32_t bytes;
  };
  for (const Case& k :
       {Case{"kind1.bin", 16000, 1, 120}, Case{"kind2_detector.bin", 16000, 2, 3008},
        Case{"kind2_detector.bin", 8000, 2, 1728}, Case{"kind4.bin", 16000, 4, 3008}}) {
    NnRunnerSettings rs;
    Bytes mem;
    ASSERT_EQ(Create(ReadFixture(k.file), k.rate, &rs, &mem), 0) << k.file;
    EXPECT_EQ(mem.size(), k.bytes) << k.file;
    const auto& record = *reinterpret_cast<const NnRunner*>(mem.data());
    EXPECT_EQ(record.kind, k.kind);
    EXPECT_EQ(rs.kind, k.kind);
    if (k.kind == 1) {
      const auto& st = *static_cast<const NnRunnerState1*>(record.state);
      EXPECT_EQ(st.inputCount, 1);
      EXPECT_EQ(st.inputs[0].elements, 257u);
      EXPECT_EQ(st.constants[1], 512u);
    } else {
      const auto& st = *static_cast<const NnRunnerState2*>(record.state);
      EXPECT_EQ(st.inputCount, 2);
      EXPECT_EQ(st.outputCount, 2);
      EXPECT_EQ(st.inputs[1].elements, 161u);
      EXPECT_EQ(st.constants[2], k.kind == 4 ? 640u : 320u);
      EXPECT_EQ(st.constants[7], k.rate == 8000 ? 80u : 160u);
    }
    uint32_t geometry[6];
    ASSERT_EQ(nn_runner_query(&record, 1, geometry, 24, k.rate > 8000, k.kind), 0);
    EXPECT_EQ(geometry[0], k.kind == 1 ? 512u : (k.rate > 8000 ? 320u : 160u));
    EXPECT_EQ(nn_runner_query(&record, 1, geometry, 20, 1, k.kind), 4);
  }
}

TEST_F(NnRunnerTest, DetectorKindAsSubModelZeroIsRefused) {
  NnRunnerSettings rs;
  Bytes mem;
  EXPECT_EQ(Create(ReadFixture("detector_first.bin"), 16000, &rs, &mem), 5);
}

TEST_F(NnRunnerTest, RefusedLoadBindsNothing) {
  trfw::NpxFailLoad(-7);
  NnRunnerSettings rs;
  Bytes mem;
  EXPECT_EQ(Create(ReadFixture("kind2_detector.bin"), 16000, &rs, &mem), 1);
  const auto& record = *reinterpret_cast<const NnRunner*>(mem.data());
  EXPECT_EQ(record.kind, 0u);
  EXPECT_EQ(record.state, nullptr);
  EXPECT_TRUE(trfw::Npx().loaded_blobs.empty());
}

TEST_F(NnRunnerTest, TensorBeyondTheLimitGivesFive) {
  // Kind 1 binds one tensor each way; the kind-2 blob has two inputs.
  Bytes c = ReadFixture("kind2_detector.bin");
  c[SubModelAt(c, 0)] = 1;
  NnRunnerSettings rs;
  Bytes mem;
  EXPECT_EQ(Create(c, 16000, &rs, &mem), 5);
}

// Through the library: the runner and the detector models at 32 kHz, the
// upper-band FIFO primed, the model summary and description.
TEST_F(NnRunnerTest, LayoutWithRunnerAndDetectorsAtThirtyTwoKilohertz) {
  trfw::NpxSetCostSelect(0x64);
  const Bytes container = ReadFixture("kind2_detector.bin");
  Lib lib;
  Bytes r3(12, 0);
  PutWord(r3, 0, 1u << 24);
  ASSERT_EQ(lib.Set(3, r3), 0);
  ASSERT_EQ(lib.SetWord(17, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(accel_))), 0);
  ASSERT_EQ(lib.Set(39, container), 0);
  Bytes r42(28, 0);
  PutWord(r42, 0, 1);
  ASSERT_EQ(lib.Set(42, r42), 0);
  ASSERT_EQ(lib.Protocol(32000, 1, 1, 1), 0);
  const NnProcState& st = lib.state();
  ASSERT_NE(st.runner, nullptr);
  EXPECT_EQ(st.runner->kind, 2u);
  EXPECT_EQ(lib.inst().config.detectorEnable, 1);
  EXPECT_EQ(lib.inst().config.detectorCount, 1);
  EXPECT_EQ(st.upperPrimed, 4u);
  EXPECT_EQ(st.upperFifo.count, 4u * 160u);
  EXPECT_EQ(st.upperGainDelay, 2);
  EXPECT_EQ(st.netFifo[0].count, 2u * 161u);  // two frames of zeros wait in front
  ASSERT_EQ(st.summaryCount, 2u);
  EXPECT_EQ(st.summary[0].cost, 900u);             // type-1 descriptor's third word
  EXPECT_EQ(st.summary[1].cost, 700u);             // type-3 pair, select 0x64
  EXPECT_EQ(trfw::Npx().loaded_blobs.size(), 3u);  // runner and two detector models
  Bytes out;
  EXPECT_EQ(lib.GetWord(0x1A), 8u + 32u);
  EXPECT_EQ(lib.Get(0x19, &out, 39), 3);
  ASSERT_EQ(lib.Get(0x19, &out, 40), 0);
  EXPECT_EQ(WordAt(out, 0), 2u);
  EXPECT_EQ(WordAt(out, 4), container.size());
  EXPECT_EQ(WordAt(out, 8), 0x11u);
  EXPECT_EQ(WordAt(out, 20), 0x44u);
  EXPECT_EQ(WordAt(out, 24), 0x55u);
  Bytes r3b;
  ASSERT_EQ(lib.Get(3, &r3b), 0);
  EXPECT_EQ(WordAt(r3b, 0), 1u << 24);
  // Stage 4 (9450 + 900), stage 12 on the network path (4280 + 4650), stages
  // 15, 16, 24 (20 + 4760 + 1640) and the detector models, (14560 + 700) x 2.
  EXPECT_EQ(st.estimatedKpps, 56220u);
  EXPECT_EQ(st.estimatedDelay, 30000u);
  // 50 frames a second of the runner's 52-byte blob and of two 36-byte ones.
  EXPECT_EQ(st.npxBandwidth, 15000000u + 50u * 52u + 2u * 50u * 36u);
}

// The network path with its own noise suppression: band table, weight
// profile and noise estimator over the runner plan's 161 bins at 16 kHz.
TEST_F(NnRunnerTest, NetworkPathNoiseSuppressionSetUp) {
  const Bytes container = ReadFixture("kind2_detector.bin");
  Lib lib;
  Bytes r3(12, 0);
  PutWord(r3, 0, (1u << 24) | (1u << 23));
  ASSERT_EQ(lib.Set(3, r3), 0);
  ASSERT_EQ(lib.SetWord(17, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(accel_))), 0);
  ASSERT_EQ(lib.Set(39, container), 0);
  Bytes r13(72, 0);
  PutWord(r13, 0, 1u << 12);
  // Corners in Hz: bins 32, 64 and 128 of the 1024-point analysis at 16 kHz.
  PutWord(r13, 4, 500);
  PutWord(r13, 8, 1000);
  PutWord(r13, 12, 2000);
  nn_test::PutHalf(r13, 16, 100);
  nn_test::PutHalf(r13, 18, 200);
  nn_test::PutHalf(r13, 20, 400);
  ASSERT_EQ(lib.Set(13, r13), 0);
  Bytes r11(84, 0);
  PutWord(r11, 0, 1u << 14);
  PutWord(r11, 36, 1u << 20);
  nn_test::PutHalf(r11, 68, 16384);
  ASSERT_EQ(lib.Set(11, r11), 0);
  ASSERT_EQ(lib.Protocol(16000, 1, 1, 1), 0);
  const NnProcState& st = lib.state();
  ASSERT_NE(st.nsGain, nullptr);
  const NnNsGain& g = *st.nsGain;
  EXPECT_EQ(g.bandCount, 19);
  EXPECT_EQ(g.bandEdge[0], 4);     // 220 Hz of 16000 over 320 half-bins
  EXPECT_EQ(g.bandEdge[18], 160);  // 8000 Hz
  EXPECT_EQ(g.corners[0], 32);
  EXPECT_EQ(g.corners[1], 64);
  EXPECT_EQ(g.corners[2], 128);
  EXPECT_EQ(g.weights[0], 100);
  EXPECT_EQ(g.weights[40], 200);
  EXPECT_EQ(g.weights[96], 300);  // halfway up the ramp
  EXPECT_EQ(g.weights[140], 400);
  ASSERT_NE(st.noiseEstimator, nullptr);
  EXPECT_EQ(st.noiseEstimator->arrays[0][100], 1 << 20);
  EXPECT_EQ(st.noiseEstimator->blockCounts[1], 16);
  EXPECT_EQ(st.netFifo[5].count, 2u * 161u);
}

// The network path's post-filter maps its bands over the runner's FFT size;
// with bit 9 it keeps a comfort-noise state.
TEST_F(NnRunnerTest, NetworkPathPostFilterUsesTheNetworkPlan) {
  const Bytes container = ReadFixture("kind2_detector.bin");
  Lib lib;
  Bytes r3(12, 0);
  PutWord(r3, 0, (1u << 24) | (1u << 3) | (1u << 8) | (1u << 9));
  ASSERT_EQ(lib.Set(3, r3), 0);
  ASSERT_EQ(lib.SetWord(17, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(accel_))), 0);
  ASSERT_EQ(lib.Set(39, container), 0);
  ASSERT_EQ(lib.Protocol(16000, 1, 1, 1), 0);
  const NnProcState& st = lib.state();
  ASSERT_NE(st.runner, nullptr);
  ASSERT_NE(st.netPlan[0], 0u);
  ASSERT_NE(st.pfState, nullptr);
  EXPECT_EQ(st.pfClassic, 0);
  EXPECT_EQ(st.pfFft[0], nullptr);
  const auto* map = static_cast<const vpb_band_layout_t*>(st.pfBinMap);
  EXPECT_EQ(static_cast<uint32_t>(map->fft_len), st.netPlan[0]);
  EXPECT_NE(st.pfComfort, nullptr);
  EXPECT_NE(st.pfActivity, nullptr);
}

TEST_F(NnRunnerTest, BrokenContainerLeavesNoRunner) {
  Bytes container = ReadFixture("kind2_detector.bin");
  container[3] ^= 0x20;
  Lib lib;
  Bytes r3(12, 0);
  PutWord(r3, 0, 1u << 24);
  ASSERT_EQ(lib.Set(3, r3), 0);
  ASSERT_EQ(lib.SetWord(17, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(accel_))), 0);
  ASSERT_EQ(lib.Set(39, container), 0);
  ASSERT_EQ(lib.Protocol(16000, 1, 1, 1), 0);
  EXPECT_EQ(lib.state().runner, nullptr);
  Bytes r3b;
  ASSERT_EQ(lib.Get(3, &r3b), 0);
  EXPECT_EQ(WordAt(r3b, 0), 0u);  // bit 24 read back cleared: no runner kind
}

// ---- Mask runners ----

// A spectrum of 161 bins from a seed (not the runner's own arithmetic).
std::vector<int32_t> Spectrum(uint32_t seed) {
  std::vector<int32_t> x(2 * 161);
  uint32_t s = seed;
  for (int32_t& v : x) {
    s = s * 1103515245u + 12345u;
    v = static_cast<int32_t>(s) >> 3;
  }
  return x;
}

double Ratio(const std::vector<int32_t>& got, const std::vector<int32_t>& want, int32_t b) {
  const double g = std::hypot(double(got[2 * b]), double(got[2 * b + 1]));
  const double w = std::hypot(double(want[2 * b]), double(want[2 * b + 1]));
  return g / w;
}

TEST_F(NnRunnerTest, RunDispatchesByKind) {
  std::vector<int32_t> x = Spectrum(1);
  int32_t* spectra[1] = {x.data()};
  int16_t e[1] = {3};
  Bytes scratch(4096);
  NnRunner none{0, nullptr, nullptr, 0};
  NnRunner three{3, nullptr, nullptr, 0};
  EXPECT_EQ(nn_runner_run(&none, spectra, e, 1, nullptr, nullptr, 161, scratch.data()), 0);
  EXPECT_EQ(nn_runner_run(&three, spectra, e, 1, nullptr, nullptr, 161, scratch.data()), 1);
  EXPECT_EQ(nn_runner_run(&none, nullptr, e, 1, nullptr, nullptr, 161, scratch.data()), 3);
  EXPECT_EQ(nn_runner_run(&none, spectra, nullptr, 1, nullptr, nullptr, 161, scratch.data()), 3);
  EXPECT_EQ(nn_runner_run(&none, spectra, e, 0, nullptr, nullptr, 161, scratch.data()), 3);
  EXPECT_EQ(x, Spectrum(1));
}

// Kinds 2 and 4 return the frame of two hops before: with the bypass
// unmasked, with a constant mask of 0.5 at half its magnitude (6 dB down).
// A failed inference leaves the spectrum and the ring as they were.
TEST_F(NnRunnerTest, MaskedAndBypassedRingFrames) {
  for (uint16_t kind : {2, 4}) {
    for (bool bypass : {false, true}) {
      SCOPED_TRACE(kind * 10 + bypass);
      NnRunnerSettings rs;
      Bytes mem;
      ASSERT_EQ(Create(MaskContainer(kind, 8192, 2), 16000, &rs, &mem), 0);
      auto* record = reinterpret_cast<NnRunner*>(mem.data());
      const uint16_t on = bypass ? 1 : 0;
      ASSERT_EQ(nn_runner_set(record, 3, &on, 2, kind), 0);
      Bytes scratch(4096);
      const std::vector<int32_t> a = Spectrum(7), b = Spectrum(8), c = Spectrum(10);
      std::vector<int32_t> fa = Spectrum(9);
      int32_t* far[1] = {fa.data()};
      std::vector<int32_t> x = a;
      int32_t* spectra[1] = {x.data()};
      int16_t e[1] = {5};
      ASSERT_EQ(nn_runner_run(record, spectra, e, 1, far, e, 161, scratch.data()), 0);
      x = b;
      e[0] = 6;
      // A failing accelerator between two hops changes nothing.
      npx_util_handle_t failing = *accel_;
      failing.execute = [](void*, uint32_t, npx_util_io_desc_t*, uint32_t,
                           npx_util_handle_t*) -> int32_t { return -1; };
      NnRunner broken = *record;
      broken.accel = &failing;
      EXPECT_EQ(nn_runner_run(&broken, spectra, e, 1, far, e, 161, scratch.data()), 1);
      EXPECT_EQ(x, b);
      EXPECT_EQ(e[0], 6);
      // The second hop's output is the ring's empty frame, the third's the
      // first hop's frame.
      ASSERT_EQ(nn_runner_run(record, spectra, e, 1, far, e, 161, scratch.data()), 0);
      EXPECT_TRUE(std::all_of(x.begin(), x.begin() + 2 * 161, [](int32_t v) { return v == 0; }));
      x = c;
      e[0] = 7;
      ASSERT_EQ(nn_runner_run(record, spectra, e, 1, far, e, 161, scratch.data()), 0);
      EXPECT_EQ(e[0], 5);  // the ring frame's exponent
      EXPECT_EQ(x[0], 0);
      EXPECT_EQ(x[1], 0);
      const double want = bypass ? 1.0 : 0.5;
      double worst = 0;
      for (int32_t bin = 1; bin <= 160; ++bin)
        worst = std::max(worst, std::abs(Ratio(x, a, bin) - want));
      EXPECT_LT(worst, 0.01 * want);
      if (!bypass) {
        EXPECT_NEAR(20 * std::log10(Ratio(x, a, 40)), -6.02, 0.1);
      }
    }
  }
}

// Kind 1's mask comes bounded: a gain G with phase p reaches the library as
// 10 tanh(G / 2) at phase p (Q11) and leaves the decompression as G at p
// (Q14), within 1 % of full scale; a zero pair stays zero.
TEST(NnMaskTest, KindOneMaskDecompressesToItsGain) {
  struct Case {
    double gain;
    double phase;
  };
  for (const Case& k : {Case{0.1, 0.0}, Case{0.5, 0.0}, Case{0.5, 2.0}, Case{1.0, -1.0},
                        Case{1.9, 3.0}, Case{0.0, 0.0}}) {
    SCOPED_TRACE(k.gain);
    SCOPED_TRACE(k.phase);
    const double bounded = 10 * std::tanh(k.gain / 2) * 2048;
    const auto a = static_cast<int16_t>(std::lround(bounded * std::cos(k.phase)));
    const auto b = static_cast<int16_t>(std::lround(bounded * std::sin(k.phase)));
    const uint32_t packed =
        static_cast<uint16_t>(a) | (static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16);
    int16_t mask[2] = {-1, -1};
    nn_decompress_mask(&packed, mask, 1);
    EXPECT_NEAR(mask[0], k.gain * std::cos(k.phase) * 16384, 164);
    EXPECT_NEAR(mask[1], k.gain * std::sin(k.phase) * 16384, 164);
  }
}

}  // namespace
