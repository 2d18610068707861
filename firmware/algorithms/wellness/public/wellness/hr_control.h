#ifndef WELLNESS_HR_CONTROL_H_
#define WELLNESS_HR_CONTROL_H_

// Control of the optical heart-rate algorithm (algorithm 11): its state
// machine on the wrist state and settings, the heart-rate mode, the 20 Hz
// step, the learned tables across restarts, the heart-rate subset of each
// synchronised window and the output averaging of heart-rate records.

#include <stdint.h>

#include "wellness/algo.h"
#include "wellness/hr_algo.h"
#include "wellness/hr_sync.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  HRM_SIG_ENTRY = 0,
  HRM_SIG_EXIT = 1,
  HRM_SIG_TEARDOWN = 2,
  HRM_SIG_DISABLE = 3,
  HRM_SIG_ENABLE = 4,
  HRM_SIG_MODE_CHANGED = 5,
  HRM_SIG_ON_WRIST = 6,
  HRM_SIG_OFF_WRIST = 7,
  HRM_SIG_SUSTAINED_OFFWRIST = 8,
};

typedef enum {
  HRM_STATE_NONE,
  HRM_STATE_COMMON_SETUP,
  HRM_STATE_DISABLED,
  HRM_STATE_SUSTAINED_OFFWRIST,
  HRM_STATE_ONWRIST,
  HRM_STATE_OFFWRIST,
  HRM_STATE_COMMON_TEARDOWN,
} hrm_state_id_t;

// Algorithm 11's object in the context.
typedef struct {
  uint8_t active;
  uint8_t current, previous;  // hrm_state_id_t
} hrm_algo_t;

typedef struct {
  uint8_t bpm, confidence, timebase;
} hrm_win_message_t;

typedef struct {
  uint8_t count;
  uint32_t sum;
  uint8_t min_confidence;
  uint8_t timebase;
} hrm_win_avg_t;

void heartrate_processing_cb(sAlgorithmContext* ctx);
void TxAlg_Hrm_Init(void);
void TxAlg_Hrm_Init_User_Tables(sAlgorithmContext* ctx);
void TxAlg_Hrm_setMode(uint8_t mode);
void TxAlg_Hrm_SetBpm(uint8_t bpm);
void TxAlg_Hrm_SetExternalConfidence(uint8_t confidence);
void TxAlg_Hrm_Run20Hz(sAlgorithmContext* ctx, uint8_t motion);
void TxAlg_Hrm_Update_HRMsubset(sAlgorithmContext* ctx, const hrm_window_t* window);
// The HRV subset: the window to the HRV algorithm.
void TxAlg_Hrm_Update_HRVsubset(sAlgorithmContext* ctx, const hrm_window_t* window);
// The SpO2 subset: with signals A, B and C all valid, the window to the
// oximetry algorithm, event 71 unless the optical setting changed in it,
// then, on the wrist with the respiration features enabled, their RR input.
void TxAlg_Hrm_Update_Oximetrysubset(sAlgorithmContext* ctx, const hrm_window_t* window);
// Signal A's conversion before the 1 Hz step.
uint32_t hrm_convert_signal_a(uint32_t value);
void invalidate_hrm(sAlgorithmContext* ctx);
void hrm_send_signal(sAlgorithmContext* ctx, uint8_t signal);

void Txalg_HRM_WinAverage_Init(hrm_win_avg_t* s);
// 1 when the message (rewritten for timebases of 2 and more) is to be sent.
int Txalg_HRM_WinAverage_Update(hrm_win_avg_t* s, hrm_win_message_t* message);

// The algorithm's state and the control globals, for inspection.
hr_state_t* hralgo_get_state(void);
uint8_t TxAlg_Hrm_GetMode(void);
uint8_t TxAlg_Hrm_GetConfidenceSource(void);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_HR_CONTROL_H_
