#ifndef WELLNESS_OXIMETRY_H_
#define WELLNESS_OXIMETRY_H_

// Sleep oximetry mode (algorithm 22) and the Dovrel respiration features'
// beat-interval input (algorithm 23): the state machine that switches the
// PPG sensor into oximetry while the wearer sleeps with the watch on, the
// library's oximetry front end (Q31 biquads over three PPG channels) and
// the Dovrel RR series.

#include <stdint.h>

#include "arm_math.h"
#include "wellness/algo_ids.h"
#include "wellness/algo_math.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  OXI_CHANNELS = 3,
  OXI_SECOND = 25,
  OXI_COOLDOWN_TICKS = 300,
  DOVREL_SAMPLES = 125,
  DOVREL_RR_RECORDS = 10,
  DOVREL_RR_MIN_MS = 375,
  DOVREL_RR_MAX_MS = 1950,
};

enum {
  OXI_STATE_NONE = 0,
  OXI_STATE_COMMON_SETUP,
  OXI_STATE_DISABLED,
  OXI_STATE_OFF,
  OXI_STATE_ON,
  OXI_STATE_COMMON_TEARDOWN,
};
enum {
  OXI_SIG_ENTER = 0,
  OXI_SIG_EXIT = 1,
  OXI_SIG_TEARDOWN = 2,
  OXI_SIG_DISABLE = 3,
  OXI_SIG_ENABLE = 4,
  OXI_SIG_ON_WRIST = 5,
  OXI_SIG_OFF_WRIST = 6,
  OXI_SIG_ASLEEP = 7,
  OXI_SIG_AWAKE = 8,
  OXI_SIG_SUSTAINED_OFFWRIST = 9,
};

// Per-channel accumulators of one second: sums and sums of squares of the
// filtered AC and respiration paths, and the DC sum.
typedef struct {
  int64_t ac_sum, ac_square_sum, resp_square_sum, dc_sum;
} oxi_channel_acc_t;

// The 1 Hz output. The front end derives: the DC level (the infrared DC
// mean), a quality value (infrared AC sd per mille of the DC level), no
// precomputed level or slope (flag clear), hold while the accelerometer
// moved, previous-second-unusable after a driver change.
typedef struct {
  uint64_t time_ms;
  int32_t dc_level;
  uint16_t quality;
  uint16_t precomputed_level;
  int32_t precomputed_slope;
  uint8_t prev_unusable, hold, precomputed;
  oxi_channel_acc_t channel[OXI_CHANNELS];
  int64_t cross[3];  // 0·1, 0·2, 1·2 of the filtered AC
} oxi_output_t;

typedef struct {
  arm_biquad_cas_df1_32x64_ins_q31 dc[OXI_CHANNELS], ac[OXI_CHANNELS], resp[OXI_CHANNELS];
  q63_t dc_state[OXI_CHANNELS][4], ac_state[OXI_CHANNELS][12], resp_state[OXI_CHANNELS][8];
  int64_t running[OXI_CHANNELS];
  uint32_t last_raw[OXI_CHANNELS];
  uint8_t primed[OXI_CHANNELS];
  uint8_t motion_hold;
  uint8_t driver_changed;
  int16_t accel_prev[3];
  uint8_t have_accel;
  oxi_output_t out;
  uint32_t seconds;
  // The state machine.
  uint8_t state, previous;
  uint8_t active, cooldown_running;
  uint16_t cooldown;
} oximetry_t;

typedef struct __attribute__((packed)) {
  uint64_t time_ms;
  uint16_t rr_ms;
} dovrel_rr_t;

enum { DOVREL_BINS = 64, DOVREL_FEATURE_BYTES = 14, DOVREL_WINDOW_PUSHES = 60, DOVREL_LAGS = 239 };

// The feature block (the respiration feature record).
typedef struct __attribute__((packed)) {
  uint32_t time_s;
  uint16_t trend;
  uint32_t shape;
  uint8_t counts[3];  // 24 bits
  uint8_t coupling;
} dovrel_features_t;

typedef struct {
  uint8_t config;
  // Oximetry side.
  int16_t slope_storage[DOVREL_SAMPLES];
  txalg_cbuf slopes;
  int32_t dc_storage[DOVREL_SAMPLES];
  txalg_cbuf dc_levels;
  int16_t level_storage[DOVREL_SAMPLES];
  txalg_cbuf levels;  // level − baseline, spike-repaired, then the track
  uint16_t histogram[DOVREL_BINS];
  int32_t track, last_valid_track;
  uint64_t last_push_ms, window_start_ms;
  uint8_t pushes;
  uint64_t usable_history, precomputed_history;
  uint8_t invalid_seconds, no_precomputed_seconds, hold_seconds;
  int64_t best_trend;
  int64_t coupling_sa, coupling_sb, coupling_saa, coupling_sbb, coupling_sab;
  uint16_t coupling_count;
  uint32_t quality_sum;
  int64_t r2_sum_1, r2_sum_2;
  uint32_t rr_covered_ms;
  dovrel_features_t features;
  // RR side.
  dovrel_rr_t rr_storage[DOVREL_RR_RECORDS];
  txalg_cbuf rr;  // accepted RR records
  int16_t rr_series_storage[DOVREL_SAMPLES];
  txalg_cbuf rr_series;  // low-passed RR, one value a second
  txalg_biquad rr_filter;
  uint64_t last_rr_ms;
  uint64_t series_time_ms;
  uint32_t accepted, ignored, outliers;
} dovrel_t;

void Txalg_oximetry_init(oximetry_t* object);
void Txalg_oximetry_reset(oximetry_t* object);
// One second of 25 samples of three channels and the accelerometer.
void Txalg_oximetry_push_samples(oximetry_t* object, const uint32_t* const ppg[OXI_CHANNELS],
                                 const int16_t* x, const int16_t* y, const int16_t* z,
                                 uint64_t time_ms, int driver_change);
void Txalg_oximetry_get_1Hz_output(const oximetry_t* object, oxi_output_t* out);
int Txalg_oximetry_did_ppg_driver_change(const oximetry_t* object);

void Txalg_dovrel_init(dovrel_t* object, uint8_t config);
void Txalg_dovrel_reset(dovrel_t* object);
// The four newest RR records, newest first.
void Txalg_dovrel_push_1hz_rr_data(dovrel_t* object, const dovrel_rr_t records[4]);
// One second of the oximetry front end's output: 1 when a feature block
// was produced.
int Txalg_dovrel_push_oximetry_data(dovrel_t* object, const oxi_output_t* out);
const dovrel_features_t* Txalg_dovrel_get_features(const dovrel_t* object);
// The signed-square normalised cross-correlation (239 lags, Q15) of the last
// 120 s of the respiration and RR series; returns the first's power.
float Txalg_dovrel_correlate_rr(const dovrel_t* object, q15_t out[DOVREL_LAGS]);
// Peaks (or valleys) of 120 correlation values from index 59, × 2048 / 65536.
int32_t Txalg_dovrel_sum_of_peaks(const q15_t correlation[DOVREL_LAGS], int valleys);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_OXIMETRY_H_
