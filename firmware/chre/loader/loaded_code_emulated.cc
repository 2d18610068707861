// Loaded nanoapp code on the host, run on an emulated Cortex-M core
// (unicorn, Thumb-2). The core sees the host's memory below 4 GiB one to
// one: each mapped image's pages, a RAM block of its own (stack, the copies
// of event data, the return address) and the page of export slots, where
// every word is a `bx lr` with a code hook in front of it. The hook is the
// trampoline: it reads the arguments as the ARM procedure call standard lays
// them out in its hard-float variant (r0-r3, then the stack; 64-bit values
// in aligned pairs; floats and doubles in s0-s15/d0-d7), calls the runtime's
// real function on the host and writes its result to r0 (and r1) or s0/d0.
// How each argument crosses is the export's entry in the API table
// (chre/loader/loaded_api.h): every pointer is checked over its whole
// extent against the calling nanoapp's memory, in its direction, before the
// runtime's function runs; records come back in the core's layout. Event
// data is copied into the core's RAM in its layout before the handler runs.
//
// The runtime's heap lies above 4 GiB, out of the core's reach:
// chreHeapAlloc and chreHeapFree of emulated code are served from a heap of
// the core's own below 4 GiB (kHeapSize bytes for all loaded nanoapps, at
// most kHeapBlocks blocks), each block kept under the image that asked for
// it and given back when that image is unloaded.
//
// A fault of the emulated code (a bad access, an unknown instruction, a CPU
// exception, a bad pointer handed to the API, a call running past its
// instruction budget) stops the call, logs why and marks the image faulted:
// its code is not entered again, and the platform unloads the nanoapp.

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "base/memory/exec_heap.h"
#include "chre/loader/loaded_api.h"
#include "chre/loader/loaded_code.h"
#include "chre/loader/loaded_code_emulated.h"
#include "chre/loader/nanoapp_loader.h"
#include "chre/platform/log.h"
#include "chre/re.h"
#include "pw_assert/check.h"

// The calls between the core and the runtime pass words (see CallByWords):
// clang's check of a called function's type is left out of them.
#if defined(__clang__)
#define VEK_NO_FUNCTION_TYPE_CHECK __attribute__((no_sanitize("function")))
#else
#define VEK_NO_FUNCTION_TYPE_CHECK
#endif

namespace chre {
namespace {

constexpr uint32_t kPage = 4096;
constexpr size_t kRamSize = 160 * 1024;
// RAM: the copy of the event being handled at the bottom, then the answers
// of API calls (valid until the next call that answers with one), the texts
// handed to nanoapps (kept while the core runs), and the stack above them
// growing down from the last page, which holds the return address.
constexpr size_t kEventRoom = 32 * 1024;
constexpr size_t kAnswerRoom = 8 * 1024;
constexpr size_t kTextRoom = 8 * 1024;
constexpr size_t kStackBottom = kEventRoom + kAnswerRoom + kTextRoom;
constexpr size_t kStackTop = kRamSize - kPage;
constexpr size_t kMaxImages = 8;
constexpr size_t kMaxNesting = 4;
constexpr size_t kThunks = 16;
constexpr size_t kHeapSize = 64 * 1024;
constexpr size_t kHeapBlocks = 64;
constexpr uint32_t kHeapAlignment = 8;

struct Image {
  uint32_t start = 0;  // page-aligned
  uint32_t end = 0;
  uintptr_t base = 0;
  uint32_t limit = 0;  // base + span: the nanoapp's memory ends here
  bool faulted = false;
};

// A block of the nanoapps' heap: `size` bytes at `offset`, held by the
// image at `owner` (size 0: the entry is unused).
struct HeapBlock {
  uint32_t offset = 0;
  uint32_t size = 0;
  uintptr_t owner = 0;
};

struct Thunk {
  uint32_t guest = 0;  // loaded address of the nanoapp's callback
};

// Event kinds whose events were not delivered, each logged once.
constexpr size_t kUndeliveredKinds = 32;

struct TrampolineCall;

// --- The emulator ------------------------------------------------------------

class Emulator final : public GuestMemory {
 public:
  bool Enable(const LoadedCodeEmulationLimits& limits);
  bool enabled() const { return uc_ != nullptr; }
  void NoteImage(uintptr_t base, size_t span);
  void ForgetImage(uintptr_t base);
  bool Faulted(uintptr_t address);
  uint64_t Call(uintptr_t address, const uint32_t* words, size_t count);
  bool EventData(uint16_t eventType, const void* data, const void** guest);
  void* ThunkFor(uint32_t guest);
  void CallThunk(size_t index, uint64_t a, uint64_t b);

 private:
  static void OnCode(uc_engine* uc, uint64_t address, uint32_t size, void* user);
  static void OnInterrupt(uc_engine* uc, uint32_t number, void* user);
  static bool OnInvalid(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value,
                        void* user);

  void Trampoline(uint32_t slotAddress);
  // The steps of a trampoline call; each false (or, for HandleWithoutCall,
  // true) ends the call, the nanoapp faulted or answered.
  bool ResolveSlot(uint32_t slotAddress, TrampolineCall& call);
  bool ReadArguments(TrampolineCall& call);
  bool CheckArguments(TrampolineCall& call);
  bool TranslateRecord(TrampolineCall& call, size_t index);
  bool HandleWithoutCall(TrampolineCall& call);
  bool WrapCallbacks(TrampolineCall& call);
  bool CallRuntime(TrampolineCall& call);
  void AnswerRecords(TrampolineCall& call);
  void ReturnAnswer(TrampolineCall& call);
  void Fault(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool MapPage(uint32_t page);
  // GuestMemory, for the calling nanoapp (running_).
  bool Readable(uint32_t address, size_t size) const override;
  bool Writable(uint32_t address, size_t size) const override;
  uint32_t Place(const void* bytes, size_t size) override;
  uint32_t Intern(const char* text) override;
  // The end of the readable region holding `address` (0: none).
  uint64_t ReadableEnd(uint32_t address) const;
  // A NUL-terminated text in readable memory, at most `bound` bytes (a
  // text of `bound` bytes without its NUL counts whole); null if it is not.
  const char* GuestText(uint32_t address, uint64_t bound = UINT64_MAX) const;
  // Data the runtime hands back go to the event room or the answer room.
  void UseRoom(size_t offset, size_t size);
  const LoadedApi* ApiOfSlot(size_t index, const char* name);
  Image* ImageAt(uintptr_t address);
  uint32_t HeapAlloc(uint32_t bytes);
  bool HeapFree(uint32_t address);
  void HeapRelease(uintptr_t owner);

  // Argument reading, as the procedure call standard lays them out.
  struct Arguments {
    Emulator* emulator;
    uint32_t registers[4];
    uint32_t stack;  // the caller's SP
    size_t nextRegister = 0;
    uint32_t stackOffset = 0;
    const uint8_t* vaList = nullptr;  // set: read every argument from here
    bool ok = true;
    uint32_t Word();
    uint64_t DoubleWord();
  };
  size_t Format(char* out, size_t size, const char* format, Arguments& arguments);

  std::recursive_mutex mutex_;
  uc_engine* uc_ = nullptr;
  uint8_t* ram_ = nullptr;
  uint32_t ramBase_ = 0;
  uint32_t slotPage_ = 0;
  uint8_t* heap_ = nullptr;
  uint32_t heapBase_ = 0;
  std::array<HeapBlock, kHeapBlocks> heapBlocks_{};
  uint64_t budget_ = 0;
  // The time limit of an outermost call, kept by a thread of its own that
  // stops the core when a call runs past its deadline (unicorn's own
  // time-out does not nest). Made once and never destroyed: the thread
  // waits on it for as long as the process runs.
  struct TimeKeeper {
    uc_engine* uc = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool timedOut = false;
    void Run();
  };
  std::chrono::microseconds timeLimit_{0};
  TimeKeeper* time_ = nullptr;
  std::array<Image, kMaxImages> images_{};
  std::array<uint32_t, 64> mappedPages_{};
  size_t mappedPageCount_ = 0;
  std::array<Thunk, kThunks> thunks_{};
  size_t depth_ = 0;
  Image* running_ = nullptr;
  bool faultRaised_ = false;
  // The room Place fills: [roomStart_, roomEnd_) of the RAM, up to roomUsed_.
  size_t roomStart_ = 0;
  size_t roomEnd_ = 0;
  size_t roomUsed_ = 0;
  size_t textsUsed_ = 0;
  struct InternedText {
    const char* host = nullptr;
    uint32_t guest = 0;
  };
  std::array<InternedText, 64> texts_{};
  std::array<const LoadedApi*, 256> slotApis_{};
  std::array<uint16_t, kUndeliveredKinds> undelivered_{};
  size_t undeliveredCount_ = 0;
};

Emulator gEmulator;

// The runtime calls a thunk through the type of the callback it was given
// (two integer words at most, which the host's calling convention passes
// alike), so it carries no type of its own for the sanitizers to match.
template <size_t I>
VEK_NO_FUNCTION_TYPE_CHECK void ThunkEntry(uint64_t a, uint64_t b) {
  gEmulator.CallThunk(I, a, b);
}

template <size_t... I>
constexpr std::array<void (*)(uint64_t, uint64_t), kThunks> ThunkEntries(
    std::index_sequence<I...>) {
  return {&ThunkEntry<I>...};
}
constexpr auto kThunkEntries = ThunkEntries(std::make_index_sequence<kThunks>());

void Emulator::TimeKeeper::Run() {
  std::unique_lock lock(mutex);
  for (;;) {
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      changed.wait(lock);
    } else if (changed.wait_until(lock, deadline) == std::cv_status::timeout &&
               std::chrono::steady_clock::now() >= deadline) {
      deadline = std::chrono::steady_clock::time_point::max();
      timedOut = true;
      uc_emu_stop(uc);
    }
  }
}

bool Emulator::Enable(const LoadedCodeEmulationLimits& limits) {
  std::lock_guard lock(mutex_);
  budget_ = limits.instructionBudget;
  timeLimit_ = std::chrono::microseconds(limits.timeLimitUs);
  if (uc_ != nullptr) return true;
  void* ram = vek::memory::MapLowMemory(kRamSize);
  void* heap = vek::memory::MapLowMemory(kHeapSize);
  if (ram == nullptr || heap == nullptr) {
    LOGE("No memory below 4 GiB for the emulated core");
    if (ram != nullptr) munmap(ram, kRamSize);
    if (heap != nullptr) munmap(heap, kHeapSize);
    return false;
  }
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc) !=
      UC_ERR_OK) {
    LOGE("The emulated Cortex-M core cannot start");
    munmap(ram, kRamSize);
    munmap(heap, kHeapSize);
    return false;
  }
  uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M33);
  ram_ = static_cast<uint8_t*>(ram);
  ramBase_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ram));
  heap_ = static_cast<uint8_t*>(heap);
  heapBase_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(heap));
  // The slot page: a guest page of `bx lr` at the host page's address.
  slotPage_ = NanoappLoader::exportedSymbolWord(NanoappLoader::exportedName(0, 0)) & ~(kPage - 1);
  uc_err err = uc_mem_map_ptr(uc, ramBase_, kRamSize, UC_PROT_ALL, ram);
  if (err == UC_ERR_OK) {
    err = uc_mem_map_ptr(uc, heapBase_, kHeapSize, UC_PROT_READ | UC_PROT_WRITE, heap);
  }
  if (err == UC_ERR_OK) err = uc_mem_map(uc, slotPage_, kPage, UC_PROT_READ | UC_PROT_EXEC);
  if (err == UC_ERR_OK) {
    uint8_t returns[kPage];
    for (size_t i = 0; i < kPage; i += 2) {
      returns[i] = 0x70;  // bx lr (0x4770)
      returns[i + 1] = 0x47;
    }
    err = uc_mem_write(uc, slotPage_, returns, sizeof(returns));
  }
  uc_hook hook;
  if (err == UC_ERR_OK) {
    err = uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnCode), this, slotPage_,
                      slotPage_ + kPage - 1);
  }
  if (err == UC_ERR_OK) {
    err = uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), this, 1, 0);
  }
  if (err == UC_ERR_OK) {
    err = uc_hook_add(uc, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&OnInvalid), this, 1,
                      0);
  }
  if (err != UC_ERR_OK) {
    LOGE("The emulated Cortex-M core cannot be set up: %s", uc_strerror(err));
    uc_close(uc);
    munmap(ram, kRamSize);
    munmap(heap, kHeapSize);
    heap_ = nullptr;
    return false;
  }
  uc_ = uc;
  time_ = new TimeKeeper;
  time_->uc = uc;
  std::thread([keeper = time_] { keeper->Run(); }).detach();
  for (auto& image : images_) {
    if (image.end != 0) {
      for (uint32_t page = image.start; page < image.end; page += kPage) MapPage(page);
    }
  }
  return true;
}

bool Emulator::MapPage(uint32_t page) {
  for (size_t i = 0; i < mappedPageCount_; ++i) {
    if (mappedPages_[i] == page) return true;
  }
  if (mappedPageCount_ == mappedPages_.size()) return false;
  if (uc_mem_map_ptr(uc_, page, kPage, UC_PROT_ALL, reinterpret_cast<void*>(uintptr_t{page})) !=
      UC_ERR_OK) {
    return false;
  }
  mappedPages_[mappedPageCount_++] = page;
  return true;
}

void Emulator::NoteImage(uintptr_t base, size_t span) {
  std::lock_guard lock(mutex_);
  if (base + span > UINT32_MAX) return;
  for (auto& image : images_) {
    if (image.end != 0) continue;
    image.base = base;
    image.limit = static_cast<uint32_t>(base + span);
    image.start = static_cast<uint32_t>(base) & ~(kPage - 1);
    image.end = static_cast<uint32_t>((base + span + kPage - 1) & ~uintptr_t{kPage - 1});
    image.faulted = false;
    if (uc_ != nullptr) {
      for (uint32_t page = image.start; page < image.end; page += kPage) {
        if (!MapPage(page)) {
          LOGE("The emulated core cannot map the nanoapp's page 0x%x", static_cast<unsigned>(page));
          image.faulted = true;
        }
      }
      // The core may hold translations of code that lay there before.
      uc_ctl_remove_cache(uc_, image.start, image.end);
    }
    return;
  }
}

void Emulator::ForgetImage(uintptr_t base) {
  std::lock_guard lock(mutex_);
  for (auto& image : images_) {
    if (image.end == 0 || image.base != base) continue;
    const Image gone = image;
    image = {};
    HeapRelease(gone.base);
    for (auto& thunk : thunks_) {
      if (thunk.guest >= gone.start && thunk.guest < gone.end) thunk = {};
    }
    if (uc_ == nullptr) return;
    uc_ctl_remove_cache(uc_, gone.start, gone.end);
    for (uint32_t page = gone.start; page < gone.end; page += kPage) {
      bool shared = false;
      for (const auto& other : images_) {
        shared |= other.end != 0 && page >= other.start && page < other.end;
      }
      if (shared) continue;
      for (size_t i = 0; i < mappedPageCount_; ++i) {
        if (mappedPages_[i] == page) {
          uc_mem_unmap(uc_, page, kPage);
          mappedPages_[i] = mappedPages_[--mappedPageCount_];
          break;
        }
      }
    }
    return;
  }
}

Image* Emulator::ImageAt(uintptr_t address) {
  for (auto& image : images_) {
    if (image.end != 0 && address >= image.start && address < image.end) return &image;
  }
  return nullptr;
}

uint32_t Emulator::HeapAlloc(uint32_t bytes) {
  if (heap_ == nullptr || bytes == 0 || bytes > kHeapSize) return 0;
  const uint32_t size = (bytes + kHeapAlignment - 1) & ~(kHeapAlignment - 1);
  HeapBlock* slot = nullptr;
  for (auto& block : heapBlocks_) {
    if (block.size == 0) slot = &block;
  }
  if (slot == nullptr || running_ == nullptr) return 0;
  // First fit: the lowest offset no block in use overlaps.
  uint32_t offset = 0;
  for (bool moved = true; moved && offset + size <= kHeapSize;) {
    moved = false;
    for (const auto& block : heapBlocks_) {
      if (block.size != 0 && offset < block.offset + block.size && block.offset < offset + size) {
        offset = block.offset + block.size;
        moved = true;
      }
    }
  }
  if (offset + size > kHeapSize) return 0;
  *slot = {offset, size, running_->base};
  return heapBase_ + offset;
}

bool Emulator::HeapFree(uint32_t address) {
  if (address == 0) return true;
  for (auto& block : heapBlocks_) {
    if (block.size != 0 && heapBase_ + block.offset == address) {
      block = {};
      return true;
    }
  }
  return false;
}

void Emulator::HeapRelease(uintptr_t owner) {
  size_t released = 0;
  for (auto& block : heapBlocks_) {
    if (block.size != 0 && block.owner == owner) {
      block = {};
      ++released;
    }
  }
  if (released != 0) {
    LOGI("%zu heap blocks of an unloaded nanoapp freed", released);
  }
}

bool Emulator::Faulted(uintptr_t address) {
  std::lock_guard lock(mutex_);
  const Image* image = ImageAt(address & ~uintptr_t{1});
  return image != nullptr && image->faulted;
}

uint64_t Emulator::ReadableEnd(uint32_t address) const {
  // The core's RAM below the page of the return address.
  if (address >= ramBase_ && address < uint64_t{ramBase_} + kStackTop) {
    return uint64_t{ramBase_} + kStackTop;
  }
  if (heap_ != nullptr && address >= heapBase_ && address < uint64_t{heapBase_} + kHeapSize) {
    return uint64_t{heapBase_} + kHeapSize;
  }
  for (const auto& image : images_) {
    if (image.end != 0 && address >= image.base && address < image.limit) return image.limit;
  }
  return 0;
}

bool Emulator::Readable(uint32_t address, size_t size) const {
  if (size == 0) return true;
  return uint64_t{address} + size <= ReadableEnd(address);
}

bool Emulator::Writable(uint32_t address, size_t size) const {
  if (size == 0) return true;
  const uint64_t end = uint64_t{address} + size;
  // Its stack.
  if (address >= ramBase_ + kStackBottom && end <= uint64_t{ramBase_} + kStackTop) return true;
  if (running_ == nullptr) return false;
  // Its image.
  if (address >= running_->base && end <= running_->limit) return true;
  // One of its heap blocks.
  for (const auto& block : heapBlocks_) {
    if (block.size != 0 && block.owner == running_->base && address >= heapBase_ + block.offset &&
        end <= uint64_t{heapBase_} + block.offset + block.size) {
      return true;
    }
  }
  return false;
}

const char* Emulator::GuestText(uint32_t address, uint64_t bound) const {
  const uint64_t end = ReadableEnd(address);
  if (end == 0) return nullptr;
  const uint64_t room = end - address;
  const auto* text = reinterpret_cast<const char*>(uintptr_t{address});
  if (std::memchr(text, '\0', static_cast<size_t>(bound < room ? bound : room)) != nullptr) {
    return text;
  }
  return bound <= room ? text : nullptr;
}

void Emulator::UseRoom(size_t offset, size_t size) {
  roomStart_ = offset;
  roomEnd_ = offset + size;
  roomUsed_ = offset;
}

uint32_t Emulator::Place(const void* bytes, size_t size) {
  if (size == 0) return 0;
  const size_t at = (roomUsed_ + 7) & ~size_t{7};
  if (at > roomEnd_ || size > roomEnd_ - at) return 0;
  std::memcpy(ram_ + at, bytes, size);
  roomUsed_ = at + size;
  return ramBase_ + static_cast<uint32_t>(at);
}

uint32_t Emulator::Intern(const char* text) {
  for (const auto& interned : texts_) {
    if (interned.host == text) return interned.guest;
  }
  for (const auto& interned : texts_) {
    if (interned.host != nullptr &&
        std::strcmp(reinterpret_cast<const char*>(uintptr_t{interned.guest}), text) == 0) {
      return interned.guest;
    }
  }
  const size_t length = std::strlen(text) + 1;
  const size_t at = kEventRoom + kAnswerRoom + textsUsed_;
  for (auto& interned : texts_) {
    if (interned.host != nullptr) continue;
    if (length > kTextRoom - textsUsed_) break;
    std::memcpy(ram_ + at, text, length);
    textsUsed_ += length;
    interned = {text, ramBase_ + static_cast<uint32_t>(at)};
    return interned.guest;
  }
  LOGE("No room left on the emulated core for the text \"%.32s\"", text);
  return 0;
}

void Emulator::Fault(const char* format, ...) {
  char reason[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof(reason), format, args);
  va_end(args);
  uint32_t pc = 0;
  uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
  const uint32_t start = running_ != nullptr ? static_cast<uint32_t>(running_->base) : 0;
  LOGE("Loaded nanoapp faulted at pc 0x%x (image offset 0x%x): %s; it is stopped",
       static_cast<unsigned>(pc), static_cast<unsigned>(pc - start), reason);
  faultRaised_ = true;
  uc_emu_stop(uc_);
}

void Emulator::OnCode(uc_engine* /*uc*/, uint64_t address, uint32_t /*size*/, void* user) {
  static_cast<Emulator*>(user)->Trampoline(static_cast<uint32_t>(address));
}

void Emulator::OnInterrupt(uc_engine* /*uc*/, uint32_t number, void* user) {
  static_cast<Emulator*>(user)->Fault("CPU exception %u (an unknown instruction or a fault)",
                                      static_cast<unsigned>(number));
}

bool Emulator::OnInvalid(uc_engine* /*uc*/, uc_mem_type type, uint64_t address, int size,
                         int64_t /*value*/, void* user) {
  const char* what = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT   ? "write"
                     : type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT ? "fetch"
                                                                                  : "read";
  static_cast<Emulator*>(user)->Fault("bad %s of %d bytes at 0x%llx", what, size,
                                      static_cast<unsigned long long>(address));
  return false;
}

uint32_t Emulator::Arguments::Word() {
  if (vaList != nullptr) {
    uint32_t word;
    std::memcpy(&word, vaList, sizeof(word));
    vaList += 4;
    return word;
  }
  if (nextRegister < 4) return registers[nextRegister++];
  const uint32_t address = stack + stackOffset;
  stackOffset += 4;
  if (!emulator->Readable(address, 4)) {
    ok = false;
    return 0;
  }
  uint32_t word;
  std::memcpy(&word, reinterpret_cast<const void*>(uintptr_t{address}), sizeof(word));
  return word;
}

uint64_t Emulator::Arguments::DoubleWord() {
  if (vaList != nullptr) {
    vaList =
        reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(vaList) + 7) & ~uintptr_t{7});
  } else if (nextRegister < 4) {
    nextRegister = (nextRegister + 1) & ~size_t{1};
    if (nextRegister >= 4) stackOffset = (stackOffset + 7) & ~7u;
  } else {
    stackOffset = (stackOffset + 7) & ~7u;
  }
  const uint64_t low = Word();
  const uint64_t high = Word();
  return low | high << 32;
}

// printf on the core's arguments: every conversion is read at its ARM width
// (long is 32 bits, long long and double 64) and printed by the host.
size_t Emulator::Format(char* out, size_t size, const char* format, Arguments& arguments) {
  size_t used = 0;
  auto append = [&](const char* text, size_t length) {
    const size_t room = size - 1 - used;
    const size_t n = length < room ? length : room;
    std::memcpy(out + used, text, n);
    used += n;
  };
  for (const char* p = format; *p != '\0' && arguments.ok;) {
    if (*p != '%') {
      append(p++, 1);
      continue;
    }
    const char* start = p++;
    char spec[32];
    size_t specLength = 0;
    spec[specLength++] = '%';
    int stars[2] = {0, 0};
    size_t starCount = 0;
    while (*p != '\0' && std::strchr("-+ #0123456789.*", *p) != nullptr && specLength < 20) {
      if (*p == '*' && starCount < 2) stars[starCount++] = static_cast<int>(arguments.Word());
      spec[specLength++] = *p++;
    }
    int longs = 0;
    while (*p == 'l' || *p == 'h' || *p == 'z' || *p == 'j' || *p == 't' || *p == 'L') {
      if (*p == 'l' || *p == 'j') ++longs;
      if (*p == 'j') ++longs;
      ++p;
    }
    const char conversion = *p;
    if (conversion == '\0') break;
    ++p;
    char piece[128];
    int n = 0;
    auto print = [&](const char* length, auto value) {
      std::memcpy(spec + specLength, length, std::strlen(length));
      size_t at = specLength + std::strlen(length);
      spec[at++] = conversion;
      spec[at] = '\0';
      if (starCount == 2) {
        n = std::snprintf(piece, sizeof(piece), spec, stars[0], stars[1], value);
      } else if (starCount == 1) {
        n = std::snprintf(piece, sizeof(piece), spec, stars[0], value);
      } else {
        n = std::snprintf(piece, sizeof(piece), spec, value);
      }
    };
    switch (conversion) {
      case 'd':
      case 'i':
        if (longs >= 2) {
          print("ll", static_cast<long long>(arguments.DoubleWord()));
        } else {
          print("", static_cast<int>(arguments.Word()));
        }
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        if (longs >= 2) {
          print("ll", static_cast<unsigned long long>(arguments.DoubleWord()));
        } else {
          print("", static_cast<unsigned>(arguments.Word()));
        }
        break;
      case 'c':
        print("", static_cast<int>(arguments.Word()));
        break;
      case 'p':
        n = std::snprintf(piece, sizeof(piece), "0x%x", static_cast<unsigned>(arguments.Word()));
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        const uint64_t bits = arguments.DoubleWord();
        double value;
        std::memcpy(&value, &bits, sizeof(value));
        print("", value);
        break;
      }
      case 's': {
        const uint32_t address = arguments.Word();
        const char* text = address == 0 ? "(null)" : GuestText(address);
        if (text == nullptr) {
          arguments.ok = false;
          break;
        }
        print("", text);
        if (n > 0) {
          // The piece holds at most its buffer; print long texts whole.
          if (static_cast<size_t>(n) >= sizeof(piece) && specLength == 1) {
            append(text, std::strlen(text));
            n = 0;
          }
        }
        break;
      }
      case '%':
        piece[0] = '%';
        n = 1;
        break;
      default:
        // %n and unknown conversions are printed as they stand.
        append(start, static_cast<size_t>(p - start));
        break;
    }
    if (n > 0)
      append(piece,
             static_cast<size_t>(n) < sizeof(piece) ? static_cast<size_t>(n) : sizeof(piece) - 1);
  }
  out[used] = '\0';
  return used;
}

// Calls a function of the runtime with integer and pointer arguments by
// their words: the host's calling convention passes each word in the
// register or stack slot of its position whatever its declared type, and
// the caller reads only the bits of the declared result. The table gives the
// argument kinds, not the C++ type, so the sanitizers' type match is left
// out of this one call.
VEK_NO_FUNCTION_TYPE_CHECK uint64_t CallByWords(void* function, const uint64_t* words) {
  using Words =
      uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
  return reinterpret_cast<Words>(function)(words[0], words[1], words[2], words[3], words[4],
                                           words[5], words[6], words[7]);
}

void CallWithVaList(void (*function)(const char*, va_list), const char* format, ...) {
  va_list args;
  va_start(args, format);
  function(format, args);
  va_end(args);
}

const LoadedApi* Emulator::ApiOfSlot(size_t index, const char* name) {
  if (index >= slotApis_.size()) return findLoadedApi(name);
  if (slotApis_[index] == nullptr) slotApis_[index] = findLoadedApi(name);
  return slotApis_[index];
}

// One call from loaded code into the runtime, as the trampoline takes it
// apart: the export called, its arguments by position, the records
// translated for it, and the runtime's answer.
struct TrampolineCall {
  const char* name = nullptr;
  const LoadedApi* api = nullptr;
  void* function = nullptr;
  char result = 'v';
  // Each argument's word (or pair) by its position; floats and doubles
  // apart, as they travel in the FPU's registers.
  uint64_t values[kMaxLoadedArguments] = {};
  size_t count = 0;
  bool floating = false;
  float floats[2] = {};
  double doubles[2] = {};
  size_t floatCount = 0;
  size_t doubleCount = 0;
  uint32_t usedSingles = 0;
  char text[512];
  bool formatted = false;
  char pattern[kMaxLoadedArguments + 3] = {};
  // Records into the runtime's layout, and those it answers into.
  alignas(8) uint8_t records[2][256];
  size_t recordCount = 0;
  struct Answer {
    const LoadedRecord* record;
    uint32_t guest;
    const void* host;
  };
  Answer answers[2];
  size_t answerCount = 0;
  // The runtime's answer.
  uint64_t answer = 0;
  uint32_t floatAnswer = 0;
  uint64_t doubleAnswer = 0;
};

bool Emulator::ResolveSlot(uint32_t slotAddress, TrampolineCall& call) {
  const size_t index = (slotAddress - slotPage_) / 4;
  const char* name = nullptr;
  size_t table = 0;
  size_t at = index;
  while (table < 3 && at >= NanoappLoader::exportedTableSize(table)) {
    at -= NanoappLoader::exportedTableSize(table++);
  }
  if (table < 3) name = NanoappLoader::exportedName(table, at);
  if (name == nullptr || (slotAddress & 3) != 0) {
    Fault("call into the export page at 0x%x, which names no export",
          static_cast<unsigned>(slotAddress));
    return false;
  }
  const LoadedApi* api = ApiOfSlot(index, name);
  if (api == nullptr) {
    Fault("%s has no entry in the API table of loaded code", name);
    return false;
  }
  call.name = name;
  call.api = api;
  call.function = NanoappLoader::findExportedSymbol(name);
  call.result = api->result;
  call.pattern[0] = api->result;
  call.pattern[1] = ':';
  return true;
}

bool Emulator::ReadArguments(TrampolineCall& call) {
  const char* name = call.name;
  Arguments arguments{this, {}, 0};
  uc_reg_read(uc_, UC_ARM_REG_R0, &arguments.registers[0]);
  uc_reg_read(uc_, UC_ARM_REG_R1, &arguments.registers[1]);
  uc_reg_read(uc_, UC_ARM_REG_R2, &arguments.registers[2]);
  uc_reg_read(uc_, UC_ARM_REG_R3, &arguments.registers[3]);
  uc_reg_read(uc_, UC_ARM_REG_SP, &arguments.stack);

  size_t& count = call.count;
  uint64_t* values = call.values;
  for (; count < kMaxLoadedArguments && call.api->arguments[count].kind != LoadedArg::kNone &&
         arguments.ok;
       ++count) {
    const LoadedArgument& argument = call.api->arguments[count];
    call.pattern[2 + count] = 'i';
    switch (argument.kind) {
      case LoadedArg::kLong:
        values[count] = arguments.DoubleWord();
        break;
      // Floating-point arguments travel in the FPU's registers (the
      // hard-float variant of the call standard, as the firmware is built):
      // a float takes the first free single register, a double the first
      // free aligned pair.
      case LoadedArg::kFloat: {
        size_t reg = 0;
        while (reg < 16 && (call.usedSingles & (1u << reg)) != 0) ++reg;
        if (reg == 16 || call.floatCount == 2) {
          Fault("%s has more float arguments than registers", name);
          return false;
        }
        call.usedSingles |= 1u << reg;
        uint32_t bits = 0;
        uc_reg_read(uc_, UC_ARM_REG_S0 + static_cast<int>(reg), &bits);
        std::memcpy(&call.floats[call.floatCount++], &bits, sizeof(float));
        call.floating = true;
        call.pattern[2 + count] = 'f';
        break;
      }
      case LoadedArg::kDouble: {
        size_t reg = 0;
        while (reg < 8 && (call.usedSingles & (3u << (2 * reg))) != 0) ++reg;
        if (reg == 8 || call.doubleCount == 2) {
          Fault("%s has more double arguments than registers", name);
          return false;
        }
        call.usedSingles |= 3u << (2 * reg);
        uint64_t bits = 0;
        uc_reg_read(uc_, UC_ARM_REG_D0 + static_cast<int>(reg), &bits);
        std::memcpy(&call.doubles[call.doubleCount++], &bits, sizeof(double));
        call.floating = true;
        call.pattern[2 + count] = 'd';
        break;
      }
      case LoadedArg::kFormat: {
        const uint32_t address = arguments.Word();
        const char* format = GuestText(address);
        if (format == nullptr) {
          Fault("%s was given a format at 0x%x, outside the nanoapp's memory", name,
                static_cast<unsigned>(address));
          return false;
        }
        values[count] = address;
        Format(call.text, sizeof(call.text), format, arguments);
        call.formatted = true;
        break;
      }
      case LoadedArg::kVaList: {
        const char* format = GuestText(arguments.Word());
        const uint32_t vaListAddress = arguments.Word();
        if (format == nullptr || !Readable(vaListAddress, 4)) {
          Fault("%s was given a format or argument list outside the nanoapp's memory", name);
          return false;
        }
        Arguments list{this, {}, 0};
        list.vaList = reinterpret_cast<const uint8_t*>(uintptr_t{vaListAddress});
        Format(call.text, sizeof(call.text), format, list);
        call.formatted = true;
        break;
      }
      case LoadedArg::kIn:
      case LoadedArg::kOut:
        call.pattern[2 + count] = 'p';
        values[count] = arguments.Word();
        break;
      // A byte, a half-word or a bool is only the bits of its type (the
      // runtime's code may take the caller to have cleared the others).
      case LoadedArg::kWord:
        values[count] = arguments.Word();
        if (argument.size != 0 && argument.size < 32) values[count] &= (1u << argument.size) - 1;
        break;
      case LoadedArg::kBool:
        values[count] = (arguments.Word() & 0xFF) != 0 ? 1 : 0;
        break;
      default:
        values[count] = arguments.Word();
        break;
    }
  }
  if (!arguments.ok) {
    Fault("%s's arguments lie outside the nanoapp's memory", name);
    return false;
  }
  return true;
}

bool Emulator::CheckArguments(TrampolineCall& call) {
  const char* name = call.name;
  uint64_t* values = call.values;
  for (size_t i = 0; i < call.count; ++i) {
    const LoadedArgument& argument = call.api->arguments[i];
    const auto address = static_cast<uint32_t>(values[i]);
    switch (argument.kind) {
      case LoadedArg::kIn:
      case LoadedArg::kOut: {
        const uint64_t bytes = argument.lengthArgument >= 0
                                   ? (values[argument.lengthArgument] & UINT32_MAX) *
                                         (argument.size ? argument.size : 1)
                                   : argument.size;
        if (bytes == 0 || (address == 0 && argument.nullable)) break;
        const bool reading = argument.kind == LoadedArg::kIn;
        if (bytes > UINT32_MAX || !(reading ? Readable(address, static_cast<size_t>(bytes))
                                            : Writable(address, static_cast<size_t>(bytes)))) {
          Fault("%s was given %llu bytes at 0x%x to %s, beyond the nanoapp's memory", name,
                static_cast<unsigned long long>(bytes), static_cast<unsigned>(address),
                reading ? "read" : "write");
          return false;
        }
        break;
      }
      case LoadedArg::kText: {
        const uint64_t bound = argument.lengthArgument >= 0
                                   ? (values[argument.lengthArgument] & UINT32_MAX)
                                   : UINT64_MAX;
        if (bound != 0 && GuestText(address, bound) == nullptr) {
          Fault("%s was given a text at 0x%x, outside the nanoapp's memory", name,
                static_cast<unsigned>(address));
          return false;
        }
        break;
      }
      // Past an unsigned char (or EOF) the C library reads outside its
      // table: not a character, which tolower gives back as it is.
      case LoadedArg::kCharacter: {
        const auto c = static_cast<int32_t>(values[i]);
        if (c < -1 || c > 255) {
          uint32_t r0 = std::string_view(name) == "tolower" ? static_cast<uint32_t>(c) : 0;
          uc_reg_write(uc_, UC_ARM_REG_R0, &r0);
          return false;
        }
        break;
      }
      // A value past an enum's range is none of its enumerators (and the
      // runtime's code may assume it is one): a log line at an unknown
      // level is logged at debug level, as the runtime logs one; any other
      // call answers 0, as to a value it does not know.
      case LoadedArg::kEnum:
        if ((values[i] >> argument.size) != 0) {
          if (std::string_view(name) == "chreLog") {
            values[i] = CHRE_LOG_DEBUG;
            break;
          }
          uint32_t r0 = 0;
          uc_reg_write(uc_, UC_ARM_REG_R0, &r0);
          return false;
        }
        break;
      case LoadedArg::kInstance:
        if (values[i] > UINT16_MAX || (argument.size == 1 && values[i] == 0)) {
          Fault("%s was given the instance id %u, which no nanoapp has", name,
                static_cast<unsigned>(values[i]));
          return false;
        }
        break;
      case LoadedArg::kRecordIn:
      case LoadedArg::kRecordOut:
        if (!TranslateRecord(call, i)) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

bool Emulator::TranslateRecord(TrampolineCall& call, size_t i) {
  const char* name = call.name;
  const LoadedArgument& argument = call.api->arguments[i];
  const auto address = static_cast<uint32_t>(call.values[i]);
  if (address == 0 && argument.nullable) return true;
  const LoadedRecord& record = *argument.record;
  const bool reading = argument.kind == LoadedArg::kRecordIn;
  if (!(reading ? Readable(address, record.guestSize) : Writable(address, record.guestSize))) {
    Fault("%s was given its %s of %u bytes at 0x%x to %s, beyond the nanoapp's memory", name,
          record.name, static_cast<unsigned>(record.guestSize), static_cast<unsigned>(address),
          reading ? "read" : "write");
    return false;
  }
  if (reading && record.byReference) {
    const char* reason = "it is malformed";
    if (!record.in(*this, address, nullptr, &reason)) {
      Fault("%s was given a %s at 0x%x: %s", name, record.name, static_cast<unsigned>(address),
            reason);
      return false;
    }
    return true;
  }
  if (call.recordCount == 2 || record.hostSize > sizeof(call.records[0])) {
    Fault("%s has more records than the emulated core translates", name);
    return false;
  }
  void* host = call.records[call.recordCount++];
  std::memset(host, 0, sizeof(call.records[0]));
  if (reading) {
    const char* reason = "it is malformed";
    if (!record.in(*this, address, host, &reason)) {
      Fault("%s was given a %s at 0x%x: %s", name, record.name, static_cast<unsigned>(address),
            reason);
      return false;
    }
  } else {
    call.answers[call.answerCount++] = {&record, address, host};
  }
  call.values[i] = reinterpret_cast<uintptr_t>(host);
  return true;
}

bool Emulator::HandleWithoutCall(TrampolineCall& call) {
  const uint64_t* values = call.values;
  uint32_t r0 = 0;
  uint32_t r1 = 0;
  switch (call.api->handling) {
    case LoadedHandling::kCall:
      return false;
    case LoadedHandling::kUnsupported:
      uc_reg_write(uc_, UC_ARM_REG_R0, &r0);
      uc_reg_write(uc_, UC_ARM_REG_R1, &r1);
      return true;
    case LoadedHandling::kForbidden:
      Fault("%s is not offered to loaded nanoapps", call.name);
      return true;
    case LoadedHandling::kStaticInit:
      if (!NanoappLoader::inStaticInitialization()) {
        Fault("%s is offered during static initialisation only", call.name);
        return true;
      }
      return false;
    // The nanoapps' heap is the core's own (the runtime's is out of reach).
    case LoadedHandling::kHeapAlloc:
      r0 = HeapAlloc(static_cast<uint32_t>(values[0]));
      uc_reg_write(uc_, UC_ARM_REG_R0, &r0);
      return true;
    case LoadedHandling::kHeapFree:
      if (!HeapFree(static_cast<uint32_t>(values[0]))) {
        Fault("chreHeapFree was given 0x%x, which chreHeapAlloc did not give",
              static_cast<unsigned>(values[0]));
      }
      return true;
    // The exported table's slots are what loaded code can call.
    case LoadedHandling::kDlsym: {
      const char* symbol = reinterpret_cast<const char*>(uintptr_t{values[1]});
      if (values[0] == NanoappLoader::kExportedSymbolsHandle) {
        r0 = NanoappLoader::exportedSymbolWord(symbol);
      }
      if (r0 == 0) LOGE("dlsym unable to resolve %s", symbol);
      uc_reg_write(uc_, UC_ARM_REG_R0, &r0);
      return true;
    }
  }
  return false;
}

bool Emulator::WrapCallbacks(TrampolineCall& call) {
  for (size_t i = 0; i < call.count; ++i) {
    if (call.api->arguments[i].kind != LoadedArg::kCallback || call.values[i] == 0) continue;
    void* thunk = ThunkFor(static_cast<uint32_t>(call.values[i]));
    if (thunk == nullptr) {
      Fault("%s was given more callbacks than the emulated core keeps (%zu)", call.name, kThunks);
      return false;
    }
    call.values[i] = reinterpret_cast<uintptr_t>(thunk);
  }
  return true;
}

bool Emulator::CallRuntime(TrampolineCall& call) {
  const uint64_t* values = call.values;
  void* function = call.function;
  // The words of the integer arguments, in order.
  uint64_t integers[kMaxLoadedArguments] = {};
  size_t integerCount = 0;
  for (size_t i = 0; i < call.count; ++i) {
    const LoadedArg kind = call.api->arguments[i].kind;
    if (kind != LoadedArg::kFloat && kind != LoadedArg::kDouble)
      integers[integerCount++] = values[i];
  }

  if (call.formatted) {
    const std::string_view which(call.name);
    const char* text = call.text;
    if (which == "chreLog") {
      reinterpret_cast<decltype(&chreLog)>(function)(static_cast<chreLogLevel>(values[0]), "%s",
                                                     text);
    } else if (which == "snprintf") {
      const auto buffer = static_cast<uint32_t>(values[0]);
      const auto bufferSize = static_cast<uint32_t>(values[1]);
      const size_t length = std::strlen(text);
      if (bufferSize != 0) {
        const size_t n = length < bufferSize - 1 ? length : bufferSize - 1;
        std::memcpy(reinterpret_cast<void*>(uintptr_t{buffer}), text, n);
        static_cast<char*>(reinterpret_cast<void*>(uintptr_t{buffer}))[n] = '\0';
      }
      call.answer = length;
    } else if (which == "platform_chreDebugDumpVaLog") {
      CallWithVaList(reinterpret_cast<void (*)(const char*, va_list)>(function), "%s", text);
    } else {
      reinterpret_cast<void (*)(const char*, ...)>(function)("%s", text);
    }
  } else if (call.floating) {
    const std::string_view t(call.pattern);
    const float* floats = call.floats;
    const double* doubles = call.doubles;
    float f = 0;
    double d = 0;
    if (t == "f:f") {
      f = reinterpret_cast<float (*)(float)>(function)(floats[0]);
    } else if (t == "f:ff") {
      f = reinterpret_cast<float (*)(float, float)>(function)(floats[0], floats[1]);
    } else if (t == "f:fi") {
      f = reinterpret_cast<float (*)(float, int)>(function)(floats[0],
                                                            static_cast<int>(integers[0]));
    } else if (t == "i:f") {
      call.answer = static_cast<uint32_t>(reinterpret_cast<long (*)(float)>(function)(floats[0]));
    } else if (t == "d:d") {
      d = reinterpret_cast<double (*)(double)>(function)(doubles[0]);
    } else if (t == "d:dd") {
      d = reinterpret_cast<double (*)(double, double)>(function)(doubles[0], doubles[1]);
    } else if (t == "d:dp") {
      d = reinterpret_cast<double (*)(double, int*)>(function)(doubles[0],
                                                               reinterpret_cast<int*>(integers[0]));
    } else {
      Fault("%s has floating-point arguments the emulated core does not pass", call.name);
      return false;
    }
    std::memcpy(&call.floatAnswer, &f, sizeof(f));
    std::memcpy(&call.doubleAnswer, &d, sizeof(d));
  } else {
    call.answer = CallByWords(function, integers);
  }
  return true;
}

void Emulator::AnswerRecords(TrampolineCall& call) {
  // A false answer leaves them.
  if (call.answerCount == 0 || (call.result == 'b' && (call.answer & 0xFF) == 0)) return;
  UseRoom(kEventRoom, kAnswerRoom);
  for (size_t i = 0; i < call.answerCount; ++i) {
    const TrampolineCall::Answer& answer = call.answers[i];
    const char* reason = "it cannot be written";
    if (!answer.record->out(*this, answer.host, answer.guest, &reason)) {
      LOGE("%s answers false to a loaded nanoapp: %s", call.name, reason);
      call.answer = 0;
    }
  }
}

void Emulator::ReturnAnswer(TrampolineCall& call) {
  uint64_t answer = call.answer;
  uint32_t r0 = 0;
  uint32_t r1 = 0;
  switch (call.result) {
    case 'v':
      return;
    case 'b':
      r0 = (answer & 0xFF) != 0 ? 1 : 0;
      break;
    case 'c':
      r0 = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(answer & 0xFF)));
      break;
    case 'u':
      r0 = static_cast<uint32_t>(answer & 0xFF);
      break;
    case 'i':
      r0 = static_cast<uint32_t>(answer);
      break;
    case 'l':
      r0 = static_cast<uint32_t>(answer);
      r1 = static_cast<uint32_t>(answer >> 32);
      break;
    case 'p':
      if (answer > UINT32_MAX) {
        LOGW("%s answered memory out of the emulated core's reach; the nanoapp gets null",
             call.name);
        answer = 0;
      }
      r0 = static_cast<uint32_t>(answer);
      break;
    case 'f':
      uc_reg_write(uc_, UC_ARM_REG_S0, &call.floatAnswer);
      return;
    case 'd':
      uc_reg_write(uc_, UC_ARM_REG_D0, &call.doubleAnswer);
      return;
  }
  uc_reg_write(uc_, UC_ARM_REG_R0, &r0);
  uc_reg_write(uc_, UC_ARM_REG_R1, &r1);
}

// A call of loaded code into the export page: the export its slot names,
// its arguments read as the call standard lays them out and checked against
// the nanoapp's memory, the records translated, the runtime's function
// called and its answer put where the caller reads it. A step that faults
// the nanoapp or answers in the runtime's stead ends the call.
void Emulator::Trampoline(uint32_t slotAddress) {
  TrampolineCall call;
  if (!ResolveSlot(slotAddress, call)) return;
  if (!ReadArguments(call)) return;
  if (!CheckArguments(call)) return;
  if (HandleWithoutCall(call)) return;
  if (!WrapCallbacks(call)) return;
  if (!CallRuntime(call)) return;
  if (faultRaised_) {  // a callback into the nanoapp faulted
    uc_emu_stop(uc_);
    return;
  }
  AnswerRecords(call);
  ReturnAnswer(call);
}

void* Emulator::ThunkFor(uint32_t guest) {
  for (size_t i = 0; i < kThunks; ++i) {
    if (thunks_[i].guest == guest) return reinterpret_cast<void*>(kThunkEntries[i]);
  }
  for (size_t i = 0; i < kThunks; ++i) {
    if (thunks_[i].guest == 0) {
      thunks_[i].guest = guest;
      return reinterpret_cast<void*>(kThunkEntries[i]);
    }
  }
  return nullptr;
}

void Emulator::CallThunk(size_t index, uint64_t a, uint64_t b) {
  uint32_t guest = 0;
  {
    std::lock_guard lock(mutex_);
    guest = thunks_[index].guest;
  }
  if (guest == 0) {
    LOGW("Callback into a nanoapp that is no longer loaded dropped");
    return;
  }
  const uint32_t words[2] = {static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
  Call(guest, words, 2);
}

uint64_t Emulator::Call(uintptr_t address, const uint32_t* words, size_t count) {
  std::lock_guard lock(mutex_);
  Image* image = ImageAt(address & ~uintptr_t{1});
  if (uc_ == nullptr || image == nullptr) {
    LOGE("Call of loaded code at 0x%zx outside every nanoapp image", static_cast<size_t>(address));
    return 0;
  }
  if (image->faulted) return 0;
  if (depth_ == kMaxNesting) {
    LOGE("Loaded code calls nest deeper than %zu", kMaxNesting);
    return 0;
  }
  uc_context* saved = nullptr;
  uint32_t sp = ramBase_ + static_cast<uint32_t>(kStackTop);
  if (depth_ > 0) {
    uc_context_alloc(uc_, &saved);
    uc_context_save(uc_, saved);
    uc_reg_read(uc_, UC_ARM_REG_SP, &sp);
    sp = (sp - 64) & ~7u;
  }
  const uint32_t sentinel = ramBase_ + static_cast<uint32_t>(kStackTop);
  const uint32_t lr = sentinel | 1;
  // Arguments past the fourth go on the stack.
  if (count > 4) {
    sp -= static_cast<uint32_t>(((count - 4) * 4 + 7) & ~size_t{7});
    std::memcpy(reinterpret_cast<void*>(uintptr_t{sp}), words + 4, (count - 4) * 4);
  }
  static constexpr int kArgumentRegisters[4] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,
                                                UC_ARM_REG_R3};
  for (size_t i = 0; i < 4; ++i) {
    uint32_t value = i < count ? words[i] : 0;
    uc_reg_write(uc_, kArgumentRegisters[i], &value);
  }
  uc_reg_write(uc_, UC_ARM_REG_SP, &sp);
  uc_reg_write(uc_, UC_ARM_REG_LR, &lr);

  Image* outer = running_;
  running_ = image;
  ++depth_;
  const bool outerFault = faultRaised_;
  faultRaised_ = false;
  if (depth_ == 1 && timeLimit_.count() > 0) {
    std::lock_guard time_lock(time_->mutex);
    time_->timedOut = false;
    time_->deadline = std::chrono::steady_clock::now() + timeLimit_;
    time_->changed.notify_one();
  }
  const uc_err err = uc_emu_start(uc_, address | 1, sentinel, 0, budget_);
  bool timedOut = false;
  {
    std::lock_guard time_lock(time_->mutex);
    timedOut = time_->timedOut;
    if (depth_ == 1) {
      time_->deadline = std::chrono::steady_clock::time_point::max();
      time_->timedOut = false;
      time_->changed.notify_one();
    }
  }
  --depth_;
  uint32_t pc = 0;
  uint32_t r0 = 0;
  uint32_t r1 = 0;
  uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
  uc_reg_read(uc_, UC_ARM_REG_R0, &r0);
  uc_reg_read(uc_, UC_ARM_REG_R1, &r1);
  bool faulted = faultRaised_;
  if (!faulted && err != UC_ERR_OK) {
    LOGE("Loaded nanoapp faulted at pc 0x%x (image offset 0x%x): %s; it is stopped",
         static_cast<unsigned>(pc), static_cast<unsigned>(pc - image->base), uc_strerror(err));
    faulted = true;
  } else if (!faulted && (pc & ~1u) != sentinel && timedOut) {
    LOGE(
        "Loaded nanoapp ran past its time limit of %llu ms at pc 0x%x (image offset 0x%x); it is "
        "stopped",
        static_cast<unsigned long long>(timeLimit_.count() / 1000), static_cast<unsigned>(pc),
        static_cast<unsigned>(pc - image->base));
    faulted = true;
  } else if (!faulted && (pc & ~1u) != sentinel) {
    LOGE(
        "Loaded nanoapp ran past its budget of %llu instructions at pc 0x%x (image offset 0x%x); "
        "it is stopped",
        static_cast<unsigned long long>(budget_), static_cast<unsigned>(pc),
        static_cast<unsigned>(pc - image->base));
    faulted = true;
  }
  if (faulted) image->faulted = true;
  running_ = outer;
  faultRaised_ = outerFault || (faulted && depth_ > 0);
  if (saved != nullptr) {
    uc_context_restore(uc_, saved);
    uc_context_free(saved);
  }
  if (faulted) return 0;
  return uint64_t{r0} | uint64_t{r1} << 32;
}

bool Emulator::EventData(uint16_t eventType, const void* data, const void** guest) {
  *guest = data;
  if (data == nullptr) return true;
  std::lock_guard lock(mutex_);
  const auto address = reinterpret_cast<uintptr_t>(data);
  // The loaded nanoapps' own memory (an event one of them sent) as it is.
  const bool inImage = address <= UINT32_MAX && [&] {
    for (const auto& image : images_) {
      if (image.end != 0 && address >= image.base && address < image.limit) return true;
    }
    return heap_ != nullptr && address >= heapBase_ && address < uint64_t{heapBase_} + kHeapSize;
  }();
  if (inImage) return true;
  const LoadedEvent* kind = findLoadedEvent(eventType);
  uint32_t copy = 0;
  UseRoom(0, kEventRoom);
  if (kind != nullptr && kind->translate(*this, eventType, data, &copy)) {
    *guest = reinterpret_cast<const void*>(uintptr_t{copy});
    return true;
  }
  *guest = nullptr;
  // One line per event kind.
  for (size_t i = 0; i < undeliveredCount_; ++i) {
    if (undelivered_[i] == eventType) return false;
  }
  if (undeliveredCount_ < undelivered_.size()) undelivered_[undeliveredCount_++] = eventType;
  if (kind == nullptr) {
    LOGW(
        "Events of type 0x%04x are not delivered to loaded nanoapps: their data has no layout "
        "for the emulated core",
        static_cast<unsigned>(eventType));
  } else {
    LOGW(
        "An event of type 0x%04x (%s) was not delivered to a loaded nanoapp: its data does not "
        "fit the emulated core's %zu bytes",
        static_cast<unsigned>(eventType), kind->name, kEventRoom);
  }
  return false;
}

}  // namespace

bool enableLoadedCodeEmulation(const LoadedCodeEmulationLimits& limits) {
  return gEmulator.Enable(limits);
}

bool emulatingLoadedCode() { return gEmulator.enabled(); }

uint64_t emulateLoadedCall(uintptr_t address, const uint32_t* words, size_t count) {
  return gEmulator.Call(address, words, count);
}

bool loadedCodeFaulted(uintptr_t address) { return gEmulator.Faulted(address); }

bool loadedCodeEventData(uint16_t eventType, const void* data, const void** guestData) {
  if (!gEmulator.enabled()) {
    *guestData = data;
    return true;
  }
  return gEmulator.EventData(eventType, data, guestData);
}

void emulatorNoteImage(uintptr_t base, size_t span) { gEmulator.NoteImage(base, span); }

void emulatorForgetImage(uintptr_t base) { gEmulator.ForgetImage(base); }

}  // namespace chre
