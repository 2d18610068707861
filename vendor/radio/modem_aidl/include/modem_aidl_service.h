/*
 * Declares the binder object that turns client calls into RIL messages and RIL results into client
 * callbacks. A client first hands in its callbacks through setResponseFunctions; before that, and
 * after the client dies, the getters return null and results are dropped. A request forwarded to
 * the RIL gets an IRadioModemContext with instance and serial, goes out through dispatchRequest
 * and comes back through the sendResponseFor method chosen for it. The callbacks are the shared
 * mutable state, guarded by callback_lock_.
 */
#pragma once

// IRadioModemImpl: the radio modem interface of one RIL instance (SIM
// slot). Requests become RIL request messages whose callbacks answer the
// client; unsolicited RIL messages become the client's indications, each
// covered by the indication wake lock until the client acknowledges.

#include <aidl/android/hardware/radio/modem/BnRadioModem.h>
#include <aidl/android/hardware/radio/modem/IRadioModemIndication.h>
#include <aidl/android/hardware/radio/modem/IRadioModemResponse.h>
#include <sys/types.h>

#include <memory>
#include <shared_mutex>
#include <string>

#include "framework/messages.h"

namespace ovt::aidl::android::hardware::radio::modem {

namespace modem = ::aidl::android::hardware::radio::modem;

// The context of a request: the client's serial and the instance.
class IRadioModemContext : public MessageContext {
 public:
  IRadioModemContext(ovril_instance_id_e_type instance, int32_t serial)
      : instance_(instance), serial_(serial) {}
  int32_t getSerial() const { return serial_; }
  ovril_instance_id_e_type getInstanceId() const { return instance_; }
  // Serial 7 gives "IRadioModem(7)". The instance is not in the text, so requests of two slots can
  // yield the same string.
  std::string toString() override { return "IRadioModem(" + std::to_string(serial_) + ")"; }

 private:
  ovril_instance_id_e_type instance_;
  int32_t serial_;
};

// The user id allowed to register the client callbacks: the property
// "vendor.radio.modem.client_uid", or this process's own user when unset.
inline constexpr const char* kClientUidProperty = "vendor.radio.modem.client_uid";

class IRadioModemImpl : public modem::BnRadioModem {
 public:
  explicit IRadioModemImpl(ovril_instance_id_e_type instance);
  ~IRadioModemImpl() override;

  // Replaces both callbacks together, then triggers the connected and radio state indications. A
  // caller with another uid than the allowed one gets EX_SECURITY, and the stored callbacks stay
  // as they were.
  ndk::ScopedAStatus setResponseFunctions(
      const std::shared_ptr<modem::IRadioModemResponse>& response,
      const std::shared_ptr<modem::IRadioModemIndication>& indication) override;

  ndk::ScopedAStatus enableModem(int32_t serial, bool on) override;
  ndk::ScopedAStatus getBasebandVersion(int32_t serial) override;
  ndk::ScopedAStatus getDeviceIdentity(int32_t serial) override;
  ndk::ScopedAStatus getHardwareConfig(int32_t serial) override;
  ndk::ScopedAStatus getModemActivityInfo(int32_t serial) override;
  ndk::ScopedAStatus getModemStackStatus(int32_t serial) override;
  ndk::ScopedAStatus getRadioCapability(int32_t serial) override;
  ndk::ScopedAStatus nvReadItem(int32_t serial, int32_t item_id) override;
  ndk::ScopedAStatus nvResetConfig(int32_t serial, modem::ResetNvType reset_type) override;
  ndk::ScopedAStatus nvWriteCdmaPrl(int32_t serial, const std::vector<uint8_t>& prl) override;
  ndk::ScopedAStatus nvWriteItem(int32_t serial, const modem::NvWriteItem& item) override;
  ndk::ScopedAStatus requestShutdown(int32_t serial) override;
  // Releases the wake lock that an indication method took before it called the client.
  ndk::ScopedAStatus responseAcknowledgement() override;
  // Answers success inside the call; type and state are not used.
  ndk::ScopedAStatus sendDeviceState(int32_t serial, modem::DeviceStateType type,
                                     bool state) override;
  ndk::ScopedAStatus setRadioCapability(int32_t serial, const modem::RadioCapability& rc) override;
  ndk::ScopedAStatus setRadioPower(int32_t serial, bool power_on, bool for_emergency_call,
                                   bool preferred_for_emergency_call) override;
  ndk::ScopedAStatus getImei(int32_t serial) override;

  // Indications (the module's unsolicited handlers, dispatcher thread).
  void sendModemReset(std::shared_ptr<RilUnsolModemRestartMessage> msg);
  void sendRadioCapability(std::shared_ptr<RilUnsolRadioCapabilityMessage> msg);
  // Takes msg only as a trigger: the state that is sent is queried from the RIL at that moment.
  void sendRadioStateChanged(std::shared_ptr<RilUnsolRadioStateChangedMessage> msg);
  void sendRilConnected(std::shared_ptr<RilUnsolRilConnectedMessage> msg);
  void sendImeiMappingChanged(std::shared_ptr<RilUnsolImeiChangedMessage> msg);

  // Returns a copy made under the shared lock, so the callback stays alive for the caller even if
  // clearCallbacks runs meanwhile. Null when no client is set.
  std::shared_ptr<modem::IRadioModemResponse> getResponseCallback();
  std::shared_ptr<modem::IRadioModemIndication> getIndicationCallback();
  ovril_instance_id_e_type getInstanceId() const { return instance_; }

 private:
  using Payload = OvRilRequestMessageCallbackPayload;
  using SendFn = void (IRadioModemImpl::*)(int32_t, RIL_Errno, std::shared_ptr<void>);

  std::shared_ptr<IRadioModemContext> getContext(int32_t serial);
  // Sends msg with a callback that runs send with the serial, error and result. A null msg is
  // answered at once with RIL_E_NO_MEMORY.
  void dispatchRequest(int32_t serial, std::shared_ptr<OvRilRequestMessage> msg, SendFn send);
  static void deathNotifier(void* cookie);
  void clearCallbacks();

  // The sendResponseFor methods share one signature so that they fit SendFn. r is untyped and may
  // be null; the body must cast it to the record that its request delivers.
  void sendResponseForEnableModem(int32_t serial, RIL_Errno e, std::shared_ptr<void> r);
  void sendResponseForGetBasebandVersion(int32_t serial, RIL_Errno e, std::shared_ptr<void> r);
  void sendResponseForGetDeviceIdentity(int32_t serial, RIL_Errno e, std::shared_ptr<void> r);
  void sendResponseForGetModemActivityInfo(int32_t serial, RIL_Errno e, std::shared_ptr<void> r);
  void sendResponseForGetModemStackStatus(int32_t serial, RIL_Errno e, std::shared_ptr<void> r);
  void sendResponseForGetRadioCapability(int32_t serial, RIL_Errno e, std::shared_ptr<void> r);
  void sendResponseForRequestShutdown(int32_t serial, RIL_Errno e, std::shared_ptr<void> r);
  void sendResponseForSetRadioCapability(int32_t serial, RIL_Errno e, std::shared_ptr<void> r);
  void sendResponseForSetRadioPower(int32_t serial, RIL_Errno e, std::shared_ptr<void> r);
  void sendResponseForGetImei(int32_t serial, RIL_Errno e, std::shared_ptr<void> r);

  const ovril_instance_id_e_type instance_;
  // Held exclusively to change response_, indication_ or death_recipient_, and shared to copy a
  // callback out.
  std::shared_mutex callback_lock_;
  std::shared_ptr<modem::IRadioModemResponse> response_;
  std::shared_ptr<modem::IRadioModemIndication> indication_;
  // Owned here: made when a response callback is linked, deleted on replacement or in
  // clearCallbacks.
  AIBinder_DeathRecipient* death_recipient_ = nullptr;
};

}  // namespace ovt::aidl::android::hardware::radio::modem
