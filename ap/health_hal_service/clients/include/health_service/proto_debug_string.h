#pragma once

// Text forms of the calibration record's parts for the calibration manager's
// debug dump. Pure functions of their argument; an absent field prints
// "N/A" (or "NA" inside the threshold and MSA lists).

#include <string>

#include "nanoapp_calibrations.pb.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

std::string ProtoDebugString(const distance_elevation::CalibrationModel& model);
std::string ProtoDebugString(const distance_elevation::ElevationConfiguration& config);
std::string ProtoDebugString(const hsvq_hal::tarvix::Request_HeartRateNotificationParameters& p);
std::string ProtoDebugString(const hsvq_hal::oem::move_score::MoveScoreUiTunableParams& params);
std::string ProtoDebugString(const hsvq_hal::oem::heart_rate_zones::CustomHeartRateZoneConfig& z);
std::string ProtoDebugString(const hsvq_hal::oem::threshold::ThresholdConfig& config);
std::string ProtoDebugString(const hsvq_hal::oem::msa::MsaConfiguration& config);

}  // namespace vendor::norvale_hathwick::healthservices::implementation
