/*
 * Counts steps in a stream of three-axis accelerometer samples. Samples are thinned to 50 Hz,
 * reduced to a filtered magnitude and passed to a peak–valley detector and, while peaks keep
 * coming, to an autocorrelation estimator of the step period. A small state machine scores each
 * peak against its successors under that period and queues good ones as candidates; validation
 * then decides on the oldest candidate and releases steps through the callbacks. Candidates,
 * recent steps, links and the optional low-latency detector all hold plain pointers into one
 * caller-supplied ring of peaks, so reuse of a slot or a reset must clear them. Initialization
 * must succeed before samples are fed.
 */
#include "morvel/sensors/stepdetection/step_counter.h"

#define PW_LOG_MODULE_NAME "STEPS"

#include <math.h>
#include <string.h>

#include "pw_log/log.h"

namespace {

constexpr float kDecimatedRateHz = 50.0f;
// 20 ms is the spacing of 50 Hz. The two constants must change together, because lags and hops
// counted in samples are converted to seconds with kDecimatedRateHz.
constexpr int64_t kDecimationIntervalNs = 20'000'000;
constexpr double kNsPerSecond = 1e9;
constexpr float kSecondsPerMinute = 60.0f;
// At 50 Hz these fallback lags span periods from 13 / 50 = 0.26 s to 100 / 50 = 2 s.
constexpr int32_t kDefaultMinLag = 13;
constexpr int32_t kDefaultMaxLag = 100;
// The phase tells what the next rise is measured from: zero when there is no earlier extreme,
// otherwise the last valley. After a peak, a further maximum can only raise that same peak.
constexpr uint8_t kPhaseNone = 0;
constexpr uint8_t kPhaseAfterPeak = 1;
constexpr uint8_t kPhaseAfterValley = 0xFF;

// Values are matched to the fields by position, so adding or moving a field in the struct needs
// the same change here; a shifted number would still compile.
const StepCounterConfiguration kDefaultConfiguration = {
    0.16f,
    1.0414158f,
    0.75f,
    0.1523f,
    {0.019397199f, 0.038794301f, 0.019397199f},
    {1.0f, -0.13495681f, 0.0146739f},
    {1.0f, 2.0f, 1.0f},
    {1.0f, -0.090152599f, 0.1017301f},
    {1.0f, 2.0f, 1.0f},
    {1.0f, 0.051150199f, 0.3438561f},
    0.95f,
    0,
    5'000'000'000,
    4'000'000'000,
    3e9f,
    250,
    0.4f,
    1.85f,
    9.0264997f,
    0.37f,
    0.8857f,
    2.0918124f,
    0.293f,
    1.0f,
    1.17f,
    1.203f,
    1.4f,
    2.6478f,
    1.33f,
    4,
    0.185f,
    1.27f,
    0.3f,
    0.25f,
    0.33f,
    0.45f,
    0.8548f,
    1.1f,
    0.1825f,
    0.53f,
    5.0f,
    0.25f,
    1.0f,
    {0.37f, 0.37f, 0.37f},
    0.0f,
    0.0f,
    720.0f,
    0.5f,
    0.0f,
    1,
    {0.0f, 0.686f, 3, 0.79f, 2, 120, 3, 4, 2, -100.0f},
};

const StepDetectorParameters kDefaultDetectorParameters = {
    0.556f, 0.264f, 1.25f,   0.68f,   0.31f, 1.0f,    4.029f, 1.2f, 1.2f,
    13.5f,  1.9f,   1.5483f, 0.3156f, 0.0f,  0.3714f, 0.0f,   0.0f,
};

// Callers pass differences of timestamps. A float holds about seven digits, so a large absolute
// time in nanoseconds would lose the milliseconds that matter here.
float Seconds(int64_t ns) { return static_cast<float>(static_cast<double>(ns) / kNsPerSecond); }
int64_t Nanoseconds(float s) { return static_cast<int64_t>(static_cast<double>(s) * kNsPerSecond); }

// A drop of -1 means the valley is still pending, which would make this sum too small. The scoring
// loops stop at such a peak instead of comparing it.
float Amplitude(const StepPeak* p) { return p->rise + p->drop; }

// --- Peak list helpers -------------------------------------------------------

int32_t PeakCount(const PeakValleyDetector* d) { return d->peak_indexer.count; }

// Index 0 is the oldest peak still listed. A negative slot becomes null, which NewestPeak relies
// on for an empty list, where it asks for index -1.
StepPeak* PeakAt(const PeakValleyDetector* d, int32_t i) {
  const int32_t slot = ringBufferIndexerReadUsingLinearIndex(&d->peak_indexer, i);
  return slot < 0 ? nullptr : &d->peaks[slot];
}

StepPeak* NewestPeak(const PeakValleyDetector* d) { return PeakAt(d, PeakCount(d) - 1); }

// Only the indexer moves. The peak itself stays in its slot, so pointers to it remain usable and
// RewindPeaks can list it again until the slot is overwritten.
void DropOldestPeaks(PeakValleyDetector* d, int32_t n) {
  ringBufferIndexerIncrement(&d->peak_indexer, n);
}

// The reported and detector_step marks are left in place, so a peak that is scored again still
// carries its history.
void ClearLinks(StepPeak* p) {
  p->score = -1.0f;
  p->prev_step = nullptr;
  p->best_next = nullptr;
}

// Re-adds stored peaks in front of the oldest one kept, newest first, while
// `keep` accepts them and the list has room; they are scored again.
template <typename Keep>
void RewindPeaks(PeakValleyDetector* d, Keep keep) {
  RingBufferIndexerData* ix = &d->peak_indexer;
  while (ix->count < ix->capacity) {
    // The slot just before the read position holds the peak dropped last; position 0 wraps to the
    // end of the storage.
    const int32_t slot = ix->read_position == 0 ? ix->capacity - 1 : ix->read_position - 1;
    StepPeak* p = &d->peaks[slot];
    StepPeak* oldest = PeakAt(d, 0);
    // Three things end the rewind: a slot never filled since the reset, a peak not older than the
    // current oldest, which means the ring has wrapped into newer content, and a refusal by the
    // caller's predicate.
    if (!p->valid || (oldest != nullptr && p->timestamp_ns >= oldest->timestamp_ns) || !keep(p)) {
      break;
    }
    ringBufferAddElementToHead(ix);
    ClearLinks(p);
  }
}

// --- Candidate and recent-step queues ----------------------------------------

int32_t CandidateCount(const StepCounterState* s) { return s->candidate_indexer.count; }

StepPeak* CandidateAt(const StepCounterState* s, int32_t i) {
  const int32_t slot = ringBufferIndexerReadUsingLinearIndex(&s->candidate_indexer, i);
  return slot < 0 ? nullptr : s->candidates[slot];
}

// The queue stores a pointer, not a copy, so a candidate is only good while its peak slot is not
// reused.
void QueueCandidate(StepCounterState* s, StepPeak* p) {
  s->candidates[ringBufferIndexerWritePosition(&s->candidate_indexer)] = p;
}

void DropOldestCandidate(StepCounterState* s) {
  ringBufferIndexerIncrement(&s->candidate_indexer, 1);
}

// The other peak must win by a margin, not merely be higher. With a relative_height of 0.25 and a
// candidate of value 4, it must exceed 5, or more if min_amplitude is above 1.
bool IsHigher(const StepCounterState* s, const StepPeak* candidate, const StepPeak* other) {
  const float margin = fmaxf(s->peak_valley.min_amplitude, s->relative_height * candidate->value);
  return other->value - candidate->value > margin;
}

// The height weighting only ranks rivals. Comparisons with the step threshold use the unweighted
// score.
float WeightedScore(const StepCounterState* s, const StepPeak* p, float score) {
  return score * (1.0f + s->height_weight * p->value);
}

// A cadence of -1 tells the receiver that the cadence has ended; the reset and the idle state send
// it.
void SendCadence(StepCounterState* s, int64_t t, float cadence) {
  if (s->cadence_callback != nullptr) {
    s->cadence_callback(s->cadence_context, StepCadencepInfo{t, cadence, 0});
  }
}

// Copies the settings the counter itself reads. Filter, peak and periodicity settings go to their
// own initializers in stepCounterInitialize, so a new field has to be routed to one place or the
// other.
void ApplyConfiguration(StepCounterState* s, const StepCounterConfiguration* c) {
  s->max_input_gap_ns = c->max_input_gap_ns;
  s->bout_window_ns = c->bout_window_ns;
  s->successor_horizon_s = c->successor_horizon_s;
  s->samples_without_peak = c->samples_without_peak;
  s->cadence_smoothing = c->cadence_smoothing;
  s->long_interval_amplitude_ref = c->long_interval_amplitude_ref;
  s->short_interval_amplitude_ref = c->short_interval_amplitude_ref;
  s->short_interval_limit_s = c->short_interval_limit_s;
  s->near_period_tolerance = c->near_period_tolerance;
  s->amplitude_tolerance = c->amplitude_tolerance;
  s->amplitude_weight = c->amplitude_weight;
  s->step_score_threshold = c->step_score_threshold;
  s->periodicity_hop_s = c->periodicity_hop_s;
  s->successor_window_periods = c->successor_window_periods;
  s->wait_window_periods = c->wait_window_periods;
  s->far_period_tolerance = c->far_period_tolerance;
  s->pending_dwell_s = c->pending_dwell_s;
  s->state_machine_interval = c->state_machine_interval;
  s->min_step_period_s = c->min_step_period_s;
  s->max_step_period_s = c->max_step_period_s;
  s->period_change_ratio = c->period_change_ratio;
  s->double_step_band = c->double_step_band;
  s->half_amplitude_tolerance = c->half_amplitude_tolerance;
  s->gap_ratio = c->gap_ratio;
  s->default_window_periods = c->default_window_periods;
  s->reported_predecessor_boost = c->reported_predecessor_boost;
  s->height_weight = c->height_weight;
  s->middle_interval_tolerance = c->middle_interval_tolerance;
  s->detector_step_bonus = c->detector_step_bonus;
  s->relative_height = c->relative_height;
  s->extra_wait_s = c->extra_wait_s;
  memcpy(s->periodicity_thresholds, c->periodicity_thresholds, sizeof(s->periodicity_thresholds));
  s->min_periodic_period_s = c->min_periodic_period_s;
  s->large_amplitude = c->large_amplitude;
  s->max_cadence_change = c->max_cadence_change;
  s->interval_consistency = c->interval_consistency;
  s->min_middle_fraction = c->min_middle_fraction;
  s->steps_to_confirm = c->steps_to_confirm;
}

}  // namespace

extern "C" {

// --- Configuration -----------------------------------------------------------

void stepCounterDefaultConfiguration(StepCounterConfiguration* config) {
  *config = kDefaultConfiguration;
}

void getStepCounterWatchConfiguration(StepCounterConfiguration* config) {
  stepCounterDefaultConfiguration(config);
  config->peak_pending_timeout_s = 0.4f;
  config->cadence_smoothing = 0.3f;
  config->long_interval_amplitude_ref = 1.5f;
  config->short_interval_limit_s = 0.36f;
  config->step_score_threshold = 0.97f;
  config->successor_window_periods = 1.4f;
  config->wait_window_periods = 1.5f;
  config->far_period_tolerance = 2.2f;
  config->min_step_period_s = 0.18f;
  config->double_step_band = 0.4f;
  config->half_amplitude_tolerance = 1.0f;
  config->default_window_periods = 0.587f;
  // The thresholds apply to the first, second and later period estimates of a bout. They fall from
  // 0.46 to 0.253 of the window energy, so starting a bout takes a clearer rhythm than continuing
  // one.
  config->periodicity_thresholds[0] = 0.46f;
  config->periodicity_thresholds[1] = 0.38f;
  config->periodicity_thresholds[2] = 0.253f;
  config->min_periodic_period_s = 0.29f;
  config->large_amplitude = 20.0f;
  config->min_middle_fraction = 0.05f;
  config->steps_to_confirm = 4;
  config->periodicity.min_rms = 0.65f;
  // A lag of 87 samples at 50 Hz limits the longest period to 1.74 s.
  config->periodicity.max_lag = 87;
  config->periodicity.floor = -1.70436776f;
}

void StepDetectorDefaultConfiguration(StepDetectorParameters* params) {
  *params = kDefaultDetectorParameters;
}

void getStepDetectorWatchConfiguration(StepDetectorParameters* params) {
  StepDetectorDefaultConfiguration(params);
  params->period_tolerance = 0.9f;
  params->min_period_for_reporting_s = 0.29f;
  params->amplitude_for_reporting = 20.0f;
}

// --- Peak–valley detection ---------------------------------------------------

void peakValleyDetectorInitialize(PeakValleyDetector* d, const StepCounterConfiguration* config,
                                  int32_t window_length, float* window_values,
                                  int64_t* window_timestamps, StepPeak* peaks,
                                  int32_t peak_capacity) {
  d->min_rms = config->peak_min_rms;
  d->min_amplitude = config->peak_min_amplitude;
  d->pending_timeout_s = config->peak_pending_timeout_s;
  d->relative_drop = config->peak_relative_drop;
  d->peaks = peaks;
  // The capacities must be set before the reset at the end, which reads them back to clear the
  // rings and the peak storage.
  ringBufferIndexerInitialize(&d->peak_indexer, peak_capacity);
  d->window_values = window_values;
  d->window_timestamps = window_timestamps;
  ringBufferIndexerInitialize(&d->window_indexer, window_length);
  // An extreme counts only when it sits in the middle of the window, so detection lags by about
  // half a window. A window of 9 samples has its centre at index 4 and reports a peak four
  // samples, or 80 ms, late.
  d->centre = window_length / 2;
  peakValleyDetectorReset(d);
}

void peakValleyDetectorReset(PeakValleyDetector* d) {
  ringBufferIndexerInitialize(&d->peak_indexer, d->peak_indexer.capacity);
  ringBufferIndexerInitialize(&d->window_indexer, d->window_indexer.capacity);
  // Stored peaks are forgotten too, so that no rewind brings back a peak of
  // before the reset.
  memset(d->peaks, 0, sizeof(StepPeak) * static_cast<size_t>(d->peak_indexer.capacity));
  // A negative sum marks the running energy as unknown and makes the next full window compute it
  // from scratch.
  d->sum_of_squares = -1.0;
  d->oldest_square = 0.0f;
  d->last_extreme = 0.0f;
  d->phase = kPhaseNone;
}

// Returns true only when a new peak is stored. Raising the current peak or completing its valley
// changes stored peaks but returns false. A stored drop is -1 while pending, 0 when no sufficient
// valley came, and positive otherwise.
bool peakValleyDetectorAddSampleAndDetect(PeakValleyDetector* d, float value,
                                          int64_t timestamp_ns) {
  StepPeak* newest = NewestPeak(d);
  // A peak whose valley does not arrive in time is closed with the current sample as its valley.
  // If that fall is too small, the drop becomes 0 and scorePeaks later discards the peak.
  if (newest != nullptr && newest->drop == -1.0f &&
      Seconds(timestamp_ns - newest->timestamp_ns) > d->pending_timeout_s) {
    const float drop = newest->value - value;
    newest->drop = (drop > d->relative_drop * newest->rise && drop > d->min_amplitude) ? drop : 0;
    d->phase = kPhaseNone;
    d->last_extreme = 0.0f;
  }

  RingBufferIndexerData* wx = &d->window_indexer;
  const int32_t slot = ringBufferIndexerWritePosition(wx);
  d->window_values[slot] = value;
  d->window_timestamps[slot] = timestamp_ns;
  // Until the window is full there is no energy to update, so the sum stays marked unknown.
  if (wx->count < wx->capacity) {
    d->sum_of_squares = -1.0;
    return false;
  }
  const int32_t length = wx->capacity;
  if (d->sum_of_squares < 0.0) {
    double sum = 0.0;
    for (int32_t i = 0; i < length; ++i) {
      const double v = d->window_values[i];
      sum += v * v;
    }
    d->sum_of_squares = sum;
  } else {
    // Adds the new square and removes that of the sample just overwritten, saved by the previous
    // call, so the cost does not grow with the window length.
    d->sum_of_squares += static_cast<double>(value) * value - d->oldest_square;
    // Rounding can push the sum slightly below zero. That would give the square root an invalid
    // input and also look like the marker for an unknown sum.
    if (d->sum_of_squares < 0.0) d->sum_of_squares = 0.0;
  }
  const float oldest = d->window_values[ringBufferIndexerReadUsingLinearIndex(wx, 0)];
  // The next call overwrites this oldest value, so its square is saved now. It has to happen
  // before the quiet-window return below, or the next update would subtract a stale number.
  d->oldest_square = oldest * oldest;
  const float rms = sqrtf(static_cast<float>(d->sum_of_squares / length));
  if (rms < d->min_rms) return false;

  int32_t max_i = 0, min_i = 0;
  float max_v = d->window_values[ringBufferIndexerReadUsingLinearIndex(wx, 0)];
  float min_v = max_v;
  // Strict comparisons keep the earliest of equal values, so a flat top is placed at its first
  // sample and is detected once.
  for (int32_t i = 1; i < length; ++i) {
    const float v = d->window_values[ringBufferIndexerReadUsingLinearIndex(wx, i)];
    if (v > max_v) {
      max_v = v;
      max_i = i;
    }
    if (v < min_v) {
      min_v = v;
      min_i = i;
    }
  }

  if (max_i == d->centre) {
    const int64_t t_max = d->window_timestamps[ringBufferIndexerReadUsingLinearIndex(wx, max_i)];
    // A second maximum with no valley in between belongs to the same peak. If it is higher, the
    // peak is moved in place: value 3 with rise 2 becomes value 3.5 with rise 2.5.
    if (d->phase == kPhaseAfterPeak) {
      if (newest != nullptr && max_v > d->last_extreme) {
        newest->rise += max_v - newest->value;
        newest->value = max_v;
        newest->timestamp_ns = t_max;
        d->last_extreme = max_v;
      }
      return false;
    }
    const float rise = d->phase == kPhaseNone ? max_v : max_v - d->last_extreme;
    if (rise <= d->min_amplitude) return false;
    RingBufferIndexerData* px = &d->peak_indexer;
    // Fullness has to be read before the write position is taken, because taking it changes the
    // indexer.
    const bool was_full = px->count >= px->capacity;
    const int32_t peak_slot = ringBufferIndexerWritePosition(px);
    StepPeak* peak = &d->peaks[peak_slot];
    // The slot is reused: no stored peak may keep pointing at its old content.
    for (int32_t i = 0; i < px->capacity; ++i) {
      StepPeak* other = &d->peaks[i];
      if (other->prev_peak == peak) other->prev_peak = nullptr;
      if (other->prev_step == peak) other->prev_step = nullptr;
      if (other->best_next == peak) other->best_next = nullptr;
    }
    memset(peak, 0, sizeof(*peak));
    peak->valid = 1;
    peak->value = max_v;
    peak->rise = rise;
    // Marks the valley as pending until a centred minimum or the timeout sets the real drop.
    peak->drop = -1.0f;
    peak->score = 0.0f;
    peak->timestamp_ns = t_max;
    peak->prev_peak = newest;
    if (was_full) {
      StepPeak* oldest_peak = PeakAt(d, 0);
      if (oldest_peak != nullptr) oldest_peak->prev_peak = nullptr;
    }
    d->last_extreme = max_v;
    d->phase = kPhaseAfterPeak;
    return true;
  }

  if (min_i == d->centre) {
    if (d->phase == kPhaseAfterPeak && newest != nullptr) {
      const float drop = newest->value - min_v;
      // A dip that is too shallow is ignored and the phase stays after the peak, so a following
      // higher maximum can still raise this peak. With a rise of 4 and a relative_drop of 0.25 the
      // fall must exceed 1, and min_amplitude as well.
      if (drop > d->relative_drop * newest->rise && drop > d->min_amplitude) {
        newest->drop = drop;
        d->last_extreme = min_v;
        d->phase = kPhaseAfterValley;
      }
    } else {
      // Without a pending peak, the deepest valley so far is kept, so that the next rise is
      // measured from the lowest point.
      d->last_extreme = fminf(d->last_extreme, min_v);
      d->phase = kPhaseAfterValley;
    }
  }
  return false;
}

// --- Periodicity ---------------------------------------------------------------

void stepPeriodicityEstimatorInitialize(StepPeriodicityEstimator* e,
                                        const StepPeriodicityParameters* params, float* window,
                                        int32_t window_length) {
  e->params = *params;
  // A stride below 1 would keep the summing loops from advancing and would divide by zero in the
  // energy calculation.
  if (e->params.stride < 1) e->params.stride = 1;
  // An unusable lag range is replaced as a pair, since correcting one end alone could leave the
  // range empty.
  if (e->params.min_lag < 0 || e->params.min_lag >= e->params.max_lag) {
    e->params.min_lag = kDefaultMinLag;
    e->params.max_lag = kDefaultMaxLag;
  }
  e->window = window;
  e->window_length = window_length;
  e->hop = 0;
  stepPeriodicityEstimatorReset(e);
}

// The hop and the parameters survive a reset; only the samples and the tracked lag are forgotten.
void stepPeriodicityEstimatorReset(StepPeriodicityEstimator* e) {
  ringBufferIndexerInitialize(&e->window_indexer, e->window_length);
  e->last_lag = -1;
  e->tracked_searches = 0;
}

namespace {

float Clipped(const StepPeriodicityEstimator* e, int32_t i) {
  const float v = e->window[ringBufferIndexerReadUsingLinearIndex(&e->window_indexer, i)];
  return fmaxf(v, e->params.floor);
}

// The sum is not normalised for the number of products, so longer lags score lower. With a window
// of 200, a stride of 2 and a lag of 50 there are 75 products, against 100 in the energy. A lag
// outside the window gives -1.
float Autocorrelation(const StepPeriodicityEstimator* e, int32_t lag) {
  if (lag < 0 || lag > e->window_length) return -1.0f;
  float sum = 0.0f;
  for (int32_t i = 0; i < e->window_length - lag; i += e->params.stride) {
    sum += Clipped(e, i) * Clipped(e, i + lag);
  }
  return sum;
}

}  // namespace

// Finds the highest local maximum of the autocorrelation that reaches a share of the window's
// energy. The lowest lag serves only as a left neighbour and is not returned, while the highest
// lag can be. best_lag is written only when something is found, and an empty range finds nothing.
bool periodicitySearch(const StepPeriodicityEstimator* e, float energy, float relative_threshold,
                       int32_t lowest_lag, int32_t highest_lag, int32_t* best_lag) {
  if (lowest_lag >= highest_lag) return false;
  bool found = false;
  float best = 0.0f;
  float previous = Autocorrelation(e, lowest_lag);
  float current = Autocorrelation(e, lowest_lag + 1);
  for (int32_t k = lowest_lag + 1; k <= highest_lag; ++k) {
    const float next = Autocorrelation(e, k + 1);
    // The value must exceed its left neighbour and be at least its right one, so a plateau counts
    // at its first lag. With an energy of 100 and a threshold of 0.46, a maximum below 46 is
    // ignored.
    if (previous < current && current >= next && current >= relative_threshold * energy &&
        (!found || current > best)) {
      best = current;
      *best_lag = k;
      found = true;
    }
    previous = current;
    current = next;
  }
  return found;
}

// The return value says whether a period was found, and evaluated says whether a verdict was
// reached. The caller treats an evaluation without a period as lost rhythm, so the two must be
// read together.
bool stepPeriodicityEstimatorAddSampleAndEstimate(StepPeriodicityEstimator* e, float value,
                                                  bool* evaluated) {
  RingBufferIndexerData* wx = &e->window_indexer;
  e->window[ringBufferIndexerWritePosition(wx)] = value;
  if (wx->count < wx->capacity) {
    *evaluated = false;
    return false;
  }
  // An unset or oversized hop means windows that do not overlap. With a window of 200 and a hop of
  // 50, the next evaluation comes 50 samples later.
  const bool hop_valid = e->hop > 0 && e->hop < e->window_length;
  const int32_t hop = hop_valid ? e->hop : e->window_length;
  float energy = 0.0f;
  for (int32_t i = 0; i < e->window_length; i += e->params.stride) {
    const float c = Clipped(e, i);
    energy += c * c;
  }
  const float rms = sqrtf(energy / static_cast<float>(e->window_length / e->params.stride));
  // A quiet window is a verdict without a search. The last lag is kept, so a later window still
  // searches around it.
  if (rms < e->params.min_rms) {
    ringBufferIndexerIncrement(wx, hop);
    *evaluated = true;
    return false;
  }
  ++e->tracked_searches;
  int32_t lo = e->params.min_lag, hi = e->params.max_lag;
  const bool had_lag = e->last_lag >= 0;
  // While a lag is known, only its neighbourhood is searched: lag 30 with a width of 3 gives 27 to
  // 33, clipped to the allowed range. After tracking_limit searches the full range is used once,
  // so the estimator cannot stay on a wrong lag.
  if (had_lag && e->tracked_searches < e->params.tracking_limit) {
    lo = e->last_lag - e->params.tracking_width;
    hi = e->last_lag + e->params.tracking_width;
    if (lo < e->params.min_lag) lo = e->params.min_lag;
    if (hi > e->params.max_lag) hi = e->params.max_lag;
  } else {
    e->tracked_searches = 0;
  }
  int32_t lag = -1;
  // Cleared only after the tracking range was derived from it. If the search fails, the next one
  // covers the full range.
  e->last_lag = -1;
  const bool found = periodicitySearch(e, energy, e->params.first_search_threshold, lo, hi, &lag);
  if (found) {
    e->last_lag = lag;
    // A rhythm also correlates at twice its period, so half the lag is tried as well. A lag of 60
    // with a half_lag_width of 3 leads to a search from 27 to 33; a hit there turns a period of
    // 1.2 s into about 0.6 s.
    if (lag >= 1 && e->params.min_lag < lag / 2) {
      const int32_t half = lag / 2;
      int32_t half_lag = lag;
      const int32_t half_lo = half - e->params.half_lag_width > e->params.min_lag
                                  ? half - e->params.half_lag_width
                                  : e->params.min_lag;
      const int32_t half_hi = half + e->params.half_lag_width < e->params.max_lag
                                  ? half + e->params.half_lag_width
                                  : e->params.max_lag;
      if (periodicitySearch(e, energy, e->params.half_lag_threshold, half_lo, half_hi, &half_lag)) {
        e->last_lag = half_lag;
      }
    }
  }
  // When a known lag is lost, no verdict is given and the window is not advanced. The next sample
  // then triggers an immediate search over the full range before the caller hears of a failure.
  if (!had_lag || found) {
    ringBufferIndexerIncrement(wx, hop);
    *evaluated = true;
    return found;
  }
  *evaluated = false;
  return false;
}

}  // extern "C"

// --- Scoring -------------------------------------------------------------------

extern "C" {

// Falls linearly from 1 at equality to 0 at a deviation of tolerance times reference. For
// reference 0.5, tolerance 0.8 and value 0.6 the result is 1 - 0.1 / 0.4 = 0.75. A zero reference
// or tolerance accepts only an exact match and avoids a division by zero.
float similarityScore(float reference, float tolerance, float value) {
  if (reference == 0.0f || tolerance == 0.0f) return value == reference ? 1.0f : 0.0f;
  return fmaxf(0.0f, 1.0f - fabsf(value - reference) / fabsf(reference * tolerance));
}

// Rates b as the step after a. The interval score multiplies everything, so a wrong interval gives
// 0 whatever the amplitudes. The result can exceed 1: an interval score of 0.9, a weight of 0.2,
// an amplitude match of 0.8, two chained predecessors and full amplitudes give 0.9 * (0.2 * 2.8 +
// 1) = 1.404.
float computeStepScore(const StepCounterState* s, const StepPeak* a, const StepPeak* b,
                       float period_tolerance) {
  const float amp_a = Amplitude(a), amp_b = Amplitude(b);
  const float s_amp = similarityScore(amp_a, s->amplitude_tolerance, amp_b);
  const float dt = Seconds(b->timestamp_ns - a->timestamp_ns);
  const float period = s->periodicity_period_s;
  const float s_per = similarityScore(period, period_tolerance, dt);
  // The shorter of the period and the actual interval picks the amplitude that counts as strong
  // enough, so quick steps are held to their own reference.
  const float ref = fminf(period, dt) > s->short_interval_limit_s ? s->long_interval_amplitude_ref
                                                                  : s->short_interval_amplitude_ref;
  const float half_a = amp_a / 2.0f, half_b = amp_b / 2.0f;
  // The peak's own half amplitude is the reference here, so weak peaks lose quickly: with a
  // tolerance of 1 and ref 1.5, a half amplitude of 1 scores 0.5 and one of 0.7 scores 0.
  const float s_a = half_a < ref ? similarityScore(half_a, s->half_amplitude_tolerance, ref) : 1.0f;
  const float s_b = half_b < ref ? similarityScore(half_b, s->half_amplitude_tolerance, ref) : 1.0f;
  float chain = 0.0f;
  // A peak that already continues one or two earlier steps earns a bonus, which helps an
  // established chain over a weaker step.
  if (a->prev_step != nullptr) chain = a->prev_step->prev_step != nullptr ? 2.0f : 1.0f;
  return s_per * (s->amplitude_weight * (s_amp + chain) + s_a * s_b);
}

// Decides on at most one peak per call, the oldest in the list. It returns true when no peak is
// left to score: the list is empty, or the bout is ending and the oldest peak is not older than
// the start of that state. RunStateMachine uses this to go idle.
bool scorePeaks(StepCounterState* s) {
  PeakValleyDetector* d = &s->peak_valley;
  StepPeak* p = PeakAt(d, 0);
  if (p == nullptr) return true;
  const bool ending_or_pending =
      s->activity_state == kStepActivityEnding || s->activity_state == kStepActivityPending;
  const bool after_entry = p->timestamp_ns >= s->state_entry_ns;
  const bool result = s->activity_state == kStepActivityEnding && after_entry;
  // Peaks from after the rhythm was lost are not scored here; stepValidation takes them directly
  // when they fall inside a candidate's window.
  if (ending_or_pending && after_entry) return result;

  const float period = s->periodicity_period_s;
  const float elapsed = Seconds(s->latest_sample_ns - p->timestamp_ns);
  const float successor_window = s->successor_window_periods * period;
  if (!p->valid || (!(p->drop > 0.0f) && elapsed > successor_window)) {
    DropOldestPeaks(d, 1);
    return result;
  }
  // Waits until the successor window has passed, so that later peaks in it can still compete. With
  // a period of 0.5 s and a window of 1.4 periods, that is 0.7 s after the peak.
  if (elapsed <= successor_window) return false;

  const float threshold = s->step_score_threshold;
  StepPeak* best = nullptr;
  float best_score = 0.0f;
  float best_weight = 0.0f;
  bool reached = false;
  for (int32_t i = 1; i < PeakCount(d); ++i) {
    StepPeak* q = PeakAt(d, i);
    if (Seconds(q->timestamp_ns - p->timestamp_ns) > s->successor_horizon_s) break;
    // A successor without its valley has no valid amplitude yet, so the search stops before it.
    if (q->drop == -1.0f) break;
    const bool near = Seconds(q->timestamp_ns - p->timestamp_ns) <= successor_window;
    // Far successors are considered only when no near one reached the threshold. Near ones compete
    // by weighted score, whereas the first far one to reach it wins at once.
    if (!near && reached) break;
    const float score =
        computeStepScore(s, p, q, near ? s->near_period_tolerance : s->far_period_tolerance);
    if (score >= threshold) {
      const float weight = WeightedScore(s, q, score);
      if (!reached || weight > best_weight) {
        best = q;
        best_score = score;
        best_weight = weight;
      }
      reached = true;
      if (!near) break;
    } else if (!reached && (best == nullptr || score > best_score)) {
      best = q;
      best_score = score;
    }
  }

  const bool predecessor_reported = p->prev_step != nullptr && p->prev_step->reported;
  // A peak is settled when a successor qualifies, when it follows a reported step and has waited
  // long enough, or when the extra wait runs out. Otherwise it stays in the list and is tried
  // again with newer peaks.
  const bool finalise = best_score >= threshold ||
                        (elapsed > s->wait_window_periods * period && predecessor_reported) ||
                        elapsed > successor_window + s->extra_wait_s;
  if (!finalise) return false;

  p->best_next = best;
  p->score = best_score;
  if (best_score < threshold) {
    p->best_next = nullptr;
    // The last step of a chain has no successor to prove it. If it is strong on both sides, it
    // inherits its predecessor's score and can still be queued.
    if (p->prev_step != nullptr && p->prev_step->score > 0.0f &&
        p->rise > s->long_interval_amplitude_ref && p->drop > s->long_interval_amplitude_ref) {
      p->score = p->prev_step->score;
    }
  } else {
    // Two peaks may choose the same successor. Its back link goes to the one with the higher
    // weighted score.
    StepPeak* current = best->prev_step;
    if (current == nullptr ||
        WeightedScore(s, p, p->score) > WeightedScore(s, current, current->score)) {
      best->prev_step = p;
    }
  }
  if (p->score >= threshold) QueueCandidate(s, p);
  DropOldestPeaks(d, 1);
  return result;
}

// --- Release ---------------------------------------------------------------------

void sendStepEvent(StepCounterState* s, StepPeak* peak, float* step_period_s) {
  // Accepting null lets stepValidation pass its optional middle step without a check.
  if (peak == nullptr) return;
  RingBufferIndexerData* rx = &s->recent_indexer;
  s->recent_steps[ringBufferIndexerWritePosition(rx)] = peak;
  int32_t needed = s->steps_to_confirm;
  // The ring of recent steps has only this many slots, so a larger requirement could not be met
  // and no step would be released.
  if (needed > STEP_COUNTER_MAX_STEPS_TO_CONFIRM) needed = STEP_COUNTER_MAX_STEPS_TO_CONFIRM;
  if (needed < 1) needed = 1;
  if (rx->count < needed) return;

  // Later in a bout the other steps in the ring have already been reported.
  int32_t first = rx->count - 1;  // outside a bout start only the newest is released
  if (s->bout_start) {
    const int32_t n = rx->count;
    const StepPeak* oldest = s->recent_steps[ringBufferIndexerReadUsingLinearIndex(rx, 0)];
    const StepPeak* newest = s->recent_steps[ringBufferIndexerReadUsingLinearIndex(rx, n - 1)];
    // Four steps over 1.5 s give a mean of 0.5 s. A single step has no interval, so the caller's
    // period stands in and a division by zero is avoided.
    const float mean =
        n > 1 ? Seconds(newest->timestamp_ns - oldest->timestamp_ns) / static_cast<float>(n - 1)
              : *step_period_s;
    for (int32_t i = 0; i < n; ++i) {
      const StepPeak* step = s->recent_steps[ringBufferIndexerReadUsingLinearIndex(rx, i)];
      const bool lone =
          step->best_next == nullptr && step->prev_step == nullptr && !step->detector_step;
      bool inconsistent = false;
      if (i > 0) {
        const StepPeak* before = s->recent_steps[ringBufferIndexerReadUsingLinearIndex(rx, i - 1)];
        const float interval = Seconds(step->timestamp_ns - before->timestamp_ns);
        // With a mean of 0.5 s and an interval_consistency of 0.25, intervals from 0.375 s to
        // 0.625 s are accepted.
        inconsistent = fabsf(interval - mean) > s->interval_consistency * mean;
      }
      // One misfit withholds the whole group. Only the oldest step is removed, so the next step is
      // tested together with the remaining ones.
      if (lone || inconsistent) {
        ringBufferIndexerIncrement(rx, 1);
        return;
      }
    }
    *step_period_s = mean;
    first = 0;
  }

  // The limit is a change of the period in seconds: a max_cadence_change of 720 allows 60 / 720 =
  // 0.083 s per step.
  const float max_change = kSecondsPerMinute / s->max_cadence_change;
  for (int32_t i = first; i < rx->count; ++i) {
    StepPeak* step = s->recent_steps[ringBufferIndexerReadUsingLinearIndex(rx, i)];
    float period = *step_period_s;
    // An implausible period leaves smoothing and cadence untouched, but the step is still reported
    // with the last smoothed period, which is -1 if there is none.
    if (period >= s->min_step_period_s && period <= s->max_step_period_s) {
      const float smoothed = s->smoothed_period_s;
      if (smoothed > 0.0f) {
        period = fminf(fmaxf(period, smoothed - max_change), smoothed + max_change);
      }
      const float c = s->cadence_smoothing;
      // For a smoothing factor of 0.3, a smoothed period of 0.5 s and a new one of 0.56 s, the
      // next value is 0.168 + 0.35 = 0.518 s. The first period is taken as it is.
      const float next = smoothed > 0.0f ? c * period + (1.0f - c) * smoothed : period;
      const float cadence = s->cadence_spm > 0.0f
                                ? c * (kSecondsPerMinute / next) + (1.0f - c) * s->cadence_spm
                                : kSecondsPerMinute / next;
      s->smoothed_period_s = next;
      s->cadence_spm = cadence;
      SendCadence(s, step->timestamp_ns, cadence);
      *step_period_s = next;
    }
    s->last_step_ns = step->timestamp_ns;
    if (s->step_callback != nullptr) {
      s->step_callback(s->step_context,
                       StepCounterStepInfo{step->timestamp_ns, s->smoothed_period_s, 0});
    }
    step->reported = 1;
  }
  // Reached only when steps were released, so a rejected group leaves the confirmation in force.
  s->bout_start = false;
}

}  // extern "C"

// --- Validation ----------------------------------------------------------------

namespace {

// Scores a peak found inside a candidate's window against the peaks before
// the candidate and queues it when it reaches the threshold.
void ScoreIntermediatePeak(StepCounterState* s, StepPeak* candidate, StepPeak* peak) {
  const float period = s->periodicity_period_s;
  // Predecessors further back than wait_window_periods periods before this peak are not
  // considered.
  const int64_t limit_ns = peak->timestamp_ns - Nanoseconds(s->wait_window_periods * period);
  StepPeak* best = nullptr;
  float best_rank = 0.0f, best_score = 0.0f;
  int64_t previous_ns = INT64_MAX;
  // Timestamps must fall strictly along the chain. This ends the walk if a link leads to a slot
  // that now holds a newer peak.
  for (StepPeak* q = candidate;
       q != nullptr && q->timestamp_ns >= limit_ns && q->timestamp_ns < previous_ns;
       q = q->prev_peak) {
    previous_ns = q->timestamp_ns;
    // The candidate and its own predecessor are skipped, so the peak has to fit some other earlier
    // peak.
    if (q == candidate || q == candidate->prev_step) continue;
    const float score = computeStepScore(s, q, peak, s->near_period_tolerance);
    const float rank =
        WeightedScore(s, q, score) * (q->reported ? s->reported_predecessor_boost : 1);
    if (best == nullptr || rank > best_rank) {
      best = q;
      best_rank = rank;
      best_score = score;
    }
  }
  peak->score = best_score;
  if (best != nullptr && best_score >= s->step_score_threshold) {
    peak->prev_step = best;
    QueueCandidate(s, peak);
  }
}

// Drops every candidate and re-adds the stored peaks from the oldest of them
// on, so that they are scored again.
void RequeueRemainingCandidates(StepCounterState* s) {
  // Read before the queue is cleared, since its timestamp sets how far back the peaks are listed
  // again.
  StepPeak* oldest = CandidateAt(s, 0);
  ringBufferIndexerInitialize(&s->candidate_indexer, s->candidate_indexer.capacity);
  if (oldest == nullptr) return;
  const int64_t from_ns = oldest->timestamp_ns;
  RewindPeaks(&s->peak_valley, [from_ns](const StepPeak* p) { return p->timestamp_ns >= from_ns; });
}

}  // namespace

// Decides on the oldest candidate c: whether it is a step, and whether a second step hides between
// it and the end of its window, te. While peaks inside that window are unsettled it returns
// without a decision, so several calls may be needed. P is the estimated period, S the smoothed
// reported one or -1, and h half the window.
extern "C" void stepValidation(StepCounterState* s) {
  StepPeak* c = CandidateAt(s, 0);
  if (c == nullptr) {
    if (CandidateCount(s) > 0) DropOldestCandidate(s);
    return;
  }
  PeakValleyDetector* d = &s->peak_valley;
  const float P = s->periodicity_period_s;
  const float S = s->smoothed_period_s;
  const float Pr = S > 0.0f ? S : P;
  // The window ends at the next step of the chain or, without one, after a share of the period:
  // 0.587 periods of 0.5 s give about 0.29 s.
  int64_t te = c->best_next != nullptr
                   ? c->best_next->timestamp_ns
                   : c->timestamp_ns + Nanoseconds(s->default_window_periods * Pr);
  const float dt = Seconds(te - c->timestamp_ns);
  const float h = dt / 2.0f;
  const float short_limit = s->short_interval_limit_s;
  const float strong_amplitude = s->short_interval_amplitude_ref;

  // Peaks still in the list before the window end.
  bool higher = false;
  // Half a period above the short limit leaves room for another step. With P = 0.8 s and a limit
  // of 0.36 s, 0.4 exceeds it.
  bool strong = fmaxf(P / 2.0f, h) > short_limit;
  int32_t before_te = 0;
  for (int32_t i = 0; i < PeakCount(d); ++i) {
    const StepPeak* p = PeakAt(d, i);
    if (p->timestamp_ns >= te) break;
    ++before_te;
    if (IsHigher(s, c, p)) higher = true;
    if (Amplitude(p) / 2.0f > strong_amplitude) strong = true;
  }
  if (!higher && strong) higher = h > s->min_step_period_s;
  // A higher peak, or enough room and strength for another step, means the listed peaks must still
  // be scored. Otherwise they are ripples inside one step and are dropped.
  if (higher) {
    s->validation_armed = false;
  } else {
    DropOldestPeaks(d, before_te);
  }

  const bool ending_or_pending =
      s->activity_state == kStepActivityEnding || s->activity_state == kStepActivityPending;
  // While a bout is pending or ending, scorePeaks leaves recent peaks alone, so they are taken
  // from the list here, one per call.
  if (s->validation_armed || ending_or_pending) {
    StepPeak* p = PeakAt(d, 0);
    if (p != nullptr && p->timestamp_ns < te) {
      DropOldestPeaks(d, 1);
      if (p->drop > 0.0f) {
        // The low-latency detector has already accepted this peak, so it is queued without another
        // score.
        if (p->detector_step) {
          QueueCandidate(s, p);
        } else {
          ScoreIntermediatePeak(s, c, p);
        }
      }
    }
  }
  if (s->activity_state != kStepActivityIdle) {
    // A peak left inside the window postpones the decision, except when idle, where nothing more
    // will be scored.
    const StepPeak* p = PeakAt(d, 0);
    if (p != nullptr && p->timestamp_ns < te) return;
  }
  s->validation_armed = true;

  // Double step: the window may hold two steps.
  int32_t strong_candidates = 0;
  // The candidate itself is counted too when it is strong, so a count above one points to another
  // strong peak beside it.
  for (int32_t i = 0; i < CandidateCount(s); ++i) {
    const StepPeak* m = CandidateAt(s, i);
    if (m != nullptr && m->timestamp_ns < te && m->rise > strong_amplitude &&
        m->drop > strong_amplitude) {
      ++strong_candidates;
    }
  }
  const bool several_strong = strong_candidates > 1;
  bool double_step = false;
  if (h > s->min_step_period_s) {
    // Near the short limit the length alone cannot tell one step from two, so the smoothed period
    // decides. With S = 0.4 s and dt = 0.76 s, h = 0.38 s is much closer to S, which means two
    // steps. Away from the limit the length or several strong peaks decide.
    if (S > 0.0f && fabsf(h - short_limit) < s->double_step_band * short_limit) {
      double_step = fabsf(S - dt) > fabsf(S - h) || (several_strong && P > short_limit);
    } else {
      double_step = h > short_limit || several_strong;
    }
  }

  // Middle step.
  const float gap = fmaxf(s->min_step_period_s, s->min_middle_fraction * dt);
  StepPeak* middle = nullptr;
  float middle_value = 0.0f;
  StepPeak* highest = nullptr;
  for (int32_t i = 0; i < CandidateCount(s); ++i) {
    StepPeak* m = CandidateAt(s, i);
    if (m == nullptr || m == c || m->timestamp_ns >= te) continue;
    // Tested before the distance checks below, so a clearly higher peak close to either end of the
    // window still counts.
    if (IsHigher(s, c, m) && (highest == nullptr || m->value > highest->value)) highest = m;
    const float from_c = Seconds(m->timestamp_ns - c->timestamp_ns);
    const float to_end = Seconds(te - m->timestamp_ns);
    if (from_c < gap || to_end < gap) continue;
    const bool boosted = m->detector_step || (m->prev_step != nullptr && m->prev_step->reported);
    // Closeness to the centre only admits a peak; height, a reported predecessor and the
    // detector's mark rank those admitted. The detector bonus is added even when the peak is off
    // centre.
    const float value =
        (similarityScore(h, s->middle_interval_tolerance, from_c) > 0.0f ? 1.0f : 0.0f) *
            (1.0f + s->height_weight * m->value) * (boosted ? s->reported_predecessor_boost : 1) +
        (m->detector_step ? s->detector_step_bonus : 0.0f);
    if (value > 0.0f && value > middle_value) {
      middle = m;
      middle_value = value;
    }
  }
  const bool middle_found = double_step && middle != nullptr;
  // Without a following step, the middle one is released only if the candidate is strong on both
  // sides.
  StepPeak* released_middle =
      middle_found && (c->best_next != nullptr || (c->rise >= s->long_interval_amplitude_ref &&
                                                   c->drop >= s->long_interval_amplitude_ref))
          ? middle
          : nullptr;

  bool report = true;
  if (highest != nullptr) {
    released_middle = nullptr;
    // Ending the window at the higher peak keeps that peak in the queue through the clean-up, so a
    // later call decides on it.
    te = highest->timestamp_ns;
    if (!(S <= 0.0f && P / 2.0f > short_limit)) {
      const float after_c = Seconds(highest->timestamp_ns - c->timestamp_ns);
      const float since_last = Seconds(c->timestamp_ns - s->last_step_ns);
      // The candidate gives way if it is too close to the higher peak or to the last reported
      // step. With a gap_ratio of 0.5 and S = 0.5 s, too close means 0.25 s or less.
      if (after_c <= s->min_step_period_s || (S > 0.0f && after_c <= s->gap_ratio * S) ||
          (S > 0.0f && s->last_step_ns > 0 && since_last <= s->gap_ratio * S)) {
        report = false;
      }
    }
  }

  if (report) {
    // Very short periods need large peaks. With a min_periodic_period_s of 0.29, P = 0.28 s
    // suppresses the step, while P = 0.5 s keeps it but drops the middle one, as 0.25 s is below
    // the limit.
    const bool large = c->rise > s->large_amplitude || c->drop > s->large_amplitude;
    if (!large) {
      if (P < s->min_periodic_period_s) report = false;
      if (P / 2.0f < s->min_periodic_period_s) released_middle = nullptr;
    }
  }

  if (report) {
    float period;
    if (c->best_next != nullptr) {
      const float span = Seconds(c->best_next->timestamp_ns - c->timestamp_ns);
      // A middle step splits the span even if it is not released, so 1 s between chained steps
      // gives a period of 0.5 s.
      period = middle_found ? span / 2.0f : span;
    } else {
      period = S < 0.0f ? P : S;
    }
    // The candidate goes first because it is earlier. The call may replace period with the
    // smoothed value, which the middle step then starts from.
    sendStepEvent(s, c, &period);
    sendStepEvent(s, released_middle, &period);
  }

  // Clean-up: everything before the window end is done with.
  while (CandidateCount(s) > 0) {
    const StepPeak* m = CandidateAt(s, 0);
    if (m != nullptr && m->timestamp_ns >= te) break;
    DropOldestCandidate(s);
  }
  int32_t stale = 0;
  while (stale < PeakCount(d) && PeakAt(d, stale)->timestamp_ns < te) ++stale;
  DropOldestPeaks(d, stale);
  RequeueRemainingCandidates(s);
}

// --- Low-latency detector ------------------------------------------------------

extern "C" {

bool stepDetectorInitialize(StepDetectorState* detector, const StepDetectorParameters* params,
                            StepDetectorStepCallback callback, void* context) {
  // Null parameters select the defaults; others are copied, so the caller's struct need not stay
  // alive.
  detector->params = params != nullptr ? *params : kDefaultDetectorParameters;
  detector->callback = callback;
  detector->context = context;
  stepDetectorReset(detector);
  PW_LOG_INFO("[StepDetector]: Version: %d", STEP_DETECTOR_VERSION);
  return true;
}

// The detector keeps pointers to the counter's peaks, so this must accompany any clearing of that
// storage, as stepCounterReset does. Parameters and callback are kept.
void stepDetectorReset(StepDetectorState* detector) {
  detector->newest = nullptr;
  detector->anchor = nullptr;
  detector->anchor_is_fresh = 0;
  detector->last_reported = nullptr;
}

void stepDetectorAddPeak(StepDetectorState* detector, StepPeak* peak) { detector->newest = peak; }

}  // extern "C"

namespace {

// A short period is believed only for a large peak. With the watch settings, a period of 0.25 s
// needs a rise or drop above 20.
bool DetectorMayReport(const StepDetectorState* d, const StepPeak* p, float period) {
  return fmaxf(p->rise, p->drop) > d->params.amplitude_for_reporting ||
         period >= d->params.min_period_for_reporting_s;
}

void DetectorReport(StepDetectorState* d, StepPeak* p) {
  // The mark lets stepValidation queue the peak without scoring and favour it as a middle step.
  p->detector_step = 1;
  d->last_reported = p;
  if (d->callback != nullptr) d->callback(d->context, StepDetectorStepInfo{p->timestamp_ns});
}

}  // namespace

// Pairs an anchor peak with its best successor and reports steps before the counter has validated
// them. A positive hint is the expected period; a negative one means that none is known, which
// brings in the default period and stricter height checks.
extern "C" void stepDetectorProcess(StepDetectorState* d, int64_t now_ns, float period_hint_s) {
  const StepDetectorParameters& prm = d->params;
  if (d->newest == nullptr || d->anchor == d->newest) return;
  if (d->anchor == nullptr) {
    d->anchor = d->newest;
    d->anchor_is_fresh = 1;
  }
  const float period = period_hint_s > 0.0f ? period_hint_s : prm.default_period_s;
  // Gives successors time to appear: with a period of 0.5 s and a delay of 1.2 periods, the
  // decision falls 0.6 s after the anchor.
  if (now_ns < d->anchor->timestamp_ns + Nanoseconds(prm.decision_delay_periods * period)) return;

  StepPeak* anchor = d->anchor;
  const float anchor_amplitude = Amplitude(anchor);
  StepPeak* best = nullptr;
  float best_rank = 0.0f;
  int64_t previous_ns = INT64_MAX;
  for (StepPeak* q = d->newest;
       q != nullptr && q->timestamp_ns > anchor->timestamp_ns && q->timestamp_ns < previous_ns;
       q = q->prev_peak) {
    previous_ns = q->timestamp_ns;
    // The newest peak may still lack its valley. Returning keeps the anchor, and a later call
    // decides with the full amplitude.
    if (q->drop == -1.0f) return;
    const float dt = Seconds(q->timestamp_ns - anchor->timestamp_ns);
    if (dt > prm.max_interval_s) continue;
    if (period > prm.min_interval_above_period_s && dt < prm.min_interval_s) continue;
    const float s_per = similarityScore(period, prm.period_tolerance, dt);
    // k moves from 0 to 1 across the interval range and blends the two amplitude thresholds. With
    // a range of 0.3 s to 0.5 s, an interval of 0.4 s gives k = 0.5 and their average.
    float k =
        (dt - prm.interval_range_start_s) / (prm.interval_range_end_s - prm.interval_range_start_s);
    k = fminf(fmaxf(k, 0.0f), 1.0f);
    const float threshold =
        prm.amplitude_threshold_long * k + prm.amplitude_threshold_short * (1 - k);
    const float a_q = Amplitude(q) > threshold ? 1.0f : 0.0f;
    const float a_anchor = anchor_amplitude > threshold ? 1.0f : 0.0f;
    float score;
    if (period_hint_s >= 0.0f) {
      score = s_per * a_q * a_anchor;
    } else {
      if (a_q == 0.0f || a_anchor == 0.0f || q->value <= prm.min_peak_height ||
          anchor->value <= prm.min_peak_height ||
          fabsf(q->value - anchor->value) >= prm.max_height_difference) {
        continue;
      }
      score = s_per * a_q * a_anchor;
    }
    const float rank = score * (1.0f + prm.height_weight * q->value);
    if (score >= prm.min_successor_score && (best == nullptr || rank > best_rank)) {
      best = q;
      best_rank = rank;
    }
  }

  if (best != nullptr) {
    // A fresh anchor has not been reported yet. An anchor taken over from the previous pair has
    // already had its turn, so it is not reported twice.
    if (d->anchor_is_fresh && DetectorMayReport(d, anchor, period)) DetectorReport(d, anchor);
    if (DetectorMayReport(d, best, period)) DetectorReport(d, best);
    d->anchor = best;
    d->anchor_is_fresh = 0;
    return;
  }
  // With no successor, the chain restarts at the earliest peak at least one period on. For an
  // anchor at 10.0 s, a period of 0.5 s and peaks at 10.3, 10.6 and 11.1 s, that is 10.6 s. If
  // there is none, the next call starts from the newest peak.
  const int64_t move_to_ns = anchor->timestamp_ns + Nanoseconds(period);
  if (d->newest->timestamp_ns >= move_to_ns) {
    StepPeak* earliest = d->newest;
    int64_t prev_ns = INT64_MAX;
    for (StepPeak* q = d->newest;
         q != nullptr && q->timestamp_ns >= move_to_ns && q->timestamp_ns < prev_ns;
         q = q->prev_peak) {
      prev_ns = q->timestamp_ns;
      earliest = q;
    }
    d->anchor = earliest;
  } else {
    d->anchor = nullptr;
  }
  d->anchor_is_fresh = 1;
}

// --- Counter ---------------------------------------------------------------------

extern "C" bool stepCounterInitialize(StepCounterState* s, const StepCounterConfiguration* config,
                                      const StepCounterBuffers* buffers,
                                      StepCounterStepCallback callback, void* context) {
  // Everything is checked before the state is touched, so a failed call leaves it unchanged. The
  // buffers are used in place and must outlive the counter.
  if (buffers == nullptr || buffers->window_values == nullptr ||
      buffers->window_timestamps == nullptr || buffers->peaks == nullptr ||
      buffers->periodicity_window == nullptr || buffers->candidates == nullptr ||
      buffers->window_length <= 0 || buffers->peak_capacity <= 0 ||
      buffers->periodicity_window_length <= 0 || buffers->candidate_capacity <= 0) {
    PW_LOG_ERROR("Init: NULL input buffer");
    return false;
  }
  memset(s, 0, sizeof(*s));
  ApplyConfiguration(s, config);
  biQuadFilterInitialize(&s->filters[0], config->filter1_b, config->filter1_a, true);
  biQuadFilterInitialize(&s->filters[1], config->filter2_b, config->filter2_a, true);
  biQuadFilterInitialize(&s->filters[2], config->filter3_b, config->filter3_a, true);
  dcBlockingFilterInitialize(&s->dc_blocker, true, config->dc_blocking_alpha);
  sampleDecimatorInitialize(&s->decimator, kDecimationIntervalNs);
  peakValleyDetectorInitialize(&s->peak_valley, config, buffers->window_length,
                               buffers->window_values, buffers->window_timestamps, buffers->peaks,
                               buffers->peak_capacity);
  stepPeriodicityEstimatorInitialize(&s->periodicity, &config->periodicity,
                                     buffers->periodicity_window,
                                     buffers->periodicity_window_length);
  // Set after the estimator's initializer, which zeroes the hop. A hop of 1 s becomes 50 samples.
  s->periodicity.hop = static_cast<int32_t>(lroundf(config->periodicity_hop_s * kDecimatedRateHz));
  s->candidates = buffers->candidates;
  ringBufferIndexerInitialize(&s->candidate_indexer, buffers->candidate_capacity);
  ringBufferIndexerInitialize(&s->recent_indexer, STEP_COUNTER_MAX_STEPS_TO_CONFIRM);
  // A detector or cadence callback attached earlier is removed, so both have to be attached after
  // this call.
  s->detector = nullptr;
  s->cadence_callback = nullptr;
  s->cadence_spm = -1.0f;
  s->step_callback = callback;
  s->step_context = context;
  stepCounterReset(s);
  PW_LOG_INFO("[StepCounter]: Version: %d", STEP_COUNTER_VERSION);
  return true;
}

// Forgets the signal and the bout but keeps configuration, callbacks and buffers. The time of the
// latest sample also returns to 0, which the next sample takes to mean that it is the first.
extern "C" void stepCounterReset(StepCounterState* s) {
  peakValleyDetectorReset(&s->peak_valley);
  stepPeriodicityEstimatorReset(&s->periodicity);
  ringBufferIndexerInitialize(&s->candidate_indexer, s->candidate_indexer.capacity);
  ringBufferIndexerInitialize(&s->recent_indexer, STEP_COUNTER_MAX_STEPS_TO_CONFIRM);
  s->periodicity_period_s = -1.0f;
  s->activity_state = kStepActivityIdle;
  s->tracking = false;
  s->samples_since_state_machine = 0;
  s->samples_since_peak = 0;
  s->estimates_in_bout = 0;
  s->smoothed_period_s = -1.0f;
  s->latest_sample_ns = 0;
  s->last_step_ns = 0;
  s->state_entry_ns = 0;
  s->bout_start = true;
  s->validation_armed = false;
  // The end of the cadence is announced only if one was running, with time 0 in place of a sample
  // time.
  if (s->cadence_spm > 0.0f) SendCadence(s, 0, -1.0f);
  s->cadence_spm = -1.0f;
  for (BiQuadFilterData& f : s->filters) f.init_on_first_sample = true;
  s->dc_blocker.init_on_first_sample = true;
  s->decimator.next_use_ns = 0;
  // The peaks it points to have just been cleared.
  if (s->detector != nullptr) stepDetectorReset(s->detector);
}

namespace {

void OnPeriodicityFound(StepCounterState* s, float period, int64_t now_ns) {
  const float old_period = s->periodicity_period_s;
  const bool walking =
      s->activity_state == kStepActivityWalking || s->activity_state == kStepActivityPending;
  // A changed rhythm makes scores computed under the old period meaningless. With an old period of
  // 0.5 s and a ratio of 0.25, a change above 0.125 s triggers this.
  if (walking && fabsf(old_period - period) > s->period_change_ratio * old_period) {
    // Flush the queued steps under the old period, then score the recent
    // peaks again under the new one.
    for (int32_t i = CandidateCount(s) - 1; i >= 0; --i) {
      const StepPeak* c = CandidateAt(s, i);
      if (c != nullptr && c->score >= s->step_score_threshold) stepValidation(s);
    }
    int64_t t0 = now_ns - s->bout_window_ns;
    // Peaks up to the last reported step, plus part of a period, are left out so that the same
    // footfall is not counted again.
    if (s->last_step_ns > t0) t0 = s->last_step_ns;
    if (old_period > 0.0f && s->smoothed_period_s > 0.0f) {
      t0 += Nanoseconds(fminf(old_period, s->smoothed_period_s) * s->default_window_periods);
    }
    RewindPeaks(&s->peak_valley, [t0](const StepPeak* p) { return p->timestamp_ns >= t0; });
  }
  // Assigned only after the flush above, because stepValidation reads the period from the state.
  s->periodicity_period_s = period;
  if (s->estimates_in_bout < 2) ++s->estimates_in_bout;
  s->activity_state =
      s->activity_state == kStepActivityIdle ? kStepActivityStarting : kStepActivityWalking;
}

void RunStateMachine(StepCounterState* s, int64_t now_ns) {
  switch (s->activity_state) {
    case kStepActivityIdle:
      s->estimates_in_bout = 0;
      s->validation_armed = false;
      // The period is kept while candidates remain, since validation runs only with a positive
      // one.
      if (CandidateCount(s) == 0) s->periodicity_period_s = -1.0f;
      if (s->cadence_spm > 0.0f) SendCadence(s, now_ns, -1.0f);
      s->cadence_spm = -1.0f;
      break;
    case kStepActivityStarting: {
      PeakValleyDetector* d = &s->peak_valley;
      int32_t old = 0;
      while (old < PeakCount(d) && PeakAt(d, old)->timestamp_ns < now_ns - s->bout_window_ns) ++old;
      DropOldestPeaks(d, old);
      scorePeaks(s);
      s->activity_state = kStepActivityWalking;
      // A long pause makes this a new bout that must be confirmed afresh. After a short one, steps
      // continue without another confirmation.
      if (s->last_step_ns == 0 || now_ns - s->last_step_ns > s->bout_window_ns) {
        s->bout_start = true;
        ringBufferIndexerInitialize(&s->recent_indexer, STEP_COUNTER_MAX_STEPS_TO_CONFIRM);
      }
      break;
    }
    case kStepActivityWalking:
      scorePeaks(s);
      break;
    case kStepActivityEnding:
      if (scorePeaks(s) && CandidateCount(s) == 0) s->activity_state = kStepActivityIdle;
      break;
    case kStepActivityPending:
      // A lost rhythm is tolerated for this long, during which a new estimate returns straight to
      // walking.
      if (Seconds(now_ns - s->state_entry_ns) > s->pending_dwell_s) {
        s->activity_state = kStepActivityEnding;
        // Moving the entry time forward lets scorePeaks settle the peaks that arrived while the
        // state was pending.
        s->state_entry_ns = now_ns;
      } else {
        scorePeaks(s);
      }
      break;
    default:
      s->activity_state = kStepActivityIdle;
      break;
  }
  // After this long without a step, the old smoothed period would only pull the next walk towards
  // a stale rhythm.
  if (s->last_step_ns != 0 && Seconds(now_ns - s->last_step_ns) > s->successor_horizon_s) {
    s->smoothed_period_s = -1.0f;
  }
}

}  // namespace

extern "C" void stepCounterProcessAccelSample(StepCounterState* s, int64_t timestamp_ns,
                                              const float* xyz) {
  if (s->latest_sample_ns != 0) {
    // A sample from the past is logged but does not turn the latest time back; it still goes on to
    // the decimator.
    if (timestamp_ns < s->latest_sample_ns) {
      PW_LOG_WARN("Accel negative time delta (-%llu)",
                  static_cast<unsigned long long>(s->latest_sample_ns - timestamp_ns));
    } else if (timestamp_ns - s->latest_sample_ns >= s->max_input_gap_ns) {
      PW_LOG_WARN("RESET: Accel time gap (%llu)",
                  static_cast<unsigned long long>(timestamp_ns - s->latest_sample_ns));
      stepCounterReset(s);
      // The reset has just zeroed this time, so it is set again to make the current sample the
      // start of the new stream.
      s->latest_sample_ns = timestamp_ns;
    } else {
      s->latest_sample_ns = timestamp_ns;
    }
  } else {
    s->latest_sample_ns = timestamp_ns;
  }
  // A sample earlier than the decimator's schedule start is still its own
  // clock's business: the decimator works on unsigned time.
  if (timestamp_ns < 0 ||
      !sampleDecimatorShouldUseReading(&s->decimator, static_cast<uint64_t>(timestamp_ns))) {
    return;
  }
  const int64_t now_ns = s->latest_sample_ns;

  // The magnitude does not depend on how the device is held, and the DC blocker then removes the
  // constant share of gravity.
  const float magnitude = sqrtf(xyz[0] * xyz[0] + xyz[1] * xyz[1] + xyz[2] * xyz[2]);
  float f = dcBlockingFilterProcessSample(&s->dc_blocker, magnitude);
  for (BiQuadFilterData& filter : s->filters) f = biQuadFilterProcessSample(&filter, f);

  PeakValleyDetector* d = &s->peak_valley;
  const bool new_peak = peakValleyDetectorAddSampleAndDetect(d, f, timestamp_ns);

  // A queued candidate whose peak slot is about to be reused is dropped.
  if (PeakCount(d) > 0 && CandidateCount(s) > 0) {
    // Checked on each decimated sample, so the pointer leaves the queue before the next new peak
    // overwrites its slot.
    const StepPeak* next_slot = &d->peaks[d->peak_indexer.write_position];
    if (CandidateAt(s, 0) == next_slot) DropOldestCandidate(s);
  }

  bool state_machine_ran = false;
  if (new_peak) {
    s->samples_since_peak = 0;
    s->tracking = true;
  }
  if (s->tracking) {
    // Too long without a peak ends the activity with a full reset: a limit of 250 samples is 5 s
    // at 50 Hz.
    if (s->samples_since_peak >= s->samples_without_peak) {
      s->tracking = false;
      stepCounterReset(s);
      return;
    }
    ++s->samples_since_peak;
    s->periodicity.params.first_search_threshold =
        s->periodicity_thresholds[s->estimates_in_bout < 2 ? s->estimates_in_bout : 2];
    bool evaluated = false;
    const bool found = stepPeriodicityEstimatorAddSampleAndEstimate(&s->periodicity, f, &evaluated);
    if (evaluated && found) {
      // Converts the lag to seconds: 27 samples are 0.54 s.
      const float period = static_cast<float>(s->periodicity.last_lag) / kDecimatedRateHz;
      if (period > 0.0f) OnPeriodicityFound(s, period, now_ns);
    } else if (evaluated) {
      // Only an active bout becomes pending. An ending one keeps its entry time, so repeated
      // failures do not prolong it.
      if (s->activity_state == kStepActivityStarting || s->activity_state == kStepActivityWalking) {
        s->activity_state = kStepActivityPending;
        s->state_entry_ns = now_ns;
      }
    }
    if (s->samples_since_state_machine >= s->state_machine_interval) {
      RunStateMachine(s, now_ns);
      state_machine_ran = true;
    }
  } else {
    // Stops at the maximum, since a signed overflow would be undefined after a long rest.
    if (s->samples_since_peak < INT32_MAX) ++s->samples_since_peak;
    state_machine_ran =
        CandidateCount(s) > 0 && s->samples_since_state_machine >= s->state_machine_interval;
  }

  const float P = s->periodicity_period_s;
  const float S = s->smoothed_period_s;
  if (s->detector != nullptr && (state_machine_ran || new_peak)) {
    if (new_peak) stepDetectorAddPeak(s->detector, NewestPeak(d));
    float hint;
    if (P > 0.0f) {
      // Uses the shorter of the two periods when both are known, and S alone, possibly -1, when
      // there is no estimate.
      hint = (S < 0.0f || S > P) ? P : S;
    } else {
      hint = S;
    }
    // Runs before validation, so a peak marked here can already be favoured in the same pass.
    stepDetectorProcess(s->detector, now_ns, hint);
  }
  if (P > 0.0f && CandidateCount(s) > 0 && state_machine_ran) stepValidation(s);
  // Restarting at 1 counts the current sample, so an interval of 4 runs the state machine on every
  // fourth decimated sample while tracking.
  s->samples_since_state_machine = state_machine_ran ? 1 : s->samples_since_state_machine + 1;
}
