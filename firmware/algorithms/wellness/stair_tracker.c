// Stair tracker: pressure to height, the tracking filter, climb and
// descent detection and the elevation gain.

#include "wellness/stair_tracker.h"

#include <string.h>

// Turns pressure samples into heights in feet with 14 fraction bits, follows them with a
// predicting filter and credits climbs in units of ten feet. Each Run call is one tick: state 0
// starts a measurement on a pending step, a walking hold or an expired timer, state 1 asks for
// pressure until it arrives, and state 2 processes it within the same call. Processing shifts the
// raw and estimate histories, newest value last, and compares them with the reference height. A
// credit or a loss moves that reference to the newest estimate, so later changes count from there.
enum {
  kJump = 35 * STAIR_FT,       // a raw step beyond this is a pressure jump
  kMaxCredit = 35 * STAIR_FT,  // a larger credit ends the climb unpaid
  kResetInnovation = 100 * STAIR_FT,
  // At 20 ticks a second this is one minute; the climb timeout is 100 seconds and the descend
  // timeout 10.
  kRebaseTicks = 1200,
  kClimbTimeout = 2000,
  kDescendTimeout = 200,
};

static int32_t abs32(int32_t v) { return v < 0 ? -v : v; }
static int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }
// Evaluates v more than once, so pass a plain variable or field without side effects.
#define SAT_INC(v, max) ((v) = (v) < (max) ? (v) + 1 : (v))

// Must stay in falling order: the lookup walks down it and interpolates between neighbours, with
// kSlope giving the Q14 feet per pascal at the same index.
static const int32_t kSlopeP[11] = {113900, 101300, 89880, 79500, 70120, 61660,
                                    54050,  47220,  41110, 35650, 30800};
static const int32_t kSlope[11] = {4068, 4476, 4932, 5449,  6034, 6699,
                                   7455, 8320, 9309, 10451, 11769};

int32_t Altimeter_ComputeElevation(int32_t pressure, int32_t reference) {
  int32_t slope;
  if (pressure > 113899) {
    slope = kSlope[0];
  } else if (pressure < 30801) {
    slope = kSlope[10];
  } else {
    // Stopping at i = 9 keeps i + 1 inside the tables. At 95590 the segment is i = 1: 4476 +
    // (-5710 * 456) / -11420 = 4704, so one pascal under the reference there is 4704, about 0.29
    // ft.
    int i = 0;
    while (i < 9 && pressure < kSlopeP[i + 1]) ++i;
    slope = (int16_t)(kSlope[i] + (pressure - kSlopeP[i]) * (kSlope[i + 1] - kSlope[i]) /
                                      (kSlopeP[i + 1] - kSlopeP[i]));
  }
  // Lower pressure than the reference gives a positive height. The product is formed in 64 bits
  // and clamped, so a far-off reference saturates instead of wrapping.
  const int64_t h = (int64_t)(reference - pressure) * slope;
  if (h > INT32_MAX) return INT32_MAX;
  if (h < INT32_MIN) return INT32_MIN;
  return (int32_t)h;
}

void stair_tracker_reset(stair_tracker_t* t) {
  const uint8_t pocket = t->pocket_correction;
  // The wipe also clears mode, direction and the loaded gain, so a caller that wants those must
  // set them afterwards.
  memset(t, 0, sizeof *t);
  t->pocket_correction = pocket;
}

void TxalgStairTracker_Initialize(stair_tracker_t* t) {
  // Clearing first makes the reset below save a zero, so here pocket_correction does not survive.
  memset(t, 0, sizeof *t);
  stair_tracker_reset(t);
}

void stair_tracker_load_gain(stair_tracker_t* t, uint32_t feet) {
  t->accumulated = feet * STAIR_FT;
  // Only whole tens are kept: 57 ft loads as 5 units, and the next Run outside a climb sets
  // accumulated back to 50 ft. Setting the base as well lets the 25-unit limit start from the
  // loaded gain.
  t->reported = (uint16_t)(feet / 10u);
  t->reported_base = t->reported;
}

// Extra height demanded while disturbed, 1121 per foot of step_sum: a sum of 45 gives 50445, about
// 3 ft. It is a snapshot, so later changes of step_sum or disturbed reach it only at the next
// call.
static void set_allowance(stair_tracker_t* t) {
  t->allowance = t->disturbed ? (int32_t)t->step_sum * 1121 : 0;
}

static int32_t newest_est(const stair_tracker_t* t) { return t->est[STAIR_EST - 1]; }

void updateHeightEstBuffer(stair_tracker_t* t, int32_t height, int32_t change) {
  memmove(t->est, t->est + 1, sizeof t->est - sizeof t->est[0]);
  memmove(t->chg, t->chg + 1, sizeof t->chg - sizeof t->chg[0]);
  t->est[STAIR_EST - 1] = height;
  t->chg[STAIR_CHG - 1] = change;
  // Idle measurements come through here too with a change of 0, so they count in the minute's
  // average.
  SAT_INC(t->minute_updates, UINT8_MAX);
  t->minute_sum += change;
}

// Restarts the filter at the newest raw height, which must already be in the history. Only the
// newest estimate and change are replaced; older entries, climb_amount and onset stay.
void resetStairTrackerFilter(stair_tracker_t* t) {
  t->reference = t->raw[STAIR_RAW - 1];
  t->est[STAIR_EST - 1] = t->raw[STAIR_RAW - 1];
  t->chg[STAIR_CHG - 1] = 0;
  set_allowance(t);
  t->ticks_since_rebase = 0;
  t->meas_since_event = 0;
  t->meas_since_credit = 0;
  t->ticks_since_reset = 0;
  t->direction = 0;
  t->unstable = 0;
  t->meas_since_reset = 0;
}

void altitudeGain(stair_tracker_t* t, int add) {
  if (t->walking_hold_active) {
    t->walking_hold = 0;
    t->walking_hold_active = 0;
  }
  // The limit is tested before adding, so a credit that starts 24 units over the base may end
  // above 25. When it refuses, the rise is lost, because the reference still moves to the newest
  // estimate.
  if (add && t->reported < (uint32_t)t->reported_base + 25u) {
    t->accumulated += (uint32_t)(newest_est(t) - t->reference);
    // Adding three feet before the division shifts the rounding: 16 ft gives 19 / 10 = 1 unit, 17
    // ft gives 20 / 10 = 2.
    t->reported = (uint16_t)(((uint16_t)(t->accumulated >> 14) + 3u) / 10u);
    t->gain_ft = (uint32_t)t->reported * 10u;
    t->gain_updated = 1;
  }
  t->direction = 1;
  t->ticks_since_rebase = 0;
  t->meas_since_event = 0;
  t->meas_since_credit = 0;
  t->unstable = 0;
  // Only one of the two countdowns runs at a time. The 255 here and the 65535 in altitudeLoss mark
  // the other as stopped; Run neither counts those values down nor takes them as expired.
  t->climb_timeout = kClimbTimeout;
  t->descend_timeout = 255;
  t->reference = newest_est(t);
}

// Follows a descent down without touching the gain, so a later climb is measured from the lower
// level. The caller sets direction.
void altitudeLoss(stair_tracker_t* t) {
  t->reference = newest_est(t);
  set_allowance(t);
  t->ticks_since_rebase = 0;
  t->meas_since_event = 0;
  t->unstable = 0;
  t->descend_timeout = kDescendTimeout;
  t->climb_timeout = 65535;
}

// Credits the rise of the newest estimate over the reference; a rise over
// 35 ft ends the climb without credit.
void stair_tracker_credit(stair_tracker_t* t, int32_t rise, int accumulate) {
  if (rise > kMaxCredit) {
    t->direction = 0;
    t->reference = newest_est(t);
    return;
  }
  // With accumulate the rise extends the running climb; without it, climb_amount starts again from
  // this rise.
  t->climb_amount = accumulate ? t->climb_amount + (uint32_t)rise : (uint32_t)rise;
  altitudeGain(t, 1);
}

static int all_at_least(const int32_t* v, int from, int to, int32_t limit) {
  for (int i = from; i <= to; ++i)
    if (v[i] < limit) return 0;
  return 1;
}
static int all_at_most(const int32_t* v, int from, int to, int32_t limit) {
  for (int i = from; i <= to; ++i)
    if (v[i] > limit) return 0;
  return 1;
}

// Onset pattern: the estimates from `from` to the newest rise by lo..8 ft
// in steps each under 3 ft whose magnitudes sum under `sum_limit`.
static int onset_pattern(const stair_tracker_t* t, int from, int32_t lo, int32_t sum_limit) {
  const int32_t rise = newest_est(t) - t->est[from];
  if (rise < lo || rise > 8 * STAIR_FT) return 0;
  // For a steady rise the sum equals the rise itself, so the gap between rise and limit is the
  // room left for back-and-forth movement.
  int32_t sum = 0;
  for (int i = from; i < STAIR_EST - 1; ++i) {
    const int32_t d = abs32(t->est[i + 1] - t->est[i]);
    if (d >= 3 * STAIR_FT) return 0;
    sum += d;
  }
  return sum < sum_limit;
}

static void reseed(stair_tracker_t* t) {
  // Runs only on the fifth step-triggered measurement after a filter reset, when five newer
  // heights can replace the single one the reset relied on.
  if (t->meas_since_reset != 5 || t->direction != 0) return;
  const int32_t* h = t->raw;
  // Slope of the least-squares line through the five newest heights, per measurement. Up to 1.5 ft
  // counts as a climb already under way.
  const int32_t s = -h[14] / 5 - h[15] / 10 + h[17] / 10 + h[18] / 5;
  if (s > 0 && s <= 24575) {
    // The same line taken back to one measurement before h[14]. Heights of 1, 2, 3, 4 and 5 ft
    // give (8 + 10 + 6 - 4 - 20) / 10 = 0 ft, so the climb's first foot is kept. The reference is
    // only ever lowered this way.
    const int64_t r = ((int64_t)8 * h[14] + 5 * (int64_t)h[15] + 2 * (int64_t)h[16] - h[17] -
                       4 * (int64_t)h[18]) /
                      10;
    if (r < t->reference) t->reference = (int32_t)r;
  } else {
    t->reference = (int32_t)(((int64_t)h[14] + h[15] + h[16] + h[17] + h[18]) / 5);
  }
}

static void detect(stair_tracker_t* t, int counting, int32_t raw, int32_t pred) {
  const int32_t dev = abs32(pred - raw);
  int32_t threshold = 8 * STAIR_FT;
  if (t->height_samples >= 6) {
    int32_t lo = t->raw[13], hi = t->raw[13];
    for (int i = 14; i <= 17; ++i) {
      if (t->raw[i] < lo) lo = t->raw[i];
      if (t->raw[i] > hi) hi = t->raw[i];
    }
    // Recent scatter above 8 ft widens the limit, so noisy heights are judged against their own
    // range.
    threshold = max32(hi - lo, threshold);
  }
  // A prediction this far off marks the tracking unstable, which makes the windows below five
  // measurements longer until the next gain, loss or filter reset. A running climb is exempt.
  if (dev > threshold && t->direction != 1) {
    t->unstable = 1;
    return;
  }
  if (t->ticks_since_reset < 49 || !(counting || t->walking_hold_active)) return;

  const int u = t->unstable ? 5 : 0;
  const int stable = dev <= 65535;
  const int32_t ref4 = t->reference + 4 * STAIR_FT;
  const int rises = all_at_least(t->chg, 3, 6, 4915);
  const int falls = all_at_most(t->chg, 3, 6, -4915);
  const int mid_climb = t->climb_amount > 7u * STAIR_FT && t->climb_amount < 14u * STAIR_FT;
  int sustained;
  if (rises) {
    // Normally at least 4 of the 6 newest raw heights must be 4 ft over the reference; when
    // unstable it is 9 of 11. In a walking hold it is 3 of 4, or 8 of 9 when unstable.
    const int w = u + (t->walking_hold_active ? 3 : 5);
    int count = 0;
    for (int i = STAIR_RAW - 1 - w; i < STAIR_RAW; ++i) count += t->raw[i] >= ref4;
    const int need = (t->walking_hold_active || mid_climb) ? (u | 2) : u + 3;
    sustained = stable && count > need;
  } else {
    // Without a steady rise, each of the last 14 raw heights must qualify, or 19 when unstable.
    // The sample count ensures that the window holds real measurements and not cleared entries.
    sustained = stable && t->height_samples > u + 13 && all_at_least(t->raw, 5 - u, 18, ref4);
  }
  // A clear trend needs just the three newest estimates to agree; otherwise eleven must.
  const int from = (rises || falls) ? 9 : 1;
  const int32_t rise = newest_est(t) - t->reference;
  // Limits a credit to 1.5 ft per measurement since the last event: after 4 measurements at most 6
  // ft passes.
  const int32_t paced = (int32_t)(24576 * (int64_t)t->meas_since_event > INT32_MAX
                                      ? INT32_MAX
                                      : 24576 * (int64_t)t->meas_since_event);

  if (t->direction == 1) {
    if (all_at_least(t->est, from, 11, t->reference + 8192) && rise <= paced) {
      // While climbing, half a foot held over the reference is enough, and each credit raises the
      // reference for the next one. An onset climb under 7 ft in total also takes small rises at
      // once.
      stair_tracker_credit(t, rise, 1);
    } else if (t->onset && rise > 0 && rise < 2 * STAIR_FT && t->climb_amount < 7u * STAIR_FT) {
      stair_tracker_credit(t, rise, 1);
    }
  } else {
    int big_steps = 0;
    for (int i = 0; i < STAIR_RAW; ++i) big_steps += t->steps[i] > 4;
    const int onset = newest_est(t) > t->reference + 3 * STAIR_FT && big_steps <= 1 &&
                      (onset_pattern(t, 6, 68266, 10 * STAIR_FT) ||
                       onset_pattern(t, 1, 5 * STAIR_FT, 20 * STAIR_FT) ||
                       onset_pattern(t, 0, 5 * STAIR_FT, 24 * STAIR_FT));
    int32_t all_small = 1;
    for (int i = 0; i < STAIR_CHG; ++i) all_small &= t->chg[i] < 24576;
    const int32_t c = t->chg[STAIR_CHG - 1];
    if (onset) {
      // Looks back no further than the last credit and pulls the reference down to lower estimates
      // within 6 ft, so the foot of the climb is included in the first credit.
      const int m = t->meas_since_credit < 12 ? t->meas_since_credit : 12;
      for (int i = STAIR_EST - m; i < STAIR_EST; ++i)
        if (t->est[i] < t->reference && t->reference - t->est[i] <= 6 * STAIR_FT)
          t->reference = t->est[i];
      t->onset = 1;
      stair_tracker_credit(t, newest_est(t) - t->reference, 0);
    } else if (c >= 2731 &&
               (int64_t)rise >= 188406 - 15 * (int64_t)c + t->allowance +
                                    431 * (int64_t)t->step_sum * t->disturbed &&
               all_small && (int64_t)rise < 2458 * (int64_t)t->ticks_since_reset && sustained &&
               rise <= paced) {
      stair_tracker_credit(t, rise, 0);
    }
  }
  if (t->direction != -1) {
    if (all_at_most(t->est, from, 11, t->reference - 5 * STAIR_FT) ||
        (mid_climb && all_at_most(t->est, 9, 11, t->reference - 4 * STAIR_FT))) {
      t->direction = -1;
      altitudeLoss(t);
    }
  } else if (all_at_most(t->est, 5, 11, t->reference - 8192)) {
    altitudeLoss(t);
  }
}

static void process_sample(stair_tracker_t* t, int counting) {
  // Cleared first, so that each early return leaves Run ready to start another measurement.
  t->state = 0;
  // 1. Raw history, with pressure jumps held back once.
  const int32_t prev = t->raw[STAIR_RAW - 1];
  int32_t h = t->latest_height;
  int reset = 0;
  const int jump = !t->sample_valid || (abs32(h - prev) > kJump && t->height_samples >= 3 &&
                                        (counting || t->walking_hold_active) && t->step_triggered);
  if (jump) {
    // The first jump repeats the previous height; a second in a row is accepted as a new level and
    // restarts the filter there.
    if (!t->jump_seen) {
      t->jump_seen = 1;
      h = prev;
    } else {
      t->jump_seen = 0;
      reset = 1;
    }
  } else {
    t->jump_seen = 0;
  }
  memmove(t->raw, t->raw + 1, sizeof t->raw - sizeof t->raw[0]);
  t->raw[STAIR_RAW - 1] = h;
  // Must follow the shift above, because the reset reads the newest raw entry.
  if (reset) resetStairTrackerFilter(t);
  // 2. Idle measurements only follow the height.
  SAT_INC(t->height_samples, UINT8_MAX);
  if (t->idle_measurement) {
    updateHeightEstBuffer(t, h, 0);
    return;
  }
  // 3. Step history in whole feet.
  int32_t step = abs32(t->raw[18] / STAIR_FT - t->raw[17] / STAIR_FT);
  if (step > 50) step = 50;
  memmove(t->steps, t->steps + 1, sizeof t->steps - sizeof t->steps[0]);
  t->steps[STAIR_RAW - 1] = (uint16_t)step;
  uint32_t sum = 0;
  for (int i = 0; i < STAIR_RAW; ++i) sum += t->steps[i];
  t->step_sum = (uint16_t)sum;
  // 4. Disturbance (pocket correction).
  if (t->pocket_correction && !t->pocket_correction_suppressed) {
    // Over 45 ft of summed steps starts a disturbance; within 200 ticks of the last one 30 ft
    // keeps it going, so it does not flicker around a single limit.
    if (t->step_sum > 45 || (t->step_sum >= 30 && t->ticks_since_disturbance <= 200)) {
      t->ticks_since_disturbance = 0;
      if (!t->disturbed) {
        t->disturbed = 1;
        t->reference = (int32_t)(((int64_t)t->reference + newest_est(t)) / 2);
        t->ticks_since_rebase = 0;
        set_allowance(t);
      }
    } else {
      t->disturbed = 0;
    }
  }
  // 5.
  if (t->onset && t->climb_amount > 7u * STAIR_FT) t->onset = 0;
  // 6. Level shifts.
  if (t->height_samples >= 9) {
    const int n = t->meas_since_reset;
    // With 5 or 6 measurements since a filter reset, the older window is shortened so that it does
    // not reach back past the reset.
    const int k = (n == 5 || n == 6) ? n : 7;
    int32_t old_lo = t->raw[18 - k], old_hi = t->raw[18 - k], old_lo14 = t->raw[18 - k];
    for (int i = 18 - k; i <= 14; ++i) {
      if (i <= 13) {
        if (t->raw[i] < old_lo) old_lo = t->raw[i];
        if (t->raw[i] > old_hi) old_hi = t->raw[i];
      }
      if (t->raw[i] < old_lo14) old_lo14 = t->raw[i];
    }
    int32_t rec_lo = t->raw[16], rec_hi = t->raw[16];
    for (int i = 17; i <= 18; ++i) {
      if (t->raw[i] < rec_lo) rec_lo = t->raw[i];
      if (t->raw[i] > rec_hi) rec_hi = t->raw[i];
    }
    // At least 5.5 ft is used as the spread: with old heights between 0 and 1 ft, the three newest
    // must all exceed 6.5 ft.
    const int64_t spread = max32(old_hi - old_lo, 90112);
    const int all_rise = all_at_least(t->chg, 3, 5, 4096);
    // A jump between two levels is told from a climb by the lack of a steady rise, by more than 10
    // ft of gap, or by a 7 ft drop while neither climbing nor descending. It moves the reference
    // without credit.
    const int shift =
        (n >= 5 && rec_lo > old_hi + spread && !(all_rise && t->direction != -1)) ||
        (int64_t)rec_lo > (int64_t)old_hi + t->allowance + 10 * STAIR_FT ||
        (t->direction == 0 && (int64_t)rec_hi < (int64_t)old_lo14 - t->allowance - 7 * STAIR_FT);
    if (shift) {
      // Climb detection stays off for the next 40 ticks, two seconds, while the filter keeps
      // running.
      t->level_shift_hold = 40;
      resetStairTrackerFilter(t);
      reseed(t);
      return;
    }
  }
  if (t->restarted) {
    resetStairTrackerFilter(t);
    reseed(t);
    return;
  }
  // 7. Tracking filter.
  const int32_t raw = t->raw[STAIR_RAW - 1];
  const int32_t pred = newest_est(t) + t->chg[STAIR_CHG - 1];
  const int32_t innovation = raw - pred;
  if (abs32(innovation) > kResetInnovation) {
    resetStairTrackerFilter(t);
    reseed(t);
    return;
  }
  const int32_t direct = raw - newest_est(t);
  int32_t d, g, hgain;
  // Corrects by the smaller of the two errors. With estimate 10 ft, change 0.5 ft and raw 12 ft,
  // the innovation of 1.5 ft wins: the estimate becomes 10.5 + 0.75 = 11.25 ft and the change
  // 0.575 ft. Disturbance weakens both corrections.
  if (abs32(innovation) < abs32(direct)) {
    d = innovation;
    g = t->disturbed ? 48 : 2;
  } else {
    d = direct;
    g = t->disturbed ? 6 : 2;
  }
  hgain = g * 10;
  updateHeightEstBuffer(t, pred + d / g, t->chg[STAIR_CHG - 1] + d / hgain);
  // 8. Climbs and descents.
  if (t->level_shift_hold == 0) detect(t, counting, raw, pred);
  // 10.
  reseed(t);
}

int TxalgStairTracker_Run(stair_tracker_t* t, const stair_tracker_input_t* in) {
  // 1. Counters.
  SAT_INC(t->ticks_since_reset, UINT8_MAX);
  if (t->level_shift_hold) --t->level_shift_hold;
  if (t->pressure_timer) --t->pressure_timer;
  SAT_INC(t->ticks_since_rebase, UINT16_MAX);
  if (t->climb_timeout != 0 && t->climb_timeout != 65535) --t->climb_timeout;
  if (t->descend_timeout != 0 && t->descend_timeout != 255) --t->descend_timeout;
  SAT_INC(t->ticks_since_disturbance, UINT8_MAX);
  // 2. Pressure arrival.
  if (t->state == 1 && in->pressure_present) {
    if (in->sample_unusable) {
      t->latest_height = 0;
      t->sample_valid = 0;
    } else if (in->pressure == 0 && in->pressure_hi == 0) {
      // The earlier height stays in latest_height; clearing sample_valid makes process_sample
      // treat this as a jump.
      t->sample_valid = 0;
    } else if (t->reference_pressure == 0) {
      t->reference_pressure = in->pressure;
      t->latest_height = 0;
    } else {
      t->latest_height = Altimeter_ComputeElevation(in->pressure, t->reference_pressure);
    }
    t->state = 2;
  }
  // 3. Re-base the reference level toward the estimate.
  if (((t->ticks_since_rebase >= kRebaseTicks && t->direction == 0) ||
       (t->disturbed && t->level_shift_hold >= 37)) &&
      t->reference != newest_est(t)) {
    t->reference = (int32_t)(((int64_t)t->reference + newest_est(t)) / 2);
    t->ticks_since_rebase = 0;
    set_allowance(t);
  }
  // 4.
  if (t->direction != 1) t->accumulated = (uint32_t)t->reported * 163840u;
  // 5.
  if ((t->climb_timeout == 0 || t->descend_timeout == 0) && t->walking_hold == 0) t->direction = 0;
  // 6.
  if (in->step_detected && t->pending_steps < UINT8_MAX) ++t->pending_steps;
  // 7.
  if (t->state == 1) return 1;
  if (t->state == 2) {
    process_sample(t, in->steps_counting);
    return 0;
  }
  if (t->state != 0) return 0;
  if (in->steps_counting) {
    t->walking_hold = 0;
  } else if (t->counting_prev && t->direction == 1 && newest_est(t) > t->reference) {
    // When walking stops in mid-climb, up to two more measurements run without steps, so that the
    // last rise can still be credited.
    t->walking_hold = 2;
  }
  t->walking_hold_active = t->walking_hold != 0;
  if (t->walking_hold) --t->walking_hold;
  t->counting_prev = in->steps_counting;
  if (t->pending_steps || t->walking_hold_active) {
    if (t->pending_steps) --t->pending_steps;
    t->restarted = in->pedometer_restarted;
    t->step_triggered = 1;
    t->idle_measurement = 0;
    t->state = 1;
    t->sample_valid = 1;
    SAT_INC(t->meas_since_reset, UINT8_MAX);
    SAT_INC(t->meas_since_event, UINT16_MAX);
    SAT_INC(t->meas_since_credit, UINT8_MAX);
    t->idle_count = 0;
    t->pressure_timer = STAIR_PRESSURE_PERIOD;
    return 1;
  }
  if (t->pressure_timer == 0) {
    t->restarted = 0;
    t->step_triggered = 0;
    t->idle_measurement = 1;
    t->sample_valid = 1;
    t->state = 1;
    t->pressure_timer = STAIR_PRESSURE_PERIOD;
    // Ten idle measurements in a row keep the pressure reference; the eleventh drops it, so its
    // answer becomes the new reference and reads as height 0.
    if (t->idle_count >= 10) {
      t->idle_count = 0;
      t->reference_pressure = 0;
    } else {
      ++t->idle_count;
    }
    return 1;
  }
  return 0;
}

void TxalgStairTracker_Run60sEvent(stair_tracker_t* t) {
  if (t->mode != 1) return;
  t->minute_updates = 0;
  t->minute_sum = 0;
  // Moving the base allows another 25 units until the next call.
  t->reported_base = t->reported;
}

int32_t TxalgStairTracker_CalculateAveChangePerStep(const stair_tracker_t* t) {
  if (t->minute_updates < 20) return 0;
  // Works on the magnitude so both signs truncate toward zero: 20 updates summing to 10 ft give
  // 152 mm per update, and -10 ft gives -152 where shifting a negative value would give -153.
  const int64_t mag = ((int64_t)(t->minute_sum < 0 ? -(int64_t)t->minute_sum : t->minute_sum) *
                       305 / t->minute_updates) >>
                      14;
  return (int32_t)(t->minute_sum < 0 ? -mag : mag);
}
