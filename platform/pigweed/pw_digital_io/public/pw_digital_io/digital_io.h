#pragma once

// Digital I/O lines with a logical state (active or inactive) instead of a
// raw level. A driver implements the Do* operations it provides; the public
// operations of a class are those of its capabilities, and operations a
// driver does not provide report UNIMPLEMENTED.

#include <cstdint>

#include "pw_function/function.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_status/try.h"

namespace pw::digital_io {

enum class State : uint8_t {
  kInactive = 0,
  kActive = 1,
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
  Status SetState(State state) { return DoSetState(state); }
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
  virtual Status DoSetState(State) { return Status::Unimplemented(); }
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
