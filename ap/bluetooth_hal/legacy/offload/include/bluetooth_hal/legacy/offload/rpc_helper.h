#pragma once

// The fetch of the MCU's HCI snoop log into a file, which the data-link
// helper runs as part of a transport debug dump.
//
// The MCU serves its log over its Bluetooth offload RPC service, reached
// through the MCU supervisor's "mcu_rpc" socket tunnel. Until that road is
// part of this build, GetSnoopLog logs that the log was not fetched and
// writes no file.

#include <string_view>

namespace android::hardware::bluetooth::hci {

class RpcHelper {
 public:
  virtual ~RpcHelper() = default;
  // Fetches the log into `path` (created or truncated); the outcome is in
  // the log and the file.
  virtual void GetSnoopLog(std::string_view path);
};

}  // namespace android::hardware::bluetooth::hci
