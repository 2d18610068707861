#pragma once

// What the calibration manager asks of the context hub: sensors, their
// sampling status and configuration, a timer, the debug dump and the clock.
// ChreContextHubApi passes each call to the nanoapp API; tests give their
// own.

#include <cstdint>

struct chreSensorSamplingStatus;

namespace online_calibration {

class ContextHubApi {
 public:
  virtual ~ContextHubApi() = default;
  virtual bool SensorFind(uint8_t type, uint8_t index, uint32_t* handle) = 0;
  virtual bool GetSamplingStatus(uint32_t handle, chreSensorSamplingStatus* status) = 0;
  virtual bool SensorConfigure(uint32_t handle, uint8_t mode, uint64_t interval,
                               uint64_t latency) = 0;
  virtual uint32_t TimerSet(uint64_t duration, const void* cookie, bool one_shot) = 0;
  virtual bool TimerCancel(uint32_t timer_id) = 0;
  virtual void ConfigureDebugDumpEvent(bool enable) = 0;
  virtual uint64_t Now() = 0;
  // The debug dump's log function.
  using Print = void (*)(const char* format, ...);
  virtual Print DebugDumpLog() = 0;
};

class ChreContextHubApi final : public ContextHubApi {
 public:
  bool SensorFind(uint8_t type, uint8_t index, uint32_t* handle) override;
  bool GetSamplingStatus(uint32_t handle, chreSensorSamplingStatus* status) override;
  bool SensorConfigure(uint32_t handle, uint8_t mode, uint64_t interval, uint64_t latency) override;
  uint32_t TimerSet(uint64_t duration, const void* cookie, bool one_shot) override;
  bool TimerCancel(uint32_t timer_id) override;
  void ConfigureDebugDumpEvent(bool enable) override;
  uint64_t Now() override;
  Print DebugDumpLog() override;
};

}  // namespace online_calibration
