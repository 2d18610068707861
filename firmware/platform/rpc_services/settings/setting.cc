/*
 * Holds the single linked list of settings and the objects that fill it. Constructing a setting
 * appends it to the list and destroying it unlinks it, both under the shared spin lock. The
 * accessors and the lookups go through All(), so whichever runs first builds the whole set.
 * Lookups call All() before they take the lock, because the constructors take that same lock and
 * it is not recursive.
 */
#include "vek/rpc_services/settings/setting.h"

#include <cstring>

namespace vek::rpc_services::settings {
namespace {

// Constant-initialized to null, so it is ready before any setting's constructor runs, even during
// static initialization.
UntypedSetting* g_first = nullptr;

// Every setting of the firmware, built together on first use so that the
// list order is the declaration order whoever asks first.
struct AllSettings {
  Setting<bool> example_bool{"VekAtRuntimeFlags__example_bool", true};
  Setting<double> example_double{"VekAtRuntimeFlags__example_double", 3.14159265};
  Setting<long long> example_int{"VekAtRuntimeFlags__example_int", 42};
  Setting<bool> korrima_enable_time_stats{"KorrimaEnableTimeStats", false};
  Setting<bool> enable_debug_uart_logging{"EnableDebugUartLogging", false};
  Setting<bool> enable_smart_aod{"EnableSmartAoD", false};
  Setting<int> enable_smart_touch_level{"EnableSmartTouchLevel", 0};
  Setting<bool> enable_smart_rsb{"EnableSmartRsb", false};
  Setting<long long> imu_cal_mag_interval_ms{"VekAtRuntimeFlags__imu_cal_mag_interval_ms", 200};
  Setting<long long> location_service_mode{"LocationServiceMode", 3};
  Setting<bool> dynamic_gnss_opt_out{"DynamicGnssOptOut", false};
};

// A function-local static is built once, on the first call, and later calls return the same
// object.
AllSettings& All() {
  static AllSettings settings;
  return settings;
}

}  // namespace

pw::sync::InterruptSpinLock UntypedSetting::setting_interrupt_spin_lock_;

// Keeps the pointer to the name, not a copy, so the string must outlive the setting. Appending at
// the tail makes list order equal construction order.
UntypedSetting::UntypedSetting(const char* name, SettingType type) : name_(name), type_(type) {
  std::lock_guard lock(setting_interrupt_spin_lock_);
  UntypedSetting** tail = &g_first;
  while (*tail != nullptr) tail = &(*tail)->next_;
  *tail = this;
}

UntypedSetting::~UntypedSetting() {
  std::lock_guard lock(setting_interrupt_spin_lock_);
  // Walks the links rather than the nodes, so removing the first setting updates g_first with no
  // special case.
  for (UntypedSetting** link = &g_first; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
}

// Writes next only when it returns OK. For example, after example_double comes example_int.
pw::Status UntypedSetting::GetNext(const UntypedSetting* previous, UntypedSetting*& next) {
  All();
  std::lock_guard lock(setting_interrupt_spin_lock_);
  if (previous == nullptr) {
    if (g_first == nullptr) return pw::Status::NotFound();
    next = g_first;
    return pw::OkStatus();
  }
  for (UntypedSetting* s = g_first; s != nullptr; s = s->next_) {
    // Compares addresses and reads the successor from the listed node, so previous itself is never
    // dereferenced.
    if (s != previous) continue;
    if (s->next_ == nullptr) return pw::Status::NotFound();
    next = s->next_;
    return pw::OkStatus();
  }
  return pw::Status::Aborted();
}

// Needs a terminated name and matches it exactly, including case. With duplicate names the one
// listed first wins.
UntypedSetting* UntypedSetting::Find(const char* name) {
  All();
  std::lock_guard lock(setting_interrupt_spin_lock_);
  for (UntypedSetting* s = g_first; s != nullptr; s = s->next_) {
    if (std::strcmp(s->name_, name) == 0) return s;
  }
  return nullptr;
}

// Only compares the pointer, so an arbitrary address may be passed; null is never listed.
bool UntypedSetting::IsListed(const UntypedSetting* setting) {
  All();
  std::lock_guard lock(setting_interrupt_spin_lock_);
  for (UntypedSetting* s = g_first; s != nullptr; s = s->next_) {
    if (s == setting) return true;
  }
  return false;
}

Setting<bool>& ExampleBoolFlag() { return All().example_bool; }
Setting<double>& ExampleDoubleFlag() { return All().example_double; }
Setting<long long>& ExampleIntFlag() { return All().example_int; }
Setting<bool>& KorrimaEnableTimeStats() { return All().korrima_enable_time_stats; }
Setting<bool>& EnableDebugUartLogging() { return All().enable_debug_uart_logging; }
Setting<bool>& EnableSmartAoD() { return All().enable_smart_aod; }
Setting<int>& EnableSmartTouchLevel() { return All().enable_smart_touch_level; }
Setting<bool>& EnableSmartRsb() { return All().enable_smart_rsb; }
Setting<long long>& ImuCalMagIntervalMs() { return All().imu_cal_mag_interval_ms; }
Setting<long long>& LocationServiceMode() { return All().location_service_mode; }
Setting<bool>& DynamicGnssOptOut() { return All().dynamic_gnss_opt_out; }

}  // namespace vek::rpc_services::settings
