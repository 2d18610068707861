#pragma once

// Kolvar flag packages: the MCU's flags of the runtime and boot packages
// kept in step with the last package received. At start every flag's value
// after the MCU's boot is its default, and the saved package of each type is
// applied; an update saves the package first, then sets the flags it names
// and returns the other flags of its type to their defaults. A flag's value
// is remembered as the MCU's only once the MCU has accepted it. Every
// outcome is reported as a vendor atom.
//
// Flag names never reach the log: lines show the hash of the name.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kolvar.pb.h"
#include "mcu_supervisord/kolvar/settings_client.h"
#include "mcu_supervisord/stats/stats_helper.h"
#include "pw_result/result.h"
#include "pw_status/status.h"

namespace mcu_supervisord::kolvar {

// A 32-bit package type: 1 runtime, 2 boot, others unknown.
using PackageType = int32_t;
using Parameter = vek_mcu_kolvar_Parameter;
using KolvarValue = vek_mcu_kolvar_Value;

inline constexpr PackageType kRuntime = vek_mcu_kolvar_PackageType_PACKAGE_TYPE_RUNTIME;
inline constexpr PackageType kBoot = vek_mcu_kolvar_PackageType_PACKAGE_TYPE_BOOT;
inline constexpr int32_t kPropagationAtomId = 100249;
inline constexpr char kDefaultStorageDir[] = "/data/vendor/mcu_kolvar/";
// Longest parameter name: the 80-byte name fields keep their terminator.
inline constexpr size_t kMaxParameterNameLength = 79;

// States of the propagation atom.
enum class PropagationState : int32_t {
  kApplied = 0,
  kNoFlagsOfType = 1,
  kReadSettingsFailed = 2,
  kSetFailed = 4,
  kLoadFailed = 5,
  kSaveFailed = 6,
};

const char* GetPackageTypeAsString(PackageType type);
pw::Result<PackageType> GetPackageTypeFromName(std::string_view name);
pw::Result<PackageType> GetPackageTypeFromParameterName(std::string_view name);
bool IsPackageParameterNameValid(PackageType type, std::string_view name);
size_t NameHash(std::string_view name);

namespace internal {
std::map<PackageType, std::vector<settings::Setting>> SettingsToPackages(
    const std::vector<settings::Setting>& settings);
}  // namespace internal

// The fields of one propagation atom; unset ones go out as 0.
struct PropagationAtom {
  PackageType package_type = 0;
  int32_t parameter_count = 0;
  int32_t changed_count = 0;
  PropagationState state = PropagationState::kApplied;
};

class SettingUpdater {
 public:
  explicit SettingUpdater(const settings::Setting& setting)
      : setting_(setting), default_(setting.value) {}

  std::string_view name() const { return setting_.name; }
  const settings::Setting& setting() const { return setting_; }

  // The flag's value set to `value` (bool, int64 and double flags take the
  // same kind): whether it differed. A mismatch is logged and changes nothing.
  bool SetValue(const KolvarValue& value);
  bool CurrentValueIsEqualTo(const settings::Value& value) const;
  bool RestoreDefaultValue();
  // The value the MCU has accepted.
  void Accept(const settings::Value& value) { setting_.value = value; }

 private:
  settings::Setting setting_;
  settings::Value default_;
};

struct PackageUpdater {
  PackageType type;
  std::vector<SettingUpdater> settings;  // in the MCU's order

  // The flags whose value `parameters` change (named ones take the
  // parameter's value, the others their default), each with its new value;
  // the updaters themselves stay as they are.
  std::vector<std::pair<SettingUpdater*, settings::Setting>> Changes(
      const std::vector<Parameter>& parameters);
};

class PackageStorage {
 public:
  explicit PackageStorage(std::string dir = kDefaultStorageDir) : dir_(std::move(dir)) {}
  virtual ~PackageStorage() = default;

  // NOT_FOUND without a saved package; INTERNAL (logged) when it cannot be
  // read or is of another type.
  virtual pw::Result<std::vector<Parameter>> LoadPackage(PackageType type);
  virtual pw::Status SavePackage(PackageType type, const std::vector<Parameter>& parameters);

  std::string PathOf(PackageType type) const;

 private:
  std::string dir_;
};

// Decodes a saved package's bytes (the package file message).
pw::Result<std::pair<PackageType, std::vector<Parameter>>> DecodePackage(
    const std::vector<uint8_t>& bytes);

class PackageManager {
 public:
  PackageManager(std::unique_ptr<PackageStorage> storage,
                 std::shared_ptr<base_stats_helper::BaseStatsHelper> stats)
      : storage_(std::move(storage)), stats_(std::move(stats)) {}

  pw::Status ProcessBoot(settings::SettingsClientInterface& client);
  pw::Status AidlUpdate(settings::SettingsClientInterface& client, PackageType type,
                        const std::vector<Parameter>& parameters);

  void BuildDefaultPackages(const std::vector<settings::Setting>& settings);
  pw::Status ProcessPackageUpdate(settings::SettingsClientInterface& client,
                                  PackageUpdater& updater,
                                  const std::vector<Parameter>& parameters);
  void ReportAtom(const PropagationAtom& atom);

 private:
  std::mutex mutex_;  // one update at a time
  std::map<PackageType, PackageUpdater> packages_;
  std::unique_ptr<PackageStorage> storage_;
  std::shared_ptr<base_stats_helper::BaseStatsHelper> stats_;
};

}  // namespace mcu_supervisord::kolvar
