#pragma once

// Stack walking from a program counter by reading function prologues: each
// frame's size comes from the SUB SP and PUSH instructions before the
// current address, and its return address from where the prologue pushed
// LR.

#include <cstddef>
#include <cstdint>

namespace vek::crash {

// Walks from `pc` with the stack at `sp`. `stack_limit` is the stack's upper
// end (0: any valid stack address). Writes up to `max` return addresses
// (the first is `pc`) and returns how many.
size_t Backtrace(uint32_t pc, uint32_t sp, uint32_t stack_limit, uint32_t* out, size_t max);

// Two walks, the longer wins: from `pc`, and (when `lr` differs and lies in
// code) `pc` followed by a walk from `lr`, for a fault in a function that
// has not pushed LR.
size_t BacktraceWithLr(uint32_t pc, uint32_t lr, uint32_t sp, uint32_t stack_limit, uint32_t* out,
                       size_t max);

// Where a task that returns from its function ends up; the walk stops there.
void SetTaskExitAddress(uint32_t address);

}  // namespace vek::crash
