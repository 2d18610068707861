#define PW_LOG_MODULE_NAME "BtOffload"

#include "vek/mf_services/bt_offload/bt_offload_service.h"

#include "pw_log/log.h"

namespace vek::mf_services::bt_offload {

void BtOffloadService::Setup() {
  if (start_offload_ != nullptr) start_offload_();
  if (config_.data_link_client != nullptr) config_.data_link_client->Setup().IgnoreError();
}

void BtOffloadService::Dispatch(const msgframework::Message* message) {
  const uint16_t type = message->Type();
  switch (type) {
    case kEnableHwInterface:
    case kDisableHwInterface:
    case kMfgTest:
    case kMfgTestAll: {
      MfgValidation* validation = config_.mfg_validation;
      if (validation == nullptr) {
        PW_LOG_WARN("BtOffload mfg validation not enabled");
        return;
      }
      if (type == kEnableHwInterface) {
        validation->EnableHWInterface().IgnoreError();
      } else if (type == kDisableHwInterface) {
        validation->DisableHWInterface().IgnoreError();
      } else if (type == kMfgTest) {
        validation->HandleMfgTest(static_cast<MfgValidation::TestCommand>(message->Value() & 0xFF))
            .IgnoreError();
      } else {
        validation->HandleMfgTestAll().IgnoreError();
      }
      return;
    }
    case kLogPinStates:
      port_.LogPinStates();
      return;
    case kTestQualityReport:
      port_.ReportQualityError(kQualityUartWriteFailed, "testing!");
      return;
    default:
      PW_LOG_ERROR("msg_type (%#hx) not implemented", type);
      return;
  }
}

}  // namespace vek::mf_services::bt_offload
