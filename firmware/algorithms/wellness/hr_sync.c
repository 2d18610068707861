// Heart-rate input synchroniser and its queue messages.

#include "wellness/hr_sync.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "wellness_internal.h"

// The ring shared by the PPG writer, the accelerometer writer and the reader, each with its own
// index. A buffer becomes a window once both its PPG and its accelerometer side hold HRM_SAMPLES
// values.
static hrm_sync_t dev_sync;
static hrm_sync_log_t log_sink;
// While NULL, windows report start_ms as their real time too.
static hrm_realtime_t realtime_source;

void dev_SetLogSink(hrm_sync_log_t sink) { log_sink = sink; }
void dev_SetRealtimeSource(hrm_realtime_t source) { realtime_source = source; }
const hrm_sync_t* dev_GetSyncState(void) { return &dev_sync; }

// Text past 95 characters is cut. The sink gets a pointer into this stack frame, so it must copy a
// line it wants to keep.
static void sync_log(const char* format, ...) {
  if (log_sink == NULL) return;
  char line[96];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log_sink(line);
}

// Decimal text of a 64-bit value (the MCU's printf has no 64-bit
// conversions).
typedef struct {
  // The largest value has 20 digits, plus the terminator.
  char text[21];
} u64_text_t;
// Returned by value, so two calls within one sync_log do not share a buffer.
static u64_text_t u64_text(uint64_t v) {
  u64_text_t t;
  char digits[21];
  int n = 0;
  do {
    digits[n++] = (char)('0' + (int)(v % 10));
    v /= 10;
  } while (v != 0);
  for (int i = 0; i < n; ++i) t.text[i] = digits[n - 1 - i];
  t.text[n] = '\0';
  return t;
}

static uint8_t next_buffer(uint8_t i) { return (uint8_t)((i + 1) % HRM_SYNC_BUFFERS); }

// Also zeroes next_expected_ms, which unprimes the timeline; callers that go on from a known batch
// therefore set it after this call. Log sink and real-time source survive.
void dev_Reset(void) {
  memset(&dev_sync, 0, sizeof dev_sync);
  // All ones, because each batch's valid bits are ANDed in.
  for (int i = 0; i < HRM_SYNC_BUFFERS; ++i) dev_sync.buffers[i].valid = 0xFFFF;
}

int dev_QueueHrmData(const hrm_ppg_message_t* m) {
  hrm_sync_t* s = &dev_sync;
  if (m->count > HRM_SAMPLES) return -22;
  if (m->count == 0) return 0;
  hrm_sync_buffer_t* b = &s->buffers[s->ppg_write];
  if (b->ppg_complete) {
    dev_Reset();
    sync_log("SYNC RESET: INITIAL OVERFLOW");
    s->next_expected_ms = m->last_ms + 40;
    return -61;
  }
  // Zero means no timeline yet: this batch only sets the first accelerometer slot, 40 ms after its
  // last sample, and its samples are dropped.
  if (s->next_expected_ms == 0) {
    s->next_expected_ms = m->last_ms + 40;
    sync_log("Received PPG with no Accel, next ts %s, num_samples %d",
             u64_text(s->next_expected_ms).text, (int)m->count);
    return 0;
  }
  if (b->accel_count > 0 || b->accel_closed) {
    // Where the accelerometer grid puts this batch's last sample, minus its own time. With 25
    // slots ending at 2000 and 25 samples ending at 2006 the offset is -6, which is accepted; 2007
    // gives -7 and resets.
    const int64_t offset = (int64_t)b->accel_ms +
                           40 * ((int64_t)s->ppg_index + m->count - b->accel_count) -
                           (int64_t)m->last_ms;
    if (offset > 6 || offset <= -7) {
      sync_log("SYNC RESET: LOST SYNC");
      dev_Reset();
      s->next_expected_ms = m->last_ms + 40;
      return 0;
    }
    if (b->accel_count >= HRM_SAMPLES || b->accel_closed) {
      // The accelerometer side is already finished, so its next slot is moved onto the PPG clock
      // here: offset -6 makes it 6 ms later.
      s->next_expected_ms = (uint64_t)((int64_t)s->next_expected_ms - offset);
    }
  }
  for (int k = 0; k < HRM_SIGNALS; ++k) {
    if (m->signal[k].changed) b->signal[k].changed |= 1u << s->ppg_index;
  }
  b->valid &= m->valid;
  for (uint32_t i = 0; i < m->count; ++i) {
    for (int k = 0; k < HRM_SIGNALS; ++k)
      b->signal[k].values[s->ppg_index] = m->signal[k].values[i];
    if (++s->ppg_index < HRM_SAMPLES) continue;
    s->ppg_index = 0;
    b->ppg_complete = 1;
    // Counts back from the batch end to sample i: if the third of five samples ending at 2080
    // fills the window, its time is 2000.
    b->ppg_ms = m->last_ms - 40ull * (m->count - 1 - i);
    for (int k = 0; k < HRM_SIGNALS; ++k) {
      b->signal[k].drive = m->signal[k].drive;
      b->signal[k].drive_a = m->signal[k].drive_a;
      b->signal[k].drive_b = m->signal[k].drive_b;
    }
    s->ppg_write = next_buffer(s->ppg_write);
    b = &s->buffers[s->ppg_write];
    // The writer has caught up with an unread buffer, so the whole ring is dropped, including the
    // window just completed.
    if (b->ppg_complete) {
      dev_Reset();
      sync_log("SYNC RESET: CONTINUED OVERFLOW");
      s->next_expected_ms = m->last_ms + 40;
      return -61;
    }
    for (int k = 0; k < HRM_SIGNALS; ++k) b->signal[k].changed = 0;
    b->valid = m->valid;
  }
  return 0;
}

int dev_QueueAccelData(hrm_accel_message_t* m, uint32_t period_us) {
  hrm_sync_t* s = &dev_sync;
  if (s->next_expected_ms == 0 || m->count == 0) return 0;
  const int64_t T = period_us, n = m->count;
  // A zero time means none was given: it is estimated from the previous batch's end plus this
  // batch's length.
  if (m->last_ms == 0) m->last_ms = s->accel_running_ms + (uint64_t)(n * T / 1000);
  s->accel_running_ms = m->last_ms;
  // Microseconds from the batch's last sample to the wanted slot; negative when the slot lies
  // before that sample.
  int64_t d = ((int64_t)s->next_expected_ms - (int64_t)m->last_ms) * 1000;
  hrm_sync_buffer_t* b = &s->buffers[s->accel_write];
  if (d < T / 2 - n * T - 1000) {
    // The expected slots fell into a gap: the buffer being filled closes.
    sync_log("Accel gap before batch %s", u64_text(m->last_ms).text);
    // Moves on to the next window's first slot: with nothing filled, 1040 becomes 2040.
    s->next_expected_ms = b->ppg_complete
                              ? b->ppg_ms + 40
                              : s->next_expected_ms + 40ull * (HRM_SAMPLES - b->accel_count);
    b->accel_closed = 1;
    // An empty buffer has no slot time, so it gets the one just before its first slot, which keeps
    // the offset check in dev_QueueHrmData working.
    if (b->accel_count == 0) b->accel_ms = s->next_expected_ms - 1040;
    s->accel_write = next_buffer(s->accel_write);
    return 0;
  }
  // A slot later than half a period plus 0.5 ms after the last sample waits for the next batch.
  while (d <= T / 2 + 500) {
    int64_t pick = n - 1;
    if (d < -T / 2) {
      // Steps back to the nearest sample. For samples 1003 to 1243 every 10 ms and slot 1040, d is
      // -203000, the step is 20 and pick is 4, the sample at 1043.
      pick = n - 1 - ((T / 2 - d - 1) / T);
      // A slot up to 1 ms beyond half a period before the first sample still takes that sample.
      if (pick < 0) pick = 0;
    }
    if (b->accel_count >= HRM_SAMPLES || b->accel_closed) return -61;
    const uint64_t slot = s->next_expected_ms;
    b->accel_ms = slot;
    b->accel[0][b->accel_count] = m->sample[pick].y;
    b->accel[1][b->accel_count] = m->sample[pick].x;
    b->accel[2][b->accel_count] = m->sample[pick].z;
    if (++b->accel_count == HRM_SAMPLES) {
      if (b->ppg_complete) {
        // The next slot follows the PPG clock.
        const int64_t shift = (int64_t)b->ppg_ms - (int64_t)slot;
        s->next_expected_ms = (uint64_t)((int64_t)s->next_expected_ms + shift);
        d += shift * 1000;
      }
      s->accel_write = next_buffer(s->accel_write);
      b = &s->buffers[s->accel_write];
    }
    s->next_expected_ms += 40;
    d += 40000;
  }
  return 0;
}

int dev_GetSyncData(hrm_window_t* w) {
  hrm_sync_t* s = &dev_sync;
  hrm_sync_buffer_t* b = &s->buffers[s->read];
  // A closed buffer can never become a window, but it is skipped only once its PPG side is
  // complete, as the PPG writer is still filling it until then.
  while (b->accel_closed) {
    if (!b->ppg_complete) return -61;
    sync_log("Discarded read buffer hrm %s accel %s", u64_text(b->ppg_ms).text,
             u64_text(b->accel_ms).text);
    b->ppg_complete = 0;
    b->accel_closed = 0;
    b->accel_count = 0;
    s->read = next_buffer(s->read);
    b = &s->buffers[s->read];
  }
  if (!b->ppg_complete || b->accel_count < HRM_SAMPLES) return -61;
  // The window points into the ring rather than copying, so it holds only until dev_FreeSyncData
  // or a reset.
  for (int k = 0; k < HRM_SIGNALS; ++k) w->signal[k] = &b->signal[k];
  w->valid = b->valid;
  w->y = b->accel[0];
  w->x = b->accel[1];
  w->z = b->accel[2];
  // ppg_ms is the last of 25 samples, 24 periods after the first.
  w->start_ms = b->ppg_ms - 960;
  w->start_realtime_ms = realtime_source ? realtime_source(w->start_ms) : w->start_ms;
  return 0;
}

// Call only after dev_GetSyncData returned 0: it releases the read buffer without checking that it
// is complete.
void dev_FreeSyncData(void) {
  hrm_sync_t* s = &dev_sync;
  hrm_sync_buffer_t* b = &s->buffers[s->read];
  b->ppg_complete = 0;
  b->accel_closed = 0;
  b->accel_count = 0;
  s->read = next_buffer(s->read);
}

// --- Queue messages -------------------------------------------------------------------------

static void fill_signal(hrm_signal_t* out, const algo_ppg_sample_t* samples, uint32_t n, int plus,
                        int minus, int record, const algo_measurement_setting_t* setting,
                        const uint8_t changed[ALGO_PPG_CHANNELS], uint16_t* valid, int bit) {
  memset(out, 0, sizeof *out);
  if (!(setting->enabled[plus] && setting->enabled[minus])) {
    out->drive = 0;
    out->drive_a = 0;
    out->drive_b = 1;
    return;
  }
  *valid |= (uint16_t)(1u << bit);
  for (uint32_t i = 0; i < n; ++i) {
    // Subtracted in 64 bits so the difference cannot overflow; negative results become 0.
    const int64_t v = (int64_t)samples[i].p[plus] - samples[i].p[minus];
    out->values[i] = v > 0 ? (uint32_t)v : 0;
  }
  out->changed = changed[record];
  out->drive = setting->channel[record].drive;
  out->drive_a = setting->channel[record].gain;
  out->drive_b = setting->channel[record].range;
}

int hrm_queue_ppg(const algo_ppg_sample_t* samples, uint32_t num_samps,
                  const algo_measurement_setting_t* setting,
                  const uint8_t changed[ALGO_PPG_CHANNELS]) {
  ALGO_ASSERT(num_samps != 0);
  if (num_samps > HRM_SAMPLES) return -22;
  hrm_ppg_message_t m;
  memset(&m, 0, sizeof m);
  m.count = (uint8_t)num_samps;
  // The time sits above the word's lowest bit.
  m.last_ms = samples[num_samps - 1].word >> 1;
  fill_signal(&m.signal[0], samples, num_samps, 0, 1, 0, setting, changed, &m.valid, 0);
  // Signals 1 and 2 both subtract channel 4, so disabling it invalidates both.
  fill_signal(&m.signal[1], samples, num_samps, 2, 4, 2, setting, changed, &m.valid, 1);
  fill_signal(&m.signal[2], samples, num_samps, 3, 4, 3, setting, changed, &m.valid, 2);
  return dev_QueueHrmData(&m);
}

int hrm_queue_acceleration(const algo_accel_sample_t* samples, uint32_t num_samps,
                           uint32_t period_us) {
  ALGO_ASSERT(num_samps != 0);
  int rc = 0;
  // Batches longer than a message go in pieces.
  for (uint32_t start = 0; start < num_samps; start += HRM_ACCEL_MAX) {
    const uint32_t n = num_samps - start < HRM_ACCEL_MAX ? num_samps - start : HRM_ACCEL_MAX;
    hrm_accel_message_t m;
    memset(&m, 0, sizeof m);
    m.count = (uint8_t)n;
    m.last_ms = samples[start + n - 1].word >> 1;
    for (uint32_t i = 0; i < n; ++i) {
      m.sample[i].x = samples[start + i].x;
      m.sample[i].y = samples[start + i].y;
      m.sample[i].z = samples[start + i].z;
    }
    rc = dev_QueueAccelData(&m, period_us);
    // The remaining pieces are not queued after a failure; earlier ones stay in the ring.
    if (rc != 0) return rc;
  }
  return rc;
}
