#pragma once

// The two objects that bracket the ordered static constructors. Each holds
// one byte: 0 while its constructor runs (and before), 1 once it finished.

#include <cstdint>

namespace vek::boot {

// Core traps on (divide by zero, stack-limit faults in handlers, the
// MemManage, BusFault and UsageFault exceptions, the debug monitor), the boot
// banner and version lines, and the persistent-RAM check.
class FirstStaticConstructor {
 public:
  FirstStaticConstructor();
  bool finished() const { return finished_ != 0; }

 private:
  uint8_t finished_;
};

// Logs "Static C++ Constructors Complete".
class LastStaticConstructor {
 public:
  LastStaticConstructor();
  bool finished() const { return finished_ != 0; }

 private:
  uint8_t finished_;
};

// The instances (in an image that links vek_boot).
extern FirstStaticConstructor first_static_constructor;
extern LastStaticConstructor last_static_constructor;

// What FirstStaticConstructor does before the banner: CCR.DIV_0_TRP,
// CCR.STKOFHFNMIGN, SHCSR MemManage/BusFault/UsageFault enables, DEMCR.MON_EN.
void EnableCoreTraps();

// Floating-point fast mode: denormal results flush to zero and every NaN
// result is the default NaN, for this context (FPSCR) and for the contexts
// of exception handlers (FPDSCR). On the host only the simulated FPDSCR is
// set; the host's own floating point is left alone.
void EnableFloatingPointFastMode();

}  // namespace vek::boot
