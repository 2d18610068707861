#pragma once

namespace chre {

// One pause of a spin-wait: tells the core that it waits on memory another
// thread writes (no instruction where the target has none).
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace chre
