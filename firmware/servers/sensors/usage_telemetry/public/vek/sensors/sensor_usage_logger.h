#pragma once

// Sensor usage telemetry: how long a sensor was on, how often it was
// switched on and how many samples it produced, reported every 15 minutes
// as one atom. Runs entirely on its sensor's worker.

#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_shared_ptr.h"
#include "vud/vud_time.h"
#include "vud/vud_work.h"

namespace vek::sensors::telemetry {

class SensorUsageLogger {
 public:
  static constexpr uint64_t kReportPeriodNs = 900'000'000'000ull;

  SensorUsageLogger(uint8_t sensor_type, int sensor_id)
      : sensor_type_(sensor_type), sensor_id_(sensor_id) {}
  ~SensorUsageLogger();

  void set_worker(refcount::reffed_ptr<vud::VudWorker> worker) { worker_ = std::move(worker); }
  // kErrUnknown without a worker; otherwise the report timer's result (the
  // window starts now either way).
  vud::VudErr Init();
  void LogSensorEnable();
  void LogSensorDisable();
  void LogSample() { ++sample_count_; }
  void PushAtom();

  uint32_t enable_count() const { return enable_count_; }
  uint32_t sample_count() const { return sample_count_; }

 private:
  static void OnTimer(void* self) { static_cast<SensorUsageLogger*>(self)->PushAtom(); }
  void StartWindow(uint64_t now_ns);

  uint64_t enabled_duration_ns_ = 0;
  uint64_t enable_time_ns_ = 0;
  bool enabled_ = false;
  uint64_t window_start_ns_ = 0;
  uint32_t enable_count_ = 0;
  uint32_t sample_count_ = 0;
  uint8_t sensor_type_;
  int32_t sensor_id_;
  refcount::reffed_ptr<vud::VudWorker> worker_;
  refcount::reffed_ptr<vud::VudTimer> timer_;
};

}  // namespace vek::sensors::telemetry
