#include "hostsim/interrupts.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "cmsis_core.h"

VekSimCoreRegisters vek_sim_core;

namespace hostsim {
namespace {

std::recursive_mutex& MaskMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

thread_local int t_mask_depth = 0;
thread_local int t_irq_depth = 0;
thread_local bool t_primask = false;
thread_local uint32_t t_ipsr = 0;

// Priority masking (see the header). No level: the value above every
// priority.
constexpr uint32_t kNoLevel = 0x100;
std::atomic<bool> g_priority_masking{false};
// Masks of this thread that hold off every interrupt, masks from a level
// (and the level), and the priority of the handler it runs (kNoLevel: none).
thread_local int t_full_masks = 0;
thread_local int t_level_masks = 0;
thread_local uint32_t t_mask_level = kNoLevel;
thread_local uint32_t t_active_priority = kNoLevel;
// This thread runs a handler that pre-empted the mask holder: it masks
// without the mask lock.
thread_local bool t_preempting = false;
// The priority from which the thread holding the mask lock holds off
// interrupts (0: every one). Published by the holder while it holds the
// lock; 0 while the lock changes hands.
std::atomic<uint32_t> g_holder_masks_from{0};

// The level the holder holds off from: its masks' and its running
// handler's; holding the lock for neither (dispatching between handlers),
// every interrupt.
uint32_t MaskedFrom() {
  if (t_full_masks > 0) return 0;
  uint32_t from = t_active_priority;
  if (t_level_masks > 0 && t_mask_level < from) from = t_mask_level;
  return from == kNoLevel ? 0 : from;
}

// The holder publishes its level (mask lock held).
void PublishMaskLevel() { g_holder_masks_from.store(MaskedFrom(), std::memory_order_seq_cst); }

// A raiser waits for its interrupt to be taken by a masking thread at most
// this long (wall time): longer, that core spins masked (a fault under
// test), and on the device time passes meanwhile.
constexpr std::chrono::milliseconds kLongestTakenWait(500);

void Releasing() { g_holder_masks_from.store(0, std::memory_order_seq_cst); }

std::array<std::atomic<IrqHandler>, VEK_NVIC_IRQ_COUNT>& Handlers() {
  static std::array<std::atomic<IrqHandler>, VEK_NVIC_IRQ_COUNT> handlers{};
  return handlers;
}

uint32_t* Word(volatile uint32_t* reg) { return const_cast<uint32_t*>(reg); }

void SetBit(volatile uint32_t* bank, int irq) {
  __atomic_fetch_or(Word(&bank[irq >> 5]), 1u << (irq & 31), __ATOMIC_SEQ_CST);
}
void ClearBit(volatile uint32_t* bank, int irq) {
  __atomic_fetch_and(Word(&bank[irq >> 5]), ~(1u << (irq & 31)), __ATOMIC_SEQ_CST);
}
bool TestBit(volatile uint32_t* bank, int irq) {
  return (__atomic_load_n(Word(&bank[irq >> 5]), __ATOMIC_SEQ_CST) >> (irq & 31)) & 1u;
}

constexpr int kIrqWords = (VEK_NVIC_IRQ_COUNT + 31) / 32;

uint32_t LoadWord(volatile uint32_t* bank, int word) {
  return __atomic_load_n(Word(&bank[word]), __ATOMIC_SEQ_CST);
}

// The lines of `word` that are pending and enabled.
uint32_t PendingEnabled(int word) {
  uint32_t bits = LoadWord(NVIC->ISPR, word) & LoadWord(NVIC->ISER, word);
  if (word == kIrqWords - 1 && VEK_NVIC_IRQ_COUNT % 32 != 0)
    bits &= (1u << (VEK_NVIC_IRQ_COUNT % 32)) - 1u;
  return bits;
}

bool AnyPendingEnabled() {
  for (int word = 0; word < kIrqWords; ++word) {
    if (PendingEnabled(word) != 0) return true;
  }
  return false;
}

// The pending, enabled interrupt to run next (the most urgent priority, the
// lowest line among equals), or -1. Found from the pending and enabled
// banks a word at a time.
int NextIrq() {
  int best = -1;
  for (int word = 0; word < kIrqWords; ++word) {
    for (uint32_t bits = PendingEnabled(word); bits != 0; bits &= bits - 1u) {
      const int irq = word * 32 + __builtin_ctz(bits);
      if (best < 0 || NVIC->IPR[irq] < NVIC->IPR[best]) best = irq;
    }
  }
  return best;
}

bool CheckIrq(int irq) { return irq >= 0 && irq < VEK_NVIC_IRQ_COUNT; }

// Raisers waiting for their interrupt to be taken by another thread, and
// how many there are (a handler that ends wakes them only when there are).
std::atomic<int> g_taken_waiters{0};
std::mutex& TakenMutex() {
  static std::mutex mutex;
  return mutex;
}
std::condition_variable& TakenChanged() {
  static std::condition_variable changed;
  return changed;
}

// The interrupt is no longer the raiser's to wait for: its handler has run,
// or it was disabled and stays pending.
bool Taken(int irq) {
  return !TestBit(NVIC->ISER, irq) || (!TestBit(NVIC->ISPR, irq) && !TestBit(NVIC->IABR, irq));
}

void NotifyTaken() {
  if (g_taken_waiters.load(std::memory_order_seq_cst) > 0) {
    { std::lock_guard taken(TakenMutex()); }
    TakenChanged().notify_all();
  }
}

// Runs the handler of `irq`, taken from pending to active.
void RunHandler(int irq) {
  SetBit(NVIC->IABR, irq);
  IrqHandler handler = Handlers()[irq].load();
  const uint32_t saved_ipsr = t_ipsr;
  const uint32_t saved_priority = t_active_priority;
  t_ipsr = 16u + static_cast<uint32_t>(irq);
  t_active_priority = NVIC->IPR[irq];
  ++t_irq_depth;
  if (!t_preempting) PublishMaskLevel();
  if (handler != nullptr) handler();
  --t_irq_depth;
  t_active_priority = saved_priority;
  if (!t_preempting) PublishMaskLevel();
  t_ipsr = saved_ipsr;
  ClearBit(NVIC->IABR, irq);
  NotifyTaken();
}

// Runs the pending, enabled interrupts (mask lock held).
void DispatchLocked() {
  ++t_mask_depth;
  for (;;) {
    int irq = NextIrq();
    if (irq < 0) break;
    // Active before it stops being pending: a raiser waiting for its
    // interrupt to be taken (Taken()) must never see it as neither, or it
    // goes on while the handler has yet to run.
    SetBit(NVIC->IABR, irq);
    ClearBit(NVIC->ISPR, irq);
    RunHandler(irq);
  }
  --t_mask_depth;
}

// Runs `irq` at once when it pre-empts the thread holding the mask lock;
// true when it ran (or another thread took it meanwhile).
bool TryPreempt(int irq) {
  if (!g_priority_masking.load(std::memory_order_seq_cst)) return false;
  if (NVIC->IPR[irq] >= g_holder_masks_from.load(std::memory_order_seq_cst)) return false;
  static std::mutex preempting;  // pre-empting handlers do not run concurrently
  std::lock_guard lock(preempting);
  const uint32_t bit = 1u << (irq & 31);
  if ((__atomic_fetch_and(Word(&NVIC->ISPR[irq >> 5]), ~bit, __ATOMIC_SEQ_CST) & bit) == 0)
    return true;
  const bool saved = t_preempting;
  t_preempting = true;
  ++t_mask_depth;
  RunHandler(irq);
  --t_mask_depth;
  t_preempting = saved;
  return true;
}

}  // namespace

void SetIrqHandler(int irq, IrqHandler handler) {
  if (CheckIrq(irq)) Handlers()[irq].store(handler);
}

IrqHandler GetIrqHandler(int irq) { return CheckIrq(irq) ? Handlers()[irq].load() : nullptr; }

void MaskInterrupts(uint32_t from_priority) {
  if (!t_preempting) {
    MaskMutex().lock();
  }
  ++t_mask_depth;
  if (from_priority == 0) {
    ++t_full_masks;
  } else {
    ++t_level_masks;
    t_mask_level = from_priority;
  }
  if (!t_preempting) PublishMaskLevel();
}

void UnmaskInterrupts(uint32_t from_priority) {
  if (from_priority == 0) {
    --t_full_masks;
  } else {
    --t_level_masks;
  }
  --t_mask_depth;
  if (t_preempting) return;
  if (t_mask_depth == 0) {
    Releasing();
  } else {
    PublishMaskLevel();
  }
  MaskMutex().unlock();
  if (t_mask_depth == 0) DispatchPending();
}

void SetPriorityMasking(bool on) { g_priority_masking.store(on, std::memory_order_seq_cst); }

bool InterruptsMaskedByThisThread() { return t_mask_depth > 0; }

bool InInterruptContext() { return t_irq_depth > 0; }

void DispatchPending() {
  if (t_mask_depth > 0) return;  // runs when this thread unmasks
  // Nothing pending: nothing to take the mask for. An interrupt raised
  // after this look is dispatched by its raiser.
  if (!AnyPendingEnabled()) return;
  std::lock_guard lock(MaskMutex());
  PublishMaskLevel();
  DispatchLocked();
  Releasing();
}

void RaiseIrq(int irq) {
  if (!CheckIrq(irq)) return;
  SetBit(NVIC->ISPR, irq);
  // A disabled interrupt only stays pending (enabling it dispatches it), so
  // its raiser must not wait for a core that has interrupts masked: that
  // core may be asleep until time passes, and time may be the raiser.
  if (!TestBit(NVIC->ISER, irq)) return;
  if (t_mask_depth > 0) return;  // runs when this thread unmasks
  // The raiser goes on once its interrupt has been taken: on this thread
  // when no thread masks interrupts, else by the masking thread when it
  // unmasks. It never waits for the mask itself: the masking thread may be
  // a core asleep until an interrupt is pending, which takes it on waking
  // and masks again at once, so a raiser queued on the mask would wait for
  // whatever next wakes that core.
  const auto raised = std::chrono::steady_clock::now();
  for (;;) {
    if (MaskMutex().try_lock()) {
      PublishMaskLevel();
      DispatchLocked();
      Releasing();
      MaskMutex().unlock();
      return;
    }
    if (TryPreempt(irq)) return;
    // Stays pending until that thread unmasks.
    if (std::chrono::steady_clock::now() - raised > kLongestTakenWait) return;
    g_taken_waiters.fetch_add(1, std::memory_order_seq_cst);
    bool taken;
    {
      std::unique_lock lock(TakenMutex());
      // Woken when a handler ends; the bounded wait retries the mask for an
      // interrupt that went pending while the last dispatcher was leaving.
      taken =
          TakenChanged().wait_for(lock, std::chrono::milliseconds(1), [&] { return Taken(irq); });
    }
    g_taken_waiters.fetch_sub(1, std::memory_order_seq_cst);
    if (taken) return;
  }
}

void ResetInterrupts() {
  std::lock_guard lock(MaskMutex());
  g_priority_masking.store(false, std::memory_order_seq_cst);
  for (auto& h : Handlers()) h.store(nullptr);
  for (int i = 0; i < 16; ++i) {
    NVIC->ISER[i] = 0;
    NVIC->ISPR[i] = 0;
    NVIC->IABR[i] = 0;
  }
  for (auto& p : NVIC->IPR) p = 0;
}

namespace internal {
void EnterInterrupt() {
  MaskInterrupts();
  ++t_irq_depth;
}
void ExitInterrupt() {
  --t_irq_depth;
  UnmaskInterrupts();
}
}  // namespace internal

}  // namespace hostsim

extern "C" {

void vek_sim_core_Reset(void) {
  std::lock_guard lock(hostsim::MaskMutex());
  std::memset(static_cast<void*>(&vek_sim_core), 0, sizeof(vek_sim_core));
  // Sixteen MPU regions.
  vek_sim_core.mpu.TYPE = 16u << MPU_TYPE_DREGION_Pos;
}

void NVIC_EnableIRQ(IRQn_Type irq) {
  if (!hostsim::CheckIrq(irq)) return;
  hostsim::SetBit(NVIC->ISER, irq);
  hostsim::DispatchPending();
}

void NVIC_DisableIRQ(IRQn_Type irq) {
  if (hostsim::CheckIrq(irq)) hostsim::ClearBit(NVIC->ISER, irq);
}

void NVIC_SetPendingIRQ(IRQn_Type irq) { hostsim::RaiseIrq(irq); }

void NVIC_ClearPendingIRQ(IRQn_Type irq) {
  if (hostsim::CheckIrq(irq)) hostsim::ClearBit(NVIC->ISPR, irq);
}

void __disable_irq(void) {
  if (!hostsim::t_primask) {
    hostsim::t_primask = true;
    hostsim::MaskInterrupts();
  }
}

void __enable_irq(void) {
  if (hostsim::t_primask) {
    hostsim::t_primask = false;
    hostsim::UnmaskInterrupts();
  }
}

uint32_t __get_PRIMASK(void) { return hostsim::t_primask ? 1u : 0u; }

uint32_t __get_IPSR(void) { return hostsim::t_ipsr; }

}  // extern "C"
