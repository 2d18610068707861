#pragma once

// The wire to the simulated MCU in the same process: the handshake lines are
// pads of the HAL simulator and the transfers are clocked into its IOS.

#include <memory>
#include <mutex>

#include "pellak/initiator_port.h"

namespace pellak {

struct McuWiring {
  uint32_t initiator_pin = 96;   // SoC-to-MCU interrupt
  uint32_t responder_pin = 104;  // MCU-to-SoC wake
  uint32_t ios_module = 1;       // the receiving IOS instance of the full-duplex pair
  uint32_t ap_awake_pin = 78;    // AP_SUSPEND_STATE: high while the AP is awake
};

class SimulatedMcuPort : public InitiatorPort {
 public:
  explicit SimulatedMcuPort(McuWiring wiring = {});
  ~SimulatedMcuPort() override;

  void SetInitiatorSignal(bool active) override;
  bool ResponderSignal() override;
  void SetResponderSignalListener(std::function<void(bool)> listener) override;
  bool Transfer(const uint8_t* tx, uint8_t* rx, size_t size) override;
  bool TransferLost(const uint8_t* tx, uint8_t* rx, size_t size) override;
  void SetApAwake(bool awake) override;

 private:
  // The listener, shared with the pad's watcher: a watcher call may still be
  // under way on the MCU's thread when the port goes.
  struct Listener {
    std::mutex mutex;  // held while the listener runs
    std::function<void(bool)> function;
  };

  McuWiring wiring_;
  std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
};

}  // namespace pellak
