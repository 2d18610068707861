#include "bs_band_detect.h"

namespace {

int32_t Sat32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// x shifted left by s with saturation; a negative s shifts right.
int32_t ShiftSat(int32_t x, int32_t s) {
  if (s <= 0) return s <= -31 ? (x < 0 ? -1 : 0) : x >> -s;
  if (x == 0) return 0;
  if (s >= 31) return x < 0 ? INT32_MIN : INT32_MAX;
  return Sat32(static_cast<int64_t>(x) * (int64_t{1} << s));
}

// One counter of a path: up while the condition holds and it is below the
// target, else down while above 0. True when it stands at the target.
bool Count(int16_t* c, bool up, int16_t target) {
  if (up) {
    if (*c < target) ++*c;
  } else if (*c > 0) {
    --*c;
  }
  return *c == target;
}

}  // namespace

extern "C" void bs_band_detect(const bs_band_detect_tuning_t* t, bs_band_detect_t* d,
                               const int32_t* first_level, int32_t first, int32_t end,
                               const int16_t* levels, int32_t exponent) {
  if (t == nullptr || d == nullptr || first_level == nullptr || levels == nullptr) return;
  uint32_t sum = 0;
  for (int32_t k = first; k < end; ++k)
    sum += static_cast<uint32_t>(static_cast<int32_t>(levels[k]));
  d->band_sum = ShiftSat(static_cast<int32_t>(sum), 15 - exponent);
  d->band_sum_capped = d->band_sum < d->cap ? d->band_sum : d->cap;
  if (d->flag == 0) {
    const bool second_high = d->second_level > t->second;
    const bool a = *first_level > t->level_a && second_high &&
                   d->band_sum < Sat32(static_cast<int64_t>(t->sum_raise) + d->offset);
    bool raised = false;
    if (Count(&d->raise_a, a, t->raise_frames)) {
      d->flag = 1;
      d->raise_a = 0;
      raised = true;
    }
    const bool b = *first_level > t->level_b && second_high;
    if (Count(&d->raise_b, b, t->raise_frames)) {
      d->flag = 1;
      d->raise_b = 0;
      raised = true;
    }
    if (!raised) return;
  } else if (d->flag != 1) {
    return;
  }
  const bool high =
      d->band_sum > Sat32(static_cast<int64_t>(t->sum_lower) + d->offset) || d->override_high != 0;
  if (Count(&d->lower, high, t->lower_frames)) {
    d->flag = 0;
    d->lower = 0;
  }
}
