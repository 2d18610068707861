/*
 * Carries modem requests from a binder client to the RIL dispatcher and brings results and
 * unsolicited events back. A forwarded request leaves through dispatchRequest, whose callback
 * unpacks the payload and calls the matching sendResponseFor method; that method casts the untyped
 * result, converts it and calls the client. Some operations are answered inside the call without a
 * RIL message. Indication methods take a wake lock before calling the client, and
 * responseAcknowledgement releases it. Both directions copy the callback pointer under
 * callback_lock_ and call the client after letting the lock go.
 */
#include "modem_aidl_service.h"

#include <android-base/properties.h>
#include <android/binder_ibinder.h>

#include "modem_aidl_utils.h"
#include "modem_log.h"

namespace ovt::aidl::android::hardware::radio::modem {

namespace radio = ::aidl::android::hardware::radio;
namespace conv = utils;
using Status = Message::Callback::Status;

namespace {

// Builds the header of a response. The error is cast by number, which relies on RIL_Errno and
// RadioError sharing their values: RIL_E_SUCCESS, 0, becomes RadioError::NONE.
radio::RadioResponseInfo Info(int32_t serial, RIL_Errno e) {
  return radio::RadioResponseInfo{radio::RadioResponseType::SOLICITED, serial,
                                  static_cast<radio::RadioError>(e)};
}

// Gives a typed view of a result, or null when the request failed or brought no data, so callers
// fall back to their default values. The cast is unchecked: T must be the type the RIL delivers
// for that request. The pointer is borrowed from r and is valid only while r holds the data.
template <typename T>
const T* Result(RIL_Errno e, const std::shared_ptr<void>& r) {
  return e == RIL_E_SUCCESS && r ? static_cast<const T*>(r.get()) : nullptr;
}

// A failed call is only logged. Nothing is retried, and the caller does not learn of it.
void CheckResponse(const ndk::ScopedAStatus& status) {
  if (!status.isOk()) {
    MODEM_LOG(5, "Unable to send response. Exception : %s", status.getDescription().c_str());
  }
}

void CheckIndication(const ndk::ScopedAStatus& status) {
  if (!status.isOk()) {
    MODEM_LOG(5, "Unable to send indication. Exception : %s", status.getDescription().c_str());
  }
}

// Tells the client to answer an indication with responseAcknowledgement, which is where the wake
// lock is released.
constexpr auto kAckExpected = radio::RadioIndicationType::UNSOLICITED_ACK_EXP;

}  // namespace

IRadioModemImpl::IRadioModemImpl(ovril_instance_id_e_type instance) : instance_(instance) {}

// The death recipient carries a raw pointer to this object as its cookie, so it must be deleted
// before the object goes away.
IRadioModemImpl::~IRadioModemImpl() { clearCallbacks(); }

std::shared_ptr<modem::IRadioModemResponse> IRadioModemImpl::getResponseCallback() {
  // Many readers may copy at once. The copy keeps the callback alive after the lock is released,
  // so no binder call to the client has to run under the lock.
  std::shared_lock lock(callback_lock_);
  return response_;
}

std::shared_ptr<modem::IRadioModemIndication> IRadioModemImpl::getIndicationCallback() {
  std::shared_lock lock(callback_lock_);
  return indication_;
}

ndk::ScopedAStatus IRadioModemImpl::setResponseFunctions(
    const std::shared_ptr<modem::IRadioModemResponse>& response,
    const std::shared_ptr<modem::IRadioModemIndication>& indication) {
  MODEM_LOG(3, "IRadioModemImpl::setResponseFunctions: Set client callback");
  // Only the telephony client may take the callbacks over.
  const int64_t allowed = ::android::base::GetIntProperty(
      kClientUidProperty, static_cast<int64_t>(::getuid()), 0, INT32_MAX);
  // Inside a binder call this is the uid of the calling process. It is compared as a 64-bit value
  // with the property, so the unsigned uid and the signed setting cannot be confused by
  // conversion.
  const uid_t caller = AIBinder_getCallingUid();
  // The check comes before any state changes, so a refused caller leaves the current client
  // connected.
  if (static_cast<int64_t>(caller) != allowed) {
    MODEM_LOG(5, "setResponseFunctions refused for uid %ld", static_cast<long>(caller));
    return ndk::ScopedAStatus::fromExceptionCode(EX_SECURITY);
  }
  {
    // Both callbacks change under one exclusive lock. The block ends before the dispatches below
    // because the handlers they trigger take the same lock shared to read indication_, and would
    // wait on it if it were still held.
    std::unique_lock lock(callback_lock_);
    // The old link has to be removed before response_ is overwritten, since unlinking needs the
    // old binder together with the recipient and cookie it was linked with.
    if (response_ && death_recipient_) {
      AIBinder_unlinkToDeath(response_->asBinder().get(), death_recipient_, this);
    }
    response_ = response;
    indication_ = indication;
    if (response_) {
      if (death_recipient_) AIBinder_DeathRecipient_delete(death_recipient_);
      death_recipient_ = AIBinder_DeathRecipient_new(&IRadioModemImpl::deathNotifier);
      // Only the response callback is watched; its death clears the indication callback too. The
      // cookie passed here is what deathNotifier casts back to IRadioModemImpl.
      AIBinder_linkToDeath(response_->asBinder().get(), death_recipient_, this);
    }
  }
  // A new client has seen no earlier events, so these two messages go through the module's
  // handlers and end in sendRilConnected and sendRadioStateChanged. They are sent connected first,
  // then radio state, and only once indication_ is set, as the handlers would otherwise find no
  // client.
  Dispatcher::getInstance().dispatchSync(std::make_shared<RilUnsolRilConnectedMessage>());
  Dispatcher::getInstance().dispatchSync(std::make_shared<RilUnsolRadioStateChangedMessage>());
  return ndk::ScopedAStatus::ok();
}

// Static because the NDK takes a plain function pointer; the object comes in through the cookie.
void IRadioModemImpl::deathNotifier(void* cookie) {
  MODEM_LOG(7, ">> enter");
  MODEM_LOG(5, "IRadioModemImpl: Client died, cleaning up callbacks");
  static_cast<IRadioModemImpl*>(cookie)->clearCallbacks();
  MODEM_LOG(7, ">> exit");
}

// Forgets the client. Later responses and indications find null callbacks and are dropped. Calling
// it twice does no harm to the state: the second call finds everything null already.
void IRadioModemImpl::clearCallbacks() {
  std::unique_lock lock(callback_lock_);
  response_.reset();
  indication_.reset();
  if (death_recipient_) {
    AIBinder_DeathRecipient_delete(death_recipient_);
    death_recipient_ = nullptr;
  }
}

// Each request gets its own context, which ties the RIL message to the client's serial and this
// instance.
std::shared_ptr<IRadioModemContext> IRadioModemImpl::getContext(int32_t serial) {
  return std::make_shared<IRadioModemContext>(instance_, serial);
}

// Common path of the forwarded requests. It returns without waiting for the result; send delivers
// it later under the same serial, which is how the client matches answer to request.
void IRadioModemImpl::dispatchRequest(int32_t serial, std::shared_ptr<OvRilRequestMessage> msg,
                                      SendFn send) {
  if (!msg) {
    (this->*send)(serial, RIL_E_NO_MEMORY, nullptr);
    return;
  }
  // The callback holds a strong reference, so this object outlives a request still in flight even
  // if the module drops its own pointer.
  auto self = ref<IRadioModemImpl>();
  msg->setCallback(std::make_shared<GenericCallback<Payload>>(
      "GenericCallback",
      [self, serial, send](std::shared_ptr<Message>, Status status, std::shared_ptr<Payload> p) {
        // Generic failure stands unless the dispatch succeeded and brought a payload. A successful
        // dispatch can still carry a RIL error: with serial 7, Status::SUCCESS and errorCode
        // RIL_E_REQUEST_NOT_SUPPORTED, send gets 7 and that error. With a failed status the
        // payload is ignored and send gets 7, RIL_E_GENERIC_FAILURE and null.
        RIL_Errno e = RIL_E_GENERIC_FAILURE;
        std::shared_ptr<void> result;
        if (status == Status::SUCCESS && p) {
          e = p->errorCode;
          result = p->data;
        }
        ((*self).*send)(serial, e, std::move(result));
      }));
  // The callback has to be set before this point, because msg is moved away and its answer may
  // come on another thread.
  Dispatcher::getInstance().dispatch(std::move(msg));
}

// Requests.

ndk::ScopedAStatus IRadioModemImpl::enableModem(int32_t serial, bool on) {
  MODEM_LOG(3, "serial=%d on=%d", serial, on);
  dispatchRequest(serial, std::make_shared<RilRequestEnableModemMessage>(getContext(serial), on),
                  &IRadioModemImpl::sendResponseForEnableModem);
  // The ok status says only that the call was accepted. The outcome of the request travels in the
  // response's RadioResponseInfo.
  return ndk::ScopedAStatus::ok();
}

// Defines a request whose only argument is the serial. CLASS must be constructible from the
// context alone, and SEND must cast to the record that CLASS delivers, as the compiler cannot
// check that pairing.
#define MODEM_SIMPLE_REQUEST(OP, CLASS, SEND)                                                     \
  ndk::ScopedAStatus IRadioModemImpl::OP(int32_t serial) {                                        \
    MODEM_LOG(3, "serial=%d", serial);                                                            \
    dispatchRequest(serial, std::make_shared<CLASS>(getContext(serial)), &IRadioModemImpl::SEND); \
    return ndk::ScopedAStatus::ok();                                                              \
  }

MODEM_SIMPLE_REQUEST(getBasebandVersion, RilRequestGetBaseBandVersionMessage,
                     sendResponseForGetBasebandVersion)
MODEM_SIMPLE_REQUEST(getDeviceIdentity, RilRequestGetDeviceIdentityMessage,
                     sendResponseForGetDeviceIdentity)
MODEM_SIMPLE_REQUEST(getModemActivityInfo, RilRequestGetModemActivityMessage,
                     sendResponseForGetModemActivityInfo)
MODEM_SIMPLE_REQUEST(getModemStackStatus, RilRequestGetModemStackStatusMessage,
                     sendResponseForGetModemStackStatus)
MODEM_SIMPLE_REQUEST(getRadioCapability, RilRequestGetRadioCapMessage,
                     sendResponseForGetRadioCapability)
MODEM_SIMPLE_REQUEST(requestShutdown, RilRequestShutDownMessage, sendResponseForRequestShutdown)
MODEM_SIMPLE_REQUEST(getImei, RilRequestGetImeiMessage, sendResponseForGetImei)

ndk::ScopedAStatus IRadioModemImpl::setRadioCapability(int32_t serial,
                                                       const modem::RadioCapability& rc) {
  MODEM_LOG(3, "serial=%d", serial);
  RIL_RadioCapability ril{};
  // A capability that cannot be converted never reaches the RIL. The client still gets its one
  // response, with RIL_E_SYSTEM_ERR and a default capability, and the binder call itself returns
  // ok.
  if (!conv::convert(rc, ril)) {
    MODEM_LOG(5, "AIDL to RIL conversion failed.");
    sendResponseForSetRadioCapability(serial, RIL_E_SYSTEM_ERR, nullptr);
    return ndk::ScopedAStatus::ok();
  }
  dispatchRequest(serial, std::make_shared<RilRequestSetRadioCapMessage>(getContext(serial), ril),
                  &IRadioModemImpl::sendResponseForSetRadioCapability);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRadioModemImpl::setRadioPower(int32_t serial, bool power_on,
                                                  bool for_emergency_call,
                                                  bool preferred_for_emergency_call) {
  MODEM_LOG(3, "serial=%d,powerOn=%d,forEmergencyCall=%d,preferredForEmergencyCall=%d", serial,
            power_on, for_emergency_call, preferred_for_emergency_call);
  // The three flags are passed on in the order of the interface; being all bool, a swap would
  // compile unnoticed.
  dispatchRequest(
      serial,
      std::make_shared<RilRequestRadioPowerMessage>(
          getContext(serial), power_on, for_emergency_call, preferred_for_emergency_call),
      &IRadioModemImpl::sendResponseForSetRadioPower);
  return ndk::ScopedAStatus::ok();
}

// Operations answered at once.

ndk::ScopedAStatus IRadioModemImpl::getHardwareConfig(int32_t serial) {
  MODEM_LOG(3, "serial=%d", serial);
  // This and the nv operations below make no RIL message. The client still gets a response for its
  // serial, so it is not left waiting; without a client nothing is sent.
  if (auto cb = getResponseCallback()) {
    CheckResponse(cb->getHardwareConfigResponse(Info(serial, RIL_E_REQUEST_NOT_SUPPORTED), {}));
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRadioModemImpl::nvReadItem(int32_t serial, int32_t /*item_id*/) {
  MODEM_LOG(3, "serial=%d", serial);
  if (auto cb = getResponseCallback()) {
    CheckResponse(cb->nvReadItemResponse(Info(serial, RIL_E_REQUEST_NOT_SUPPORTED), ""));
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRadioModemImpl::nvResetConfig(int32_t serial, modem::ResetNvType) {
  MODEM_LOG(3, "serial=%d", serial);
  if (auto cb = getResponseCallback()) {
    CheckResponse(cb->nvResetConfigResponse(Info(serial, RIL_E_REQUEST_NOT_SUPPORTED)));
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRadioModemImpl::nvWriteCdmaPrl(int32_t serial, const std::vector<uint8_t>&) {
  MODEM_LOG(3, "serial=%d", serial);
  if (auto cb = getResponseCallback()) {
    CheckResponse(cb->nvWriteCdmaPrlResponse(Info(serial, RIL_E_REQUEST_NOT_SUPPORTED)));
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRadioModemImpl::nvWriteItem(int32_t serial, const modem::NvWriteItem&) {
  MODEM_LOG(3, "serial=%d", serial);
  if (auto cb = getResponseCallback()) {
    CheckResponse(cb->nvWriteItemResponse(Info(serial, RIL_E_REQUEST_NOT_SUPPORTED)));
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRadioModemImpl::sendDeviceState(int32_t serial, modem::DeviceStateType, bool) {
  MODEM_LOG(3, "serial=%d", serial);
  if (auto cb = getResponseCallback()) {
    // Unlike the unsupported operations, this one reports success, though the type and state
    // arguments go nowhere.
    CheckResponse(cb->sendDeviceStateResponse(Info(serial, RIL_E_SUCCESS)));
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus IRadioModemImpl::responseAcknowledgement() {
  // Counterpart of ovril_grab_partial_wakelock in the indication methods. It runs whether or not a
  // callback is set.
  ovril_release_wakelock();
  MODEM_LOG(3, "IRadioModem: responseAcknowledgement");
  return ndk::ScopedAStatus::ok();
}

// Responses.

#define MODEM_RESPONSE_FRAME(CALL)                \
  auto cb = getResponseCallback();                \
  if (!cb) return;                                \
  MODEM_LOG(3, "serial=%d, error=%d", serial, e); \
  CheckResponse(CALL)

void IRadioModemImpl::sendResponseForEnableModem(int32_t serial, RIL_Errno e,
                                                 std::shared_ptr<void>) {
  // The frame macro declares cb, returns early when there is no client, and reads serial and e by
  // name. Results and changes to e must therefore be ready before it.
  MODEM_RESPONSE_FRAME(cb->enableModemResponse(Info(serial, e)));
}

void IRadioModemImpl::sendResponseForRequestShutdown(int32_t serial, RIL_Errno e,
                                                     std::shared_ptr<void>) {
  MODEM_RESPONSE_FRAME(cb->requestShutdownResponse(Info(serial, e)));
}

void IRadioModemImpl::sendResponseForSetRadioPower(int32_t serial, RIL_Errno e,
                                                   std::shared_ptr<void>) {
  MODEM_RESPONSE_FRAME(cb->setRadioPowerResponse(Info(serial, e)));
}

void IRadioModemImpl::sendResponseForGetBasebandVersion(int32_t serial, RIL_Errno e,
                                                        std::shared_ptr<void> r) {
  std::string version;
  // On an error or without data the version stays empty and is sent along with the error.
  if (auto* res = Result<ovril::interfaces::RilGetBaseBandResult_t>(e, r)) version = res->version;
  MODEM_RESPONSE_FRAME(cb->getBasebandVersionResponse(Info(serial, e), version));
}

void IRadioModemImpl::sendResponseForGetDeviceIdentity(int32_t serial, RIL_Errno e,
                                                       std::shared_ptr<void> r) {
  // Without a result the identity fields keep the defaults of the record and are sent beside the
  // error.
  ovril::interfaces::RilDeviceIdentityResult_t id;
  if (auto* res = Result<ovril::interfaces::RilDeviceIdentityResult_t>(e, r)) id = *res;
  MODEM_RESPONSE_FRAME(
      cb->getDeviceIdentityResponse(Info(serial, e), id.imei, id.imeisv, id.esn, id.meid));
}

void IRadioModemImpl::sendResponseForGetModemActivityInfo(int32_t serial, RIL_Errno e,
                                                          std::shared_ptr<void> r) {
  modem::ActivityStatsInfo info;
  if (auto* res = Result<RIL_ActivityStatsInfo>(e, r)) {
    // A result that cannot be converted turns success into RIL_E_SYSTEM_ERR. info is reset first,
    // since the conversion may have filled part of it.
    if (!conv::convert(*res, info)) {
      MODEM_LOG(5, "RIL to AIDL conversion failed.");
      info = {};
      e = RIL_E_SYSTEM_ERR;
    }
  }
  MODEM_RESPONSE_FRAME(cb->getModemActivityInfoResponse(Info(serial, e), info));
}

void IRadioModemImpl::sendResponseForGetModemStackStatus(int32_t serial, RIL_Errno e,
                                                         std::shared_ptr<void> r) {
  bool enabled = false;
  if (auto* res = Result<ovril::interfaces::RilGetModemStackResult_t>(e, r)) {
    // Only the lowest bit of the first state entry counts: 1 or 3 gives enabled, 0 or 2 gives
    // disabled. After an error the client gets false with the error.
    enabled = (res->state[0] & 1) != 0;
  }
  MODEM_RESPONSE_FRAME(cb->getModemStackStatusResponse(Info(serial, e), enabled));
}

void IRadioModemImpl::sendResponseForGetRadioCapability(int32_t serial, RIL_Errno e,
                                                        std::shared_ptr<void> r) {
  modem::RadioCapability rc;
  if (auto* res = Result<RIL_RadioCapability>(e, r)) {
    // e is changed before the frame below builds the response header, so the client sees the
    // conversion failure and not the RIL's success.
    if (!conv::convert(*res, rc)) {
      MODEM_LOG(5, "RIL to AIDL conversion failed.");
      rc = {};
      e = RIL_E_SYSTEM_ERR;
    }
  }
  MODEM_RESPONSE_FRAME(cb->getRadioCapabilityResponse(Info(serial, e), rc));
}

// Reached from the RIL callback and also straight from setRadioCapability when the input cannot be
// converted. In that case r is null, so the default rc goes out with the error passed in.
void IRadioModemImpl::sendResponseForSetRadioCapability(int32_t serial, RIL_Errno e,
                                                        std::shared_ptr<void> r) {
  modem::RadioCapability rc;
  if (auto* res = Result<RIL_RadioCapability>(e, r)) {
    if (!conv::convert(*res, rc)) {
      MODEM_LOG(5, "RIL to AIDL conversion failed.");
      rc = {};
      e = RIL_E_SYSTEM_ERR;
    }
  }
  MODEM_RESPONSE_FRAME(cb->setRadioCapabilityResponse(Info(serial, e), rc));
}

void IRadioModemImpl::sendResponseForGetImei(int32_t serial, RIL_Errno e, std::shared_ptr<void> r) {
  modem::ImeiInfo info;
  info.type = 0;
  if (auto* res = Result<ovril::interfaces::RilGetImeiInfoResult_t>(e, r)) {
    if (!conv::convert(*res, info)) {
      MODEM_LOG(5, "Received INVALID IMEI type in response");
      // Resetting info also discards its type, so the type is set to 0 again. The client then gets
      // RIL_E_MODEM_ERR in place of success.
      info = {};
      info.type = 0;
      e = RIL_E_MODEM_ERR;
    }
  }
  MODEM_RESPONSE_FRAME(cb->getImeiResponse(Info(serial, e), info));
}

// Indications.

void IRadioModemImpl::sendModemReset(std::shared_ptr<RilUnsolModemRestartMessage> msg) {
  auto ind = getIndicationCallback();
  MODEM_LOG(3, "ind null: %s", ind ? "false" : "true");
  // The wake lock is taken only when there is a client and a message, since otherwise nobody would
  // acknowledge and release it.
  if (ind && msg) {
    // Taken before the call, because the acknowledgement may arrive on another thread before
    // modemReset returns here.
    ovril_grab_partial_wakelock();
    MODEM_LOG(3, "UNSOL: modemReset");
    CheckIndication(ind->modemReset(kAckExpected, msg->getReason()));
  }
  MODEM_LOG(7, "<< ");
}

void IRadioModemImpl::sendRadioCapability(std::shared_ptr<RilUnsolRadioCapabilityMessage> msg) {
  auto ind = getIndicationCallback();
  MODEM_LOG(3, "ind null: %s", ind ? "false" : "true");
  if (ind && msg) {
    modem::RadioCapability rc;
    // Converted before the wake lock is taken, so a capability that cannot be converted drops the
    // indication with no lock left to release.
    if (!conv::convert(msg->getRadioCapability(), rc)) {
      MODEM_LOG(5, "RIL to AIDL conversion failed.");
    } else {
      ovril_grab_partial_wakelock();
      MODEM_LOG(3, "UNSOL: radioCapabilityIndication");
      CheckIndication(ind->radioCapabilityIndication(kAckExpected, rc));
    }
  }
  MODEM_LOG(7, "<< ");
}

void IRadioModemImpl::sendRadioStateChanged(std::shared_ptr<RilUnsolRadioStateChangedMessage> msg) {
  auto ind = getIndicationCallback();
  MODEM_LOG(3, "ind null: %s", ind ? "false" : "true");
  if (ind && msg) {
    // The RIL is asked about its first instance, as every slot shares it.
    auto query = std::make_shared<RequestRadioStateMessage>(OVRIL_DEFAULT_INSTANCE_ID);
    // The message is not read for the state; the current one is asked for. This blocks the calling
    // thread until the query ends, and no callback lock is held meanwhile.
    auto [status, result] = Dispatcher::getInstance().dispatchSyncAndWait(query);
    // Remains the answer when the query fails or brings no value, so the client is still told a
    // state.
    int32_t state = RADIO_STATE_UNAVAILABLE;
    if (status == Status::SUCCESS && result) state = *result;
    // Grabbed after the query, so the lock covers the delivery to the client and not the wait for
    // the RIL.
    ovril_grab_partial_wakelock();
    MODEM_LOG(3, "UNSOL: radioStateChanged: radioState %d", state);
    CheckIndication(ind->radioStateChanged(kAckExpected, static_cast<modem::RadioState>(state)));
  }
  MODEM_LOG(7, "<< ");
}

void IRadioModemImpl::sendRilConnected(std::shared_ptr<RilUnsolRilConnectedMessage> msg) {
  auto ind = getIndicationCallback();
  MODEM_LOG(3, "ind null: %s", ind ? "false" : "true");
  if (ind && msg) {
    ovril_grab_partial_wakelock();
    MODEM_LOG(3, "UNSOL: rilConnected");
    CheckIndication(ind->rilConnected(kAckExpected));
  }
  MODEM_LOG(7, "<< ");
}

void IRadioModemImpl::sendImeiMappingChanged(std::shared_ptr<RilUnsolImeiChangedMessage> msg) {
  auto ind = getIndicationCallback();
  if (!ind || !msg) {
    MODEM_LOG(3, "%s", !ind ? "ind null" : "msg null");
    return;
  }
  modem::ImeiInfo info;
  // An IMEI record that cannot be converted is dropped here, ahead of the wake lock, and the
  // client hears nothing of it.
  if (!conv::convert(msg->getImeiInfo(), info)) {
    MODEM_LOG(5, "INVALID IMEI type");
    return;
  }
  ovril_grab_partial_wakelock();
  MODEM_LOG(3, "UNSOL: ImeiMappingChanged");
  auto status = ind->onImeiMappingChanged(kAckExpected, info);
  // A failed call is not expected to be acknowledged, so the wake lock taken above is released
  // here. After a successful call it stays held until responseAcknowledgement.
  if (!status.isOk()) {
    CheckIndication(status);
    ovril_release_wakelock();
  }
}

}  // namespace ovt::aidl::android::hardware::radio::modem
