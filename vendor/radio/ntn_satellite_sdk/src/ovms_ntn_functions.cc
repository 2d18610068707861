// The SDK's exported functions: each hands its arguments to the instance,
// which queues them for the worker.

#include <android/log.h>

#include "ntn_satellite_sdk_interface.h"
#include "ovms_ntn_satellite_sdk.h"

namespace {

// Looks the instance up again on each call instead of caching it. The shared_ptr it returns holds
// a reference, so the object outlives the member call made through it even if its other owners let
// go meanwhile. A null result is logged here, so Start and Ask only have to branch on it.
std::shared_ptr<ovms_ntn::NtnSatelliteSdkInterface> Instance() {
  std::shared_ptr<ovms_ntn::NtnSatelliteSdkInterface> sdk =
      ovms_ntn::NtnSatelliteSdkInterface::getInstance();
  if (sdk == nullptr) NTN_LOG("Failed to get SDK instance.");
  return sdk;
}

// Runs a member function that yields a transaction id. Without an instance nothing is queued and
// the callback is not called, so OVMS_NTN_INVALID_TID is the one sign the caller gets. Args are
// taken by value: a struct such as satellite_message is copied, but the buffer it points to is
// still the caller's.
template <typename Method, typename... Args>
uint64_t Start(Method method, Args... args) {
  std::shared_ptr<ovms_ntn::NtnSatelliteSdkInterface> sdk = Instance();
  if (sdk == nullptr) return OVMS_NTN_INVALID_TID;
  return ((*sdk).*method)(args...);
}

// The counterpart of Start for requests without a transaction id. With no instance the callback is
// dropped and only the log line tells, so a caller must not wait for an answer without a limit.
template <typename Method, typename... Args>
void Ask(Method method, Args... args) {
  if (std::shared_ptr<ovms_ntn::NtnSatelliteSdkInterface> sdk = Instance()) {
    ((*sdk).*method)(args...);
  }
}

using Sdk = ovms_ntn::NtnSatelliteSdkInterface;

}  // namespace

extern "C" {

void ovms_ntn_get_satellite_service_status(satellite_service_status_cb callback) {
  Ask(&Sdk::getSatelliteServiceStatus, callback);
}

uint64_t ovms_ntn_register_satellite_client(satellite_event_cb event_callback,
                                            satellite_transaction_status_cb callback) {
  return Start(&Sdk::registerSatelliteClient, event_callback, callback);
}

void ovms_ntn_request_is_satellite_supported(satellite_is_supported_cb callback) {
  Ask(&Sdk::requestIsSatelliteSupported, callback);
}

// The two flags are forwarded by position. Both are bool, so swapping them here would compile
// without a complaint; keep the order equal to that of setUpSatelliteMessaging.
uint64_t ovms_ntn_set_up_satellite_messaging(bool flag_1, satellite_priority_type_e priority,
                                             bool flag_2, satellite_sim_iccid iccid,
                                             satellite_transaction_status_cb callback) {
  return Start(&Sdk::setUpSatelliteMessaging, flag_1, priority, flag_2, iccid, callback);
}

void ovms_ntn_request_satellite_capabilities(satellite_capabilities_cb callback) {
  Ask(&Sdk::requestSatelliteCapabilities, callback);
}

uint64_t ovms_ntn_notify_satellite_pointing_info(satellite_action_e action,
                                                 satellite_transaction_status_cb callback) {
  return Start(&Sdk::notifySatellitePointingInfo, action, callback);
}

uint64_t ovms_ntn_notify_satellite_signal_strength(satellite_action_e action,
                                                   satellite_transaction_status_cb callback) {
  return Start(&Sdk::notifySatelliteSignalStrength, action, callback);
}

void ovms_ntn_request_satellite_state(satellite_state_cb callback) {
  Ask(&Sdk::requestSatelliteState, callback);
}

void ovms_ntn_request_satellite_signal_strength(satellite_signal_strength_cb callback) {
  Ask(&Sdk::requestSatelliteSignalStrength, callback);
}

// The message goes in as a pointer and a length, with no check here. An empty or null message
// still gets an id, and the refusal arrives later through the callback.
uint64_t ovms_ntn_send_satellite_message(satellite_message message,
                                         satellite_priority_type_e priority,
                                         satellite_transaction_status_cb callback) {
  return Start(&Sdk::sendSatelliteMessage, message, priority, callback);
}

uint64_t ovms_ntn_set_satellite_receiver_position_fix(satellite_receiver_position_fix fix,
                                                      satellite_transaction_status_cb callback) {
  return Start(&Sdk::setSatelliteReceiverPositionFix, fix, callback);
}

// The first argument goes no further than this signature: whatever the caller passes, the instance
// sees only the callback.
uint64_t ovms_ntn_deregister_satellite_client(int32_t /*unused*/,
                                              satellite_transaction_status_cb callback) {
  return Start(&Sdk::deregisterSatelliteClient, callback);
}

uint64_t ovms_ntn_enable_cellular_scan_and_attach_in_satellite_enabled_mode(
    bool enable, satellite_transaction_status_cb callback) {
  return Start(&Sdk::enableCellularScanAndAttachInSatelliteEnabledMode, enable, callback);
}

// The array and its count are passed on unchecked. A null array with a count of 3, for instance,
// reaches the instance, which reports an invalid argument through the callback.
uint64_t ovms_ntn_update_satellite_system_selection_specifiers(
    const satellite_system_selection_specifier* specifiers, uint32_t count,
    satellite_transaction_status_cb callback) {
  return Start(&Sdk::updateSatelliteSystemSelectionSpecifiers, specifiers, count, callback);
}

uint64_t ovms_ntn_abort_satellite_message(satellite_transaction_status_cb callback) {
  return Start(&Sdk::abortSatelliteMessage, callback);
}

uint64_t ovms_ntn_suspend_request(satellite_transaction_status_cb callback) {
  return Start(&Sdk::suspendRequest, callback);
}

uint64_t ovms_ntn_resume_request(satellite_transaction_status_cb callback) {
  return Start(&Sdk::resumeRequest, callback);
}

}  // extern "C"
