#pragma once

// Digital I/O lines with a logical state (active or inactive) instead of a
// raw level; the driver maps the state to a level.
//
// A driver derives from the interface class that names what the line
// provides (DigitalIn, DigitalOut, DigitalInOut, DigitalInterrupt,
// DigitalInInterrupt, ...) and implements DoEnable and the Do* operations of
// those capabilities; the others keep their defaults, which report
// UNIMPLEMENTED. Every class shares one table of virtual operations, in this
// order: destructor, DoEnable, DoGetState, DoSetState, DoSetInterruptHandler,
// DoEnableInterruptHandler.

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

enum class InterruptTrigger : uint8_t {
  kActivatingEdge,    // into the active state
  kDeactivatingEdge,  // into the inactive state
  kBothEdges,
};

// Called in interrupt context with the line's state after the edge.
using InterruptHandler = pw::Function<void(State), 2 * sizeof(void*)>;

class DigitalIoOptional {
 public:
  virtual ~DigitalIoOptional() = default;

  constexpr bool provides_input() const { return capabilities_.input; }
  constexpr bool provides_output() const { return capabilities_.output; }
  constexpr bool provides_interrupt() const { return capabilities_.interrupt; }

  // A line starts disabled; enabling configures it.
  Status Enable() { return DoEnable(true); }
  Status Disable() { return DoEnable(false); }

 protected:
  struct Capabilities {
    bool input = false;
    bool output = false;
    bool interrupt = false;
  };
  constexpr DigitalIoOptional() = default;
  constexpr explicit DigitalIoOptional(Capabilities capabilities) : capabilities_(capabilities) {}

  // Exposed by the interface classes that provide them.
  Result<State> GetState() { return DoGetState(); }
  Result<bool> IsStateActive() {
    PW_TRY_ASSIGN(const State state, GetState());
    return state == State::kActive;
  }
  Status SetState(State state) { return DoSetState(state); }
  Status SetStateActive() { return DoSetState(State::kActive); }
  Status SetStateInactive() { return DoSetState(State::kInactive); }
  // Installs the handler; the interrupt stays disabled until enabled.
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

  Capabilities capabilities_;
};

#define PW_DIGITAL_IO_INPUT          \
  using DigitalIoOptional::GetState; \
  using DigitalIoOptional::IsStateActive;
#define PW_DIGITAL_IO_OUTPUT               \
  using DigitalIoOptional::SetState;       \
  using DigitalIoOptional::SetStateActive; \
  using DigitalIoOptional::SetStateInactive;
#define PW_DIGITAL_IO_INTERRUPT                     \
  using DigitalIoOptional::ClearInterruptHandler;   \
  using DigitalIoOptional::DisableInterruptHandler; \
  using DigitalIoOptional::EnableInterruptHandler;  \
  using DigitalIoOptional::SetInterruptHandler;

// A line that provides input.
class DigitalIn : public DigitalIoOptional {
 public:
  PW_DIGITAL_IO_INPUT

 protected:
  constexpr DigitalIn() : DigitalIoOptional(Capabilities{true, false, false}) {}
};

// A line the firmware drives.
class DigitalOut : public DigitalIoOptional {
 public:
  PW_DIGITAL_IO_OUTPUT

 protected:
  constexpr DigitalOut() : DigitalIoOptional(Capabilities{false, true, false}) {}
};

// A driven line that can be read back.
class DigitalInOut : public DigitalIoOptional {
 public:
  PW_DIGITAL_IO_INPUT
  PW_DIGITAL_IO_OUTPUT

 protected:
  constexpr DigitalInOut() : DigitalIoOptional(Capabilities{true, true, false}) {}
};

// A line that provides an interrupt.
class DigitalInterrupt : public DigitalIoOptional {
 public:
  PW_DIGITAL_IO_INTERRUPT

 protected:
  constexpr DigitalInterrupt() : DigitalIoOptional(Capabilities{false, false, true}) {}
  constexpr explicit DigitalInterrupt(Capabilities capabilities)
      : DigitalIoOptional(capabilities) {}
};

// A line that provides input and an interrupt.
class DigitalInInterrupt : public DigitalInterrupt {
 public:
  PW_DIGITAL_IO_INPUT

 protected:
  constexpr DigitalInInterrupt() : DigitalInterrupt(Capabilities{true, false, true}) {}
};

// A driven line that provides an interrupt.
class DigitalOutInterrupt : public DigitalInterrupt {
 public:
  PW_DIGITAL_IO_OUTPUT

 protected:
  constexpr DigitalOutInterrupt() : DigitalInterrupt(Capabilities{false, true, true}) {}
};

// A driven line that can be read back and provides an interrupt.
class DigitalInOutInterrupt : public DigitalInterrupt {
 public:
  PW_DIGITAL_IO_INPUT
  PW_DIGITAL_IO_OUTPUT

 protected:
  constexpr DigitalInOutInterrupt() : DigitalInterrupt(Capabilities{true, true, true}) {}
};

#undef PW_DIGITAL_IO_INPUT
#undef PW_DIGITAL_IO_OUTPUT
#undef PW_DIGITAL_IO_INTERRUPT

}  // namespace pw::digital_io
