// Beam scan: quiet frames, the swapped inputs of the last beam and the
// history rule that keeps adjacent beams out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "efnn_speech.h"
#include "vx_compat.h"

namespace {

struct Beam {
  efnn_beam_params_t p{};
  efnn_beam_t st{};
  int16_t hist[EFNN_BEAMS][EFNN_BEAM_FILTERS][EFNN_BEAM_TAPS] = {};
  alignas(8) uint8_t trk[EFNN_BEAMS][4096] = {};
  alignas(8) uint8_t scratch[EFNN_BEAM_SCRATCH_BYTES(160)] = {};
  explicit Beam(int16_t beams) {
    p.energy_gate = 0;
    p.tracker_cfg_beam = vpb_vad_defaults().tracker_cfg;
    p.beam_count = beams;
    p.score_min = 0;
    p.score_shift = 0;
    const uint32_t need = vpb_minstat_init(&p.tracker_cfg_beam, nullptr);
    EXPECT_LE(need, sizeof(trk[0]));
    for (int b = 0; b < EFNN_BEAMS; ++b) {
      for (int f = 0; f < EFNN_BEAM_FILTERS; ++f) st.fir_hist[b][f] = hist[b][f];
      vpb_minstat_init(&p.tracker_cfg_beam, trk[b]);
      st.beam_tracker[b] = reinterpret_cast<vpb_minstat_state_t*>(trk[b]);
    }
    st.scan_ref_level = 1 << 26;
  }
  void Run(const int16_t* m0, const int16_t* m1) {
    const int16_t* mics[2] = {m0, m1};
    efnn_beam_scan(&p, &st, scratch, sizeof(scratch), mics, 160);
  }
};

std::vector<int16_t> Tone(double amp, double f) {
  std::vector<int16_t> x(160);
  for (int i = 0; i < 160; ++i)
    x[i] = (int16_t)std::lround(amp * std::sin(2 * M_PI * f * i / 16000));
  return x;
}

TEST(EfnnBeamScan, QuietFrameLeavesTheHistoryAndLevels) {
  Beam b(3);
  b.p.energy_gate = 0x7FFFFFFF;
  b.st.ring[7] = 2;
  b.st.ring_index = 8;
  b.st.selected = 2;
  b.st.beam_level[1] = 12345;
  const std::vector<int16_t> x = Tone(20000, 500);
  b.Run(x.data(), x.data());
  EXPECT_EQ(b.st.ring_index, 8);
  EXPECT_EQ(b.st.ring[7], 2);
  EXPECT_EQ(b.st.ring[8], 0);
  EXPECT_EQ(b.st.selected, 2);
  EXPECT_EQ(b.st.beam_level[1], 12345);
  EXPECT_GT(b.st.score, 0);  // from the reference level alone
}

TEST(EfnnBeamScan, SingleBeamTakesTheSwappedInputs) {
  // Filter 0 passes its input, filter 3 too: target = first input of the
  // beam, reference = second. Microphone 0 loud, 1 quiet.
  const std::vector<int16_t> loud = Tone(16000, 700), quiet = Tone(200, 700);
  for (int beams : {1, 2}) {
    Beam b((int16_t)beams);
    for (int k = 0; k < beams; ++k) {
      b.st.fir_coefs[k][0][EFNN_BEAM_TAPS - 1] = 32767;
      b.st.fir_coefs[k][3][EFNN_BEAM_TAPS - 1] = 32767;
    }
    b.Run(loud.data(), quiet.data());
    // The last beam sees the quiet microphone as its target: its ratio is
    // clamped at 256 and halved into the level.
    EXPECT_EQ(b.st.beam_level[beams - 1], 128) << beams;
    if (beams == 2) {
      // (16000 / 200)^2 / 1.39 in Q8, halved into the level.
      EXPECT_NEAR(b.st.beam_level[0], 6400 / 1.39 * 256 / 2, 6400 / 1.39 * 256 / 50);
    }
  }
}

TEST(EfnnBeamScan, AdjacentBeamNeverTakesOver) {
  struct Case {
    int16_t winner, selected;
  } cases[] = {{4, 3}, {2, 3}, {3, 3}, {5, 5}, {1, 1}, {0, 0}, {6, 6}};
  const std::vector<int16_t> x = Tone(8000, 400);
  for (const Case& c : cases) {
    Beam b(7);
    b.p.score_shift = 31;  // score 0: no frame appends to the history
    for (int16_t& r : b.st.ring) r = c.winner;
    b.st.selected = 3;
    b.Run(x.data(), x.data());
    EXPECT_EQ(b.st.selected, c.selected) << c.winner;
  }
  // 25 entries are not a majority, 26 are.
  for (int n : {25, 26}) {
    Beam b(7);
    b.p.score_shift = 31;
    for (int i = 0; i < EFNN_BEAM_RING; ++i) b.st.ring[i] = i < n ? 6 : 3;
    b.st.selected = 3;
    b.Run(x.data(), x.data());
    EXPECT_EQ(b.st.selected, n == 26 ? 6 : 3) << n;
  }
}

}  // namespace
