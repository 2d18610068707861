#pragma once

// CPU frequency scaling: the CPU runs in its low-power mode (96 MHz) unless
// a named client holds a vote for the high-performance mode (250 MHz). The
// time spent boosted adds up in the metric "time_boosted" (seconds) of the
// group "cpu_dvfs".

#include <array>
#include <cstdint>
#include <optional>

#include "pw_sync/interrupt_spin_lock.h"
#include "pw_sync/mutex.h"
#include "pw_sync/virtual_basic_lockable.h"

namespace vek::hardware::ambiq::apollo5 {

class CpuDvfsManager {
 public:
  static constexpr uint32_t kMaxNumClients = 32;

  CpuDvfsManager() = default;
  CpuDvfsManager(const CpuDvfsManager&) = delete;
  CpuDvfsManager& operator=(const CpuDvfsManager&) = delete;

  // The index of a new client; 32 clients at most.
  uint32_t RegisterClient(const char* name);
  // Task context only.
  void AcquireBoost(uint32_t index);
  void ReleaseBoost(uint32_t index);

  uint32_t ActiveClientMask();
  uint32_t AllocatedClientMask();
  const char* ClientName(uint32_t index);
  // Seconds spent boosted so far.
  float TimeBoosted();

 private:
  uint32_t allocated_clients_mask_ = 0;
  uint32_t active_clients_mask_ = 0;
  std::array<const char*, kMaxNumClients> client_names_{};
  std::optional<uint64_t> boost_start_;  // steady-clock ticks
  float time_boosted_ = 0.0f;
  pw::sync::Mutex mutex_;
  pw::sync::InterruptSpinLock lock_;
};

// A vote for the high-performance mode: held while locked (nested locks count).
class CpuDvfsClient final : public pw::sync::VirtualBasicLockable {
 public:
  CpuDvfsClient(const char* name, CpuDvfsManager& manager);

  uint32_t index() const { return index_; }

 private:
  void DoLockOperation(Operation operation) override;

  const char* name_;
  CpuDvfsManager& manager_;
  uint32_t index_;
  uint32_t hold_count_ = 0;
  pw::sync::Mutex mutex_;
};

}  // namespace vek::hardware::ambiq::apollo5
