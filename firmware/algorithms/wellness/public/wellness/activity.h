#ifndef WELLNESS_ACTIVITY_H_
#define WELLNESS_ACTIVITY_H_

// Activity description of the wellness library: the Sprenn feature
// processor (ten feature bytes every 1024 accelerometer samples over the
// last 2048), the run/walk classifier, the activity logistic regression,
// the generic logistic regression with softmax, the fixed-point LDA
// classifier and the micro-motion detector. Every record is plain static
// state; nothing allocates.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// --- Sprenn feature processor -------------------------------------------------------

enum {
  SPRENN_BANKS = 4,
  SPRENN_BANK_SAMPLES = 512,
  SPRENN_RING = 2049,  // sample ring (counts only)
  SPRENN_FEATURES = 10,
  SPRENN_RECORD_BYTES = 15,
  SPRENN_RECORD_VERSION = 7,
};

typedef struct {
  uint64_t syy, sxx, szz;  // filtered -y, x, z
  int64_t sxy, szy, szx;
  uint64_t sh2, sr, sh4;
  uint16_t steps;
  uint64_t sq2, sd2;  // projection, its first difference
  int64_t sdd;        // first difference times the previous one
  uint16_t crossings;
  uint32_t speriod, speriod2;
  uint16_t pressure_samples;
  int32_t sp, sp2;  // scaled pressure
} sprenn_bank_t;

typedef struct {
  int32_t b[5], a[5];  // Q11 band-pass, a[0] the divisor
  int16_t in[5][3];    // (x, -y, z)
  int16_t out[5][3];   // filtered (-y, x, z)
  uint16_t pos;
  uint16_t read_index, write_index;
  sprenn_bank_t banks[SPRENN_BANKS];
  uint8_t bank_valid[SPRENN_BANKS];
  uint8_t bank;
  uint16_t bank_count;
  int16_t w[3];  // dominant direction (Q15) of (-y, x, z)
  int32_t eigenvalue;
  int16_t q, q1, q2;
  int16_t run;
  int64_t m_prev, h;
  uint8_t pressure_pending;
  int32_t pressure;
  uint8_t features[SPRENN_FEATURES];
} sprenn_processor_t;

void Txalg_Sprenn_initProcessor(sprenn_processor_t* p);
// One accelerometer sample; `steps` is the steps counted on this tick.
void Txalg_Sprenn_PushAccelSample(sprenn_processor_t* p, int16_t x, int16_t y, int16_t z,
                                  uint16_t steps);
void TxAlg_Sprenn_PushPressureData(sprenn_processor_t* p, int32_t pressure_pa);
// 1 when a feature record was produced (then `record` holds its 15 bytes,
// u32 time first, and the features are the last features); 0 otherwise.
int Txalg_Sprenn_CalculateFeatures(sprenn_processor_t* p, uint32_t realtime_s,
                                   uint8_t record[SPRENN_RECORD_BYTES]);
// 1 when the window of 2048 samples after the read index is complete. The
// caller flushes then whether or not features came out, so that a still
// window does not hold the read index back for a whole ring turn.
int Txalg_Sprenn_WindowReady(const sprenn_processor_t* p);
void Txalg_Sprenn_FlushBuffer(sprenn_processor_t* p);
void Txalg_Sprenn_getLastFeatures(const sprenn_processor_t* p, uint8_t out[SPRENN_FEATURES]);
// The last activity (word 0) and its probability (word 1, float bits).
void Txalg_Sprenn_getLastActivity(uint32_t out[2]);
// The power iteration that refreshes the dominant direction (run at every
// bank close).
void Txalg_Sprenn_updateDirection(sprenn_processor_t* p);

// --- Run/walk classifier ------------------------------------------------------------

typedef struct {
  uint32_t walk_limit, run_limit;  // s <= walk_limit: class 1; s >= run_limit: class 3
} sprenn_run_walk_config_t;
extern const sprenn_run_walk_config_t kSprennRunWalkClassifierConfiguration;

typedef struct {
  const sprenn_run_walk_config_t* config;
  uint32_t updates;
  uint8_t classification;
} sprenn_run_walk_t;

sprenn_run_walk_t* txalg_SprennRunWalkClassifier(void);
void txalg_SprennRunWalkClassifier_init(sprenn_run_walk_t* c, const sprenn_run_walk_config_t* cfg);
void txalg_SprennRunWalkClassifier_updateClassification(sprenn_run_walk_t* c, uint8_t a, uint8_t b);
uint32_t txalg_SprennRunWalkClassifier_getClassification(const sprenn_run_walk_t* c, uint8_t* out);
// The (signal, value) pair the mode manager receives for a class.
void sprenn_run_walk_mode_signal(uint8_t classification, uint8_t* signal, uint8_t* value);

// --- Activity logistic regression ---------------------------------------------------

enum { ACTIVITY_LR_INPUTS = 11, ACTIVITY_LR_MINUTES = 10 };
enum {
  ACTIVITY_LR_OK = 0,
  ACTIVITY_LR_NULL = -1,
  ACTIVITY_LR_NOT_INITIALISED = -2,
  ACTIVITY_LR_NO_SECOND = -3,
  ACTIVITY_LR_NO_MINUTE = -4,
};

typedef struct {
  uint8_t seconds;
  uint16_t sums[ACTIVITY_LR_INPUTS];
  uint8_t index;
  float series[ACTIVITY_LR_INPUTS][ACTIVITY_LR_MINUTES];
  uint8_t valid;  // minutes stored, at most 10
  uint8_t initialised;
} activity_lr_t;

int txalg_activity_logistic_regression_init(activity_lr_t* o);
int txalg_activity_logistic_regression_process_1_sec(activity_lr_t* o,
                                                     const uint8_t features[ACTIVITY_LR_INPUTS]);
int txalg_activity_logistic_regression_process_60_sec(activity_lr_t* o);
int txalg_activity_logistic_regression_process_activity_probability(const activity_lr_t* o,
                                                                    float* out);
// The eleven per-second inputs from the sleep coefficient's low byte and the
// last feature bytes.
void txalg_activity_logistic_regression_inputs(uint8_t sleep_coefficient,
                                               const uint8_t features[SPRENN_FEATURES],
                                               uint8_t out[ACTIVITY_LR_INPUTS]);

// --- Generic logistic regression ----------------------------------------------------

typedef struct {
  const float* weights;     // classes x features
  const float* intercepts;  // classes
  uint32_t features, classes;
} logistic_model_t;

void txalg_logistic_regression_decision_function(const float* features,
                                                 const logistic_model_t* model, float* out);
// One class: the sigmoid of its decision value; several: the softmax.
void txalg_logistic_regression_probability(const float* features, const logistic_model_t* model,
                                           float* out);
void txalg_softmax(float* values, uint32_t count);

// --- LDA classifier -----------------------------------------------------------------

enum { LDA_MAX_AXES = 8 };

typedef struct {
  uint8_t features, classes, shift;
  const int16_t* projection;   // features x (classes - 1)
  const int16_t* class_means;  // classes x (classes - 1)
  const int16_t* feature_offsets;
  const int16_t* class_offsets;
} lda_model_t;

void lda_initialize_classifier(lda_model_t* m, uint8_t features, uint8_t classes, uint8_t shift,
                               const int16_t* projection, const int16_t* class_means,
                               const int16_t* feature_offsets, const int16_t* class_offsets);
void lda_decision_function(const lda_model_t* m, const int16_t* features, int16_t* out);
uint8_t lda_classify(const lda_model_t* m, const int16_t* features);

// --- Micro-motion detector ----------------------------------------------------------

// Algorithm 35 runs the research library's micro-motion state machine and
// algorithm (one static instance): enabling the algorithm enables the state
// machine, being on the wrist raises its request; while it processes, the
// 100 Hz accelerometer is thinned to 25 Hz and every 30 seconds (750 kept
// samples) a feature {u64 wall-clock time (ns) of the block's first sample,
// 30 activity levels 0-15, the quantised mean x, y, z as i8} becomes one
// 41-byte type-23 record. Leaving the wrist or disabling drops the open block.
enum {
  MICRO_MOTION_SECONDS = 30,
  MICRO_MOTION_FEATURE_BYTES = 41,
};

// The state machine's signals.
enum {
  MICRO_MOTION_DISABLE = 0,
  MICRO_MOTION_ENABLE = 1,
  MICRO_MOTION_RAISE_REQUEST = 2,  // on the wrist
  MICRO_MOTION_DROP_REQUEST = 3,   // off the wrist
};

// Algorithm 35's object in the context: the inputs last signalled.
typedef struct {
  uint8_t enabled, on_wrist;
} micro_motion_t;

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_ACTIVITY_H_
