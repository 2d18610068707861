/*
 * Turns a stream of beat times into packets of 6-bit values. A beat after the first becomes an
 * interval, a gap pair or the start of a new segment. Intervals wait in `pending` as raw
 * milliseconds, because their codes depend on the segment's mean, which is known when it closes.
 * write_segment then codes and packs them into `data`, and start_new_segment either opens the next
 * segment or hands over the packet and starts afresh. rr_packetizer_init must come first, as it
 * sets the callback that later resets carry over.
 */
#include "wellness_records/rr_codes.h"

#include "wellness/algo.h"

// Ascending order is needed, as rr_code takes the first entry that fits. Having 48 entries keeps
// an index below 0x30, where the gap codes begin.
const int16_t kRrDifferenceTable[RR_TABLE_SIZE] = {
    -520, -420, -368, -322, -288, -257, -228, -200, -173, -156, -140, -127, -116, -105, -94, -83,
    -72,  -61,  -50,  -40,  -30,  -20,  -10,  0,    10,   20,   30,   40,   50,   61,   72,  83,
    94,   105,  116,  127,  140,  156,  173,  200,  228,  257,  288,  322,  368,  420,  520, 800};

uint8_t rr_mean_byte(uint32_t mean_ms) {
  const uint32_t b = (mean_ms + 4) / 8;
  return (uint8_t)(b > 255 ? 255 : b);
}

uint32_t rr_rounded_mean(uint32_t mean_ms) { return (mean_ms + 4) / 8 * 8; }

uint8_t rr_code(uint32_t rounded_mean_ms, uint32_t rr_ms) {
  const int64_t diff = (int64_t)rounded_mean_ms - (int64_t)rr_ms;
  for (uint8_t j = 0; j < RR_TABLE_SIZE; ++j) {
    if (diff <= kRrDifferenceTable[j]) return j;
  }
  return 0;
}

int rr_gap_codes(uint32_t dt_ms, uint8_t out[2]) {
  const uint32_t n = dt_ms / 1024;
  if (n > RR_MAX_GAP_STEPS) return ALGO_EINVAL;
  out[0] = (uint8_t)(RR_GAP_CODE + n);
  out[1] = (uint8_t)((dt_ms % 1024) / 16);
  return ALGO_OK;
}

#include <string.h>

void rr_packetizer_init(rr_packetizer_t* p, rr_packet_callback_t callback, void* cb_ctx) {
  memset(p, 0, sizeof *p);
  p->budget_bits = RR_SEGMENT_BUDGET_BITS;
  p->callback = callback;
  p->cb_ctx = cb_ctx;
}

static void add_value(rr_packetizer_t* p, int16_t value) {
  if (p->value_count >= RR_MAX_PENDING) return;
  p->pending[p->value_count++] = value;
  p->segment_bits += 6;
  p->packet_bits += 6;
}

static void make_first_segment_header(rr_packetizer_t* p, uint64_t t_ms) {
  p->value_count = 0;
  p->segment_bits = 24;
  p->packet_bits += 24;
  // At most (999 + 4) / 8 = 125, so the top bit, which marks a four-byte header, stays clear.
  p->time_byte = (uint8_t)(((t_ms % 1000) + 4) / 8);
  p->extra_time_byte = 0;
}

static void start_packet(rr_packetizer_t* p, uint64_t t_ms) {
  p->reference_ms = p->packet_start_ms = p->last_beat_ms = t_ms;
  p->started = 1;
  p->packet_bits = 32;
  p->budget_bits = RR_SEGMENT_BUDGET_BITS;
  make_first_segment_header(p, t_ms);
}

// Writes the closed segment at the write position.
static void write_segment(rr_packetizer_t* p) {
  uint8_t mean_byte = 0;
  if (p->rr_count > 0) {
    const uint32_t mean = (p->rr_sum_ms + p->rr_count / 2u) / p->rr_count;
    mean_byte = rr_mean_byte(mean);
    const uint32_t m = (uint32_t)mean_byte * 8u;
    for (uint8_t i = 0; i < p->value_count; ++i) {
      // The top bit set by rr_packetizer_process makes a raw interval negative, which tells it
      // from gap values and time offsets. It is coded against the stored mean byte times 8, a base
      // that can be recovered from the segment.
      if (p->pending[i] < 0) {
        const uint32_t rr = (uint16_t)p->pending[i] & 0x7FFFu;
        p->pending[i] = rr_code(m, rr);
      }
    }
  }
  if (p->segment_index == 0) p->packet_time_s = (uint32_t)(p->packet_start_ms / 1000);
  uint16_t w = p->write_position;
  const uint16_t header = (p->time_byte & 0x80u) ? 4 : 3;
  const uint16_t value_bytes = (uint16_t)((p->value_count * 6u + 7u) / 8u);
  if (w + header + value_bytes > RR_PACKET_BYTES) return;  // the budget keeps this from happening
  p->data[w++] = p->value_count;
  p->data[w++] = mean_byte;
  p->data[w++] = p->time_byte;
  if (p->time_byte & 0x80u) p->data[w++] = p->extra_time_byte;
  uint32_t bit = 0;
  memset(p->data + w, 0, value_bytes);
  for (uint8_t i = 0; i < p->value_count; ++i) {
    const uint32_t v = (uint32_t)p->pending[i] & 0x3Fu;
    // Highest bit first, across byte borders: 23 and 24 (010111, 011000) become 0x5D 0x80. Bits
    // are OR-ed in, so the bytes must be zeroed beforehand.
    for (int b = 5; b >= 0; --b, ++bit) {
      if ((v >> b) & 1u) p->data[w + bit / 8] |= (uint8_t)(0x80u >> (bit % 8));
    }
  }
  p->write_position = (uint16_t)(w + value_bytes);
}

static void start_new_segment(rr_packetizer_t* p, uint64_t t_ms) {
  write_segment(p);
  p->value_count = 0;
  p->rr_count = 0;
  p->rr_sum_ms = 0;
  ++p->segment_index;
  // Matches the whole bytes just written: a first segment of 75 values brings the count to 56 +
  // 450 = 506, rounded up to 512.
  p->packet_bits = (uint16_t)((p->packet_bits + 7u) / 8u * 8u);
  const uint32_t remaining =
      p->packet_bits < RR_PACKET_BITS ? (RR_PACKET_BITS - p->packet_bits) / 8u : 0;
  p->budget_bits = (uint16_t)((remaining < 60 ? remaining : 60) * 8u);
  const uint64_t ref_s = p->reference_ms / 1000 * 1000;
  if (t_ms >= ref_s && t_ms - ref_s < RR_MAX_PACKET_SPAN_MS && remaining > 5) {
    // With a reference of 100'123 and a beat at 172'500, k is 4, the step starts at 160'000 and
    // the offset of 12'500 ms is stored as 0x3C and 13.
    const uint64_t k = (t_ms - ref_s) / 15000;
    const uint64_t step_start = ref_s + k * 15000;
    p->reference_ms += k * 15000;
    if (k < 128) {
      p->time_byte = (uint8_t)k;
      p->extra_time_byte = 0;
      p->segment_bits = 24;
    } else {
      p->time_byte = (uint8_t)(0x80u | (k / 256));
      p->extra_time_byte = (uint8_t)(k % 256);
      p->segment_bits = 32;
    }
    p->packet_bits += p->segment_bits;
    const uint64_t offset = t_ms - step_start;
    add_value(p, (int16_t)(RR_GAP_CODE + offset / 1024 > 63 ? 63 : RR_GAP_CODE + offset / 1024));
    add_value(p, (int16_t)((offset % 1024) / 16));
    return;
  }
  if (p->callback != NULL) p->callback(p->cb_ctx, p->packet_time_s, p->data);
  rr_packet_callback_t callback = p->callback;
  void* cb_ctx = p->cb_ctx;
  rr_packetizer_init(p, callback, cb_ctx);
  start_packet(p, t_ms);
}

void rr_packetizer_process(rr_packetizer_t* p, uint64_t t_ms, int gap) {
  if (!p->started) {
    start_packet(p, t_ms);
    return;
  }
  const uint64_t dt = t_ms >= p->last_beat_ms ? t_ms - p->last_beat_ms : 0;
  p->last_beat_ms = t_ms;
  // A flagged beat still counts as an interval below 1024 ms; without the flag the limit is 1950
  // ms.
  const int rr = gap ? dt < 1024 : dt <= 1950;
  if (rr) {
    if (p->budget_bits >= 6 && p->budget_bits - 6 > p->segment_bits) {
      ++p->rr_count;
      p->rr_sum_ms += (uint32_t)dt;
      add_value(p, (int16_t)(0x8000u | (uint32_t)dt));
    } else {
      start_new_segment(p, t_ms);
    }
    return;
  }
  const uint64_t n = dt / 1024;
  // Asks for room for both values, so a gap pair is not split between segments.
  if (n <= RR_MAX_GAP_STEPS && p->budget_bits >= 12 && p->budget_bits - 12 > p->segment_bits) {
    add_value(p, (int16_t)(RR_GAP_CODE + n));
    add_value(p, (int16_t)((dt % 1024) / 16));
  } else {
    start_new_segment(p, t_ms);
  }
}
