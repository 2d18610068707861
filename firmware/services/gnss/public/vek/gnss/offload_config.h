#pragma once

// The tuning of GNSS offload: how long each source multiplexer state lasts,
// how many paired seconds the location store examines and the limits its
// criteria apply. The location service, its store and each multiplexer keep
// their own copy, built with these defaults.

#include <chrono>
#include <cstdint>

#include "vek/chrono/steady_clock.h"

namespace vek::gnss {

struct GnssOffloadConfig {
  using Duration = chrono::SteadyClock::duration;

  // Local, before the offload stream is evaluated.
  Duration local_dwell = std::chrono::seconds(30);
  // Local, restarted after the offload engine became unavailable.
  Duration offload_retry = std::chrono::seconds(30);
  // Local-EvaluatingOffload, per attempt.
  Duration start_evaluation_window = std::chrono::seconds(20);
  // Offload, before monitoring.
  Duration offload_dwell = std::chrono::minutes(3);
  // Offload-Monitoring, after its first accurate local event.
  Duration continuation_evaluation_window = std::chrono::seconds(60);
  uint32_t evaluation_entries = 4;
  float horizontal_delta_limit_m = 10.0f;
  float altitude_delta_limit_m = 60.0f;
  float cn0_threshold_dbhz = 20.0f;
  // A local location with a smaller horizontal accuracy is an accurate one.
  uint8_t accurate_event_threshold_m = 7;
};

}  // namespace vek::gnss
