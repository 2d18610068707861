// The EF frame process through the library's algorithm table: the entry
// checks, the one-canceller rule and the time-domain front end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ef_level_ratio.h"
#include "ef_lib_impl.h"
#include "ef_mic_calib.h"
#include "mm_mic.h"
#include "mmb_calib.h"
#include "trfw/npx_util.h"
#include "trfw/testing.h"
#include "voice/vx_module_entries.h"
#include "vpb_level.h"
#include "vpb_nr_chain.h"

namespace {

constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(ef_lib);
constexpr uint32_t kLecBit = 1u << 3;
constexpr uint32_t kFdafBit = 1u << 0;
constexpr uint32_t kFullBandBit = 1u << 6;
constexpr uint32_t kDcBankBit = 1u << 2;

struct alignas(16) Instance {
  uint8_t bytes[EF_LIB_MEM_SIZE];
};

// A frame's channels: near microphones, far references and outputs, each
// with a guard after it.
struct Channels {
  static constexpr int kGuard = 16;
  static constexpr int16_t kCanary = 0x5A5A;
  explicit Channels(int n) : n(n) {
    for (auto* set : {&near, &far, &out}) {
      for (auto& ch : *set) ch.assign(static_cast<size_t>(n + kGuard), kCanary);
    }
  }
  bool GuardsIntact() const {
    for (const auto* set : {&near, &far, &out}) {
      for (const auto& ch : *set) {
        for (int i = 0; i < kGuard; ++i) {
          if (ch[static_cast<size_t>(n + i)] != kCanary) return false;
        }
      }
    }
    return true;
  }
  int n;
  std::vector<int16_t> near[3], far[3], out[3];  // far[2] unused
};

class EfProcess : public ::testing::Test {
 protected:
  void Configure(uint32_t rate, uint32_t mics, uint32_t far, uint32_t flags0, int32_t mode = 0) {
    mem_ = std::make_unique<Instance>();
    std::memset(mem_.get(), 0, sizeof(Instance));
    ASSERT_EQ(kLib.init(&h_, mem_.get(), EF_LIB_MEM_SIZE, nullptr), 0);
    sonvyre_io_cfg_t io = {20, 16, rate, mics, far, 3, mode};
    ASSERT_EQ(kLib.set_param(h_, SONVYRE_PID_IO_CFG, &io, sizeof(io)), 0);
    uint32_t head[6] = {flags0, 0, 0, 0, 0, 0};
    ASSERT_EQ(kLib.set_param(h_, 2, head, sizeof(head)), 0);
  }
  void Install() {
    uint32_t size = 0, actual = 0;
    ASSERT_EQ(kLib.get_param(h_, SONVYRE_PID_DATA_SIZE, &size, 4, &actual), 0);
    data_.assign(size, 0);
    uint32_t rec[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data_.data())), size};
    ASSERT_EQ(kLib.set_param(h_, SONVYRE_PID_DATA_MEM, rec, sizeof(rec)), 0);
  }
  // The far high-pass switch and its 100 Hz corner through the canceller's
  // tuning (PID 4, bytes 4 and 6), before the layout: its state is laid out
  // only when it is on.
  void SetFarHighPass(int16_t enable) {
    std::vector<uint8_t> p4(248, 0);
    uint32_t actual = 0;
    ASSERT_EQ(kLib.get_param(h_, 4, p4.data(), 248, &actual), 0);
    ASSERT_EQ(actual, 248u);
    const int16_t hz = 100;
    std::memcpy(&p4[4], &enable, 2);
    std::memcpy(&p4[6], &hz, 2);
    ASSERT_EQ(kLib.set_param(h_, 4, p4.data(), 248), 0);
  }
  ef_lib_t* lib() { return static_cast<ef_lib_t*>(h_); }
  int32_t Process(Channels& c, int mics, bool with_far, uint32_t entries = 20,
                  uint32_t record_size = 32) {
    sonvyre_in_desc_t in{};
    in.samples = static_cast<uint32_t>(c.n);
    in.bytes_per_sample = 2;
    for (int m = 0; m < mics; ++m) in.ptrs[m] = c.near[m].data();
    if (with_far) {
      in.ptrs[SONVYRE_MAX_NEAR_PTRS] = c.far[0].data();
      in.ptrs[SONVYRE_MAX_NEAR_PTRS + 1] = c.far[1].data();
    }
    sonvyre_out_desc_t out{static_cast<uint32_t>(c.n), 2, c.out[0].data(), c.out[1].data(),
                           c.out[2].data()};
    return kLib.process(h_, &out, entries, &in, record_size);
  }

  std::unique_ptr<Instance> mem_;
  void* h_ = nullptr;
  std::vector<uint8_t> data_;
};

// A seeded far talker: white noise, and the echo of it on every microphone
// through a short decaying path.
struct EchoScene {
  explicit EchoScene(uint32_t seed) : state(seed) {}
  int16_t Noise() {
    state = state * 1664525u + 1013904223u;
    return static_cast<int16_t>(static_cast<int32_t>(state >> 16) / 8 - 4096);
  }
  void Fill(Channels& c, int mics) {
    for (int i = 0; i < c.n; ++i) {
      const int16_t x = Noise();
      for (int k = kTaps - 1; k > 0; --k) hist[k] = hist[k - 1];
      hist[0] = x;
      c.far[0][static_cast<size_t>(i)] = x;
      c.far[1][static_cast<size_t>(i)] = x;
      int32_t e = 0;
      for (int k = 0; k < kTaps; ++k) e += hist[k] * kPath[k] / 32768;
      for (int m = 0; m < mics; ++m) c.near[m][static_cast<size_t>(i)] = static_cast<int16_t>(e);
    }
  }
  static constexpr int kTaps = 6;
  static constexpr int32_t kPath[kTaps] = {0, 0, 16384, -8192, 4096, -2048};
  int32_t hist[kTaps] = {};
  uint32_t state;
};

double Energy(const std::vector<int16_t>& x, int n) {
  double e = 0;
  for (int i = 0; i < n; ++i)
    e += static_cast<double>(x[static_cast<size_t>(i)]) * x[static_cast<size_t>(i)];
  return e;
}

// The signal-to-error ratio of y against x at the best lag and gain.
double BestFitSnrDb(const std::vector<int16_t>& x, const std::vector<int16_t>& y, size_t from) {
  double best = -1e9;
  for (int lag = 0; lag < 1200; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = from; i < y.size(); ++i) {
      const double a = x[i - static_cast<size_t>(lag)], b = y[i];
      xy += a * b;
      xx += a * a;
      yy += b * b;
    }
    if (xx == 0 || yy == 0) continue;
    const double g = xy / xx;
    const double err = yy - 2 * g * xy + g * g * xx;
    const double snr = 10.0 * std::log10(yy / (err + 1e-9));
    if (snr > best) best = snr;
  }
  return best;
}

TEST_F(EfProcess, RefusedFramesTouchNothing) {
  Configure(16000, 2, 1, kLecBit | kFullBandBit);
  Channels c(320);
  for (auto& ch : c.near) std::fill(ch.begin(), ch.begin() + 320, int16_t{1000});
  const Channels before = c;
  // No data memory installed yet.
  EXPECT_EQ(Process(c, 2, true), 1);
  Install();
  EXPECT_EQ(Process(c, 2, true, 21, 32), 1);
  EXPECT_EQ(Process(c, 2, true, 20, 31), 1);
  for (int m = 0; m < 3; ++m) EXPECT_EQ(c.near[m], before.near[m]);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(c.out[k], before.out[k]);
  EXPECT_EQ(c.far[0], before.far[0]);
  EXPECT_EQ(Process(c, 2, true, 20, 32), 0);
  EXPECT_TRUE(c.GuardsIntact());
}

// At 8000 Hz without the full-rate path the time-domain canceller runs on the
// near channels in place, and nothing splits them afterwards.
struct CancellerCase {
  const char* name;
  uint32_t flags0;
  bool with_far;
  bool cancels;
};

TEST_F(EfProcess, OneCancellerAFrame) {
  const CancellerCase cases[] = {
      {"time domain", kLecBit, true, true},
      {"no far reference", kLecBit, false, false},
      {"frequency domain selected", kLecBit | kFdafBit, true, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Configure(8000, 2, 1, k.flags0);
    Install();
    lib()->f.cfg.f.mic_gain_q13[0] = 0;  // no input scaling: the output is the canceller's
    lib()->f.cfg.f.mic_gain_q13[1] = 0;
    lib()->f.cfg.f.far_hpf_enable = 0;  // the canceller alone
    EchoScene scene(7);
    Channels c(160);
    double in_e = 0, out_e = 0;
    bool unchanged = true;
    for (int f = 0; f < 250; ++f) {
      scene.Fill(c, 2);
      const std::vector<int16_t> mic0 = c.near[0];
      ASSERT_EQ(Process(c, 2, k.with_far), 0);
      if (f >= 200) {
        in_e += Energy(mic0, 160);
        out_e += Energy(c.near[0], 160);
      }
      unchanged = unchanged && mic0 == c.near[0];
    }
    ASSERT_TRUE(c.GuardsIntact());
    if (k.cancels) {
      EXPECT_GT(10.0 * std::log10(in_e / (out_e + 1.0)), 20.0);
    } else {
      EXPECT_TRUE(unchanged) << "the near channel passes untouched";
    }
  }
}

TEST_F(EfProcess, ThreeMicrophoneInputGains) {
  Configure(8000, 3, 1, 0);
  Install();
  lib()->f.cfg.f.mic_gain_q13[0] = 0;      // first microphone untouched
  lib()->f.cfg.f.mic_gain_q13[1] = 16384;  // second and third doubled
  lib()->f.cfg.f.mic_gain_q13[2] = 4096;   // never read with three microphones
  Channels c(160);
  for (int m = 0; m < 3; ++m) {
    for (int i = 0; i < 160; ++i) {
      c.near[m][static_cast<size_t>(i)] = static_cast<int16_t>((i - 80) * (m + 3) * 7);
    }
  }
  const Channels before = c;
  ASSERT_EQ(Process(c, 3, true), 0);
  EXPECT_EQ(c.near[0], before.near[0]);
  for (int m = 1; m < 3; ++m) {
    for (int i = 0; i < 160; ++i) {
      ASSERT_EQ(c.near[m][static_cast<size_t>(i)], 2 * before.near[m][static_cast<size_t>(i)])
          << m << " " << i;
    }
  }
  // The blocks see the microphones as first, third, second.
  const auto& d = reinterpret_cast<const ef_data_hdr_t*>(data_.data())->f.near_desc;
  EXPECT_EQ(d.channel_count, 3);
  EXPECT_EQ(d.ch[0], c.near[0].data());
  EXPECT_EQ(d.ch[1], c.near[2].data());
  EXPECT_EQ(d.ch[2], c.near[1].data());
  EXPECT_TRUE(c.GuardsIntact());
}

// At 8000 Hz the full-rate canceller runs at 16000 Hz on 160-sample frames:
// frames of 159 or 161 samples are adapted to 160 first, and the channels'
// adapted copies carry the frame on; exact-size buffers stay untouched past
// their end.
TEST_F(EfProcess, FullRatePathAt8kHzOn160Samples) {
  for (int n : {159, 160, 161}) {
    SCOPED_TRACE(n);
    Configure(8000, 2, 1, kLecBit | kFullBandBit);
    Install();
    lib()->f.cfg.f.mic_gain_q13[0] = 0;
    lib()->f.cfg.f.mic_gain_q13[1] = 0;
    lib()->f.cfg.f.far_hpf_enable = 0;  // the canceller alone
    EchoScene scene(11);
    Channels c(n);
    const auto& d = reinterpret_cast<const ef_data_hdr_t*>(data_.data())->f.near_desc;
    double in_p = 0, out_p = 0;
    for (int f = 0; f < 250; ++f) {
      scene.Fill(c, 2);
      const std::vector<int16_t> mic0 = c.near[0];
      ASSERT_EQ(Process(c, 2, true), 0);
      ASSERT_EQ(d.block_len, 160);
      ASSERT_EQ(d.ch[0] == c.near[0].data(), n == 160);
      if (f >= 200) {
        in_p += Energy(mic0, n) / n;
        std::vector<int16_t> out(d.ch[0], d.ch[0] + 160);
        out_p += Energy(out, 160) / 160;
      }
    }
    EXPECT_TRUE(c.GuardsIntact());
    // The sample dropped or inserted each frame bounds the adapted frames'
    // cancellation (about 14 dB here against 32 dB on 160-sample frames).
    EXPECT_GT(10.0 * std::log10(in_p / (out_p + 1e-9)), n == 160 ? 25.0 : 10.0);
  }
}

// The far high-pass filter runs on the far channels in place, in the band
// domain and on the full-rate path alike; switched off it leaves them.
TEST_F(EfProcess, FarFilterRemovesTheFarChannelsOffset) {
  struct Case {
    const char* name;
    uint32_t rate, flags0;
    int16_t enable;
    bool filtered;
  } cases[] = {
      {"8 kHz band domain", 8000, 0, 1, true},
      {"16 kHz band domain", 16000, 0, 1, true},
      {"8 kHz full rate", 8000, kLecBit | kFullBandBit, 1, true},
      {"16 kHz full rate", 16000, kLecBit | kFullBandBit, 1, true},
      {"switched off", 8000, 0, 0, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Configure(k.rate, 2, 1, k.flags0);
    SetFarHighPass(k.enable);
    Install();
    const int n = static_cast<int>(k.rate / 50);
    Channels c(n);
    for (int f = 0; f < 100; ++f) {
      std::fill(c.far[0].begin(), c.far[0].begin() + n, int16_t{4000});
      std::fill(c.near[0].begin(), c.near[0].begin() + n, int16_t{0});
      std::fill(c.near[1].begin(), c.near[1].begin() + n, int16_t{0});
      ASSERT_EQ(Process(c, 2, true), 0);
    }
    const double mean_power = Energy(c.far[0], n) / n;
    if (k.filtered) {
      EXPECT_LT(mean_power, 4000.0 * 4000.0 / 1e4) << "at least 40 dB down";
    } else {
      EXPECT_EQ(mean_power, 4000.0 * 4000.0);
    }
    EXPECT_TRUE(c.GuardsIntact());
  }
}

// At 16000 Hz the far high-pass runs on the band-split far channel: a
// 6 kHz tone (the upper band only) leaves the lower band's block as it is
// without the filter, the filter's state never carrying the upper band into
// the lower one.
TEST_F(EfProcess, FarFilterKeepsTheBandsApart) {
  double lower[2] = {0, 0};
  for (int16_t enable : {int16_t{0}, int16_t{1}}) {
    Configure(16000, 2, 1, 0);
    SetFarHighPass(enable);
    Install();
    Channels c(320);
    std::vector<int16_t> tone(320 * 60);
    for (size_t i = 0; i < tone.size(); ++i) {
      tone[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 6000 * i / 16000.0)));
    }
    for (int f = 0; f < 60; ++f) {
      std::copy(tone.begin() + 320 * f, tone.begin() + 320 * (f + 1), c.far[0].begin());
      std::fill(c.near[0].begin(), c.near[0].begin() + 320, int16_t{0});
      std::fill(c.near[1].begin(), c.near[1].begin() + 320, int16_t{0});
      ASSERT_EQ(Process(c, 2, true), 0);
      if (f >= 20) lower[enable] += Energy(c.far[0], 160);
    }
    EXPECT_TRUE(c.GuardsIntact());
  }
  const double tone_energy = 8000.0 * 8000.0 / 2 * 160 * 40;
  std::printf("far lower band with a 6 kHz tone: %.1f dB without the filter, %.1f dB with it\n",
              10 * std::log10(lower[0] / tone_energy + 1e-30),
              10 * std::log10(lower[1] / tone_energy + 1e-30));
  EXPECT_LT(lower[1], lower[0] * 1.26 + tone_energy * 1e-6);
}

// The DC filter bank (bit 2, a 50 Hz high-pass by default) takes an offset
// off the microphones, on the full-rate path and in the band domain alike;
// without bit 2 the offset stays.
TEST_F(EfProcess, DcFilterBankRemovesTheMicrophonesOffset) {
  struct Case {
    const char* name;
    uint32_t rate, flags0;
    bool filtered;
  } cases[] = {
      {"8 kHz band domain", 8000, kDcBankBit, true},
      {"16 kHz band domain", 16000, kDcBankBit, true},
      {"8 kHz full rate", 8000, kDcBankBit | kLecBit | kFullBandBit, true},
      {"16 kHz full rate", 16000, kDcBankBit | kLecBit | kFullBandBit, true},
      {"bank off", 8000, 0, false},
  };
  for (const auto& k : cases) {
    // A small offset too: the headroom shift keeps it at full precision.
    for (int16_t offset : {int16_t{3000}, int16_t{-40}}) {
      SCOPED_TRACE(testing::Message() << k.name << ", offset " << offset);
      Configure(k.rate, 2, 1, k.flags0);
      Install();
      lib()->f.cfg.f.far_hpf_enable = 0;
      const int n = static_cast<int>(k.rate / 50);
      Channels c(n);
      for (int f = 0; f < 150; ++f) {
        for (int m = 0; m < 2; ++m) std::fill(c.near[m].begin(), c.near[m].begin() + n, offset);
        std::fill(c.far[0].begin(), c.far[0].begin() + n, int16_t{0});
        ASSERT_EQ(Process(c, 2, true), 0);
      }
      for (int m = 0; m < 2; ++m) {
        const double mean_power = Energy(c.near[m], n) / n;
        if (k.filtered) {
          EXPECT_LT(mean_power, 1.0 * offset * offset / 1e4) << m << ": at least 40 dB down";
        } else {
          EXPECT_EQ(mean_power, 1.0 * offset * offset) << m;
        }
      }
      EXPECT_TRUE(c.GuardsIntact());
    }
  }
}

// At 16000 and 32000 Hz the microphones are split into 8 kHz bands in
// place: a 1 kHz tone ends in block 0; at 32000 Hz only the primary keeps the
// upper half (blocks 2 and 3) of the FIR split and the outputs past the
// microphones are cleared; FIR or allpass split alike.
TEST_F(EfProcess, BandSplit) {
  for (int blocks : {2, 4, 6}) {
    for (uint32_t allpass : {0u, 1u << 7}) {
      SCOPED_TRACE(testing::Message() << blocks << " blocks, allpass " << allpass);
      const int n = 160 * blocks;
      Configure(8000u * static_cast<uint32_t>(blocks), 2, 1, allpass);
      Install();
      Channels c(n);
      int32_t phase = 0;
      double band[2][6] = {};
      for (int f = 0; f < 20; ++f) {
        for (int i = 0; i < n; ++i, ++phase) {
          const auto x = static_cast<int16_t>(8000.0 * std::sin(2 * M_PI * phase / (8.0 * blocks)));
          c.near[0][static_cast<size_t>(i)] = x;
          c.near[1][static_cast<size_t>(i)] = x;
          c.far[0][static_cast<size_t>(i)] = x;
        }
        ASSERT_EQ(Process(c, 2, true), 0);
        if (f < 10) continue;
        for (int m = 0; m < 2; ++m) {
          for (int j = 0; j < blocks; ++j) {
            std::vector<int16_t> blk(c.near[m].begin() + 160 * j,
                                     c.near[m].begin() + 160 * (j + 1));
            band[m][j] += Energy(blk, 160);
          }
        }
      }
      for (int m = 0; m < 2; ++m) {
        for (int j = 1; j < blocks; ++j) {
          EXPECT_GT(band[m][0], 1000.0 * band[m][j]) << m << " " << j;
        }
      }
      if (blocks == 4) {
        if (allpass == 0) {
          EXPECT_EQ(band[1][2] + band[1][3], 0.0) << "the partner keeps 0 .. 8 kHz";
        }
      }
      if (blocks == 6) {
        // Only 0 .. 8 kHz is split at 48000 Hz, allpass bit or not.
        for (int m = 0; m < 2; ++m) {
          for (int j = 2; j < 6; ++j) EXPECT_EQ(band[m][j], 0.0) << m << " " << j;
        }
      }
      EXPECT_TRUE(c.GuardsIntact());
    }
  }
}

// At 48000 Hz the primary microphone's band above 8 kHz travels beside the
// bands as a residual: a 12 kHz tone leaves blocks 0 and 1 nearly silent and
// fills the residual, for either primary; the partner keeps no residual.
TEST_F(EfProcess, Split48kKeepsThePrimarysUpperBand) {
  for (int16_t primary : {int16_t{0}, int16_t{1}}) {
    SCOPED_TRACE(primary);
    Configure(48000, 2, 1, 0);
    lib()->f.cfg.f.primary_mic = primary;
    Install();
    const int n = 960;
    Channels c(n);
    const auto& hdr = reinterpret_cast<const ef_data_hdr_t*>(data_.data())->f;
    int32_t phase = 0;
    double in_e = 0, low_e[2] = {}, res_e = 0;
    for (int f = 0; f < 10; ++f) {
      for (int i = 0; i < n; ++i, ++phase) {
        const auto x = static_cast<int16_t>(8000.0 * std::sin(2 * M_PI * phase / 4.0 + 0.3));
        c.near[0][static_cast<size_t>(i)] = x;
        c.near[1][static_cast<size_t>(i)] = x;
        c.far[0][static_cast<size_t>(i)] = 0;
        if (f >= 5) in_e += 1.0 * x * x;
      }
      ASSERT_EQ(Process(c, 2, true), 0);
      if (f < 5) continue;
      for (int m = 0; m < 2; ++m) low_e[m] += Energy(c.near[m], 320);
      for (int i = 0; i < n; ++i) res_e += 1.0 * hdr.split6_residual[i] * hdr.split6_residual[i];
    }
    for (int m = 0; m < 2; ++m) EXPECT_LT(low_e[m], in_e / 1e3) << m;
    EXPECT_GT(res_e, 0.8 * in_e);
    EXPECT_LT(res_e, 1.25 * in_e);
    EXPECT_TRUE(c.GuardsIntact());
  }
}

// The time-domain canceller's output reaches the echo-canceller port
// whichever output index the mode word names (full rate at 8000 and 16000
// Hz, merged back from the bands at 16000 Hz). Frames of 318 and 322 samples
// at 16000 Hz stay within their buffers.
TEST_F(EfProcess, CancellerOutputOnTheEchoCancellerPort) {
  struct Case {
    uint32_t rate;
    int32_t mode;
    int n;
    double min_erle_db;
    uint32_t extra;
  } cases[] = {
      {8000, 2, 160, 20.0, 0},
      {8000, 0, 160, 20.0, 0},
      {16000, 2, 320, 20.0, kFullBandBit},
      {16000, 2, 320, 20.0, 0},  // in the two bands, the upper one through the second paths
      {16000, 1, 320, 20.0, kFullBandBit},
      {16000, 2, 318, 10.0, kFullBandBit},
      {16000, 2, 322, 10.0, kFullBandBit},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.rate << " Hz, mode " << k.mode << ", " << k.n);
    Configure(k.rate, 2, 1, kLecBit | k.extra, k.mode);
    Install();
    lib()->f.cfg.f.far_hpf_enable = 0;
    EchoScene scene(5);
    Channels c(k.n);
    const int written = std::min(k.n, 160 * static_cast<int>(k.rate / 8000));
    std::vector<int16_t> mic_hist, out_hist;
    for (int f = 0; f < 300; ++f) {
      scene.Fill(c, 2);
      mic_hist.insert(mic_hist.end(), c.near[0].begin(), c.near[0].begin() + written);
      ASSERT_EQ(Process(c, 2, true), 0);
      out_hist.insert(out_hist.end(), c.out[1].begin(), c.out[1].begin() + written);
    }
    double in_e = 0, out_e = 0;
    const size_t from = mic_hist.size() * 4 / 5;
    for (size_t i = from; i < mic_hist.size(); ++i) {
      in_e += 1.0 * mic_hist[i] * mic_hist[i];
      out_e += 1.0 * out_hist[i] * out_hist[i];
    }
    EXPECT_GT(out_e, 0.0) << "the port is written";
    EXPECT_GT(10.0 * std::log10(in_e / (out_e + 1.0)), k.min_erle_db);
    EXPECT_TRUE(c.GuardsIntact());
  }
}

// In the frequency-domain mode (bits 0 and 3) the spectral canceller alone
// cancels an echo path shorter than a frame: on the echo-canceller port and
// on the primary port, at 8000 and 16000 Hz (measured 37 and 29 dB).
TEST_F(EfProcess, FrequencyDomainCancellerOnItsPort) {
  for (uint32_t rate : {8000u, 16000u}) {
    SCOPED_TRACE(rate);
    Configure(rate, 2, 1, kLecBit | kFdafBit, 2);
    Install();
    lib()->f.cfg.f.far_hpf_enable = 0;
    const int n = static_cast<int>(rate / 50);
    EchoScene scene(13);
    Channels c(n);
    std::vector<int16_t> mic, port, primary;
    for (int f = 0; f < 300; ++f) {
      scene.Fill(c, 2);
      mic.insert(mic.end(), c.near[0].begin(), c.near[0].begin() + n);
      ASSERT_EQ(Process(c, 2, true), 0);
      port.insert(port.end(), c.out[1].begin(), c.out[1].begin() + n);
      primary.insert(primary.end(), c.out[0].begin(), c.out[0].begin() + n);
    }
    double in_e = 0, port_e = 0, primary_e = 0;
    for (size_t i = mic.size() - 50 * static_cast<size_t>(n); i < mic.size(); ++i) {
      in_e += 1.0 * mic[i] * mic[i];
      port_e += 1.0 * port[i] * port[i];
      primary_e += 1.0 * primary[i] * primary[i];
    }
    EXPECT_GT(10.0 * std::log10(in_e / (port_e + 1.0)), 15.0);
    EXPECT_GT(10.0 * std::log10(in_e / (primary_e + 1.0)), 15.0);
    EXPECT_TRUE(c.GuardsIntact());
  }
}

// Split and merge, analysis and synthesis give the microphones back,
// delayed: with a silent far channel the echo-canceller port carries the
// primary microphone (at 48000 Hz with the band above 8 kHz through the
// residual), the primary port the first microphone's 0 .. 8 kHz and the NR
// port the second's (not suppressed yet), FIR or allpass bands.
TEST_F(EfProcess, MergeRebuildsTheMicrophone) {
  struct Case {
    uint32_t rate, flags;
    double min_snr_db;
  } cases[] = {
      {16000, 0, 15.0},      {16000, 1u << 7, 0.0}, {32000, 0, 15.0},
      {32000, 1u << 7, 0.0}, {48000, 0, 15.0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.rate << " Hz, flags " << k.flags);
    Configure(k.rate, 2, 1, kLecBit | k.flags, 2);
    Install();
    lib()->f.cfg.f.far_hpf_enable = 0;
    lib()->f.cfg.f.mic_gain_q13[0] = 0;
    lib()->f.cfg.f.mic_gain_q13[1] = 0;
    const int n = static_cast<int>(k.rate / 50);
    Channels c(n);
    EchoScene noise(9), noise2(10);
    std::vector<int16_t> mic, mic2, port, primary, nr;
    // The microphones' signals below 8 kHz: white noise at 8000 and 16000
    // Hz, noise held over 2 or 3 samples above.
    const int hold = static_cast<int>(k.rate / 16000);
    int16_t x = 0, y = 0;
    for (int f = 0; f < 30; ++f) {
      for (int i = 0; i < n; ++i) {
        if (i % hold == 0) {
          x = static_cast<int16_t>(noise.Noise() / 2);
          y = static_cast<int16_t>(noise2.Noise() / 2);
        }
        c.near[0][static_cast<size_t>(i)] = x;
        c.near[1][static_cast<size_t>(i)] = y;
        c.far[0][static_cast<size_t>(i)] = 0;
        mic.push_back(x);
        mic2.push_back(y);
      }
      ASSERT_EQ(Process(c, 2, true), 0);
      port.insert(port.end(), c.out[1].begin(), c.out[1].begin() + n);
      primary.insert(primary.end(), c.out[0].begin(), c.out[0].begin() + n);
      nr.insert(nr.end(), c.out[2].begin(), c.out[2].begin() + n);
    }
    const size_t from = port.size() / 2;
    // The waveform where neither the output filter bank (primary, above
    // 8000 Hz) nor allpass phases change it (at 48000 Hz the primary's
    // delay lies beyond the lags searched); the power everywhere.
    if (k.rate == 8000) {
      EXPECT_GT(BestFitSnrDb(mic, primary, from), 10.0) << "primary";
    }
    if (k.rate <= 16000 && k.min_snr_db > 0) {
      EXPECT_GT(BestFitSnrDb(mic2, nr, from), 10.0) << "NR";
    }
    auto power_db = [from](const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
      double ea = 0, eb = 0;
      for (size_t i = from; i < a.size(); ++i) {
        ea += 1.0 * a[i] * a[i];
        eb += 1.0 * b[i] * b[i];
      }
      return 10.0 * std::log10(eb / ea);
    };
    // Measured 0 to -1.2 dB (at 32000 Hz the 8 .. 16 kHz bands are missing).
    EXPECT_NEAR(power_db(mic, primary), 0.0, 2.0) << "primary";
    EXPECT_NEAR(power_db(mic2, nr), 0.0, 2.0) << "NR";
    const double best = BestFitSnrDb(mic, port, from);
    // The allpass bands keep the power but not the phase (no single lag
    // fits); the FIR bands also keep the waveform (measured 18 to 23 dB on
    // white noise, the band edges' roll-off bounding it).
    if (k.min_snr_db > 0) {
      EXPECT_GT(best, k.min_snr_db);
    }
    double mic_e = 0, port_e = 0;
    for (size_t i = from; i < port.size(); ++i) {
      mic_e += 1.0 * mic[i] * mic[i];
      port_e += 1.0 * port[i] * port[i];
    }
    EXPECT_NEAR(10.0 * std::log10(port_e / mic_e), 0.0, 0.5);
    EXPECT_TRUE(c.GuardsIntact());
  }
}

// At 48000 Hz an impulse on the primary microphone reaches the primary port
// as one impulse: the band above 8 kHz goes through the long bypass, which
// delays it as analysis and synthesis delay the bands below, at the gain
// the lower bands get; the canceller's port, which no transform delays,
// keeps the split's band and carries the impulse earlier, also whole.
TEST_F(EfProcess, UpperBandFollowsTheLowerBandsAt48kHz) {
  for (int16_t mic_gain : {int16_t{0}, int16_t{1024}}) {
    SCOPED_TRACE(testing::Message() << "microphone gain " << mic_gain);
    Configure(48000, 2, 1, kLecBit, 2);
    Install();
    lib()->f.cfg.f.far_hpf_enable = 0;
    lib()->f.cfg.f.mic_gain_q13[0] = 0;
    lib()->f.cfg.f.mic_gain_q13[1] = 0;
    lib()->f.cfg.f.mic_level_gain[0] = mic_gain;
    const int n = 960;
    Channels c(n);
    std::vector<int16_t> primary, port;
    for (int f = 0; f < 12; ++f) {
      for (int i = 0; i < n; ++i) {
        c.near[0][static_cast<size_t>(i)] = f == 4 && i == 100 ? 16000 : 0;
        c.near[1][static_cast<size_t>(i)] = 0;
        c.far[0][static_cast<size_t>(i)] = 0;
      }
      ASSERT_EQ(Process(c, 2, true), 0);
      primary.insert(primary.end(), c.out[0].begin(), c.out[0].begin() + n);
      port.insert(port.end(), c.out[1].begin(), c.out[1].begin() + n);
    }
    // The share of the output's energy within 8 samples of its peak, and
    // the peak's delay; split in two bands 960 samples apart the share was
    // 0.40 on the primary port.
    auto whole = [](const std::vector<int16_t>& y, int16_t* peak, size_t* at) {
      *at = 0;
      double all = 0;
      for (size_t i = 0; i < y.size(); ++i) {
        all += 1.0 * y[i] * y[i];
        if (std::abs(y[i]) > std::abs(y[*at])) *at = i;
      }
      double near_peak = 0;
      for (size_t i = *at - 8; i <= *at + 8; ++i) near_peak += 1.0 * y[i] * y[i];
      *peak = y[*at];
      return near_peak / all;
    };
    int16_t pk = 0, pk_port = 0;
    size_t at = 0, at_port = 0;
    EXPECT_GT(whole(primary, &pk, &at), 0.95) << "primary";
    EXPECT_GT(whole(port, &pk_port, &at_port), 0.95) << "port";
    EXPECT_GT(at, at_port);
    const double want = mic_gain == 0 ? 16000 : 8000;
    EXPECT_NEAR(pk, want, 0.05 * want);
    // The port's lower bands take the microphone gain in place, its upper
    // band is the split's.
    if (mic_gain == 0) {
      EXPECT_NEAR(pk_port, 16000, 800);
    }
  }
}

// At 32000 Hz the primary microphone's band above 8 kHz reaches the primary
// port through the bypass; the partner keeps no such band, so the NR port
// carries none.
TEST_F(EfProcess, UpperBandsPassAt32kHz) {
  // Tones above and below 8 kHz, without and with a microphone gain of 0.5
  // on the primary: the upper blocks take the gain the lower ones get.
  auto run = [this](double hz, int16_t gain, double* primary_db, double* nr_ratio) {
    Configure(32000, 2, 1, 0);
    Install();
    lib()->f.cfg.f.mic_level_gain[0] = gain;
    Channels c(640);
    int32_t phase = 0;
    double in_e = 0, primary_e = 0, nr_e = 0;
    for (int f = 0; f < 30; ++f) {
      for (int i = 0; i < 640; ++i, ++phase) {
        const auto x = static_cast<int16_t>(6000.0 * std::sin(2 * M_PI * hz * phase / 32000.0));
        c.near[0][static_cast<size_t>(i)] = x;
        c.near[1][static_cast<size_t>(i)] = x;
        c.far[0][static_cast<size_t>(i)] = 0;
        if (f >= 15) in_e += 1.0 * x * x;
      }
      ASSERT_EQ(Process(c, 2, true), 0);
      if (f < 15) continue;
      primary_e += Energy(c.out[0], 640);
      nr_e += Energy(c.out[2], 640);
    }
    *primary_db = 10.0 * std::log10(primary_e / in_e);
    *nr_ratio = nr_e / in_e;
    EXPECT_TRUE(c.GuardsIntact());
  };
  double unity_db = 0, half_db = 0, nr = 0;
  run(10000.0, 0, &unity_db, &nr);
  EXPECT_NEAR(unity_db, 0.0, 2.0);
  EXPECT_LT(nr, 1e-3);
  for (double hz : {10000.0, 2000.0}) {
    SCOPED_TRACE(hz);
    run(hz, 0, &unity_db, &nr);
    run(hz, 1024, &half_db, &nr);
    EXPECT_NEAR(half_db - unity_db, -6.02, 0.3);
  }
}

// The suppression gains' tuning: regions at bins 40, 80, 160, every one
// subtracting the noise twice (Q14) in active and inactive frames; the raw
// gain less one (Q12) with no memory, a floor of 3000 (-14.7 dB); its
// smoothing rises and falls by a half.
void SuppressionTuning(vpb_ns_cfg_t& ns) {
  ns.f[37] = 40, ns.f[38] = 80, ns.f[39] = 160;
  for (int i : {40, 41, 44, 45, 47, 118, 119, 120}) ns.f[i] = 32767;
  for (int i : {52, 121, 168}) ns.f[i] = 3000;
  ns.f[49] = 0, ns.f[50] = 4096, ns.f[51] = 16384;
  ns.f[54] = 16384, ns.f[55] = 16384;
}

// The level-and-ratio estimator's record in the tuning: to -20 dB, at most
// 10 % a frame (flags cleared when `on` is false).
void LevelTuning(ef_core_named_t& cfg, bool on) {
  vx_blk_cfg_t lre;
  vpb_nr_default_level(&lre);
  if (!on) lre.flags = 0;
  const int32_t words[9] = {static_cast<int32_t>(lre.flags),
                            lre.target,
                            lre.offset,
                            lre.peak_w,
                            lre.valley_w,
                            lre.ratio_thr,
                            lre.rise_w,
                            lre.fall_w,
                            lre.gain_offset};
  std::memcpy(cfg.tun.lre, words, sizeof(words));
  cfg.lre_pre[1] = lre.release_w;
}

// Every rate with two and three microphones and one and two far channels:
// 10 s of an echo scene (1 s in the sanitizer build, which runs it some
// fifteen times slower) with the canceller and the DC filter on give the
// same outputs twice and never clip; every port is written.
TEST_F(EfProcess, EverySetUpRunsDeterministicallyUnclipped) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kFrames = 50;
#else
  constexpr int kFrames = 500;
#endif
  // The front end alone, and with the noise-suppression path (microphone
  // selection, calibration, the post-filter features, the noise estimate,
  // the suppression gains, the level estimator) for a fifth of the time.
  constexpr uint32_t kNsPath = (1u << 5) | (1u << 23) | (1u << 24);
  for (uint32_t path : {0u, kNsPath})
    for (uint32_t rate : {8000u, 16000u, 32000u, 48000u}) {
      for (int mics : {2, 3}) {
        for (uint32_t far : {1u, 2u}) {
          SCOPED_TRACE(testing::Message() << rate << " Hz, " << mics << " mics, " << far << " far, "
                                          << (path != 0 ? "noise suppression" : "front end"));
          const int n = static_cast<int>(rate / 50);
          uint64_t digest[2] = {};
          for (int run = 0; run < 2; ++run) {
            Configure(rate, static_cast<uint32_t>(mics), far, kLecBit | kDcBankBit | path, 2);
            Install();
            if (path != 0) {
              auto* hdr = &reinterpret_cast<ef_data_hdr_t*>(data_.data())->f;
              ASSERT_NE(hdr->ns, nullptr);
              vpb_ns_cfg_t& ns = hdr->ns_cfg;
              ns.f[1] = static_cast<int16_t>(ns.f[1] | (1 << 13));  // selection
              ns.f[2] = static_cast<int16_t>(ns.f[2] | (1 << 14));  // noise estimate
              // The post-filter features: the second magnitudes' level
              // difference and the pitch records (bits 7 and 11).
              ns.f[2] = static_cast<int16_t>(ns.f[2] | (1 << 7) | (1 << 11));
              ns.f[773] = 10;
              ns.f[774] = 40;
              ns.f[0] = static_cast<int16_t>(ns.f[0] | (1 << 12));  // suppression gains
              SuppressionTuning(ns);
              LevelTuning(lib()->f.cfg.f, true);
            }
            EchoScene scene(21);
            Channels c(n);
            int clipped = 0;
            bool written[3] = {};
            uint64_t h = 1469598103934665603ull;
            for (int f = 0; f < (path != 0 ? kFrames / 5 : kFrames); ++f) {
              scene.Fill(c, mics);
              ASSERT_EQ(Process(c, mics, true), 0);
              for (int k = 0; k < 3; ++k) {
                for (int i = 0; i < n; ++i) {
                  const int16_t v = c.out[k][static_cast<size_t>(i)];
                  clipped += v == 32767 || v == -32768;
                  written[k] = written[k] || v != Channels::kCanary;
                  h = (h ^ static_cast<uint16_t>(v)) * 1099511628211ull;
                }
              }
            }
            digest[run] = h;
            EXPECT_EQ(clipped, 0);
            for (int k = 0; k < 3; ++k) EXPECT_TRUE(written[k]) << k;
            EXPECT_TRUE(c.GuardsIntact());
          }
          EXPECT_EQ(digest[0], digest[1]);
        }
      }
    }
}

// The final output gain G (2048 is unity) scales the outputs that carry the
// primary microphone; G = 0 skips the stage.
TEST_F(EfProcess, OutputGain) {
  std::vector<int16_t> port[3];
  const int16_t gains[3] = {0, 2048, 1024};
  for (int g = 0; g < 3; ++g) {
    Configure(16000, 2, 1, kLecBit, 2);
    Install();
    lib()->f.cfg.f.out_gain = gains[g];
    EchoScene scene(3);
    Channels c(320);
    for (int f = 0; f < 20; ++f) {
      scene.Fill(c, 2);
      for (int m = 0; m < 2; ++m) {
        for (int i = 0; i < 320; ++i)
          c.near[m][static_cast<size_t>(i)] += static_cast<int16_t>(i * 9);
      }
      ASSERT_EQ(Process(c, 2, true), 0);
    }
    port[g].assign(c.out[1].begin(), c.out[1].begin() + 320);
  }
  EXPECT_EQ(port[1], port[0]);
  double e_full = 0, e_half = 0;
  for (int i = 0; i < 320; ++i) {
    EXPECT_NEAR(port[2][static_cast<size_t>(i)], port[0][static_cast<size_t>(i)] / 2.0, 1.0) << i;
    e_full += 1.0 * port[0][static_cast<size_t>(i)] * port[0][static_cast<size_t>(i)];
    e_half += 1.0 * port[2][static_cast<size_t>(i)] * port[2][static_cast<size_t>(i)];
  }
  EXPECT_GT(e_full, 0.0);
  EXPECT_GT(e_full, 3.0 * e_half);
}

// With a look-ahead the near channels run late by b x D samples, across
// frame boundaries, with the canceller on; a ramp shows every sample.
TEST_F(EfProcess, NearDelayLine) {
  for (uint32_t rate : {8000u, 16000u}) {
    SCOPED_TRACE(rate);
    Configure(rate, 2, 1, kLecBit);
    const uint32_t look_ahead = static_cast<uint16_t>(-37);  // 37 samples a block
    ASSERT_EQ(kLib.set_param(h_, 0x1005, const_cast<uint32_t*>(&look_ahead), 4), 0);
    Install();
    ASSERT_EQ(reinterpret_cast<const ef_data_hdr_t*>(data_.data())->f.look_ahead, 37);
    lib()->f.cfg.f.mic_gain_q13[0] = 0;
    lib()->f.cfg.f.mic_gain_q13[1] = 0;
    const int b = static_cast<int>(rate / 8000), n = 160 * b, delay = 37 * b;
    // No far reference: at 8000 Hz (no split) the delay alone shows; at
    // 16000 Hz the line of b x (D + L) samples stays within its region.
    Channels c(n);
    int32_t t = 0;
    std::vector<int16_t> sent;
    for (int f = 0; f < 4; ++f) {
      for (int i = 0; i < n; ++i, ++t) {
        const auto v = static_cast<int16_t>(t % 30000 + 1);
        c.near[0][static_cast<size_t>(i)] = v;
        c.near[1][static_cast<size_t>(i)] = static_cast<int16_t>(-v);
        sent.push_back(v);
      }
      ASSERT_EQ(Process(c, 2, false), 0);
      if (b == 1) {
        for (int i = 0; i < n; ++i) {
          const int src = f * n + i - delay;
          ASSERT_EQ(c.near[0][static_cast<size_t>(i)], src < 0 ? 0 : sent[static_cast<size_t>(src)])
              << f << " " << i;
        }
      }
    }
    EXPECT_TRUE(c.GuardsIntact());
  }
}

}  // namespace

// The noise-suppression path's microphone stage: noise of its own on each
// microphone, at amplitudes in eighths.
struct NoiseMics {
  explicit NoiseMics(uint32_t seed) : state(seed) {}
  int16_t Noise() {
    state = state * 1664525u + 1013904223u;
    return static_cast<int16_t>(static_cast<int32_t>(state >> 16) / 16 - 2048);
  }
  // shared: every microphone carries the same noise.
  void Fill(Channels& c, int mics, const int* eighths, bool shared) {
    for (int i = 0; i < c.n; ++i) {
      const int16_t x = Noise();
      for (int m = 0; m < mics; ++m) {
        const int16_t s = shared ? x : Noise();
        c.near[m][static_cast<size_t>(i)] = static_cast<int16_t>(s * eighths[m] / 8);
      }
    }
  }
  uint32_t state;
};

constexpr uint32_t kNsGroupBit = 1u << 23;
constexpr uint32_t kMicPairBit = 1u << 24;
constexpr uint32_t kSpectralBit = 1u << 5;

class EfMicStage : public EfProcess {
 protected:
  void SetUp2(uint32_t rate, int mics, bool select) {
    Configure(rate, static_cast<uint32_t>(mics), 1, kSpectralBit | kNsGroupBit | kMicPairBit);
    Install();
    ASSERT_NE(hdr()->ns, nullptr);
    for (auto& g : lib()->f.cfg.f.mic_gain_q13) g = 0;
    SuppressionOff();
    vpb_ns_cfg_t& ns = hdr()->ns_cfg;
    ns.f[773] = 10;  // the calibration's band of bins
    ns.f[774] = 40;
    ns.f[755] = ns.f[756] = 0;
    if (select) ns.f[1] = static_cast<int16_t>(ns.f[1] | (1 << 13));  // bit 29: selection
  }
  ef_data_named_t* hdr() { return &reinterpret_cast<ef_data_hdr_t*>(data_.data())->f; }
  // The tests switch the suppression gains and the noise estimate on
  // themselves: off from the default tuning.
  void SuppressionOff() {
    vpb_ns_cfg_t& ns = hdr()->ns_cfg;
    ns.f[0] = static_cast<int16_t>(ns.f[0] & ~(1 << 12));
    ns.f[2] = static_cast<int16_t>(ns.f[2] & ~(1 << 14));
  }
  int16_t CalibGain() { return ef_mic_calib_state(static_cast<vpb_ns_state_t*>(hdr()->ns))->gain; }
};

// Slot 1 is brought to slot 0's level: the calibration gain holds at unity
// for the first 50 balanced frames, then follows the floors' ratio, and the
// NR port's microphone reaches the primary's level with it.
TEST_F(EfMicStage, CalibrationBringsTheSecondMicrophoneToThePrimarysLevel) {
  SetUp2(16000, 2, false);
  NoiseMics mics(5);
  Channels c(320);
  const int eighths[2] = {15, 8};  // the primary at 3.5x the power
  double e0 = 0, e1 = 0;
  for (int f = 0; f < 1000; ++f) {
    mics.Fill(c, 2, eighths, true);
    ASSERT_EQ(Process(c, 2, false), 0);
    if (f == 48) {
      EXPECT_EQ(CalibGain(), 8192) << "unity before the first period ends";
    }
    if (f >= 10 && f < 49) {
      e0 += Energy(c.out[0], 320);
      e1 += Energy(c.out[2], 320);
    }
  }
  const double before = e0 / e1;
  // The primary's output filter bank takes 0.6 dB of it.
  EXPECT_NEAR(before, 3.5 / 1.15, 0.2) << "uncalibrated: the microphones' own levels";
  const int16_t g = CalibGain();
  // The smoothed ratio approaches 3.5, the gain 15330.
  EXPECT_GT(g, 14500);
  EXPECT_LT(g, 15500);
  e0 = e1 = 0;
  for (int f = 0; f < 50; ++f) {
    mics.Fill(c, 2, eighths, true);
    ASSERT_EQ(Process(c, 2, false), 0);
    e0 += Energy(c.out[0], 320);
    e1 += Energy(c.out[2], 320);
  }
  EXPECT_EQ(CalibGain(), g) << "held within the period";
  const double want = before * (8192.0 / g) * (8192.0 / g);
  EXPECT_NEAR(e0 / e1, want, 0.05 * want);
  EXPECT_EQ(hdr()->spectral_frames, 1050);
  EXPECT_TRUE(c.GuardsIntact());
}

// The gain calibrator in its noise-floor mode in place of the two-microphone
// calibration: its gain for the second microphone scales slot 1's spectra,
// and the NR port's microphone reaches the primary's level with it.
TEST_F(EfMicStage, GainCalibratorScalesTheSecondSlot) {
  SetUp2(16000, 2, false);
  ASSERT_NE(hdr()->calib, nullptr);
  lib()->f.cfg.f.calib_ctl = 1u << 12;
  NoiseMics mics(3);
  Channels c(320);
  const int eighths[2] = {15, 8};
  auto level = [&](int frames) {
    double e0 = 0, e1 = 0;
    for (int f = 0; f < frames; ++f) {
      mics.Fill(c, 2, eighths, true);
      EXPECT_EQ(Process(c, 2, false), 0);
      e0 += Energy(c.out[0], 320);
      e1 += Energy(c.out[2], 320);
    }
    return 10.0 * std::log10(e0 / e1);
  };
  const double before = level(20);
  level(1500);
  int16_t info[2] = {};
  int32_t len = 0;
  ASSERT_EQ(mmb_get_info(static_cast<mmb_state_t*>(hdr()->calib), 1, info, 4, &len), 0);
  const double after = level(50);
  std::printf("gain calibrator: %.1f dB apart, %.1f dB after, gain %d\n", before, after, info[1]);
  EXPECT_NEAR(before, 5.4 - 0.6, 1.0);
  EXPECT_GT(info[1], 8192 * 3 / 2);
  EXPECT_NEAR(after, before - 20.0 * std::log10(info[1] / 8192.0), 0.5);
  EXPECT_TRUE(c.GuardsIntact());
}

// The mute detector on the primary and its partner, read back through the
// mute-detection values: a silent microphone beside a talking one is
// flagged, the primary's silent frames counted.
TEST_F(EfProcess, MuteDetectionOfASilentMicrophone) {
  struct Case {
    const char* name;
    int eighths[2];
    int16_t primary_muted, partner_muted;
  } cases[] = {
      {"primary silent", {0, 8}, 1, 0},
      {"partner silent", {8, 0}, 0, 1},
      {"both talking", {8, 8}, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Configure(16000, 2, 1, 0);
    vpb_actgate_prm_t prm{};
    prm.reserved = 1;  // the gate on
    prm.block_len = 160;
    prm.act_scale = 1;
    prm.window = 10;
    prm.hold_len = 5;
    prm.floor_thr = 100;
    prm.mute_thr = 1000;
    static_assert(sizeof(prm) == 20, "the level gate's payload");
    ASSERT_EQ(kLib.set_param(h_, 0x100B, &prm, sizeof(prm)), 0);
    Install();
    ASSERT_NE(reinterpret_cast<ef_data_hdr_t*>(data_.data())->f.level_track, nullptr);
    NoiseMics mics(4);
    Channels c(320);
    for (int f = 0; f < 20; ++f) {
      mics.Fill(c, 2, k.eighths, false);
      ASSERT_EQ(Process(c, 2, false), 0);
    }
    int16_t v[6] = {};
    uint32_t actual = 0;
    ASSERT_EQ(kLib.get_param(h_, 0x1012, v, sizeof(v), &actual), 0);
    EXPECT_EQ(v[3], k.primary_muted);
    EXPECT_EQ(v[4], k.partner_muted);
    EXPECT_EQ(v[5] > 0, k.primary_muted == 1) << "the primary's silent frames";
  }
}

// The noise estimate reaches the NR port at the noise's level, and the
// primary port keeps the primary microphone, whichever microphone is the
// primary and whether the microphones were exchanged.
TEST_F(EfMicStage, NoiseEstimateOnTheNrPort) {
  struct Case {
    const char* name;
    int mics;
    int16_t p;
    bool select;
    int eighths[3];
    int primary_mic;
  } cases[] = {
      {"p = 0", 2, 0, false, {8, 8, 0}, 0},
      {"p = 1", 2, 1, false, {8, 8, 0}, 1},
      {"p = 0, exchanged", 2, 0, true, {8, 32, 0}, 1},
      {"p = 1, exchanged", 2, 1, true, {32, 8, 0}, 0},
      {"three microphones", 3, 0, false, {8, 8, 8}, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp2(8000, k.mics, k.select);
    vpb_ns_cfg_t& ns = hdr()->ns_cfg;
    ns.f[2] = static_cast<int16_t>(ns.f[2] | (1 << 14));  // the noise estimate
    lib()->f.cfg.f.primary_mic = k.p;
    NoiseMics mics(21);
    Channels c(160);
    std::vector<int16_t> in[3], primary, nr;
    for (int f = 0; f < 400; ++f) {
      mics.Fill(c, k.mics, k.eighths, false);
      if (f >= 300) {
        for (int m = 0; m < k.mics; ++m) {
          in[m].insert(in[m].end(), c.near[m].begin(), c.near[m].begin() + 160);
        }
      }
      ASSERT_EQ(Process(c, k.mics, false), 0);
      if (f >= 300) {
        primary.insert(primary.end(), c.out[0].begin(), c.out[0].begin() + 160);
        nr.insert(nr.end(), c.out[2].begin(), c.out[2].begin() + 160);
      }
    }
    EXPECT_EQ(hdr()->switched, k.select ? 1u : 0u);
    EXPECT_GT(BestFitSnrDb(in[k.primary_mic], primary, 1200), 10.0) << "the primary port";
    const int n = static_cast<int>(nr.size());
    const double nr_db = 10.0 * std::log10(Energy(nr, n) / Energy(in[k.primary_mic], n));
    std::printf("%s: NR port %.1f dB from the primary's noise\n", k.name, nr_db);
    EXPECT_NEAR(nr_db, 0.0, 3.0);
  }
}

// The output override puts on the primary port the snapshot of slot 0 or of
// slot 1 (taken before the noise estimate), or without a snapshot slot 1 as
// the later stages leave it (the noise estimate, at the primary's level).
TEST_F(EfMicStage, OutputOverride) {
  struct Case {
    const char* name;
    uint32_t rate;
    int16_t word;  // the third noise-suppression word's upper and lower halves
    int16_t low;
    int mic;  // the microphone the primary port carries, -1: the estimate
  } cases[] = {
      {"off", 8000, 0, 1 << 7, 0},
      {"snapshot of slot 0", 8000, 1, 1 << 7, 0},
      {"snapshot of slot 1", 8000, 1, 1 << 8, 1},
      {"slot 1", 8000, 1, 0, -1},
      {"snapshot of slot 1, 16000 Hz", 16000, 1, 1 << 8, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp2(k.rate, 2, false);
    vpb_ns_cfg_t& ns = hdr()->ns_cfg;
    ns.f[2] = static_cast<int16_t>(ns.f[2] | (1 << 14));  // the noise estimate
    ns.f[4] = k.low;
    ns.f[5] = k.word;
    lib()->f.cfg.f.calib_ctl = 0;
    NoiseMics mics(13);
    const int len = static_cast<int>(k.rate / 50);
    Channels c(len);
    const int eighths[2] = {8, 32};  // the partner 12 dB louder
    std::vector<int16_t> in[2], primary;
    for (int f = 0; f < 300; ++f) {
      mics.Fill(c, 2, eighths, false);
      if (f >= 200) {
        for (int m = 0; m < 2; ++m) {
          in[m].insert(in[m].end(), c.near[m].begin(), c.near[m].begin() + len);
        }
      }
      ASSERT_EQ(Process(c, 2, false), 0);
      if (f >= 200) primary.insert(primary.end(), c.out[0].begin(), c.out[0].begin() + len);
    }
    const int n = static_cast<int>(primary.size());
    if (k.mic >= 0) {
      // At 16000 Hz the primary's output filter bank keeps the power, not
      // the waveform.
      if (k.rate == 8000) {
        EXPECT_GT(BestFitSnrDb(in[k.mic], primary, 1200), 10.0);
      }
      EXPECT_NEAR(10.0 * std::log10(Energy(primary, n) / Energy(in[k.mic], n)), 0.0, 1.5);
    } else {
      EXPECT_LT(BestFitSnrDb(in[1], primary, 1200), 10.0);
      EXPECT_NEAR(10.0 * std::log10(Energy(primary, n) / Energy(in[0], n)), 0.0, 3.0);
    }
  }
}

// Frames of 3, 318 and 322 samples at 16000 Hz through the microphone stage
// and the noise estimate stay within their exact-size buffers.
TEST_F(EfMicStage, OddFrameSizesStayWithinTheBuffers) {
  for (int n : {3, 318, 322}) {
    SCOPED_TRACE(n);
    SetUp2(16000, 2, true);
    vpb_ns_cfg_t& ns = hdr()->ns_cfg;
    ns.f[2] = static_cast<int16_t>(ns.f[2] | (1 << 14));
    NoiseMics mics(8);
    Channels c(n);
    const int eighths[2] = {8, 32};
    for (int f = 0; f < 100; ++f) {
      mics.Fill(c, 2, eighths, false);
      ASSERT_EQ(Process(c, 2, false), 0);
    }
    EXPECT_TRUE(c.GuardsIntact());
  }
}

// With the selection on, a partner four times as loud becomes the primary
// after the selection's window and hysteresis: the primary port then carries
// it, and the frame reports the exchange. Three microphones: the partner is
// the second microphone whatever the primary.
TEST_F(EfMicStage, SelectionExchangesTheMicrophones) {
  struct Case {
    const char* name;
    int mics;
    int eighths[3];
    int primary_port_mic;  // the microphone on the primary port at the end
    int nr_port_mic;
    uint32_t switched;
    int16_t switch_gain;  // shift 4, applied to every microphone on an exchange
  } cases[] = {
      {"two, partner louder", 2, {8, 32, 0}, 1, 0, 1, 0},
      {"two, partner louder, switch gain 0.5", 2, {8, 32, 0}, 1, 0, 1, 1024},
      {"two, primary louder", 2, {32, 8, 0}, 0, 1, 0, 1024},
      {"three, second louder", 3, {8, 32, 8}, 0, 1, 0, 0},
      // The primary is then the third microphone (descriptor slot 1).
      {"three, first quiet", 3, {2, 32, 32}, 2, 1, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp2(8000, k.mics, true);
    lib()->f.cfg.f.switch_gain = k.switch_gain;
    NoiseMics mics(9);
    Channels c(160);
    std::vector<int16_t> in[3], out[2];
    for (int f = 0; f < 150; ++f) {
      mics.Fill(c, k.mics, k.eighths, false);
      if (f >= 100) {
        for (int m = 0; m < k.mics; ++m) {
          in[m].insert(in[m].end(), c.near[m].begin(), c.near[m].begin() + 160);
        }
      }
      ASSERT_EQ(Process(c, k.mics, false), 0);
      if (f >= 100) {
        out[0].insert(out[0].end(), c.out[0].begin(), c.out[0].begin() + 160);
        out[1].insert(out[1].end(), c.out[2].begin(), c.out[2].begin() + 160);  // the NR port
      }
    }
    EXPECT_EQ(hdr()->switched, k.switched);
    EXPECT_GT(BestFitSnrDb(in[k.primary_port_mic], out[0], 1200), 10.0);
    EXPECT_GT(BestFitSnrDb(in[k.nr_port_mic], out[1], 1200), 10.0);
    const double gain_db =
        k.switched != 0 && k.switch_gain != 0 ? 20.0 * std::log10(k.switch_gain / 2048.0) : 0.0;
    const int n = static_cast<int>(out[0].size());
    EXPECT_NEAR(10.0 * std::log10(Energy(out[0], n) / Energy(in[k.primary_port_mic], n)), gain_db,
                1.0);
  }
}

// The suppression gains on the noise estimate: noise alone leaves the
// primary port at least 10 dB lower, a tone far above the noise passes
// within 3 dB, and the NR port keeps the noise's level. Without the gains'
// bit the primary port is the primary microphone.
TEST_F(EfMicStage, SuppressionOnThePrimaryPort) {
  struct Case {
    uint32_t rate;
    bool gains;
    int16_t p;  // the primary microphone, which carries the tone
  } cases[] = {{16000, true, 0}, {16000, false, 0}, {32000, true, 0}, {16000, true, 1}};
  for (const auto& k : cases) {
    const bool gains = k.gains;
    const int n = static_cast<int>(k.rate / 50);
    SCOPED_TRACE(::testing::Message()
                 << k.rate << (gains ? " gains" : " no gains") << ", p = " << k.p);
    SetUp2(k.rate, 2, false);
    lib()->f.cfg.f.primary_mic = k.p;
    const auto p = static_cast<size_t>(k.p);
    vpb_ns_cfg_t& ns = hdr()->ns_cfg;
    ns.f[2] = static_cast<int16_t>(ns.f[2] | (1 << 14));  // the noise estimate
    if (gains) ns.f[0] = static_cast<int16_t>(ns.f[0] | (1 << 12));
    SuppressionTuning(ns);
    NoiseMics mics(31);
    Channels c(n);
    const int eighths[2] = {8, 8};
    double in_noise = 0, out_noise = 0, in_tone = 0, out_tone = 0, nr = 0;
    for (int f = 0; f < 700; ++f) {
      mics.Fill(c, 2, eighths, false);
      const bool tone = f >= 500;
      if (tone) {
        for (int i = 0; i < n; ++i) {
          const double t = (f * n + i) / static_cast<double>(k.rate);
          c.near[p][static_cast<size_t>(i)] = static_cast<int16_t>(
              c.near[p][static_cast<size_t>(i)] + 12000.0 * std::sin(2 * M_PI * 1000.0 * t));
        }
      }
      const double e_in = Energy(c.near[p], n);
      ASSERT_EQ(Process(c, 2, false), 0);
      if (f >= 400 && f < 500) {
        in_noise += e_in;
        out_noise += Energy(c.out[0], n);
        nr += Energy(c.out[2], n);
      }
      if (f >= 550) {
        in_tone += e_in;
        out_tone += Energy(c.out[0], n);
      }
    }
    const double noise_db = 10.0 * std::log10(out_noise / in_noise);
    const double tone_db = 10.0 * std::log10(out_tone / in_tone);
    const double nr_db = 10.0 * std::log10(nr / in_noise);
    std::printf("suppression %s at %u Hz: noise %.1f dB, tone %.1f dB, NR port %.1f dB\n",
                gains ? "on" : "off", k.rate, noise_db, tone_db, nr_db);
    if (gains) {
      EXPECT_LT(noise_db, -10.0);
    } else {
      EXPECT_NEAR(noise_db, -0.6, 1.0) << "the output filter bank's 0.6 dB";
    }
    EXPECT_NEAR(tone_db, 0.0, 3.0);
    // At 32000 Hz the NR port's upper blocks are the microphone's through
    // the bypass at the suppressed upper-band gain.
    if (k.rate == 16000) {
      EXPECT_NEAR(nr_db, 0.0, 3.0);
    }
    EXPECT_TRUE(c.GuardsIntact());
  }
}

// The level-and-ratio estimator on the primary port: a quiet talker is
// raised toward the target level, a loud one lowered; without its enable
// bit the port keeps the microphone's level.
TEST_F(EfMicStage, LevelEstimatorOnThePrimaryPort) {
  struct Case {
    const char* name;
    bool on;
    double amplitude;
    double min_db, max_db;  // the primary port against the microphone
  } cases[] = {
      {"quiet", true, 300.0, 10.0, 30.0},
      // The step limit keeps the gain at 0.9 or above.
      {"loud", true, 12000.0, -2.0, -0.5},
      {"off", false, 300.0, -0.5, 0.5},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Configure(16000, 2, 1, kSpectralBit | kNsGroupBit | kMicPairBit);
    Install();
    SuppressionOff();
    LevelTuning(lib()->f.cfg.f, k.on);
    Channels c(320);
    double in = 0, out = 0;
    for (int f = 0; f < 300; ++f) {
      for (int i = 0; i < 320; ++i) {
        const double t = (f * 320 + i) / 16000.0;
        // A talker-like burst: a 500 Hz tone on for 10 frames of 20.
        const double on = (f / 10) % 2 == 0 ? 1.0 : 0.05;
        const int16_t x = static_cast<int16_t>(k.amplitude * on * std::sin(2 * M_PI * 500.0 * t));
        c.near[0][static_cast<size_t>(i)] = x;
        c.near[1][static_cast<size_t>(i)] = x;
      }
      const double e_in = Energy(c.near[0], 320);
      ASSERT_EQ(Process(c, 2, false), 0);
      if (f >= 200) {
        in += e_in;
        out += Energy(c.out[0], 320);
      }
    }
    const double db = 10.0 * std::log10(out / in);
    const double level = 10.0 * std::log10(out / 100 / 320 / (32768.0 * 32768.0));
    const auto* st = reinterpret_cast<const vx_blk_state_t*>(hdr()->level_ratio);
    std::printf("level estimator %s: %.1f dB from the microphone, at %.1f dBFS, gain %d\n", k.name,
                db, level, st->gain);
    EXPECT_GT(db, k.min_db);
    EXPECT_LT(db, k.max_db);
    EXPECT_TRUE(c.GuardsIntact());
  }
}

// The suppression control's features on the microphone pair: the band level
// difference of the two slots' magnitudes follows the microphones' level
// difference in dB (6 dB apart gives half of 12 dB apart, either side, and
// 0 when they match); without the pair bit, or on frames after an exchange
// the features keep their value.
TEST_F(EfMicStage, PostFilterLevelDifferenceOfTheMicrophonePair) {
  struct Case {
    const char* name;
    uint32_t flags0;
    int eighths[2];
  } cases[] = {
      {"12 dB louder", kSpectralBit | kNsGroupBit | kMicPairBit, {32, 8}},
      {"6 dB louder", kSpectralBit | kNsGroupBit | kMicPairBit, {16, 8}},
      {"equal", kSpectralBit | kNsGroupBit | kMicPairBit, {8, 8}},
      {"6 dB quieter", kSpectralBit | kNsGroupBit | kMicPairBit, {8, 16}},
      {"no pair bit", kSpectralBit | kNsGroupBit, {32, 8}},
  };
  double diff[5] = {};
  for (size_t i = 0; i < 5; ++i) {
    const auto& k = cases[i];
    SCOPED_TRACE(k.name);
    Configure(16000, 2, 1, k.flags0);
    Install();
    lib()->f.cfg.f.calib_ctl = 0;  // the microphones keep their own levels
    // Bands 1 and 2 of the direction settings: bins 8 .. 120 and 121 .. 240.
    const int16_t bands[4] = {8, 120, 121, 240};
    std::memcpy(reinterpret_cast<uint8_t*>(&hdr()->ns_front_prm) + 210, bands, sizeof(bands));
    const auto* fs = static_cast<const efnn_feature_set_t*>(hdr()->ns_front);
    ASSERT_NE(fs, nullptr);
    NoiseMics mics(41);
    Channels c(320);
    double sum[2] = {};
    for (int f = 0; f < 60; ++f) {
      mics.Fill(c, 2, k.eighths, true);
      ASSERT_EQ(Process(c, 2, false), 0);
      if (f >= 10) {
        sum[0] += fs->band_diff_1;
        sum[1] += fs->band_diff_2;
      }
    }
    diff[i] = sum[0] / 50;
    std::printf("level difference %s: bands %.1f, %.1f\n", k.name, sum[0] / 50, sum[1] / 50);
    EXPECT_NEAR(sum[1] / 50, diff[i], std::fabs(diff[i]) * 0.1 + 2) << "both bands alike";
    EXPECT_TRUE(c.GuardsIntact());
  }
  EXPECT_GT(diff[1], 10.0);
  EXPECT_NEAR(diff[0], 2 * diff[1], 0.05 * diff[0]);
  EXPECT_NEAR(diff[2], 0.0, 0.5);
  EXPECT_NEAR(diff[3], -diff[1], 0.05 * diff[1]);
  EXPECT_EQ(diff[4], 0.0);
}

// The suppression control's band levels (bit 4 of the control word) of the
// primary slot's magnitudes: a band's level, mantissa and exponent, doubles
// with the microphone's amplitude whatever exponent the slot's block
// floating point takes; without the bit, or with a band edge past the
// spectrum, the levels stay as they are.
TEST_F(EfMicStage, BandLevelsFollowThePrimarysMagnitudes) {
  struct Case {
    const char* name;
    bool on;
    int16_t last_edge;
  } cases[] = {{"on", true, 240}, {"off", false, 240}, {"edge past the spectrum", true, 600}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    double level[2] = {};
    for (int a = 0; a < 2; ++a) {
      // Bit 4 of the control word through the main tuning (PID 6, byte 180)
      // with the first band tracker's bands 0 .. 18 (fields 109, 110): the
      // band trackers are laid out only with the bit set.
      Configure(16000, 2, 1, kSpectralBit | kNsGroupBit | kMicPairBit);
      std::vector<uint8_t> main(2956, 0);
      uint32_t actual = 0;
      ASSERT_EQ(kLib.get_param(h_, 6, main.data(), 2956, &actual), 0);
      ASSERT_EQ(actual, 2956u);
      auto field = [&](int i, int16_t v) { std::memcpy(&main[180 + 2 * i], &v, 2); };
      int16_t w = 0;
      std::memcpy(&w, &main[180], 2);
      field(0, static_cast<int16_t>(k.on ? (w | (1 << 4)) : (w & ~(1 << 4))));
      field(109, 0);
      field(110, 18);
      ASSERT_EQ(kLib.set_param(h_, 6, main.data(), 2956), 0);
      Install();
      lib()->f.cfg.f.calib_ctl = 0;
      // The band table: 12 bins a band from bin 4, each weighted by 1/12.
      vpb_nsctl_cfg_t& ctl = hdr()->nsctl_cfg;
      for (int b = 0; b < 20; ++b) ctl.f[2 + b] = static_cast<int16_t>(4 + 12 * b);
      ctl.f[21] = k.last_edge;
      for (int b = 0; b < 19; ++b) ctl.f[22 + b] = 2731;
      for (int i = 59; i <= 62; ++i) ctl.f[i] = 4096;
      NoiseMics mics(43);
      Channels c(320);
      const int eighths[2][2] = {{4, 4}, {8, 8}};
      for (int f = 0; f < 100; ++f) {
        mics.Fill(c, 2, eighths[a], false);
        ASSERT_EQ(Process(c, 2, false), 0);
      }
      const vpb_band_snr_arrays_t* arr =
          vpb_band_snr_arrays(static_cast<vpb_nsctl_state_t*>(hdr()->nsctl));
      level[a] = std::ldexp(static_cast<double>(arr->lvl1[5]), -arr->e_lvl1[5]);
      EXPECT_TRUE(c.GuardsIntact());
    }
    std::printf("band level %s: %.4g, %.4g\n", k.name, level[0], level[1]);
    if (k.on && k.last_edge <= 513) {
      EXPECT_GT(level[0], 0.0);
      EXPECT_NEAR(level[1] / level[0], 2.0, 0.2);
    } else {
      EXPECT_EQ(level[0], 0.0);
      EXPECT_EQ(level[1], 0.0);
    }
  }
}

namespace {

// The frame stages ahead of the analysis that run on the data memory's own
// blocks: the neural detector, the pre-processing block and the pattern
// detectors.
class EfEarlyStages : public EfProcess {
 protected:
  ef_data_named_t* hdr() { return &reinterpret_cast<ef_data_hdr_t*>(data_.data())->f; }
  // The pre-processing block's settings in the main tuning (PID 6, bytes
  // 28 to 159): a two-section low-pass pre-filter of the correlation
  // detector, its smoothing and mapping, and the steered high-pass's gain
  // and step.
  void SetPreProcessing() {
    std::vector<uint8_t> main(2956, 0);
    uint32_t actual = 0;
    ASSERT_EQ(kLib.get_param(h_, 6, main.data(), 2956, &actual), 0);
    auto h16 = [&](size_t at, int16_t v) { std::memcpy(&main[at], &v, 2); };
    auto w32 = [&](size_t at, int32_t v) { std::memcpy(&main[at], &v, 4); };
    w32(28, 2);
    const int16_t shifts[8] = {2, 2, 0, 0, 2, 2, 0, 0};
    for (int k = 0; k < 8; ++k) h16(32 + 2 * k, shifts[k]);
    h16(48, 16384);
    h16(50, 7);
    h16(52, 16384);
    h16(54, 8192);
    h16(56, 2048);
    h16(58, 8192);
    const int32_t num[3] = {2975724, 5951447, 2975724}, den[2] = {-954895665, 429927647};
    for (int s = 0; s < 2; ++s) {
      for (int j = 0; j < 3; ++j) w32(60 + 4 * (3 * s + j), num[j]);
      for (int j = 0; j < 2; ++j) w32(108 + 4 * (2 * s + j), den[j]);
    }
    w32(140, 429496730);
    w32(144, 858993459);
    w32(148, 21);
    h16(152, 15);
    w32(156, 700);
    ASSERT_EQ(kLib.set_param(h_, 6, main.data(), 2956), 0);
  }
};

// Uncorrelated low rumble on the two microphones (each its own noise below
// 200 Hz) beside a 1 kHz tone they share. With the pre-processing bit the
// correlation detector finds the rumble uncorrelated and the high-pass it
// steers climbs from 50 Hz: the primary output's rumble drops while the tone
// passes; without the bit the block is not laid out and the rumble stays.
TEST_F(EfEarlyStages, PreProcessingSteersTheHighPassOnUncorrelatedRumble) {
  double rumble[2] = {}, tone[2] = {};
  int32_t cutoff = 0;
  for (int on = 0; on < 2; ++on) {
    SCOPED_TRACE(on);
    Configure(16000, 2, 1, kSpectralBit | (on ? 1u << 4 : 0u));
    SetPreProcessing();
    Install();
    ASSERT_EQ(hdr()->preproc != nullptr, on == 1);
    std::mt19937 gen(17);
    std::normal_distribution<double> d(0, 6000);
    double lp[2] = {};
    Channels c(320);
    std::vector<double> out;
    for (int f = 0; f < 150; ++f) {
      for (int i = 0; i < 320; ++i) {
        const double t = (f * 320 + i) / 16000.0;
        const double s = 1500 * std::sin(2 * M_PI * 1000 * t);
        for (int m = 0; m < 2; ++m) {
          lp[m] += 0.06 * (d(gen) - lp[m]);  // one pole at about 160 Hz
          c.near[m][static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(s + lp[m]));
        }
      }
      ASSERT_EQ(Process(c, 2, false), 0);
      if (f >= 100) out.insert(out.end(), c.out[0].begin(), c.out[0].begin() + 320);
    }
    // The output's rumble (below 300 Hz) and tone, by a one-pole split and
    // the tone's least-squares fit.
    double low = 0, y = 0, sy = 0, cy = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      y += 0.11 * (out[i] - y);
      low += y * y;
      const double t = (100 * 320 + static_cast<double>(i)) / 16000.0;
      sy += out[i] * std::sin(2 * M_PI * 1000 * t);
      cy += out[i] * std::cos(2 * M_PI * 1000 * t);
    }
    rumble[on] = 10 * std::log10(low / static_cast<double>(out.size()));
    tone[on] = 2 * std::hypot(sy, cy) / static_cast<double>(out.size());
    if (on) cutoff = static_cast<const mm_steered_hpf_t*>(hdr()->preproc_companion)->cutoff;
  }
  std::printf("steered cutoff %d Hz; rumble %.1f dB -> %.1f dB; tone %.0f -> %.0f\n", cutoff,
              rumble[0], rumble[1], tone[0], tone[1]);
  EXPECT_GT(cutoff, 200);
  EXPECT_LT(rumble[1], rumble[0] - 6.0);
  EXPECT_NEAR(tone[1], tone[0], 0.12 * tone[0]);
}

// The neural detector with an accelerator and a model: every frame pushes
// the first block of the primary (two 160-sample model blocks at 16 kHz),
// and a score over the first decision's threshold holds it for 11 blocks.
// With bit 4 of its control word, a frame after an exchange pushes the
// partner: the model's input then holds the partner's sound.
TEST_F(EfEarlyStages, NeuralDetectorRunsOnThePrimaryAndHoldsItsDecision) {
  trfw::ResetAll();
  npx_util_handle_t* npx = npx_util_create(nullptr, 0);
  ASSERT_NE(npx, nullptr);
  std::vector<uint8_t> blob(96);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 37 + 5);
  for (const bool model : {false, true}) {
    SCOPED_TRACE(model);
    Configure(16000, 2, 1, kSpectralBit);
    if (model) {
      const uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(npx));
      ASSERT_EQ(kLib.set_param(h_, 25, const_cast<uint32_t*>(&handle), 4), 0);
      ASSERT_EQ(kLib.set_param(h_, EF_LIB_PID_MODEL, blob.data(), 96), 0);
    }
    // Bit 4 of the control word (the second record's field at byte 20).
    std::vector<uint8_t> rec2(32, 0);
    rec2[20] = 1 << 4;
    ASSERT_EQ(kLib.set_param(h_, 0x1024, rec2.data(), 32), 0);
    Install();
    ASSERT_EQ(lib()->f.cfg.f.nd.enable, model ? 1u : 0u);
    lib()->f.cfg.f.nd.decision_mask = 1;
    std::vector<std::vector<int32_t>> scores(64, std::vector<int32_t>{0, 0});
    scores[6][1] = 900000;  // over 838860: the seventh model block
    trfw::NpxSetScores(scores);
    const int before = trfw::Npx().executions;
    Channels c(320);
    std::vector<int32_t> held;
    for (int f = 0; f < 12; ++f) {
      for (int i = 0; i < 320; ++i) {
        c.near[0][static_cast<size_t>(i)] = 0;
        c.near[1][static_cast<size_t>(i)] = static_cast<int16_t>((i * 997) % 4000 - 2000);
      }
      ASSERT_EQ(Process(c, 2, false), 0);
      held.push_back(hdr()->nd.decisions[0].held);
    }
    const int runs = trfw::Npx().executions - before;
    EXPECT_EQ(runs, model ? 24 : 0);
    if (!model) {
      EXPECT_EQ(held, std::vector<int32_t>(12, 0));
      continue;
    }
    // Blocks 0-5 below the threshold, block 6 (frame 3) triggers: held
    // through block 16, the first of frame 8, so clear at frame 8's end.
    EXPECT_EQ(held, (std::vector<int32_t>{0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
    // The detector's block holds the silent primary; after an exchange (the
    // last frame's flag) it holds the partner's sound.
    const auto block_energy = [&] {
      double e = 0;
      const ef_nndet_state_t& nd = hdr()->nd;
      for (uint32_t i = 0; i < nd.block_size / 2; ++i) e += std::abs(nd.block[i]);
      return e;
    };
    EXPECT_EQ(block_energy(), 0.0);
    hdr()->switched = 1;
    ASSERT_EQ(Process(c, 2, false), 0);
    EXPECT_GT(block_energy(), 100.0 * 320);
  }
  npx_util_destroy(npx);
}

// The pattern detectors (bit 25; at 8000 Hz their pattern is the 300 to
// 3000 Hz chirp) listen to the input primary only: the chirp on the primary
// raises their best match far above what it reaches on the partner, and
// without the bit they never run.
TEST_F(EfEarlyStages, PatternDetectorsListenToThePrimary) {
  std::vector<int16_t> chirp(320);
  for (int n = 0; n < 320; ++n) {
    const double t = n / 8000.0, dur = 320 / 8000.0;
    chirp[static_cast<size_t>(n)] = static_cast<int16_t>(
        std::lround(12000 * std::sin(2 * M_PI * (300 * t + 2700 * t * t / (2 * dur)))));
  }
  struct Case {
    const char* name;
    uint32_t bits;
    int chirp_mic;
  } cases[] = {{"on the primary", 1u << 25, 1}, {"on the partner", 1u << 25, 0}, {"off", 0u, 1}};
  int32_t best[3] = {};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(cases[k].name);
    Configure(8000, 2, 1, kSpectralBit | cases[k].bits);
    Install();
    lib()->f.cfg.f.primary_mic = 1;
    Channels c(160);
    int32_t top = 0;
    for (int f = 0; f < 12; ++f) {
      for (int i = 0; i < 160; ++i) {
        const int16_t x = f >= 4 && f < 6 ? chirp[static_cast<size_t>((f - 4) * 160 + i)] : 0;
        c.near[0][static_cast<size_t>(i)] = cases[k].chirp_mic == 0 ? x : 0;
        c.near[1][static_cast<size_t>(i)] = cases[k].chirp_mic == 1 ? x : 0;
      }
      ASSERT_EQ(Process(c, 2, false), 0);
      if (cases[k].bits != 0) top = std::max<int32_t>(top, hdr()->pdet[0].best);
    }
    best[k] = top;
  }
  std::printf("pattern match: %d on the primary, %d on the partner\n", best[0], best[1]);
  EXPECT_GT(best[0], 8000);
  EXPECT_LT(best[1], best[0] / 4);
  EXPECT_EQ(best[2], 0);
}

}  // namespace

namespace {

// The spatial stage on a microphone pair: a 1 kHz talker reaches both
// microphones alike; the partner also picks up a noise of its own, which
// leaks into the primary at half its level. The blocking weights start at
// one (the noise-suppression record's first weight table, PID 13, with bit 7
// of the spatial feature word), so the blocking output is the partner's
// noise alone; the canceller learns to take it out of the primary.
class EfSpatialStage : public EfMicStage {
 protected:
  void SetUpPair(bool on, uint32_t flags0 = 0) {
    Configure(16000, 2, 1, kSpectralBit | kNsGroupBit | kMicPairBit | flags0);
    std::vector<uint8_t> tables(4096, 0);
    for (int k = 0; k < 256; ++k) {
      const int32_t one = 1 << 27;  // Q27 against the packed halves
      std::memcpy(&tables[static_cast<size_t>(8 * k)], &one, 4);
    }
    ASSERT_EQ(kLib.set_param(h_, 13, tables.data(), 4096), 0);
    Install();
    ASSERT_NE(hdr()->spatial, nullptr);
    for (auto& g : lib()->f.cfg.f.mic_gain_q13) g = 0;
    // The level calibration off: it would bring the partner's noise down
    // to the primary's, its talker with it.
    lib()->f.cfg.f.calib_ctl = 0;
    SuppressionOff();
    vpb_ns_cfg_t& ns = hdr()->ns_cfg;
    if (on) ns.f[0] = static_cast<int16_t>(ns.f[0] | (1 << 1));
    ns.f[0] = static_cast<int16_t>(ns.f[0] | (1 << 3));  // the spatial noise array
    ns.f[EF_SP_W] = 0x80;
    for (int i = 0; i < 3; ++i) ns.f[EF_SP_BETA + i] = 8192;
    ns.f[EF_SP_EDGE] = 20;
    ns.f[EF_SP_EDGE + 1] = 60;
    ns.f[EF_SP_FLOOR] = 64;
    ns.f[EF_SP_K0] = 4;
    ns.f[EF_SP_K1] = 6;
    auto* st = static_cast<vpb_ns_state_t*>(hdr()->ns);
    st->init_flag = 1;  // the record sets it only from the layout's word
  }
  // Tone and rest of the primary output over frames [from, to).
  struct Figures {
    double tone_db;   // output tone over input tone
    double noise_db;  // output rest over the primary's noise
    double src_a;     // mean of the spatial noise array
  };
  Figures Run(int frames, int from) {
    constexpr int n = 320;
    Channels c(n);
    uint32_t seed = 5;
    double tone_in = 0, noise_in = 0, tone_out = 0, rest_out = 0, src = 0;
    std::vector<double> out;
    for (int f = 0; f < frames; ++f) {
      double noise_e = 0;
      for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t noise = static_cast<int32_t>(seed >> 16) / 16 - 2048;
        const double t = (f * n + i) / 16000.0;
        const double tone = 6000.0 * std::sin(2 * M_PI * 1000.0 * t);
        c.near[0][static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(tone + noise / 2));
        c.near[1][static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(tone + noise));
        noise_e += 0.25 * noise * noise;
      }
      EXPECT_EQ(Process(c, 2, false), 0);
      if (f < from) continue;
      noise_in += noise_e;
      tone_in += n * 6000.0 * 6000.0 / 2;
      // The output's 1 kHz part at its best phase, and the rest.
      double cs = 0, sn = 0, all = 0;
      for (int i = 0; i < n; ++i) {
        const double t = (f * n + i) / 16000.0, y = c.out[0][static_cast<size_t>(i)];
        cs += y * std::cos(2 * M_PI * 1000.0 * t);
        sn += y * std::sin(2 * M_PI * 1000.0 * t);
        all += y * y;
      }
      const double tone_e = 2.0 * (cs * cs + sn * sn) / n;
      tone_out += tone_e;
      rest_out += all - tone_e;
      const auto* st = static_cast<const vpb_ns_state_t*>(hdr()->ns);
      for (int k = 0; k < st->n_bins_half; ++k) src += std::ldexp(st->ns_src_a[k], -st->e_ns_src_a);
    }
    return {10 * std::log10(tone_out / tone_in), 10 * std::log10(rest_out / noise_in), src};
  }
};

TEST_F(EfSpatialStage, CancellerTakesThePartnersNoiseOutOfThePrimary) {
  SetUpPair(false);
  const Figures off = Run(300, 200);
  SetUpPair(true);
  const Figures on = Run(300, 200);
  std::printf("spatial stage off: tone %.1f dB, noise %.1f dB; on: tone %.1f dB, noise %.1f dB\n",
              off.tone_db, off.noise_db, on.tone_db, on.noise_db);
  EXPECT_NEAR(off.noise_db, -0.6, 1.0) << "the output filter bank's 0.6 dB";
  EXPECT_EQ(off.src_a, 0.0) << "no spatial noise array without the stage";
  EXPECT_LT(on.noise_db, off.noise_db - 6.0);
  EXPECT_NEAR(on.tone_db, off.tone_db, 1.0);
  EXPECT_GT(on.src_a, 0.0);
}

// The suppression control's speech blocks, each by its bit of the control
// word, on the pair's frames: the direction-sector share (every bin in
// sector 0: the share rises from 0 toward 1, or toward 0.4 without a valid
// direction bin), the spectral mismatch count of the partner's magnitudes
// against the primary's (the partner's noise twice the primary's puts bins
// outside 0.5 to 1.5 of it), and the speech decision (on through its
// start-up period).
TEST_F(EfSpatialStage, SpeechControlBlocksRunByTheirBits) {
  struct Case {
    const char* name;
    uint16_t bit;
    int16_t (*figure)(const efnn_speech_state_t&);
    int16_t least;  // with the bit
  } cases[] = {
      {"sector share", 1u << 2, [](const efnn_speech_state_t& s) { return s.sector_frac[0]; },
       6554},
      {"spectral mismatch", 1u << 14, [](const efnn_speech_state_t& s) { return s.mismatch; }, 128},
      {"speech decision", 1u << 13,
       [](const efnn_speech_state_t& s) { return static_cast<int16_t>(s.speech); }, 1},
  };
  for (const auto& k : cases) {
    int16_t got[2] = {};
    for (int with = 0; with < 2; ++with) {
      SCOPED_TRACE(::testing::Message() << k.name << (with ? " on" : " off"));
      SetUpPair(false);
      int16_t* f = hdr()->nsctl_cfg.f;
      f[0] = static_cast<int16_t>(with ? k.bit : 0);
      f[1] = 0;
      f[180] = 1;  // one sector over every direction, both smoothing steps 0.5
      f[181] = f[182] = 16384;
      f[184] = -32768;
      f[188] = 32767;
      f[169] = 1;  // the mismatch over bins 1 to 100, outside 0.5 .. 1.5
      f[170] = 100;
      f[171] = 24576;
      f[172] = 8192;
      f[280] = 16384;
      f[196] = 30000;  // the decision's start-up period
      Run(20, 20);
      got[with] = k.figure(hdr()->speech);
    }
    std::printf("%s: %d without its bit, %d with\n", k.name, got[0], got[1]);
    EXPECT_EQ(got[0], 0) << k.name;
    EXPECT_GE(got[1], k.least) << k.name;
  }
}

// The second spatial pass (bits 12 and 13 of the spatial feature word) runs
// once the stage has run more frames than the record's count: its two calls
// on the second spectra, after which the stage's exponent offset is 14 less
// the record's exponent. Without bit 13 the offset stays 0.
TEST_F(EfSpatialStage, SecondPassSetsTheExponentOffset) {
  int16_t offset[2] = {-1, -1}, decided[2] = {-1, -1};
  for (int with = 0; with < 2; ++with) {
    SetUpPair(true);
    vpb_ns_cfg_t& ns = hdr()->ns_cfg;
    ns.f[EF_SP_W] = static_cast<int16_t>(with ? 0x3080 : 0x1080);
    ns.f[782] = 5;   // frames of the stage before the pass
    ns.f[783] = 10;  // its exponent
    const ef_spatial_state_t* sp = ef_spatial_state(static_cast<vpb_ns_state_t*>(hdr()->ns));
    Run(5, 5);
    EXPECT_EQ(sp->decision, 0) << "not before the count";
    Run(3, 3);
    offset[with] = sp->exp_off;
    decided[with] = sp->decision;
  }
  EXPECT_EQ(offset[0], 0);
  EXPECT_EQ(decided[0], 0);
  EXPECT_EQ(offset[1], 4);
  EXPECT_EQ(decided[1], 1);
}

// Three later stages of the noise-suppression path, each with its switch set
// and clear on the same scene (spatial stage off):
// - the auxiliary block's level difference of the pair (bit 3, bit 13 of
//   the control configuration's first field, bit 7 of the post-filter
//   control byte): the talker common to both channels stands 20 dB over
//   their difference signal, which holds only the noise;
// - the tracked floor gain of the final gains (bit 2 of the second
//   noise-suppression word): toward its target 0.5 while the primary's
//   energy exceeds the threshold 0, so every output falls by 6 dB;
// - the output shaping (feature bit 27): its notch of the strongest low-band
//   peak takes the 1 kHz talker down to its neighbours' level.
TEST_F(EfSpatialStage, LaterStagesRunByTheirSwitches) {
  enum Kind { kAux, kFloor, kShape };
  struct Case {
    const char* name;
    Kind kind;
  } cases[] = {{"level difference", kAux}, {"floor gain", kFloor}, {"output shaping", kShape}};
  for (const auto& k : cases) {
    double fig[2] = {};
    for (int with = 0; with < 2; ++with) {
      SCOPED_TRACE(::testing::Message() << k.name << (with ? " on" : " off"));
      SetUpPair(false, k.kind == kAux ? kLecBit : (k.kind == kShape && with ? 1u << 27 : 0u));
      vpb_ns_cfg_t& ns = hdr()->ns_cfg;
      auto* pf = reinterpret_cast<uint8_t*>(&hdr()->ns_front_prm);
      if (k.kind == kAux) {
        hdr()->nsctl_cfg.f[0] = static_cast<int16_t>(1 << 13);
        if (with) pf[30] = static_cast<uint8_t>(pf[30] | 0x80);
      }
      if (k.kind == kFloor) {
        ns.f[2] = static_cast<int16_t>((ns.f[2] & ~0x2C) | (with ? 0x4 : 0));
        ns.f[92] = ns.f[93] = 0;  // threshold
        ns.f[94] = 16384;         // approach
        ns.f[96] = 2048;          // target, Q12
      }
      if (k.kind == kShape) {
        ns.f[748] = 0;      // ratio quiet max
        ns.f[749] = 0;      // floor hold
        ns.f[750] = 32767;  // notch ratio
        ns.f[751] = 0;      // add gain reference: nothing added
        ns.f[752] = 16384;
      }
      const Figures r = Run(100, 60);
      const auto* aux = hdr()->aux.anchor.work;
      ASSERT_NE(aux, nullptr);
      fig[with] = k.kind == kAux     ? (aux->level_0 - aux->level_diff) / 256.0
                  : k.kind == kFloor ? r.noise_db
                                     : r.tone_db;
    }
    std::printf("%s: %.1f without, %.1f with\n", k.name, fig[0], fig[1]);
    if (k.kind == kAux) {
      EXPECT_EQ(fig[0], 0.0);
      EXPECT_GT(fig[1], 15.0);
    } else if (k.kind == kFloor) {
      EXPECT_NEAR(fig[1] - fig[0], -6.0, 1.0);
    } else {
      EXPECT_NEAR(fig[0], 0.0, 1.0);
      EXPECT_LT(fig[1], fig[0] - 10.0);
    }
  }
}

// The level-ratio mask (bit 6 of the spatial feature word) follows the
// primary's level over the partner's in the noise bins, half here; the
// spatial noise array takes it on: with the primary's noise at half the
// partner's, the mask product halves the array.
TEST_F(EfSpatialStage, MaskFollowsThePrimaryOverThePartner) {
  double mask[2] = {}, src[2] = {};
  for (int with = 0; with < 2; ++with) {
    SetUpPair(true);
    vpb_ns_cfg_t& ns = hdr()->ns_cfg;
    if (with == 1) ns.f[EF_SP_W] = 0xC0;
    ns.f[EF_LR_CENTRE_WEIGHT] = 8192;
    ns.f[EF_LR_LAST_WEIGHT] = 8192;
    ns.f[EF_LR_THRESHOLD] = 512;
    const Figures fig = Run(1500, 1400);
    const auto* st = static_cast<const vpb_ns_state_t*>(hdr()->ns);
    int64_t sum = 0;
    for (int k = 40; k < 200; ++k) sum += st->mask[k];
    mask[with] = static_cast<double>(sum) / 160;
    src[with] = fig.src_a;
  }
  std::printf("mask %.0f without the bit, %.0f with; spatial noise array %.4g -> %.4g\n", mask[0],
              mask[1], src[0], src[1]);
  EXPECT_EQ(mask[0], 8192.0);
  EXPECT_NEAR(mask[1], 4096.0, 600.0);
  EXPECT_NEAR(src[1] / src[0], 0.5, 0.1);
}

}  // namespace
