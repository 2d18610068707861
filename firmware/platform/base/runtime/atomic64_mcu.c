// The 64-bit atomic operations the compiler calls on the Cortex-M55, which
// has no 64-bit exclusive load and store: each runs with interrupts masked
// (one core, so that makes it atomic). The memory order argument is met by
// the barriers around the masked section.
#include <stdbool.h>
#include <stdint.h>
#include <string.h>

// Returns the interrupt mask as it was before cpsid, so Unmask can put it back instead of always
// enabling interrupts. Needs privileged mode, since the core ignores cpsid in unprivileged code.
static inline uint32_t Mask(void) {
  uint32_t primask;
  __asm__ volatile("mrs %0, primask\n cpsid i" : "=r"(primask)::"memory");
  __asm__ volatile("dmb" ::: "memory");
  return primask;
}

// Restores the saved mask: a caller that had already masked interrupts (primask 1) stays masked
// afterwards. The dmb comes first so the section's accesses are ordered before an interrupt can
// run.
static inline void Unmask(uint32_t primask) {
  __asm__ volatile("dmb" ::: "memory");
  __asm__ volatile("msr primask, %0" ::"r"(primask) : "memory");
}

// A 64-bit value spans two words, and an interrupt between them could mix halves: a count going
// from 0xFFFFFFFF to 0x100000000 might read as 0x1FFFFFFFF.
uint64_t __atomic_load_8(const volatile void* ptr, int order) {
  (void)order;
  uint32_t saved = Mask();
  uint64_t value = *(const volatile uint64_t*)ptr;
  Unmask(saved);
  return value;
}

void __atomic_store_8(volatile void* ptr, uint64_t value, int order) {
  (void)order;
  uint32_t saved = Mask();
  *(volatile uint64_t*)ptr = value;
  Unmask(saved);
}

uint64_t __atomic_exchange_8(volatile void* ptr, uint64_t value, int order) {
  (void)order;
  uint32_t saved = Mask();
  uint64_t old = *(volatile uint64_t*)ptr;
  *(volatile uint64_t*)ptr = value;
  Unmask(saved);
  return old;
}

// The comparison and the store share one masked section. With 5 stored, expected 5 and desired 9,
// it stores 9 and returns true; with 7 stored, it leaves that and returns false. `weak` changes
// nothing: it fails only when the values differ.
bool __atomic_compare_exchange_8(volatile void* ptr, void* expected, uint64_t desired, bool weak,
                                 int success_order, int failure_order) {
  (void)weak;
  (void)success_order;
  (void)failure_order;
  uint32_t saved = Mask();
  uint64_t current = *(volatile uint64_t*)ptr;
  uint64_t wanted;
  memcpy(&wanted, expected, sizeof(wanted));
  bool equal = current == wanted;
  if (equal) {
    *(volatile uint64_t*)ptr = desired;
  } else {
    // Gives a retry loop the value to compare next time without another load.
    memcpy(expected, &current, sizeof(current));
  }
  Unmask(saved);
  return equal;
}

// Defines two functions that store the same result but return different values: from 10, sub with
// 3 stores 7, and fetch_sub returns 10 while sub_fetch returns 7.
#define VEK_ATOMIC_FETCH_OP(name, op)                                                 \
  uint64_t __atomic_fetch_##name##_8(volatile void* ptr, uint64_t value, int order) { \
    (void)order;                                                                      \
    uint32_t saved = Mask();                                                          \
    uint64_t old = *(volatile uint64_t*)ptr;                                          \
    *(volatile uint64_t*)ptr = old op value;                                          \
    Unmask(saved);                                                                    \
    return old;                                                                       \
  }                                                                                   \
  uint64_t __atomic_##name##_fetch_8(volatile void* ptr, uint64_t value, int order) { \
    (void)order;                                                                      \
    uint32_t saved = Mask();                                                          \
    uint64_t result = *(volatile uint64_t*)ptr op value;                              \
    *(volatile uint64_t*)ptr = result;                                                \
    Unmask(saved);                                                                    \
    return result;                                                                    \
  }

// Unsigned arithmetic wraps modulo 2^64, so signed operands work too: adding -1 arrives as 2^64 -
// 1 and lowers the value by one.
VEK_ATOMIC_FETCH_OP(add, +)
VEK_ATOMIC_FETCH_OP(sub, -)
VEK_ATOMIC_FETCH_OP(and, &)
VEK_ATOMIC_FETCH_OP(or, |)
VEK_ATOMIC_FETCH_OP(xor, ^)
