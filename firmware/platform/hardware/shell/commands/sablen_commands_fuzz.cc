// Command lines of any bytes into the shell over the firmware's command
// table, with the commands that change the hardware or run for minutes left
// out: every line is parsed, looked up, its arguments converted and the
// command run against an environment without a board (and without the
// sensor framework, whose two commands stand in), and every answer stays
// framed. Seeds: vek_xrb_shell_commands_fuzz_seeds (corpus).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sensor_framework_stand_in.h"
#include "xrb/rpc/sablen_commands.h"

namespace {

class CheckingOut : public xrb::TtyOut {
 public:
  pw::Status Transmit(const void* bytes, size_t length) override {
    const auto* chars = static_cast<const char*>(bytes);
    if (length < 4 || chars[0] != 0x02 || chars[length - 1] != 0x03) std::abort();
    return pw::OkStatus();
  }
  bool IsReady() override { return true; }
};

// Commands that write to hardware, crash or park the MCU, or run for a
// long time by design.
constexpr const char* kLeftOut[] = {
    "McuFault",         "MramForceRecovery",
    "SleepForever",     "GpioRead",
    "GpioWrite",        "I2cRead",
    "I2cReadRegister",  "I2cReadRegister16",
    "I2cScan",          "I2cScanAddr",
    "I2cTest",          "I2cWrite",
    "I2cWriteRegister", "I2cWriteRegister16",
    "PsramRead16",      "PsramRead8",
    "PsramWrite16",     "PsramWrite8",
    "PsramPrbsTest",    "PsramTest",
    "DisplayWriteReg",  "DisplaySetBrightnessRepeatedly",
    "MramCrc",          "WifiUartTest",
};

bool LeftOut(const char* name) {
  for (const char* left_out : kLeftOut) {
    if (std::strcmp(name, left_out) == 0) return true;
  }
  return false;
}

struct FuzzTable {
  FuzzTable() {
    for (const xrb::rpc::Info* info : xrb::testing::SablenRpcTableWithoutSensorFramework()) {
      if (!LeftOut(info->name())) entries[count++] = info;
    }
  }
  std::array<const xrb::rpc::Info*, xrb::rpc::kSablenRpcCount> entries{};
  size_t count = 0;
};

pw::Status DropPost(uint16_t, vek::msgframework::Message&&) { return pw::OkStatus(); }

}  // namespace

namespace xrb {
rpc::AsynchronousHandler& RpcHandler() {
  static FuzzTable table;
  static const rpc::Table commands(
      pw::span<const rpc::Info* const>(table.entries.data(), table.count));
  static Tty tty{pw::span<const Tty::Output>()};
  static rpc::AsynchronousHandler handler(&tty, commands);
  return handler;
}
}  // namespace xrb

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzTable table;
  static CheckingOut out;
  static const std::array<xrb::Tty::Output, 1> outputs = {{{&out, 0}}};
  static xrb::Tty tty(outputs);
  static const xrb::rpc::Table commands(
      pw::span<const xrb::rpc::Info* const>(table.entries.data(), table.count));
  static xrb::rpc::Handler handler(&tty, commands);
  static const bool installed = [] {
    xrb::rpc::ShellEnvironment environment;
    environment.post = &DropPost;
    xrb::rpc::SetShellEnvironment(environment);
    return true;
  }();
  (void)installed;
  for (size_t i = 0; i < size; ++i) {
    const pw::Status status = handler.AddInput(data + i, 1);
    if (!status.IsUnavailable()) handler.ProcessInput(status);
  }
  const pw::Status status = handler.AddInput("\n", 1);
  if (!status.IsUnavailable()) handler.ProcessInput(status);
  return 0;
}
