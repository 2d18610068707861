#pragma once

// GNSS for nanoapps: location and measurement sessions, the passive
// location listener, and the records the runtime delivers. The records are
// laid out as the DSP's location client sends them (little-endian, the same
// on the MCU and the host).

#include <stddef.h>
#include <stdint.h>

#include "chre/common.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CHRE_EVENT_GNSS_ASYNC_RESULT UINT16_C(0x0300)
#define CHRE_EVENT_GNSS_LOCATION UINT16_C(0x0301)
#define CHRE_EVENT_GNSS_DATA UINT16_C(0x0302)

#define CHRE_GNSS_CAPABILITIES_LOCATION UINT32_C(1 << 0)
#define CHRE_GNSS_CAPABILITIES_MEASUREMENTS UINT32_C(1 << 1)

#define CHRE_GNSS_REQUEST_TYPE_LOCATION_SESSION_START 1
#define CHRE_GNSS_REQUEST_TYPE_LOCATION_SESSION_STOP 2
#define CHRE_GNSS_REQUEST_TYPE_MEASUREMENT_SESSION_START 3
#define CHRE_GNSS_REQUEST_TYPE_MEASUREMENT_SESSION_STOP 4

// Nanoapps built for API 1.4 or older get at most this many measurements
// per CHRE_EVENT_GNSS_DATA.
#define CHRE_GNSS_MAX_MEASUREMENT_PRE_1_5 64

struct chreGnssLocationEvent {
  uint64_t timestamp;
  int32_t latitude_deg_e7;
  int32_t longitude_deg_e7;
  float altitude;
  float speed;
  float bearing;
  float accuracy;
  uint16_t flags;
  uint8_t reserved[2];
  float altitude_accuracy;
  float speed_accuracy;
  float bearing_accuracy;
};

struct chreGnssClock {
  int64_t time_ns;
  int64_t full_bias_ns;
  float bias_ns;
  float drift_nsps;
  float bias_uncertainty_ns;
  float drift_uncertainty_nsps;
  uint32_t hw_clock_discontinuity_count;
  uint16_t flags;
  uint8_t reserved[2];
};

struct chreGnssMeasurement {
  int64_t time_offset_ns;
  int64_t accumulated_delta_range_um;
  int64_t received_sv_time_in_ns;
  int64_t received_sv_time_uncertainty_in_ns;
  float pseudorange_rate_mps;
  float pseudorange_rate_uncertainty_mps;
  float accumulated_delta_range_uncertainty_m;
  float c_n0_dbhz;
  float carrier_frequency_hz;
  uint32_t state;
  uint16_t accumulated_delta_range_state;
  int16_t svid;
  uint8_t constellation;
  int8_t multipath_indicator;
  uint8_t reserved[2];
};

// On the wire the measurement pointer is an 8-byte slot that is not read.
struct chreGnssDataEvent {
  uint8_t version;
  uint8_t measurement_count;
  uint8_t reserved[6];
  struct chreGnssClock clock;
  union {
    const struct chreGnssMeasurement* measurements;
    uint64_t measurements_slot;
  };
};

// CHRE_GNSS_CAPABILITIES_* bits.
uint32_t chreGnssGetCapabilities(void);

// The asynchronous entry points answer with CHRE_EVENT_GNSS_ASYNC_RESULT
// when they return true. They need the nanoapp's GNSS permission.
bool chreGnssLocationSessionStartAsync(uint32_t minIntervalMs, uint32_t minTimeToNextFixMs,
                                       const void* cookie);
bool chreGnssLocationSessionStopAsync(const void* cookie);
bool chreGnssMeasurementSessionStartAsync(uint32_t minIntervalMs, const void* cookie);
bool chreGnssMeasurementSessionStopAsync(const void* cookie);
// Location fixes that other nanoapps asked for; the receiver is not told.
bool chreGnssConfigurePassiveLocationListener(bool enable);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(chreGnssLocationEvent) == 48);
static_assert(sizeof(chreGnssClock) == 40);
static_assert(sizeof(chreGnssMeasurement) == 64);
static_assert(sizeof(chreGnssDataEvent) == 56);
#endif
