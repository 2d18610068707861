#ifndef WELLNESS_QUISTAN_H_
#define WELLNESS_QUISTAN_H_

// Accelerometer-only swim lap counter on the 20 Hz client: a band-passed
// projection on the principal motion axis gives strokes, a magnitude band
// and stroke rhythm give laps, and a seven-entry lap log holds laps until
// the Sprenn feature windows say whether the wearer was swimming. Times are
// counted in samples (20 per second).

#include <stdint.h>

#include "wellness/algo_math.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QUISTAN_LAP_STROKES = 28,
  QUISTAN_STROKE_RING = 50,
  QUISTAN_LOG = 7,
  QUISTAN_PEAK_WINDOW = 31,
  QUISTAN_SPLIT = 1200,           // a lap longer than this is two laps
  QUISTAN_TIMEOUT = 20 * 60 * 5,  // samples without motion end a session
};

typedef struct {
  int32_t x1, x2, y1, y2;
} quistan_biquad_t;

typedef struct {
  int16_t prev[3];
  int32_t motion, motion_count;
  uint8_t motion_over;
  quistan_biquad_t lp[3], hp[3];
  int32_t cov[6];  // xx, yy, zz, yx, zx, zy
  int16_t pc[3];   // Q15
  int16_t projection;
  uint8_t warmup, suspended;
} quistan_processor_t;

typedef struct {
  uint32_t start, duration;
  uint8_t strokes;
  uint8_t state;     // 0 empty, 2 open, 1 closed
  uint8_t swimming;  // 255 unknown, 0 no, 1 yes
  uint8_t tag;
} quistan_log_entry_t;

// A reported lap: start in monotonic seconds, duration in seconds; kind 2
// for a lap of a session the user started, else 0.
typedef struct {
  uint32_t start_s;
  uint16_t duration_s;
  uint8_t strokes, kind;
} quistan_lap_t;
typedef void (*quistan_lap_cb)(void* user, const quistan_lap_t* lap);

typedef struct {
  uint32_t duration, laps, strokes;  // strokes of the current lap
  uint32_t ring_read, ring_count;
  uint16_t half_mean, split, gap_limit, interval_limit;
  uint16_t last_interval;  // between the lap's two newest strokes
  uint32_t lap_newest[2];  // times of the lap's second-newest and newest strokes
  int32_t lower, upper;
  uint32_t prev_start, prev_duration;
  uint8_t prev_strokes;
  uint32_t start;
  int32_t m_prev, hp, power, rms, mean, variance, band_lo, band_hi;
  uint32_t countdown, session_start_s, count;
  uint8_t waiting;  // 1 outside a lap
  uint8_t user_initiated;
  txalg_peak_detector peaks;
  int16_t peak_storage[QUISTAN_PEAK_WINDOW];
  uint32_t cand_time;
  uint16_t cand_value;
  int8_t cand;
  uint8_t glide, cand_glide;
  int16_t refractory;
  uint32_t window_start[2];  // older, newer
  uint8_t swim_flags[3];
  uint8_t hold;
  uint32_t lap_time[QUISTAN_LAP_STROKES];
  uint16_t lap_interval[QUISTAN_LAP_STROKES], lap_value[QUISTAN_LAP_STROKES];
  uint32_t ring_time[QUISTAN_STROKE_RING];
  uint16_t ring_value[QUISTAN_STROKE_RING];
  quistan_log_entry_t log[QUISTAN_LOG];
  uint8_t log_write;
} quistan_lap_counter_t;

typedef struct {
  quistan_processor_t proc;
  quistan_lap_counter_t lc;
  uint32_t timer;  // samples since the last motion
  quistan_lap_cb on_lap;
  void* user;
} quistan_state_t;

void Txalg_quistan_init(quistan_state_t* s, uint32_t now_s, quistan_lap_cb on_lap, void* user);
void Txalg_quistan_initProcessor(quistan_processor_t* p);
void Txalg_quistan_initLapCounter(quistan_lap_counter_t* lc, uint32_t now_s);
// One 20 Hz sample (x, y, z) at monotonic second `now_s`.
void Txalg_quistan_process(quistan_state_t* s, const int16_t sample[3], uint32_t now_s);
void Txalg_quistan_pushProcessingSample(quistan_processor_t* p, const int16_t sample[3],
                                        int user_initiated);
void Txalg_quistan_updatePrincipalComponent(const int32_t cov[6], int16_t pc[3], int rounds);
void Txalg_quistan_countLaps(quistan_lap_counter_t* lc, const int16_t sample[3],
                             int16_t projection);
// A 15-byte Sprenn activity record; ignored while suspended.
void Txalg_quistan_pushSprennFeatures(quistan_state_t* s, const uint8_t* features);
void Txalg_quistan_LapcounterPushSprennFeatures(quistan_lap_counter_t* lc, const uint8_t* features);
void log_lap(quistan_lap_counter_t* lc, uint32_t start, uint32_t duration, uint8_t strokes);
void update_log_sprenn_status(quistan_lap_counter_t* lc);
void write_possible_logs(quistan_state_t* s, uint32_t now_s);
int Txalg_quistan_IsSuspended(const quistan_state_t* s);
int Txalg_quistan_IsUserInitiated(const quistan_state_t* s);
void Txalg_quistan_setUserInitiated(quistan_state_t* s, int on);
int Txalg_quistan_LastSecOverMotionThresh(const quistan_state_t* s);
void Txalg_quistan_ResetSwimTimer(quistan_state_t* s);
int Txalg_quistan_SwimHasTimedOut(const quistan_state_t* s);
int Txalg_quistan_SwimingWithTimerActive(const quistan_state_t* s);
int16_t Txalg_quistan_getLastProcessedSample(const quistan_state_t* s);
uint32_t Txalg_quistan_approxRootE(uint64_t x);  // exact integer square root
// Average pace in seconds per 100 of the pool unit; 0 without laps.
uint32_t compute_avg_pace(uint32_t seconds, uint32_t laps, uint32_t pool_length);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_QUISTAN_H_
