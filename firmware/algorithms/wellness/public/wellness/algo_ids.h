#ifndef WELLNESS_ALGO_IDS_H_
#define WELLNESS_ALGO_IDS_H_

// The library's algorithm ids, the one table of them: algorithm n owns bit n
// of the enabled, allowed and client masks, processing callback n and
// algorithm object n. Ids below ALGO_NUM_PROCESSING (39) only.

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  ALGO_ID_CALORIES = 6,
  ALGO_ID_QUISTAN = 8,  // swim lap counter
  ALGO_ID_STAIRS = 9,   // stair tracker
  ALGO_ID_SPRENN = 10,  // activity features
  ALGO_ID_HEART_RATE = 11,
  ALGO_ID_HRV = 12,
  ALGO_ID_PEDOMETER = 15,
  ALGO_ID_VELMORE = 16,  // swim stroke and lap statistics
  ALGO_ID_SLEEP = 17,
  ALGO_ID_ZONE_MINUTES = 20,
  ALGO_ID_OXIMETRY = 22,  // sleep SpO2
  ALGO_ID_DOVREL = 23,    // respiration features (with the oximetry)
  ALGO_ID_SKIN_TEMPERATURE = 24,
  ALGO_ID_SKELLIN = 26,   // heart-rate alerts
  ALGO_ID_MSA = 27,       // stress
  ALGO_ID_EDA_CONT = 28,  // continuous EDA
  ALGO_ID_MICRO_MOTION = 35,
  ALGO_ID_MIMIC_PEDOMETER = 37,
  // Ids that the clients accept but whose algorithms this build does not
  // carry: nothing registers them.
  ALGO_ID_UNCARRIED_1 = 1,
  ALGO_ID_UNCARRIED_7 = 7,
  ALGO_ID_UNCARRIED_18 = 18,
  ALGO_ID_UNCARRIED_19 = 19,
  ALGO_ID_UNCARRIED_25 = 25,
  ALGO_ID_UNCARRIED_29 = 29,
  ALGO_ID_UNCARRIED_30 = 30,
  ALGO_ID_UNCARRIED_34 = 34,
  ALGO_ID_UNCARRIED_36 = 36,
  ALGO_ID_UNCARRIED_38 = 38,
  // Ids the host's commands can name that this build neither carries nor
  // allows: enabling them answers -134.
  ALGO_ID_UNKNOWN_31 = 31,
  ALGO_ID_UNKNOWN_32 = 32,
} algo_id_t;

// The mask bit of algorithm `id`.
#define ALGO_ID_BIT(id) (1ull << (id))

#ifdef __cplusplus
}
#endif

#endif  // WELLNESS_ALGO_IDS_H_
