// The BS tests' two-talker scene: two microphones, the far end's echo, a
// talker, an interfering talker and diffuse noise, one after the other; and
// the direction settings (block 6) for its array.
#ifndef VOICE_BS_TALKER_SCENE_H_
#define VOICE_BS_TALKER_SCENE_H_

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "voice/vx_library_fixture.h"
#include "voice/vx_signal_kit.h"

namespace bs_test {

// Two microphones kSpacing apart along x: diffuse noise 30 dB under the talkers
// throughout; the far end alone through the room onto both microphones
// (from 180 degrees), then the talker alone from 0 degrees, then an
// interfering talker alone from 90 degrees, as loud, then the noise alone.
// The microphones' distance, and the direction estimator's spacing word for
// it: its default, 18350, is that of 2.65 cm.
inline constexpr double kSpacing = 0.04;
inline constexpr int16_t kSpacingWord = static_cast<int16_t>(18350 * kSpacing / 0.0265 + 0.5);

struct TalkerScene {
  int32_t rate = 0;
  std::vector<int16_t> mic[2], far;
  // Segment starts: far end, talker, interferer, noise alone, end.
  int32_t far_at = 0, talker_at = 0, interferer_at = 0, noise_at = 0, total = 0;
};

inline TalkerScene MakeTalkerScene(int32_t rate) {
  TalkerScene s;
  s.rate = rate;
  s.far_at = rate;
  s.talker_at = rate * 7 / 2;
  s.interferer_at = rate * 6;
  s.noise_at = rate * 17 / 2;
  s.total = rate * 10;
  const double half = kSpacing / 2;
  const std::vector<std::pair<double, double>> mics = {{-half, 0.0}, {half, 0.0}};
  const std::vector<int16_t> talker = vx::kit::RenderedSpeech("male", rate);
  const std::vector<int16_t> other = vx::kit::RenderedSpeech("female", rate);
  const std::vector<int16_t> far = vx::kit::RenderedSpeech("male_high", rate);
  if (talker.empty() || other.empty() || far.empty()) return s;
  std::vector<int16_t> t(static_cast<size_t>(s.total), 0), o = t, f = t;
  const int32_t skip = rate / 2;  // into each sentence
  for (int32_t i = s.talker_at; i < s.interferer_at; ++i) t[i] = talker[skip + i - s.talker_at];
  for (int32_t i = s.interferer_at; i < s.noise_at; ++i) o[i] = other[skip + i - s.interferer_at];
  for (int32_t i = s.far_at; i < s.talker_at; ++i) f[i] = far[skip + i - s.far_at];
  const std::vector<int16_t> echo =
      vx::kit::Convolve(f, vx::kit::DecayingResponse(rate / 40, 11, 0.5, rate / 250.0));
  const auto tm = vx::kit::OntoMics(t, rate, 0, mics);
  const auto om = vx::kit::OntoMics(o, rate, 90, mics);
  const auto em = vx::kit::OntoMics(echo, rate, 180, mics);
  double power = 0;
  for (int32_t i = s.talker_at; i < s.interferer_at; ++i) power += static_cast<double>(t[i]) * t[i];
  const double rms = std::sqrt(power / (s.interferer_at - s.talker_at));
  const auto nm = vx::kit::DiffuseNoise(s.total, rate, mics, rms * 0.0316, 5);  // 30 dB under
  for (int32_t c = 0; c < 2; ++c) {
    s.mic[c].resize(static_cast<size_t>(s.total));
    for (int32_t i = 0; i < s.total; ++i) {
      s.mic[c][i] = vx::kit::Clip(static_cast<double>(tm[c][i]) + om[c][i] + em[c][i] + nm[c][i]);
    }
  }
  s.far = f;
  return s;
}

// Block 6 (the direction settings, as read back with id 7) for the scene:
// the hold detector on, the first direction window weighting the gains'
// time smoothing, the spacing word for the array, the active
// configuration's pair the two microphones (the default's names
// microphones 3 and 0, which two microphones do not have, and scores
// nothing), and only the sector of the talker enabled.
inline void TuneForTalkerScene(std::vector<uint8_t>* b6) {
  using vx_test::Rd16;
  using vx_test::Rd32;
  using vx_test::Wr16;
  using vx_test::Wr32;
  Wr32(b6, 644, Rd32(*b6, 644) | (1 << 6));
  Wr32(b6, 340, Rd32(*b6, 340) | (1 << 3));
  Wr16(b6, 716, kSpacingWord);
  Wr16(b6, 724, static_cast<int16_t>(Rd16(*b6, 720)));  // its exponent
  Wr16(b6, 736, 1);
  Wr16(b6, 738, 0);
  Wr16(b6, 780, 1);  // sector 0 on, 1 off
  Wr16(b6, 782, 0);
}

// What the scene's outputs lower against microphone 0, in dB: the echo on
// the echo-cancelled output while only the far end plays, and on the
// processed output the talker, the interferer and the noise, each from a
// fifth of a second into its part.
struct TalkerFigures {
  double erle = 0, talker = 0, interferer = 0, noise = 0;
};
inline TalkerFigures ScoreTalkerScene(const TalkerScene& s, int32_t rate,
                                      const std::vector<int16_t>& processed,
                                      const std::vector<int16_t>& echo_cancelled) {
  const int32_t lead = rate / 5;
  auto drop = [&](const std::vector<int16_t>& out, int32_t from, int32_t to) {
    return vx::kit::RmsDb(s.mic[0], from, to) - vx::kit::RmsDb(out, from, to);
  };
  return {drop(echo_cancelled, s.far_at + rate, s.talker_at),
          drop(processed, s.talker_at + lead, s.interferer_at),
          drop(processed, s.interferer_at + lead, s.noise_at),
          drop(processed, s.noise_at + lead, s.total)};
}

// Prints the scene's figures after `what` and holds them to the scene's
// floors: the echo 20 dB down (15 at 48 kHz), the noise 6 dB, the
// interferer lowered 3 dB more than the talker.
inline void ExpectTalkerFigures(const char* what, int32_t rate, const TalkerFigures& f) {
  std::printf(
      "%s %5d Hz: LEC ERLE %.1f dB; lowered: talker %.1f dB, interferer %.1f dB, noise "
      "%.1f dB\n",
      what, rate, f.erle, f.talker, f.interferer, f.noise);
  EXPECT_GE(f.erle, rate == 48000 ? 15 : 20);
  EXPECT_GE(f.noise, 6);
  EXPECT_GE(f.interferer - f.talker, 3);
}

}  // namespace bs_test

#endif  // VOICE_BS_TALKER_SCENE_H_
