#ifndef WELLNESS_STEPS_H_
#define WELLNESS_STEPS_H_

// Step counting and energy helpers of the wellness library.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The mimic pedometer keeps the library's totals for steps injected from
// the motion subsystem's step counter.
typedef struct {
  uint32_t snapshots[10];
  uint8_t snapshot_index;
  uint64_t last_step_ns;
  uint8_t have_step;
  uint32_t steps_minute;
  uint32_t short_steps_minute;
  uint32_t steps_last_minute;
  uint32_t short_steps_last_minute;
  uint32_t steps_since_reset;
  uint32_t daily_total;
  uint8_t peak_detected;
  uint8_t first_after_pause;
  uint64_t last_sample_ns;  // time of the last 100 Hz accelerometer sample
} mimic_pedometer_t;

// Steps at most 0.4 s apart are short-interval steps; a gap of 3 s or more is
// a pause.
#define MIMIC_SHORT_INTERVAL_NS 400000000ull
#define MIMIC_PAUSE_NS 3000000000ull

void pedometer_mimic_init(mimic_pedometer_t* s);
void pedometer_mimic_process_step(mimic_pedometer_t* s, uint64_t t_ns);
void pedometer_mimic_process_second(mimic_pedometer_t* s);
void pedometer_mimic_process_minute(mimic_pedometer_t* s);
int pedometer_mimic_are_steps_counting(const mimic_pedometer_t* s, uint64_t now_ns);
uint32_t pedometer_mimic_step_rate_last_10s(const mimic_pedometer_t* s);

// Minute fusion of the peak and FFT counts: the FFT count replaces the peak
// count when it exceeds it by more than 10 % and the device was off wrist at
// most 29 s this minute; *unreported gets the difference then, else 0.
uint32_t pedometer_fuse_minute(uint32_t peak_steps, uint32_t fft_steps, uint32_t offwrist_seconds,
                               uint32_t* unreported);

// FFT step count that the minute fusion may use. The FFT is trusted only
// while the minute's highest activity level (the peak pedometer's slow
// magnitude average, the scale of its 3500 level threshold) stayed at or
// below 12999: beyond it the arm moves too hard for the spectrum to mean
// steps. Three clean FFTs in a row after a minute without the FFT weigh
// three quarters. Updates *used_last_minute.
enum { PED_FFT_ACTIVITY_LIMIT = 12999 };
uint32_t pedometer_fft_minute_steps(int32_t activity, uint32_t fft_steps, uint8_t clean_mask,
                                    uint8_t* used_last_minute);

// Step METs of a minute in deci-METs (10 at rest, at most 254).
uint32_t calories_step_mets(uint32_t steps, int running);
// Run/walk decision for the next minute from the minute's steps and its
// short-interval steps.
int calories_is_running(uint32_t steps, uint32_t short_steps);
// Adds v to the hybrid accumulator, saturating at 32765.
uint32_t calories_hybrid_accumulate(uint32_t* acc, uint32_t v);
// Heart-rate energy of a minute. Inputs of the wearer: heart rate (0 when
// absent), resting heart rate, age, sex, mass in kg.
typedef struct {
  uint8_t hr, resting_hr, age, is_female;
  uint32_t mass_kg;
  uint32_t bmr_times_10k;
} calories_profile_t;
// Heart-rate calorie increment of a minute (0 without a heart rate).
uint32_t calories_hr_delta(const calories_profile_t* p);
// Heart-rate METs of a minute in deci-METs from the increment.
uint32_t calories_hr_mets(uint32_t del_calorie, uint32_t bmr_times_10k);
// Blend of step and heart-rate METs. `steps` of the minute, `running` the
// run/walk state; `sleep_max` < 0 when sleep classification is off.
uint32_t calories_hybrid_mets(const calories_profile_t* p, uint32_t step_mets, uint32_t steps,
                              int running, int sleep_max);
// Grade correction of the step METs for an average height change per step
// `c_mm` (stride `stride_mm`): the corrected step METs.
uint32_t calories_apply_grade(uint32_t step_mets, uint32_t steps, int32_t c_mm, uint32_t stride_mm,
                              int running);
// Deci-MET minutes of one swim lap.
uint8_t calculate_swim_mets(uint32_t duration_s, uint32_t strokes, uint32_t pool_cm);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_STEPS_H_
