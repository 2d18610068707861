#pragma once

// The sensor-server layer's sensor bases. Every sensor of the firmware is a
// framework sensor built through one of them:
// - SensorBase: configuration in its registry node ("enabled",
//   "src_supported", "priority"), re-read when that node or one below it
//   changes; enable and disable through the sensor-mode request (1014); a
//   disabled sensor refuses to apply a configuration while sampling;
//   published samples are at most 90 values; an optional hourly telemetry
//   timer.
// - HwSensorBase: a sensor on a chip, reached through the driver's register
//   access: register dump (1003), ping (1005) and register write (1010).
// - OnChangeSensorBase: event sensors that report only on change; they can
//   skip reconfiguration while already running, and sensors of type 30
//   publish an all-zero sample when sampling is updated without one.
// Sensors are static objects: everything runs on the sensor's worker, no
// lock is taken here, and deleting one ends the program.
//
// Registry properties read before the framework sensor's Init (absent ones
// leave what the constructor set): "type", "max_range", "resolution",
// "min_delay_ns", "max_delay_ns", "vendor", "min_batching_latency_ns",
// "on_change_threshold", "transform_level_cap" (-1 to 3).

#include <cstddef>
#include <cstdint>

#include "pw_span/span.h"
#include "vek/sensors/io.h"
#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_msg.h"
#include "vud/vud_registry.h"
#include "vud/vud_sensor.h"
#include "vud/vud_server.h"
#include "vud/vud_string.h"
#include "vud/vud_time.h"

namespace vek::sensors {

enum SensorModeOp : int32_t {
  kSensorModeQuery = 0,
  kSensorModeEnable = 1,
  kSensorModeDisable = 2,
};
enum SensorModeStatus : int32_t {
  kSensorModeStatusNone = 0,
  kSensorModeStatusEnabled = 1,
  kSensorModeStatusDisabled = 2,
};

inline constexpr uint32_t kMaxSampleValues = 90;
inline constexpr uint64_t kTelemetryPeriodNs = 3600ull * 1000000000ull;
// The sensor type whose on-change sensor publishes a first all-zero sample.
inline constexpr vud::VudSensorType kZeroFirstSampleSensorType = 30;

class SensorBase : public vud::VudSensor {
 public:
  static constexpr size_t kVendorSize = 32;

  // `name` and `vendor` are static text; `max_range` is the largest finite
  // float for sensors without a range.
  SensorBase(const char* name, const char* vendor, vud::VudSensorType type, float max_range,
             bool src_supported, bool telemetry_enabled);
  ~SensorBase() override;
  // Sensors are static: a deleting destructor is never right. (Allocation
  // stays the framework's, for tests and tools.)
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  // Framework sensor Init with `node` (may be null), LoadProperties, joins
  // the sensor manager, starts the telemetry timer when enabled; the first
  // failure is returned. Registry-change notifications need
  // RegisterConfigurationListener as well.
  virtual vud::VudErr Init(vud::VudRegistryNode* node);
  // Stops the telemetry timer, removes the listener, releases the worker
  // and leaves the sensor manager; the sensor can be initialised again.
  void Deinit() override;
  vud::VudErr ProcessReq(vud::VudServerReq* req) override;
  vud::VudErr ApplyConfig() override;

  // Reads "enabled", "src_supported" and "priority" (all optional) in that
  // order, stopping at the first failure. Without a node: success.
  vud::VudErr LoadProperties();
  // Stores the flag and writes it to the node as "enabled" without telling
  // any listener.
  vud::VudErr SetEnabled(bool enabled);
  bool enabled() const { return enabled_; }

  vud::VudErr RegisterConfigurationListener();
  void UnregisterConfigurationListener();
  vud::VudErr StartTelemetryTimer();
  void StopTelemetryTimer();
  uint64_t telemetry_start_ms() const { return telemetry_start_ms_; }
  const vud::VudTimer* telemetry_timer() const { return telemetry_timer_.get(); }

  // Publishes one sample of at most 90 values (kErrNoSpace otherwise).
  vud::VudErr ProcessSampleEventWithAccuracy(const float* values, uint32_t count,
                                             uint64_t timestamp_ns,
                                             vud::VudSampleAccuracy accuracy);
  vud::VudErr FlushSampleEventFifo();
  vud::VudErr ReInitSampleFifo();

  // Whether the sensor's hardware or source is present.
  virtual bool IsAvailable() const = 0;
  // The sensor's registry path ("" without a node).
  const char* registry_path() const { return registry_path_.c_str(); }

 protected:
  // Registry change events, on the sensor's worker.
  virtual void RegistryEventHandler(vud::VudEvent* event);
  // A change of the sensor's node or one below it (after the properties
  // were read again).
  virtual void OnConfigurationChange(const char* path) { (void)path; }
  // A change of "/settings".
  virtual void OnSettingsChange(vud::VudRegistryEvent* event) { (void)event; }
  // Carries out a sensor-mode operation; `status` goes into the answer.
  virtual vud::VudErr ProcessSensorMode(int32_t operation, int32_t& status);
  // Once an hour while telemetry is enabled.
  virtual void TelemetryTimeoutHandler() {}

  // Sends `payload` (a finished table) as the answer to `req`, typed as the
  // request.
  vud::VudErr Answer(vud::VudServerReq* req, const flatbuffers::FlatBufferBuilder& payload);

 private:
  vud::VudErr ReadIdentity(vud::VudRegistryNode* node);
  vud::VudErr ProcessSensorModeReq(vud::VudServerReq* req);
  static void OnRegistryEvent(void* ctx, vud::VudEvent* event);
  static void OnTelemetryTimer(void* ctx);

  vud::VudEventListener* registry_listener_ = nullptr;
  bool enabled_ = true;
  refcount::reffed_ptr<vud::VudTimer> telemetry_timer_;
  uint64_t telemetry_start_ms_ = 0;
  bool telemetry_enabled_;
  vud::VudString registry_path_;
  char vendor_[kVendorSize] = {};
};

class HwSensorBase : public SensorBase {
 public:
  HwSensorBase(const char* name, const char* vendor, vud::VudSensorType type, float max_range,
               bool src_supported, uint32_t register_width, bool telemetry_enabled);

  vud::VudErr ProcessReq(vud::VudServerReq* req) override;

  // Selects `page` if it is not current, then writes the register's bytes
  // (the access's register size, least significant first).
  vud::VudErr WriteRegister(uint32_t page, uint32_t address, uint32_t value);
  // The VudMsgRegister tables of every dumpable register, in `builder`.
  vud::VudErr CreateRegisterVector(
      flatbuffers::FlatBufferBuilder& builder,
      flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<vud::VudMsgRegister>>>* out);

  IoBase* register_access() const { return io_; }
  uint32_t register_width() const { return register_width_; }

 protected:
  // The driver hands over its register access once it exists (not owned).
  void set_register_access(IoBase* io) { io_ = io; }
  virtual pw::span<const RegisterRange> GetDumpableRegisters() const = 0;

 private:
  vud::VudErr ProcessGetRegisterDumpReq(vud::VudServerReq* req);
  vud::VudErr ProcessPingHwSensorReq(vud::VudServerReq* req);
  vud::VudErr ProcessRegisterWriteReq(vud::VudServerReq* req);

  IoBase* io_ = nullptr;
  uint32_t register_width_;
};

class OnChangeSensorBase : public SensorBase {
 public:
  OnChangeSensorBase(const char* name, const char* vendor, vud::VudSensorType type, float max_range,
                     bool skip_reconfiguration);

  vud::VudErr UpdateSampling() override;
  vud::VudErr ApplyConfig() override;

 private:
  bool skip_reconfiguration_;
  bool configured_while_sampling_ = false;
};

namespace afe::ti {

// The PPG sensor's own requests: 1012 (set LED channels) and 1013 (GSR
// enforcement). The front end's PPG sensor inherits them beside its sensor
// base and answers through it.
class PpgSensorRequests {
 public:
  virtual ~PpgSensorRequests() = default;

  // For 1012 and 1013 (`handled` set): runs the handler and, on success,
  // leaves the answer's payload in `answer`. Other types: `handled` false.
  vud::VudErr ProcessPpgReq(vud::VudServerReq* req, bool& handled,
                            flatbuffers::FlatBufferBuilder& answer);

 protected:
  virtual vud::VudErr SetLedChannels(
      uint32_t client_id,
      const flatbuffers::Vector<flatbuffers::Offset<vud::VudPpgLedChannel>>* channels);
  virtual vud::VudErr SetGsrEnforce(uint32_t client_id, bool enforce);
};

}  // namespace afe::ti
}  // namespace vek::sensors
