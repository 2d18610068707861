#pragma once

// The wire between the application processor and the MCU, seen from the SPI
// initiator: the initiator's handshake signal (driven here), the responder's
// signal (driven by the MCU) and full-duplex transfers clocked here.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pellak {

class InitiatorPort {
 public:
  virtual ~InitiatorPort() = default;

  virtual void SetInitiatorSignal(bool active) = 0;
  virtual bool ResponderSignal() = 0;
  // Called on every change of the responder's signal, on any thread. Once
  // this returns, no call of the listener it replaces is under way.
  virtual void SetResponderSignalListener(std::function<void(bool active)> listener) = 0;
  // Clocks `size` bytes: `tx` out to the MCU while `rx` fills from it.
  // False when the wire is gone (the other process ended).
  virtual bool Transfer(const uint8_t* tx, uint8_t* rx, size_t size) = 0;
  // Clocks a transfer as Transfer does, except that `tx` never reaches the
  // MCU: its end of the transfer fails (its receive reports an error), while
  // `rx` fills as usual. For fault injection; a port that cannot do this
  // fails the whole transfer.
  virtual bool TransferLost(const uint8_t* tx, uint8_t* rx, size_t size) {
    (void)tx;
    (void)rx;
    (void)size;
    return false;
  }
  // Drives the application processor's suspend-state line, which the MCU
  // reads: high while the application processor is awake. A port without
  // the line ignores it.
  virtual void SetApAwake(bool awake) { (void)awake; }
};

}  // namespace pellak
