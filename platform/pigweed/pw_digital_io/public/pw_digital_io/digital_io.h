#pragma once

// Digital I/O lines with a logical state (active or inactive) instead of a
// raw level; the driver maps the state to a level.
//
// DigitalOut: a line the firmware drives. A driver derives from it and
// implements DoEnable and DoSetState.
//
// DigitalInterrupt / DigitalInInterrupt: lines that interrupt (and can be
// read). A driver implements the Do* operations it provides; the others
// report UNIMPLEMENTED.

#include <cstdint>
#include <utility>

#include "pw_function/function.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_status/try.h"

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

enum class InterruptTrigger : uint8_t {
  kActivatingEdge,    // into the active state
  kDeactivatingEdge,  // into the inactive state
  kBothEdges,
};

// Called in interrupt context with the line's new state.
using InterruptHandler = pw::Function<void(State), 2 * sizeof(void*)>;

class DigitalIoOptional {
 public:
  virtual ~DigitalIoOptional() = default;

  Status Enable() { return DoEnable(true); }
  Status Disable() { return DoEnable(false); }

 protected:
  DigitalIoOptional() = default;

  Result<State> GetState() { return DoGetState(); }
  Status SetInterruptHandler(InterruptTrigger trigger, InterruptHandler&& handler) {
    if (handler == nullptr) return Status::InvalidArgument();
    return DoSetInterruptHandler(trigger, std::move(handler));
  }
  // Disables the interrupt first.
  Status ClearInterruptHandler() {
    PW_TRY(DisableInterruptHandler());
    return DoSetInterruptHandler(InterruptTrigger::kActivatingEdge, nullptr);
  }
  Status EnableInterruptHandler() { return DoEnableInterruptHandler(true); }
  Status DisableInterruptHandler() { return DoEnableInterruptHandler(false); }

 private:
  virtual Status DoEnable(bool enable) = 0;
  virtual Result<State> DoGetState() { return Status::Unimplemented(); }
  virtual Status DoSetInterruptHandler(InterruptTrigger, InterruptHandler&&) {
    return Status::Unimplemented();
  }
  virtual Status DoEnableInterruptHandler(bool) { return Status::Unimplemented(); }
};

// A line that provides an interrupt.
class DigitalInterrupt : public DigitalIoOptional {
 public:
  using DigitalIoOptional::ClearInterruptHandler;
  using DigitalIoOptional::DisableInterruptHandler;
  using DigitalIoOptional::EnableInterruptHandler;
  using DigitalIoOptional::SetInterruptHandler;
};

// A line that provides input and an interrupt.
class DigitalInInterrupt : public DigitalInterrupt {
 public:
  using DigitalIoOptional::GetState;
};

}  // namespace pw::digital_io
