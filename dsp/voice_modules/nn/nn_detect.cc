// Level-difference detector, hold, microphone selection and echo-path flag.
#include "voice/nn_detect.h"

#include "vx_compat.h"
#include "vx_fixed.h"

namespace {

// Tracks which of two microphones is louder, flags the echo path by its error ratio and feeds the
// neural detector. NnIldState links the first part: nn_ild_detect writes the smoothed levels and
// their difference, nn_ild_hold sets the hold that picks the step size, and nn_mic_select_track
// turns both into a position and a selection. The state needs nn_ild_state_init first. The
// detector works in two calls per mode: nn_detector_prepare fills the mode's input and
// nn_detector_run scores it. Sums and products are taken in 64 bits and saturated back to 32.
constexpr int64_t kMax32 = 2147483647;
constexpr int64_t kMin32 = -2147483647 - 1;

int32_t Sat32(int64_t v) {
  return static_cast<int32_t>(v > kMax32 ? kMax32 : (v < kMin32 ? kMin32 : v));
}

int32_t AtLeastOne(int32_t v) { return v < 1 ? 1 : v; }

// 2^(l / 2^20) for a Q20 base-2 logarithm l >= 0, saturated: the integer part
// shifts, the fraction comes from a degree-5 polynomial (Q30).
int32_t Pow2Q20(int32_t l) {
  // Example: l = 3.5 x 2^20 gives k = 3 and f = 0.5; the polynomial yields about 1.4142 in Q30,
  // and the shifts give 11.31, cut to 11. From k = 31 on the result would not fit 32 bits.
  if (l <= 0) return 1;
  const int32_t k = l >> 20;
  if (k >= 31) return static_cast<int32_t>(kMax32);
  const int64_t f = l & ((1 << 20) - 1);  // Q20
  constexpr int64_t c[6] = {1073741824, 744261118, 257937584, 59597040, 10327350, 1431622};
  int64_t acc = c[5];
  for (int i = 4; i >= 0; --i) acc = c[i] + ((acc * f) >> 20);
  return Sat32((acc << k) >> 30);
}

int32_t StepTowards(int32_t from, int32_t sign, int32_t step) {
  return Sat32(static_cast<int64_t>(from) + (sign > 0 ? step : -static_cast<int64_t>(step)));
}

}  // namespace

extern "C" void nn_ild_state_init(NnIldState* st) {
  *st = NnIldState{};
  // Makes the first detection take its values as they are instead of smoothing up from zero.
  st->firstFrame = 1;
}

// With fewer than two near channels only the levels are updated; the minimum, the difference and
// firstFrame stay as they were.
extern "C" void nn_ild_detect(const NnIldConfig* cfg, NnIldState* st, const ef_frame_desc_t* mics,
                              int32_t block_limit, int32_t near_channels, NnIldScratch* scratch) {
  if (cfg == nullptr || st == nullptr || mics == nullptr || scratch == nullptr) return;
  const int32_t blocks = mics->block_count < block_limit ? mics->block_count : block_limit;
  const int32_t len = mics->block_len;
  if (blocks <= 0 || len <= 0 || blocks * len > 320) return;
  const int32_t count = near_channels < 2 ? near_channels : 2;
  // The factor falls as the sample count grows, from 409 for one block of 80 to 102 for two of
  // 160, which keeps energies comparable across frame sizes.
  const int32_t scale = len == 80 ? (blocks == 2 ? 205 : 409) : (blocks == 2 ? 102 : 204);
  for (int32_t m = 0; m < count; ++m) {
    int16_t* x = scratch->copy[m];
    vx_move16(mics->ch[m], x, blocks * len);
    int64_t e = 0;
    for (int32_t b = 0; b < blocks; ++b) {
      e += vx_dot16_scaled(x + b * len, x + b * len, len, scale);
    }
    int32_t energy = Sat32(e);
    // The weight is Q15 (16384 halves the energy), and 0 leaves the energy unweighted.
    if (cfg->weight[m] != 0) energy = Sat32((static_cast<int64_t>(energy) * cfg->weight[m]) >> 15);
    st->energy[m] = energy;
    if (st->firstFrame != 0) {
      st->smoothed[m] = AtLeastOne(energy);
    } else {
      // Smoothing runs on logarithms, so equal ratios move equally fast. With logSmooth 8192, a
      // level of 4096 meeting an energy of 256 goes a quarter of the way from 2^12 to 2^8, to
      // about 2048.
      const int32_t lp = vx_log_q32(AtLeastOne(st->smoothed[m]), 31, 11, 16384);
      const int32_t le = vx_log_q32(AtLeastOne(energy), 31, 11, 16384);
      const int32_t l = Sat32(lp + ((static_cast<int64_t>(le) - lp) * cfg->logSmooth >> 15));
      st->smoothed[m] = AtLeastOne(Pow2Q20(l));
    }
  }
  if (count < 2) return;
  st->minimum = st->smoothed[0] < st->smoothed[1] ? st->smoothed[0] : st->smoothed[1];
  // Raising both levels to the floor makes the ratio 1 when both lie below it, so faint noise
  // gives no difference.
  const int32_t e0 = st->smoothed[0] > cfg->energyFloor ? st->smoothed[0] : cfg->energyFloor;
  const int32_t e1 = st->smoothed[1] > cfg->energyFloor ? st->smoothed[1] : cfg->energyFloor;
  // Positive when microphone 0 is louder, with 2048 units per decibel: an energy ratio of 4 gives
  // about 12330.
  st->difference = Sat32(static_cast<int64_t>(vx_log_q32(
                             vx_div_q32(AtLeastOne(e0), AtLeastOne(e1), 16), 16, 20, 4932)) *
                         10);
  if (st->firstFrame != 0) {
    st->smoothedDifference = st->difference;
  } else {
    st->smoothedDifference = Sat32(
        st->smoothedDifference +
        ((static_cast<int64_t>(st->difference) - st->smoothedDifference) * cfg->diffSmooth >> 15));
  }
  // Cleared only after the levels and the difference have both taken their first values.
  st->firstFrame = 0;
}

extern "C" void nn_ild_hold(const NnIldConfig* cfg, NnIldState* st, int32_t score) {
  if (cfg == nullptr || st == nullptr) return;
  // With holdLength 2, a score above the threshold holds for that call and the next two; the third
  // low score releases it. Each new high score reloads the counter.
  if (score > cfg->holdThreshold) {
    st->hold = 1;
    st->holdCounter = cfg->holdLength;
  } else if (st->holdCounter > 0) {
    --st->holdCounter;
    st->hold = 1;
  } else {
    st->hold = 0;
  }
}

extern "C" void nn_mic_select_track(const NnIldConfig* cfg, NnIldState* st) {
  if (cfg == nullptr || st == nullptr) return;
  // Division truncates towards 0, so both signs give the same d: 8191 and -8191 both become 1.
  const int64_t q = st->smoothedDifference / 4096;
  const int32_t d = Sat32(q < 0 ? -q : q);
  const int32_t step = st->hold != 0 ? cfg->stepHeld : cfg->stepFree;
  const bool quiet = st->smoothed[0] < cfg->energyFloor && st->smoothed[1] < cfg->energyFloor;
  if (st->freeze == 0 && !quiet) {
    // Beyond deadBand the position walks towards the louder side. Inside it, the position returns
    // to 0 only when d is below returnThreshold and otherwise stays put.
    if (d <= cfg->deadBand) {
      if (d < cfg->returnThreshold && st->position != 0) {
        const int32_t moved = StepTowards(st->position, st->position > 0 ? -1 : 1, step);
        // One step towards 0, not past it.
        st->position = (st->position > 0) == (moved > 0) ? moved : 0;
      }
    } else {
      st->position = StepTowards(st->position, st->smoothedDifference > 0 ? 1 : -1, step);
    }
  }
  // The limit also bounds the way back: from 10 with a step of 2, five calls reach 0.
  if (st->position > cfg->positionLimit) st->position = cfg->positionLimit;
  if (st->position < -cfg->positionLimit) st->position = -cfg->positionLimit;
  const int32_t mag = st->position < 0 ? -st->position : st->position;
  // Between release and decision the old selection stands, which prevents flapping. With decision
  // 6 and release 2, position -8 selects 2, -4 keeps it and 0 clears it.
  if (st->position > cfg->decision) {
    st->selection = 1;
  } else if (st->position < -cfg->decision) {
    st->selection = 2;
  } else if (mag < cfg->release) {
    st->selection = 0;
  }
}

extern "C" void nn_mic_echo_flag(const NnEchoFlagConfig* cfg, NnEchoFlag* f,
                                 const vpb_lec_path_t* path) {
  if (cfg == nullptr || f == nullptr || path == nullptr) return;
  const int32_t e1 = path->stats.s[4];  // microphone
  const int32_t e2 = path->stats.s[3];  // foreground error
  const int32_t s = cfg->shift < 0 ? 0 : (cfg->shift > 31 ? 31 : cfg->shift);
  // Each call closes 1 / 2^s of the gap. The shift rounds down, so a rising average can stop just
  // short of its target.
  f->first = Sat32(f->first + ((static_cast<int64_t>(e1) - f->first) >> s));
  f->second = Sat32(f->second + ((static_cast<int64_t>(e2) - f->second) >> s));
  // The ratio is Q15: with 656 and a first average of 100000 the limit is 2001, so an error of
  // 1000 sets the flag and 5000 clears it. Two zero averages give 0.
  f->flag = static_cast<int64_t>(f->second) < ((static_cast<int64_t>(f->first) * cfg->ratio) >> 15)
                ? 1
                : 0;
}

extern "C" int32_t nn_detector_prepare(const NnDetectorConfig* cfg, NnDetectorState* st,
                                       int32_t skip, const int16_t* samples, int32_t mode) {
  // Arguments are checked before the switches, so a bad mode fails even when the detector is off.
  // A count of 1 admits modes 0 and 1.
  if (cfg == nullptr || st == nullptr || samples == nullptr || mode < 0 ||
      static_cast<uint32_t>(mode) > cfg->count || mode >= NN_DETECTOR_MODES) {
    return 1;
  }
  if (skip != 0 || cfg->enable == 0) return 0;
  if (st->converter == nullptr || st->input[mode] == nullptr) return 1;
  vx_rate_convert(st->converter, st->converterState[mode], samples,
                  static_cast<int32_t>(cfg->frameSamples), st->input[mode],
                  static_cast<int32_t>(st->inputBytes / 2));
  return 0;
}

extern "C" int32_t nn_detector_run(const NnDetectorConfig* cfg, NnDetectorState* st, int32_t skip,
                                   int32_t mode) {
  if (cfg == nullptr || st == nullptr || mode < 0 || mode >= NN_DETECTOR_MODES) return 1;
  if (skip != 0 || cfg->enable == 0 || st->inputBytes < 320) return 0;
  efnn_model_t* model = st->models[mode];
  if (model == nullptr || st->input[mode] == nullptr) return 1;
  // A chunk is 320 bytes, or 160 samples; 960 bytes make three, and a remainder is not scored. The
  // score kept is the last chunk's, and a failure leaves the hold updates of earlier chunks in
  // place.
  const uint32_t chunks = st->inputBytes / 320;
  for (uint32_t k = 0; k < chunks; ++k) {
    if (vx_nn_run_inference(model, st->input[mode] + 160 * k) != 0) return 1;
    if (vx_nn_get_score(model, &st->score[mode]) != 0) return 1;
    if (mode == 0 && (cfg->flags & (1u << 2)) != 0) {
      if (vx_nn_hold_update(model, &cfg->thresholds[0], &st->hold0) != 0) return 1;
    } else if (mode == 2 && (cfg->flags & (1u << 5)) != 0) {
      if (vx_nn_hold_update(model, &cfg->thresholds[0], &st->hold2) != 0) return 1;
    } else if (mode == 1) {
      if (vx_nn_hold_update(model, &cfg->thresholds[1], &st->hold1[0]) != 0) return 1;
      // Taken on either side of the update, the pair shows whether this chunk changed the second
      // hold; after several chunks it describes the last.
      st->held1Before = st->hold1[1].held;
      if (vx_nn_hold_update(model, &cfg->thresholds[2], &st->hold1[1]) != 0) return 1;
      st->held1After = st->hold1[1].held;
      if (vx_nn_hold_update(model, &cfg->thresholds[3], &st->hold1[2]) != 0) return 1;
    }
  }
  return 0;
}
