// The library driven from C as its host does: a context of
// algo_get_context_byte_size() bytes, hooks, start, then 1800 one-second
// ticks fed a generated 2 Hz walk (100 Hz accelerometer in batches of 25).
// Prints "N passed, M failed".

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wellness/algo.h"
#include "wellness/sampling.h"

// The library reports a failed assertion here. It must not return, or the code after the assertion
// would run with its condition broken.
void __xrb_assert_func(const char* file, int line, const char* expression) {
  fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  abort();
}

// Both clocks derive from this one value, so they advance together. The real-time offset is a
// whole number of minutes, which puts the start 1 s past a wall-clock minute.
static uint64_t g_ms = 1000;
static uint64_t mono(void) { return g_ms; }
static uint64_t real(void) { return g_ms + 1700000040000ull; }

static uint32_t g_minute_records;
static uint32_t g_decimet_events;
static void on_site(void* cb, uint32_t type, const void* rec, size_t size) {
  (void)cb;
  (void)rec;
  // Counts activity records by type and exact size, so a change in the record's length makes the
  // minute checks fail.
  if (type == 6 && size == 8) ++g_minute_records;
}
static void on_event(void* cb, uint32_t id, const void* payload, size_t size) {
  (void)cb;
  (void)payload;
  (void)size;
  if (id == 33) ++g_decimet_events;
}

static int passed, failed;
// Evaluates its condition once, so calls with side effects can stand inside it, and carries on
// after a failure.
#define CHECK(cond)                                              \
  do {                                                           \
    if (cond) {                                                  \
      ++passed;                                                  \
    } else {                                                     \
      ++failed;                                                  \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
    }                                                            \
  } while (0)

int main(void) {
  // The context is zeroed, and its size is asked of the library because the type is opaque to the
  // host.
  sAlgorithmContext* ctx = (sAlgorithmContext*)calloc(1, algo_get_context_byte_size());
  static uint8_t stats[ALGO_PERSISTENT_STATS_BYTES];
  CHECK(algo_init_unsafe(ctx) == 0);
  CHECK(algo_set_time_hooks_unsafe(ctx, mono, real) == 0);
  algo_set_site_data_callback_unsafe(ctx, on_site);
  for (uint32_t id = 0; id < ALGO_NUM_EVENTS; ++id)
    algo_set_event_callback_unsafe(ctx, id, on_event);
  algo_set_persistent_stats_ptr_unsafe(ctx, stats);
  CHECK(algo_reset_persistent_stats_unsafe(ctx, 0, 0) == 0);
  CHECK(algo_start_unsafe(ctx) == 0);
  CHECK(algo_enable_processing_unsafe(ctx, ALGO_ID_PEDOMETER, 1) == 0);
  CHECK(algo_enable_processing_unsafe(ctx, ALGO_ID_CALORIES, 1) == 0);
  uint32_t n = 0;
  uint32_t last_decimets = 0, minutes_with_rise = 0, minutes = 0;
  for (int sec = 0; sec < 1800; ++sec) {
    // Four batches of 25 samples, 10 ms apart, cover the second ahead of g_ms; the clock moves on
    // after they are fed.
    for (int b = 0; b < 4; ++b) {
      algo_accel_sample_t batch[25];
      for (int i = 0; i < 25; ++i, ++n) {
        double t = n / 100.0;
        // Bit 0 of the word marks the last sample of a batch.
        batch[i].word = ALGO_SAMPLE_WORD(g_ms + (uint64_t)(b * 250 + i * 10), i == 24);
        // x completes one cycle a second while z completes two, one per step.
        batch[i].x = (int16_t)(1200 + 480 * sin(M_PI * 2.0 * t));
        batch[i].y = -600;
        batch[i].z = (int16_t)(4096 + 1600 * sin(2 * M_PI * 2.0 * t));
        batch[i].spare = 0;
      }
      algo_process_accel_data_unsafe(ctx, batch, 25, HZ_100);
    }
    g_ms += 1000;
    // Taken before the tick so that a record written during it shows up as a finished minute.
    uint32_t records = g_minute_records;
    // Counted by hand so that 1800 good ticks don't swell the passed total.
    if (algo_process_tick_unsafe(ctx, 1000) != 0) ++failed;
    if (g_minute_records != records) {
      ++minutes;
      if (algo_get_decimets_unsafe(ctx) > last_decimets) ++minutes_with_rise;
      last_decimets = algo_get_decimets_unsafe(ctx);
    }
  }
  uint32_t steps = algo_get_steps(ctx);
  fprintf(stderr, "steps %u, minutes %u, decimets %u\n", steps, minutes, last_decimets);
  // 1800 s at 2 steps a second is 3600, with 5 % (180) allowed either way.
  CHECK(steps >= 3420 && steps <= 3780);
  // Starting 1 s past a minute, 1800 s cross 30 minute boundaries, the first after 59 ticks.
  CHECK(minutes == 30);
  CHECK(minutes_with_rise == minutes);
  CHECK(g_decimet_events >= 30);
  uint32_t marker, today_steps;
  // The stats are a plain byte buffer, so its words are copied out instead of read through a cast
  // pointer.
  memcpy(&marker, stats, 4);
  memcpy(&today_steps, stats + 12, 4);
  CHECK(marker == 12);
  CHECK(today_steps == steps);
  free(ctx);
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
