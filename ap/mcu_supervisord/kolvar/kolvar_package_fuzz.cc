// Saved flag-package files as read back at start: decoded, then applied to a
// package of one flag of each value kind.
#include <android/log.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mcu_supervisord/kolvar/kolvar_package.h"

namespace {

using namespace mcu_supervisord;

// The value is zero, or false, of the given kind. strcpy does not check the length, so the name
// and its terminator must fit the setting's name field.
settings::Setting Flag(const char* name, pb_size_t kind) {
  settings::Setting setting = vek_shared_settings_Setting_init_zero;
  std::strcpy(setting.name, name);
  setting.has_value = true;
  setting.value.which_value = kind;
  return setting;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static initialiser runs once per process, so logging is silenced on the first input only.
  static const bool muted = (__android_log_set_minimum_priority(ANDROID_LOG_SILENT), true);
  (void)muted;
  auto package = kolvar::DecodePackage(std::vector<uint8_t>(data, data + size));
  if (!package.ok()) return 0;
  // Rebuilt for every input, so one input cannot influence the next. The flags are always runtime
  // ones, whatever type the input decoded to.
  kolvar::PackageUpdater updater{
      kolvar::kRuntime,
      {kolvar::SettingUpdater(Flag("VekAtRuntimeFlagsA", vek_shared_settings_Value_bool_value_tag)),
       kolvar::SettingUpdater(
           Flag("VekAtRuntimeFlagsB", vek_shared_settings_Value_int64_value_tag)),
       kolvar::SettingUpdater(
           Flag("VekAtRuntimeFlagsC", vek_shared_settings_Value_double_value_tag))}};
  // The results are ignored on purpose: names that fail the check still go on to Changes.
  for (const kolvar::Parameter& parameter : package->second) {
    (void)kolvar::IsPackageParameterNameValid(package->first, parameter.name);
  }
  (void)updater.Changes(package->second);
  return 0;
}
