/*
 * Keeps flags held by the MCU in step with packages of named parameters. At start ProcessBoot
 * reads the MCU's settings, sorts them into two packages by name prefix and applies the parameters
 * saved on disk. Later AidlUpdate saves a new package first and then applies it. Both go through
 * ProcessPackageUpdate, which asks PackageUpdater for the differences, sends just those, and
 * records a value as held once the MCU has accepted it. One mutex covers both entry points, and
 * ProcessBoot has to succeed first, since it fills the packages_ map that AidlUpdate looks in.
 */
#include "mcu_supervisord/kolvar/kolvar_package.h"

#include <android/log.h>
#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "pathroot/pathroot.h"
#include "pb_decode.h"
#include "pb_encode.h"

// The package code logs under the process's default tag.
#define KOLVAR_LOG(priority, ...) __android_log_print(ANDROID_LOG_##priority, nullptr, __VA_ARGS__)

namespace mcu_supervisord::kolvar {
namespace {

// One row ties a package type to the name callers use, the prefix of its settings' names and its
// file in the storage directory.
struct PackageInfo {
  PackageType type;
  const char* package_name;
  const char* prefix;
  const char* file_name;
};
constexpr PackageInfo kPackages[] = {
    {kRuntime, "com.norvale.android.zandrel.vek.at_runtime", "VekAtRuntimeFlags",
     "kolvar_package_at_runtime.pb"},
    {kBoot, "com.norvale.android.zandrel.vek.at_vek_boot", "VekAtVekBootFlags",
     "kolvar_package_at_vek_boot.pb"},
};
// Both prefixes are exactly 17 characters long, and the lookups compare the first 17 characters of
// a name with the whole prefix. A row whose prefix had another length would match no name.
constexpr size_t kPrefixLength = 17;

// Null for a type without a row, such as 0. IsPackageParameterNameValid turns that into false,
// while PathOf ends the process.
const PackageInfo* Find(PackageType type) {
  for (const PackageInfo& info : kPackages) {
    if (info.type == type) return &info;
  }
  return nullptr;
}

// Numbers outside the two known types are reported as 0, so an update for type 7 shows up as type
// 0.
int32_t AtomType(PackageType type) { return type == kRuntime || type == kBoot ? type : 0; }

// The tolerance is absolute, not relative. Neighbouring doubles at 1.5 are exactly DBL_EPSILON
// apart and count as equal; between values of 2.0 and above the gaps are wider, so there any two
// distinct values differ.
bool Differ(double a, double b) { return std::fabs(a - b) > DBL_EPSILON; }

// Reads the parameters of a package one by one.
bool DecodeParameter(pb_istream_t* stream, const pb_field_t*, void** arg) {
  // nanopb calls this once for each entry of the repeated field, with the stream limited to that
  // entry. `arg` is the vector DecodePackage put in the message.
  auto* list = static_cast<std::vector<Parameter>*>(*arg);
  Parameter parameter = vek_mcu_kolvar_Parameter_init_zero;
  if (!pb_decode(stream, vek_mcu_kolvar_Parameter_fields, &parameter)) return false;
  list->push_back(parameter);
  return true;
}

// A callback field writes its own tags, and a repeated submessage needs one before every entry. An
// empty list writes nothing, which is still a valid package.
bool EncodeParameters(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  for (const Parameter& parameter : *static_cast<const std::vector<Parameter>*>(*arg)) {
    if (!pb_encode_tag_for_field(stream, field) ||
        !pb_encode_submessage(stream, vek_mcu_kolvar_Parameter_fields, &parameter)) {
      return false;
    }
  }
  return true;
}

// A short write returns false, which makes pb_encode stop and SavePackage fail.
bool WriteToFile(pb_ostream_t* stream, const pb_byte_t* bytes, size_t count) {
  return std::fwrite(bytes, 1, count, static_cast<FILE*>(stream->state)) == count;
}

}  // namespace

// Only 0 reads as unknown; any other number that is not the runtime type reads as boot, so 9 gives
// PACKAGE_TYPE_BOOT.
const char* GetPackageTypeAsString(PackageType type) {
  if (type == vek_mcu_kolvar_PackageType_PACKAGE_TYPE_NONE) return "PACKAGE_TYPE_UNKNOWN";
  if (type == kRuntime) return "PACKAGE_TYPE_RUNTIME";
  return "PACKAGE_TYPE_BOOT";
}

// The whole name has to match; a longer name that starts with a known one is refused.
pw::Result<PackageType> GetPackageTypeFromName(std::string_view name) {
  for (const PackageInfo& info : kPackages) {
    if (name == info.package_name) return info.type;
  }
  return pw::Status::InvalidArgument();
}

pw::Result<PackageType> GetPackageTypeFromParameterName(std::string_view name) {
  for (const PackageInfo& info : kPackages) {
    if (name.size() >= kPrefixLength && name.substr(0, kPrefixLength) == info.prefix) {
      return info.type;
    }
  }
  return pw::Status::InvalidArgument();
}

// Stands in for parameter names in the log. std::hash promises equal results only within one run
// of the program, so don't store these values or compare them across builds.
size_t NameHash(std::string_view name) { return std::hash<std::string_view>{}(name); }

// The length is checked before the type and the prefix, so an overlong name is logged as such
// whatever it starts with.
bool IsPackageParameterNameValid(PackageType type, std::string_view name) {
  if (name.size() > kMaxParameterNameLength) {
    KOLVAR_LOG(ERROR, "Parameter name for 0x%zx exceeds max length: %zu", NameHash(name),
               kMaxParameterNameLength);
    return false;
  }
  const PackageInfo* info = Find(type);
  if (info == nullptr) {
    KOLVAR_LOG(ERROR, "Failed to find parameter prefix for package type: %d", type);
    return false;
  }
  // substr cuts a shorter name at its end instead of throwing, and the shortened text then differs
  // from the prefix.
  if (name.substr(0, kPrefixLength) != info->prefix) {
    KOLVAR_LOG(ERROR, "Parameter 0x%zx does not contain parameter prefix: %s for package type: %d",
               NameHash(name), info->prefix, type);
    return false;
  }
  return true;
}

namespace internal {
// Both types are present from the outset, so a package without any setting still gets an empty
// updater and AidlUpdate can find and save it. Settings with neither prefix are dropped.
std::map<PackageType, std::vector<settings::Setting>> SettingsToPackages(
    const std::vector<settings::Setting>& settings) {
  std::map<PackageType, std::vector<settings::Setting>> packages{{kRuntime, {}}, {kBoot, {}}};
  for (const settings::Setting& setting : settings) {
    pw::Result<PackageType> type = GetPackageTypeFromParameterName(setting.name);
    if (type.ok()) packages[*type].push_back(setting);
  }
  return packages;
}
}  // namespace internal

// True only if the held value changed and so has to be sent. The kinds must agree: an int64 for a
// double flag is logged and returns false, so that flag neither takes the new value nor goes back
// to its default.
bool SettingUpdater::SetValue(const KolvarValue& value) {
  settings::Value& current = setting_.value;
  // The two sides use tags of different messages, so each pair is spelled out instead of comparing
  // the tag numbers with each other.
  const pb_size_t kind = current.which_value;
  if (kind == vek_shared_settings_Value_bool_value_tag &&
      value.which_value == vek_mcu_kolvar_Value_bool_value_tag) {
    if (current.value.bool_value == value.value.bool_value) return false;
    current.value.bool_value = value.value.bool_value;
    return true;
  }
  if (kind == vek_shared_settings_Value_int64_value_tag &&
      value.which_value == vek_mcu_kolvar_Value_int64_value_tag) {
    if (current.value.int64_value == value.value.int64_value) return false;
    current.value.int64_value = value.value.int64_value;
    return true;
  }
  if (kind == vek_shared_settings_Value_double_value_tag &&
      value.which_value == vek_mcu_kolvar_Value_double_value_tag) {
    if (!Differ(current.value.double_value, value.value.double_value)) return false;
    current.value.double_value = value.value.double_value;
    return true;
  }
  KOLVAR_LOG(ERROR, "Internal type mismatch for 0x%zx: %d != %d", NameHash(name()), kind,
             value.which_value);
  return false;
}

bool SettingUpdater::CurrentValueIsEqualTo(const settings::Value& value) const {
  const settings::Value& current = setting_.value;
  // The kinds are compared first because the value is a union: reading the member of another kind
  // would give meaningless data.
  if (current.which_value != value.which_value) {
    KOLVAR_LOG(ERROR, "Internal type mismatch for 0x%zx': %d != %d", NameHash(name()),
               current.which_value, value.which_value);
    return false;
  }
  switch (current.which_value) {
    case vek_shared_settings_Value_bool_value_tag:
      return current.value.bool_value == value.value.bool_value;
    case vek_shared_settings_Value_int64_value_tag:
      return current.value.int64_value == value.value.int64_value;
    case vek_shared_settings_Value_double_value_tag:
      return !Differ(current.value.double_value, value.value.double_value);
    default:
      KOLVAR_LOG(ERROR, "Invalid kolvar value for 0x%zx: %d", NameHash(name()),
                 current.which_value);
      return false;
  }
}

bool SettingUpdater::RestoreDefaultValue() {
  if (CurrentValueIsEqualTo(default_)) return false;
  setting_.value = default_;
  return true;
}

// Works out what to send without altering the flags themselves. A flag named in `parameters` takes
// that value and an unnamed one goes back to its default, so the list is a full package and not a
// delta. The returned pointers refer to elements of `settings` and hold only while that vector is
// not resized.
std::vector<std::pair<SettingUpdater*, settings::Setting>> PackageUpdater::Changes(
    const std::vector<Parameter>& parameters) {
  std::map<std::string_view, const Parameter*> by_name;
  // Keys and pointers refer into the caller's list, hence the loop by reference. If a name occurs
  // twice the last one wins, and a name without a flag is never looked up.
  for (const Parameter& parameter : parameters) by_name[parameter.name] = &parameter;
  std::vector<std::pair<SettingUpdater*, settings::Setting>> changes;
  for (SettingUpdater& flag : settings) {
    // The change is tried on a copy; the flag keeps the value the MCU holds until
    // ProcessPackageUpdate calls Accept.
    SettingUpdater next = flag;
    auto found = by_name.find(flag.name());
    const bool changed =
        found != by_name.end() ? next.SetValue(found->second->value) : next.RestoreDefaultValue();
    if (changed) changes.emplace_back(&flag, next.setting());
  }
  return changes;
}

std::string PackageStorage::PathOf(PackageType type) const {
  const PackageInfo* info = Find(type);
  if (info == nullptr) {
    // The assert does not return, so `info` is not null below. Callers must pass a type that has a
    // row in kPackages.
    __android_log_assert(nullptr, nullptr, "Check failed: %s",
                         "!kPackageTypeToSaveFilename.contains(package_type)");
  }
  std::string path = dir_;
  if (path.empty() || path.back() != '/') path += '/';
  return path + info->file_name;
}

// The type is returned as found in the bytes, even a number without a row, so the caller has to
// check it. Empty input decodes without an error, as type 0 with no parameters.
pw::Result<std::pair<PackageType, std::vector<Parameter>>> DecodePackage(
    const std::vector<uint8_t>& bytes) {
  std::vector<Parameter> parameters;
  vek_mcu_kolvar_Package package = vek_mcu_kolvar_Package_init_zero;
  package.parameters.funcs.decode = DecodeParameter;
  package.parameters.arg = &parameters;
  pb_istream_t stream = pb_istream_from_buffer(bytes.data(), bytes.size());
  if (!pb_decode(&stream, vek_mcu_kolvar_Package_fields, &package)) {
    const char* error = PB_GET_ERROR(&stream);
    KOLVAR_LOG(ERROR, "Decoding failed: %s", error != nullptr ? error : "(none)");
    return pw::Status::Internal();
  }
  return std::make_pair(package.package_type, std::move(parameters));
}

// NotFound means that there is no saved package, which ProcessBoot passes over quietly. Internal
// means a file is there but cannot be used.
pw::Result<std::vector<Parameter>> PackageStorage::LoadPackage(PackageType type) {
  const std::string path = PathOf(type);
  // File calls take the resolved path, while the log shows the unresolved one.
  const std::string host = vek::pathroot::Resolve(path);
  struct stat info {};
  if (stat(host.c_str(), &info) != 0) return pw::Status::NotFound();
  FILE* file = std::fopen(host.c_str(), "rb");
  if (file == nullptr) {
    KOLVAR_LOG(ERROR, "Failed to open package file: %s for reading", path.c_str());
    return pw::Status::Internal();
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[512];
  size_t count;
  while ((count = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
  std::fclose(file);
  pw::Result<std::pair<PackageType, std::vector<Parameter>>> package = DecodePackage(bytes);
  if (!package.ok()) return package.status();
  // Keeps a package from being applied to the other type's flags. An empty file fails here too,
  // because its type reads as 0.
  if (package->first != type) {
    KOLVAR_LOG(ERROR, "Decoded package type %d does not match expected file package type %d",
               package->first, type);
    return pw::Status::Internal();
  }
  return std::move(package->second);
}

pw::Status PackageStorage::SavePackage(PackageType type, const std::vector<Parameter>& parameters) {
  const std::string path = PathOf(type);
  const std::string host = vek::pathroot::Resolve(path);
  FILE* file = std::fopen(host.c_str(), "wb");
  if (file == nullptr) {
    KOLVAR_LOG(ERROR, "Failed to open file: %s", path.c_str());
    return pw::Status::Internal();
  }
  // The mode is set before any parameter is written, so the contents never sit in the file under
  // wider permissions.
  if (chmod(host.c_str(), 0600) != 0) {
    std::fclose(file);
    KOLVAR_LOG(ERROR, "Failed to set chmod file: %s", path.c_str());
    return pw::Status::Internal();
  }
  // nanopb's callback argument is a plain void pointer, hence the const_cast; EncodeParameters
  // casts it back to a const list and only reads it.
  vek_mcu_kolvar_Package package = vek_mcu_kolvar_Package_init_zero;
  package.package_type = type;
  package.parameters.funcs.encode = EncodeParameters;
  package.parameters.arg = const_cast<std::vector<Parameter>*>(&parameters);
  // Writes straight to the file with no size limit, so the package needs no buffer of its own.
  pb_ostream_t stream = {WriteToFile, file, SIZE_MAX, 0, nullptr};
  const bool encoded = pb_encode(&stream, vek_mcu_kolvar_Package_fields, &package);
  // stdio buffers its writes, so a full disk may show up only when fclose flushes. In that case
  // nanopb has no error to give and the log says "(none)".
  const bool closed = std::fclose(file) == 0;
  if (!encoded || !closed) {
    const char* error = PB_GET_ERROR(&stream);
    KOLVAR_LOG(ERROR, "Encoding failed: %s", error != nullptr ? error : "(none)");
    return pw::Status::Internal();
  }
  return pw::OkStatus();
}

void PackageManager::ReportAtom(const PropagationAtom& atom) {
  if (stats_ == nullptr) return;
  stats_->WaitForServiceAndReportVendorAtom(android::zandrel::metrics::VekAtoms::createVendorAtom(
      kPropagationAtomId, "", AtomType(atom.package_type), atom.parameter_count, atom.changed_count,
      static_cast<int32_t>(atom.state)));
}

// A type that already has an updater keeps it, so calling ProcessBoot again does not replace the
// defaults or the accepted values.
void PackageManager::BuildDefaultPackages(const std::vector<settings::Setting>& settings) {
  for (auto& [type, list] : internal::SettingsToPackages(settings)) {
    if (packages_.count(type) != 0) continue;
    PackageUpdater updater{type, {}};
    for (const settings::Setting& setting : list) updater.settings.emplace_back(setting);
    packages_.emplace(type, std::move(updater));
  }
}

// The lock is held across the calls to the MCU, so an AidlUpdate arriving meanwhile waits until
// the start is finished.
pw::Status PackageManager::ProcessBoot(settings::SettingsClientInterface& client) {
  std::lock_guard lock(mutex_);
  pw::Result<std::vector<settings::Setting>> settings = client.GetSettings();
  if (!settings.ok()) {
    KOLVAR_LOG(ERROR, "Error getting settings from VEK %s", settings.status().str());
    ReportAtom({.state = PropagationState::kReadSettingsFailed});
    return settings.status();
  }
  KOLVAR_LOG(INFO, "ProcessBoot: Retrieved %zd VEK settings", settings->size());
  BuildDefaultPackages(*settings);
  for (auto& [type, updater] : packages_) {
    pw::Result<std::vector<Parameter>> saved = storage_->LoadPackage(type);
    if (saved.status().IsNotFound()) continue;
    // An unusable file costs only its own package: nothing is sent for it, its flags stay as they
    // are, and the loop goes on to the next type.
    if (!saved.ok()) {
      KOLVAR_LOG(ERROR, "Error retrieving saved parameters %s; restore defaults: Error %s",
                 GetPackageTypeAsString(type), saved.status().str());
      ReportAtom({.package_type = type, .state = PropagationState::kLoadFailed});
      continue;
    }
    // Unlike a bad file, a failed send ends the start, and packages later in the map are not
    // applied.
    if (pw::Status status = ProcessPackageUpdate(client, updater, *saved); !status.ok()) {
      KOLVAR_LOG(ERROR, "Error restoring saved state %s: %s", GetPackageTypeAsString(type),
                 status.str());
      return status;
    }
  }
  return pw::OkStatus();
}

pw::Status PackageManager::AidlUpdate(settings::SettingsClientInterface& client, PackageType type,
                                      const std::vector<Parameter>& parameters) {
  std::lock_guard lock(mutex_);
  KOLVAR_LOG(DEBUG, "AidlUpdate for package type %s containing %zd flag(s)",
             GetPackageTypeAsString(type), parameters.size());
  const int32_t count = static_cast<int32_t>(parameters.size());
  auto found = packages_.find(type);
  // Not an error for the caller: nothing is saved or sent, and the atom keeps package type 0 along
  // with the parameter count.
  if (found == packages_.end()) {
    KOLVAR_LOG(DEBUG, "No VEK settings for type %s found", GetPackageTypeAsString(type));
    ReportAtom({.parameter_count = count, .state = PropagationState::kNoFlagsOfType});
    return pw::OkStatus();
  }
  // Saving comes before sending. If the save fails the MCU is left untouched; if a send fails
  // afterwards, the file already holds the new package and the next ProcessBoot applies it.
  if (pw::Status status = storage_->SavePackage(type, parameters); !status.ok()) {
    KOLVAR_LOG(ERROR, "Error saving package %s: %s", GetPackageTypeAsString(type), status.str());
    ReportAtom(
        {.package_type = type, .parameter_count = count, .state = PropagationState::kSaveFailed});
    return status;
  }
  if (pw::Status status = ProcessPackageUpdate(client, found->second, parameters); !status.ok()) {
    KOLVAR_LOG(ERROR, "Error processing package update %s: %s", GetPackageTypeAsString(type),
               status.str());
    return status;
  }
  return pw::OkStatus();
}

// Sends the changes one at a time and stops at the first failure. Flags accepted before it keep
// their new values, so a retry sends only what is still different.
pw::Status PackageManager::ProcessPackageUpdate(settings::SettingsClientInterface& client,
                                                PackageUpdater& updater,
                                                const std::vector<Parameter>& parameters) {
  auto changes = updater.Changes(parameters);
  // changed_count is the number of changes found, not of those accepted: if the first of two is
  // refused, the atom still says 2.
  PropagationAtom atom{.package_type = updater.type,
                       .parameter_count = static_cast<int32_t>(parameters.size()),
                       .changed_count = static_cast<int32_t>(changes.size())};
  for (auto& [flag, setting] : changes) {
    pw::Result<uint32_t> answer = client.SetSetting(setting);
    // The call can fail on its own, or succeed with a nonzero answer from the MCU; either one
    // counts as a refusal.
    if (!answer.ok() || *answer != 0) {
      KOLVAR_LOG(ERROR, "Error setting 0x%zx to VEK: RPC status %s Response status %zu",
                 NameHash(flag->name()), answer.status().str(),
                 static_cast<size_t>(answer.ok() ? *answer : 0));
      atom.state = PropagationState::kSetFailed;
      ReportAtom(atom);
      // A refused flag keeps the value the MCU holds; the caller learns of it.
      return answer.ok() ? pw::Status::FailedPrecondition() : answer.status();
    }
    // Accepted: the MCU now holds the new value.
    flag->Accept(setting.value);
  }
  ReportAtom(atom);
  return pw::OkStatus();
}

}  // namespace mcu_supervisord::kolvar
