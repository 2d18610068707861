#pragma once

// The GNSS records the DSP's location client sends, in the context hub's
// layout (little-endian, the same on the MCU and the host).

#include <cstddef>
#include <cstdint>

extern "C" {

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
  chreGnssClock clock;
  union {
    const chreGnssMeasurement* measurements;
    uint64_t measurements_slot;
  };
};

}  // extern "C"

static_assert(sizeof(chreGnssLocationEvent) == 48);
static_assert(sizeof(chreGnssClock) == 40);
static_assert(sizeof(chreGnssMeasurement) == 64);
static_assert(sizeof(chreGnssDataEvent) == 56);

namespace vek::gnss {

// A measurement event and its measurements, as the allocator supplied them.
struct ChreGnssDataEventWrapper {
  chreGnssDataEvent* event = nullptr;
  chreGnssMeasurement* measurements = nullptr;
};

}  // namespace vek::gnss
