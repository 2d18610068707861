#pragma once

// The simulated UARTs beyond what am_sim/sim.h offers (host builds only):
// the modem lines, a stalled transmitter, and what the drivers armed.
//
// The wire takes no time: a write's bytes leave as soon as the transmitter
// is free, and a read completes as soon as enough bytes have arrived
// (UartReceive). A stalled transmitter (a peer holding CTS off) keeps a
// non-blocking write pending until it is released.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace am_sim {

// Also passes every byte UART `module` transmits to `sink` (an outside
// device on its line), in order, on the thread whose write sent them and
// outside the simulator's lock, before the write's completion interrupt is
// raised. An empty function removes it; a power-on reset keeps it.
using UartTransmitSink = std::function<void(const uint8_t* bytes, size_t size)>;
void UartSetTransmitSink(uint32_t module, UartTransmitSink sink);

// The CTS line as the flag register shows it (on after power-on).
void UartSetCts(uint32_t module, bool clear_to_send);
// Holds (true) or releases (false) the transmitter of `module`: while held,
// non-blocking writes send nothing.
void UartStallTx(uint32_t module, bool stalled);

struct UartInfo {
  uint32_t int_enable = 0;
  uint32_t int_status = 0;
  bool rx_pending = false;  // a non-blocking read is armed
  bool tx_pending = false;
  bool rx_dma = false;  // the armed read goes through DMA
  uint32_t rx_aborts = 0;
  uint32_t tx_aborts = 0;
  uint32_t configures = 0;
};
UartInfo GetUartInfo(uint32_t module);

}  // namespace am_sim
