// The BS sound direction estimator: one microphone pair scored into a score
// vector over n candidate directions (0 to 180 degrees), a slowly adapting
// background, sector search and tracking of the talker's direction, and a
// per-bin direction step.
//
// Two areas, both the caller's, sized by bs_doa_init with null areas: the
// state (bs_doa_state_t, then the score vector and the two vote lists) and
// the table area (bs_doa_work_t, then the weight, expected-phase and kernel
// rows and the background).
#ifndef VOICE_BS_DOA_H_
#define VOICE_BS_DOA_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BS_DOA_MAX_DIRS 61
#define BS_DOA_MAX_BINS 255
#define BS_DOA_MAP_POINTS 181
#define BS_DOA_TOO_SMALL (-15)
#define BS_DOA_F_ENERGY_RATIO (1u << 11)
#define BS_DOA_F_FORCED_PAIRING (1u << 15)

// The estimator's settings, read from the tuning set's direction record
// (bs_doa_read_tuning).
typedef struct bs_doa_tuning_t {
  uint32_t flags;  // the record's first word
  int16_t step;    // grid step in degrees
  int16_t n;       // candidates, at most 61
  int16_t lo_a, hi_a, lo_b, hi_b;
  int16_t spacing[2][2];   // [configuration][pair]
  int16_t exponent[2][2];  // [configuration][pair]
  int16_t pairs[2][2][2];  // [configuration][pair][first, second]
  int16_t bounds[4];       // sector boundaries in degrees
  int16_t steer_scale;     // Q15
  int16_t bg_alpha;        // Q15
  int32_t kernel_eps;
  int32_t busy_thr;
  int16_t n_pairs;
  int16_t list_len[2];
  int16_t taps[5];  // Q15 smoothing of the 1-degree map
  int16_t map_shift;
  int16_t enable[4];
  int16_t margin;
  int16_t count_min;
  int16_t count_thr[2];
  int16_t strong_factor, strong_shift;
  int16_t sector_factor;  // Q15
  int16_t switch_factor, switch_shift;
  int16_t second_factor, second_shift;
  int16_t ratio_on, ratio_off;  // Q15
  int16_t idle_thr;
  int16_t fixed_secondary;
  int16_t min_sep;  // degrees
  int16_t start_config;
  int32_t list_gate;
  int32_t gate1, gate2;
  int32_t idle_start;
} bs_doa_tuning_t;

// The core's level record of a frame.
typedef struct bs_doa_levels_t {
  int32_t level1, level2;
  int32_t energy1, energy2;
  int16_t hold1, hold2;
} bs_doa_levels_t;

typedef struct bs_doa_state_t {
  int32_t* score;  // S[n]
  int16_t* list[2];
  int16_t spacing[2][2];
  int16_t exponent[2][2];
  int16_t pairs[2][2][2];
  int16_t bounds[4];
  int16_t n_pairs;
  int16_t n;
  int16_t step;
  int16_t active_config;
  int16_t busy_flag;
  int16_t busy_count;
  int32_t bg_sum;
  int32_t dir_phase[BS_DOA_MAX_DIRS];
  int16_t dir_angle[BS_DOA_MAX_DIRS];
  int16_t list_len[2];
  // Search.
  int32_t map[BS_DOA_MAP_POINTS];  // D, 1-degree steps
  uint8_t map_bytes[360];
  uint8_t sector_bytes[3];
  uint8_t reserved0;
  int32_t sector_max[4];   // M
  int16_t sector_best[4];  // B
  int16_t smooth_idx[4];   // Sx
  int32_t smooth_q16[4];   // X
  int16_t updated[3];      // U
  int16_t overall_sector;  // T
  int32_t overall_max;     // Mx
  int32_t idle_level;      // L
  int16_t second_choice;   // T2
  int16_t strong;
  int16_t energy_ratio;
  int16_t fill[2];
  int16_t votes[2][3];  // V1, V2
  int16_t passes[2];    // P1, P2
  int16_t best_votes;
  int16_t best_sector;
  int16_t enable[4];
  int16_t enabled;  // nE
  int16_t primary;
  int16_t secondary;
  int16_t switched;
  int16_t switched_level;
  int16_t primary_idx, primary_angle;
  int16_t secondary_idx, secondary_angle;
  // Fields of the per-frame core kept with the direction record.
  int16_t gate_count;
  int16_t active_saved;  // the activity flag before the direction gate
  int16_t quiet;         // the spectral change below its tuned level
  int16_t hold_level;    // raised while the roll-off is captured
  int16_t hold_level_flag;
  int16_t hold_flag;  // the band-ratio hold detector's flag and counter
  int16_t hold_count;
  int16_t frame_count;    // frames, up to the tuned limit
  int16_t frame_exp;      // the frame's first block exponent
  const int32_t* powers;  // the frame's power arrays
} bs_doa_state_t;

typedef struct bs_doa_work_t {
  int16_t* weight[BS_DOA_MAX_DIRS];
  int16_t* phase[BS_DOA_MAX_DIRS];
  int32_t* kernel[BS_DOA_MAX_DIRS];
  int32_t* background;  // n x n, the first n used
} bs_doa_work_t;

typedef struct bs_doa_sizes_t {
  int32_t state_bytes;
  int32_t work_bytes;
} bs_doa_sizes_t;

// The core's per-bin record: transform size, per-bin candidate indices (in
// the low halves of 32-bit slots) and per-bin angles.
typedef struct bs_doa_bins_t {
  int32_t fft_len;
  int32_t* index;
  int16_t* angle;
} bs_doa_bins_t;

// Reads the settings from the direction record (the tuning set from its
// byte 14544 on), bounding the counts the layout depends on.
void bs_doa_read_tuning(const uint8_t* record, bs_doa_tuning_t* t);

// With either area null: writes both sizes and gives 0. With both: clears
// and lays out the areas for the sizes recorded in `sizes`; -15 when either
// is smaller than the layout, else 0.
int32_t bs_doa_init(const bs_doa_tuning_t* t, bs_doa_state_t* st, bs_doa_work_t* wk,
                    bs_doa_sizes_t* sizes);

// Scores the candidates of one frame. `spectra` holds `count` packed
// spectra (16-bit real and imaginary halves) of `bins` bins each; the
// microphone-pair words index them.
void bs_doa_score(const bs_doa_tuning_t* t, bs_doa_state_t* st, bs_doa_work_t* wk,
                  const int32_t* active, const int32_t* const* spectra, int32_t count,
                  int32_t bins);

// Sector search and tracking over three sectors.
void bs_doa_track3(const bs_doa_tuning_t* t, bs_doa_state_t* st, const int32_t* active,
                   const bs_doa_levels_t* levels, int32_t echo);
// Four sectors, the secondary direction from the background's peak; nothing
// when `enable` is 0.
void bs_doa_track4(const bs_doa_tuning_t* t, bs_doa_state_t* st, const bs_doa_work_t* wk,
                   const int32_t* active, const bs_doa_levels_t* levels, int32_t echo,
                   uint8_t enable);

// Per bin, the candidate whose kernel value beats four times the primary
// candidate's, and its angle.
void bs_doa_bin_dirs(const bs_doa_tuning_t* t, const bs_doa_state_t* st, const bs_doa_work_t* wk,
                     bs_doa_bins_t* bins);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_BS_DOA_H_
