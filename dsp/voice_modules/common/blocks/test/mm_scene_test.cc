// Two talkers on the kit's four-microphone square array at 16 kHz, one at 30
// and one at 150 degrees: the direction-window gain looking at the first, and
// the steered separation toward both. Each talker is also taken through the
// same per-bin gains or projections on its own, so that the level of each in
// every output is measured apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mm_blocks.h"
#include "mm_direction.h"
#include "mm_steer.h"
#include "voice/vx_direction_scenes.h"
#include "voice/vx_signal_kit.h"
#include "vx_fixed.h"

namespace {

namespace kit = vx::kit;
using cd = std::complex<double>;

constexpr int kN = 512;
constexpr int kHop = 320;

cd Unpack(int32_t w) { return cd(vxf_re16(w), vxf_im16(w)); }

TEST(TwoTalkerScene, DirectionWindowKeepsTheInsideTalker) {
  const kit::TwoTalkers scene(3.0);
  ASSERT_GT(scene.n, 0) << "no rendered speech";
  const kit::DirectionGainRun r = kit::RunTwoTalkerDirectionGain(scene, 30, 60);
  const double near_db = 10 * std::log10(r.near_out / r.near_in);
  const double far_db = 10 * std::log10(r.far_out / r.far_in);
  printf(
      "direction window 60 degrees at 30: talker at 30 %+.1f dB, talker at 150 %+.1f dB; "
      "bin directions within 15 degrees of 30: %d, of 150: %d, of %d\n",
      near_db, far_db, r.near_bins, r.far_bins, r.gains);
  EXPECT_GE(near_db, -1.0);
  EXPECT_LE(far_db - near_db, -6.0);

  // Window wide open: every gain stays at unity.
  const kit::DirectionGainRun open = kit::RunTwoTalkerDirectionGain(scene, 180, 180);
  EXPECT_EQ(open.gains, open.unity);
}

}  // namespace

namespace {

// Steering of the square array's microphones along x for the separation:
// the phase of microphone m at bin k toward a talker at azimuth a is
// e^(-j k phi), phi = (spacing of m) x (word 26 / 2^16) x sin(candidate
// phase) x 24457 / 2^17 in units of pi / 2^23, and a wave from a reaches m
// with the phase 2 pi k (rate / 512) x_m cos(a) / c. With word 26 = 16 and
// candidate phases whose sine is cos(a), x metres is a spacing of
// -x x 511974.
constexpr int16_t kPhaseScale = 16;
int16_t SpacingOf(double x) { return (int16_t)std::lround(-x * 511974.0); }
int32_t CandidatePhase(double azimuth) {
  return (int32_t)std::lround((90 - azimuth) / 180.0 * (1 << 23));
}

struct SepRecord {
  int16_t tuning[32] = {};
  int16_t frame[64] = {};
  int16_t table[2][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}};
  int32_t phases[2] = {CandidatePhase(30), CandidatePhase(150)};
  std::vector<uint64_t> mem;
  mm_steer_sep_state_t* st = nullptr;
  std::vector<int32_t> out32 = std::vector<int32_t>(2 * 514, 0);
  std::vector<int32_t> out16 = std::vector<int32_t>(514, 0);
  mm_steer_caller_t caller{};
  SepRecord(int groups, const int16_t (&spacing)[4]) {
    for (int i = 0; i < 4; ++i) tuning[2 + i] = spacing[i];
    tuning[17] = tuning[19] = 4;
    tuning[18] = tuning[20] = 181;
    tuning[24] = 2;  // no group takes word 25's upper bin
    frame[0] = 1;    // second output on
    frame[12] = 7;
    frame[26] = kPhaseScale;
    frame[61] = (int16_t)groups;
    mem.assign((size_t)mm_steer_sep_init(tuning, nullptr, 512, groups) / 8 + 1, 0);
    st = reinterpret_cast<mm_steer_sep_state_t*>(mem.data());
    EXPECT_EQ(0, mm_steer_sep_init(tuning, st, 512, groups));
    for (int g = 0; g < 2; ++g) caller.look[g][0] = 0, caller.look[g][1] = 1;
    caller.mics = table;
    caller.phases = phases;
    caller.out32 = out32.data();
    caller.out16 = out16.data();
  }
};

// Levels of each talker in each output over the frames, and in microphone 0;
// the spectra shifted right by `down` bits first.
struct SepLevels {
  double first[2] = {}, second[2] = {}, mic0[2] = {};
  // dB by which `first` raises the talker at 30 over the one at 150, and
  // `second` the one at 150 over the one at 30, compared with microphone 0.
  double FirstGain() const {
    return 10 * std::log10(first[0] / first[1]) - 10 * std::log10(mic0[0] / mic0[1]);
  }
  double SecondGain() const {
    return 10 * std::log10(second[1] / second[0]) - 10 * std::log10(mic0[1] / mic0[0]);
  }
};

template <typename Run>
SepLevels Separate(const kit::TwoTalkers& scene, SepRecord& r, const std::vector<int>& bins,
                   Run run, int down = 0) {
  SepLevels l;
  for (int32_t end = kN; end <= scene.n; end += kHop) {
    auto sp = scene.Spectra(end);
    for (auto& m : sp) {
      for (auto& v : m)
        v = vxf_pack16((int16_t)(vxf_re16(v) >> down), (int16_t)(vxf_im16(v) >> down));
    }
    for (int who = 0; who < 2; ++who) {
      const int32_t* mic[4];
      for (int m = 0; m < 4; ++m) mic[m] = sp[4 + 4 * who + m].data();
      run(mic);
      for (int k : bins) {
        l.first[who] += std::norm(cd(r.out32[2 * k], r.out32[2 * k + 1]));
        l.second[who] += std::norm(Unpack(r.st->second_out[k]));
        l.mic0[who] += std::norm(Unpack(mic[0][k]));
      }
    }
  }
  return l;
}

// The whole-record form on microphones 0 and 1 (one channel group along x).
TEST(TwoTalkerScene, SteeredSeparationRaisesEachTalker) {
  const kit::TwoTalkers scene(3.0);
  ASSERT_GT(scene.n, 0);
  SepRecord r(1, {SpacingOf(-0.015), SpacingOf(0.015), 0, 0});
  const int16_t exps[4] = {0, 0, 0, 0};
  auto run = [&](const int32_t* const* mic) {
    mm_steer_sep_process(r.tuning, r.frame, r.st, &r.caller, mic, exps, 0);
  };
  // The bins the block separates (the rest are skipped as near-singular).
  const auto sp = scene.Spectra(kN);
  std::fill(r.out16.begin(), r.out16.end(), 0x1234);
  const int32_t* mic[4] = {sp[0].data(), sp[1].data(), sp[2].data(), sp[3].data()};
  run(mic);
  std::vector<int> bins;
  for (int k = 4; k < 181; ++k) {
    if (r.out16[k] != 0x1234) bins.push_back(k);
  }
  const SepLevels l = Separate(scene, r, bins, run);
  printf(
      "steered separation (microphones 0 and 1), %zu bins: first output +%.1f dB for the talker "
      "at 30, second +%.1f dB for the one at 150, against microphone 0\n",
      bins.size(), l.FirstGain(), l.SecondGain());
  EXPECT_GT(bins.size(), 120u);
  EXPECT_GE(l.FirstGain(), 6.0);
  EXPECT_GE(l.SecondGain(), 6.0);
}

// The per-group form: group 0 is microphones (0, 1), group 1 (3, 2), both
// along x; each group's phasors re-referenced to its first microphone (0)
// or its second (2), the reference pair's spacing being the other
// microphone's position less its own. A and C are group 0's results, B and
// D group 1's. The bins counted are those the groups separate: a skipped
// bin keeps the pre-fill, alike in A and B. This form cuts its products to
// their low 32 bits, so its spectra come with 3 bits more headroom (parts
// up to 2000): at the full 16000 they wrap and the separation falls to
// about 5 dB.
TEST(TwoTalkerScene, PerGroupSeparationRaisesEachTalker) {
  const kit::TwoTalkers scene(3.0);
  ASSERT_GT(scene.n, 0);
  SepRecord r(2, {SpacingOf(-0.03), 0, 0, SpacingOf(0.03)});
  r.table[0][2] = 3;
  r.table[0][3] = 2;
  const int16_t exps[4] = {0, 0, 0, 0};
  std::vector<uint32_t> scratch(MM_STEER_PAIR_SCRATCH / 4);
  auto sp = scene.Spectra(kN);
  for (auto& m : sp) {
    for (auto& v : m) v = vxf_pack16((int16_t)(vxf_re16(v) >> 3), (int16_t)(vxf_im16(v) >> 3));
  }
  const int32_t* mic[4] = {sp[0].data(), sp[1].data(), sp[2].data(), sp[3].data()};
  mm_steer_sep_pair(r.tuning, r.frame, r.st, &r.caller, mic, exps, 0, 257, scratch.data(),
                    MM_STEER_PAIR_SCRATCH);
  std::vector<int> bins;
  const int32_t* a = r.st->result_ptr[0];
  const int32_t* b = r.st->result_ptr[1];
  ASSERT_NE(nullptr, a);
  for (int k = 5; k < 181; ++k) {
    if (a[2 * k] != b[2 * k] || a[2 * k + 1] != b[2 * k + 1]) bins.push_back(k);
  }
  EXPECT_GT(bins.size(), 120u);
  const struct {
    uint32_t flags;
    const char* outputs;
  } picks[] = {{(1u << 1) | (1u << 8), "A and C"}, {1u << 2, "B and D"}};
  for (const auto& pick : picks) {
    r.tuning[0] = (int16_t)(pick.flags & 0xFFFF);
    r.tuning[1] = (int16_t)(pick.flags >> 16);
    const SepLevels l = Separate(
        scene, r, bins,
        [&](const int32_t* const* mic) {
          mm_steer_sep_pair(r.tuning, r.frame, r.st, &r.caller, mic, exps, 0, 257, scratch.data(),
                            MM_STEER_PAIR_SCRATCH);
        },
        3);
    printf(
        "per-group separation, %s, %zu bins: +%.1f dB for the talker at 30, +%.1f dB for the one "
        "at 150\n",
        pick.outputs, bins.size(), l.FirstGain(), l.SecondGain());
    EXPECT_GE(l.FirstGain(), 6.0) << pick.outputs;
    EXPECT_GE(l.SecondGain(), 6.0) << pick.outputs;
  }
}

}  // namespace
