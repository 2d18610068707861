// Small state records of the PRO VC set-up: the sector defaults and the
// growth value that steps a target gain geometrically.
#include <string.h>

#include "mm_blocks.h"
#include "vx_compat.h"

// Sets up two small records and steps one of them. Both set-up methods return the record's size in
// bytes when the record pointer is null, so a caller can size its memory first, and 0 on success.
// mm_growth_update then turns current_step, which it reads but never changes, into a new target.
static_assert(sizeof(mm_sector_t) == MM_SECTOR_BYTES, "sector record layout");
static_assert(sizeof(mm_growth_t) == MM_GROWTH_BYTES, "growth record layout");

extern "C" {

int32_t mm_sector_init(mm_sector_t* r) {
  if (r == nullptr) return MM_SECTOR_BYTES;
  memset(r, 0, sizeof(*r));
  r->sector_count = 4;
  memset(r->flags, 1, sizeof(r->flags));
  memset(r->tables, 255, sizeof(r->tables));
  memset(r->enables, 1, sizeof(r->enables));
  memset(r->table4, 255, sizeof(r->table4));
  const int16_t centres[4] = {45, 135, 225, 315};
  const int16_t rising[4] = {150, 165, 330, 345};
  for (int32_t i = 0; i < 4; ++i) {
    r->centres_a[i] = centres[i];
    r->centres_b[i] = centres[i];
    r->values_a[i] = -1;
    for (int32_t g = 0; g < 3; ++g) r->values_bcd[g][i] = -1;
    r->rising[i] = rising[i];
    // falling[0] keeps the 0 from the memset; entries 1 to 4 become 300, 315, 330 and 345.
    r->falling[1 + i] = (int16_t)(300 + 15 * i);
  }
  r->offset = -256;
  return 0;
}

int32_t mm_growth_init(const mm_growth_tuning_t* t, mm_growth_t* r) {
  if (r == nullptr) return MM_GROWTH_BYTES;
  if (t == nullptr) return -1;
  memset(r, 0, sizeof(*r));
  r->current_step = -1;
  r->target = t->start;
  r->gain = t->start;
  const int32_t l = vx_log_q32(t->ratio, 16, 18, 16384);
  r->log_ratio = (int16_t)(l < -32768 ? -32768 : l > 32767 ? 32767 : l);
  return 0;
}

void mm_growth_update(const mm_growth_tuning_t* t, mm_growth_t* r) {
  if (t == nullptr || r == nullptr || (t->enable & 1) == 0) return;
  if (r->current_step == -1) {
    r->target = t->start;
    // With no step recorded as applied, a later step 0 is still seen as new.
    r->applied_step = (int16_t)-1;  // 65535
    return;
  }
  if (r->applied_step == r->current_step) return;
  int32_t v = t->base;
  if (r->current_step != 0) {
    const int32_t f = vx_exp_q32((int32_t)(uint16_t)r->current_step, 31, 16, r->log_ratio);
    // f counts 32768 as one, so f = 65536 doubles the base.
    const int64_t p = ((int64_t)t->base * f) >> 15;
    v = p > VX_MAX32 ? VX_MAX32 : p < VX_MIN32 ? VX_MIN32 : (int32_t)p;
  }
  if (v > t->maximum) v = t->maximum;
  // Checked last, so the base wins if the maximum lies below it.
  if (v < t->base) v = t->base;
  r->target = v;
  r->applied_step = r->current_step;
}

}  // extern "C"
