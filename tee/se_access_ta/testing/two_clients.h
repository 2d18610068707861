#pragma once

// Two client contexts taking turns on the simulated element, for the fuzz
// targets: a script of bytes picks who does what (commands on any channel,
// SELECT in its short and extended forms, MANAGE CHANNEL, receives, S-blocks,
// a context closed and opened again, a spoiled block on the bus). Each
// client's command data carries its own tag byte and the element's plain
// applets echo it, so an answer that reached the wrong context shows; the
// run traps when one does.

#include <cstddef>
#include <cstdint>

#include "testing/fake_ese.h"

namespace se_test {

// The card's options for a two-client run: the board's applets, and rules
// that give one of them to the first client alone when `rules` is empty.
ese_sim::Options TwoClientOptions(const Bytes& rules = {});

// Loads the application on `bus` (access control on AIDs, the board's
// session settings), runs the script and closes both contexts. The caller
// has reset the TEE and registered a StrongBox service. Once loaded, the
// bus spoils the `spoil_write`-th block written and the `spoil_read`-th read
// (0: none).
void RunTwoClients(CardBus& bus, const uint8_t* script, size_t length, int spoil_write = 0,
                   int spoil_read = 0);

}  // namespace se_test
