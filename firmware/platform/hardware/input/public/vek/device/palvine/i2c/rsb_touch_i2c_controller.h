#pragma once

// Switches the shared touch/side-button bus's I2C initiator on and off for
// the arbitration between the MCU and the application processor.

#include "hardware/ambiq/apollo5/iom.h"
#include "pw_status/status.h"

namespace vek::device::palvine::i2c {

class RsbTouchI2cController {
 public:
  explicit RsbTouchI2cController(hardware::ambiq::apollo5::I2cInitiator& initiator)
      : initiator_(initiator) {}

  pw::Status Enable() { return initiator_.Enable(); }
  void Disable() { initiator_.Disable(); }

 private:
  hardware::ambiq::apollo5::I2cInitiator& initiator_;
};

}  // namespace vek::device::palvine::i2c
