#ifndef WELLNESS_SLEEP_H_
#define WELLNESS_SLEEP_H_

// Sleep module of the wellness library: one motion level per 30 s epoch
// from the accelerometer's per-axis extremes, a minute sleep scorer (wake
// magnitude), a two-hour detection window, the autosleep classifier (a
// decision tree over motion counters and the sleep state) and the 5-minute
// log of epoch bytes.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SLEEP_LEVELS = 16,
  SLEEP_LOG_EPOCHS = 10,
  SLEEP_RECORD_BYTES = 14,  // u32 header, ten epoch bytes
  SLEEP_WINDOW = 120,
  SLEEP_LEVEL_RING = 81,
  SLEEP_WRIST_RING = 20,
  SLEEP_PREDICTIONS = 40,
  SLEEP_SCORER_MINUTES = 7,
};
enum { SLEEP_AWAKE = 0, SLEEP_ASLEEP = 1, SLEEP_OFF_WRIST = 2, SLEEP_ERROR = 3 };

typedef struct {
  int16_t max[3], min[3];
  uint8_t on_wrist, epoch_on_wrist;
} autosleep_extremes_t;

typedef struct {
  int16_t in1, in2, out1, out2;             // filter history: a[n-1], a[n-2], y[n-1], y[n-2]
  uint16_t activity[SLEEP_SCORER_MINUTES];  // oldest first; the last accumulates
  uint8_t wake_magnitude;
  uint8_t prev_orientation[3], orientation[3];
  int16_t input;
  uint8_t hold_input;
} sleep_scorer_t;

typedef struct {
  uint8_t entries[SLEEP_WINDOW];  // level in bits 0-3, on wrist in bit 4
  uint8_t index;
  uint8_t high;       // level >= 3 on the wrist
  uint8_t not_quiet;  // not (level <= 2 and on the wrist)
  uint8_t quiet, active;
} sleep_detection_t;

typedef struct {
  uint8_t levels[SLEEP_LEVEL_RING];
  uint8_t level_index;
  uint8_t wrist[SLEEP_WRIST_RING];
  uint8_t wrist_index;
  uint8_t predictions[SLEEP_PREDICTIONS];
  uint8_t prediction_index;
  uint8_t n1;
  uint8_t c[9];
  uint8_t state;
} autosleep_classifier_t;

typedef struct {
  autosleep_extremes_t extremes;
  sleep_scorer_t scorer;
  sleep_detection_t detection;
  autosleep_classifier_t classifier;
  uint32_t header;  // real-time seconds of the log's first epoch
  uint8_t log[SLEEP_LOG_EPOCHS];
  uint32_t epoch;
  uint8_t logging;
} sleep_metrics_t;

void txalg_autoSleep_Init(autosleep_extremes_t* e, uint8_t on_wrist);
void txalg_autoSleep_Reset(autosleep_extremes_t* e);
void txalg_autoSleep_ProcessSample(autosleep_extremes_t* e, int16_t x, int16_t y, int16_t z);
void txalg_autoSleep_NotifyOnWrist(autosleep_extremes_t* e, uint8_t on_wrist);
// Motion level of a summed range of the three axes (0-15).
uint8_t txalg_autoSleep_LevelOfMotionSum(uint32_t sum);
// The epoch's metric: level << 1 | epoch on-wrist flag.
uint8_t txalg_autoSleep_GetSleepMetricObject(const autosleep_extremes_t* e);

void txalg_sleep_scorer_initializeSleepScorer(sleep_scorer_t* s);
void txalg_sleep_scorer_runSleepScorer(sleep_scorer_t* s, int16_t x, int16_t y, int16_t z);
void txalg_sleep_scorer_runSleepScorer60sEvent(sleep_scorer_t* s);
uint8_t txalg_sleep_scorer_GetWakeMagnitude(const sleep_scorer_t* s);

void Txalg_SleepDetection_Init(sleep_detection_t* w);
void Txalg_SleepDetection_UpdateBuffer(sleep_detection_t* w, uint8_t metric);

void autosleep_classifier_init(autosleep_classifier_t* c);
// One epoch; returns the sleep state.
uint8_t autosleep_classifier_run(autosleep_classifier_t* c, uint8_t level, uint8_t on_wrist);
// The tree on (c0, c2, c1, c3, c4): 1 asleep, 0 awake, 3 for a null argument.
uint8_t autosleep_predict(const uint8_t* features);

void txalg_sleepMetrics_Reset(sleep_metrics_t* m, uint8_t on_wrist);
void txalg_sleepMetrics_ActivateLogging(sleep_metrics_t* m, uint32_t realtime_s);
void txalg_sleepMetrics_ProcessSample(sleep_metrics_t* m, int16_t x, int16_t y, int16_t z);
// One epoch while logging; returns the metric.
uint8_t txalg_sleepMetrics_30sEvent(sleep_metrics_t* m);
int txalg_sleepMetrics_BufferFull(const sleep_metrics_t* m);
int txalg_sleepMetrics_LoggingActive(const sleep_metrics_t* m);
// The 14-byte record of a full log; the log then starts again at
// `realtime_s`.
void txalg_sleepMetrics_GetBuffer(sleep_metrics_t* m, uint8_t out[SLEEP_RECORD_BYTES],
                                  uint32_t realtime_s);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_SLEEP_H_
