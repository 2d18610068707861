#include "vek/mf_services/console/console_service.h"

#include "pw_assert/check.h"
#include "xrb/rpc/rpc.h"

namespace vek::mf_services::console {

void ConsoleService::Setup() {
  PW_CHECK_NOTNULL(transport_, "Console has no transport");
  PW_CHECK_OK(transport_->AddMessageListener(ap::MessageService::kConsole, this));
}

pw::Status ConsoleService::DoOnMessage(uint8_t, const uint8_t* data, uint32_t size) {
  xrb::RpcHandler().ReceiveInput(data, size);
  return pw::OkStatus();
}

}  // namespace vek::mf_services::console
