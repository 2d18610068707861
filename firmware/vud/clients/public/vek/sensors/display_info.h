#pragma once

// The display information request (1001) that display-side clients send to
// their sensor: a FlatBuffers VudMsgDisplayInfoEvent with the display status
// (0 off, 1 on, 2 always-on display, 3 high brightness) and, for the sensors
// that read them, the brightness and refresh rate.

#include <cstdint>

#include "vek/sensors/client_base.h"
#include "vud/vud_err.h"
#include "vud/vud_msg.h"
#include "vud/vud_req.h"

namespace vek::sensors {

class DisplayInfoReq : public vud::VudReq {
 public:
  void Finish() override;
  uint8_t status = 0;
  uint32_t brightness = 0;
  uint32_t refresh_rate = 0;
};

// Sends one display information request to the client's sensor and returns
// the send's result; kErrExhausted after "Failed to create display info
// message" when no request can be made.
vud::VudErr SendDisplayInfo(ClientCore& client, uint8_t status, uint32_t brightness = 0,
                            uint32_t refresh_rate = 0);

}  // namespace vek::sensors
