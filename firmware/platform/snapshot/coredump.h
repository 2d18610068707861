#pragma once

// The ELF core dump written at a crash into the persistent PSRAM buffer:
// a 32-bit ARM core file with one PT_NOTE segment (the GNU build ID, then
// two notes per thread: NT_PRPSINFO and NT_PRSTATUS), one PT_LOAD segment
// holding the RAM 0x20000000-0x20380000 (DTCM and shared SRAM) and, when the
// crashed task's stack lies outside that RAM, a PT_LOAD segment of that
// stack.
// The crashed context is thread 1 with the registers of the exception
// state; every other task follows in the kernel's order with the registers
// of its saved context.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "FreeRTOS.h"
#include "hardware/ambiq/apollo5/memory_map.h"
#include "pw_cpu_exception/state.h"
#include "pw_persistent_ram/persistent_buffer.h"
#include "pw_status/status.h"
#include "task.h"

namespace vek::hardware::ambiq::apollo5 {

inline constexpr size_t kCoredumpBufferSize = VEK_COREDUMP_CAPACITY;
inline constexpr uint32_t kCoredumpRamStart = 0x20000000;
inline constexpr uint32_t kCoredumpRamSize = 0x380000;
inline constexpr size_t kMaxCoredumpThreads = 64;

inline constexpr size_t kElfHeaderSize = 52;
inline constexpr size_t kProgramHeaderSize = 32;
// Where the notes start without a stack segment (with it, 32 bytes later).
inline constexpr size_t kNotesOffset = kElfHeaderSize + 2 * kProgramHeaderSize;  // 116
inline constexpr uint32_t kElfFlags = 0x05000400;

using CoredumpBuffer = pw::persistent_ram::PersistentBuffer<kCoredumpBufferSize>;

// The stack pointer a suspended task's context was saved at; none where the
// kernel keeps no saved context (the host).
std::optional<uint32_t> SavedStackPointer(TaskHandle_t task);

class ElfThreadInfo {
 public:
  static constexpr uint32_t kNtPrstatus = 1;
  static constexpr uint32_t kNtPrpsinfo = 3;
  static constexpr size_t kPrpsinfoSize = 124;
  static constexpr size_t kPrstatusSize = 148;
  // R0-R15, xPSR and the unused orig_r0.
  static constexpr size_t kRegisterCount = 18;

  // A suspended task, numbered `index` (2 upward).
  ElfThreadInfo(const tskTaskControlBlock* task, uint32_t index);
  // The crashed context, thread 1.
  explicit ElfThreadInfo(const pw_cpu_exception_State* state);

  // Bytes both notes of a thread named `name` take.
  static size_t GetThreadNoteHeaderSize(const char* name);
  static size_t GetActiveThreadNoteHeaderSize(const pw_cpu_exception_State& state);

  // Registers from a saved context at device address `stack`: PSPLIM,
  // EXC_RETURN, R4-R11, the floating-point S16-S31 when EXC_RETURN says so,
  // then the exception frame R0-R3, R12, LR, PC, xPSR. SP is the address
  // just above the frame (plus 4 when xPSR bit 9 reports a padding word).
  // On the host, `host_words` holds the context when the stack is host
  // memory (null: read at the device address).
  void SetRegisters(uint32_t stack, const uint32_t* host_words = nullptr);
  void SetActiveTaskRegisters(const pw_cpu_exception_State& state);
  void FillNoteHeaders();
  pw::Status WriteThreadNotes(pw::persistent_ram::PersistentBufferWriter& writer) const;

  const char* name() const { return name_; }
  uint32_t number() const { return number_; }
  const uint32_t* registers() const { return registers_; }

 private:
  const char* name_;
  uint32_t number_;
  uint32_t registers_[kRegisterCount] = {};
  uint8_t prpsinfo_[kPrpsinfoSize] = {};
  uint8_t prstatus_[kPrstatusSize] = {};
};

class Coredump {
 public:
  static Coredump& Instance();

  pw::Status DoCoredump(const pw_cpu_exception_State* state);

  CoredumpBuffer& buffer();

 private:
  void FillElfHeader(uint16_t program_headers);
  void FillElfRamHeader(uint32_t offset);
  static void FillLoadHeader(uint8_t* header, uint32_t offset, uint32_t address, uint32_t size,
                             uint32_t flags);
  void FillElfNotesHeader(uint32_t notes_offset, uint32_t notes_size);

  uint8_t elf_header_[kElfHeaderSize] = {};
  uint8_t notes_header_[kProgramHeaderSize] = {};
  uint8_t ram_header_[kProgramHeaderSize] = {};
};

}  // namespace vek::hardware::ambiq::apollo5
