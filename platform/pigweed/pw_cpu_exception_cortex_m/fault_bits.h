/*
 * Pairs CFSR fault masks with printable descriptions and looks up the first one that matches a
 * register value.
 */
#pragma once

// Names of the fault status bits, shared by the analysis log and the crash
// text.

#include <cstdint>

#include "pw_cpu_exception_cortex_m/cpu_state.h"

namespace pw::cpu_exception::cortex_m {

struct Bit {
  uint32_t mask;
  const char* name;
};

// Entries run from the lowest bit to the highest, and FirstFault depends on that order. The two
// address-valid bits are absent because they qualify an address and are not faults.
inline constexpr Bit kCfsrBits[] = {
    {kCfsrIaccviol, "IACCVIOL: MPU violation on instruction fetch"},
    {kCfsrDaccviol, "DACCVIOL: MPU violation on memory read/write"},
    {kCfsrMunstkerr, "MUNSTKERR: MPU violation on exception return"},
    {kCfsrMstkerr, "MSTKERR: MPU violation on exception entry"},
    {kCfsrMlsperr, "MLSPERR: MPU violation on lazy FPU state preservation"},
    {kCfsrIbuserr, "IBUSERR: Bus fault on instruction fetch"},
    {kCfsrPreciserr, "PRECISERR: Precise bus fault"},
    {kCfsrImpreciserr, "IMPRECISERR: Imprecise bus fault"},
    {kCfsrUnstkerr, "UNSTKERR: Derived bus fault on exception context save"},
    {kCfsrStkerr, "STKERR: Derived bus fault on exception context restore"},
    {kCfsrLsperr, "LSPERR: Derived bus fault on lazy FPU state preservation"},
    {kCfsrUndefinstr, "UNDEFINSTR: Encountered invalid instruction"},
    {kCfsrInvstate, "INVSTATE: Attempted to execute an instruction with an invalid EPSR"},
    {kCfsrInvpc, "INVPC: Invalid program counter"},
    {kCfsrNocp, "NOCP: Coprocessor disabled or not present"},
    {kCfsrStkof, "STKOF: Stack overflowed"},
    {kCfsrUnaligned, "UNALIGNED: Unaligned memory access"},
    {kCfsrDivbyzero, "DIVBYZERO: Division by zero"},
};

// Reports the lowest set fault bit in the table: 0x8200 gives PRECISERR, while 0x8000, just the
// BFAR valid bit, gives the fallback text. The result is a string literal, never null, so it can
// go straight to %s.
inline const char* FirstFault(uint32_t cfsr) {
  for (const Bit& bit : kCfsrBits) {
    if (cfsr & bit.mask) return bit.name;
  }
  return "No CFSR fault bit set";
}

}  // namespace pw::cpu_exception::cortex_m
