// The neural feature extractor on silence and on a tone.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "efnn_feat.h"

namespace {

struct Extractor {
  Extractor() {
    const efnn_feat_spec_t spec = {160, 320};
    uint32_t size = 0;
    EXPECT_EQ(efnn_feat_get_mem_size(&spec, &size), 0);
    EXPECT_EQ(size, 7416u);
    mem.assign(size / 8, 0);
    EXPECT_EQ(efnn_feat_init(&rec, &spec, mem.data()), 0);
  }
  efnn_feat_t rec;
  std::vector<uint64_t> mem;
};

TEST(EfnnFeat, SilenceGivesTheFloorMagnitudeAndSettles) {
  Extractor x;
  const std::vector<int16_t> silence(160, 0);
  ASSERT_EQ(efnn_feat_process(&x.rec, silence.data()), 0);
  for (int k = 0; k <= 160; ++k) ASSERT_EQ(x.rec.mags[k], 13422) << k;
  // First frame: each mean is one fortieth of 13422 x pi / 20 (Q27 scale kept).
  for (int k = 1; k <= 160; ++k) ASSERT_NEAR(x.rec.means[k], 13422 * M_PI / 20 / 40, 1.0) << k;
  std::vector<int16_t> last;
  for (int i = 0; i < 400; ++i) {
    last.assign(x.rec.features, x.rec.features + 160);
    ASSERT_EQ(efnn_feat_process(&x.rec, silence.data()), 0);
  }
  EXPECT_EQ(std::vector<int16_t>(x.rec.features, x.rec.features + 160), last);
  EXPECT_EQ(x.rec.frames, 401u);
}

TEST(EfnnFeat, RefusesAWrongFrameLength) {
  Extractor x;
  x.rec.frame_len = 321;
  std::vector<int16_t> tone(160, 1000);
  for (int i = 0; i < 160; ++i) x.rec.features[i] = 77;
  EXPECT_EQ(efnn_feat_process(&x.rec, tone.data()), 5);
  for (int i = 0; i < 160; ++i) ASSERT_EQ(x.rec.features[i], 77);
  EXPECT_EQ(x.rec.frames, 0u);
  EXPECT_EQ(efnn_feat_process(nullptr, tone.data()), 4);
}

// A 1 kHz tone at 16 kHz stands out in its bin (k = 20 of 320 points) over
// the bins far from it, and the high-pass keeps a 30 Hz hum out.
TEST(EfnnFeat, ToneLandsInItsBin) {
  Extractor x;
  std::vector<int16_t> block(160);
  for (int f = 0; f < 10; ++f) {
    for (int i = 0; i < 160; ++i) {
      const double t = (f * 160 + i) / 16000.0;
      block[i] = static_cast<int16_t>(
          std::lround(8000 * std::sin(2 * M_PI * 1000 * t) + 8000 * std::sin(2 * M_PI * 30 * t)));
    }
    ASSERT_EQ(efnn_feat_process(&x.rec, block.data()), 0);
  }
  EXPECT_GT(x.rec.mags[20], 20 * x.rec.mags[100]);
  EXPECT_GT(x.rec.mags[20], 20 * x.rec.mags[1]);
  EXPECT_GT(x.rec.features[19], x.rec.features[99]);
}

}  // namespace
