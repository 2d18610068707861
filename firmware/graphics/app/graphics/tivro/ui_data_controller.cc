// Copies the values of a data snapshot into the engine's Trove, under the names in kTroveBindings.
// InitTrove writes every value that is present; UpdateTrove, meant for each later frame, writes
// those that are due and have changed. Time values and other data run on separate minimum periods,
// and cache_ holds the last accepted value of each key for comparison. TakeSnapshot has to come
// before any read through resolver_, which works on the snapshot_ member. Clock-hand angles and
// the 12-hour value are computed apart and bypass the cache.
#define PW_LOG_MODULE_NAME "UiDataController"

#include "vek/graphics/tivro/ui_data_controller.h"

#include "glue/glue.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "tivro/app/app_framework.h"

namespace vek::graphics {
namespace {

using mf_services::uidata::BindingResolver;
constexpr int kTroveAccessDenied = 13;
constexpr uint16_t kEpochMsKey = BindingResolver::kTimeEpochMs;

// A denied write counts as done: it is not logged, and UpdateTrove caches the value, so the key is
// not tried again until its value calls for a write.
bool Accepted(int result) { return result == 0 || result == kTroveAccessDenied; }

// The snapshot's time in µs: the wall clock when known, else the AP's
// elapsed realtime.
int64_t SnapshotTimeUs(const DataBindingSnapshot& snapshot) {
  // Milliseconds times 1000 or nanoseconds divided by 1000 both give µs; with neither present the
  // time is 0. The two clocks start from different origins, so the result can jump backwards
  // between snapshots, which UpdateTrove allows for.
  if (snapshot.unix_time_ms.has_value()) return *snapshot.unix_time_ms * 1000;
  return snapshot.now_ns.value_or(0) / 1000;
}

// Without a source the controller sees no data.
DataBindingSnapshot EmptySnapshot() { return DataBindingSnapshot{}; }

}  // namespace

bool TivroBindingResolver::getProperty(uint16_t key, TroveValue* out) const {
  lumet::Property property;
  lumet::Property epoch;
  // The epoch seconds serve as the timestamp of every value. Without a Unix time each key
  // therefore reads as absent, even one whose own data is there.
  if (!resolver_.getProperty(key, &property) ||
      !resolver_.getProperty(BindingResolver::kTimeEpochSec, &epoch)) {
    return false;
  }
  TroveValue value;
  value.timestamp = static_cast<int64_t>(epoch.value);
  if (property.isFloat()) {
    value.type = pruliTroveValueTypeFloat;
    value.value.f = property.toNumber<float>();
  } else if (property.isAnyNumber() || property.type == lumet::Property::kBool) {
    value.type = pruliTroveValueTypeUint64;
    // A negative integer wraps to a large unsigned number here; the cast to int32_t in
    // SetTroveValue brings back the sign.
    value.value.u = static_cast<uint64_t>(property.toNumber<long long>());
  } else {
    return false;
  }
  *out = value;
  return true;
}

// A null source is replaced by EmptySnapshot, so source_ can be called without a check.
UiDataController::UiDataController(SnapshotSource source)
    : source_(source != nullptr ? source : EmptySnapshot), resolver_(snapshot_) {}

void UiDataController::InitMetrics() {
  // With an empty cache each present key counts as changed at the next due update.
  for (auto& entry : cache_) entry.reset();
}

int UiDataController::SetTroveValue(uint16_t key, const TroveValue& value) {
  // The key is not checked here and must be below kPropertyCount; both callers loop within that
  // bound.
  const char* name = kTroveBindings[key];
  const auto timestamp = static_cast<uint64_t>(value.timestamp);
  switch (value.type) {
    case pruliTroveValueTypeFloat:
      return glueSetTroveValueFloat(glue_, name, value.value.f, 0, timestamp);
    case pruliTroveValueTypeUint64:
      if (key == BindingResolver::kTimeHour24) {
        PW_LOG_DEBUG("Set Trove `time.hour24` to %llu z-order %d",
                     static_cast<unsigned long long>(value.value.u), glueGetZLevel(glue_));
      }
      // Epoch milliseconds do not fit in 32 bits, so this key is written as 64 bits and the other
      // integers as int32.
      if (key == kEpochMsKey)
        return glueSetTroveValueUint64(glue_, name, value.value.u, 0, timestamp);
      return glueSetTroveValueInt32(glue_, name, static_cast<int32_t>(value.value.u), 0, timestamp);
    default:
      return -1;
  }
}

bool UiDataController::TroveValueEqual(const TroveValue& a, const TroveValue& b) {
  if (a.type != b.type) return false;
  // Exact comparison: the smallest change counts, and a NaN differs even from itself.
  if (a.type == pruliTroveValueTypeFloat) return a.value.f == b.value.f;
  if (a.type == pruliTroveValueTypeUint64) return a.value.u == b.value.u;
  PW_CRASH("Trove value type not uint64 or float");
}

bool UiDataController::ShouldUpdateTimeMetric(uint16_t key, const TroveValue& value,
                                              const std::optional<TroveValue>& cached, bool force) {
  // Nothing accepted yet for this key, so it is written.
  if (!cached.has_value()) return true;
  PW_CHECK_UINT_EQ(value.type, pruliTroveValueTypeUint64);
  const TroveValue& prev_value = *cached;
  PW_CHECK_UINT_EQ(prev_value.type, pruliTroveValueTypeUint64);
  const auto now = static_cast<uint32_t>(value.value.u);
  const auto before = static_cast<uint32_t>(prev_value.value.u);
  // Unless forced, millisecond counters are compared by whole seconds. A cached 61200 against
  // 61900 gives 61 both times and is skipped, while 62001 gives 62 and is written.
  if (!force && (key == BindingResolver::kTimeMsec || key == BindingResolver::kWorkoutElapsedMs)) {
    return now / 1000 != before / 1000;
  }
  return now != before;
}

void UiDataController::InitTrove(gluecontext* glue) {
  PW_CHECK(glue != nullptr);
  glue_ = glue;
  TakeSnapshot();
  for (uint16_t key = 0; key < kPropertyCount; ++key) {
    TroveValue value;
    // Absent values are skipped, which leaves whatever the Trove held under that name.
    if (!resolver_.getProperty(key, &value)) continue;
    // The result is not cached, so the first due UpdateTrove writes these values again.
    const int result = SetTroveValue(key, value);
    if (!Accepted(result))
      PW_LOG_WARN("glueSetTroveValue() failed with %i for %s", result, kTroveBindings[key]);
  }
  UpdateDerivedTimeMetrics();
}

void UiDataController::UpdateTrove(gluecontext* glue) {
  // The context from InitTrove is kept; the argument matters only when there is none yet.
  if (glue_ == nullptr) glue_ = glue;
  PW_CHECK(glue_ != nullptr);
  TakeSnapshot();
  // While the watch is tilted both periods are ignored and time values are compared in full.
  const bool force = snapshot_.records.tilted || snapshot_.tilt_factor != 0.0f;
  const int64_t now = SnapshotTimeUs(snapshot_);
  auto& triggers =
      zandrel_display_offload::tivro::app::AppFramework::GetInstance().GetRenderTriggersManager();
  const int64_t time_period_us = static_cast<int64_t>(triggers.min_time_period_ms()) * 1000;
  const int64_t data_period_us = static_cast<int64_t>(triggers.min_data_period_ms()) * 1000;
  // Due when the clock went backwards, when forced, or when the period has passed. With a period
  // of 1000 ms and a last write at 5000000 µs, 5900000 is too early and 6000000 is due.
  const bool time_due =
      now < last_time_update_us_ || force || now - last_time_update_us_ >= time_period_us;
  const bool data_due =
      now < last_data_update_us_ || force || now - last_data_update_us_ >= data_period_us;
  if (!time_due && !data_due) return;
  if (time_due) UpdateDerivedTimeMetrics();
  bool time_written = false;
  bool data_written = false;
  for (uint16_t key = 0; key < kPropertyCount; ++key) {
    TroveValue value;
    if (!resolver_.getProperty(key, &value)) continue;
    const bool time_key = IsTimeKey(key);
    if (time_key) {
      if (!time_due || !ShouldUpdateTimeMetric(key, value, cache_[key], force)) continue;
    } else {
      if (!data_due || (cache_[key].has_value() && TroveValueEqual(value, *cache_[key]))) continue;
    }
    const int result = SetTroveValue(key, value);
    if (Accepted(result)) {
      // Cached only when accepted, so a failed write is tried again at the next due update.
      cache_[key] = value;
    } else {
      PW_LOG_WARN("glueSetTroveValue() failed with %i for %s", result, kTroveBindings[key]);
    }
    (time_key ? time_written : data_written) = true;
  }
  // The period restarts only if a write was attempted. A due pass that finds nothing changed
  // leaves it open, and the next frame looks again.
  if (time_written) last_time_update_us_ = now;
  if (data_written) last_data_update_us_ = now;
}

void UiDataController::UpdateDerivedTimeMetrics() {
  TroveValue msec_v;
  TroveValue sec_v;
  TroveValue min_v;
  TroveValue hour_v;
  // All four parts are needed for the angles, so one missing part leaves every derived value as it
  // was.
  if (!resolver_.getProperty(BindingResolver::kTimeMsec, &msec_v) ||
      !resolver_.getProperty(BindingResolver::kTimeSec, &sec_v) ||
      !resolver_.getProperty(BindingResolver::kTimeMin, &min_v) ||
      !resolver_.getProperty(BindingResolver::kTimeHour24, &hour_v)) {
    PW_LOG_WARN("getProperty() failed");
    return;
  }
  PW_CHECK(msec_v.type == pruliTroveValueTypeUint64);
  PW_CHECK(sec_v.type == pruliTroveValueTypeUint64);
  PW_CHECK(min_v.type == pruliTroveValueTypeUint64);
  PW_CHECK(hour_v.type == pruliTroveValueTypeUint64);
  const auto ms = static_cast<float>(msec_v.value.u);
  const auto s = static_cast<float>(sec_v.value.u);
  const auto m = static_cast<float>(min_v.value.u);
  const uint64_t h = hour_v.value.u;
  const uint64_t timestamp = static_cast<uint64_t>(hour_v.timestamp);
  struct Angle {
    const char* name;
    float degrees;
  };
  // A full turn is 360 degrees: 6 per second or minute, 30 per hour on a 12-hour dial, 15 on a
  // 24-hour one. 15:30:30 gives 180, 183, 465 and 232.5; 465 is not reduced, but points the same
  // way as 105.
  const Angle angles[] = {
      {"time.sec.deg", (s + ms / 1000.0f) * 6.0f},
      {"time.min.deg", (m + s / 60.0f) * 6.0f},
      {"time.hour12.deg", (static_cast<float>(h) + m / 60.0f) * 30.0f},
      {"time.hour24.deg", (static_cast<float>(h) + m / 60.0f) * 15.0f},
  };
  for (const Angle& angle : angles) {
    const int result = glueSetTroveValueFloat(glue_, angle.name, angle.degrees, 0, timestamp);
    if (!Accepted(result))
      PW_LOG_WARN("glueSetTroveValueFloat() failed with %i for %s", result, angle.name);
  }
  // Maps 0 to 12, 12 to 12, 13 to 1 and 23 to 11. Zero is handled apart because h is unsigned and
  // h - 1 would wrap.
  const auto hour12 = static_cast<int32_t>(h == 0 ? 12 : ((h - 1) % 12) + 1);
  const int result = glueSetTroveValueInt32(glue_, "time.hour12", hour12, 0, timestamp);
  if (!Accepted(result))
    PW_LOG_WARN("glueSetTroveValueFloat() failed with %i for %s", result, "time.hour12");
}

}  // namespace vek::graphics
