#define PW_LOG_MODULE_NAME "CORE"

#include "snapshot/coredump.h"

#include <cstring>
#include <new>

#include "boot/build_id.h"
#include "hardware/ambiq/apollo5/address_map.h"
#include "hardware/ambiq/apollo5/memory_map.h"
#include "hardware/fault/crash_thread.h"
#include "hardware/fault/memory.h"
#include "pw_cpu_exception_cortex_m/cpu_state.h"
#include "pw_log/log.h"
#include "pw_status/try.h"
#include "vek/freertos_port/host_saved_context.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

namespace cm = pw::cpu_exception::cortex_m;

constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPtNote = 4;
constexpr uint32_t kNtGnuBuildId = 3;
constexpr size_t kNoteHeaderSize = 12;
constexpr size_t kThreadNameInInfo = 16;

static_assert(sizeof(CoredumpBuffer) <= VEK_PERSISTENT_PSRAM_END - VEK_PERSISTENT_PSRAM_START);
#if defined(VEK_MCU)
__attribute__((section(".persistent_psram"))) CoredumpBuffer g_buffer_storage;
CoredumpBuffer& Buffer() { return g_buffer_storage; }
#else
// At the start of the persistent PSRAM, as the linker places it on the MCU:
// the simulated PSRAM keeps it across the MCU's reset, where the next boot's
// bootloader finds it. Reached only while the PSRAM is mapped (at a crash
// the handler wakes it).
CoredumpBuffer& Buffer() {
  return *std::launder(static_cast<CoredumpBuffer*>(
      DeviceMemory(VEK_PERSISTENT_PSRAM_START, sizeof(CoredumpBuffer))));
}
#endif

constexpr size_t Pad4(size_t n) { return (n + 3) & ~size_t{3}; }

void Put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

pw::Status WriteNote(pw::persistent_ram::PersistentBufferWriter& writer, const char* name,
                     uint32_t type, const void* desc, size_t desc_size) {
  const size_t name_size = std::strlen(name) + 1;
  uint8_t header[kNoteHeaderSize];
  Put32(header, static_cast<uint32_t>(name_size));
  Put32(header + 4, static_cast<uint32_t>(desc_size));
  Put32(header + 8, type);
  PW_TRY(writer.Write(header, sizeof(header)));
  PW_TRY(writer.Write(name, name_size));
  static constexpr uint8_t kZeros[4] = {};
  PW_TRY(writer.Write(kZeros, Pad4(name_size) - name_size));
  PW_TRY(writer.Write(desc, desc_size));
  return writer.Write(kZeros, Pad4(desc_size) - desc_size);
}

bool Read(uint32_t address, uint32_t& value) { return crash::ReadWord(address, value); }

}  // namespace

std::optional<uint32_t> SavedStackPointer(TaskHandle_t task) {
#if defined(VEK_MCU)
  // The first word of a task's control block is its saved stack pointer.
  if (task == nullptr) return std::nullopt;
  return *reinterpret_cast<const uint32_t*>(task);
#else
  // The context the port's switch-out left (host_saved_context.h).
  const uint32_t* context = freertos_port::HostSavedContext(task);
  if (context == nullptr) return std::nullopt;
  return static_cast<uint32_t>(
      DeviceAddressOf(context, freertos_port::kHostSavedContextWords * sizeof(uint32_t)));
#endif
}

ElfThreadInfo::ElfThreadInfo(const tskTaskControlBlock* task, uint32_t index)
    : name_(pcTaskGetName(const_cast<tskTaskControlBlock*>(task))), number_(index) {
  auto* handle = const_cast<tskTaskControlBlock*>(task);
  const std::optional<uint32_t> sp = SavedStackPointer(handle);
  if (!sp.has_value()) return;
#if defined(VEK_MCU)
  SetRegisters(*sp);
#else
  // The host's task stacks are host memory: the context is read there.
  SetRegisters(*sp, freertos_port::HostSavedContext(handle));
#endif
}

ElfThreadInfo::ElfThreadInfo(const pw_cpu_exception_State* state)
    : name_(crash::GetCrashThreadNameFromExceptionHandler(*state)), number_(1) {
  SetActiveTaskRegisters(*state);
}

size_t ElfThreadInfo::GetThreadNoteHeaderSize(const char* name) {
  const size_t name_size = Pad4(std::strlen(name) + 1);
  return 2 * (kNoteHeaderSize + name_size) + kPrpsinfoSize + kPrstatusSize;
}

size_t ElfThreadInfo::GetActiveThreadNoteHeaderSize(const pw_cpu_exception_State& state) {
  return GetThreadNoteHeaderSize(crash::GetCrashThreadNameFromExceptionHandler(state));
}

void ElfThreadInfo::SetRegisters(uint32_t stack, const uint32_t* host_words) {
  std::memset(registers_, 0, sizeof(registers_));
  // A word of the saved context: at its device address, or (host memory)
  // among the words given, which hold a basic frame.
  const auto word = [&](uint32_t offset, uint32_t& value) {
#if !defined(VEK_MCU)
    if (host_words != nullptr) {
      if (offset / 4 >= freertos_port::kHostSavedContextWords) return false;
      value = host_words[offset / 4];
      return true;
    }
#else
    (void)host_words;
#endif
    return Read(stack + offset, value);
  };
  uint32_t exc_return = 0;
  if (!word(4, exc_return)) return;
  for (uint32_t r = 4; r <= 11; ++r) word(8 + 4 * (r - 4), registers_[r]);
  uint32_t frame = 10 * 4;
  const bool fpu = (exc_return & cm::kExcReturnBasicFrameMask) == 0;
  if (fpu) frame += 16 * 4;  // S16-S31
  const uint32_t frame_registers[] = {0, 1, 2, 3, 12, 14, 15, 16};
  for (uint32_t i = 0; i < 8; ++i) word(frame + 4 * i, registers_[frame_registers[i]]);
  frame += stack;
  // The hardware frame: 8 words, 26 with the floating-point registers.
  uint32_t sp = frame + (fpu ? 26 : 8) * 4;
  if (registers_[16] & cm::kPsrStackAlignMask) sp += 4;
  registers_[13] = sp;
}

void ElfThreadInfo::SetActiveTaskRegisters(const pw_cpu_exception_State& state) {
  const auto& b = state.base;
  const auto& c = state.callee_saved;
  const uint32_t regs[] = {b.r0, b.r1, b.r2,  b.r3,  c.r4,  c.r5,  c.r6,
                           c.r7, c.r8, c.r9,  c.r10, c.r11, b.r12, cm::ActiveStackPointer(state),
                           b.lr, b.pc, b.psr, 0};
  std::memcpy(registers_, regs, sizeof(registers_));
}

void ElfThreadInfo::FillNoteHeaders() {
  // 32-bit ARM elf_prpsinfo: state, sname, zomb, nice, flag, uid, gid, pid,
  // ppid, pgrp, sid, fname[16], psargs[80].
  std::memset(prpsinfo_, 0, sizeof(prpsinfo_));
  Put32(prpsinfo_ + 12, number_);
  std::strncpy(reinterpret_cast<char*>(prpsinfo_ + 28), name_, kThreadNameInInfo);
  // 32-bit ARM elf_prstatus: signal info, cursig, sigpend, sighold, pid,
  // ppid, pgrp, sid, four times, 18 registers, fpvalid.
  std::memset(prstatus_, 0, sizeof(prstatus_));
  Put32(prstatus_ + 24, number_);
  for (size_t i = 0; i < kRegisterCount; ++i) Put32(prstatus_ + 72 + 4 * i, registers_[i]);
}

pw::Status ElfThreadInfo::WriteThreadNotes(
    pw::persistent_ram::PersistentBufferWriter& writer) const {
  PW_TRY(WriteNote(writer, name_, kNtPrpsinfo, prpsinfo_, sizeof(prpsinfo_)));
  return WriteNote(writer, name_, kNtPrstatus, prstatus_, sizeof(prstatus_));
}

Coredump& Coredump::Instance() {
  static Coredump coredump;
  return coredump;
}

CoredumpBuffer& Coredump::buffer() { return Buffer(); }

void Coredump::FillElfHeader(uint16_t program_headers) {
  uint8_t* h = elf_header_;
  std::memset(h, 0, kElfHeaderSize);
  h[0] = 0x7F;
  h[1] = 'E';
  h[2] = 'L';
  h[3] = 'F';
  h[4] = 1;           // 32-bit
  h[5] = 1;           // little-endian
  h[6] = 1;           // version
  Put16(h + 16, 4);   // core
  Put16(h + 18, 40);  // ARM
  Put32(h + 20, 1);
  Put32(h + 28, kElfHeaderSize);  // program headers
  Put32(h + 36, kElfFlags);
  Put16(h + 40, kElfHeaderSize);
  Put16(h + 42, kProgramHeaderSize);
  Put16(h + 44, program_headers);
}

void Coredump::FillElfNotesHeader(uint32_t notes_offset, uint32_t notes_size) {
  uint8_t* p = notes_header_;
  std::memset(p, 0, kProgramHeaderSize);
  Put32(p, kPtNote);
  Put32(p + 4, notes_offset);
  Put32(p + 16, notes_size);
}

void Coredump::FillElfRamHeader(uint32_t offset) {
  FillLoadHeader(ram_header_, offset, kCoredumpRamStart, kCoredumpRamSize,
                 7);  // read, write, execute
}

void Coredump::FillLoadHeader(uint8_t* p, uint32_t offset, uint32_t address, uint32_t size,
                              uint32_t flags) {
  std::memset(p, 0, kProgramHeaderSize);
  Put32(p, kPtLoad);
  Put32(p + 4, offset);
  Put32(p + 8, address);
  Put32(p + 12, address);
  Put32(p + 16, size);
  Put32(p + 20, size);
  Put32(p + 24, flags);
}

pw::Status Coredump::DoCoredump(const pw_cpu_exception_State* state) {
  CoredumpBuffer& buffer = Buffer();
  buffer.clear();
  pw::persistent_ram::PersistentBufferWriter writer = buffer.GetWriter();

  static TaskStatus_t tasks[kMaxCoredumpThreads];
  UBaseType_t task_count = 0;
  TaskHandle_t running = nullptr;
  if (xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED) {
    task_count = uxTaskGetSystemState(tasks, kMaxCoredumpThreads, nullptr);
    // The crashed task is written as the active context already.
    if (state->extended.exc_return & cm::kExcReturnStackMask) running = xTaskGetCurrentTaskHandle();
  }

  const pw::span<const std::byte> build_id = vek::boot::GnuBuildId();
  size_t notes_size = kNoteHeaderSize + 4 + Pad4(build_id.size());
  notes_size += ElfThreadInfo::GetActiveThreadNoteHeaderSize(*state);
  for (UBaseType_t i = 0; i < task_count; ++i) {
    if (tasks[i].xHandle == running || tasks[i].eCurrentState == eDeleted) continue;
    notes_size += ElfThreadInfo::GetThreadNoteHeaderSize(tasks[i].pcTaskName);
  }

  // The crashed task's stack when the RAM segment does not hold it (a
  // stack in the PSRAM; on the host, a stack in host memory): a segment of
  // its own, so that the core file holds the faulting stack.
  const uint8_t* stack_bytes = nullptr;
  uint32_t stack_address = 0;
  uint32_t stack_size = 0;
  const uint32_t sp = cm::ActiveStackPointer(*state);
  const bool sp_in_ram = sp >= kCoredumpRamStart && sp - kCoredumpRamStart < kCoredumpRamSize;
  for (UBaseType_t i = 0; i < task_count && running != nullptr && !sp_in_ram; ++i) {
    if (tasks[i].xHandle != running) continue;
    // The end is one past the stack's highest word.
    const size_t size =
        static_cast<size_t>(tasks[i].pxEndOfStack - tasks[i].pxStackBase) * sizeof(StackType_t);
    const uint32_t address = static_cast<uint32_t>(DeviceAddressOf(tasks[i].pxStackBase, size));
    if (sp - address >= size) continue;  // (below it too: the difference wraps)
    stack_bytes = reinterpret_cast<const uint8_t*>(tasks[i].pxStackBase);
    stack_address = address;
    stack_size = static_cast<uint32_t>(size);
  }
  if (stack_bytes != nullptr &&
      kElfHeaderSize + 3 * kProgramHeaderSize + notes_size + kCoredumpRamSize + stack_size >
          kCoredumpBufferSize) {
    stack_bytes = nullptr;  // no room: the RAM and the threads' notes first
  }
  const size_t headers = stack_bytes != nullptr ? 3 : 2;
  const size_t notes_offset = kElfHeaderSize + headers * kProgramHeaderSize;
  const size_t ram_offset = notes_offset + notes_size;

  FillElfHeader(static_cast<uint16_t>(headers));
  PW_TRY(writer.Write(elf_header_, sizeof(elf_header_)));
  FillElfNotesHeader(static_cast<uint32_t>(notes_offset), static_cast<uint32_t>(notes_size));
  PW_TRY(writer.Write(notes_header_, sizeof(notes_header_)));
  FillElfRamHeader(static_cast<uint32_t>(ram_offset));
  PW_TRY(writer.Write(ram_header_, sizeof(ram_header_)));
  if (stack_bytes != nullptr) {
    uint8_t stack_header[kProgramHeaderSize];
    FillLoadHeader(stack_header, static_cast<uint32_t>(ram_offset + kCoredumpRamSize),
                   stack_address, stack_size, 6);  // read, write
    PW_TRY(writer.Write(stack_header, sizeof(stack_header)));
  }

  PW_TRY(WriteNote(writer, "GNU", kNtGnuBuildId, build_id.data(), build_id.size()));
  ElfThreadInfo active(state);
  active.FillNoteHeaders();
  PW_TRY(active.WriteThreadNotes(writer));
  uint32_t number = 2;
  for (UBaseType_t i = 0; i < task_count; ++i) {
    if (tasks[i].xHandle == running || tasks[i].eCurrentState == eDeleted) continue;
    ElfThreadInfo thread(tasks[i].xHandle, number++);
    thread.FillNoteHeaders();
    PW_TRY(thread.WriteThreadNotes(writer));
  }

  // The RAM, in pieces that stay within one memory.
  constexpr uint32_t kPiece = 0x1000;
  for (uint32_t at = kCoredumpRamStart; at < kCoredumpRamStart + kCoredumpRamSize; at += kPiece) {
    PW_TRY(writer.Write(DeviceMemory(at, kPiece), kPiece));
  }
  if (stack_bytes != nullptr) PW_TRY(writer.Write(stack_bytes, stack_size));
  return pw::OkStatus();
}

}  // namespace vek::hardware::ambiq::apollo5
