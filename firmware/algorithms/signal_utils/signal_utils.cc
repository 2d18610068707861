/*
 * Runs small streaming filters, windows, timers and resamplers whose whole state sits in records
 * kept by the caller. The moving average, statistics and angular mean share the float ring buffer:
 * each takes the oldest value out of its running sums before the push that overwrites it. The
 * downsampling class at the end builds on the decimator in the same way. A record must go through
 * its initialise function before any other call, and outside the linear resampler the record
 * pointer must not be null.
 */
#include "morvel/sensors/common/signal_utils.h"

#include <math.h>
#include <string.h>

namespace {

// Taking the array by reference makes sizeof give 32 rather than a pointer's size. strncpy writes
// no terminator when the source has 31 or more characters, so the last byte is set by hand.
void CopyName(char (&out)[32], const char* name, const char* fallback) {
  const char* source = (name != nullptr && name[0] != '\0') ? name : fallback;
  strncpy(out, source, sizeof(out) - 1);
  out[sizeof(out) - 1] = '\0';
}

}  // namespace

extern "C" {

// --- Ring buffer ------------------------------------------------------------

void ringBufferInitialize(RingBufferData* rb, float* storage, uint32_t capacity) {
  rb->data = storage;
  rb->capacity = capacity;
  ringBufferReset(rb);
}

void ringBufferReset(RingBufferData* rb) {
  rb->head = 0;
  rb->is_full = false;
  // The zeros matter to readers: a slot not yet pushed reads as 0 through
  // ringBufferGetValueAtIndex.
  if (rb->data != nullptr && rb->capacity > 0) memset(rb->data, 0, rb->capacity * sizeof(float));
}

void ringBufferPushBack(RingBufferData* rb, float value) {
  if (rb->capacity == 0) return;
  rb->data[rb->head] = value;
  // The first wrap marks the buffer full, and only a reset clears that. From then on head is also
  // the slot of the oldest value, which the next push overwrites.
  if (++rb->head >= rb->capacity) {
    rb->head = 0;
    rb->is_full = true;
  }
}

uint32_t ringBufferGetNumElements(const RingBufferData* rb) {
  return rb->is_full ? rb->capacity : rb->head;
}

float ringBufferGetValueAtIndex(const RingBufferData* rb, uint32_t index) {
  if (index >= rb->capacity) return 0.0f;
  // Until the first wrap the oldest value is in slot 0, so index and slot agree. Afterwards
  // counting starts at head: with capacity 4, head 3 and index 2 the slot is 5 − 4 = 1. Both terms
  // are below the capacity, so one subtraction is enough.
  if (!rb->is_full) return rb->data[index];
  uint32_t slot = rb->head + index;
  if (slot >= rb->capacity) slot -= rb->capacity;
  return rb->data[slot];
}

// --- Ring-buffer indexer ----------------------------------------------------

void ringBufferIndexerInitialize(RingBufferIndexerData* rb, int32_t capacity) {
  rb->capacity = capacity;
  rb->write_position = 0;
  rb->read_position = 0;
  rb->count = 0;
}

int32_t ringBufferIndexerWritePosition(RingBufferIndexerData* rb) {
  const int32_t slot = rb->write_position;
  const bool was_full = rb->count >= rb->capacity;
  rb->write_position = slot + 1 >= rb->capacity ? 0 : slot + 1;
  // In a full indexer the slot handed out held the oldest element, so the oldest is now the one
  // after it. Read and write positions therefore coincide while it is full.
  if (was_full) {
    rb->read_position = rb->write_position;
    rb->count = rb->capacity;
  } else {
    ++rb->count;
  }
  return slot;
}

int32_t ringBufferIndexerReadUsingLinearIndex(const RingBufferIndexerData* rb, int32_t i) {
  if (i < 0 || i >= rb->count) return -1;
  // With capacity 5, read position 3 and i = 3 the slot is 6 − 5 = 1.
  int32_t slot = rb->read_position + i;
  if (slot >= rb->capacity) slot -= rb->capacity;
  return slot;
}

void ringBufferIndexerIncrement(RingBufferIndexerData* rb, int32_t n) {
  if (n <= 0) return;
  // Clipping to the count keeps the sum below twice the capacity, so one subtraction wraps it. The
  // write position does not move.
  if (n > rb->count) n = rb->count;
  rb->read_position += n;
  if (rb->read_position >= rb->capacity) rb->read_position -= rb->capacity;
  rb->count -= n;
}

// Plain wrap-around on the storage; it looks at neither the count nor the read position and
// changes nothing.
int32_t ringBufferIndexerReadOutOnly(const RingBufferIndexerData* rb, int32_t slot) {
  const int32_t next = slot + 1;
  return next >= rb->capacity ? next - rb->capacity : next;
}

// Steps the read position back by one slot. In a full indexer that slot holds the newest element,
// so prepending drops the newest rather than the oldest. With capacity 4 and both positions at 0
// it returns slot 3, and the write position follows so that the two still coincide.
int32_t ringBufferAddElementToHead(RingBufferIndexerData* rb) {
  const bool was_full = rb->count >= rb->capacity;
  rb->read_position = rb->read_position == 0 ? rb->capacity - 1 : rb->read_position - 1;
  if (was_full) {
    rb->write_position = rb->read_position;
    rb->count = rb->capacity;
  } else {
    ++rb->count;
  }
  return rb->read_position;
}

// --- Timestamp timer --------------------------------------------------------

void timestampTimerInitialize(TimestampTimerData* t, int64_t duration_ns) {
  t->duration_ns = duration_ns;
  timestampTimerReset(t);
}

void timestampTimerStart(TimestampTimerData* t, int64_t now_ns) {
  if (t->started) return;
  t->start_ns = now_ns;
  t->started = true;
}

bool timestampTimerUpdate(TimestampTimerData* t, int64_t now_ns) {
  // Checked first so that expiry sticks, even if an earlier time is passed later.
  if (t->expired) return true;
  if (!t->started) return false;
  // The end point counts as expired: a start at 1000 with a duration of 500 expires at 1500.
  if (now_ns >= t->start_ns + t->duration_ns) {
    t->expired = true;
    return true;
  }
  return false;
}

// The duration is kept, so the timer can be started again without a new initialise.
void timestampTimerReset(TimestampTimerData* t) {
  t->start_ns = 0;
  t->started = false;
  t->expired = false;
}

// --- Timestamp-jump check ---------------------------------------------------

void TimestampJumpCheckInitialize(TimestampJumpCheckData* c, uint32_t max_gap_ns) {
  c->max_gap_ns = max_gap_ns;
  TimestampJumpCheckReset(c);
}

void TimestampJumpCheckReset(TimestampJumpCheckData* c) {
  c->waiting_for_first = true;
  c->last_timestamp_ns = 0;
  c->last_gap_ns = 0;
}

// Compares a timestamp with the last accepted one; a gap equal to max_gap_ns already counts as a
// jump. With a last time of 1000 and a limit of 100, 1099 is accepted, 1100 is a forward jump, 950
// a small backward step and 900 a backward jump. After a jump the next timestamp becomes the
// reference, not the one that jumped.
TimestampJumpCheckResult TimestampJumpCheckAddTimestamp(TimestampJumpCheckData* c, int64_t t_ns) {
  if (c->waiting_for_first) {
    c->last_timestamp_ns = t_ns;
    c->waiting_for_first = false;
    return kTimestampJumpAccepted;
  }
  const uint64_t t = static_cast<uint64_t>(t_ns);
  const uint64_t last = static_cast<uint64_t>(c->last_timestamp_ns);
  if (t >= last) {
    c->last_gap_ns = static_cast<uint32_t>(t - last);
    if (c->last_gap_ns < c->max_gap_ns) {
      c->last_timestamp_ns = t_ns;
      return kTimestampJumpAccepted;
    }
    c->last_timestamp_ns = 0;
    c->waiting_for_first = true;
    return kTimestampJumpForward;
  }
  c->last_gap_ns = static_cast<uint32_t>(last - t);
  // The reference stays at the later time, so following samples are still measured from there.
  if (c->last_gap_ns < c->max_gap_ns) return kTimestampJumpSmallBackwardStep;
  c->last_timestamp_ns = 0;
  c->waiting_for_first = true;
  return kTimestampJumpBackward;
}

int64_t TimestampJumpCheckLastGap(const TimestampJumpCheckData* c) {
  return static_cast<int64_t>(c->last_gap_ns);
}

// --- DC-blocking filter -----------------------------------------------------

void dcBlockingFilterInitialize(DcBlockingFilterData* f, bool init_on_first_sample, float alpha) {
  f->state = 0.0f;
  f->init_on_first_sample = init_on_first_sample;
  // The limits keep 1 − alpha above zero, which the steady-state formula divides by. The negated
  // comparison also catches NaN.
  if (alpha >= 1.0f) {
    alpha = 0.99999f;
  } else if (!(alpha > 0.0f)) {
    alpha = 0.00001f;
  }
  f->alpha = alpha;
}

float dcBlockingFilterProcessSample(DcBlockingFilterData* f, float x) {
  float previous = f->state;
  if (f->init_on_first_sample) {
    // For a constant input x the state settles at x / (1 − alpha), so starting there makes the
    // first output about 0 instead of a jump of size x. With alpha 0.5 and x = 2 the state is 4
    // and stays 4, output 0; a next input of 3 gives state 5, output 1.
    previous = x / (1.0f - f->alpha);
    f->init_on_first_sample = false;
  }
  const float w = fmaf(f->alpha, previous, x);
  f->state = w;
  return w - previous;
}

float dcBlockingFilterSetSteadyState(DcBlockingFilterData* f, float x) {
  // If init_on_first_sample is still set, the next sample replaces this state with its own.
  f->state = x / (1.0f - f->alpha);
  return 0.0f;
}

// --- Biquad -----------------------------------------------------------------

void biQuadFilterInitialize(BiQuadFilterData* f, const float b[3], const float a[3],
                            bool init_on_first_sample) {
  memset(f, 0, sizeof(*f));
  // Dividing by a[0], which must not be zero, makes the leading denominator coefficient 1;
  // biQuadFilterProcessSample relies on that by leaving it out.
  f->b0 = b[0] / a[0];
  f->b1 = b[1] / a[0];
  f->b2 = b[2] / a[0];
  f->a1 = a[1] / a[0];
  f->a2 = a[2] / a[0];
  f->init_on_first_sample = init_on_first_sample;
}

float biQuadFilterProcessSample(BiQuadFilterData* f, float x) {
  if (f->init_on_first_sample) {
    biQuadFilterSetSteadyState(f, x);
    f->init_on_first_sample = false;
  }
  const float w = x - f->a1 * f->w1 - f->a2 * f->w2;
  const float y = f->b0 * w + f->b1 * f->w1 + f->b2 * f->w2;
  // The delays shift only after y has used the old ones, and w2 must take w1 before w1 is
  // overwritten.
  f->w2 = f->w1;
  f->w1 = w;
  return y;
}

float biQuadFilterSetSteadyState(BiQuadFilterData* f, float x) {
  // With a constant input both delays equal w, so w = x − a1·w − a2·w, solved here for w. The sum
  // 1 + a1 + a2 must not be zero.
  const float w = x / (1.0f + f->a1 + f->a2);
  f->w1 = w;
  f->w2 = w;
  return w * (f->b0 + f->b1 + f->b2);
}

// --- Linear resampler -------------------------------------------------------

bool linearResamplerInitialize(LinearResamplerData* r, uint32_t num_channels,
                               float* previous_storage, float* latest_storage, float output_rate_hz,
                               float max_input_gap_s, const char* name) {
  if (r == nullptr || num_channels == 0 || previous_storage == nullptr ||
      latest_storage == nullptr) {
    return false;
  }
  memset(r, 0, sizeof(*r));
  r->previous_values = previous_storage;
  r->latest_values = latest_storage;
  r->num_channels = num_channels;
  CopyName(r->name, name, "LinearResampler");
  // A rate of 0 gives period 0, which turns off linearResamplerGetNextOutputSample but leaves
  // interpolation working; ImuPairing uses the record that way. A rate of 50 gives 20,000,000 ns.
  r->output_period_ns = output_rate_hz > 0.0f ? static_cast<int64_t>(1e9 / output_rate_hz) : 0;
  if (!(max_input_gap_s > 0.0f)) return false;
  r->max_input_gap_ns = static_cast<int64_t>(static_cast<double>(max_input_gap_s) * 1e9);
  r->primed = false;
  return true;
}

void linearResamplerSetNextInput(LinearResamplerData* r, const float* values, int64_t t_ns) {
  if (r == nullptr || values == nullptr) return;
  if (r->primed) {
    // Duplicate and late samples are dropped, so the two stored inputs stay in rising time order.
    if (t_ns <= r->latest_input_ns) return;
    // A longer gap is not bridged: the reset clears primed, and this sample then starts a new
    // stream in the block below. A gap of exactly the maximum is still bridged.
    if (t_ns - r->latest_input_ns > r->max_input_gap_ns) {
      linearResamplerReset(r);
    }
  }
  const size_t bytes = r->num_channels * sizeof(float);
  if (!r->primed) {
    // The first sample fills both ends and sets the next output to its own time, so the first
    // output equals the first input.
    memcpy(r->previous_values, values, bytes);
    memcpy(r->latest_values, values, bytes);
    r->previous_input_ns = t_ns;
    r->latest_input_ns = t_ns;
    r->next_output_ns = t_ns;
    r->primed = true;
    return;
  }
  memcpy(r->previous_values, r->latest_values, bytes);
  r->previous_input_ns = r->latest_input_ns;
  memcpy(r->latest_values, values, bytes);
  r->latest_input_ns = t_ns;
  // If the caller did not drain the outputs, those before the older stored input can no longer be
  // interpolated and are skipped.
  if (r->next_output_ns < r->previous_input_ns) r->next_output_ns = r->previous_input_ns;
}

bool linearResamplerGetNextOutputSample(LinearResamplerData* r, float* out, int64_t* out_t_ns) {
  if (r == nullptr || out == nullptr || out_t_ns == nullptr || !r->primed ||
      r->output_period_ns == 0 || r->latest_input_ns < r->next_output_ns) {
    return false;
  }
  if (r->next_output_ns < r->previous_input_ns) r->next_output_ns = r->previous_input_ns;
  // Inputs at 0 and 30 ms with a next output at 20 ms give f = 2/3. The following output, at 40 ms
  // for a 20 ms period, waits for another input.
  const int64_t span = r->latest_input_ns - r->previous_input_ns;
  const float f = span >= 1 ? static_cast<float>(r->next_output_ns - r->previous_input_ns) /
                                  static_cast<float>(span)
                            : 0.0f;
  for (uint32_t i = 0; i < r->num_channels; ++i) {
    out[i] = r->previous_values[i] + f * (r->latest_values[i] - r->previous_values[i]);
  }
  *out_t_ns = r->next_output_ns;
  r->next_output_ns += r->output_period_ns;
  return true;
}

bool linearResamplerInterpolateWithUpperBound(const LinearResamplerData* r, int64_t t_ns,
                                              const float* upper, int64_t upper_t_ns, float* out) {
  if (r == nullptr || upper == nullptr || out == nullptr || !r->primed ||
      t_ns < r->latest_input_ns || upper_t_ns < t_ns) {
    return false;
  }
  // The lower end is the latest stored input and the upper end comes from the caller; the record
  // is not changed, so the upper sample must still be fed with linearResamplerSetNextInput.
  // Halfway between 1 and 3 the result is 2. With no span, f = 1 takes the upper values.
  const int64_t span = upper_t_ns - r->latest_input_ns;
  const float f =
      span >= 1 ? static_cast<float>(t_ns - r->latest_input_ns) / static_cast<float>(span) : 1.0f;
  for (uint32_t i = 0; i < r->num_channels; ++i) {
    out[i] = r->latest_values[i] + f * (upper[i] - r->latest_values[i]);
  }
  return true;
}

// Keeps the period, gap limit, name and storage, so the next input simply primes the record again.
void linearResamplerReset(LinearResamplerData* r) {
  r->primed = false;
  r->previous_input_ns = 0;
  r->latest_input_ns = 0;
  r->next_output_ns = 0;
  const size_t bytes = r->num_channels * sizeof(float);
  if (r->previous_values != nullptr) memset(r->previous_values, 0, bytes);
  if (r->latest_values != nullptr) memset(r->latest_values, 0, bytes);
}

// --- Decimation -------------------------------------------------------------

void sampleDecimatorInitialize(SampleDecimatorData* d, uint64_t interval_ns) {
  d->interval_ns = interval_ns;
  d->next_use_ns = 0;
}

bool sampleDecimatorShouldUseReading(SampleDecimatorData* d, uint64_t t_ns) {
  if (d->next_use_ns == 0) {
    d->next_use_ns = t_ns + d->interval_ns;
    return true;
  }
  if (t_ns < d->next_use_ns) return false;
  // The schedule advances from the due time, not from the reading, so small delays do not add up.
  // With an interval of 20 and a first reading at 100, the next is due at 120; a reading at 123 is
  // used and the one after is due at 140.
  const uint64_t next = d->next_use_ns + d->interval_ns;
  // After a gap the schedule restarts at the reading.
  d->next_use_ns = t_ns >= next ? t_ns : next;
  return true;
}

// --- Sampling-rate estimator ------------------------------------------------

void samplingRateEstimatorInit(SamplingRateEstimatorData* e, uint32_t intervals_per_estimate,
                               float max_interval_s) {
  memset(e, 0, sizeof(*e));
  e->rate_hz = -1.0f;
  e->intervals_per_estimate = intervals_per_estimate;
  e->max_interval_ns = max_interval_s * 1e9f;
}

void samplingRateEstimatorUpdate(SamplingRateEstimatorData* e, uint64_t t_ns) {
  // A first, repeated or backward timestamp only becomes the new reference; the intervals already
  // summed are kept.
  if (e->last_timestamp_ns == 0 || t_ns <= e->last_timestamp_ns) {
    e->last_timestamp_ns = t_ns;
    return;
  }
  const float d = static_cast<float>(t_ns - e->last_timestamp_ns);
  // An overlong interval discards the partial sum and the reference, so a pause does not lower the
  // estimate.
  if (d >= e->max_interval_ns) {
    e->intervals_counted = 0;
    e->accumulated_interval_ns = 0.0f;
    e->last_timestamp_ns = 0;
    return;
  }
  e->last_timestamp_ns = t_ns;
  ++e->intervals_counted;
  e->accumulated_interval_ns += d;
  if (e->intervals_counted > e->intervals_per_estimate) {
    // The rate is the inverse of the mean interval: five intervals of 20 ms sum to 1e8 ns, and 5 *
    // 1e9 / 1e8 = 50 Hz. Clearing the timestamp below makes the next estimate start from a new
    // reference.
    e->rate_hz = static_cast<float>(e->intervals_counted) * 1e9f / e->accumulated_interval_ns;
    e->new_estimate = true;
    e->intervals_counted = 0;
    e->accumulated_interval_ns = 0.0f;
    e->last_timestamp_ns = 0;
  }
}

float samplingRateEstimatorGetHz(SamplingRateEstimatorData* e) {
  e->new_estimate = false;
  // The estimate itself stays, so repeated calls return the same rate until a new one is ready.
  return e->rate_hz;
}

// --- Moving average ---------------------------------------------------------

bool movingAverageInitialize(MovingAverageData* m, float* storage, uint32_t capacity) {
  if (capacity == 0 || storage == nullptr) {
    m->initialized = false;
    return false;
  }
  ringBufferInitialize(&m->window, storage, capacity);
  // Must be set before the reset, which returns early on an uninitialised window and would leave
  // the sum unset.
  m->initialized = true;
  movingAverageReset(m);
  return true;
}

void movingAverageReset(MovingAverageData* m) {
  if (!m->initialized) return;
  ringBufferReset(&m->window);
  m->sum = 0.0f;
}

void movingAverageUpdate(MovingAverageData* m, float x) {
  if (!m->initialized) return;
  m->sum += x;
  // Only a full window loses a value, and it has to be read before the push overwrites it. A
  // window of 1, 2, 3 that receives 5 has the sum 6 + 5 − 1 = 10.
  if (m->window.is_full) m->sum -= ringBufferGetValueAtIndex(&m->window, 0);
  ringBufferPushBack(&m->window, x);
}

float movingAverageOutput(const MovingAverageData* m) {
  if (!m->initialized) return 0.0f;
  // Slots not yet filled count as zeros: two values of 4 in a window of four give 2 here, and 4
  // from the function below.
  return m->sum / static_cast<float>(m->window.capacity);
}

float movingAverageOutputWithoutWaitingForReadiness(const MovingAverageData* m) {
  if (!m->initialized) return 0.0f;
  const uint32_t held = ringBufferGetNumElements(&m->window);
  return held == 0 ? 0.0f : m->sum / static_cast<float>(held);
}

bool movingAverageIsReady(const MovingAverageData* m) {
  return m->initialized && m->window.is_full;
}

// --- Moving statistics ------------------------------------------------------

bool movingStatisticsInitialize(MovingStatisticsData* m, float* storage, uint32_t capacity,
                                uint8_t ddof) {
  if (capacity == 0 || storage == nullptr) {
    m->initialized = false;
    m->valid = false;
    return false;
  }
  ringBufferInitialize(&m->window, storage, capacity);
  m->ddof = ddof;
  m->initialized = true;
  movingStatisticsReset(m);
  return true;
}

void movingStatisticsReset(MovingStatisticsData* m) {
  if (!m->initialized) return;
  ringBufferReset(&m->window);
  m->mean = 0.0f;
  m->variance = 0.0f;
  m->count = 0;
  m->valid = false;
  m->sum = 0.0;
  m->sum_of_squares = 0.0;
}

void movingStatisticsUpdate(MovingStatisticsData* m, float x) {
  if (!m->initialized) return;
  // The count stops growing once the window is full, as each new value then replaces the oldest
  // one in both sums.
  if (m->window.is_full) {
    const double oldest = ringBufferGetValueAtIndex(&m->window, 0);
    m->sum -= oldest;
    m->sum_of_squares -= oldest * oldest;
  } else {
    ++m->count;
  }
  ringBufferPushBack(&m->window, x);
  m->sum += x;
  m->sum_of_squares += static_cast<double>(x) * x;
  // Keeps the divisor count − ddof positive; these are unsigned numbers. Until enough values are
  // held, mean, variance and valid stay as the reset left them.
  if (m->count < 2 || m->count <= m->ddof) return;
  m->mean = static_cast<float>(m->sum) / static_cast<float>(m->count);
  // Sum of squared deviations as S2 − S²/n, so no pass over the window is needed. Values 1, 2, 3
  // with ddof 1 give (14 − 36 / 3) / 2 = 1.
  double variance =
      (m->sum_of_squares - m->sum * m->sum / m->count) / static_cast<double>(m->count - m->ddof);
  if (variance < -1.4e-45) {
    // Rounding drift of the running sums: rebuild them from the window.
    movingStatisticsRecomputeSums(m);
    variance = fabs(variance);
  }
  m->variance = static_cast<float>(variance);
  m->valid = true;
}

void movingStatisticsRecomputeSums(MovingStatisticsData* m) {
  m->sum = 0.0;
  m->sum_of_squares = 0.0;
  for (uint32_t i = 0; i < m->count; ++i) {
    const double v = ringBufferGetValueAtIndex(&m->window, i);
    m->sum += v;
    m->sum_of_squares += v * v;
  }
}

// --- Moving angular mean ----------------------------------------------------

bool MovingAngularMeanInitialize(MovingAngularMeanData* m, float* storage, uint32_t capacity) {
  if (storage == nullptr || capacity == 0) {
    m->initialized = false;
    return false;
  }
  ringBufferInitialize(&m->window, storage, capacity);
  m->initialized = true;
  m->resultant_length = 0.0f;
  m->mean_angle = 0.0f;
  MovingAngularMeanReset(m);
  return true;
}

void MovingAngularMeanReset(MovingAngularMeanData* m) {
  if (!m->initialized) return;
  ringBufferReset(&m->window);
  m->sum_cos = 0.0f;
  m->sum_sin = 0.0f;
}

void MovingAngularMeanUpdate(MovingAngularMeanData* m, float angle) {
  if (!m->initialized) return;
  // Angles are summed as unit vectors, so the wrap at ±π does no harm: 3.1 and −3.1 average to
  // about π, not to 0.
  m->sum_cos += cosf(angle);
  m->sum_sin += sinf(angle);
  if (m->window.is_full) {
    // The angle itself is stored, so its cosine and sine are computed again to take it out, before
    // the push overwrites it.
    const float oldest = ringBufferGetValueAtIndex(&m->window, 0);
    m->sum_cos -= cosf(oldest);
    m->sum_sin -= sinf(oldest);
  }
  ringBufferPushBack(&m->window, angle);
}

bool MovingAngularMeanCompute(MovingAngularMeanData* m) {
  if (!m->initialized || !m->window.is_full) {
    m->resultant_length = 0.0f;
    m->mean_angle = 0.0f;
    return false;
  }
  // The length is about 1 when the angles agree and near 0 when they cancel. Angles 0 and π/2 in a
  // window of two sum to (1, 1), giving length 0.707 and mean π/4.
  m->resultant_length = sqrtf(m->sum_sin * m->sum_sin + m->sum_cos * m->sum_cos) /
                        static_cast<float>(m->window.capacity);
  // A zero vector has no direction, so mean_angle then keeps its previous value.
  if (m->resultant_length > 0.0f) m->mean_angle = atan2f(m->sum_sin, m->sum_cos);
  return true;
}

}  // extern "C"

namespace morvel::sensors {

SimpleMovingAverageDownsampler::SimpleMovingAverageDownsampler(uint64_t interval_ns)
    : interval_ns_(interval_ns) {
  Reset();
}

// Restarts the decimator as well as the sum, so the first update afterwards yields an output at
// once.
void SimpleMovingAverageDownsampler::Reset() {
  sampleDecimatorInitialize(&decimator_, interval_ns_);
  sum_ = 0.0f;
  count_ = 0;
}

bool SimpleMovingAverageDownsampler::Update(uint64_t t_ns, float value, float* out) {
  // The value is added before the decimator is asked, so an accepted sample belongs to the average
  // it closes and the count is at least 1. With an interval of 20, values 4, 2 and 8 at times 100,
  // 110 and 120 give 4 at 100, nothing at 110 and (2 + 8) / 2 = 5 at 120.
  sum_ += value;
  ++count_;
  if (!sampleDecimatorShouldUseReading(&decimator_, t_ns)) return false;
  *out = sum_ / static_cast<float>(count_);
  sum_ = 0.0f;
  count_ = 0;
  return true;
}

}  // namespace morvel::sensors
