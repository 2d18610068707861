// Microphone energy comparison and the two-microphone level-difference state
// machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "efnn_speech.h"
#include "vx_compat.h"

namespace {

struct Cmp {
  int32_t rings[3][EFNN_MIC_RING] = {};
  efnn_mic_cmp_t st{};
  Cmp() {
    for (int c = 0; c < 3; ++c) st.rings[c] = rings[c];
  }
};

TEST(EfnnMicCompare, LowEnergiesEnterTheRingsAsTheFloor) {
  Cmp m;
  efnn_mic_cmp_params_t p{256, 256, 256, 10, 5};
  const int32_t e[3] = {0, 213, 215};
  int16_t out[2];
  efnn_mic_compare3(&p, &m.st, e, 3, out);
  EXPECT_EQ(m.rings[0][0], 214);
  EXPECT_EQ(m.rings[1][0], 214);
  EXPECT_EQ(m.rings[2][0], 215);
  EXPECT_EQ(out[1], 2);
  // Before the rings are full both ratios are 0: the counter rises by 1260.
  EXPECT_EQ(m.st.counter, 1260);
  Cmp two;
  efnn_mic_compare2(&p, &two.st, e);
  EXPECT_EQ(two.rings[0][0], 214);
  EXPECT_EQ(two.rings[1][0], 214);
  EXPECT_EQ(two.st.ring_index, 1);
  EXPECT_EQ(two.st.counter, 0);  // rings not full yet
}

TEST(EfnnMicCompare, DecisionThresholdOnTheCounter) {
  // Rings full and microphone 1 far louder than 0: the counter steps down
  // by 1260 from the given start.
  struct Case {
    int16_t start;
    int16_t decision;
  } cases[] = {{-31500 + 1260, 1}, {-31499 + 1260, 0}, {-30000, 0}, {32767, 0}};
  for (const Case& c : cases) {
    Cmp m;
    efnn_mic_cmp_params_t p{256, 256, 256, 10, 5};
    for (int i = 0; i < EFNN_MIC_RING; ++i) {
      m.rings[0][i] = 1000;
      m.rings[1][i] = 100000;
      m.rings[2][i] = 1000;
    }
    m.st.ring_full = 1;
    m.st.counter = c.start;
    const int32_t e[3] = {1000, 100000, 1000};
    int16_t out[2];
    efnn_mic_compare3(&p, &m.st, e, 3, out);
    EXPECT_EQ(m.st.counter, c.start == 32767 ? 32767 - 1260 : c.start - 1260);
    EXPECT_EQ(out[0], c.decision) << c.start;
  }
}

TEST(EfnnMicCompare, PairSwitchesWithEventsAndZeroThreshold) {
  Cmp m;
  efnn_mic_cmp_params_t p{256, 512, 128, 3, 0};
  const int32_t loud0[2] = {100000, 1000}, loud1[2] = {1000, 100000};
  for (int i = 0; i < 11; ++i) efnn_mic_compare2(&p, &m.st, loud1);
  EXPECT_EQ(m.st.counter, 0);
  efnn_mic_compare2(&p, &m.st, loud1);  // rings full: A1 > 2 A0, A1 >= A0 / 2
  EXPECT_EQ(m.st.counter, -1);
  EXPECT_EQ(m.st.pair_state, 1);
  EXPECT_EQ(m.st.event_to_1, 1);
  efnn_mic_compare2(&p, &m.st, loud1);
  EXPECT_EQ(m.st.event_to_1, 0);
  efnn_mic_compare2(&p, &m.st, loud1);
  efnn_mic_compare2(&p, &m.st, loud1);
  EXPECT_EQ(m.st.counter, -3);  // bounded by count_limit
  int flips = 0;
  for (int i = 0; i < 24; ++i) {
    efnn_mic_compare2(&p, &m.st, loud0);
    flips += m.st.event_to_0;
    if (m.st.counter >= 0) {
      EXPECT_EQ(m.st.pair_state, 0) << i;
    }
  }
  EXPECT_EQ(flips, 1);
  EXPECT_EQ(m.st.counter, 3);
}

efnn_level_sm_params_t SmParams() {
  efnn_level_sm_params_t p{};
  p.alpha_energy = 32767;  // the smoothed energies are the frame's
  p.floor_energy = 100;
  p.db_gate_quiet = 6;
  p.db_gate_loud = 6;
  p.c1_limit = 100;
  p.c2_limit = 100;
  p.c1_step = 10;
  p.c1_decay = 3;
  p.c2_decay = 3;
  p.c2_step = 10;
  p.c1_switch = 20;
  p.c1_side = 30;
  p.c2_side = 15;
  p.c1_enable = 1;
  return p;
}

TEST(EfnnLevelStateMachine, CodesOverCounterStates) {
  // e0 quiet (below the floor) and e1 loud: counter 1 grows (R > gate).
  struct Case {
    int16_t mode, c1, sub, c2;
    int32_t e0, e1, mics;
    int32_t code;
  } cases[] = {
      {0, 25, 0, 0, 100000, 1, 2, 2},       // R > gate: c1 35 > side: mode 1
      {0, -40, 0, 0, 1, 100000, 2, 3},      // R < -gate: c1 -50: mode 2
      {0, -40, 1, 0, 1, 100000, 3, 4},      // mode 2, three mics, sub-state 1
      {0, -40, 0, 0, 1, 100000, 3, 5},      // mode 2, three mics, sub-state 0
      {2, -15, 0, 0, 1, 100000, 2, 3},      // c1 -25: past the switch, inside the side: kept
      {0, 0, 0, -10, 1000, 1000000, 2, 1},  // both loud: c2 -20 < -side: sub-state 1
      {0, 0, 1, 10, 1000000, 1000, 2, 0},   // c2 20 > side: sub-state 0
  };
  for (const Case& c : cases) {
    const efnn_level_sm_params_t p = SmParams();
    efnn_level_sm_t st{};
    st.mode = c.mode;
    st.counter_1 = c.c1;
    st.sub_state = c.sub;
    st.counter_2 = c.c2;
    const int32_t e[2] = {c.e0, c.e1};
    EXPECT_EQ(efnn_level_state_machine(&p, &st, e, c.mics, 0), c.code) << c.c1 << " " << c.c2;
  }
}

TEST(EfnnLevelStateMachine, DecayAtTheFloorAndEvents) {
  efnn_level_sm_params_t p = SmParams();
  efnn_level_sm_t st{};
  efnn_mic_cmp_t ev{};
  st.events = &ev;
  // lo exactly F: e x 32767 = floor x 32768 with a floor of 32767 and e = 32768.
  p.floor_energy = 32767;
  st.counter_1 = 10;
  st.counter_2 = -10;
  const int32_t at_floor[2] = {32768, 32768};
  efnn_level_state_machine(&p, &st, at_floor, 2, 0);
  EXPECT_EQ(st.counter_1, 7);
  EXPECT_EQ(st.counter_2, -7);
  // Mode 2 then back to 0: one event each way.
  p = SmParams();
  st = efnn_level_sm_t{};
  st.events = &ev;
  const int32_t left[2] = {1, 100000};
  int to1 = 0, to0 = 0;
  for (int i = 0; i < 6; ++i) {
    efnn_level_state_machine(&p, &st, left, 2, 0);
    to1 += ev.event_to_1;
  }
  EXPECT_EQ(st.mode, 2);
  const int32_t both[2] = {100000, 100000};
  for (int i = 0; i < 30; ++i) {
    efnn_level_state_machine(&p, &st, both, 2, 0);
    to0 += ev.event_to_0;
  }
  EXPECT_EQ(st.mode, 0);
  EXPECT_EQ(to1, 1);
  EXPECT_EQ(to0, 1);
  // control 1: the gates are the largest value, the counters only decay.
  st = efnn_level_sm_t{};
  st.events = &ev;
  st.counter_1 = 5;
  efnn_level_state_machine(&p, &st, left, 2, 1);
  EXPECT_EQ(st.counter_1, 5);  // lo < F (floor x 2^25): no step, no decay
  // c1_enable 0 holds mode 0 unless the switch is 0 or less.
  p.c1_enable = 0;
  st = efnn_level_sm_t{};
  st.events = &ev;
  for (int i = 0; i < 5; ++i) efnn_level_state_machine(&p, &st, left, 2, 0);
  EXPECT_EQ(st.mode, 0);
}

}  // namespace

// One implementation under both names.
static_assert(&ef_mic_energy_filtered == &efnn_mic_energies);
static_assert(&ef_mic_select3_update == &efnn_mic_compare3);
static_assert(&ef_mic_select2_update == &efnn_mic_compare2);
static_assert(&ef_mic_break_detect == &efnn_level_state_machine);
static_assert(&ef_td_noise_detect == &efnn_beam_scan);
