#pragma once

// The sensor-server layer's sensor bases: every framework sensor of the
// sensor server derives from SensorBase, hardware sensors from HwSensorBase,
// the optical front end's PPG sensor from PpgSensor. Each answers its own
// requests and hands every other type to the layer below.

#include <cstddef>
#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_msg.h"
#include "vud/vud_sensor.h"
#include "vud/vud_server.h"
#include "vud/vud_vector.h"

namespace vud {
class VudRegistryNode;
}  // namespace vud

namespace vek::sensors {

// Registry properties of a sensor's node that make its identity; a property
// that is absent leaves what the sensor set itself.
//
// | property                  | field                          |
// |---------------------------|--------------------------------|
// | "type"                    | type (0-255)                   |
// | "max_range"               | max_range (float)              |
// | "resolution"              | resolution (float)             |
// | "min_delay_ns"            | min_delay_ns (signed 64-bit)   |
// | "max_delay_ns"            | max_delay_ns (signed 64-bit)   |
// | "priority"                | priority (signed 32-bit)       |
// | "vendor"                  | vendor (at most 31 characters) |
// | "src_supported"           | src_supported (0 or 1)         |
// | "min_batching_latency_ns" | min_batching_latency_ns        |
// | "on_change_threshold"     | on_change_threshold (float)    |
// | "transform_level_cap"     | level cap, -1 to 3 (-1: none)  |
class SensorBase : public vud::VudSensor {
 public:
  static constexpr size_t kVendorSize = 32;

  using vud::VudSensor::VudSensor;

  // Reads the sensor's identity from `node` (when given), initialises the
  // framework sensor on it and registers it with the sensor manager. A
  // property that does not parse is an error and nothing is registered.
  vud::VudErr Init(vud::VudRegistryNode* node);
  vud::VudErr ProcessReq(vud::VudServerReq* req) override;

 protected:
  // Carries out a sensor-mode operation; `status` goes into the answer.
  virtual vud::VudErr SetSensorMode(int32_t operation, int32_t* status);

  // Sends `payload` (a finished table) as the answer to `req`, typed as the
  // request.
  vud::VudErr Answer(vud::VudServerReq* req, const flatbuffers::FlatBufferBuilder& payload);

 private:
  vud::VudErr ReadIdentity(vud::VudRegistryNode* node);

  char vendor_[kVendorSize] = {};
};

struct HwRegister {
  uint32_t page_id = 0;
  uint32_t address = 0;
  uint32_t value = 0;
};

class HwSensorBase : public SensorBase {
 public:
  using SensorBase::SensorBase;
  vud::VudErr ProcessReq(vud::VudServerReq* req) override;

 protected:
  virtual vud::VudErr DumpRegisters(vud::VudVector<HwRegister>* out);
  virtual vud::VudErr PingHardware(bool* available);
  virtual vud::VudErr WriteRegister(const HwRegister& reg);
};

namespace afe::ti {

class PpgSensor : public HwSensorBase {
 public:
  using HwSensorBase::HwSensorBase;
  vud::VudErr ProcessReq(vud::VudServerReq* req) override;

 protected:
  virtual vud::VudErr SetLedChannels(uint32_t client_id,
                                     const flatbuffers::Vector<flatbuffers::Offset<vud::VudPpgLedChannel>>* channels);
  virtual vud::VudErr SetGsrEnforce(uint32_t client_id, bool enforce);
};

}  // namespace afe::ti
}  // namespace vek::sensors
