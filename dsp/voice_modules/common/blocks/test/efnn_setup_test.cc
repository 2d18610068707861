// Tonal stage memory, state and set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "efnn_tonal.h"
#include "vx_compat.h"

namespace {

// The block for ring length n: the state record (96 bytes on the 32-bit DSP),
// 2n peak records, n pitch, regeneration and frame records, n work blocks and
// the instance's own record.
constexpr int32_t kState = sizeof(void*) == 4 ? 96 : (sizeof(efnn_tonal_state_t) + 7) & ~7;
// Each ring slot adds 5584 bytes to the fixed kState + 24, so on the DSP Bytes(2) = 96 + 11168 +
// 24 = 11288. Every term is a multiple of 8, which lets the tests below divide Bytes(2) by 8 to
// size their uint64_t vectors without a remainder.
constexpr int32_t Bytes(int32_t n) {
  return kState + 2 * 768 * n + 112 * n + 584 * n + 24 * n + 3328 * n + 24;
}
static_assert(sizeof(void*) != 4 || Bytes(2) == 11288, "N = 2 on the DSP");
static_assert(sizeof(void*) != 4 || Bytes(1) == 5704, "N = 1 on the DSP");

efnn_tonal_cfg_t Defaults() {
  efnn_tonal_cfg_t cfg;
  efnn_tonal_cfg_defaults(&cfg);
  return cfg;
}

TEST(EfnnSetup, RefusedAndNullConfigurations) {
  EXPECT_EQ(efnn_tonal_init(nullptr, nullptr, 0), -1);
  struct Case {
    int16_t ring, peaks;
    int32_t want;
  };
  // A null block turns the call into a size query, so accepted settings return the byte count and
  // refused ones -100. Ring lengths 1 and 2 pass, while 0, 3 and -1 do not; 41 peaks is one too
  // many, but 0 peaks is valid and leaves the size unchanged.
  for (const Case& c : {Case{0, 40, -100}, Case{3, 40, -100}, Case{-1, 40, -100}, Case{2, 41, -100},
                        Case{1, 40, Bytes(1)}, Case{2, 0, Bytes(2)}}) {
    efnn_tonal_cfg_t cfg = Defaults();
    cfg.ring_len = c.ring;
    cfg.peak_max = c.peaks;
    EXPECT_EQ(efnn_tonal_init(&cfg, nullptr, 0), c.want) << c.ring << " " << c.peaks;
  }
}

TEST(EfnnSetup, ShortBlockWritesNothing) {
  const efnn_tonal_cfg_t cfg = Defaults();
  const int32_t size = efnn_tonal_init(&cfg, nullptr, 0);
  ASSERT_EQ(size, Bytes(2));  // 96 + 1536 + 1536 + 224 + 1168 + 48 + 6656 + 24
  // One word more than the block needs, all set to a pattern, so a write inside the block or just
  // past its end shows up. Offering size - 1 bytes must return the needed size, as a query does.
  std::vector<uint64_t> block(size / 8 + 1, 0xABABABABABABABABull);
  EXPECT_EQ(efnn_tonal_init(&cfg, block.data(), size - 1), size);
  for (uint64_t w : block) ASSERT_EQ(w, 0xABABABABABABABABull);
}

TEST(EfnnSetup, DefaultStateAndLayout) {
  for (int16_t ring : {1, 2}) {
    efnn_tonal_cfg_t cfg = Defaults();
    cfg.ring_len = ring;
    const int32_t size = efnn_tonal_init(&cfg, nullptr, 0);
    std::vector<uint64_t> block(size / 8, 0x5555555555555555ull);
    ASSERT_EQ(efnn_tonal_init(&cfg, block.data(), size), 0);
    const auto* st = reinterpret_cast<const efnn_tonal_state_t*>(block.data());
    const uint8_t* base = reinterpret_cast<const uint8_t*>(block.data());
    const auto at = [&](const void* p) { return static_cast<const uint8_t*>(p) - base; };
    // The pieces lie end to end in a fixed order, each scaled by the ring length. With a 96-byte
    // state and ring 2 the offsets are 96, 1632, 3168, 3392, 4560 and 4608; the instance record
    // starts at 11264 and ends the block at 11288.
    EXPECT_EQ(at(st->peaks), kState);
    EXPECT_EQ(at(st->peaks2), kState + 768 * ring);
    EXPECT_EQ(at(st->pitch), kState + 2 * 768 * ring);
    EXPECT_EQ(at(st->regen), kState + (2 * 768 + 112) * ring);
    EXPECT_EQ(at(st->frames), kState + (2 * 768 + 112 + 584) * ring);
    EXPECT_EQ(at(st->work), kState + (2 * 768 + 112 + 584 + 24) * ring);
    EXPECT_EQ(at(st->instance), at(st->work) + 3328 * ring);
    EXPECT_EQ(at(st->instance) + EFNN_TONAL_INSTANCE_BYTES, size);
    EXPECT_EQ(st->count, ring);
    EXPECT_EQ(st->cur, 0);
    EXPECT_EQ(st->prev, ring - 1);
    EXPECT_EQ(st->lag_min, 27);
    EXPECT_EQ(st->lag_max, 123);
    EXPECT_EQ(st->lim.band_edge, 13312);
    EXPECT_EQ(st->lim.cut_gain, 32767);
    EXPECT_EQ(st->lim.lim_gain, 32768);
    EXPECT_EQ(st->frame_no, 0);
    for (int i = 0; i < ring; ++i) {
      int32_t level = 0;
      // Each 24-byte frame record starts with its level. The loop covers every slot, so seeding
      // only the current one would fail with ring 2.
      std::memcpy(&level, static_cast<const uint8_t*>(st->frames) + 24 * i, 4);
      EXPECT_EQ(level, 327680);
    }
    // Everything past the state record starts cleared except the levels.
    const uint8_t* work = static_cast<const uint8_t*>(st->work);
    for (int i = 0; i < 3328 * ring; ++i) ASSERT_EQ(work[i], 0) << i;
  }
}

TEST(EfnnSetup, LagRangeAndBandEdge) {
  struct Case {
    int16_t f_low, f_high;
    int32_t want;
  };
  // 65536 / 471 = 139.1: a span of exactly 112 lags; 65536 / 470 = 139.4
  // still; 65536 / 400 = 163.8 is too wide; a lowest pitch above the highest
  // turns the range negative.
  for (const Case& c : {Case{471, 2458, 0}, Case{400, 2458, -100}, Case{3000, 2458, -100}}) {
    // The upper pitch gives 65536 / 2458 = 26.7, lag 27. The spans are then 139 - 27 = 112, 164 -
    // 27 = 137 and 22 - 27 = -5, and only the first is accepted.
    efnn_tonal_cfg_t cfg = Defaults();
    cfg.pitch_f_low = c.f_low;
    cfg.pitch_f_high = c.f_high;
    std::vector<uint64_t> block(Bytes(2) / 8);
    EXPECT_EQ(efnn_tonal_init(&cfg, block.data(), Bytes(2)), c.want) << c.f_low;
  }
  efnn_tonal_cfg_t cfg = Defaults();
  efnn_tonal_limiter_t lim = {0, 0, 0};
  // raw points into cfg itself, so changing cfg.fft_len between the calls is enough for them to
  // see the new value. The 8 and 140 are byte positions in the record, so moving its fields would
  // break these calls.
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&cfg);
  cfg.fft_len = 0;
  EXPECT_EQ(efnn_tonal_setup_luts(raw + 8, raw + 140, &lim, cfg.pitch_f_low), 0);
  EXPECT_EQ(lim.band_edge, 12288 + 32);
  cfg.fft_len = 256;
  efnn_tonal_setup_luts(raw + 8, raw + 140, &lim, cfg.pitch_f_low);
  EXPECT_EQ(lim.band_edge, 12288 + 2048);
  EXPECT_EQ(lim.cut_gain, 32767);
  EXPECT_EQ(lim.lim_gain, 32768);
}

TEST(EfnnSetup, LookupScalesBelongToEachTuning) {
  const efnn_tonal_cfg_t a = Defaults();
  efnn_tonal_cfg_t b = Defaults();
  b.notch_width = 2 * a.notch_width;
  b.mask_window = 6554;
  efnn_tonal_scales_t sa, sb;
  // The scales of a are taken before b is set up and again afterwards, so tables shared between
  // tunings would show as a difference.
  efnn_tonal_scales(&a, &sa);
  std::vector<uint64_t> block(Bytes(2) / 8);
  ASSERT_EQ(efnn_tonal_init(&b, block.data(), Bytes(2)), 0);
  efnn_tonal_scales(&b, &sb);
  efnn_tonal_scales_t again;
  efnn_tonal_scales(&a, &again);  // a later set-up leaves another tuning's scales alone
  EXPECT_EQ(std::memcmp(&sa, &again, sizeof(sa)), 0);
  // The expected divisors are 125829 >> 1 = 62914 for a and, with the width doubled before the
  // shift, 251658 >> 1 = 125829 for b. Halving first would give 125828 and miss by about 1100, far
  // beyond the tolerance of 2.
  EXPECT_NEAR(sa.notch, std::ldexp(1.0, 44) / (125829 >> 1), 2);
  EXPECT_NEAR(sa.decay_b, std::ldexp(1.0, 37) / 3277, 2);
  EXPECT_NEAR(sa.decay_a, 1024.0 * 532 * 32768 / 3277, 2);
  EXPECT_NEAR(sb.notch, std::ldexp(1.0, 44) / 125829, 2);
  EXPECT_NEAR(sb.decay_b, sa.decay_b / 2.0, 2);
}

TEST(EfnnSetup, EachInstanceOwnsItsNoiseGenerator) {
  const efnn_tonal_cfg_t cfg = Defaults();
  std::vector<uint64_t> a(Bytes(2) / 8), b(Bytes(2) / 8);
  ASSERT_EQ(efnn_tonal_init(&cfg, a.data(), Bytes(2)), 0);
  ASSERT_EQ(efnn_tonal_init(&cfg, b.data(), Bytes(2)), 0);
  auto* sa = reinterpret_cast<efnn_tonal_state_t*>(a.data());
  auto* sb = reinterpret_cast<efnn_tonal_state_t*>(b.data());
  // The record is the last piece of the block.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(sa->instance),
            reinterpret_cast<uint8_t*>(a.data()) + Bytes(2) - EFNN_TONAL_INSTANCE_BYTES);
  efnn_noise_state_t start;
  efnn_noise_state_init(&start);
  EXPECT_EQ(std::memcmp(&sa->instance->noise, &start, sizeof(start)), 0);
  // Drawing from one instance leaves the other's sequence where it was.
  int16_t x[64], y[64], z[64];
  // The second draw overwrites x, which ends with samples 65 to 128 of a's sequence, while y and z
  // hold the first 64 of b's and of a fresh generator. y equal to z shows that b had not advanced;
  // x unlike y shows that a had.
  efnn_noise_fill(x, 64, &sa->instance->noise);
  efnn_noise_fill(x, 64, &sa->instance->noise);
  efnn_noise_fill(y, 64, &sb->instance->noise);
  efnn_noise_fill(z, 64, &start);
  EXPECT_EQ(std::memcmp(y, z, sizeof(y)), 0);
  EXPECT_NE(std::memcmp(x, y, sizeof(y)), 0);
}

TEST(EfnnSetup, TheEfSetUpsNameIsTheSameRoutine) {
  static_assert(sizeof(ef_bit29_block_cfg_t) == 154 * sizeof(int16_t), "bit-29 block record");
  // Equal addresses mean one function under two names; a wrapper that merely forwarded the call
  // would fail here.
  EXPECT_EQ(&ef_bit29_block_init, &efnn_tonal_init);
  const efnn_tonal_cfg_t cfg = Defaults();
  EXPECT_EQ(ef_bit29_block_init(&cfg, nullptr, 0), Bytes(2));
}

}  // namespace
