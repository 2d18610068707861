#ifndef WELLNESS_HR_SYNC_H_
#define WELLNESS_HR_SYNC_H_

// Heart-rate input synchroniser: places the 100 Hz accelerometer samples on
// the 40 ms grid of the 25 Hz PPG and fills a ring of three one-second
// buffers; each complete buffer is one window of 25 PPG values (signals A,
// B and C) with 25 accelerometer samples taken at the same instants.

#include <stdint.h>

#include "wellness/clients.h"
#include "wellness/sampling.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { HRM_SAMPLES = 25, HRM_ACCEL_MAX = 32, HRM_SIGNALS = 3, HRM_SYNC_BUFFERS = 3 };

// One signal of a PPG message (120 bytes); in a synchroniser buffer the
// changed word is a mask of the samples at which the setting changed.
typedef struct {
  uint32_t values[HRM_SAMPLES];
  uint32_t changed;
  uint32_t drive;
  uint16_t drive_a, drive_b;
  uint8_t spare[8];
} hrm_signal_t;

typedef struct {
  uint8_t count;
  uint64_t last_ms;
  uint8_t zero;
  uint16_t valid;  // bit 0 signal A, 1 B, 2 C
  hrm_signal_t signal[HRM_SIGNALS];
} hrm_ppg_message_t;

typedef struct {
  uint8_t count;
  uint64_t last_ms;  // 0: no timestamp
  struct {
    int16_t x, y, z;
  } sample[HRM_ACCEL_MAX];
} hrm_accel_message_t;

typedef struct {
  uint64_t ppg_ms;                // time of the buffer's last PPG sample
  uint64_t accel_ms;              // time of the last accelerometer slot filled
  int16_t accel[3][HRM_SAMPLES];  // y, x, z
  uint8_t ppg_complete, accel_count, accel_closed, spare;
  uint16_t valid;
  hrm_signal_t signal[HRM_SIGNALS];
} hrm_sync_buffer_t;

typedef struct {
  hrm_sync_buffer_t buffers[HRM_SYNC_BUFFERS];
  uint8_t ppg_write, ppg_index, accel_write, read;
  uint64_t next_expected_ms;  // 0: not primed
  uint64_t accel_running_ms;
} hrm_sync_t;

typedef struct {
  const hrm_signal_t* signal[HRM_SIGNALS];
  uint16_t valid;
  const int16_t* x;
  const int16_t* y;
  const int16_t* z;
  uint64_t start_ms;
  uint64_t start_realtime_ms;
} hrm_window_t;

// Log lines of the synchroniser go here (null: dropped).
typedef void (*hrm_sync_log_t)(const char* line);
void dev_SetLogSink(hrm_sync_log_t sink);
// Real time of a monotonic instant (null: the same value).
typedef uint64_t (*hrm_realtime_t)(uint64_t monotone_ms);
void dev_SetRealtimeSource(hrm_realtime_t source);

void dev_Reset(void);
int dev_QueueHrmData(const hrm_ppg_message_t* message);
int dev_QueueAccelData(hrm_accel_message_t* message, uint32_t period_us);
int dev_GetSyncData(hrm_window_t* window);
void dev_FreeSyncData(void);
const hrm_sync_t* dev_GetSyncState(void);

// Build the queue messages of a batch and queue them (the photocurrents
// become signals A = P0 - P1, B = P2 - P4, C = P3 - P4, at least 0).
int hrm_queue_ppg(const algo_ppg_sample_t* samples, uint32_t num_samps,
                  const algo_measurement_setting_t* setting,
                  const uint8_t changed[ALGO_PPG_CHANNELS]);
int hrm_queue_acceleration(const algo_accel_sample_t* samples, uint32_t num_samps,
                           uint32_t period_us);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_HR_SYNC_H_
