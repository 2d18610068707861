/*
 * Maps RIL message ids to handlers, publishes the modem interface when the init message arrives,
 * and forwards unsolicited messages to it. The init message supplies the instance id, so no
 * service object exists before it. Until then, or after a failed registration, unsolicited
 * messages are logged and dropped.
 */
#include "ModemAidlModule.h"

#include <android/binder_manager.h>

#include "modem_log.h"

namespace {

// Wraps a typed member handler as a Module::Handler. The cast is unchecked, so M must be the class
// whose id keys the entry in mMessageHandler. The lambda keeps a raw module pointer, so the module
// must outlive its handlers.
template <typename M>
Module::Handler Bind(ModemAidlModule* module,
                     void (ModemAidlModule::*handler)(std::shared_ptr<M>)) {
  return [module, handler](std::shared_ptr<Message> msg) {
    (module->*handler)(std::static_pointer_cast<M>(std::move(msg)));
  };
}

}  // namespace

ModemAidlModule::ModemAidlModule() {
  mName = "ModemAidlModule";
  mMessageHandler = {
      {OvrilInitMessage::get_class_message_id(), Bind(this, &ModemAidlModule::handleOvrilInit)},
      {RilUnsolModemRestartMessage::get_class_message_id(),
       Bind(this, &ModemAidlModule::handleModemRestartMessage)},
      {RilUnsolRadioCapabilityMessage::get_class_message_id(),
       Bind(this, &ModemAidlModule::handlelRadioCapabilityMessage)},
      {RilUnsolRadioStateChangedMessage::get_class_message_id(),
       Bind(this, &ModemAidlModule::handleRadioStateChangedMessage)},
      {RilUnsolRilConnectedMessage::get_class_message_id(),
       Bind(this, &ModemAidlModule::handleRilUnsolRilConnectedMessage)},
      {RilUnsolImeiChangedMessage::get_class_message_id(),
       Bind(this, &ModemAidlModule::handleImeiMappingChanged)},
  };
}

ModemAidlModule::~ModemAidlModule() = default;

void ModemAidlModule::init() { Module::init(); }

void ModemAidlModule::handleOvrilInit(std::shared_ptr<OvrilInitMessage> msg) {
  MODEM_LOG_DEBUG("[" + mName + "]: Handling msg = " + msg->dump());
  MODEM_LOG_DEBUG("[" + mName + "]: get_instance_id = " + std::to_string(msg->get_instance_id()));
  registerAidlService(msg->get_instance_id());
}

void ModemAidlModule::registerAidlService(ovril_instance_id_e_type instance) {
  // A repeated init message keeps the object that is already published.
  if (mIRadioModemImpl) return;
  // Made through SharedRefBase because dispatchRequest later calls ref() on the object to share
  // its ownership.
  mIRadioModemImpl = ndk::SharedRefBase::make<IRadioModemImpl>(instance);
  // Instances count from 0 and slots from 1, so instance 0 is published as the descriptor plus
  // "/slot1".
  std::string name =
      std::string(IRadioModemImpl::descriptor) + "/slot" + std::to_string(instance + 1);
  MODEM_LOG_DEBUG("instance=" + name);
  binder_exception_t status =
      AServiceManager_addService(mIRadioModemImpl->asBinder().get(), name.c_str());
  MODEM_LOG(3, "IRadioModem Stable AIDL addService, status= %d", static_cast<int>(status));
  if (status != EX_NONE) {
    // With the pointer null again, the unsolicited handlers drop their messages and a later init
    // message can retry.
    mIRadioModemImpl.reset();
    MODEM_LOG(5, "Error registering service %s slot%d", IRadioModemImpl::descriptor,
              static_cast<int>(instance) + 1);
  }
}

// msg may be null here: it is logged as "nullptr" and passed on, and the send methods test for it.
#define MODEM_UNSOL_HANDLER(HANDLER, CLASS, SEND)                            \
  void ModemAidlModule::HANDLER(std::shared_ptr<CLASS> msg) {                \
    MODEM_LOG(3, "Handling msg: %s", msg ? msg->dump().c_str() : "nullptr"); \
    if (mIRadioModemImpl) mIRadioModemImpl->SEND(std::move(msg));            \
  }

MODEM_UNSOL_HANDLER(handleModemRestartMessage, RilUnsolModemRestartMessage, sendModemReset)
MODEM_UNSOL_HANDLER(handlelRadioCapabilityMessage, RilUnsolRadioCapabilityMessage,
                    sendRadioCapability)
MODEM_UNSOL_HANDLER(handleRadioStateChangedMessage, RilUnsolRadioStateChangedMessage,
                    sendRadioStateChanged)
MODEM_UNSOL_HANDLER(handleRilUnsolRilConnectedMessage, RilUnsolRilConnectedMessage,
                    sendRilConnected)
MODEM_UNSOL_HANDLER(handleImeiMappingChanged, RilUnsolImeiChangedMessage, sendImeiMappingChanged)

ModemAidlModule& getModemAidlModule() {
  static ModemAidlModule module;
  return module;
}

namespace {
// The initialiser calls getModemAidlModule, so the module is fully built before load_module
// receives it.
load_module<ModemAidlModule> the_module(getModemAidlModule());
}  // namespace
