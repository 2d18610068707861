// The PRO VR frame driven through the library's process operation.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "provr_test_fixture.h"
#include "voice/vx_signal_kit.h"

namespace provr_test {
namespace {

using Channels = std::vector<std::vector<int16_t>>;

class ProvrFrame : public ProvrLib {
 protected:
  // Block 2: the feature word (the library adds its always-on bit), input
  // gains, calibration values and the output makeup gain.
  void SetBlock2(uint32_t flags, const int16_t* input_gains = nullptr, int16_t makeup = 0,
                 const int16_t* calib = nullptr) {
    uint8_t p2[28] = {};
    std::memcpy(p2, &flags, 4);
    if (input_gains != nullptr) std::memcpy(p2 + 4, input_gains, 8);
    if (calib != nullptr) std::memcpy(p2 + 12, calib, 8);
    std::memcpy(p2 + 20, &makeup, 2);
    ASSERT_EQ(Set(2, p2, 28), 0);
  }
  // Every 20 ms frame of `near` (and `far` when not empty) through process;
  // the outputs, one vector each.
  Channels Run(uint32_t rate, const Channels& near, const std::vector<int16_t>& far,
               uint32_t outputs = 3) {
    const uint32_t n = rate / 50;
    Channels out(outputs, std::vector<int16_t>(near[0].size()));
    std::vector<std::vector<int16_t>> in(near.size(), std::vector<int16_t>(n));
    std::vector<int16_t> ref(n);
    for (size_t at = 0; at + n <= near[0].size(); at += n) {
      sonvyre_in_desc_t d{};
      d.samples = n;
      d.bytes_per_sample = 2;
      for (size_t c = 0; c < near.size(); ++c) {
        std::memcpy(in[c].data(), near[c].data() + at, 2 * n);
        d.ptrs[c] = in[c].data();
      }
      if (!far.empty()) {
        std::memcpy(ref.data(), far.data() + at, 2 * n);
        d.ptrs[SONVYRE_MAX_NEAR_PTRS] = ref.data();
      }
      sonvyre_out_desc_t o{};
      o.frame_len = n;
      o.bytes_per_sample = 2;
      int16_t** ports[3] = {&o.primary, &o.lec, &o.nr};
      for (uint32_t k = 0; k < outputs; ++k) *ports[k] = out[k].data() + at;
      EXPECT_EQ(kLib.process(h_, &o, 20, &d, 32), 0);
    }
    return out;
  }
  void Start(uint32_t rate, uint32_t near = 3) {
    ASSERT_EQ(SetIo(rate, near, 1, 3), 0);
    ASSERT_EQ(Install(DataSize()), 0);
  }
};

// Speech on channel 0; on the others the same speech reversed in time and
// rotated, so that no two channels are alike.
Channels Talkers(uint32_t rate, int32_t n, int32_t count) {
  Channels x{vx::kit::Speech(n, rate, 11)};
  for (int32_t c = 1; c < count; ++c) {
    std::vector<int16_t> y(x[0].rbegin(), x[0].rend());
    std::rotate(y.begin(), y.begin() + (c - 1) * n / 3, y.end());
    x.push_back(y);
  }
  return x;
}

TEST_F(ProvrFrame, RefusedRecordsWriteNothing) {
  struct Case {
    uint32_t in_size, out_size, outputs;
    bool memory;
  };
  for (const Case& c : {Case{31, 20, 3, true}, Case{32, 24, 3, true}, Case{32, 16, 3, true},
                        Case{32, 20, 3, false}}) {
    SetUp();
    ASSERT_EQ(SetIo(16000, 3, 1, c.outputs), 0);
    if (c.memory) {
      ASSERT_EQ(Install(DataSize()), 0);
    }
    std::vector<int16_t> near(320, 1000), out(320, 0x5A5A);
    sonvyre_in_desc_t d{};
    d.samples = 320;
    for (int k = 0; k < 3; ++k) d.ptrs[k] = near.data();
    sonvyre_out_desc_t o{};
    o.primary = out.data();
    EXPECT_EQ(kLib.process(h_, &o, c.out_size, &d, c.in_size), 1) << c.in_size << " " << c.out_size;
    EXPECT_EQ(out[0], 0x5A5A);
    EXPECT_EQ(near[0], 1000);
  }
  // 16 bytes hold the pointers of two outputs, not three.
  SetUp();
  ASSERT_EQ(SetIo(16000, 3, 1, 2), 0);
  ASSERT_EQ(Install(DataSize()), 0);
  std::vector<int16_t> near(320, 1000), out(320);
  sonvyre_in_desc_t d{};
  d.samples = 320;
  for (int k = 0; k < 3; ++k) d.ptrs[k] = near.data();
  sonvyre_out_desc_t o{};
  o.primary = out.data();
  EXPECT_EQ(kLib.process(h_, &o, 16, &d, 32), 0);
}

// With the spectral stages idle every output is its source channel through
// the band split, the transform and the merge, with the same delay, and the
// channels kept apart. Output 0 also passes the fixed output bank after the
// merge (a sample's delay more and its own response); at 32 and 48 kHz only
// the reference channel's outputs keep the band above 8 kHz.
TEST_F(ProvrFrame, OutputsCarryTheirSourceChannelsAtEveryRate) {
  for (uint32_t rate : {8000u, 16000u, 32000u, 48000u}) {
    SetUp();
    SetBlock2(0);
    Start(rate);
    const int32_t n = static_cast<int32_t>(rate) * 2;
    const Channels near = Talkers(rate, n, 3);
    const Channels out = Run(rate, near, {});
    const int32_t from = n / 2, to = n - 1000;
    int32_t delay0 = -1;
    for (int k = 0; k < 3; ++k) {
      const auto [delay, snr] =
          vx::kit::BestDelay(near[k], out[k], static_cast<int32_t>(rate) / 20, from, to);
      std::printf("rate %u output %d: delay %d, %.1f dB\n", rate, k, delay, snr);
      const bool bank = k == 0 && rate != 8000;
      EXPECT_GE(snr, bank ? 20.0 : 25.0) << rate << " output " << k;
      if (k == 1) delay0 = delay;
      if (k == 2) {
        EXPECT_EQ(delay, delay0) << rate;
      }
      // Another channel is not what the output carries.
      EXPECT_LT(vx::kit::SnrDb(near[(k + 1) % 3], out[k], delay, from, to), 3.0);
    }
  }
}

TEST_F(ProvrFrame, InputAndMakeupGainsScaleTheirChannels) {
  struct Case {
    int16_t input_gain0;  // Q15 with shift 2: 8192 is unity
    int16_t makeup;       // Q15 with shift 4: 2048 is unity, 0 skips
    double out0_db, out1_db;
  };
  const uint32_t rate = 16000;
  const int32_t n = 32000;
  const Channels near = Talkers(rate, n, 3);
  SetBlock2(0);
  Start(rate);
  const Channels plain = Run(rate, near, {});
  for (const Case& c : {Case{0, 0, 0.0, 0.0}, Case{8192, 2048, 0.0, 0.0}, Case{4096, 0, -6.02, 0.0},
                        Case{0, 1024, -6.02, 0.0}, Case{16384, 1024, 0.0, 0.0}}) {
    SetUp();
    const int16_t gains[4] = {c.input_gain0, 0, 0, 0};
    SetBlock2(0, gains, c.makeup);
    Start(rate);
    const Channels out = Run(rate, near, {});
    // Output 0 is the gain output (its source is the reference channel 0).
    const double d0 = vx::kit::RmsDb(out[0], n / 2, n) - vx::kit::RmsDb(plain[0], n / 2, n);
    const double d1 = vx::kit::RmsDb(out[1], n / 2, n) - vx::kit::RmsDb(plain[1], n / 2, n);
    EXPECT_NEAR(d0, c.out0_db, 0.2) << c.input_gain0 << " " << c.makeup;
    EXPECT_NEAR(d1, c.out1_db, 0.2) << c.input_gain0 << " " << c.makeup;
  }
}

// The echo output (output 2 here, the I/O record's mode) carries the
// reference channel's time-domain bands after the canceller: only the band
// split's delay, not the transform's. Without a far signal there is no echo
// output.
TEST_F(ProvrFrame, EchoOutputNeedsAFarSignal) {
  const uint32_t rate = 16000;
  const int32_t n = 32000;
  const Channels near = Talkers(rate, n, 3);
  const std::vector<int16_t> silent(static_cast<size_t>(n), 0);
  for (bool far : {true, false}) {
    SetUp();
    SetBlock2(PROVR_F_LEC);
    Start(rate);
    const Channels out = Run(rate, near, far ? silent : std::vector<int16_t>{});
    const auto [delay, snr] = vx::kit::BestDelay(far ? near[0] : near[2], out[2], 800, n / 2, n);
    EXPECT_GE(snr, 25.0) << far;
    EXPECT_EQ(delay < 160, far) << delay;
  }
}

// Echo scene: the microphones hear the far talker through a room response;
// the time-domain canceller's output (the echo output) removes it.
TEST_F(ProvrFrame, TimeDomainCancellerRemovesTheEcho) {
  const uint32_t rate = 16000;
  const int32_t n = 8 * 16000;
  const std::vector<int16_t> far = vx::kit::Speech(n, rate, 5);
  Channels near;
  for (uint32_t c = 0; c < 3; ++c) {
    near.push_back(vx::kit::Convolve(far, vx::kit::DecayingResponse(1200, 40 + c, 0.5)));
  }
  SetBlock2(PROVR_F_LEC);
  Start(rate);
  const Channels out = Run(rate, near, far);
  const double erle = vx::kit::ErleDb(near[0], out[2], n / 2, n);
  std::printf("time-domain canceller ERLE: %.1f dB\n", erle);
  EXPECT_GE(erle, 20.0);
}

}  // namespace
}  // namespace provr_test
