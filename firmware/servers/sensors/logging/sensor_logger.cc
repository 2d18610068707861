// Turns registry events into client starts and stops. OnRegEvent stores the new mode through
// OnEnable, then UpdateClients compares it with running_ and calls StartClients or StopClients
// only when the two disagree. ClientLoggerCore supplies those hooks for loggers with one client
// and one blob. Init has to come first, because an uninitialized logger is turned away with an
// error message.
#define PW_LOG_MODULE_NAME "RdlLogSensorBase"

#include "vek/sensors/logging/sensor_logger.h"

#include <cstdio>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::sensors::logging {

// The format must take exactly one int, the error code. Text beyond 95 characters is cut off.
void LogLoggerError(const char* format, vud::VudErr err) {
  char text[96];
  std::snprintf(text, sizeof(text), format, static_cast<int>(err));
  PW_LOG_ERROR("%s", text);
}

void LogStartStop(const char* what) { PW_LOG_INFO("%s", what); }

ClientDefaultConfig MakeClientConfig(int64_t period_ns, int64_t latency_ns, uint8_t mode,
                                     bool src) {
  ClientDefaultConfig config;
  config.sampling_period_ns = period_ns;
  config.max_latency_ns = latency_ns;
  config.passive = false;
  config.unused = true;
  config.android_time = false;
  config.src = src;
  config.reporting_mode = mode;
  config.transform_level = 3;
  return config;
}

vud::VudErr SensorLogger::Init(vud::VudWorker*) {
  initialized_ = true;
  return vud::kErrNone;
}

void SensorLogger::OnRegEvent(const LoggingConfig& config) {
  if (!initialized_) {
    PW_LOG_ERROR("Uninitialized SensorLogger: %s", name_);
    return;
  }
  OnEnable(config);
  UpdateClients();
}

vud::VudErr SensorLogger::OnEnable(const LoggingConfig& config) {
  const uint8_t previous = config_.mode;
  config_ = config;
  // Only the step from off to on makes the blobs describe their types again. A change from mode 1
  // to 2 keeps the definitions and ids in use.
  if (config.mode != 0 && previous == 0) Reset();
  return vud::kErrNone;
}

vud::VudErr SensorLogger::UpdateClients() {
  if (!initialized_) {
    PW_LOG_ERROR("Uninitialized SensorLogger: %s", name_);
    return vud::kErrNone;
  }
  if (config_.mode != 0 && !running_) {
    const vud::VudErr err = StartClients();
    // running_ is left unchanged on failure, here and for the stop below, so the next registry
    // event that still asks for the change repeats the attempt.
    if (err != vud::kErrNone) return err;
    running_ = true;
  } else if (config_.mode == 0 && running_) {
    const vud::VudErr err = StopClients();
    if (err != vud::kErrNone) return err;
    running_ = false;
  }
  return vud::kErrNone;
}

int64_t SensorLogger::GetSampleIntervalNs(int64_t default_ns) const {
  switch (config_.mode) {
    case 0:
      return 0;
    case 2:
      // Widened before multiplying: 5,000,000 us becomes 5,000,000,000 ns, which no longer fits in
      // 32 bits.
      return static_cast<int64_t>(config_.interval_us) * 1000;
    default:
      return default_ns;
  }
}

PrioritySensorLogger::PrioritySensorLogger(rdl::LogStream& stream, const char* name,
                                           uint32_t priority)
    : SensorLogger(stream, name), priority_(priority) {
  if (priority == 0) return;
  const int required_chars =
      std::snprintf(property_name_with_priority_, sizeof(property_name_with_priority_), "%s_%u",
                    name, static_cast<unsigned>(priority));
  PW_CHECK_INT_GT(required_chars, 0, "snprintf for PrioritySensorLogger failed");
  // One of the 12 bytes is for the terminator: a 9-character name with priority 1 needs 11 and
  // passes, a 10-character name fails.
  PW_CHECK_INT_LT(required_chars,
                  (sizeof(property_name_with_priority_) / sizeof(*property_name_with_priority_)),
                  "PrioritySensorLogger needs a larger buffer for snprintf");
  set_name(property_name_with_priority_);
}

vud::VudErr ClientLoggerCore::Init(vud::VudWorker* worker) {
  const vud::VudErr err = client_.Init(worker);
  if (err != vud::kErrNone) {
    LogLoggerError(spec_.init_error, err);
    return err;
  }
  // Comes last, so a client that fails to initialize does not get the logger marked as ready.
  return SensorLogger::Init(worker);
}

vud::VudErr ClientLoggerCore::StartClients() {
  if (spec_.log_start_stop) LogStartStop("Start Client");
  if (spec_.enable_blob_first) blob_.Enable(true);
  const vud::VudErr err =
      StartClient(client_, MakeClientConfig(GetSampleIntervalNs(spec_.default_period_ns),
                                            spec_.latency_ns, spec_.reporting_mode, spec_.src));
  if (err != vud::kErrNone) {
    LogLoggerError(spec_.start_error, err);
    blob_.Enable(false);
    return err;
  }
  blob_.Enable(true);
  return vud::kErrNone;
}

vud::VudErr ClientLoggerCore::StopClients() {
  if (spec_.log_start_stop) LogStartStop("Stop Client");
  const vud::VudErr err = StopClient(client_);
  if (err != vud::kErrNone) {
    LogLoggerError(spec_.stop_error, err);
    return err;
  }
  // Reached only once the client has stopped. After a failed stop the blob stays on, in step with
  // running_, and samples that still arrive are written.
  blob_.Enable(false);
  return vud::kErrNone;
}

}  // namespace vek::sensors::logging
