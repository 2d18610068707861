#pragma once

// Named runtime settings: typed, statically built objects that register
// themselves in one list, read and changed over RPC and watched by
// components through read-only views. One interrupt spin lock guards every
// value, listener list and the list of settings.

#include <cstdint>
#include <mutex>
#include <type_traits>

#include "pw_status/status.h"
#include "pw_sync/interrupt_spin_lock.h"

namespace vek::rpc_services::settings {

enum class SettingType : uint8_t {
  kUnknown = 0,
  kBool = 1,
  kUint32 = 2,
  kUint64 = 3,
  kInt32 = 4,
  kInt64 = 5,
  kFloat = 6,
  kDouble = 7,
};

template <typename T>
constexpr SettingType SettingTypeOf() {
  if constexpr (std::is_same_v<T, bool>) return SettingType::kBool;
  if constexpr (std::is_same_v<T, int>) return SettingType::kInt32;
  if constexpr (std::is_same_v<T, unsigned>) return SettingType::kUint32;
  if constexpr (std::is_same_v<T, long long>) return SettingType::kInt64;
  if constexpr (std::is_same_v<T, unsigned long long>) return SettingType::kUint64;
  if constexpr (std::is_same_v<T, float>) return SettingType::kFloat;
  if constexpr (std::is_same_v<T, double>) return SettingType::kDouble;
  return SettingType::kUnknown;
}

class UntypedSetting {
 public:
  UntypedSetting(const char* name, SettingType type);
  virtual ~UntypedSetting();
  UntypedSetting(const UntypedSetting&) = delete;
  UntypedSetting& operator=(const UntypedSetting&) = delete;

  const char* name() const { return name_; }
  SettingType type() const { return type_; }

  // The setting after `previous` (the first for null): NOT_FOUND at the end
  // or for an empty list, ABORTED when `previous` is not listed.
  static pw::Status GetNext(const UntypedSetting* previous, UntypedSetting*& next);
  // The listed setting named `name`, or null.
  static UntypedSetting* Find(const char* name);
  static bool IsListed(const UntypedSetting* setting);

  static pw::sync::InterruptSpinLock setting_interrupt_spin_lock_;

 private:
  const char* name_;
  SettingType type_;
  UntypedSetting* next_ = nullptr;
};

template <typename T>
class SettingListener {
 public:
  virtual ~SettingListener() = default;
  // Runs with the settings' spin lock held: keep it short.
  virtual void OnSettingChanged(T value) = 0;

 private:
  template <typename>
  friend class Setting;
  SettingListener* next_ = nullptr;
};

template <typename T>
class Setting : public UntypedSetting {
 public:
  Setting(const char* name, T value) : UntypedSetting(name, SettingTypeOf<T>()), value_(value) {}

  T GetValue() const {
    std::lock_guard lock(setting_interrupt_spin_lock_);
    return value_;
  }

  // Stores the value and notifies every listener, also when it did not change.
  void SetValue(T value) {
    std::lock_guard lock(setting_interrupt_spin_lock_);
    value_ = value;
    for (SettingListener<T>* l = listeners_; l != nullptr; l = l->next_) l->OnSettingChanged(value);
  }

  void DoRegisterListener(SettingListener<T>& listener) {
    std::lock_guard lock(setting_interrupt_spin_lock_);
    listener.next_ = nullptr;
    SettingListener<T>** tail = &listeners_;
    while (*tail != nullptr) tail = &(*tail)->next_;
    *tail = &listener;
  }

  void DoUnregisterListener(SettingListener<T>& listener) {
    std::lock_guard lock(setting_interrupt_spin_lock_);
    for (SettingListener<T>** link = &listeners_; *link != nullptr; link = &(*link)->next_) {
      if (*link == &listener) {
        *link = listener.next_;
        return;
      }
    }
  }

 private:
  T value_;
  SettingListener<T>* listeners_ = nullptr;
};

// What components see of a setting: its value and its changes.
template <typename T>
class ReadOnlySetting {
 public:
  explicit ReadOnlySetting(Setting<T>& setting) : setting_(setting) {}
  T GetValue() const { return setting_.GetValue(); }
  void RegisterListener(SettingListener<T>& listener) { setting_.DoRegisterListener(listener); }
  void UnregisterListener(SettingListener<T>& listener) { setting_.DoUnregisterListener(listener); }
  const char* name() const { return setting_.name(); }

 private:
  Setting<T>& setting_;
};

// The firmware's settings, in list order.
Setting<bool>& ExampleBoolFlag();
Setting<double>& ExampleDoubleFlag();
Setting<long long>& ExampleIntFlag();
Setting<bool>& KorrimaEnableTimeStats();
Setting<bool>& EnableDebugUartLogging();
Setting<bool>& EnableSmartAoD();
Setting<int>& EnableSmartTouchLevel();
Setting<bool>& EnableSmartRsb();
Setting<long long>& ImuCalMagIntervalMs();
Setting<long long>& LocationServiceMode();
Setting<bool>& DynamicGnssOptOut();

}  // namespace vek::rpc_services::settings
