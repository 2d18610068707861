#pragma once

// Conversions between the RIL's records and the radio modem interface's
// parcelables; each returns whether it succeeded.

#include <aidl/android/hardware/radio/modem/ActivityStatsInfo.h>
#include <aidl/android/hardware/radio/modem/ImeiInfo.h>
#include <aidl/android/hardware/radio/modem/RadioCapability.h>

#include "framework/ril_records.h"

namespace ovt::aidl::android::hardware::radio::modem::utils {

namespace modem = ::aidl::android::hardware::radio::modem;

bool convert(const RIL_ActivityStatsInfo& in, modem::ActivityStatsInfo& out);
bool convert(const RIL_RadioCapability& in, modem::RadioCapability& out);
bool convert(const modem::RadioCapability& in, RIL_RadioCapability& out);
bool convert(const ovril::interfaces::RilGetImeiInfoResult_t& in, modem::ImeiInfo& out);

}  // namespace ovt::aidl::android::hardware::radio::modem::utils
