#ifndef WELLNESS_RECORDS_RR_CODES_H_
#define WELLNESS_RECORDS_RR_CODES_H_

// The 6-bit value codes of the wellness library's RR-interval record
// segments: an RR interval as an index into the difference table around the
// segment's rounded mean, a gap as the pair 0x30 + n (n × 1024 ms) and the
// remainder in 16 ms steps. Plain C.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { RR_TABLE_SIZE = 48, RR_GAP_CODE = 0x30, RR_MAX_GAP_STEPS = 15 };

extern const int16_t kRrDifferenceTable[RR_TABLE_SIZE];

// The segment's mean byte: (mean + 4) / 8.
uint8_t rr_mean_byte(uint32_t mean_ms);
// The rounded mean the codes are taken against: (mean + 4) rounded down to
// a multiple of 8.
uint32_t rr_rounded_mean(uint32_t mean_ms);
// The smallest index j with M - v <= table[j]; 0 for a difference above
// the table's last entry.
uint8_t rr_code(uint32_t rounded_mean_ms, uint32_t rr_ms);
// A gap of `dt_ms` (at most 15 × 1024 + 1023 ms) as its two values; -22 for
// a longer one.
int rr_gap_codes(uint32_t dt_ms, uint8_t out[2]);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_RECORDS_RR_CODES_H_
