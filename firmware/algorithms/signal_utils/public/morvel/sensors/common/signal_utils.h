#pragma once

// Signal utilities shared by the motion algorithms. Each utility is a record
// that its owner keeps by value, and free functions over it. Nothing here
// allocates: window storage belongs to the caller and must outlive the
// record. Nothing locks: a record is used by one worker at a time.
//
// Samples are floats; timestamps are nanoseconds of the steady clock, and
// comparisons between them are unsigned 64-bit comparisons.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// --- Ring buffer of floats (indices count from the oldest element) --------

typedef struct {
  float* data;
  uint32_t capacity;
  uint32_t head;  // next write
  bool is_full;
} RingBufferData;

// Stores storage and capacity and zero-fills the storage.
void ringBufferInitialize(RingBufferData* rb, float* storage, uint32_t capacity);
void ringBufferReset(RingBufferData* rb);
void ringBufferPushBack(RingBufferData* rb, float value);
uint32_t ringBufferGetNumElements(const RingBufferData* rb);
// 0.0 for an index at or beyond the capacity.
float ringBufferGetValueAtIndex(const RingBufferData* rb, uint32_t index);

// --- Ring-buffer indexer: slots of a caller-kept array of any type --------

typedef struct {
  int32_t capacity;
  int32_t write_position;
  int32_t read_position;
  int32_t count;
} RingBufferIndexerData;

void ringBufferIndexerInitialize(RingBufferIndexerData* rb, int32_t capacity);
// The slot to fill now; a full indexer overwrites its oldest element.
int32_t ringBufferIndexerWritePosition(RingBufferIndexerData* rb);
// The slot of the i-th oldest element, or −1 outside 0..count−1.
int32_t ringBufferIndexerReadUsingLinearIndex(const RingBufferIndexerData* rb, int32_t i);
// Drops the n oldest elements (n clipped to the count).
void ringBufferIndexerIncrement(RingBufferIndexerData* rb, int32_t n);
// The slot after `slot` in storage order.
int32_t ringBufferIndexerReadOutOnly(const RingBufferIndexerData* rb, int32_t slot);
// Prepends: returns the slot before the oldest one to fill.
int32_t ringBufferAddElementToHead(RingBufferIndexerData* rb);

// --- One-shot timer driven by sample timestamps ---------------------------

typedef struct {
  int64_t start_ns;
  int64_t duration_ns;
  bool started;
  bool expired;
} TimestampTimerData;

void timestampTimerInitialize(TimestampTimerData* t, int64_t duration_ns);
// A started timer keeps its first start time.
void timestampTimerStart(TimestampTimerData* t, int64_t now_ns);
// True once expired (until a reset); false while not started.
bool timestampTimerUpdate(TimestampTimerData* t, int64_t now_ns);
void timestampTimerReset(TimestampTimerData* t);

// --- Timestamp-jump check -------------------------------------------------

typedef struct {
  int64_t last_timestamp_ns;
  uint32_t last_gap_ns;
  bool waiting_for_first;
  uint32_t max_gap_ns;
} TimestampJumpCheckData;

typedef enum {
  kTimestampJumpSmallBackwardStep = 0,  // ignore the sample
  kTimestampJumpForward = 1,            // checker restarted
  kTimestampJumpBackward = 2,           // checker restarted
  kTimestampJumpAccepted = 3,
} TimestampJumpCheckResult;

void TimestampJumpCheckInitialize(TimestampJumpCheckData* c, uint32_t max_gap_ns);
void TimestampJumpCheckReset(TimestampJumpCheckData* c);
TimestampJumpCheckResult TimestampJumpCheckAddTimestamp(TimestampJumpCheckData* c, int64_t t_ns);
int64_t TimestampJumpCheckLastGap(const TimestampJumpCheckData* c);

// --- DC-blocking filter: H(z) = (1 − z⁻¹) / (1 − α z⁻¹) ---------------------

typedef struct {
  float alpha;
  float state;
  bool init_on_first_sample;
} DcBlockingFilterData;

// alpha ≥ 1 becomes 0.99999, alpha ≤ 0 becomes 0.00001.
void dcBlockingFilterInitialize(DcBlockingFilterData* f, bool init_on_first_sample, float alpha);
float dcBlockingFilterProcessSample(DcBlockingFilterData* f, float x);
// The steady state of a constant input x; returns 0.0.
float dcBlockingFilterSetSteadyState(DcBlockingFilterData* f, float x);

// --- Biquad (direct form II, coefficients normalised by a0) ---------------

typedef struct {
  float b0, b1, b2, a1, a2;
  float w1, w2;
  bool init_on_first_sample;
} BiQuadFilterData;

void biQuadFilterInitialize(BiQuadFilterData* f, const float b[3], const float a[3],
                            bool init_on_first_sample);
float biQuadFilterProcessSample(BiQuadFilterData* f, float x);
// Steady state of a constant input x; returns the steady output.
float biQuadFilterSetSteadyState(BiQuadFilterData* f, float x);

// --- Linear resampler: outputs at a fixed period between the two newest
// inputs -------------------------------------------------------------------

typedef struct {
  int64_t output_period_ns;
  int64_t previous_input_ns;
  int64_t latest_input_ns;
  int64_t next_output_ns;
  int64_t max_input_gap_ns;
  float* previous_values;
  float* latest_values;
  uint32_t num_channels;
  char name[32];
  bool primed;
} LinearResamplerData;

bool linearResamplerInitialize(LinearResamplerData* r, uint32_t num_channels,
                               float* previous_storage, float* latest_storage, float output_rate_hz,
                               float max_input_gap_s, const char* name);
void linearResamplerSetNextInput(LinearResamplerData* r, const float* values, int64_t t_ns);
// Call in a loop until false.
bool linearResamplerGetNextOutputSample(LinearResamplerData* r, float* out, int64_t* out_t_ns);
bool linearResamplerInterpolateWithUpperBound(const LinearResamplerData* r, int64_t t_ns,
                                              const float* upper, int64_t upper_t_ns, float* out);
void linearResamplerReset(LinearResamplerData* r);

// --- Decimation -----------------------------------------------------------

typedef struct {
  uint64_t interval_ns;
  uint64_t next_use_ns;  // 0: no reading taken yet
} SampleDecimatorData;

void sampleDecimatorInitialize(SampleDecimatorData* d, uint64_t interval_ns);
bool sampleDecimatorShouldUseReading(SampleDecimatorData* d, uint64_t t_ns);

// --- Sampling-rate estimator ------------------------------------------------

typedef struct {
  uint64_t last_timestamp_ns;  // 0: none
  float accumulated_interval_ns;
  float max_interval_ns;
  float rate_hz;  // −1 until the first estimate
  uint32_t intervals_per_estimate;
  uint32_t intervals_counted;
  bool new_estimate;
} SamplingRateEstimatorData;

void samplingRateEstimatorInit(SamplingRateEstimatorData* e, uint32_t intervals_per_estimate,
                               float max_interval_s);
void samplingRateEstimatorUpdate(SamplingRateEstimatorData* e, uint64_t t_ns);
// Returns the estimate and clears `new_estimate`.
float samplingRateEstimatorGetHz(SamplingRateEstimatorData* e);

// --- Moving windows ---------------------------------------------------------
// A window initialised with capacity 0 stays uninitialised: its operations
// do nothing and its outputs are 0.

typedef struct {
  RingBufferData window;
  float sum;
  bool initialized;
} MovingAverageData;

bool movingAverageInitialize(MovingAverageData* m, float* storage, uint32_t capacity);
void movingAverageReset(MovingAverageData* m);
void movingAverageUpdate(MovingAverageData* m, float x);
// sum / capacity, also before the window is full.
float movingAverageOutput(const MovingAverageData* m);
// sum / values held (0 before the first value).
float movingAverageOutputWithoutWaitingForReadiness(const MovingAverageData* m);
bool movingAverageIsReady(const MovingAverageData* m);

typedef struct {
  RingBufferData window;
  uint32_t count;
  uint8_t ddof;
  bool valid;
  float mean;
  float variance;
  double sum_of_squares;
  double sum;
  bool initialized;
} MovingStatisticsData;

bool movingStatisticsInitialize(MovingStatisticsData* m, float* storage, uint32_t capacity,
                                uint8_t ddof);
void movingStatisticsReset(MovingStatisticsData* m);
void movingStatisticsUpdate(MovingStatisticsData* m, float x);
void movingStatisticsRecomputeSums(MovingStatisticsData* m);

typedef struct {
  RingBufferData window;  // radians
  float sum_cos;
  float sum_sin;
  bool initialized;
  float resultant_length;
  float mean_angle;
} MovingAngularMeanData;

bool MovingAngularMeanInitialize(MovingAngularMeanData* m, float* storage, uint32_t capacity);
void MovingAngularMeanReset(MovingAngularMeanData* m);
void MovingAngularMeanUpdate(MovingAngularMeanData* m, float angle);
// False until the window is full.
bool MovingAngularMeanCompute(MovingAngularMeanData* m);

#ifdef __cplusplus
}  // extern "C"

namespace morvel::sensors {

// Averages the samples between the decimator's accepted timestamps.
class SimpleMovingAverageDownsampler {
 public:
  explicit SimpleMovingAverageDownsampler(uint64_t interval_ns);
  void Reset();
  // Adds the value; when the decimator accepts t_ns writes the average of
  // the values since the last output and returns true.
  bool Update(uint64_t t_ns, float value, float* out);

 private:
  SampleDecimatorData decimator_;
  uint64_t interval_ns_;
  float sum_ = 0.0f;
  int32_t count_ = 0;
};

}  // namespace morvel::sensors
#endif
