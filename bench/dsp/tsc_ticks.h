// Time-stamp-counter ticks (reference cycles on x86; the steady clock's
// ticks elsewhere) for the voice DSP benchmarks' per-operation counters.
#ifndef BENCH_DSP_TSC_TICKS_H
#define BENCH_DSP_TSC_TICKS_H

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
static inline uint64_t Ticks() { return __rdtsc(); }
#else
#include <chrono>
static inline uint64_t Ticks() {
  return (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count();
}
#endif

#endif  // BENCH_DSP_TSC_TICKS_H
