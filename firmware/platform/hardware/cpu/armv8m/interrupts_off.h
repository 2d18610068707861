#pragma once

// Interrupts off (PRIMASK) for the length of a scope, for a few register
// reads or updates that must not be split; the caller's state is restored.

#include <cstdint>

#include "cmsis_core.h"

namespace vek::hardware::cpu::armv8m {

class InterruptsOff {
 public:
  InterruptsOff() : primask_(__get_PRIMASK()) { __disable_irq(); }
  ~InterruptsOff() { __set_PRIMASK(primask_); }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  uint32_t primask_;
};

}  // namespace vek::hardware::cpu::armv8m
