#pragma once

// The object behind the SDK's function interface: one worker thread that
// drains an event queue (woken through a non-blocking datagram socket pair),
// the Binder connection to the satellite service, and the SDK's own callback
// object that the service answers through.
//
// Client threads and Binder threads only queue events and take transaction
// ids; the worker does everything else: it talks to the service and calls
// every client callback, one at a time, in queue order.

#include <aidl/vendor/ovt/data/ntn/BnOvmsSatelliteServiceCallback.h>
#include <aidl/vendor/ovt/data/ntn/IOvmsSatelliteService.h>
#include <android/binder_ibinder.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ovms_ntn_satellite_sdk.h"

namespace NtnSatelliteSdkProto {
class SatelliteCapabilities;
}  // namespace NtnSatelliteSdkProto

namespace ovms_ntn {

// The instance the SDK binds to and how long it waits for a declared
// instance to come up (the property holds milliseconds).
inline constexpr char kServiceInstance[] = "vendor.ovt.data.ntn.IOvmsSatelliteService/default";
inline constexpr char kServiceWaitProperty[] = "persist.vendor.ntn_sdk.service_wait_ms";
inline constexpr int64_t kDefaultServiceWaitMs = 5000;
// Lengths and counts from the client must stay below this.
inline constexpr uint64_t kMaxLength = uint64_t{1} << 31;

enum EventCode : int32_t {
  kGetSatelliteServiceStatus = 0,
  kRegisterSatelliteClient = 1,
  kRequestIsSatelliteSupported = 2,
  kSetUpSatelliteMessaging = 3,
  kRequestSatelliteCapabilities = 4,
  kNotifySatelliteSignalStrength = 5,
  kNotifySatellitePointingInfo = 6,
  kRequestSatelliteState = 7,
  kRequestSatelliteSignalStrength = 8,
  kSendSatelliteMessage = 9,
  kSetSatelliteReceiverPositionFix = 10,
  kDeregisterSatelliteClient = 11,
  kEnableCellularScan = 12,
  kUpdateSatelliteSystemSelectionSpecifiers = 13,
  kSatelliteBlobListener = 14,
  kSatelliteServiceDown = 15,
  kAbortSatelliteMessage = 16,
  kSuspendRequest = 17,
  kResumeRequest = 18,
};

struct NtnSatelliteSdkEvent {
  explicit NtnSatelliteSdkEvent(int32_t code) : type(code) {}
  virtual ~NtnSatelliteSdkEvent() = default;
  int32_t type;
};

// A request that carries a transaction id and reports through the
// transaction status callback.
struct TransactionEvent : NtnSatelliteSdkEvent {
  TransactionEvent(int32_t code, uint64_t id, satellite_transaction_status_cb cb)
      : NtnSatelliteSdkEvent(code), tid(id), callback(cb) {}
  uint64_t tid;
  satellite_transaction_status_cb callback;
};

struct GetSatelliteServiceStatusEvent : NtnSatelliteSdkEvent {
  explicit GetSatelliteServiceStatusEvent(satellite_service_status_cb cb)
      : NtnSatelliteSdkEvent(kGetSatelliteServiceStatus), callback(cb) {}
  satellite_service_status_cb callback;
};

struct RegisterSatelliteClientEvent : TransactionEvent {
  RegisterSatelliteClientEvent(uint64_t id, satellite_event_cb events,
                               satellite_transaction_status_cb cb)
      : TransactionEvent(kRegisterSatelliteClient, id, cb), event_callback(events) {}
  satellite_event_cb event_callback;
};

template <int32_t kCode, typename Callback>
struct QueryEvent : NtnSatelliteSdkEvent {
  explicit QueryEvent(Callback cb) : NtnSatelliteSdkEvent(kCode), callback(cb) {}
  Callback callback;
};
using RequestIsSatelliteSupportedEvent =
    QueryEvent<kRequestIsSatelliteSupported, satellite_is_supported_cb>;
using RequestSatelliteCapabilitiesEvent =
    QueryEvent<kRequestSatelliteCapabilities, satellite_capabilities_cb>;
using RequestSatelliteStateEvent = QueryEvent<kRequestSatelliteState, satellite_state_cb>;
using RequestSatelliteSignalStrengthEvent =
    QueryEvent<kRequestSatelliteSignalStrength, satellite_signal_strength_cb>;

struct SetUpSatelliteMessagingEvent : TransactionEvent {
  SetUpSatelliteMessagingEvent(uint64_t id, satellite_transaction_status_cb cb)
      : TransactionEvent(kSetUpSatelliteMessaging, id, cb) {}
  bool flag_1 = false;
  int32_t priority = 0;
  bool flag_2 = false;
  std::vector<uint8_t> iccid;  // empty: none given, or a length refused
};

struct ActionEvent : TransactionEvent {
  ActionEvent(int32_t code, uint64_t id, int32_t what, satellite_transaction_status_cb cb)
      : TransactionEvent(code, id, cb), action(what) {}
  int32_t action;
};

struct SendSatelliteMessageEvent : TransactionEvent {
  SendSatelliteMessageEvent(uint64_t id, satellite_transaction_status_cb cb)
      : TransactionEvent(kSendSatelliteMessage, id, cb) {}
  std::vector<uint8_t> message;  // empty: none given, or a length refused
  int32_t priority = 0;
};

struct SetSatelliteReceiverPositionFixEvent : TransactionEvent {
  SetSatelliteReceiverPositionFixEvent(uint64_t id, satellite_receiver_position_fix value,
                                       satellite_transaction_status_cb cb)
      : TransactionEvent(kSetSatelliteReceiverPositionFix, id, cb), fix(value) {}
  satellite_receiver_position_fix fix;
};

struct EnableCellularScanEvent : TransactionEvent {
  EnableCellularScanEvent(uint64_t id, bool on, satellite_transaction_status_cb cb)
      : TransactionEvent(kEnableCellularScan, id, cb), enable(on) {}
  bool enable;
};

struct UpdateSatelliteSystemSelectionSpecifiersEvent : TransactionEvent {
  UpdateSatelliteSystemSelectionSpecifiersEvent(uint64_t id, satellite_transaction_status_cb cb)
      : TransactionEvent(kUpdateSatelliteSystemSelectionSpecifiers, id, cb) {}
  uint32_t count = 0;  // 0: none given, or the list was invalid
  std::vector<std::vector<uint8_t>> selectors;
  std::vector<std::vector<uint64_t>> values_1;
  std::vector<std::vector<uint64_t>> values_2;
};

struct SatelliteBlobListenerEvent : NtnSatelliteSdkEvent {
  explicit SatelliteBlobListenerEvent(std::vector<uint8_t> bytes)
      : NtnSatelliteSdkEvent(kSatelliteBlobListener), blob(std::move(bytes)) {}
  std::vector<uint8_t> blob;
};

class NtnSatelliteSdkInterface
    : public aidl::vendor::ovt::data::ntn::BnOvmsSatelliteServiceCallback {
 public:
  // The process's instance, made (and its worker started) on first use.
  static std::shared_ptr<NtnSatelliteSdkInterface> getInstance();
  // A separate instance with its own worker, for a process that needs more
  // than one (tests); it lives as long as its worker, for the process's life.
  static std::shared_ptr<NtnSatelliteSdkInterface> createInstance();

  NtnSatelliteSdkInterface();
  ~NtnSatelliteSdkInterface() override;

  // The client's requests (what the ovms_ntn_ functions call).
  void getSatelliteServiceStatus(satellite_service_status_cb callback);
  uint64_t registerSatelliteClient(satellite_event_cb event_callback,
                                   satellite_transaction_status_cb callback);
  void requestIsSatelliteSupported(satellite_is_supported_cb callback);
  uint64_t setUpSatelliteMessaging(bool flag_1, satellite_priority_type_e priority, bool flag_2,
                                   satellite_sim_iccid iccid,
                                   satellite_transaction_status_cb callback);
  void requestSatelliteCapabilities(satellite_capabilities_cb callback);
  uint64_t notifySatellitePointingInfo(satellite_action_e action,
                                       satellite_transaction_status_cb callback);
  uint64_t notifySatelliteSignalStrength(satellite_action_e action,
                                         satellite_transaction_status_cb callback);
  void requestSatelliteState(satellite_state_cb callback);
  void requestSatelliteSignalStrength(satellite_signal_strength_cb callback);
  uint64_t sendSatelliteMessage(satellite_message message, satellite_priority_type_e priority,
                                satellite_transaction_status_cb callback);
  uint64_t setSatelliteReceiverPositionFix(satellite_receiver_position_fix fix,
                                           satellite_transaction_status_cb callback);
  uint64_t deregisterSatelliteClient(satellite_transaction_status_cb callback);
  uint64_t enableCellularScanAndAttachInSatelliteEnabledMode(
      bool enable, satellite_transaction_status_cb callback);
  uint64_t updateSatelliteSystemSelectionSpecifiers(
      const satellite_system_selection_specifier* specifiers, uint32_t count,
      satellite_transaction_status_cb callback);
  uint64_t abortSatelliteMessage(satellite_transaction_status_cb callback);
  uint64_t suspendRequest(satellite_transaction_status_cb callback);
  uint64_t resumeRequest(satellite_transaction_status_cb callback);

  // Callback interface: a reply or report of the service (Binder thread).
  ndk::ScopedAStatus sendBlob(const std::vector<uint8_t>& blob) override;

  bool initialize();
  static void* run(void* instance);
  void enqueueEvent(std::unique_ptr<NtnSatelliteSdkEvent> event);
  void processEvents(int unused);
  void handleNtnSatelliteEvents(const NtnSatelliteSdkEvent& event);
  uint64_t getNextTid();
  static void deathCallback(void* cookie);

  // Wire value to SDK value, and back.
  static satellite_status_e convertToStatusSdk(int32_t value);
  static status_e convertToServiceStatusSdk(int32_t value);
  static satellite_state_e convertToModemStateSdk(int32_t value);
  static satellite_signal_strength_e convertToSignalStrengthSdk(int32_t value);
  static satellite_disconnect_reason_e convertToDisconnectReasonSdk(int32_t value);
  static satellite_radio_technology_e convertToRadioTechnologySdk(int32_t value);
  static satellite_device_hold_position_e convertToHoldPositionSdk(int32_t value);
  static satellite_device_display_mode_e convertToDisplayModeSdk(int32_t value);
  static int32_t convertToPriorityTypeProto(int32_t value);
  static int32_t convertToActionProto(int32_t value);

 private:
  static std::shared_ptr<NtnSatelliteSdkInterface> makeStarted();
  uint64_t queueTransaction(std::unique_ptr<TransactionEvent> event);

  // Worker-side handlers, one per event code.
  void handleGetSatelliteServiceStatus(const GetSatelliteServiceStatusEvent& event);
  void handleSatelliteServiceDownEvent();
  void handleRegisterSatelliteClient(const RegisterSatelliteClientEvent& event);
  void handleIsSatelliteSupported(const RequestIsSatelliteSupportedEvent& event);
  void handleSetUpSatelliteMessaging(const SetUpSatelliteMessagingEvent& event);
  void handleSatelliteCapabilities(const RequestSatelliteCapabilitiesEvent& event);
  void handleNotifySatelliteSignalStrength(const ActionEvent& event);
  void handleNotifySatellitePointingInfo(const ActionEvent& event);
  void handleRequestSatelliteState(const RequestSatelliteStateEvent& event);
  void handleRequestSatelliteSignalStrength(const RequestSatelliteSignalStrengthEvent& event);
  void handleSendSatelliteMessage(const SendSatelliteMessageEvent& event);
  void handleSetSatelliteReceiverPositionFix(const SetSatelliteReceiverPositionFixEvent& event);
  void handleDeregisterSatelliteClientEvent(const TransactionEvent& event);
  void handleEnableCellularScanAndAttachInSatelliteEnabledModeMessageEvent(
      const EnableCellularScanEvent& event);
  void handleUpdateSatelliteSystemSelectionSpecifiersEvent(
      const UpdateSatelliteSystemSelectionSpecifiersEvent& event);
  void handleSatelliteBlobListenerEvent(const SatelliteBlobListenerEvent& event);
  void handleAbortSatelliteMessageEvent(const TransactionEvent& event);
  void handleSuspendRequestEvent(const TransactionEvent& event);
  void handleResumeRequestEvent(const TransactionEvent& event);

  // Request handling shared by the transaction requests: false (after the
  // client heard its no-service or invalid-argument result) when nothing is
  // to be sent; else the callback waits in mPending for the reply to its id.
  bool takeUpTransaction(const TransactionEvent& event, bool content_ok);
  void sendRequest(const std::string& encoded);
  // The reply to a transaction: its own callback, once; a reply to an id
  // that is not waiting is dropped (false).
  bool reportTransaction(const char* kind, uint64_t tid, int32_t wire_status);
  satellite_capabilities convertCapabilities(const NtnSatelliteSdkProto::SatelliteCapabilities& in,
                                             std::vector<satellite_antenna_position>* storage);
  std::shared_ptr<aidl::vendor::ovt::data::ntn::IOvmsSatelliteService> waitForService();

  satellite_service_status_cb mServiceStatusCb = nullptr;
  std::shared_ptr<aidl::vendor::ovt::data::ntn::IOvmsSatelliteService> mSatelliteService;
  std::shared_ptr<NtnSatelliteSdkInterface> mSelf;
  status_e mServiceStatus = OVMS_NTN_SERVICE_STATUS_NONE;
  int miReadSocket = -1;
  int miWriteSocket = -1;
  std::deque<std::unique_ptr<NtnSatelliteSdkEvent>> mEventQueue;
  std::mutex mQueueMutex;
  std::mutex mTidMutex;
  uint64_t mTid = 0;  // last id handed out; never goes back
  AIBinder_DeathRecipient* mDeathRecipient = nullptr;
  satellite_event_cb mEventCb = nullptr;
  satellite_is_supported_cb mIsSupportedCb = nullptr;
  satellite_capabilities_cb mCapabilitiesCb = nullptr;
  satellite_state_cb mStateCb = nullptr;
  satellite_signal_strength_cb mSignalStrengthCb = nullptr;
  // Transactions sent to the service and not answered yet, each with the
  // callback of its own request (worker only).
  std::map<uint64_t, satellite_transaction_status_cb> mPending;

  static std::shared_ptr<NtnSatelliteSdkInterface> mInstance;
};

// One log line of the SDK: "|tag|file::function:line " and the format,
// at most 511 characters, to the Android log.
struct SdkLog {
  static void print(int priority, const char* tag, const char* file, const char* function, int line,
                    const char* format, ...) __attribute__((format(printf, 6, 7)));
};

}  // namespace ovms_ntn

#define NTN_LOG(format, ...)                                                             \
  ::ovms_ntn::SdkLog::print(3, "NtnSatelliteSdkInterface", __FILE__, __func__, __LINE__, \
                            format __VA_OPT__(, ) __VA_ARGS__)
