#pragma once

// Bring-up of the sensor framework on the init task: the framework's
// managers, the board's sensor interrupt lines and the board's sensor
// manager, in one fixed order. Every step is checked; a failure is fatal.

#include <cstdint>

#include "pw_digital_io/digital_io.h"
#include "pw_span/span.h"

namespace vek::device::palvine::system::sensors {

class SensorManager;

// A sensor-framework interrupt number and the line it stands for.
struct InterruptPin {
  uint8_t vud_pin;
  pw::digital_io::DigitalInterrupt* digital_interrupt;
};

// Never returns an error: a failed step ends in the crash handler.
void Init(SensorManager& sensor_manager);

// Binds the lines in table order; the first failure is fatal and names its
// index.
void ConfigureInterruptPins(pw::span<const InterruptPin> intr_pins);

}  // namespace vek::device::palvine::system::sensors
