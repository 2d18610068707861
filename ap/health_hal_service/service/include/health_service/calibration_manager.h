#pragma once

// The user parameters and calibrations that the health nanoapps need, kept in
// one record and mirrored into one file (the record's wire encoding, nothing
// else) so that they survive a restart of the service; and the builders that
// turn the interface's profile and alert values into those messages.

#include <cstdint>
#include <string>
#include <vector>

#include <aidl/vendor/norvale_hathwick/healthservices/Gender.h>

#include "health_service/global_lock.h"
#include "hmo_msg.pb.h"
#include "hsvq_hal.pb.h"
#include "nanoapp_calibrations.pb.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

inline constexpr char kCalibrationFilePath[] = "/data/vendor/hsvqhal/calibration.data";

using HeartRateNotificationParameters = hsvq_hal::tarvix::Request_HeartRateNotificationParameters;

class CalibrationManager {
 public:
  CalibrationManager(GlobalLock& lock, std::string path,
                     hsvq_hal::NanoappCalibrations calibrations = {});
  CalibrationManager(CalibrationManager&&) = default;

  // Loads the file; a missing, unreadable or unparsable file, or one without
  // the calories parameters, leaves the defaults. False only on a lock
  // time-out.
  bool Init();
  bool InitCaloriesUserParametersWithDefaults();
  bool WriteToFile();

  // Each setter stores the value and writes the file; false when the lock
  // was not obtained (nothing changed) or the file was not written.
  bool SetUserProfile(const hsvq_hal::UserProfile& profile);
  bool SetRestingHeartRate(uint32_t bpm);
  bool SetAzmParameters(const hsvq_hal::oem::ActiveZoneMinutesUserParameters& params);
  bool SetLowHeartRateAlertParams(const HeartRateNotificationParameters& params);
  bool SetElevatedHeartRateAlertParams(const HeartRateNotificationParameters& params);
  bool SetSwimConfiguration(const hsvq_hal::oem::swim::SwimConfiguration& config);
  bool SetMoveScoreUiTunableParams(const hsvq_hal::oem::move_score::MoveScoreUiTunableParams& p);
  bool SetMoveScoreUiTunableParams(const std::vector<uint8_t>& bytes);
  bool SetCustomHrZone(const hsvq_hal::oem::heart_rate_zones::CustomHeartRateZoneConfig& zone);
  bool SetCustomHrZone(const std::vector<uint8_t>& bytes);
  bool SetMsaNormalizationParameters(const hsvq_hal::oem::msa::MsaConfiguration& config);
  bool SetMsaNormalizationParameters(const std::vector<uint8_t>& bytes);
  // Merges by debounce type: an entry replaces the stored one of its type or
  // is appended; entries without a type are skipped.
  bool SetThresholdDebouncingParameters(const hsvq_hal::oem::threshold::ThresholdConfig& config);
  bool SetThresholdDebouncingParameters(const std::vector<uint8_t>& bytes);

  bool DumpDebugInfo(int fd, const char** args, uint32_t count);

  // A copy taken under the lock.
  hsvq_hal::NanoappCalibrations calibrations();

 private:
  template <typename Change>
  bool Update(Change&& change);
  template <typename Message, typename Setter>
  bool SetFromBytes(const std::vector<uint8_t>& bytes, Setter setter);

  GlobalLock& lock_;
  std::string path_;
  hsvq_hal::NanoappCalibrations calibrations_;
};

hsvq_hal::UserProfile BuildUserProfile(
    float first, float second, uint32_t value,
    ::aidl::vendor::norvale_hathwick::healthservices::Gender gender);
hmo::msg::Profile BuildHmoUserProfile(
    float first, float second, uint32_t value,
    ::aidl::vendor::norvale_hathwick::healthservices::Gender gender);
HeartRateNotificationParameters BuildHrAlertParams(uint32_t duration_s, uint32_t threshold_bpm);
hmo::msg::HeartRateAlertConfiguration BuildHmoHrAlertParams(uint32_t first, uint32_t second);

}  // namespace vendor::norvale_hathwick::healthservices::implementation
