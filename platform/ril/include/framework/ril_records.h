/*
 * Plain data types shared by the messages and the code that answers them: error codes, radio
 * states, slot numbers and result structs, with no logic beyond the payload's constructor.
 */
#pragma once

// Records of the RIL's interfaces that the modem answers with.

#include <cstdint>
#include <memory>
#include <string>

// The numbers have gaps (3 is followed by 6, then 37), so a value can't serve as an index.
enum RIL_Errno : int32_t {
  RIL_E_SUCCESS = 0,
  RIL_E_RADIO_NOT_AVAILABLE = 1,
  RIL_E_GENERIC_FAILURE = 2,
  RIL_E_PASSWORD_INCORRECT = 3,
  RIL_E_REQUEST_NOT_SUPPORTED = 6,
  RIL_E_NO_MEMORY = 37,
  RIL_E_INTERNAL_ERR = 38,
  RIL_E_SYSTEM_ERR = 39,
  RIL_E_MODEM_ERR = 40,
};

enum RIL_RadioState : int32_t {
  RADIO_STATE_OFF = 0,
  RADIO_STATE_UNAVAILABLE = 1,
  RADIO_STATE_ON = 10,
};

enum ovril_instance_id_e_type : int32_t {
  OVRIL_DEFAULT_INSTANCE_ID = 0,
  OVRIL_SECOND_INSTANCE_ID = 1,
  // The count, not a slot: rild_host accepts 0 and 1 and refuses 2.
  OVRIL_MAX_INSTANCE_ID = 2,
};

inline constexpr int kMaxModemUuidLength = 64;

struct RIL_RadioCapability {
  int32_t version;
  int32_t session;
  int32_t phase;
  int32_t rat;
  char logicalModemUuid[kMaxModemUuidLength];
  int32_t status;
};

struct RIL_ActivityStatsInfo {
  uint32_t sleep_mode_time_ms;
  uint32_t idle_mode_time_ms;
  uint32_t tx_mode_time_ms[5];
  uint32_t rx_mode_time_ms;
};

namespace ovril::interfaces {

struct RilGetImeiInfoResult_t {
  uint32_t imeiType;  // 1 primary, 2 secondary
  std::string imei;
  std::string svn;
};

struct RilGetBaseBandResult_t {
  std::string version;
};

struct RilDeviceIdentityResult_t {
  std::string imei;
  std::string imeisv;
  std::string esn;
  std::string meid;
};

struct RilGetModemStackResult_t {
  uint8_t state[4];  // bit 0 of the first byte: enabled
};

}  // namespace ovril::interfaces

// What a request's callback receives: the error and the result object.
struct OvRilRequestMessageCallbackPayload {
  OvRilRequestMessageCallbackPayload(RIL_Errno e, std::shared_ptr<void> d)
      : errorCode(e), data(std::move(d)) {}
  RIL_Errno errorCode;
  // Holds the result with its type erased: the receiver must cast to the struct that belongs to
  // the request it sent. Null where a request has no result, as rild_host answers radio power.
  std::shared_ptr<void> data;
};
