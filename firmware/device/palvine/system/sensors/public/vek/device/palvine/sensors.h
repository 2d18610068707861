#pragma once

// Bring-up of the sensor framework on the init task, in one fixed order: the
// framework's managers, the board's sensor interrupt lines, the registry
// (built-in content, then the board's nodes), the framework's view of the
// application processor's power, the context hub, the board's sensor manager
// and the framework's transports on the link channels of its message service
// (on the composition root's `system::GetApTransport()`). Once a client sets
// "loaded" on "/", the buses come up; once the framework reaches "VUD
// Ready", the context hub's threads start. Every step is checked; a failure
// is fatal. A step whose component this image lacks is logged as skipped.
// The VSC stage starts the VSC glue (the fusion sensors) on its "VSC"
// worker, which meets "VSC Ready" once it has published them.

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
