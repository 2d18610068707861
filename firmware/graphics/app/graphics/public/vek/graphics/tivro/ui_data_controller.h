#pragma once

// Moves the UI data service's values into one engine's trove. Each
// `VEKOstelContext` owns one: `InitTrove` writes every readable value on the
// first frame (and after a de-offload), `UpdateTrove` on every other frame
// writes only the values that changed, and only as often as the active
// apps' render triggers allow (time keys every minimum time period, data
// keys every minimum data period; a tilt forces both). A value the engine
// refuses stays uncached and is written again at the next due frame. The
// clock-hand angles are derived from the time keys whenever those are
// written. Render thread only.

#include <array>
#include <cstdint>
#include <optional>

#include "glue/glue_types.h"
#include "vek/mf_services/uidata/data_bindings.h"

namespace vek::graphics {

using mf_services::uidata::DataBindingSnapshot;
using mf_services::uidata::kTroveBindings;

// Trove value types the controller writes.
inline constexpr uint8_t pruliTroveValueTypeUint64 = 5;
inline constexpr uint8_t pruliTroveValueTypeFloat = 6;

// One value as the trove takes it: a float or an unsigned 64-bit number, and
// the snapshot's wall-clock second.
struct TroveValue {
  union {
    float f;
    uint64_t u;
  } value{};
  int64_t timestamp = 0;
  uint8_t type = 0;
};

// Reads snapshot properties as trove values.
class TivroBindingResolver {
 public:
  explicit TivroBindingResolver(const DataBindingSnapshot& snapshot) : resolver_(snapshot) {}
  // The property of `key` with the epoch second (key 37) as its timestamp;
  // false when either is missing or the property is not a number.
  bool getProperty(uint16_t key, TroveValue* out) const;

 private:
  mf_services::uidata::BindingResolver resolver_;
};

class UiDataController {
 public:
  static constexpr uint16_t kPropertyCount = mf_services::uidata::BindingResolver::kPropertyCount;
  // Keys 0, 1, 2, 17 and 29: the time keys; the others are data keys.
  static constexpr uint32_t kTimeKeyMask = 0x20020007;
  static constexpr bool IsTimeKey(uint16_t key) {
    return key < 30 && ((kTimeKeyMask >> key) & 1u) != 0;
  }

  // Where snapshots come from (the image's UI data service); null: an
  // empty snapshot.
  using SnapshotSource = DataBindingSnapshot (*)();
  explicit UiDataController(SnapshotSource source = nullptr);

  // Forgets every written value.
  void InitMetrics();
  void InitTrove(gluecontext* glue);
  void UpdateTrove(gluecontext* glue);
  void UpdateDerivedTimeMetrics();

  // Writes one value under the key's trove name; the engine's result (0, 13
  // for a name the face may not use, another error), -1 for another type.
  int SetTroveValue(uint16_t key, const TroveValue& value);
  static bool TroveValueEqual(const TroveValue& a, const TroveValue& b);
  static bool ShouldUpdateTimeMetric(uint16_t key, const TroveValue& value,
                                     const std::optional<TroveValue>& cached, bool force);

  const std::optional<TroveValue>& cached(uint16_t key) const { return cache_[key]; }

 private:
  void TakeSnapshot() { snapshot_ = source_(); }

  SnapshotSource source_;
  DataBindingSnapshot snapshot_;
  TivroBindingResolver resolver_;
  gluecontext* glue_ = nullptr;
  // Snapshot times (µs) of the last writes of each group.
  int64_t last_time_update_us_ = 0;
  int64_t last_data_update_us_ = 0;
  std::array<std::optional<TroveValue>, kPropertyCount> cache_;
};

}  // namespace vek::graphics
