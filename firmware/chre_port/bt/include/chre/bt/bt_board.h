#pragma once

// What the board gives the Bluetooth offload: the controller's UART, its
// three lines, the switch of the Bluetooth interface lines, the three idle
// flags (1 idle, 0 active) and the sleeps of power sequencing.

#include <cstdint>

#include "hardware/uart/uart_bt_synaptics.h"
#include "pw_chrono/system_clock.h"
#include "pw_digital_io/digital_io.h"
#include "pw_status/status.h"

namespace chre {

class BtBoard {
 public:
  enum class IdleFlag : uint8_t { kRx, kTx, kController };

  virtual ~BtBoard() = default;
  virtual vek::hardware::uart::UartBtSynaptics& uart() = 0;
  // The regulator-enable and device-wake outputs (true active).
  virtual pw::Status setRegOn(bool active) = 0;
  virtual pw::Status setDevWake(bool active) = 0;
  virtual pw::digital_io::DigitalInInterrupt& hostWake() = 0;
  virtual pw::Status EnableBtInterface() = 0;
  virtual pw::Status DisableBtInterface() = 0;
  virtual void setIdle(IdleFlag flag, bool idle) = 0;
  // Sleeps of power sequencing (20 ms on, 10 ms off).
  virtual void sleepFor(pw::chrono::SystemClock::duration duration) = 0;
};

}  // namespace chre
