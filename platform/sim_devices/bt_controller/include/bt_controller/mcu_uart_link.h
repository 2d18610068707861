#pragma once

// The controller wired to the simulated MCU's pads (host builds): its UART
// (the HAL simulator's UART module, RTS/CTS), the regulator-enable and
// device-wake lines the MCU drives and the host-wake line the controller
// drives. The firmware runs its own UART and GPIO drivers on these pads, as
// on the board.
//
// - MCU to controller: every byte the UART transmits goes to the port, on
//   the thread whose write sent it (that thread may have interrupts masked:
//   a port never blocks on work that needs the MCU).
// - Controller to MCU: FromController puts the bytes on the UART's receive
//   line, unless the MCU holds its RTS pad deasserted (the pad taken from
//   the UART as a GPIO output driven high): they wait on the controller's
//   side until the pad goes back to the UART. The MCU's CTS (the
//   controller's RTS) is set with SetControllerRts.
// - Lines: the port hears the two MCU outputs (active high) whenever one
//   changes and once on Attach; DriveHostWake drives the host-wake pad.
//
// FromController and DriveHostWake may raise the MCU's interrupts: call them
// from a thread that holds no lock a firmware thread or interrupt could
// wait for (the controller's own thread or process, or a test).

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "bt_controller/controller.h"

namespace bt_sim {

struct McuPads {
  uint32_t uart;       // the MCU's UART module
  uint32_t rts;        // the MCU's RTS pad
  uint32_t reg_on;     // regulator enable (MCU output)
  uint32_t dev_wake;   // device wake (MCU output)
  uint32_t host_wake;  // host wake (controller output)
};

// The controller's end of the pads.
class ControllerPort {
 public:
  virtual ~ControllerPort() = default;
  // Bytes the MCU transmitted.
  virtual void FromMcu(const uint8_t* bytes, size_t size) = 0;
  // The MCU's output lines (true active).
  virtual void McuLines(bool reg_on, bool dev_wake) = 0;
};

class McuUartLink {
 public:
  explicit McuUartLink(const McuPads& pads) : pads_(pads) {}
  ~McuUartLink() { Detach(); }
  McuUartLink(const McuUartLink&) = delete;
  McuUartLink& operator=(const McuUartLink&) = delete;

  // Wires `port` to the pads (watchers on the simulator); the port must
  // outlive the link or its Detach.
  void Attach(ControllerPort& port);
  void Detach();

  void FromController(const Bytes& bytes);
  void DriveHostWake(bool active);
  // True: the controller may send (the MCU's CTS asserted).
  void SetControllerRts(bool ready);

  bool rts_held();
  size_t held_bytes();
  const McuPads& pads() const { return pads_; }

 private:
  void OnRtsConfig(uint32_t config);
  void OnLine();
  // Puts held bytes on the receive line while RTS allows.
  void Deliver();

  const McuPads pads_;
  std::mutex lock_;
  ControllerPort* port_ = nullptr;
  bool rts_held_ = false;
  bool delivering_ = false;
  Bytes held_;  // sent by the controller, not yet on the receive line
};

}  // namespace bt_sim
