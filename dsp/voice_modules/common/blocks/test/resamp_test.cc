// Sample-rate converter and the PRO VC dual-rate bridge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "voice/vx_signal_kit.h"
#include "vpb_blocks.h"

namespace {

namespace vpb_test = vx::kit;

using vpb_test::ToneDb;

// A configured and initialised converter with its memory.
struct Converter {
  // Settings and derived values, filled in by the configure call; st.in_len then fixes the frame
  // size that Run cuts its input into.
  vpb_resamp_state_t st{};
  std::vector<uint64_t> mem;
  int32_t out_len = 0;
  // The order matters: configuring fills st, the memory size is read from st, and only then can
  // the memory be allocated and initialised. EXPECT is used because a gtest ASSERT returns from
  // the function and cannot stand in a constructor.
  Converter(int32_t in_rate, int32_t out_rate, int32_t in_len) {
    EXPECT_EQ(vpb_resamp_config(&st, in_rate, out_rate, 16, in_len, &out_len), 0);
    int32_t size = 0;
    EXPECT_EQ(vpb_resamp_get_mem_size(&st, &size), 0);
    // Whole 64-bit words give 8-byte alignment, and the byte count is rounded up to them. For 8000
    // to 16000 Hz with 160 samples the size is 96 + 24 * 7 + 1280 = 1544 bytes, or 193 words.
    mem.assign((size + 7) / 8, 0);
    EXPECT_EQ(vpb_resamp_init(&st, mem.data(), size), 0);
  }
  // Feeds x frame by frame and joins the outputs. A tail shorter than one frame is dropped, so
  // callers pass a whole number of frames. The memory is not set up again here, so a second call
  // carries on from the state the first one left.
  std::vector<int16_t> Run(const std::vector<int16_t>& x) {
    std::vector<int16_t> y;
    std::vector<int16_t> out(out_len);
    for (size_t at = 0; at + st.in_len <= x.size(); at += st.in_len) {
      EXPECT_EQ(vpb_resamp_process(&st, mem.data(), x.data() + at, st.in_len, out.data(), out_len),
                0);
      y.insert(y.end(), out.begin(), out.end());
    }
    return y;
  }
};

// l / m is the reduced rate ratio and fixes the output length as in_len * l / m: 48000 to 32000 Hz
// gives 2 / 3, so 480 samples become 320.
TEST(VpbResamp, FrameLengthsFactorsAndSizes) {
  struct Case {
    int32_t in_rate, out_rate, in_len, out_len, l, m, sections;
  } const cases[] = {
      {8000, 16000, 160, 320, 2, 1, 7},  {16000, 8000, 320, 160, 1, 2, 7},
      {48000, 32000, 480, 320, 2, 3, 8}, {32000, 48000, 320, 480, 3, 2, 8},
      {24000, 32000, 240, 320, 4, 3, 7}, {32000, 24000, 320, 240, 3, 4, 7},
      {8000, 48000, 80, 480, 6, 1, 7},   {48000, 16000, 480, 160, 1, 3, 8},
      {16000, 16000, 320, 320, 1, 1, 7}, {8000, 8000, 160, 160, 1, 1, 0},
  };
  for (const Case& c : cases) {
    vpb_resamp_state_t st{};
    int32_t out = -1, size = 0;
    ASSERT_EQ(vpb_resamp_config(&st, c.in_rate, c.out_rate, 16, c.in_len, &out), 0);
    EXPECT_EQ(out, c.out_len) << c.in_rate << " -> " << c.out_rate;
    EXPECT_EQ(st.l, c.l);
    EXPECT_EQ(st.m, c.m);
    EXPECT_EQ(st.n_sections, c.sections) << c.in_rate << " -> " << c.out_rate;
    vpb_resamp_get_mem_size(&st, &size);
    // The work area takes four bytes for each of the l * in_len samples at the raised rate,
    // rounded up to 8. For 48000 to 32000 Hz that is 4 * 2 * 480 = 3840, and the total is 96 + 24
    // * 8 + 3840 = 4128.
    const int32_t work = (4 * c.l * c.in_len + 7) / 8 * 8;
    EXPECT_EQ(size, 96 + 24 * c.sections + work);
  }
}

TEST(VpbResamp, RefusedRequests) {
  struct Case {
    int32_t in_rate, out_rate, bits, in_len;
  } const cases[] = {{44100, 16000, 16, 160}, {16000, 44100, 16, 160}, {16000, 8000, 24, 160},
                     {16000, 8000, 16, 100},  {16000, 8000, 16, 0},    {16000, 8000, 16, -8}};
  for (const Case& c : cases) {
    vpb_resamp_state_t st{};
    // A value no refusal would leave by chance, so the zero checked below proves that the output
    // length was written.
    int32_t out = 99;
    EXPECT_EQ(vpb_resamp_config(&st, c.in_rate, c.out_rate, c.bits, c.in_len, &out), 1)
        << c.in_rate << " " << c.bits << " " << c.in_len;
    EXPECT_EQ(out, 0);
  }
  // A valid converter for the checks on the other two calls; each of them must refuse by its
  // return value, with the configuration itself being good.
  Converter cv(8000, 16000, 160);
  // Too little memory leaves the memory untouched.
  std::vector<uint8_t> small(cv.st.mem_size - 1, 0xA5);
  EXPECT_EQ(vpb_resamp_init(&cv.st, small.data(), (int32_t)small.size()), 1);
  for (uint8_t v : small) ASSERT_EQ(v, 0xA5);
  // Wrong frame lengths.
  std::vector<int16_t> in(168), out(336);
  // One length is wrong at a time: 168 in with the right 320 out, then the right 160 in with 336
  // out. The buffers have the larger sizes, so even an accepted call would stay inside them.
  EXPECT_EQ(vpb_resamp_process(&cv.st, cv.mem.data(), in.data(), 168, out.data(), 320), 1);
  EXPECT_EQ(vpb_resamp_process(&cv.st, cv.mem.data(), in.data(), 160, out.data(), 336), 1);
}

// Equal rates must pass two frames through bit for bit, and the vector comparison covers the
// length as well. The raising converter must give exact zeros for three frames of silence, with no
// rounding offset.
TEST(VpbResamp, EqualRatesCopyAndZeroStaysZero) {
  Converter same(16000, 16000, 320);
  const std::vector<int16_t> x = vpb_test::Noise(640, 20000, 3);
  EXPECT_EQ(same.Run(x), x);
  Converter up(8000, 16000, 160);
  for (int16_t v : up.Run(std::vector<int16_t>(480, 0))) ASSERT_EQ(v, 0);
}

// A 1 kHz tone through every supported conversion keeps its level and
// frequency; what is left after removing it (images, distortion) is small.
TEST(VpbResamp, ToneKeepsLevelAndFrequency) {
  const int32_t rates[] = {8000, 16000, 24000, 32000, 48000};
  for (int32_t in_rate : rates) {
    for (int32_t out_rate : rates) {
      if (in_rate == out_rate) continue;
      // A frame is 20 ms at the input rate, for example 160 samples at 8000 Hz, so the one-second
      // tone is exactly 50 frames and nothing is dropped.
      Converter cv(in_rate, out_rate, in_rate / 50);
      const std::vector<int16_t> x = vpb_test::Tone(in_rate, 1000, in_rate, 10000);
      const std::vector<int16_t> y = cv.Run(x);
      // Only the second half of the output is measured, which keeps the start of the filters out
      // of the level.
      const int32_t from = (int32_t)y.size() / 2, to = (int32_t)y.size();
      const double in_db = ToneDb(x, 1000, in_rate, in_rate / 2, in_rate);
      const double out_db = ToneDb(y, 1000, out_rate, from, to);
      EXPECT_NEAR(out_db, in_db, 1.0) << in_rate << " -> " << out_rate;
      const double total_db = vpb_test::RmsDb(y, from, to) + 3.0103;  // a tone's peak over RMS
      // Powers subtract, decibels do not, so both levels go back to power first. With a total of 0
      // dB and a tone of -0.0043 dB the rest is about -30 dB, right at the limit below. The 1e-20
      // keeps the logarithm off zero when the two are equal.
      const double rest =
          10 * std::log10(std::pow(10, total_db / 10) - std::pow(10, out_db / 10) + 1e-20);
      std::printf("converter %5d -> %5d Hz: 1 kHz tone %+.2f dB, rest %.1f dB below it\n", in_rate,
                  out_rate, out_db - in_db, out_db - rest);
      EXPECT_GT(out_db - rest, 30.0) << in_rate << " -> " << out_rate;
    }
  }
}

TEST(VpbResamp, UpAndDownAgainKeepsTheTone) {
  // The output frame of the first converter, 320 samples, is the input frame of the second, so
  // 16000 samples return as 16000.
  Converter up(8000, 16000, 160), down(16000, 8000, 320);
  const std::vector<int16_t> x = vpb_test::Tone(16000, 1000, 8000, 12000);
  const std::vector<int16_t> y = down.Run(up.Run(x));
  ASSERT_EQ(y.size(), x.size());
  EXPECT_NEAR(ToneDb(y, 1000, 8000, 8000, 16000), ToneDb(x, 1000, 8000, 8000, 16000), 1.0);
  // The frequency: the tone at 1 kHz holds nearly all the power, 1.05 kHz none.
  EXPECT_LT(ToneDb(y, 1050, 8000, 8000, 16000), ToneDb(y, 1000, 8000, 8000, 16000) - 30);
}

// Beside sox's `rate` on the same 1 kHz tone (both rendered by sox at build
// time): level, THD+N and, going up, the first image at the input rate less
// 1 kHz, printed to the test log. The converter keeps the level of sox's
// within 1 dB; its rest and images stay 30 dB below the tone.
TEST(VpbResamp, BesideSoxOnTheSameTone) {
  const int32_t rates[] = {8000, 16000, 32000, 48000};
  for (int32_t in_rate : rates) {
    vpb_test::Wav tone;
    ASSERT_TRUE(vpb_test::ReadRenderedWav("tone1k_" + std::to_string(in_rate) + ".wav", &tone));
    for (int32_t out_rate : rates) {
      if (in_rate == out_rate) continue;
      vpb_test::Wav peer;
      ASSERT_TRUE(vpb_test::ReadRenderedWav(
          "tone1k_" + std::to_string(in_rate) + "_sox_" + std::to_string(out_rate) + ".wav",
          &peer));
      ASSERT_EQ(peer.rate, out_rate);
      Converter cv(in_rate, out_rate, in_rate / 50);
      const std::vector<int16_t> y = cv.Run(tone.samples);
      // From the middle on, both converters have settled; sox's file ends
      // with its filter's tail after the tone, which is left out.
      const int32_t from = (int32_t)y.size() / 2, to = (int32_t)y.size();
      // The peer has its own length, so it gets its own window, from the middle to nine tenths of
      // the file. Levels are averages over the window, so the two windows need not match.
      const int32_t pfrom = (int32_t)peer.samples.size() / 2;
      const int32_t pto = (int32_t)peer.samples.size() * 9 / 10;
      const double level = ToneDb(y, 1000, out_rate, from, to);
      const double peer_level = ToneDb(peer.samples, 1000, out_rate, pfrom, pto);
      const double thdn = vpb_test::ThdnDb(y, 1000, out_rate, from, to);
      const double peer_thdn = vpb_test::ThdnDb(peer.samples, 1000, out_rate, pfrom, pto);
      std::printf("%5d -> %5d Hz: level %+.2f dB (sox %+.2f), THD+N %.1f dB (sox %.1f)", in_rate,
                  out_rate, level, peer_level, thdn, peer_thdn);
      EXPECT_NEAR(level, peer_level, 1.0) << in_rate << " -> " << out_rate;
      EXPECT_LT(thdn, -30.0) << in_rate << " -> " << out_rate;
      // Raising the rate is what leaves room for an image above the input's band: from 8000 Hz the
      // 1 kHz tone has its first image at 7000 Hz, which a 16000 Hz output can hold. Both images
      // are taken relative to their own tone.
      if (out_rate > in_rate) {
        const double image = in_rate - 1000.0;
        const double ours = ToneDb(y, image, out_rate, from, to) - level;
        const double theirs = ToneDb(peer.samples, image, out_rate, pfrom, pto) - peer_level;
        std::printf(", image at %.0f Hz %.1f dB (sox %.1f)", image, ours, theirs);
        EXPECT_LT(ours, -30.0) << in_rate << " -> " << out_rate;
      }
      // Ends the log line started above, whether or not the image part was added.
      std::printf("\n");
    }
  }
}

// Adds 7 and clears the low three bits, so 1544 stays 1544 and 1545 becomes 1552.
int32_t Round8(int32_t v) { return (v + 7) & ~7; }

TEST(VpbDualrate, SizeOfThreeNearAndOneReference) {
  vpb_resamp_state_t a{}, b{};
  int32_t len, sa, sb;
  vpb_resamp_config(&a, 8000, 16000, 16, 160, &len);
  vpb_resamp_config(&b, 16000, 8000, 16, 320, &len);
  vpb_resamp_get_mem_size(&a, &sa);
  vpb_resamp_get_mem_size(&b, &sb);
  sa = Round8(sa);
  sb = Round8(sb);
  // Mode 0 touches no memory.
  std::vector<uint8_t> guard(64, 0x5A);
  vpb_dualrate_alloc_t alloc{guard.data(), nullptr};
  // Each near channel takes both converters and 976 bytes, each reference channel sa + 648, and
  // one more sb and 1600 bytes come once. Both converters need 1544 here, so 3 * 4064 + 2192 +
  // 3144 = 17528.
  const int32_t want = 3 * (sa + sb + 976) + sa + 648 + sb + 1600;
  EXPECT_EQ(vpb_dualrate_layout(&alloc, 3, 0, 1, 0), want);
  EXPECT_EQ(want, 17528);
  EXPECT_EQ(alloc.bump, guard.data());
  EXPECT_EQ(alloc.bridge, nullptr);
  for (uint8_t v : guard) ASSERT_EQ(v, 0x5A);
  // No reference channels when ref_end <= ref_first.
  EXPECT_EQ(vpb_dualrate_layout(&alloc, 2, 1, 1, 0), 2 * (sa + sb + 976) + sb + 1600);
}

// Asks for the size with mode 0, then lays the same channels out with mode 1; both calls must
// return the same total, since a caller allocates from the first and fills with the second.
TEST(VpbDualrate, LayoutTakesExactlyTheSizeAndRuns) {
  struct Case {
    int32_t near, ref_first, ref_end;
  } const cases[] = {{3, 0, 1}, {1, 1, 2}, {4, 0, 2}, {2, 0, 0}};
  for (const Case& c : cases) {
    vpb_dualrate_alloc_t alloc{nullptr, nullptr};
    const int32_t total = vpb_dualrate_layout(&alloc, c.near, c.ref_first, c.ref_end, 0);
    std::vector<uint64_t> memory(total / 8 + 2, 0xA5A5A5A5A5A5A5A5ull);
    uint8_t* base = reinterpret_cast<uint8_t*>(memory.data());
    // The layout hands out memory from bump and moves it forward, so it must point at the block
    // before the mode 1 call and ends exactly total bytes further on.
    alloc.bump = base;
    ASSERT_EQ(vpb_dualrate_layout(&alloc, c.near, c.ref_first, c.ref_end, 1), total);
    EXPECT_EQ(alloc.bump, base + total) << c.near;
    EXPECT_EQ(memory.back(), 0xA5A5A5A5A5A5A5A5ull);  // nothing written past the end
    const vpb_dualrate_t* br = alloc.bridge;
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(br), base);
    for (int32_t r = 0; r < 2; ++r) {
      // Reference channel r uses slot 4 + r for its converter and 14 + r for its buffer, after the
      // near channels' slots. With the range 1 to 2 only r = 1 is set and the slots for r = 0 stay
      // null.
      const bool used = r >= c.ref_first && r < c.ref_end;
      EXPECT_EQ(br->mem_a[4 + r] != nullptr, used) << r;
      EXPECT_EQ(br->buf648[14 + r] != nullptr, used) << r;
    }
    // These are present in all four cases, even with no reference channel, as the single sb in the
    // size shows.
    EXPECT_NE(br->mem_b[4], nullptr);
    EXPECT_NE(br->buf328_last[1], nullptr);
    // Each near channel's converters run from the laid-out memory.
    const std::vector<int16_t> x = vpb_test::Tone(160, 500, 8000, 8000);
    std::vector<int16_t> wide(320), narrow(160);
    // The channels share the two configurations and differ only in their memory. Each frame goes
    // up to 320 samples and back down to 160.
    for (int32_t i = 0; i < c.near; ++i) {
      EXPECT_EQ(vpb_resamp_process(&br->cfg_a, br->mem_a[i], x.data(), 160, wide.data(), 320), 0);
      EXPECT_EQ(vpb_resamp_process(&br->cfg_b, br->mem_b[i], wide.data(), 320, narrow.data(), 160),
                0);
    }
  }
  // More channels than the record has converter slots for are refused.
  std::vector<uint64_t> memory(4096);
  vpb_dualrate_alloc_t alloc{reinterpret_cast<uint8_t*>(memory.data()), nullptr};
  EXPECT_EQ(vpb_dualrate_layout(&alloc, 5, 0, 0, 1), -1);
  EXPECT_EQ(vpb_dualrate_layout(&alloc, 1, 0, 3, 1), -1);
}

}  // namespace
