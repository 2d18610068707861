#pragma once

// The car crash nanoapp's configuration: one per client (the direct client's
// wins while it holds one), read by every part of the nanoapp when used, so
// a new configuration takes effect on the next read.

#include "carcrash.pb.h"

namespace carcrash {

// The sizes the system configuration may lower but never raise: the memory
// a host setting may make the nanoapp take from the system heap, and the
// buffer every outgoing message is encoded into.
inline constexpr uint32_t kDefaultHeapFallbackLimitBytes = 102400;
inline constexpr uint32_t kDefaultMessageBufferBytes = 63488;

// The message defaults.
carcrash_CarCrashConfig DefaultConfig();
// The defaults of a configuration that no client set: sensors at 5 ms.
carcrash_CarCrashConfig ResetConfig();

class ConfigManager {
 public:
  ConfigManager();

  const carcrash_CarCrashConfig& getActiveConfig() const {
    return has_direct_ ? direct_ : indirect_;
  }
  void SetDirect(const carcrash_CarCrashConfig& config);
  void ResetDirect();
  void SetIndirect(const carcrash_CarCrashConfig& config);
  void ResetIndirect();

 private:
  bool has_direct_ = false;
  carcrash_CarCrashConfig direct_;
  carcrash_CarCrashConfig indirect_;
};

// The active configuration (the manager must exist).
const carcrash_CarCrashConfig& GetConfig();

// Host-set sizes, capped at their defaults.
uint32_t HeapFallbackLimit();
uint32_t MessageBufferBytes();

}  // namespace carcrash
