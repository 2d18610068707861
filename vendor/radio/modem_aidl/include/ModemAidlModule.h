#pragma once

// ModemAidlModule: the RIL module that publishes the radio modem interface
// of its RIL instance and passes the RIL's unsolicited messages to it.

#include <memory>

#include "framework/Module.h"
#include "framework/messages.h"
#include "modem_aidl_service.h"

class ModemAidlModule : public Module {
 public:
  using IRadioModemImpl = ovt::aidl::android::hardware::radio::modem::IRadioModemImpl;

  ModemAidlModule();
  ~ModemAidlModule() override;
  void init() override;

  // The published interface object, or null.
  std::shared_ptr<IRadioModemImpl> getImpl() { return mIRadioModemImpl; }

 private:
  void handleOvrilInit(std::shared_ptr<OvrilInitMessage> msg);
  void handleModemRestartMessage(std::shared_ptr<RilUnsolModemRestartMessage> msg);
  void handlelRadioCapabilityMessage(std::shared_ptr<RilUnsolRadioCapabilityMessage> msg);
  void handleRadioStateChangedMessage(std::shared_ptr<RilUnsolRadioStateChangedMessage> msg);
  void handleRilUnsolRilConnectedMessage(std::shared_ptr<RilUnsolRilConnectedMessage> msg);
  void handleImeiMappingChanged(std::shared_ptr<RilUnsolImeiChangedMessage> msg);
  void registerAidlService(ovril_instance_id_e_type instance);

  std::shared_ptr<IRadioModemImpl> mIRadioModemImpl;
};

// The library's one module, made at first use.
ModemAidlModule& getModemAidlModule();
