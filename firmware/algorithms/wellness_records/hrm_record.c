/*
 * Packs heart-rate samples into fixed-size records: the first sample is stored whole, later
 * changes as bytes holding a bpm delta, a time delta in timebase steps and a confidence.
 * hrm_record_add fills entries until the record is full or cannot express the next sample, then
 * publishes it. An index of -1 means no record is open.
 */
#include "wellness_records/hrm_record.h"

#include <string.h>

#include "wellness/algo.h"

#define HRM_ASSERT(e) ((e) ? (void)0 : __xrb_assert_func(__FILE__, __LINE__, #e))

void hrm_record_init(hrm_record_state_t* s, hrm_record_publish_t publish, void* cb_ctx) {
  memset(s, 0, sizeof *s);
  s->index = -1;
  s->timebase_s = 1;
  s->publish = publish;
  s->cb_ctx = cb_ctx;
}

static void publish(hrm_record_state_t* s) {
  if (s->publish != NULL) {
    s->publish(s->cb_ctx, HRM_RECORD_SITE_TYPE, &s->record, sizeof s->record);
  }
  s->index = -1;
}

static void pad_zeros(hrm_record_state_t* s) {
  for (int i = s->index; i < HRM_RECORD_ENTRIES; ++i) s->record.entries[i] = 0;
  publish(s);
}

static void advance(hrm_record_state_t* s) {
  if (++s->index == HRM_RECORD_ENTRIES) publish(s);
}

void hrm_record_flush(hrm_record_state_t* s) {
  if (s->index >= 0) pad_zeros(s);
}

int hrm_record_set_timebase(hrm_record_state_t* s, uint8_t timebase_s) {
  if (timebase_s != 1 && timebase_s != 5) return ALGO_EINVAL;
  /* The open record's deltas count in the old timebase, so it is closed before the change. */
  hrm_record_flush(s);
  s->timebase_s = timebase_s;
  return ALGO_OK;
}

void hrm_record_add(hrm_record_state_t* s, uint32_t t_s, uint8_t bpm, uint8_t confidence) {
  confidence &= 3u;
  const uint32_t tb = s->timebase_s;
  for (;;) {
    if (s->index < 0) {
      memset(&s->record, 0, sizeof s->record);
      s->record.start_s = t_s;
      s->record.first_bpm = bpm;
      s->record.flags = (uint8_t)(confidence | (tb == 5 ? 4u : 0u));
      s->last_time_s = t_s;
      s->last_bpm = bpm;
      s->last_confidence = confidence;
      s->index = 0;
      return;
    }
    const int64_t dt = (int64_t)t_s - (int64_t)s->last_time_s;
    if (dt < 0 || dt % tb != 0) {
      pad_zeros(s);
      continue;
    }
    int d = (int)bpm - (int)s->last_bpm;
    /* Neither delta would be set, so with confidence 0 the entry would look like padding. A new
       record avoids that. */
    if (dt == 0 && d == 0 && confidence != s->last_confidence) {
      pad_zeros(s);
      continue;
    }
    uint8_t* entry = &s->record.entries[s->index];
    /* Long gaps are bridged by entries of 3 steps: at timebase 1, a gap of 10 writes three and
       leaves 1. */
    if (dt > 3 * (int64_t)tb) {
      *entry = (uint8_t)((3u << 4) | ((uint32_t)s->last_confidence << 6));
      s->last_time_s += 3 * tb;
      advance(s);
      continue;
    }
    /* A repeat writes nothing and leaves last_time_s alone, so the next entry covers the gap. */
    if (d == 0 && confidence == s->last_confidence) return;
    uint32_t steps = (uint32_t)(dt / tb) & 3u;
    /* Large changes are split: 60 to 80 after 2 steps becomes +7, +7 and +6, and only the last
       carries the time. */
    if (d > 7) {
      d = 7;
      steps = 0;
    } else if (d < -8) {
      d = -8;
      steps = 0;
    }
    *entry = (uint8_t)(((uint32_t)d & 0xFu) | (steps << 4) | ((uint32_t)confidence << 6));
    s->last_bpm = (uint8_t)(s->last_bpm + d);
    s->last_confidence = confidence;
    s->last_time_s += steps * tb;
    HRM_ASSERT(HRM_ENTRY_HR_DELTA(*entry) != 0 || HRM_ENTRY_TIME_DELTA(*entry) != 0 ||
               HRM_ENTRY_CONFIDENCE(*entry) != 0);
    advance(s);
  }
}
