/*
 * Carries one health report across binder as a parcelable: four charger flags, then the battery
 * status as a 32-bit integer. Reading and writing must name the fields in the same order, since a
 * parcel stores values without names.
 */
#pragma once

// The health HAL's report: the fields the watch's programs read.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <aidl_support/aidl_support.h>

#include <cstdint>

namespace aidl::android::hardware::health {

enum class BatteryStatus : int32_t {
  UNKNOWN = 1,
  CHARGING = 2,
  DISCHARGING = 3,
  NOT_CHARGING = 4,
  FULL = 5,
};

class HealthInfo {
 public:
  bool chargerAcOnline = false;
  bool chargerUsbOnline = false;
  bool chargerWirelessOnline = false;
  bool chargerDockOnline = false;
  BatteryStatus batteryStatus = BatteryStatus::UNKNOWN;

  static constexpr const char* descriptor = "android.hardware.health.HealthInfo";
  binder_status_t readFromParcel(const AParcel* parcel) {
    int32_t status = 0;
    binder_status_t result = aidl_support::ReadParcelable(
        parcel, &chargerAcOnline, &chargerUsbOnline, &chargerWirelessOnline, &chargerDockOnline,
        &status);
    // The cast checks no range and runs even when the read failed, so callers must look at the
    // returned status before they use the fields.
    batteryStatus = static_cast<BatteryStatus>(status);
    return result;
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    return aidl_support::WriteParcelable(parcel, chargerAcOnline, chargerUsbOnline,
                                         chargerWirelessOnline, chargerDockOnline,
                                         static_cast<int32_t>(batteryStatus));
  }
};

}  // namespace aidl::android::hardware::health
