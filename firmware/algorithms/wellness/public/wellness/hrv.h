#ifndef WELLNESS_HRV_H_
#define WELLNESS_HRV_H_

// The HRV algorithm (algorithm 12): its state machine for enabling and
// wrist state, the per-sample beat detector fed from the HRV subset, the
// RR ring and packetizer, the per-minute and five-minute bookkeeping with
// the HRV features, and the guided breathing session of the mode manager.

#include <stdint.h>

#include "wellness/algo_ids.h"
#include "wellness/hr_sync.h"
#include "wellness/hrv_beats.h"
#include "wellness/hrv_features.h"
#include "wellness_records/rr_codes.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  HRV_STATE_NONE = 0,
  HRV_STATE_COMMON_SETUP,
  HRV_STATE_DISABLED,
  HRV_STATE_SUSTAINED_OFFWRIST,
  HRV_STATE_OFFWRIST,
  HRV_STATE_ONWRIST,
  HRV_STATE_CALIBRATING,
  HRV_STATE_BREATHING,
  HRV_STATE_COMMON_TEARDOWN,
};

enum {
  HRV_SIG_ENTRY = 0,
  HRV_SIG_EXIT = 1,
  HRV_SIG_TEARDOWN = 2,
  HRV_SIG_DISABLE = 3,
  HRV_SIG_ENABLE = 4,
  HRV_SIG_ON_WRIST = 5,
  HRV_SIG_OFF_WRIST = 6,
  HRV_SIG_SUSTAINED_OFFWRIST = 7,
  HRV_SIG_START_CALIBRATION = 8,
  HRV_SIG_CALIBRATION_PROGRESS = 9,
  HRV_SIG_CALIBRATION_DONE = 10,
  HRV_SIG_END_SESSION = 11,
};

enum {
  HRV_DEFAULT_CALIBRATION = 8500,
  HRV_CALIBRATION_STEP_MS = 7800,
  HRV_MINUTE_SLOTS = 5,
  HRV_RR_OUTPUT = 4,
  HRV_SMOOTH_MAX_LAG = 60,
};

// One entry of the 1 Hz RR output.
typedef struct __attribute__((packed)) {
  uint64_t time_ms;
  uint16_t rr_ms;
} hrv_rr_output_t;

// Smoothed instantaneous heart rate of a breathing session: a moving mean
// over the last `lag` samples of the newest beat's rate (vibration samples
// hold the previous value), and the share of seconds whose heart-rate
// swing (envelope high − low) reached HRV_COHERENT_SWING_BPM.
enum { HRV_COHERENT_SWING_BPM = 6 };
typedef struct {
  uint8_t values[HRV_SMOOTH_MAX_LAG];
  uint8_t write, count, lag;
  uint16_t sum;
  uint8_t smoothed;
  uint32_t seconds, coherent_seconds;
} hrv_ihr_smoother_t;

// Breathing period of a session: the instantaneous heart rate sampled
// every 500 ms into a ring, correlated with itself at lags of 5-15.5 s on
// every third accepted beat.
enum {
  HRV_BREATH_RING = 64,
  HRV_BREATH_WINDOW = 30,
  HRV_BREATH_LAG_MIN = 10,
  HRV_BREATH_LAG_MAX = 31
};
typedef struct {
  uint8_t ring[HRV_BREATH_RING];
  uint8_t write, count;
  uint64_t next_sample_ms;
  uint32_t beats, amplitude_sum, last_accepted;
  int32_t best_correlation;
  uint16_t period_ms;
  uint8_t rate;  // 2 × period / 1000
} hrv_breathing_t;

void Txalg_Hrv_Breathing_Reset(hrv_breathing_t* b);
// One 25 Hz sample of a session: samples the rate and, on every third new
// accepted beat, estimates the period.
void Txalg_Hrv_Breathing_Proc25Hz(hrv_breathing_t* b, const hrv_detector_t* d, uint64_t time_ms);
// The period (ms) chosen from 22 correlations at lags 10-31 (0: none).
uint16_t txalg_hrv_breathing_period(
    const int32_t correlation[HRV_BREATH_LAG_MAX - HRV_BREATH_LAG_MIN + 1], int32_t* best);

typedef struct {
  hrv_detector_t detector;
  txalg_hrv_features_state features;
  txalg_hrv_features last_features;
  uint8_t have_features;
  // The current minute's accepted beats, handed to the window each minute.
  txalg_hrv_rr_item minute_items[HRV_FEATURES_MINUTE_ITEMS];
  uint16_t minute_count;
  // Minute and boundary bookkeeping (seconds).
  uint32_t next_minute_s, next_five_minute_s, next_thirty_minute_s;
  uint16_t minute_hr_avg[HRV_MINUTE_SLOTS];
  uint8_t minute_hr_count[HRV_MINUTE_SLOTS];
  uint8_t minute_slot;
  uint32_t hr_sum;
  uint16_t hr_count;
  // Breathing session.
  uint8_t session_active, session_started;
  uint8_t calibration_result, calibration_state;
  uint16_t calibration_value;  // the calibration's result
  uint16_t session_value;      // the running session's breathing value (ms)
  uint8_t start_hr, end_hr, score;
  uint32_t session_start_s;
  uint32_t calibration_steps;
  hrv_ihr_smoother_t smoother;
  hrv_breathing_t breathing;
  uint8_t vibing;
  // State machine and flags.
  uint8_t state, previous;
  uint8_t active, in_session;
  rr_packetizer_t packetizer;
  uint32_t records_written;
} hrv_object_t;

// Object-level interface.
void TxAlg_Hrv_Init(hrv_object_t* object, rr_packet_callback_t record_writer, void* cb_ctx);
void Txalg_Hrv_AddNewSamples(hrv_object_t* object, uint64_t time_ms, int32_t ppg,
                             int setting_changed, int16_t x, int16_t y, int16_t z);
// Four most recent accepted beats, newest first (missing ones are zero).
void Txalg_HRV_Get_1Hz_RR_Buffer(const hrv_object_t* object, hrv_rr_output_t out[HRV_RR_OUTPUT]);
// The minute step; at five-minute boundaries computes the features (1 when
// a feature record was produced into `out`).
int Txalg_Hrv_60sEvent(hrv_object_t* object, uint32_t now_s, uint8_t bpm, uint8_t confidence,
                       txalg_hrv_features* out);
void Txalg_Hrv_StartCalibration(hrv_object_t* object, uint16_t value, uint32_t now_s);
void Txalg_Hrv_SessionStarted(hrv_object_t* object, uint32_t now_s);
uint8_t Txalg_Hrv_GetScoreEndSession(hrv_object_t* object, uint32_t now_s);
int Txalg_Hrv_isSessionActive(const hrv_object_t* object);
void Txalg_Hrv_SmoothIhrBatch_Reset(hrv_ihr_smoother_t* batch);
void Txalg_Hrv_SmoothIhrBatch_Proc25Hz(hrv_object_t* object, hrv_ihr_smoother_t* batch,
                                       uint32_t time_s, uint8_t vibing);
// clamp((a × 240 + c / 2) / c, 24, 60) with c = (a × b + 5) / 10 + 240.
uint32_t get_new_lag(uint32_t a, uint32_t b);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_HRV_H_
