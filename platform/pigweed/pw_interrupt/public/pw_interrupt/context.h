#pragma once

namespace pw::interrupt {

// True while the calling code runs in an interrupt handler. On the MCU this
// reads IPSR; on the host it reads the flag the interrupt emulation sets
// while it runs a simulated handler.
bool InInterruptContext();

}  // namespace pw::interrupt
