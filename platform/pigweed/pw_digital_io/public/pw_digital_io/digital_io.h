#pragma once

// Digital outputs: a line the firmware drives active or inactive. A driver
// derives from DigitalOut and implements DoEnable and DoSetState; "active"
// is the line's logical state (the driver maps it to a level).

#include "pw_status/status.h"

namespace pw::digital_io {

enum class State : bool {
  kInactive = false,
  kActive = true,
};

class DigitalOut {
 public:
  virtual ~DigitalOut() = default;

  Status Enable() { return DoEnable(true); }
  Status Disable() { return DoEnable(false); }

  Status SetState(State state) { return DoSetState(state); }
  Status SetStateActive() { return DoSetState(State::kActive); }
  Status SetStateInactive() { return DoSetState(State::kInactive); }

 private:
  virtual Status DoEnable(bool enable) = 0;
  virtual Status DoSetState(State state) = 0;
};

}  // namespace pw::digital_io
