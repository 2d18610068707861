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

// The RR-interval packet: segments of 6-bit values behind a small header,
// 240 bytes of data per packet, handed over when full or when its time span
// runs out.
enum {
  RR_PACKET_BYTES = 240,
  RR_MAX_PENDING = 77,
  RR_PACKET_BITS = 1952,  // the time field and the data
  RR_SEGMENT_BUDGET_BITS = 480,
};
#define RR_MAX_PACKET_SPAN_MS 491506000ull

typedef void (*rr_packet_callback_t)(void* cb_ctx, uint32_t packet_time_s,
                                     const uint8_t data[RR_PACKET_BYTES]);

typedef struct {
  uint8_t started;
  uint16_t write_position;
  uint64_t packet_start_ms;
  uint8_t value_count;
  uint8_t rr_count;
  uint16_t segment_bits;
  uint16_t packet_bits;
  uint16_t budget_bits;
  int16_t pending[RR_MAX_PENDING];  // an RR interval held as 0x8000 | ms
  uint8_t time_byte;
  uint8_t extra_time_byte;
  uint64_t reference_ms;
  uint64_t last_beat_ms;
  uint32_t rr_sum_ms;
  uint8_t segment_index;
  uint32_t packet_time_s;
  uint8_t data[RR_PACKET_BYTES];
  rr_packet_callback_t callback;
  void* cb_ctx;
} rr_packetizer_t;

void rr_packetizer_init(rr_packetizer_t* p, rr_packet_callback_t callback, void* cb_ctx);
// One beat at `t_ms`; `gap` when the beat detector saw a gap before it.
void rr_packetizer_process(rr_packetizer_t* p, uint64_t t_ms, int gap);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_RECORDS_RR_CODES_H_
