#pragma once

// The SPI initiator side of the simulated IOS instances (host builds only):
// an initiator on the other end of the bus clocks transfers here.

#include <cstddef>
#include <cstdint>

namespace am_sim {

enum class IosClockResult {
  kDelivered,      // a DMA was armed for exactly this many bytes: both halves completed
  kSizeMismatch,   // a DMA was armed for another size: both halves failed
  kNotArmed,       // nothing armed: MISO read 0xFF, the MOSI bytes were lost
  kNotConfigured,  // the instance is off, unpowered or unconfigured: the same
};

// Clocks `size` bytes on the bus of IOS instance `module` (for the
// full-duplex pair, the receiving instance): `mosi` into the responder,
// the responder's bytes into `miso`. Completion interrupts are raised on the
// calling thread.
IosClockResult IosClock(uint32_t module, const uint8_t* mosi, uint8_t* miso, size_t size);

// Makes the next DMA half that completes on `module` report a failure.
void IosFailNextDma(uint32_t module);

struct IosInfo {
  bool initialised = false;
  bool powered = false;
  bool configured = false;
  uint32_t interface_select = 0;
  uint32_t ro_base = 0;
  uint32_t fifo_base = 0;
  uint32_t ram_base = 0;
  uint32_t fifo_threshold = 0;
  uint8_t full_duplex = 0;
  uint32_t int_enable = 0;
  uint32_t int_status = 0;
  uint32_t fifo_resets = 0;
  bool dma_armed = false;  // a full-duplex DMA waits for the initiator (on the receiving instance)
  uint32_t dma_size = 0;
};
IosInfo GetIos(uint32_t module);

}  // namespace am_sim
