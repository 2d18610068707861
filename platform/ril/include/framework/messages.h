/*
 * Gives each kind of RIL message its own C++ class, so that a handler can cast the message back
 * and read typed fields. A class takes its identity from its name string: the first call of
 * get_class_message_id() registers the name with the dispatcher, and the constructor passes the
 * resulting id to the base class. The same string is the key under which a responder is set.
 * Reports carry just their data, while requests also carry the sender's context and are answered
 * with an OvRilRequestMessageCallbackPayload. The radio state query stands apart: its answer is a
 * bare RIL_RadioState.
 */
#pragma once

// The RIL's message classes: the init message of a RIL instance, the
// unsolicited reports and the modem requests.

#include <memory>
#include <string>

#include "framework/Dispatcher.h"
#include "framework/Message.h"
#include "framework/ril_records.h"

// Identity of a message class, registered once by name.
#define OVRIL_MESSAGE_IDENTITY(NAME)                                            \
  static constexpr const char* MESSAGE_NAME = NAME;                             \
  static message_id_ref get_class_message_id() {                                \
    static message_id_ref id = Dispatcher::getInstance().registerMessage(NAME); \
    return id;                                                                  \
  }

// Context a request carries back to its sender.
class MessageContext {
 public:
  virtual ~MessageContext() = default;
  // A request's dump() puts this text between its brackets.
  virtual std::string toString() = 0;
};

// Tells the modules which slot this daemon serves. rild_host dispatches it after the module
// library is loaded, since a module subscribes during that load and would miss an earlier message.
class OvrilInitMessage : public UnSolicitedMessage {
 public:
  OVRIL_MESSAGE_IDENTITY("com.ostrovan.ovt.ovril.core.ovril_init")
  explicit OvrilInitMessage(ovril_instance_id_e_type instance)
      : UnSolicitedMessage(get_class_message_id()), instance_(instance) {}
  ovril_instance_id_e_type get_instance_id() const { return instance_; }
  std::string dump() override { return MESSAGE_NAME; }

 private:
  ovril_instance_id_e_type instance_;
};

class RilUnsolModemRestartMessage : public UnSolicitedMessage {
 public:
  OVRIL_MESSAGE_IDENTITY("RIL_UNSOL_MODEM_RESTART")
  explicit RilUnsolModemRestartMessage(std::string reason)
      : UnSolicitedMessage(get_class_message_id()), reason_(std::move(reason)) {}
  const std::string& getReason() const { return reason_; }
  // The reason follows the name after a colon: a reason of "crash" gives
  // RIL_UNSOL_MODEM_RESTART:crash.
  std::string dump() override { return std::string(MESSAGE_NAME) + ":" + reason_; }

 private:
  std::string reason_;
};

class RilUnsolRadioCapabilityMessage : public UnSolicitedMessage {
 public:
  OVRIL_MESSAGE_IDENTITY("RIL_UNSOL_RADIO_CAPABILITY")
  explicit RilUnsolRadioCapabilityMessage(const RIL_RadioCapability& rc)
      : UnSolicitedMessage(get_class_message_id()), rc_(rc) {}
  const RIL_RadioCapability& getRadioCapability() const { return rc_; }

 private:
  // A copy of the caller's record, so the message stays valid in the queue after the caller's own
  // is changed or gone.
  RIL_RadioCapability rc_;
};

// Carries no state itself; RequestRadioStateMessage is the query for the current one.
class RilUnsolRadioStateChangedMessage : public UnSolicitedMessage {
 public:
  OVRIL_MESSAGE_IDENTITY("RIL_UNSOL_RESPONSE_RADIO_STATE_CHANGED")
  RilUnsolRadioStateChangedMessage() : UnSolicitedMessage(get_class_message_id()) {}
};

class RilUnsolRilConnectedMessage : public UnSolicitedMessage {
 public:
  OVRIL_MESSAGE_IDENTITY("RIL_UNSOL_RIL_CONNECTED")
  RilUnsolRilConnectedMessage() : UnSolicitedMessage(get_class_message_id()) {}
};

class RilUnsolImeiChangedMessage : public UnSolicitedMessage {
 public:
  // Registered under the class name rather than an RIL_UNSOL name; a lookup by name must use this
  // exact string.
  OVRIL_MESSAGE_IDENTITY("RilUnsolImeiChangedMessage")
  explicit RilUnsolImeiChangedMessage(ovril::interfaces::RilGetImeiInfoResult_t info)
      : UnSolicitedMessage(get_class_message_id()), info_(std::move(info)) {}
  const ovril::interfaces::RilGetImeiInfoResult_t& getImeiInfo() const { return info_; }

 private:
  ovril::interfaces::RilGetImeiInfoResult_t info_;
};

// Every modem request: a solicited message whose payload holds the error and
// the result, with the sender's context; no expiry.
class OvRilRequestMessage : public SolicitedMessage<OvRilRequestMessageCallbackPayload> {
 public:
  // The context may be null; dump() allows for that, and a handler that calls getContext() has to
  // as well.
  OvRilRequestMessage(message_id_ref id, std::shared_ptr<MessageContext> context)
      : SolicitedMessage(id, -1), context_(std::move(context)) {}
  std::shared_ptr<MessageContext> getContext() const { return context_; }
  std::string dump() override {
    // With a context whose text is "slot 0" this ends in [Context: slot 0], without one in
    // [Context: null ].
    return get_message_name() + "[Context: " + (context_ ? context_->toString() + "]" : "null ]");
  }

 private:
  std::shared_ptr<MessageContext> context_;
};

// Defines a request with no fields of its own. Each expansion is a separate class with its own
// MESSAGE_NAME and its own static id, so two requests get separate handler entries as long as
// their names differ. The closing semicolon is part of the macro, which is why the uses below have
// none.
#define OVRIL_REQUEST_MESSAGE(CLASS, NAME)                                   \
  class CLASS : public OvRilRequestMessage {                                 \
   public:                                                                   \
    OVRIL_MESSAGE_IDENTITY(NAME)                                             \
    explicit CLASS(std::shared_ptr<MessageContext> context)                  \
        : OvRilRequestMessage(get_class_message_id(), std::move(context)) {} \
  };

OVRIL_REQUEST_MESSAGE(RilRequestGetBaseBandVersionMessage, "RIL_REQUEST_BASEBAND_VERSION")
OVRIL_REQUEST_MESSAGE(RilRequestGetDeviceIdentityMessage, "RIL_REQUEST_DEVICE_IDENTITY")
OVRIL_REQUEST_MESSAGE(RilRequestGetModemActivityMessage, "RIL_REQUEST_GET_ACTIVITY_INFO")
OVRIL_REQUEST_MESSAGE(RilRequestGetModemStackStatusMessage, "RIL_REQUEST_GET_MODEM_STACK_STATUS")
OVRIL_REQUEST_MESSAGE(RilRequestGetRadioCapMessage, "RIL_REQUEST_GET_RADIO_CAPABILITY")
OVRIL_REQUEST_MESSAGE(RilRequestShutDownMessage, "RIL_REQUEST_SHUTDOWN")
OVRIL_REQUEST_MESSAGE(RilRequestGetImeiMessage, "RIL_REQUEST_GET_IMEI_INFO")

class RilRequestEnableModemMessage : public OvRilRequestMessage {
 public:
  OVRIL_MESSAGE_IDENTITY("RIL_REQUEST_ENABLE_MODEM_STACK")
  RilRequestEnableModemMessage(std::shared_ptr<MessageContext> context, bool on)
      : OvRilRequestMessage(get_class_message_id(), std::move(context)), on_(on) {}
  bool getOn() const { return on_; }

 private:
  bool on_;
};

class RilRequestSetRadioCapMessage : public OvRilRequestMessage {
 public:
  OVRIL_MESSAGE_IDENTITY("RIL_REQUEST_SET_RADIO_CAPABILITY")
  RilRequestSetRadioCapMessage(std::shared_ptr<MessageContext> context,
                               const RIL_RadioCapability& rc)
      : OvRilRequestMessage(get_class_message_id(), std::move(context)), rc_(rc) {}
  const RIL_RadioCapability& getRadioCapability() const { return rc_; }

 private:
  RIL_RadioCapability rc_;
};

// The three flags are kept as given and no combination is refused here, so a handler has to decide
// what, say, an emergency flag with on set to false means.
class RilRequestRadioPowerMessage : public OvRilRequestMessage {
 public:
  OVRIL_MESSAGE_IDENTITY("RIL_REQUEST_RADIO_POWER")
  RilRequestRadioPowerMessage(std::shared_ptr<MessageContext> context, bool on, bool for_emergency,
                              bool preferred_for_emergency)
      : OvRilRequestMessage(get_class_message_id(), std::move(context)),
        on_(on),
        for_emergency_(for_emergency),
        preferred_for_emergency_(preferred_for_emergency) {}
  bool getOn() const { return on_; }
  bool getForEmergencyCall() const { return for_emergency_; }
  bool getPreferredForEmergencyCall() const { return preferred_for_emergency_; }

 private:
  bool on_, for_emergency_, preferred_for_emergency_;
};

// The current radio state, asked synchronously; expires after 20000 ms.
class RequestRadioStateMessage : public SolicitedSyncMessage<RIL_RadioState> {
 public:
  OVRIL_MESSAGE_IDENTITY("RequestRadioStateMessage")
  static constexpr int kExpiryMs = 20000;
  // Takes the slot that is asked about instead of a sender's context.
  explicit RequestRadioStateMessage(ovril_instance_id_e_type instance)
      : SolicitedSyncMessage(get_class_message_id(), kExpiryMs), instance_(instance) {}
  ovril_instance_id_e_type getInstanceId() const { return instance_; }
  // Yields RequestRadioStateMessage{}; the instance isn't shown, so the queries of two slots look
  // alike.
  std::string dump() override { return std::string(MESSAGE_NAME) + "{}"; }

 private:
  ovril_instance_id_e_type instance_;
};
