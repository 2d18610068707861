// What the suppression blocks reach together: read speech in white noise and
// in babble at 5 dB SNR, 16 kHz, through the test suppressor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "voice/vx_signal_kit.h"
#include "voice/vx_test_suppressor.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace kit = vx::kit;

// Runs noisy read speech through a suppressor and holds the result to limits on noise reduction,
// speech level, clipping and residual shape. The helper builds the scene, processes it and
// measures it with the suppressor's delay; the test then applies the limits.
kit::SuppressionMeasure Suppress(const std::vector<double>& noise, kit::TestSuppressor& s,
                                 const char* name) {
  const kit::NoisySpeech scene = kit::NoisySpeechScene(noise);
  EXPECT_GT(scene.mix.size(), 16000u * 3) << "no rendered speech";
  const kit::SuppressionMeasure m =
      kit::MeasureSuppression(scene, s.Process(scene.mix), kit::TestSuppressor::kDelay);
  std::printf(
      "%s: noise lowered by %.1f dB (%d segments), speech %+.1f dB from clean (%d segments), "
      "residual noise shape within %.1f dB per band\n",
      name, m.noise_drop_db, (int)m.noise_segments, m.speech_diff_db, (int)m.speech_segments,
      m.shape_db);
  return m;
}

TEST(TestSuppressor, SpeechInWhiteNoiseAndBabble) {
  // Sixteen seconds, because the mix is cut to the shorter signal and shorter noise could cut off
  // the sentence.
  const int32_t n = 16000 * 16;
  struct Case {
    const char* name;
    std::vector<double> noise;
  } cases[] = {{"white", kit::WhiteNoise(n, 11)}, {"babble", kit::Babble(n, 16000, 12)}};
  for (const Case& c : cases) {
    // A new suppressor for each case, so that what it learned from white noise does not carry over
    // into babble.
    kit::TestSuppressor s;
    const kit::SuppressionMeasure m = Suppress(c.noise, s, c.name);
    EXPECT_GE(m.noise_drop_db, 10.0) << c.name;
    EXPECT_LE(std::fabs(m.speech_diff_db), 3.0) << c.name;
    EXPECT_EQ(m.clipped, 0) << c.name;
    EXPECT_LE(m.shape_db, 3.0) << c.name;  // the residual keeps the noise's spectral shape
  }
}

}  // namespace
