#pragma once

// A text output towards the application processor's UART reader: bytes go
// out as they are; framed JSON lines are built by the callers.

#include "pw_bytes/span.h"
#include "pw_status/status.h"

namespace xrb {

class Tty {
 public:
  virtual ~Tty() = default;
  virtual pw::Status SendRaw(pw::ConstByteSpan bytes) = 0;
};

}  // namespace xrb
