// The SIMD forms the core's kernels may take: on x86 (64- and 32-bit) the
// kernels carry SSE2, AVX2 and (the FFT's) AVX-512 bodies compiled with
// function-level targets and pick one once from what the processor has;
// elsewhere, and with VX_SIMD_PORTABLE, only the plain loops exist.
// VX_SIMD_MAX_SSE2 stops at SSE2 and VX_SIMD_MAX_AVX2 at AVX2 (the core's
// tests run those ways too, to check every road). A process may also cap the
// form at run time (vx_simd_cap), so one test binary can set every road's
// outputs beside the plain loops'.
#ifndef VX_SIMD_H
#define VX_SIMD_H

#include <atomic>

// The widest form the kernels may take from now on (0 the plain loops only);
// returns the cap it replaces. The kernels pick their form at each call.
inline std::atomic<int>& vx_simd_cap_word() {
  static std::atomic<int> cap{3};
  return cap;
}
inline int vx_simd_cap(int level) {
  return vx_simd_cap_word().exchange(level < 0 ? 0 : level, std::memory_order_relaxed);
}

#if !defined(VX_SIMD_PORTABLE) && (defined(__x86_64__) || defined(__i386__))
#define VX_SIMD_X86 1

// The widest form the processor runs, within the cap: 3 AVX-512 (F, BW, DQ
// and VL), 2 AVX2, 1 SSE2, 0 none.
inline int vx_simd_level() {
  static const int kLevel = [] {
    __builtin_cpu_init();
#if !defined(VX_SIMD_MAX_SSE2) && !defined(VX_SIMD_MAX_AVX2)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")) {
      return 3;
    }
#endif
#if !defined(VX_SIMD_MAX_SSE2)
    if (__builtin_cpu_supports("avx2")) return 2;
#endif
    return __builtin_cpu_supports("sse2") ? 1 : 0;
  }();
  const int cap = vx_simd_cap_word().load(std::memory_order_relaxed);
  return kLevel < cap ? kLevel : cap;
}
#endif

#endif  // VX_SIMD_H
