#pragma once

// Shared types of the optical front end: sensor types and their sets,
// acquisition modes, the interrupt status, per-type sampling configurations,
// the fixed-size signal dispatcher, and the front end's metric groups.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "pw_function/function.h"
#include "pw_metric/metric.h"

namespace vek::sensors::afe::ti {

enum class SensorType : uint8_t {
  kPpg = 0,
  kPpgController = 1,
  kEcg = 2,
  kEcgLeadDetector = 3,
  kGsr = 4,
  kBia = 5,
  kEmg = 6,
  kEi = 7,
};
inline constexpr size_t kSensorTypeCount = 8;

constexpr uint8_t SensorBit(SensorType type) {
  return static_cast<uint8_t>(1u << static_cast<uint8_t>(type));
}
constexpr size_t Index(SensorType type) { return static_cast<size_t>(type); }

// A set of sensor types (bit n = type n).
using SensorMask = uint8_t;

enum class AcquisitionMode : uint8_t {
  kOptical = 1,
  kMixed = 2,
};

// Mode 2 when the set holds ECG, EMG or EI.
constexpr AcquisitionMode EffectiveAcquisitionMode(SensorMask mask) {
  return (mask & (SensorBit(SensorType::kEcg) | SensorBit(SensorType::kEmg) |
                  SensorBit(SensorType::kEi))) != 0
             ? AcquisitionMode::kMixed
             : AcquisitionMode::kOptical;
}

struct InterruptStatus {
  uint8_t fifo_ready = 0;
  uint8_t fifo_overflow = 0;
  uint8_t ac_lead_on = 0;
  uint8_t status_bit6 = 0;
};

struct SensorSamplingConfig {
  int64_t sampling_period_ns = 0;
  int64_t batch_period_ns = 0;
  uint8_t fifo_words_per_frame = 0;
  uint8_t time_slots_per_frame = 0;

  bool operator==(const SensorSamplingConfig&) const = default;
};

class SamplingConfigRegistry {
 public:
  void Enable(SensorType type, bool on) {
    if (on) {
      enabled_ |= SensorBit(type);
    } else {
      enabled_ &= static_cast<SensorMask>(~SensorBit(type));
    }
  }
  bool IsEnabled(SensorType type) const { return (enabled_ & SensorBit(type)) != 0; }
  SensorMask enabled() const { return enabled_; }

  SensorSamplingConfig& config(SensorType type) { return configs_[Index(type)]; }
  const SensorSamplingConfig& config(SensorType type) const { return configs_[Index(type)]; }

  uint64_t enforced_sampling_period_ns() const { return enforced_period_ns_; }
  void set_enforced_sampling_period_ns(uint64_t ns) { enforced_period_ns_ = ns; }

 private:
  SensorMask enabled_ = 0;
  std::array<SensorSamplingConfig, kSensorTypeCount> configs_{};
  uint64_t enforced_period_ns_ = 0;
};

// A fixed table of callbacks signalled synchronously in slot order.
template <size_t kSlots, typename... Args>
class SignalSlotDispatcher {
 public:
  using Slot = pw::Function<void(Args...)>;
  using Handle = size_t;
  static constexpr Handle kNoSlot = kSlots;

  // The first empty slot's handle, or kNoSlot when all are taken.
  Handle RegisterSlot(Slot&& slot) {
    for (size_t i = 0; i < kSlots; ++i) {
      if (!slots_[i]) {
        slots_[i] = std::move(slot);
        ++count_;
        return i;
      }
    }
    return kNoSlot;
  }
  void UnregisterSlot(Handle handle) {
    if (handle >= kSlots || !slots_[handle]) return;
    slots_[handle] = nullptr;
    --count_;
  }
  void Signal(Args... args) {
    for (Slot& slot : slots_) {
      if (slot) slot(args...);
    }
  }
  uint32_t count() const { return count_; }

 private:
  std::array<Slot, kSlots> slots_{};
  uint32_t count_ = 0;
};

// Sleeps of the front end's driver (chip reset, presence retries, the
// self-test window). Tests install a hook in place of the real sleep; the
// hook gets the duration in ns.
using SleepHook = pw::Function<void(uint64_t ns)>;
void AfeSleepNs(uint64_t ns);
// `hook` must outlive its installation; null restores the real sleep.
void SetAfeSleepHook(SleepHook* hook);

// The value of a metric of one of the front end's groups (0 when absent).
uint32_t AfeMetricValue(const pw::metric::Group& group, const char* name);

// The front end's metric groups, created on first use and registered
// globally.
pw::metric::Group& AfeMetrics();
pw::metric::Group& PpgMetrics();
pw::metric::Group& ClcMetrics();

// A counter of one of the groups, created with its group on first use.
#define VEK_AFE_COUNTER(group_fn, variable, name) \
  static ::pw::metric::TypedMetric<uint32_t> variable(name, 0u, group_fn())

}  // namespace vek::sensors::afe::ti
