// Output spectrum shaping: level floor with hold, the low-band notch and the
// magnitude-limited scaled addition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "efnn_speech.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

namespace {

TEST(EfnnShaping, FloorFollowsTheMinimumAndHolds) {
  efnn_shaping_params_t p{16384, 3, 0, 0, 0};
  efnn_shaping_t st{};
  st.floor_level = 50000;
  const int32_t quiet_lo[3] = {1000, 20000, 10};  // c / a small: floor drops to b at once
  efnn_level_floor(&p, &st, quiet_lo);
  EXPECT_EQ(st.floor_level, 20000);
  // The gap is 20000 - 120000 = -100000 and 32439 / 32768 of it stays, -98996 after rounding down,
  // so the floor climbs by 1004 to 21004.
  const int32_t rise[3] = {1000, 120000, 10};  // rises by 1 % of the gap
  efnn_level_floor(&p, &st, rise);
  EXPECT_EQ(st.floor_level, 120000 + (int32_t)std::floor(-100000.0 * 32439 / 32768));
  const int32_t loud[3] = {1000, 5000, 100000};  // high ratio: hold armed
  efnn_level_floor(&p, &st, loud);
  const int32_t held = st.floor_level;
  EXPECT_EQ(st.floor_hold_left, 3);
  const int32_t below[3] = {1000, 10, 10};
  // The hold count of 3 covers exactly three calls, even though b = 10 lies far below the floor;
  // the fourth call takes the drop.
  for (int i = 0; i < 3; ++i) {
    efnn_level_floor(&p, &st, below);
    EXPECT_EQ(st.floor_level, held) << i;  // untouched during the hold
  }
  efnn_level_floor(&p, &st, below);
  EXPECT_EQ(st.floor_level, 10);
  EXPECT_EQ(st.level_amp, vxf_sat16(vx_sqrt_q32(20, 0, 16)));
}

TEST(EfnnShaping, NotchLowersASteadyToneAndNothingOutsideItsBand) {
  for (int bins : {129, 257}) {
    std::vector<int32_t> spec(bins), power(bins), out(bins);
    for (int k = 0; k < bins; ++k) {
      const int16_t re = (int16_t)(300 + 7 * (k % 5)), im = (int16_t)(-200 + 3 * (k % 7));
      spec[k] = vxf_pack16(re, im);
    }
    // Bin 40 of 257 and bin 20 of 129 sit at the same fraction of the spectrum, inside both notch
    // ranges checked below. At magnitude 21932 the tone stands about 35 dB above its neighbours,
    // which range from 351 to 384.
    const int tone = bins == 257 ? 40 : 20;
    spec[tone] = vxf_pack16(20000, -9000);
    for (int k = 0; k < bins; ++k) {
      // The squares are summed in 64 bits because two components of -32768 give 2^31, one past
      // int32_t; the halving brings that back into range.
      const int64_t re = vxf_re16(spec[k]), im = vxf_im16(spec[k]);
      power[k] = (int32_t)((re * re + im * im) >> 1);
    }
    // Starting from a copy lets the comparison outside the band hold whether the notch copies
    // those bins or leaves them alone.
    out = spec;
    efnn_shaping_params_t p{0, 0, 8192, 0, 0};
    efnn_tonal_notch(&p, power.data(), spec.data(), out.data(), bins, 0);
    const int start = bins == 257 ? 6 : 3, end = bins == 257 ? 95 : 47;
    for (int k = 0; k < bins; ++k) {
      if (k < start || k > end) {
        EXPECT_EQ(out[k], spec[k]) << k;
      }
    }
    const double before = std::hypot(vxf_re16(spec[tone]), vxf_im16(spec[tone]));
    const double after = std::hypot(vxf_re16(out[tone]), vxf_im16(out[tone]));
    EXPECT_GE(20 * std::log10(before / after), 10.0) << bins;
    std::vector<int32_t> skipped = spec;
    efnn_tonal_notch(&p, power.data(), spec.data(), skipped.data(), bins, 1);
    EXPECT_EQ(skipped, spec);
  }
}

TEST(EfnnShaping, ZeroAddedBinGivesZeroOutput) {
  efnn_shaping_params_t p{0, 0, 0, 1000, 16384};
  efnn_shaping_t st{};
  st.bins = 4;
  st.floor_amp = 100;
  const int32_t ref[4] = {vxf_pack16(1000, -500), vxf_pack16(3, 4), vxf_pack16(-7, 0),
                          vxf_pack16(100, 100)};
  const int32_t add[4] = {0, vxf_pack16(300, 400), 0, vxf_pack16(100, 100)};
  // The -1 fill shows that the zeros are written, not left over; ref[2] is non-zero, so its zero
  // comes from add.
  int32_t out[4] = {-1, -1, -1, -1};
  efnn_scaled_add(&p, &st, ref, add, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 0);
  // Each result bin is limited to the added bin's magnitude.
  for (int k : {1, 3}) {
    EXPECT_LE(std::hypot(vxf_re16(out[k]), vxf_im16(out[k])),
              std::hypot(vxf_re16(add[k]), vxf_im16(add[k])) + 1.5)
        << k;
  }
  // In place.
  int32_t io[4] = {ref[0], ref[1], ref[2], ref[3]};
  // A second state with the same starting values keeps anything the first call changed out of the
  // in-place run, where each ref bin has to be read before its output overwrites it.
  efnn_shaping_t st2{};
  st2.bins = 4;
  st2.floor_amp = 100;
  efnn_scaled_add(&p, &st2, io, add, io);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(io[k], out[k]);
}

}  // namespace
