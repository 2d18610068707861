#include "hardware/fault/backtrace.h"

#include <atomic>

#include "hardware/fault/memory.h"

namespace vek::crash {
namespace {

std::atomic<uint32_t> g_task_exit_address{0};

uint32_t ThumbExpandImm(uint32_t imm12) {
  const uint32_t imm8 = imm12 & 0xFF;
  if ((imm12 & 0xC00) == 0) {
    switch ((imm12 >> 8) & 3) {
      case 0:
        return imm8;
      case 1:
        return imm8 << 16 | imm8;
      case 2:
        return imm8 << 24 | imm8 << 8;
      default:
        return imm8 << 24 | imm8 << 16 | imm8 << 8 | imm8;
    }
  }
  const uint32_t unrotated = 0x80 | (imm12 & 0x7F);
  const uint32_t rotation = (imm12 >> 7) & 0x1F;
  return unrotated >> rotation | unrotated << ((32 - rotation) & 31);
}

// Words SUB SP takes when the halfword(s) at `address` are one of its
// forms; 0 otherwise.
uint32_t SubSpWords(uint16_t hw1, uint16_t hw2, bool has_hw2) {
  if ((hw1 & 0xFF80) == 0xB080) return hw1 & 0x7F;  // SUB SP, #imm7 (words)
  if (!has_hw2 || (hw2 & 0x8F00) != 0x0D00) return 0;
  const uint32_t imm12 = (hw1 & 0x0400u) << 1 | (hw2 & 0x7000u) >> 4 | (hw2 & 0xFFu);
  if ((hw1 & 0xFBEF) == 0xF1AD) return ThumbExpandImm(imm12) / 4;  // SUB.W SP, SP, #const
  if ((hw1 & 0xFBFF) == 0xF2AD) return imm12 / 4;                  // SUBW SP, SP, #imm12
  return 0;
}

uint32_t PopCount(uint32_t v) { return static_cast<uint32_t>(__builtin_popcount(v)); }

}  // namespace

void SetTaskExitAddress(uint32_t address) { g_task_exit_address.store(address & ~1u); }

size_t Backtrace(uint32_t pc, uint32_t sp, uint32_t stack_limit, uint32_t* out, size_t max) {
  size_t count = 0;
  const uint32_t task_exit = g_task_exit_address.load();
  while (count < max) {
    out[count++] = pc;
    if (task_exit != 0 && (pc & ~1u) == task_exit) break;

    // Scan back from the current address to the push that saved LR,
    // adding up the stack the prologue reserved on the way.
    uint32_t frame_words = 0;
    uint32_t registers = 0;
    bool found = false;
    uint32_t address = pc & ~1u;
    while (!found && address >= 2 && IsAddressValidForCode(address - 2)) {
      address -= 2;
      uint16_t hw1 = 0;
      uint16_t hw2 = 0;
      if (!ReadHalfword(address, hw1)) break;
      const bool has_hw2 = IsAddressValidForCode(address + 2) && ReadHalfword(address + 2, hw2);
      if ((hw1 & 0xFF00) == 0xB500) {  // PUSH {..., LR}
        registers = PopCount(hw1 & 0xFF) + 1;
        found = true;
      } else if (has_hw2 && hw1 == 0xE92D && (hw2 & 0xE000) == 0x4000) {  // PUSH.W {..., LR}
        registers = PopCount(hw2);
        found = true;
      } else {
        frame_words += SubSpWords(hw1, hw2, has_hw2);
      }
    }
    if (!found) break;

    const uint32_t slot = sp + 4 * (frame_words + registers) - 4;
    const bool on_stack =
        stack_limit != 0 ? slot >= sp && slot < stack_limit : IsAddressValidForStack(slot);
    uint32_t return_address = 0;
    if (!on_stack || !ReadWord(slot, return_address) || !IsAddressValidForCode(return_address)) {
      break;
    }

    // Pushes without LR just before complete the frame.
    for (int i = 0; i < 2 && address >= 2 && IsAddressValidForCode(address - 2); ++i) {
      uint16_t prev = 0;
      if (!ReadHalfword(address - 2, prev)) break;
      if ((prev & 0xFF00) == 0xB400) {  // PUSH {...}
        frame_words += PopCount(prev & 0xFF);
        address -= 2;
        continue;
      }
      uint16_t first = 0;
      if (address >= 4 && IsAddressValidForCode(address - 4) && ReadHalfword(address - 4, first) &&
          first == 0xE92D) {  // PUSH.W {...}
        frame_words += PopCount(prev);
        address -= 4;
        continue;
      }
      break;
    }

    sp += 4 * (frame_words + registers);
    pc = return_address;
  }
  return count;
}

size_t BacktraceWithLr(uint32_t pc, uint32_t lr, uint32_t sp, uint32_t stack_limit, uint32_t* out,
                       size_t max) {
  if (max == 0) return 0;
  const size_t from_pc = Backtrace(pc, sp, stack_limit, out, max);
  if (lr == pc || !IsAddressValidForCode(lr) || max < 2) return from_pc;
  uint32_t via_lr[64];
  const size_t limit = max < 64 ? max : 64;
  via_lr[0] = pc;
  const size_t from_lr = 1 + Backtrace(lr, sp, stack_limit, via_lr + 1, limit - 1);
  if (from_lr <= from_pc) return from_pc;
  for (size_t i = 0; i < from_lr; ++i) out[i] = via_lr[i];
  return from_lr;
}

}  // namespace vek::crash
