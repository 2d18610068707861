// Peak pedometer: pre-processing, the 60-entry sample window and the step
// decision.

#include "pedometer.h"

#include <string.h>

// Speculative release tables, by k = held count - 4.
static const uint8_t kT1[11] = {18, 18, 14, 13, 11, 9, 9, 9, 9, 9, 9};
// Used with the tables on either side: of the held steps, at least kT2 must have a height of kT1
// or more, and the summed rise must reach kT3. With 7 held, k = 3: four heights of at least 13 and
// a rise of at least 1.
static const uint8_t kT2[11] = {3, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3};
static const uint16_t kT3[11] = {1, 1, 1, 1, 256, 287, 319, 351, 383, 415, 446};

// Goes back to holding steps until four have gathered. Intervals of 10 sum to 30, which keeps the
// extremum window from taking its fast-walk form; the totals are untouched.
static void change_to_speculative_mode(peak_pedometer_t* p) {
  p->counting = 0;
  p->held = 0;
  p->required = 4;
  p->rise = 0;
  for (int i = 0; i < 3; ++i) p->intervals[i] = 10;
}

void txalg_pedometer_init(peak_pedometer_t* p, int dominant_wrist) {
  memset(p, 0, sizeof *p);
  // Already above the widest spacing of 6, so the first candidate is not refused for coming too
  // soon.
  p->since_step = 7;
  p->peak_threshold = 6;
  p->step_timeout = 40;
  p->energy_limit = 600;
  p->sensitivity_threshold = dominant_wrist ? 200 : 85;
  change_to_speculative_mode(p);
}

// Integer square root by Newton's method, with r kept at twice the estimate. For m2 = 400, r goes
// 69, 45, 40 and the result is 20. The divisor cannot be zero: even for m2 = 0 it is 31, then 15,
// and the result is 7.
static uint32_t isqrt_mag(uint32_t m2) {
  uint32_t r = m2 / 63 + 63;
  for (int i = 0; i < 2; ++i) r = r / 2 + m2 / (r / 2);
  r /= 2;
  return r > 127 ? 127 : r;
}

// Rounds halves away from zero, alike for both signs: -1536 / 1024 gives -2. d must be positive.
static int32_t div_round(int32_t acc, int32_t d) {
  int32_t mag = acc < 0 ? -acc : acc;
  int32_t q = (mag + d / 2) / d;
  return acc < 0 ? -q : q;
}

static void add_steps(peak_pedometer_t* p, uint32_t n) {
  p->total += n;
  p->minute += n;
  // The latest interval decides for all n steps, including a released batch: 9 samples or fewer is
  // under half a second at 20 Hz.
  if (p->intervals[0] <= 9) p->short_steps += n;
  p->epoch += n;
}

// Closes a minute: the steps since the last call become last_minute, which steers the thresholds
// and the candidate rule until the next call. The running total stays.
uint32_t txalg_pedometer_take_epoch(peak_pedometer_t* p) {
  uint32_t e = p->epoch;
  p->epoch = 0;
  p->last_minute = e;
  p->minute = 0;
  p->short_steps_last_minute = p->short_steps;
  p->short_steps = 0;
  return e;
}

void txalg_pedometer_update_10s_metrics(peak_pedometer_t* p) {
  p->large_prev = p->large;
  p->small_pos_prev = p->small_pos;
  p->submax_prev = p->submax;
  // Counting restarts only after the finished period has been copied; the rules below read the
  // copies.
  p->large = p->small_pos = p->submax = 0;
  const uint32_t a = p->last_minute, b = p->large_prev, c = p->small_pos_prev;
  const int32_t s = (int32_t)p->sensitivity;
  p->energy_limit = 600;
  p->counting_allowed = 0;
  // Between 60 and 99 steps, large swings must make up the difference: 80 steps need at least 15
  // large samples. The signed type matters because 140 - 4b can go below zero.
  if (a >= 100 || (a >= 60 && (int64_t)a >= 140 - (int64_t)b * 4)) {
    p->counting_allowed = 1;
  } else if (a < 60 && b > 20) {
    p->energy_limit = 1200;
  }
  // After a slow minute, more small positive samples mean a higher peak threshold and a shorter
  // timeout: 12 of them give s + 7 and 35 samples, or 1.75 s.
  if (a >= 50) {
    p->peak_threshold = s + 7;
    p->step_timeout = 40;
  } else if (c <= 5) {
    p->peak_threshold = s + 6;
    p->step_timeout = 40;
  } else if (c <= 10) {
    p->peak_threshold = s + 6;
    p->step_timeout = 35;
  } else if (c <= 15) {
    p->peak_threshold = s + 7;
    p->step_timeout = 35;
  } else if (c <= 25) {
    p->peak_threshold = s + 10;
    p->step_timeout = 30;
  } else {
    p->peak_threshold = s + 15;
    p->step_timeout = 20;
  }
}

static int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

static const ped_entry_t* entry_at_age(const peak_pedometer_t* p, uint32_t age) {
  // Age 0 is the newest entry, just behind write. Adding PED_RING - 1 first keeps the unsigned sum
  // from wrapping for ages up to 59: write = 0, age = 0 gives slot 59.
  return &p->ring[(p->write + PED_RING - 1 - age) % PED_RING];
}

void txalg_pedometer_process(peak_pedometer_t* p, int8_t x, int8_t y, int8_t z, int charging) {
  // Pre-processing: magnitude, band-pass, pedometer signal and level.
  int32_t v = 0, u = 0;
  if (!charging) {
    uint32_t m2 = ((uint32_t)(x * x) + (uint32_t)(y * y) + (uint32_t)(z * z)) / 3;
    int32_t m = (int32_t)isqrt_mag(m2);
    u = 173 * m - 3460;
    // Band-pass with coefficients scaled by 1024. The input weights 84, -168 and 84 sum to zero,
    // so a constant level such as gravity adds nothing.
    int64_t acc = 84LL * (u + p->u_hist[3]) - 168LL * p->u_hist[1] + 3016LL * p->y_hist[0] -
                  3383LL * p->y_hist[1] + 1768LL * p->y_hist[2] - 380LL * p->y_hist[3];
    int32_t out;
    // A runaway filter restarts from cleared history; the bound also keeps the cast to 32 bits in
    // range.
    if (acc >= 524392065LL || acc <= -524392065LL) {
      memset(p->u_hist, 0, sizeof p->u_hist);
      memset(p->y_hist, 0, sizeof p->y_hist);
      out = 0;
    } else {
      out = div_round((int32_t)acc, 1024);
    }
    memmove(p->u_hist + 1, p->u_hist, 3 * sizeof(int32_t));
    p->u_hist[0] = u;
    memmove(p->y_hist + 1, p->y_hist, 3 * sizeof(int32_t));
    p->y_hist[0] = out;
    // Clamping at 4064 limits the scaled signal to 127, as (4064 + 16) / 32 = 127.
    int32_t mag = iabs(out) > 4064 ? 4064 : iabs(out);
    v = (out < 0 ? -1 : 1) * ((mag + 16) / 32);
    // Leaky average over about 64 samples, which settles near a steady u.
    p->level = p->level - (p->level >> 6) + (u >> 6);
  } else {
    p->level = 0;
  }

  // Sample window.
  ped_entry_t* e = &p->ring[p->write];
  // Negating -128 gives 128, which does not fit in eight bits.
  e->axes[0] = (int8_t)(y == -128 ? 127 : -y);
  e->axes[1] = x;
  e->axes[2] = z;
  e->signal = v;
  e->level = p->level;
  if (p->level > p->level_max) p->level_max = p->level;
  p->write = (p->write + 1) % PED_RING;
  if (p->fill < PED_RING) ++p->fill;

  int32_t sums[3] = {0, 0, 0}, delayed[3] = {0, 0, 0};
  for (uint32_t age = 0; age < 20 && age < p->fill; ++age) {
    for (int a = 0; a < 3; ++a) sums[a] += entry_at_age(p, age)->axes[a];
  }
  for (uint32_t age = 19; age < 39 && age < p->fill; ++age) {
    for (int a = 0; a < 3; ++a) delayed[a] += entry_at_age(p, age)->axes[a];
  }
  uint8_t strongest = 0, weakest = 0;
  for (uint8_t a = 1; a < 3; ++a) {
    if (iabs(sums[a]) > iabs(sums[strongest])) strongest = a;
    if (iabs(sums[a]) < iabs(sums[weakest])) weakest = a;
  }
  int8_t strongest_sign = sums[strongest] < 0 ? -1 : 1;
  // Counts 0 to 3 changes since the previous sample; each adds sensitivity_threshold to the
  // unsteadiness score.
  uint32_t changes = (strongest != p->prev_strongest) + (weakest != p->prev_weakest) +
                     (strongest_sign != p->prev_strongest_sign);
  p->prev_strongest = strongest;
  p->prev_weakest = weakest;
  p->prev_strongest_sign = strongest_sign;

  if (p->fill < 10) return;
  // The decision is made five samples late, so that there are newer samples to compare the centre
  // with.
  int32_t centre = entry_at_age(p, 5)->signal;
  uint32_t lo_age = 0, hi_age = 9;
  // Sub-threshold peaks in the last period narrow the window to ages 3 to 8; otherwise intervals
  // averaging under about 8 samples drop the newest one.
  if (p->submax_prev > 0) {
    lo_age = 3;
    hi_age = 8;
  } else if (p->intervals[0] + p->intervals[1] + p->intervals[2] < 25) {
    lo_age = 1;
  }
  int32_t wmin = centre, wmax = centre;
  for (uint32_t age = lo_age; age <= hi_age; ++age) {
    int32_t s = entry_at_age(p, age)->signal;
    if (s < wmin) wmin = s;
    if (s > wmax) wmax = s;
  }

  // Step decision.
  if (p->since_step < 65535) ++p->since_step;
  const int is_max = centre == wmax && centre > 0 && centre != wmin;
  const int is_min = centre == wmin && centre < 0;
  if (iabs(centre) > 30) ++p->large;
  if (centre >= 4 && centre <= 7) ++p->small_pos;
  if (is_max && centre <= p->peak_threshold) ++p->submax;
  if (is_min) p->last_extremum = centre;
  if (p->held > 0 && centre > p->prev_centre) p->rise += centre - p->prev_centre;
  p->prev_centre = centre;

  // Per-sample classification chosen for this counter: a local maximum is a
  // positive centre equal to the window maximum (and not a flat window); a
  // local minimum is a negative centre equal to the window minimum and
  // becomes the reference valley. A candidate is a maximum above the peak
  // threshold (any maximum once the last minute had more than 50 steps); its
  // height is measured from the reference valley and only feeds the spacing
  // rule and the speculative release (no separate limit on the previous
  // peak's height). While counting is not yet allowed the arm must also be
  // steady.
  int candidate = is_max && (centre > p->peak_threshold || p->last_minute > 50);
  if (candidate && !p->counting_allowed) {
    uint32_t l1 = 0;
    for (int a = 0; a < 3; ++a) l1 += (uint32_t)iabs(sums[a] - delayed[a]);
    // With 85 a change and a limit of 600, one change leaves room for an axis shift below 515. At
    // 200, three changes reject the peak by themselves.
    if (l1 + p->sensitivity_threshold * changes >= p->energy_limit) candidate = 0;
  }
  if (candidate) {
    const int32_t height = centre - p->last_extremum;
    const int32_t amp = centre - wmin;
    const int32_t h1 = p->heights[0], h2 = p->heights[1], h3 = p->heights[2];
    const int above36 = (h1 > 36) + (h2 > 36) + (h3 > 36);
    const int above27 = (h1 > 27) + (h2 > 27) + (h3 > 27);
    const int brisk = p->last_minute >= 70;
    uint32_t spacing;
    if (amp > 50 && (h1 + h2 + h3 > 109 || above36 >= 2)) {
      spacing = 4;
    } else if (amp > 50 && above27 >= 2) {
      spacing = brisk ? 4 : 5;
    } else {
      spacing = brisk ? 5 : 6;
    }
    // A peak that comes too soon changes nothing here, so the time still runs from the last
    // accepted one.
    if (p->since_step >= spacing) {
      p->heights[2] = p->heights[1];
      p->heights[1] = p->heights[0];
      p->heights[0] = height;
      p->intervals[2] = p->intervals[1];
      p->intervals[1] = p->intervals[0];
      p->intervals[0] = p->since_step;
      p->since_step = 0;
      if (p->counting) {
        add_steps(p, 1);
      } else {
        p->held_heights[p->held < 16 ? p->held : 15] =
            (uint8_t)(height > 255 ? 255 : (height < 0 ? 0 : height));
        ++p->held;
        if (p->held >= p->required) {
          // A last gap above 1.5 s puts off the release and asks for three more steps, 4 becoming
          // 7.
          if (p->intervals[0] > 30) {
            uint8_t next = (uint8_t)(p->held + 3);
            p->required = next > 16 ? 16 : next;
          } else {
            uint32_t k = p->held >= 4 ? p->held - 4u : 0u;
            if (k > 10) k = 10;
            uint32_t strong = 0;
            for (uint32_t i = 0; i < p->held && i < 16; ++i) strong += p->held_heights[i] >= kT1[k];
            // The held steps are counted whatever the test below says; it only decides whether
            // later steps count at once or are held again.
            add_steps(p, p->held);
            p->held = 0;
            if (strong >= kT2[k] && p->rise >= kT3[k]) {
              p->counting = 1;
            } else {
              p->required = 4;
            }
            p->rise = 0;
          }
        }
        // A release has already set held to 0, so this drops, uncounted, a batch still waiting at
        // 15.
        if (p->held >= 15) {
          p->held = 0;
          p->required = 4;
          p->rise = 0;
        }
      }
    }
  }
  if (p->since_step >= p->step_timeout && p->counting) change_to_speculative_mode(p);
}
