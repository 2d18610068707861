// Turns a saved exception state into critical log lines and into a snapshot message, without
// changing the state. The log names the fault bits that are set, while the snapshot stores raw
// register words. The module name is defined ahead of the includes so that the log header sees it.
#define PW_LOG_MODULE_NAME "CPU"

#include "pw_cpu_exception_cortex_m/cpu_state.h"

#include "fault_bits.h"
#include "pw_log/log.h"

namespace pw::cpu_exception::cortex_m {

void LogExceptionAnalysis(const pw_cpu_exception_State& state) {
  const auto& e = state.extended;
  const auto& b = state.base;
  const auto& c = state.callee_saved;
  // The casts match the %u and %x formats, because uint32_t is not unsigned int on every
  // toolchain.
  PW_LOG_CRITICAL("Exception %u, EXC_RETURN 0x%08x, CFSR 0x%08x, HFSR 0x%08x",
                  static_cast<unsigned>(ActiveException(state)),
                  static_cast<unsigned>(e.exc_return), static_cast<unsigned>(e.cfsr),
                  static_cast<unsigned>(e.hfsr));
  // Several bits can be set at once, so each match is logged. A CFSR of 0x8200 prints PRECISERR
  // here and the BFAR line below.
  for (const Bit& bit : kCfsrBits) {
    if (e.cfsr & bit.mask) PW_LOG_CRITICAL("  %s", bit.name);
  }
  if (e.hfsr & kHfsrForced) PW_LOG_CRITICAL("  FORCED: Fault escalated to a hard fault");
  // The fault address registers are meaningful only while their valid bits are set; otherwise they
  // could show a misleading address.
  if (e.cfsr & kCfsrMmarvalid) PW_LOG_CRITICAL("  MMFAR 0x%08x", static_cast<unsigned>(e.mmfar));
  if (e.cfsr & kCfsrBfarvalid) PW_LOG_CRITICAL("  BFAR 0x%08x", static_cast<unsigned>(e.bfar));
  PW_LOG_CRITICAL("pc 0x%08x lr 0x%08x psr 0x%08x", static_cast<unsigned>(b.pc),
                  static_cast<unsigned>(b.lr), static_cast<unsigned>(b.psr));
  PW_LOG_CRITICAL("r0 0x%08x r1 0x%08x r2 0x%08x r3 0x%08x r12 0x%08x", static_cast<unsigned>(b.r0),
                  static_cast<unsigned>(b.r1), static_cast<unsigned>(b.r2),
                  static_cast<unsigned>(b.r3), static_cast<unsigned>(b.r12));
  PW_LOG_CRITICAL("r4 0x%08x r5 0x%08x r6 0x%08x r7 0x%08x", static_cast<unsigned>(c.r4),
                  static_cast<unsigned>(c.r5), static_cast<unsigned>(c.r6),
                  static_cast<unsigned>(c.r7));
  PW_LOG_CRITICAL("r8 0x%08x r9 0x%08x r10 0x%08x r11 0x%08x", static_cast<unsigned>(c.r8),
                  static_cast<unsigned>(c.r9), static_cast<unsigned>(c.r10),
                  static_cast<unsigned>(c.r11));
  PW_LOG_CRITICAL("msp 0x%08x psp 0x%08x msplim 0x%08x psplim 0x%08x control 0x%08x",
                  static_cast<unsigned>(e.msp), static_cast<unsigned>(e.psp),
                  static_cast<unsigned>(e.msplim), static_cast<unsigned>(e.psplim),
                  static_cast<unsigned>(e.control));
}

void SnapshotCpuState(const pw_cpu_exception_State& state, protobuf::MemoryEncoder& encoder) {
  // vek.snapshot.ArmV7mCpuState (firmware/platform/snapshot/snapshot.proto).
  const auto& e = state.extended;
  const auto& b = state.base;
  const auto& c = state.callee_saved;
  encoder.WriteUint32(1, b.pc);
  encoder.WriteUint32(2, b.lr);
  encoder.WriteUint32(3, b.psr);
  encoder.WriteUint32(4, e.msp);
  encoder.WriteUint32(5, e.psp);
  encoder.WriteUint32(6, e.exc_return);
  encoder.WriteUint32(7, e.cfsr);
  encoder.WriteUint32(8, e.mmfar);
  encoder.WriteUint32(9, e.bfar);
  encoder.WriteUint32(10, e.icsr);
  encoder.WriteUint32(11, e.control);
  const uint32_t general[] = {b.r0, b.r1, b.r2, b.r3,  c.r4,  c.r5, c.r6,
                              c.r7, c.r8, c.r9, c.r10, c.r11, b.r12};
  // Fields 12 to 24 follow the array order: r0 to r3 take 12 to 15, r4 to r11 take 16 to 23, and
  // r12 takes 24. Reordering the array would file registers under the wrong fields.
  for (uint32_t i = 0; i < 13; ++i) encoder.WriteUint32(12 + i, general[i]);
  encoder.WriteUint32(25, e.hfsr);
  encoder.WriteUint32(26, e.shcsr);
  encoder.WriteUint32(27, e.msplim);
  encoder.WriteUint32(28, e.psplim);
}

}  // namespace pw::cpu_exception::cortex_m
