#include "pellak/sim_port.h"

#include "am_sim/gpio.h"
#include "am_sim/ios.h"

namespace pellak {

SimulatedMcuPort::SimulatedMcuPort(McuWiring wiring) : wiring_(wiring) {
  am_sim::GpioDrive(wiring_.initiator_pin, false);
  am_sim::GpioWatch(wiring_.responder_pin, [listener = listener_](bool level) {
    std::lock_guard lock(listener->mutex);
    if (listener->function) listener->function(level);
  });
}

SimulatedMcuPort::~SimulatedMcuPort() {
  am_sim::GpioWatch(wiring_.responder_pin, nullptr);
  am_sim::GpioRelease(wiring_.initiator_pin);
  // A watcher call already under way ends first; a later one finds nothing.
  SetResponderSignalListener(nullptr);
}

void SimulatedMcuPort::SetInitiatorSignal(bool active) {
  am_sim::GpioDrive(wiring_.initiator_pin, active);
}

bool SimulatedMcuPort::ResponderSignal() { return am_sim::GpioPadLevel(wiring_.responder_pin); }

void SimulatedMcuPort::SetResponderSignalListener(std::function<void(bool)> listener) {
  std::lock_guard lock(listener_->mutex);
  listener_->function = std::move(listener);
}

bool SimulatedMcuPort::Transfer(const uint8_t* tx, uint8_t* rx, size_t size) {
  am_sim::IosClock(wiring_.ios_module, tx, rx, size);
  return true;
}

bool SimulatedMcuPort::TransferLost(const uint8_t* tx, uint8_t* rx, size_t size) {
  // The receiving half of the MCU's transfer reports an error: the MCU
  // treats the transaction as failed and takes nothing from it.
  am_sim::IosFailNextDma(wiring_.ios_module);
  return Transfer(tx, rx, size);
}

void SimulatedMcuPort::SetApAwake(bool awake) { am_sim::GpioDrive(wiring_.ap_awake_pin, awake); }

}  // namespace pellak
