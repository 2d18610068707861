#ifndef OVMS_NTN_SATELLITE_SDK_H_
#define OVMS_NTN_SATELLITE_SDK_H_

/*
 * The satellite messaging SDK: a client's plain function interface to the
 * satellite service.
 *
 * Every function only queues its request on the SDK's one worker thread and
 * returns at once; the outcome arrives later through a callback, on that
 * worker, in the order the requests were made. Functions that start a
 * transaction return its id, which the transaction status callback reports
 * beside the result (all 64 bits set: no SDK instance, nothing follows).
 * Callbacks may be null (not called) and may call these functions again.
 *
 * Buffers passed in (message, ICCID, selectors and value lists) are copied
 * before the function returns. Lengths and counts of 2^31 or more are
 * refused: the request reports invalid argument.
 *
 * Order expected: ovms_ntn_get_satellite_service_status first (it binds to
 * the service), then ovms_ntn_register_satellite_client, then the others.
 * A request made while no service is bound reports its "no status" values.
 */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OVMS_NTN_EXPORT __attribute__((visibility("default")))
#define OVMS_NTN_INVALID_TID UINT64_MAX

/* Enumerations are 32-bit signed integers; the constants name their values. */

/* Service status. */
typedef int32_t status_e;
enum {
  OVMS_NTN_SERVICE_STATUS_NONE = -1,
  OVMS_NTN_SERVICE_STATUS_SUCCESS = 0,
  OVMS_NTN_SERVICE_STATUS_INVALID_ARG = 1,
  OVMS_NTN_SERVICE_STATUS_INTERNAL_ERR = 2,
  OVMS_NTN_SERVICE_STATUS_NOT_SUPPORTED = 3,
  OVMS_NTN_SERVICE_STATUS_INVALID_OPERATION = 4,
  OVMS_NTN_SERVICE_STATUS_SERVICE_UP = 5,
  OVMS_NTN_SERVICE_STATUS_SERVICE_DOWN = 6,
  OVMS_NTN_SERVICE_STATUS_INVALID_SLOT = 7,
  OVMS_NTN_SERVICE_STATUS_LICENSE_RESET = 8,
};

/* Result of a request. */
typedef int32_t satellite_status_e;
enum {
  OVMS_NTN_STATUS_NONE = -1,
  OVMS_NTN_STATUS_SUCCESS = 0,
  OVMS_NTN_STATUS_INVALID_ARG = 1,
  OVMS_NTN_STATUS_INTERNAL_ERR = 2,
  OVMS_NTN_STATUS_NOT_SUPPORTED = 3,
  OVMS_NTN_STATUS_INVALID_STATE = 4,
  OVMS_NTN_STATUS_NO_RESOURCES = 5,
  OVMS_NTN_STATUS_RADIO_NOT_AVAILABLE = 6,
  OVMS_NTN_STATUS_ACCESS_BARRED = 7,
  OVMS_NTN_STATUS_REQUEST_ABORTED = 8,
  OVMS_NTN_STATUS_NOT_REACHABLE = 9,
  OVMS_NTN_STATUS_NETWORK_TIMEOUT = 10,
  OVMS_NTN_STATUS_NETWORK_ERROR = 11,
  OVMS_NTN_STATUS_NOT_AUTHORIZED = 12,
};

typedef int32_t satellite_priority_type_e;
enum {
  OVMS_NTN_PRIORITY_UNKNOWN = 0,
  OVMS_NTN_PRIORITY_EMERGENCY = 1,
  OVMS_NTN_PRIORITY_NON_EMERGENCY = 2,
};

typedef int32_t satellite_action_e;
enum {
  OVMS_NTN_ACTION_UNKNOWN = 0,
  OVMS_NTN_ACTION_START_SENDING = 1,
  OVMS_NTN_ACTION_STOP_SENDING = 2,
};

/* Modem state (0 is never reported). */
typedef int32_t satellite_state_e;
enum {
  OVMS_NTN_STATE_INVALID = -1,
  OVMS_NTN_STATE_UNAVAILABLE = 1,
  OVMS_NTN_STATE_POWER_OFF = 2,
  OVMS_NTN_STATE_IDLE = 3,
  OVMS_NTN_STATE_TRANSFERRING = 4,
  OVMS_NTN_STATE_NOT_CONNECTED = 5,
  OVMS_NTN_STATE_CONNECTED = 6,
};

typedef int32_t satellite_disconnect_reason_e;
enum {
  OVMS_NTN_DISCONNECT_REASON_UNKNOWN = 0,
  OVMS_NTN_DISCONNECT_REASON_NOT_IN_SERVICE = 1,
  OVMS_NTN_DISCONNECT_REASON_SUSPENDED = 2,
};

typedef int32_t satellite_signal_strength_e;
enum {
  OVMS_NTN_SIGNAL_STRENGTH_NONE = -1,
  OVMS_NTN_SIGNAL_STRENGTH_POOR = 1,
  OVMS_NTN_SIGNAL_STRENGTH_MODERATE = 2,
  OVMS_NTN_SIGNAL_STRENGTH_GOOD = 3,
  OVMS_NTN_SIGNAL_STRENGTH_GREAT = 4,
};

typedef int32_t satellite_radio_technology_e;
enum {
  OVMS_NTN_RAT_UNKNOWN = 0,
  OVMS_NTN_RAT_NB_IOT_NTN = 1,
  OVMS_NTN_RAT_NR_NTN = 2,
  OVMS_NTN_RAT_EMTC_NTN = 3,
  OVMS_NTN_RAT_PROPRIETARY = 4,
};

typedef int32_t satellite_device_hold_position_e;
enum {
  OVMS_NTN_HOLD_POSITION_UNKNOWN = 0,
  OVMS_NTN_HOLD_POSITION_PORTRAIT = 1,
  OVMS_NTN_HOLD_POSITION_LANDSCAPE_LEFT = 2,
  OVMS_NTN_HOLD_POSITION_LANDSCAPE_RIGHT = 3,
};

typedef int32_t satellite_device_display_mode_e;
enum {
  OVMS_NTN_DISPLAY_MODE_UNKNOWN = 0,
  OVMS_NTN_DISPLAY_MODE_FIXED = 1,
  OVMS_NTN_DISPLAY_MODE_OPENED = 2,
  OVMS_NTN_DISPLAY_MODE_CLOSED = 3,
};

typedef int32_t satellite_event_type_e;
enum {
  OVMS_NTN_EVENT_MESSAGE_RECEIVED = 1,
  OVMS_NTN_EVENT_POSITION_UPDATE = 2,
  OVMS_NTN_EVENT_MODEM_STATE_UPDATE = 3,
  OVMS_NTN_EVENT_SIGNAL_STRENGTH_UPDATE = 4,
  OVMS_NTN_EVENT_CAPABILITIES_UPDATE = 5,
  OVMS_NTN_EVENT_SUPPORTED_UPDATE = 6,
  OVMS_NTN_EVENT_REGISTRATION_FAILURE = 7,
  OVMS_NTN_EVENT_CELLULAR_COVERAGE_UPDATE = 8,
};

typedef struct {
  const uint8_t* data;
  uint32_t length;
} satellite_message;

typedef struct {
  const uint8_t* data;
  uint32_t length;
} satellite_sim_iccid;

typedef struct {
  float value_1;
  float value_2;
  float value_3;
  float value_4;
} satellite_receiver_position_fix;

typedef struct {
  const uint8_t* selector;
  uint32_t selector_length;
  uint32_t values_1_count;
  const uint64_t* values_1;
  uint32_t values_2_count;
  const uint64_t* values_2;
} satellite_system_selection_specifier;

typedef struct {
  satellite_device_hold_position_e hold_position;
  satellite_device_display_mode_e display_mode;
  float x_axis;
  float y_axis;
  float z_axis;
} satellite_antenna_position;

typedef struct {
  satellite_radio_technology_e rat_technology;
  bool is_pointing_required;
  int64_t max_supported_message_bytes;
  satellite_antenna_position* antenna_positions; /* valid during the callback */
  int64_t antenna_position_count;
} satellite_capabilities;

typedef struct {
  satellite_event_type_e type;
  satellite_disconnect_reason_e disconnect_reason; /* modem state updates only */
  union {
    struct {
      const uint8_t* data; /* valid during the callback */
      uint32_t length;
    } message;
    struct {
      float azimuth_degrees;
      float elevation_degrees;
    } position;
    satellite_state_e modem_state;
    satellite_signal_strength_e signal_strength;
    satellite_capabilities capabilities;
    bool is_supported;
    uint64_t registration_error_code;
    bool is_cellular_coverage_available;
  } payload;
} satellite_event_info;

typedef void (*satellite_service_status_cb)(status_e status);
typedef void (*satellite_event_cb)(satellite_event_info event);
typedef void (*satellite_transaction_status_cb)(uint64_t transaction_id, satellite_status_e status);
typedef void (*satellite_is_supported_cb)(satellite_status_e status, bool supported);
typedef void (*satellite_capabilities_cb)(satellite_status_e status,
                                          satellite_capabilities capabilities);
typedef void (*satellite_state_cb)(satellite_status_e status, satellite_state_e state,
                                   satellite_disconnect_reason_e reason);
typedef void (*satellite_signal_strength_cb)(satellite_status_e status,
                                             satellite_signal_strength_e strength);

OVMS_NTN_EXPORT void ovms_ntn_get_satellite_service_status(satellite_service_status_cb callback);
OVMS_NTN_EXPORT uint64_t ovms_ntn_register_satellite_client(
    satellite_event_cb event_callback, satellite_transaction_status_cb callback);
OVMS_NTN_EXPORT void ovms_ntn_request_is_satellite_supported(satellite_is_supported_cb callback);
OVMS_NTN_EXPORT uint64_t ovms_ntn_set_up_satellite_messaging(
    bool flag_1, satellite_priority_type_e priority, bool flag_2, satellite_sim_iccid iccid,
    satellite_transaction_status_cb callback);
OVMS_NTN_EXPORT void ovms_ntn_request_satellite_capabilities(satellite_capabilities_cb callback);
OVMS_NTN_EXPORT uint64_t ovms_ntn_notify_satellite_pointing_info(
    satellite_action_e action, satellite_transaction_status_cb callback);
OVMS_NTN_EXPORT uint64_t ovms_ntn_notify_satellite_signal_strength(
    satellite_action_e action, satellite_transaction_status_cb callback);
OVMS_NTN_EXPORT void ovms_ntn_request_satellite_state(satellite_state_cb callback);
OVMS_NTN_EXPORT void ovms_ntn_request_satellite_signal_strength(
    satellite_signal_strength_cb callback);
OVMS_NTN_EXPORT uint64_t ovms_ntn_send_satellite_message(satellite_message message,
                                                         satellite_priority_type_e priority,
                                                         satellite_transaction_status_cb callback);
OVMS_NTN_EXPORT uint64_t ovms_ntn_set_satellite_receiver_position_fix(
    satellite_receiver_position_fix fix, satellite_transaction_status_cb callback);
OVMS_NTN_EXPORT uint64_t
ovms_ntn_deregister_satellite_client(int32_t unused, satellite_transaction_status_cb callback);
OVMS_NTN_EXPORT uint64_t ovms_ntn_enable_cellular_scan_and_attach_in_satellite_enabled_mode(
    bool enable, satellite_transaction_status_cb callback);
OVMS_NTN_EXPORT uint64_t ovms_ntn_update_satellite_system_selection_specifiers(
    const satellite_system_selection_specifier* specifiers, uint32_t count,
    satellite_transaction_status_cb callback);
OVMS_NTN_EXPORT uint64_t ovms_ntn_abort_satellite_message(satellite_transaction_status_cb callback);
OVMS_NTN_EXPORT uint64_t ovms_ntn_suspend_request(satellite_transaction_status_cb callback);
OVMS_NTN_EXPORT uint64_t ovms_ntn_resume_request(satellite_transaction_status_cb callback);

#ifdef __cplusplus
}
#endif

#endif /* OVMS_NTN_SATELLITE_SDK_H_ */
