// The heart-rate records of the library's output: the window average of
// the heart-rate outputs and the open record it fills, its timebase and
// its flushes.

#include "wellness_internal.h"

// --- Window averaging ---------------------------------------------------------------------

void Txalg_HRM_WinAverage_Init(hrm_win_avg_t* s) {
  s->count = 0;
  s->sum = 0;
  s->timebase = 1;
  s->min_confidence = 3;
}

// The message is both input and output: bpm and confidence hold the window's result only when 1 is
// returned. Timebases 0 and 1 return at once with the message unchanged.
int Txalg_HRM_WinAverage_Update(hrm_win_avg_t* s, hrm_win_message_t* m) {
  ALGO_ASSERT(m->timebase <= 5);
  // A new timebase discards the partial window, so seconds collected for different lengths never
  // mix.
  if (m->timebase != s->timebase) {
    s->timebase = m->timebase;
    s->count = 0;
    s->sum = 0;
    s->min_confidence = m->confidence;
  }
  if (m->timebase >= 2) {
    s->sum += m->bpm;
    if (m->confidence < s->min_confidence) s->min_confidence = m->confidence;
  }
  ++s->count;
  if (s->count != s->timebase && s->timebase != 0) return 0;
  if (s->timebase >= 2) {
    // The mean is truncated: 70, 71, 72, 73 and 75 sum to 361 and give 72. The confidence is the
    // window's lowest.
    m->bpm = (uint8_t)(s->sum / s->timebase);
    m->confidence = s->min_confidence;
  }
  s->count = 0;
  s->sum = 0;
  s->min_confidence = 3;
  return 1;
}

// --- Records -------------------------------------------------------------------

static void hrm_record_publish(void* cb_ctx, uint32_t type, const void* record, size_t size) {
  sAlgorithmContext* ctx = (sAlgorithmContext*)cb_ctx;
  if (ctx->site_data_cb != NULL) ctx->site_data_cb(ctx->cb_ctx, type, record, size);
}

void algo_hrm_record_info_init(sAlgorithmContext* ctx) {
  hrm_record_init(&ctx->hrm_record, hrm_record_publish, ctx);
  Txalg_HRM_WinAverage_Init(&ctx->hrm_win_avg);
}

int algo_hrm_record_flush(sAlgorithmContext* ctx) {
  // The count rises even if the record was empty. Restarting the average drops the seconds of an
  // unfinished window.
  ++ctx->hrm_flushes;
  hrm_record_flush(&ctx->hrm_record);
  Txalg_HRM_WinAverage_Init(&ctx->hrm_win_avg);
  return ALGO_OK;
}

void algo_generate_hrm_records(sAlgorithmContext* ctx, uint64_t realtime_ms, uint8_t bpm,
                               uint8_t confidence) {
  hrm_win_message_t m = {bpm, confidence, ctx->hrm_record.timebase_s};
  if (!Txalg_HRM_WinAverage_Update(&ctx->hrm_win_avg, &m)) return;
  // The time passed on is that of the second that completed the window.
  hrm_record_add(&ctx->hrm_record, (uint32_t)(realtime_ms / 1000u), m.bpm, m.confidence);
}
uint64_t algo_get_hrm_timebase(const sAlgorithmContext* ctx) { return ctx->hrm_timebase; }
uint32_t algo_get_hrm_flush_count(const sAlgorithmContext* ctx) { return ctx->hrm_flushes; }

int algo_set_hrm_timebase(sAlgorithmContext* ctx, uint64_t base) {
  ctx->hrm_timebase = base;
  // The flush comes before the timebase change, so values already collected are not stored under
  // the new one.
  algo_hrm_record_flush(ctx);
  // The record's own timebase is 1 s or 5 s; any other base keeps 1 s.
  (void)hrm_record_set_timebase(&ctx->hrm_record, base == 5 ? 5 : 1);
  return ALGO_OK;
}
