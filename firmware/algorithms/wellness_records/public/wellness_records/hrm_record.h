#ifndef WELLNESS_RECORDS_HRM_RECORD_H_
#define WELLNESS_RECORDS_HRM_RECORD_H_

// The wellness library's compressed heart-rate record (site-data type 0,
// 32 bytes): a start time, the first heart rate and its confidence, then up
// to 26 one-byte entries of heart-rate change, time step and confidence.
// A record is published when its entries are used up or when it is closed
// (time going backwards or off the timebase, a confidence change at the
// same time, a flush). Plain C, caller-owned state, no heap.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { HRM_RECORD_ENTRIES = 26, HRM_RECORD_BYTES = 32, HRM_RECORD_SITE_TYPE = 0 };

// One entry: bits 0-3 signed heart-rate change (-8..7 bpm), bits 4-5 time
// step count (0-3), bits 6-7 confidence.
#define HRM_ENTRY_HR_DELTA(e) ((int8_t)((int8_t)((e) << 4) >> 4))
#define HRM_ENTRY_TIME_DELTA(e) (((e) >> 4) & 3u)
#define HRM_ENTRY_CONFIDENCE(e) (((e) >> 6) & 3u)

typedef struct __attribute__((packed)) {
  uint32_t start_s;
  uint8_t first_bpm;
  uint8_t flags;  // bits 0-1 first confidence, bit 2 timebase 5 s
  uint8_t entries[HRM_RECORD_ENTRIES];
} hrm_record_t;

// Receives each finished record (the library's site-data callback).
typedef void (*hrm_record_publish_t)(void* cb_ctx, uint32_t type, const void* record, size_t size);

typedef struct {
  hrm_record_t record;
  uint32_t last_time_s;
  int16_t index;  // next entry; -1 while no record is open
  uint8_t last_bpm;
  uint8_t last_confidence;
  uint8_t timebase_s;  // 1 or 5
  hrm_record_publish_t publish;
  void* cb_ctx;
} hrm_record_state_t;

// No record open, timebase 1 s.
void hrm_record_init(hrm_record_state_t* s, hrm_record_publish_t publish, void* cb_ctx);
// A new timebase (1 or 5 s; anything else is refused with -22) closes the
// open record.
int hrm_record_set_timebase(hrm_record_state_t* s, uint8_t timebase_s);
// Pads and publishes an open record.
void hrm_record_flush(hrm_record_state_t* s);
// One released heart rate (bpm, confidence 0-3) at real time `t_s`.
void hrm_record_add(hrm_record_state_t* s, uint32_t t_s, uint8_t bpm, uint8_t confidence);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_RECORDS_HRM_RECORD_H_
