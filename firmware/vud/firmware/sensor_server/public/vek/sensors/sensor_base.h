#pragma once

// The sensor-server layer's sensor bases: every framework sensor of the
// sensor server derives from SensorBase, hardware sensors from HwSensorBase,
// the optical front end's PPG sensor from PpgSensor. Each answers its own
// requests and hands every other type to the layer below.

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

class SensorBase : public vud::VudSensor {
 public:
  using vud::VudSensor::VudSensor;

  // Initialises the framework sensor on `node` and registers it with the
  // sensor manager.
  vud::VudErr Init(vud::VudRegistryNode* node);
  vud::VudErr ProcessReq(vud::VudServerReq* req) override;

 protected:
  // Carries out a sensor-mode operation; `status` goes into the answer.
  virtual vud::VudErr SetSensorMode(int32_t operation, int32_t* status);

  // Sends `payload` (a finished table) as the answer to `req`, typed as the
  // request.
  vud::VudErr Answer(vud::VudServerReq* req, const flatbuffers::FlatBufferBuilder& payload);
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
