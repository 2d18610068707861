#pragma once

#include "xrb/tty.h"

namespace vek::hardware::tty {

// Sends {"type": "event", "name": name} as one framed line. When the JSON
// does not fit its 60 bytes, logs "Failed to send event '%s': %s" and sends
// nothing.
void SendEventToAp(xrb::Tty& tty, const char* name);

}  // namespace vek::hardware::tty
