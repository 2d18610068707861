/*
 * Keeps one NanoappCalibrations record in memory and mirrors it to the file at path_. Init loads
 * the record or falls back to default calories parameters, and the setters go through Update,
 * which takes the global lock, changes the record and rewrites the file before it lets go. The
 * overloads that take bytes parse them first and then call the typed setter. The free functions at
 * the end turn plain values into the messages that carry profiles and heart rate alerts.
 */
#include "health_service/calibration_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using Calories = hsvq_hal::tarvix::Request_CaloriesUserParameters;

// The profile's sex code; an absent field counts as 0 (no profile yet).
uint32_t SexCode(const hsvq_hal::UserProfile& p) {
  return p.has_sex() ? static_cast<uint32_t>(p.sex()) : 0u;
}
uint32_t Age(const hsvq_hal::UserProfile& p) { return p.has_age_years() ? p.age_years() : 0u; }
float Height(const hsvq_hal::UserProfile& p) { return p.has_height_cm() ? p.height_cm() : 0.0f; }
float Weight(const hsvq_hal::UserProfile& p) { return p.has_weight_kg() ? p.weight_kg() : 0.0f; }
uint32_t FloatToUnsigned(float value) {
  // Casting a float outside the range of uint32_t is undefined, so such values become 0. 172.9
  // gives 172, while -5 and NaN give 0, since NaN fails both comparisons. The bound is the largest
  // float below 2^32 and is itself excluded.
  return value > 0.0f && value < 4294967040.0f ? static_cast<uint32_t>(value) : 0u;
}

// Leaves the resting heart rate alone: Init and InitCaloriesUserParametersWithDefaults set it
// themselves after this call, and a profile change keeps the stored one.
void FillCalories(Calories* calories, const hsvq_hal::UserProfile& p) {
  calories->set_height_cm(FloatToUnsigned(Height(p)));
  calories->set_weight_kg(Weight(p));
  calories->set_age_years(Age(p));
  // The code is mirrored around 3: 1 becomes 2, 2 becomes 1 and an absent sex becomes 3. The
  // subtraction is unsigned, so the code must not be above 3.
  calories->set_sex(static_cast<Calories::Sex>(3 - SexCode(p)));
}

// Prints the serialized size only, no field values; a part that is not set shows as N/A.
void Describe(int fd, const char* label, bool present, const google::protobuf::MessageLite& m) {
  if (!present) {
    dprintf(fd, "%s: N/A\n", label);
    return;
  }
  dprintf(fd, "%s: %zu bytes\n", label, m.ByteSizeLong());
}

}  // namespace

CalibrationManager::CalibrationManager(GlobalLock& lock, std::string path,
                                       hsvq_hal::NanoappCalibrations calibrations)
    : lock_(lock), path_(std::move(path)), calibrations_(std::move(calibrations)) {}

bool CalibrationManager::Init() {
  auto lock = lock_.Acquire(kGlobalLockTimeoutMs);
  // Acquire gives up after the timeout. Without the lock nothing is read or changed, and the
  // caller gets false.
  if (!lock.owns_lock()) return false;
  bool parsed = false;
  {
    // This nests inside the lock taken above on the same thread, as WriteToFile does inside
    // Update, so the global lock has to be re-entrant.
    auto read_lock = lock_.Acquire(kGlobalLockTimeoutMs);
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      parsed = calibrations_.ParseFromFileDescriptor(fd);
      ::close(fd);
    }
  }
  // Three outcomes: a complete record is used as it is, a record without calories parameters gets
  // only those added, and a missing or unreadable file leads to a fresh default record. The
  // defaults stay in memory until a later Update writes the file.
  if (parsed && calibrations_.has_calories_user_parameters()) return true;
  if (parsed) {
    // A record without the calories parameters keeps what it holds and gets
    // the default calories parameters.
    Calories* calories = calibrations_.mutable_calories_user_parameters();
    // An empty profile gives height, weight and age 0 and sex 3, the value for an absent sex.
    FillCalories(calories, hsvq_hal::UserProfile());
    calories->set_resting_heart_rate_bpm(75);
    return true;
  }
  return InitCaloriesUserParametersWithDefaults();
}

bool CalibrationManager::InitCaloriesUserParametersWithDefaults() {
  auto lock = lock_.Acquire(kGlobalLockTimeoutMs);
  if (!lock.owns_lock()) return false;
  // A failed parse can leave some fields filled; clearing first keeps them out of the default
  // record.
  calibrations_.Clear();
  Calories* calories = calibrations_.mutable_calories_user_parameters();
  FillCalories(calories, hsvq_hal::UserProfile());
  calories->set_resting_heart_rate_bpm(75);
  return true;
}

bool CalibrationManager::WriteToFile() {
  auto lock = lock_.Acquire(kGlobalLockTimeoutMs);
  if (!lock.owns_lock()) return false;
  // O_TRUNC drops the old bytes, so a record shorter than the last one leaves no tail behind. The
  // mode counts only when the file is created.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool written = calibrations_.SerializeToFileDescriptor(fd);
  // close stands first in the condition so that it runs even when serializing failed; an error
  // from either one makes the result false.
  return ::close(fd) == 0 && written;
}

// Runs one change on the record and saves it under a single hold of the lock, so no other holder
// sees a record that is half changed or not yet written. False means a lock timeout or a failed
// write; after a failed write the change remains in memory.
template <typename Change>
bool CalibrationManager::Update(Change&& change) {
  auto lock = lock_.Acquire(kGlobalLockTimeoutMs);
  if (!lock.owns_lock()) return false;
  change(calibrations_);
  return WriteToFile();
}

// Bytes that do not parse are turned down before the lock is taken, so the record and the file
// stay as they were. The callers cast the member pointer because the setter's name is overloaded
// and the compiler could not choose by name alone.
template <typename Message, typename Setter>
bool CalibrationManager::SetFromBytes(const std::vector<uint8_t>& bytes, Setter setter) {
  Message message;
  if (!message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return false;
  return (this->*setter)(message);
}

// The profile is held in three parts of the record, which must change together; one Update does so
// with one file write. Only the calories and cardio load parts take the sex.
bool CalibrationManager::SetUserProfile(const hsvq_hal::UserProfile& p) {
  return Update([&](hsvq_hal::NanoappCalibrations& c) {
    FillCalories(c.mutable_calories_user_parameters(), p);
    // Field 7 takes the calories fields 1 to 3.
    auto* seven = c.mutable_move_score_user_parameters();
    seven->set_height_cm(FloatToUnsigned(Height(p)));
    seven->set_weight_kg(Weight(p));
    seven->set_age_years(Age(p));
    // Field 14: the sex as in the calories parameters, then the age.
    auto* fourteen = c.mutable_cardio_load_user_parameters();
    fourteen->set_sex(
        static_cast<hsvq_hal::oem::cardio_load::Request_PushConfiguration_UserParameters_Sex>(
            3 - SexCode(p)));
    fourteen->set_age_years(Age(p));
  });
}

bool CalibrationManager::SetRestingHeartRate(uint32_t bpm) {
  // The resting heart rate is held in two parts of the record, and both must get the same value.
  return Update([&](hsvq_hal::NanoappCalibrations& c) {
    c.mutable_calories_user_parameters()->set_resting_heart_rate_bpm(bpm);
    c.mutable_cardio_load_user_parameters()->set_resting_heart_rate_bpm(bpm);
  });
}

// Replaces the stored message as a whole, as the next setters do too: a field absent from the
// argument is absent afterwards, not kept from before.
bool CalibrationManager::SetAzmParameters(
    const hsvq_hal::oem::ActiveZoneMinutesUserParameters& params) {
  return Update([&](auto& c) { *c.mutable_azm_user_parameters() = params; });
}
bool CalibrationManager::SetLowHeartRateAlertParams(const HeartRateNotificationParameters& p) {
  return Update([&](auto& c) { *c.mutable_low_heart_rate_alert_parameters() = p; });
}
bool CalibrationManager::SetElevatedHeartRateAlertParams(const HeartRateNotificationParameters& p) {
  return Update([&](auto& c) { *c.mutable_elevated_heart_rate_alert_parameters() = p; });
}
bool CalibrationManager::SetSwimConfiguration(const hsvq_hal::oem::swim::SwimConfiguration& s) {
  return Update([&](auto& c) { *c.mutable_swim_configuration() = s; });
}
bool CalibrationManager::SetMoveScoreUiTunableParams(
    const hsvq_hal::oem::move_score::MoveScoreUiTunableParams& p) {
  return Update([&](auto& c) { *c.mutable_move_score_ui_tunable_params() = p; });
}
bool CalibrationManager::SetMoveScoreUiTunableParams(const std::vector<uint8_t>& bytes) {
  using M = hsvq_hal::oem::move_score::MoveScoreUiTunableParams;
  return SetFromBytes<M>(bytes, static_cast<bool (CalibrationManager::*)(const M&)>(
                                    &CalibrationManager::SetMoveScoreUiTunableParams));
}
bool CalibrationManager::SetCustomHrZone(
    const hsvq_hal::oem::heart_rate_zones::CustomHeartRateZoneConfig& zone) {
  return Update([&](auto& c) { *c.mutable_custom_heart_rate_zone() = zone; });
}
bool CalibrationManager::SetCustomHrZone(const std::vector<uint8_t>& bytes) {
  using M = hsvq_hal::oem::heart_rate_zones::CustomHeartRateZoneConfig;
  return SetFromBytes<M>(bytes, static_cast<bool (CalibrationManager::*)(const M&)>(
                                    &CalibrationManager::SetCustomHrZone));
}
bool CalibrationManager::SetMsaNormalizationParameters(
    const hsvq_hal::oem::msa::MsaConfiguration& config) {
  return Update([&](auto& c) { *c.mutable_msa_normalization_parameters() = config; });
}
bool CalibrationManager::SetMsaNormalizationParameters(const std::vector<uint8_t>& bytes) {
  using M = hsvq_hal::oem::msa::MsaConfiguration;
  return SetFromBytes<M>(bytes, static_cast<bool (CalibrationManager::*)(const M&)>(
                                    &CalibrationManager::SetMsaNormalizationParameters));
}
// Merges by sensor type instead of replacing the list. With types 1 and 2 stored and 2 and 3
// coming in, the result is the old 1, the new 2 and the new 3. Nothing is removed here.
bool CalibrationManager::SetThresholdDebouncingParameters(
    const hsvq_hal::oem::threshold::ThresholdConfig& config) {
  return Update([&](hsvq_hal::NanoappCalibrations& c) {
    auto* stored = c.mutable_threshold_debounce_parameters()->mutable_debounce_params();
    for (const auto& entry : config.debounce_params()) {
      // Without a sensor type an entry has no key to merge by, so it is skipped.
      if (!entry.has_sensor_type()) continue;
      bool replaced = false;
      for (auto& old : *stored) {
        if (old.has_sensor_type() && old.sensor_type() == entry.sensor_type()) {
          old = entry;
          replaced = true;
          break;
        }
      }
      // An added entry is seen by the search for the following ones, so if the config names a type
      // twice, the later entry wins.
      if (!replaced) *stored->Add() = entry;
    }
  });
}
bool CalibrationManager::SetThresholdDebouncingParameters(const std::vector<uint8_t>& bytes) {
  using M = hsvq_hal::oem::threshold::ThresholdConfig;
  return SetFromBytes<M>(bytes, static_cast<bool (CalibrationManager::*)(const M&)>(
                                    &CalibrationManager::SetThresholdDebouncingParameters));
}

hsvq_hal::NanoappCalibrations CalibrationManager::calibrations() {
  auto lock = lock_.Acquire(kGlobalLockTimeoutMs);
  return calibrations_;
}

bool CalibrationManager::DumpDebugInfo(int fd, const char**, uint32_t) {
  // A copy under the lock: the clients change fields 1, 3 and 12 from the
  // receive thread.
  hsvq_hal::NanoappCalibrations c = calibrations();
  dprintf(fd, "#######################\n");
  dprintf(fd, "CalibrationsManager\n");
  Describe(fd, "Distance Calibration Model", c.has_distance_calibration_model(),
           c.distance_calibration_model());
  Describe(fd, "Elevation Configuration", c.has_elevation_configuration(),
           c.elevation_configuration());
  Describe(fd, "Low Heart Rate Alert param", c.has_low_heart_rate_alert_parameters(),
           c.low_heart_rate_alert_parameters());
  Describe(fd, "Elevated Heart Rate Alert param", c.has_elevated_heart_rate_alert_parameters(),
           c.elevated_heart_rate_alert_parameters());
  Describe(fd, "Move Score UI Tunable Params", c.has_move_score_ui_tunable_params(),
           c.move_score_ui_tunable_params());
  Describe(fd, "Custom Heart Rate Zone", c.has_custom_heart_rate_zone(),
           c.custom_heart_rate_zone());
  Describe(fd, "Threshold Debounce Params", c.has_threshold_debounce_parameters(),
           c.threshold_debounce_parameters());
  Describe(fd, "MSA Normalization Params", c.has_msa_normalization_parameters(),
           c.msa_normalization_parameters());
  return true;
}

// first is the height in cm, second the weight in kg and value the age in years. Gender 0 and 1
// select the first two sex values; any other gender selects the third.
hsvq_hal::UserProfile BuildUserProfile(float first, float second, uint32_t value,
                                       ::aidl::vendor::norvale_hathwick::healthservices::Gender g) {
  hsvq_hal::UserProfile profile;
  int32_t gender = static_cast<int32_t>(g);
  profile.set_sex(gender == 0   ? hsvq_hal::UserProfile::SEX_VALUE_1
                  : gender == 1 ? hsvq_hal::UserProfile::SEX_VALUE_2
                                : hsvq_hal::UserProfile::SEX_VALUE_3);
  profile.set_age_years(value);
  profile.set_height_cm(first);
  profile.set_weight_kg(second);
  return profile;
}

hmo::msg::Profile BuildHmoUserProfile(float first, float second, uint32_t value,
                                      ::aidl::vendor::norvale_hathwick::healthservices::Gender g) {
  hmo::msg::Profile profile;
  int32_t gender = static_cast<int32_t>(g);
  profile.set_height_cm(first);
  profile.set_weight_kg(second);
  profile.set_age(value);
  // Here a gender other than 0 and 1 becomes 0, whereas BuildUserProfile gives it a value of its
  // own.
  profile.set_sex(gender == 0 ? 1 : gender == 1 ? 2 : 0);
  return profile;
}

HeartRateNotificationParameters BuildHrAlertParams(uint32_t duration_s, uint32_t threshold_bpm) {
  HeartRateNotificationParameters params;
  params.set_duration(duration_s);
  params.set_threshold_bpm(threshold_bpm);
  return params;
}

hmo::msg::HeartRateAlertConfiguration BuildHmoHrAlertParams(uint32_t first, uint32_t second) {
  hmo::msg::HeartRateAlertConfiguration config;
  config.set_alert_type(0);
  config.set_alert_param_1(first);
  config.set_alert_param_2(second);
  return config;
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
