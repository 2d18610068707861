#include "modem_aidl_utils.h"

#include <cstring>

namespace ovt::aidl::android::hardware::radio::modem::utils {

namespace {
constexpr uint32_t kMaxPhase = 4;   // RC_PHASE_UNSOL_RSP
constexpr uint32_t kMaxStatus = 2;  // RC_STATUS_FAIL

bool ValidCapability(int32_t phase, int32_t status) {
  return static_cast<uint32_t>(phase) <= kMaxPhase && static_cast<uint32_t>(status) <= kMaxStatus;
}
}  // namespace

bool convert(const RIL_ActivityStatsInfo& in, modem::ActivityStatsInfo& out) {
  out.sleepModeTimeMs = static_cast<int32_t>(in.sleep_mode_time_ms);
  out.idleModeTimeMs = static_cast<int32_t>(in.idle_mode_time_ms);
  modem::ActivityStatsTechSpecificInfo tech;
  tech.rat = 0;             // unknown access network
  tech.frequencyRange = 0;  // unknown
  for (uint32_t t : in.tx_mode_time_ms) tech.txmModetimeMs.push_back(static_cast<int32_t>(t));
  tech.rxModeTimeMs = static_cast<int32_t>(in.rx_mode_time_ms);
  out.techSpecificInfo = {tech};
  return true;
}

bool convert(const RIL_RadioCapability& in, modem::RadioCapability& out) {
  if (!ValidCapability(in.phase, in.status)) return false;
  out.session = in.session;
  out.phase = in.phase;
  out.raf = in.rat;
  out.logicalModemUuid =
      std::string(in.logicalModemUuid, strnlen(in.logicalModemUuid, sizeof(in.logicalModemUuid)));
  out.status = in.status;
  return true;
}

bool convert(const modem::RadioCapability& in, RIL_RadioCapability& out) {
  if (!ValidCapability(in.phase, in.status)) return false;
  out = RIL_RadioCapability{};
  out.session = in.session;
  out.phase = in.phase;
  out.rat = in.raf;
  out.status = in.status;
  if (in.logicalModemUuid.size() >= sizeof(out.logicalModemUuid)) return false;
  std::memcpy(out.logicalModemUuid, in.logicalModemUuid.data(), in.logicalModemUuid.size());
  return true;
}

bool convert(const ovril::interfaces::RilGetImeiInfoResult_t& in, modem::ImeiInfo& out) {
  if (in.imeiType != 1 && in.imeiType != 2) return false;
  out.type = static_cast<int32_t>(in.imeiType);
  out.imei = in.imei;
  out.svn = in.svn;
  return true;
}

}  // namespace ovt::aidl::android::hardware::radio::modem::utils
