#ifndef WELLNESS_MSA_H_
#define WELLNESS_MSA_H_

// Stress probability (algorithm 27): a 31-minute window of per-minute heart
// rate, HRV, continuous-EDA and skin-temperature features, their
// time-series transforms, three logistic models by which sensors delivered,
// the compact minute record, the episode post-processor and the loose-wear
// and water vetoes of the EDA data.

#include <stdint.h>

#include "wellness/algo_ids.h"
#include "wellness/hrv_features.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  MSA_WINDOW = 31,
  MSA_COLUMNS = 16,
  MSA_MIN_VALID = 5,  // more than five entries are needed
  MSA_THRESHOLD = 72,
  MSA_WATER_RING = 15,
  MSA_RECORD_BYTES = 39,
  MSA_EPISODE_ONGOING = 1792,
  MSA_EPISODE_ENDED = 1793,
};

enum {
  MSA_OK = 0,
  MSA_NULL = -2,
  MSA_NOT_INITIALISED = -3,
  MSA_NO_RECORD = -4,
  MSA_NO_FIRST_TIMESTAMP = -5,
  MSA_NO_EPISODE = -6,
};

// Entry flags.
enum {
  MSA_MODEL_EDA = 0x1,
  MSA_MODEL_EDA_HR = 0x2,
  MSA_MODEL_EDA_HR_HRV = 0x4,
  MSA_EDA_UNUSABLE = 0x10,
  MSA_HR_VALID = 0x40,
  MSA_HRV_VALID = 0x80,
  MSA_HR_ENOUGH = 0x100,
  MSA_HRV_ENOUGH = 0x200,
  MSA_EDA_ENOUGH = 0x400,
  MSA_PRESENT = 0x800,
  MSA_EDA_VALID = 0x1000,
  MSA_TEMP_VALID = 0x10000,
  MSA_TEMP_ENOUGH = 0x20000,
  MSA_EXCLUSIONS = 0x40000 | 0x80000 | 0x100000,
};

typedef struct {
  uint32_t real_s;
  uint32_t exclusion;  // any of MSA_EXCLUSIONS invalidates the minute
  struct {
    uint16_t count;
    float mean, activity;
  } hr;
  struct {
    uint16_t count;
    float record[11];  // the HRV feature record, in its order
  } hrv;
  struct {
    uint8_t present, unusable, contact;
    float level, slope;
  } eda;
  struct {
    uint8_t present;
    float a, b;
  } temp;
} msa_input_t;

typedef struct {
  float mean, scale;
} msa_norm_t;

typedef struct {
  uint8_t hold;
  uint8_t initialised;
} msa_loose_wear_t;

typedef struct {
  uint32_t time[MSA_WATER_RING];
  float deviation[MSA_WATER_RING];
  uint8_t index, full;
  float previous_slope;
  uint8_t status, initialised;
} msa_water_t;

typedef struct {
  float d1, d2;  // transposed direct form II state
  float sum, previous_level, last;
  uint8_t primed, initialised;
} msa_hpf_t;

typedef struct {
  uint32_t start_s, end_s;
  uint16_t run, hold;
  uint8_t threshold, initialised;
} msa_post_t;

typedef struct __attribute__((packed)) {
  uint32_t start_s, end_s;
  uint8_t threshold;  // + 100
  int16_t code;
} msa_episode_t;

typedef struct {
  uint32_t timestamp[MSA_WINDOW];
  float table[MSA_WINDOW][MSA_COLUMNS];
  uint32_t flags[MSA_WINDOW];
  uint8_t index, wrapped;
  msa_norm_t norm[MSA_COLUMNS];
  msa_hpf_t hpf;
  msa_loose_wear_t loose_wear;
  msa_water_t water;
  uint8_t check_unusable;
  float last_probability;
  uint8_t last_model;
  uint8_t initialised;
} msa_processor_t;

int txalg_msa_processor_init(msa_processor_t* p);

// The whole module (algorithm 27's object): the processor, the episodes and
// the minute's inputs with its own HRV features.
typedef struct {
  msa_processor_t processor;
  msa_post_t post;
  msa_input_t input;
  txalg_hrv_features_state features;
  txalg_hrv_rr_item minute_items[HRV_FEATURES_MINUTE_ITEMS];
  uint16_t minute_count;
  uint64_t last_rr_ms;
  uint32_t hr_sum;
  uint16_t hr_count, seconds;
  float activity_sum;
} msa_state_t;
int txalg_msa_init(msa_state_t* s);
int txalg_msa_processor_buffer_input_features(msa_processor_t* p, const msa_input_t* in);
// The newest entry's minute record (39 bytes); -4 without a timestamp or
// with an exclusion.
int txalg_msa_processor_generate_stress_probability(msa_processor_t* p,
                                                    uint8_t record[MSA_RECORD_BYTES]);
int txalg_msa_processor_set_user_normalization_params(msa_processor_t* p,
                                                      const msa_norm_t params[MSA_COLUMNS]);
int txalg_msa_processor_get_user_normalization_params(const msa_processor_t* p,
                                                      msa_norm_t params[MSA_COLUMNS]);
// 1 when more than five of the 31 entries carry `mask`.
int prv_count_valid_records(const msa_processor_t* p, uint32_t mask);
uint32_t prv_column_mask(uint32_t column);

int txalg_msa_post_processing_init(msa_post_t* pp);
// One minute record: 0 with an episode record, -6 without.
int txalg_msa_post_processing_append_stress(msa_post_t* pp, const uint8_t record[MSA_RECORD_BYTES],
                                            msa_episode_t* out);

int txalg_msa_loose_wear_filter_init(msa_loose_wear_t* f);
int txalg_msa_loose_wear_filter_process_60s(msa_loose_wear_t* f, uint8_t contact,
                                            uint8_t eda_valid);
int txalg_msa_loose_wear_filter_get_last_filtered_value(const msa_loose_wear_t* f, uint8_t* loose);
int txalg_msa_water_detect_init(msa_water_t* w);
int txalg_msa_water_detect_process_altim_stdev(msa_water_t* w, uint32_t time_s, float deviation);
int txalg_msa_water_detect_process_eda_cont_slope(msa_water_t* w, uint32_t time_s, float slope);
int txalg_msa_water_detect_get_most_recent_status(const msa_water_t* w, uint8_t* in_water);
int txalg_msa_eda_cont_hpf_init(msa_hpf_t* f);
int txalg_msa_eda_cont_hpf_append_minute_level(msa_hpf_t* f, float level, int valid);
int txalg_msa_eda_cont_hpf_get_last_filtered_value(const msa_hpf_t* f, float* out);

// Transforms over x[0..n).
enum { MSA_AGG_MIN = 0, MSA_AGG_MAX = 1, MSA_AGG_MEAN = 2 };
float txalg_msa_transform_sum(const float* x, uint32_t n);
float txalg_msa_transform_median(const float* x, uint32_t n);
float txalg_msa_transform_quantile(const float* x, uint32_t n, float q);
float txalg_msa_transform_mean_change(const float* x, uint32_t n);
float txalg_msa_transform_number_crossing_m(const float* x, uint32_t n, float m);
float txalg_msa_transform_number_of_peaks(const float* x, uint32_t n, uint32_t k);
float txalg_msa_transform_last_location_of_minimum(const float* x, uint32_t n);
float txalg_msa_transform_index_mass_quantile(const float* x, uint32_t n, float q);
float txalg_msa_transform_energy_ratio_5_chunks(const float* x, uint32_t n, uint32_t k);
float txalg_msa_transform_change_quantiles_mean_agg(const float* x, uint32_t n, uint32_t kind);
float txalg_msa_transform_linear_trend(const float* x, uint32_t n, uint32_t attribute);
float txalg_msa_transform_agg_linear_trend(const float* x, uint32_t n, uint32_t chunk,
                                           uint32_t aggregator, uint32_t attribute);

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_MSA_H_
