// Implements the three settings requests on top of the shared list. A handler checks its request
// in a fixed order, stores the first failure in the response status and returns; otherwise it
// finds the setting and converts between its typed value and the protobuf one-of. The setting's
// type tag drives that conversion in both directions. A successful write also runs the setting's
// listeners before the answer is returned.
#define PW_LOG_MODULE_NAME "SETTINGS"

#include "vek/rpc_services/settings/settings_service.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

#include "pw_log/log.h"

namespace vek::rpc_services::settings {
namespace {

// The name check scans this many bytes, so the request name fields must be at least this long.
constexpr size_t kNameBytes = 80;
constexpr const char* kFeatureFlagPrefix = "VekAtRuntimeFlags";

// Request status codes.
constexpr uint32_t kOk = 0;
// The numbers are scoped to a method, so the same one can mean different things. Status 2 is a bad
// name from GetSettingValue, an empty list from GetSettings and a wrong type from SetSetting,
// which reports a bad name as 4.
constexpr uint32_t kUnknownName = 1;
constexpr uint32_t kBadName = 2;
constexpr uint32_t kWrongType = 2;
constexpr uint32_t kNoSetting = 3;
constexpr uint32_t kSetBadName = 4;
constexpr uint32_t kNoValue = 5;
constexpr uint32_t kUnknownCursor = 1;
constexpr uint32_t kEmptyList = 2;

bool NameValid(const char* name) {
  // Non-empty and terminated within the field.
  return name[0] != '\0' && std::memchr(name, '\0', kNameBytes) != nullptr;
}

// The one-of tag of each setting type.
pb_size_t TagOf(SettingType type) {
  // Zero is nanopb's mark for a one-of with no member set, so it doubles as "this type cannot be
  // sent".
  switch (type) {
    case SettingType::kBool:
      return vek_shared_settings_Value_bool_value_tag;
    case SettingType::kInt32:
      return vek_shared_settings_Value_int32_value_tag;
    case SettingType::kInt64:
      return vek_shared_settings_Value_int64_value_tag;
    case SettingType::kUint32:
      return vek_shared_settings_Value_uint32_value_tag;
    case SettingType::kUint64:
      return vek_shared_settings_Value_uint64_value_tag;
    case SettingType::kFloat:
      return vek_shared_settings_Value_float_value_tag;
    case SettingType::kDouble:
      return vek_shared_settings_Value_double_value_tag;
    default:
      return 0;
  }
}

// Returns false for a type without a tag, leaving which_value at 0. The downcasts hold because the
// Setting constructor derives type() from its own T. GetValue takes the settings lock, so the
// caller must not hold it.
bool ReadValue(UntypedSetting& setting, vek_shared_settings_Value& value) {
  value.which_value = TagOf(setting.type());
  switch (setting.type()) {
    case SettingType::kBool:
      value.value.bool_value = static_cast<Setting<bool>&>(setting).GetValue();
      return true;
    case SettingType::kInt32:
      value.value.int32_value = static_cast<Setting<int>&>(setting).GetValue();
      return true;
    case SettingType::kInt64:
      value.value.int64_value = static_cast<Setting<long long>&>(setting).GetValue();
      return true;
    case SettingType::kUint32:
      value.value.uint32_value = static_cast<Setting<unsigned>&>(setting).GetValue();
      return true;
    case SettingType::kUint64:
      value.value.uint64_value = static_cast<Setting<unsigned long long>&>(setting).GetValue();
      return true;
    case SettingType::kFloat:
      value.value.float_value = static_cast<Setting<float>&>(setting).GetValue();
      return true;
    case SettingType::kDouble:
      value.value.double_value = static_cast<Setting<double>&>(setting).GetValue();
      return true;
    default:
      return false;
  }
}

// Reads the union member that belongs to the setting's type and does not look at which_value, so
// the caller must have matched the two first. SetValue notifies the listeners before it returns.
void WriteValue(UntypedSetting& setting, const vek_shared_settings_Value& value) {
  switch (setting.type()) {
    case SettingType::kBool:
      static_cast<Setting<bool>&>(setting).SetValue(value.value.bool_value);
      break;
    case SettingType::kInt32:
      static_cast<Setting<int>&>(setting).SetValue(value.value.int32_value);
      break;
    case SettingType::kInt64:
      static_cast<Setting<long long>&>(setting).SetValue(value.value.int64_value);
      break;
    case SettingType::kUint32:
      static_cast<Setting<unsigned>&>(setting).SetValue(value.value.uint32_value);
      break;
    case SettingType::kUint64:
      static_cast<Setting<unsigned long long>&>(setting).SetValue(value.value.uint64_value);
      break;
    case SettingType::kFloat:
      static_cast<Setting<float>&>(setting).SetValue(value.value.float_value);
      break;
    case SettingType::kDouble:
      static_cast<Setting<double>&>(setting).SetValue(value.value.double_value);
      break;
    default:
      break;
  }
}

void LogSet(const char* name, const vek_shared_settings_Value& value) {
  // Declared outside the if because name may point into it until the log call. A 64-bit hash needs
  // 19 bytes: "0x", 16 digits and the terminator.
  char shown[24];
  if (std::strncmp(name, kFeatureFlagPrefix, std::strlen(kFeatureFlagPrefix)) == 0) {
    // Names with the prefix are logged as a hash of their text, so VekAtRuntimeFlags__example_bool
    // appears as a hex number while EnableSmartAoD is logged as it is.
    std::snprintf(shown, sizeof(shown), "0x%zx", std::hash<std::string_view>{}(name));
    name = shown;
  }
  switch (value.which_value) {
    case vek_shared_settings_Value_bool_value_tag:
      PW_LOG_INFO("SetSetting: name=%s, value=%s", name, value.value.bool_value ? "True" : "False");
      break;
    case vek_shared_settings_Value_int32_value_tag:
      PW_LOG_INFO("SetSetting: name=%s, value=%d", name, static_cast<int>(value.value.int32_value));
      break;
    case vek_shared_settings_Value_int64_value_tag:
      PW_LOG_INFO("SetSetting: name=%s, value=%lld", name,
                  static_cast<long long>(value.value.int64_value));
      break;
    case vek_shared_settings_Value_uint32_value_tag:
      PW_LOG_INFO("SetSetting: name=%s, value=%u", name,
                  static_cast<unsigned>(value.value.uint32_value));
      break;
    case vek_shared_settings_Value_uint64_value_tag:
      PW_LOG_INFO("SetSetting: name=%s, value=%llu", name,
                  static_cast<unsigned long long>(value.value.uint64_value));
      break;
    case vek_shared_settings_Value_float_value_tag:
      PW_LOG_INFO("SetSetting: name=%s, value=%g", name,
                  static_cast<double>(value.value.float_value));
      break;
    case vek_shared_settings_Value_double_value_tag:
      PW_LOG_INFO("SetSetting: name=%s, value=%g", name, value.value.double_value);
      break;
    // Reachable, because SetSetting logs before it checks the value's type.
    default:
      PW_LOG_INFO("SetSetting: name=%s, UNKNOWN type=%d", name,
                  static_cast<int>(value.which_value));
  }
}

}  // namespace

// A listener receives only the value, so the setting's name is written into the text; it is right
// only while the listener is registered on that one setting. It runs inside SetValue with the
// settings lock held, so reading a setting here would deadlock.
template <>
void SettingsService::LogListener<bool>::OnSettingChanged(bool value) {
  PW_LOG_INFO("VekAtRuntimeFlags__example_bool callback triggered value=%s",
              value ? "true" : "false");
}
template <>
void SettingsService::LogListener<double>::OnSettingChanged(double value) {
  PW_LOG_INFO("VekAtRuntimeFlags__example_double callback triggered value=%g", value);
}
template <>
void SettingsService::LogListener<long long>::OnSettingChanged(long long value) {
  PW_LOG_INFO("VekAtRuntimeFlags__example_int callback triggered value=%lli", value);
}

SettingsService::SettingsService(const Config&)
    : Service(kServiceId, internal::kSettingsServiceMethods) {
  // The read-only view can be a temporary, since the listener is linked into the setting itself.
  // The first accessor call also builds all settings, so for a service with static storage they
  // finish construction earlier and are destroyed later than the service.
  ReadOnlySetting<bool>(ExampleBoolFlag()).RegisterListener(bool_listener_);
  ReadOnlySetting<double>(ExampleDoubleFlag()).RegisterListener(double_listener_);
  ReadOnlySetting<long long>(ExampleIntFlag()).RegisterListener(int_listener_);
}

SettingsService::~SettingsService() {
  // Without this the settings would keep pointers to destroyed listeners and call them on the next
  // SetValue.
  ReadOnlySetting<bool>(ExampleBoolFlag()).UnregisterListener(bool_listener_);
  ReadOnlySetting<double>(ExampleDoubleFlag()).UnregisterListener(double_listener_);
  ReadOnlySetting<long long>(ExampleIntFlag()).UnregisterListener(int_listener_);
}

pw::Status SettingsService::GetSettingValue(
    const vek_shared_settings_GetSettingValueRequest& request,
    vek_shared_settings_GetSettingValueResponse& response) {
  // Must come before the log line and the lookup, which both read the name as a terminated string.
  if (!NameValid(request.name)) {
    response.status = kBadName;
    return pw::OkStatus();
  }
  PW_LOG_INFO("GetSettingValue: name=%s", request.name);
  UntypedSetting* setting = UntypedSetting::Find(request.name);
  if (setting == nullptr) {
    response.status = kUnknownName;
    return pw::OkStatus();
  }
  // A setting whose type has no tag is still answered with status 0, but with has_value false.
  response.has_value = ReadValue(*setting, response.value);
  response.status = kOk;
  return pw::OkStatus();
}

// Returns one setting per call. Cursor 0 starts the walk, and any other cursor is the address of a
// setting as handed out in next_cursor. The first call returns example_bool with the address of
// example_double, and a next_cursor of 0 ends the walk.
pw::Status SettingsService::GetSettings(const vek_shared_settings_GetSettingsRequest& request,
                                        vek_shared_settings_GetSettingsResponse& response) {
  PW_LOG_INFO("GetSettings: cursor=%llu", static_cast<unsigned long long>(request.cursor));
  UntypedSetting* setting = nullptr;
  if (request.cursor == 0) {
    if (!UntypedSetting::GetNext(nullptr, setting).ok()) {
      response.status = kEmptyList;
      return pw::OkStatus();
    }
  } else {
    // The cursor is only ever compared against the list, never followed.
    setting = reinterpret_cast<UntypedSetting*>(static_cast<uintptr_t>(request.cursor));
    // Has to pass before setting->name() below dereferences the pointer. A cursor for a setting
    // that has since been destroyed is normally rejected here too.
    if (!UntypedSetting::IsListed(setting)) {
      response.status = kUnknownCursor;
      return pw::OkStatus();
    }
  }
  std::strncpy(response.setting.name, setting->name(), sizeof(response.setting.name) - 1);
  response.setting.has_value = ReadValue(*setting, response.setting.value);
  response.has_setting = true;
  UntypedSetting* next = nullptr;
  // GetNext fails after the last setting, which turns into the end mark 0.
  response.next_cursor = UntypedSetting::GetNext(setting, next).ok()
                             ? static_cast<uint64_t>(reinterpret_cast<uintptr_t>(next))
                             : 0;
  response.status = kOk;
  return pw::OkStatus();
}

// The first failing check decides the status: an unknown name sent without a value gets 5, not 1.
// Nothing is stored unless all checks pass.
pw::Status SettingsService::SetSetting(const vek_shared_settings_SetSettingRequest& request,
                                       vek_shared_settings_SetSettingResponse& response) {
  if (!request.has_setting) {
    response.status = kNoSetting;
    return pw::OkStatus();
  }
  const vek_shared_settings_Setting& in = request.setting;
  if (!NameValid(in.name)) {
    response.status = kSetBadName;
    return pw::OkStatus();
  }
  if (!in.has_value) {
    response.status = kNoValue;
    return pw::OkStatus();
  }
  // Runs before the lookup, so attempts on unknown names are logged as well.
  LogSet(in.name, in.value);
  UntypedSetting* setting = UntypedSetting::Find(in.name);
  if (setting == nullptr) {
    response.status = kUnknownName;
    return pw::OkStatus();
  }
  // Gives the same status as a mismatch below, but also logs an error because no supported type
  // uses such a tag.
  if (in.value.which_value < 1 || in.value.which_value > 7) {
    PW_LOG_ERROR("Unsupported setting value type: %d", static_cast<int>(in.value.which_value));
    response.status = kWrongType;
    return pw::OkStatus();
  }
  // The types must match exactly and nothing is converted: an int64 value sent for
  // EnableSmartTouchLevel, which holds an int, is refused with status 2 even if it would fit.
  if (TagOf(setting->type()) == 0 || in.value.which_value != TagOf(setting->type())) {
    response.status = kWrongType;
    return pw::OkStatus();
  }
  WriteValue(*setting, in.value);
  response.status = kOk;
  return pw::OkStatus();
}

}  // namespace vek::rpc_services::settings
