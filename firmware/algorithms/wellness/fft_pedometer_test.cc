#include <cmath>

#include "fft_pedometer.h"
#include "gtest/gtest.h"

namespace {

// 256 samples at 20 Hz of a z oscillation at `hz` (and x at half of it).
int Feed(fft_pedometer_t* p, double hz, double amp, uint32_t* n) {
  int computed = 0;
  for (int i = 0; i < FFT_PED_N; ++i, ++*n) {
    double t = *n / 20.0;
    computed += txalg_fft_pedometer_add_z_and_x_axis_samples(
        p, static_cast<int16_t>(amp * std::sin(2 * M_PI * hz * t)),
        static_cast<int16_t>(0.5 * amp * std::sin(M_PI * hz * t) +
                             0.4 * amp * std::sin(2 * M_PI * hz * t)));
  }
  return computed;
}

TEST(WellnessFftPedometerTest, CleanWalkGivesItsStepRate) {
  fft_pedometer_t p;
  txalg_fft_pedometer_init(&p);
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Feed(&p, 2.0, 4000, &n), 1);
  EXPECT_EQ(Feed(&p, 2.0, 4000, &n), 0);  // at most four a minute
  EXPECT_EQ(txalg_fft_pedometer_clean_mask(&p), 15);
  EXPECT_NEAR(txalg_fft_pedometer_get_fft_steps_this_epoch(&p), 120.0, 5.0);
}

TEST(WellnessFftPedometerTest, FewerThanThreeCleanFftsGiveNoSteps) {
  fft_pedometer_t p;
  txalg_fft_pedometer_init(&p);
  uint32_t n = 0;
  Feed(&p, 2.0, 4000, &n);
  Feed(&p, 2.0, 4000, &n);
  Feed(&p, 2.0, 0, &n);     // rest: no peak
  Feed(&p, 0.2, 4000, &n);  // below the band
  EXPECT_EQ(txalg_fft_pedometer_clean_mask(&p), 3);
  EXPECT_EQ(txalg_fft_pedometer_get_fft_steps_this_epoch(&p), 0u);
  txalg_fft_pedometer_reset_num_ffts_this_minute(&p);
  EXPECT_EQ(Feed(&p, 2.0, 4000, &n), 1);
}

}  // namespace
