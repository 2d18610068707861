// Live-pace records.

#include "wellness/livepace.h"

#include <string.h>

#include "wellness/algo_math.h"
#include "wellness_internal.h"

// A time of 0 means that no record is open; flush leaves the record in that state and callers test
// for it.
static uint32_t record_time(const livepace_state_t* s) {
  uint32_t t;
  memcpy(&t, s->record, sizeof t);
  return t;
}

static void flush(sAlgorithmContext* ctx, livepace_state_t* s) {
  if (record_time(s) != 0 && ctx->site_data_cb != NULL) {
    ctx->site_data_cb(ctx->cb_ctx, LIVEPACE_RECORD_TYPE, s->record, sizeof s->record);
  }
  memset(s->record, 0, sizeof s->record);
}

static void start_record(livepace_state_t* s, uint32_t time_s) {
  memset(s->record, 0, sizeof s->record);
  memcpy(s->record, &time_s, sizeof time_s);
}

// kind 0: the next second; 1: a second without a sample; 2: the sample that
// ends a gap.
static void single_measurement(sAlgorithmContext* ctx, livepace_state_t* s,
                               const livepace_sample_t* in, int kind) {
  // The difference is taken modulo 8 and then limited to 4: a rise of 6 gives 4, but a rise of 9
  // gives 1.
  uint32_t steps = (in->step_total - s->last_step_total) & 7u;
  if (steps > 4) steps = 4;
  const int32_t cm = q_mul((int32_t)(in->distance_q7 & 0x7FFFFFFFu), 100, 128);
  int32_t dist = cm - (int32_t)s->last_distance_cm;
  if (dist < 0) dist = 0;
  if (dist > 2047) dist = 2047;
  int32_t alt = in->altitude - s->last_altitude;
  if (alt < -31) alt = -31;
  if (alt > 31) alt = 31;
  if (kind != 0 && steps == 0) steps = 2;
  // Steps take bits 0 to 2, distance bits 3 to 13 and altitude bits 16 to 21 in two's complement.
  // Steps 4, distance 500 and altitude 31 give 0x1F0FA4, stored lowest byte first.
  const uint32_t entry = steps | ((uint32_t)dist << 3) | (((uint32_t)alt & 0x3Fu) << 16);
  uint8_t* count = &s->record[4];
  uint8_t* e = &s->record[5 + 3 * *count];
  e[0] = (uint8_t)entry;
  e[1] = (uint8_t)(entry >> 8);
  e[2] = (uint8_t)(entry >> 16);
  if (kind != 1) {
    s->last_step_total = in->step_total;
    s->last_distance_cm = (uint32_t)(cm < 0 ? 0 : cm);
    s->last_altitude = in->altitude;
  }
  // The sixteenth entry sends the record at once, so the caller must check for a closed record
  // before adding another.
  if (++*count == LIVEPACE_ENTRIES) flush(ctx, s);
}

static void record_measurement(sAlgorithmContext* ctx, livepace_state_t* s,
                               const livepace_sample_t* in) {
  if (record_time(s) == 0) start_record(s, in->time_s);
  if (s->record[4] == LIVEPACE_ENTRIES) {
    flush(ctx, s);
    start_record(s, in->time_s);
  }
  const uint32_t count = s->record[4];
  // Entries are one second apart, so the count is also the offset of the next expected second.
  // With a start of 1000 and two entries, 1001 is a repeat and 1002 is next.
  const uint32_t since = in->time_s - record_time(s);
  if (since + 1 == count) return;  // this second is already recorded
  if (since == count) {
    single_measurement(ctx, s, in, 0);
    return;
  }
  const uint16_t gap = (uint16_t)(since - count);
  if (gap <= LIVEPACE_MAX_GAP) {
    // Example: a record from 1000 holds 14 entries and the sample is for 1017, so the gap is 3.
    // The second filler, for 1015, completes the record, and the new one starts at 1017 - (3 - 1 -
    // 1) = 1016.
    for (uint16_t i = 0; i < gap; ++i) {
      single_measurement(ctx, s, in, 1);
      // A full record was flushed: the rest of the gap starts a new one.
      if (record_time(s) == 0) start_record(s, in->time_s - (uint32_t)(gap - 1u - i));
    }
    if (record_time(s) == 0) start_record(s, in->time_s);
    single_measurement(ctx, s, in, 2);
    return;
  }
  flush(ctx, s);
  start_record(s, in->time_s);
  single_measurement(ctx, s, in, 0);
}

// Sets the totals from which the first entry's differences are taken.
void start_recording_livepace(sAlgorithmContext* ctx, livepace_state_t* state, uint32_t step_total,
                              uint32_t distance_q7, int32_t altitude) {
  (void)ctx;
  memset(state, 0, sizeof *state);
  state->last_step_total = step_total;
  const int32_t cm = q_mul((int32_t)(distance_q7 & 0x7FFFFFFFu), 100, 128);
  state->last_distance_cm = (uint32_t)(cm < 0 ? 0 : cm);
  state->last_altitude = altitude;
}

// Sends a partly filled record too; seconds still held are discarded.
void stop_recording_livepace(sAlgorithmContext* ctx, livepace_state_t* state) {
  flush(ctx, state);
  state->num_held = 0;
}

void generate_livepace_records(sAlgorithmContext* ctx, livepace_state_t* s,
                               const livepace_sample_t* input) {
  ALGO_ASSERT(input != ((void*)0));
  livepace_sample_t in = *input;
  if (in.is_bike) {
    s->num_held = 0;
    in.hold = 0;
  }
  if (in.hold != 0) {
    if (s->num_held == LIVEPACE_HELD) {
      s->num_held = 0;
      return;
    }
    // The totals of the first held second serve as the base for the whole held run.
    if (s->num_held == 0) {
      s->held_step_total = in.step_total;
      s->held_distance_q7 = in.distance_q7;
    }
    livepace_held_t* h = &s->held[s->num_held++];
    h->time_s = in.time_s;
    h->altitude = in.altitude;
    h->hold = in.hold;
    return;
  }
  for (uint8_t i = 0; i < s->num_held; ++i) {
    livepace_sample_t held = in;
    held.time_s = s->held[i].time_s;
    held.altitude = s->held[i].altitude;
    // When counting, a held second's steps are the base plus its own hold value: base 100 with
    // holds 1 and 3 gives totals 101 and 103. Otherwise it takes the totals of the current sample.
    if (in.counting) {
      held.distance_q7 = s->held_distance_q7;
      held.step_total = s->held_step_total + s->held[i].hold;
    }
    record_measurement(ctx, s, &held);
  }
  s->num_held = 0;
  record_measurement(ctx, s, &in);
}
