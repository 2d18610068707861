// Makes one exchange with the chip on the sensor bus, turns its outcome into the command's status,
// and defines the record that ties the command's name to the function.
#define PW_LOG_MODULE_NAME "SHELL"

#include "vud/platform/vud_shell_commands.h"

#include <cstdint>

#include "pw_log/log.h"
#include "vud/vud_bus.h"

namespace vud {

pw::Status I2cTestRpc(xrb::rpc::Context&) {
  if constexpr (!xrb::rpc::kDiagnosticsAllowed) {
    return pw::Status::Unimplemented();
  }
  VudI2cConfig config;
  config.bus_freq_hz = 100;
  config.bus_addr = 0x45;
  VudI2cClient* client = nullptr;
  const VudErr opened = VudI2cMgr::OpenBus("vek_i2c_12", config, &client);
  if (opened != kErrNone || client == nullptr) {
    PW_LOG_ERROR("Failed to open I2C bus - %d", static_cast<int>(opened));
    return pw::Status::Unavailable();
  }
  constexpr uint64_t kTimeoutNs = 10000000;
  const uint8_t command = 0x7E;
  uint8_t answer[2] = {};
  const VudErr transferred = client->Transfer(&command, 1, answer, sizeof(answer), kTimeoutNs);
  // The client is released before the answer is judged, so success and failure both free it.
  client->Close();
  delete client;
  if (transferred == kErrNone && answer[0] == 0x54 && answer[1] == 0x49) {
    PW_LOG_INFO("I2C test successful");
    return pw::OkStatus();
  }
  PW_LOG_ERROR("Unavailable");
  return pw::Status::Unavailable();
}

// Zero bytes separate the name, the groups (empty here) and the help text.
const xrb::rpc::Info kI2cTestRpcInfo = xrb::rpc::MakeInfo("I2cTest\0\0Test I2C", &I2cTestRpc);

}  // namespace vud
