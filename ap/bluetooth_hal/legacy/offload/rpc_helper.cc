#include "bluetooth_hal/legacy/offload/rpc_helper.h"

#include <string>

#include "bluetooth_hal/util/log.h"

namespace android::hardware::bluetooth::hci {

void RpcHelper::GetSnoopLog(std::string_view path) {
  bluetooth_hal::util::Log(bluetooth_hal::util::LogSeverity::kWarning, "veder.rpc_helper",
                           "GetSnoopLog: the MCU's snoop log cannot be fetched in this build; " +
                               std::string(path) + " not written");
}

}  // namespace android::hardware::bluetooth::hci
