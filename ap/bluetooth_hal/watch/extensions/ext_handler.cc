#include "bluetooth_hal/watch/extensions/ext_handler.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::extensions::ext {
namespace {

constexpr char kTag[] = "bluetooth_hal.extensions.ext";

void Log(util::LogSeverity severity, const std::string& text) { util::Log(severity, kTag, text); }

}  // namespace

BluetoothExtHandler::BluetoothExtHandler() { Register(); }

BluetoothExtHandler::~BluetoothExtHandler() { Unregister(); }

std::optional<hci::HalPacket> BluetoothExtHandler::BuildCommand(
    uint16_t opcode, const std::vector<uint8_t>& params) {
  if (params.size() > kMaxParameterBytes) return std::nullopt;
  std::vector<uint8_t> bytes(4 + params.size());
  bytes[0] = 0x01;
  bytes[1] = static_cast<uint8_t>(opcode & 0xFF);
  bytes[2] = static_cast<uint8_t>(opcode >> 8);
  bytes[3] = static_cast<uint8_t>(params.size());
  std::copy(params.begin(), params.end(), bytes.begin() + 4);
  return hci::HalPacket(std::move(bytes));
}

bool BluetoothExtHandler::SetBluetoothCmdPacket(uint16_t opcode, const std::vector<uint8_t>& params,
                                                bool* result) {
  std::lock_guard lock(mutex_);
  *result = false;
  const std::optional<hci::HalPacket> packet = BuildCommand(opcode, params);
  char text[48];
  if (!packet) {
    std::snprintf(text, sizeof(text), "0x%04x LEN %zu", opcode, params.size());
    Log(util::LogSeverity::kError, std::string("SetBluetoothCmdPacket: Refused hci_cmd: ") + text +
                                       ", more than 255 parameter bytes");
    return true;
  }
  answer_.Begin();
  std::snprintf(text, sizeof(text), "0x%04x LEN 0x%02x", opcode,
                static_cast<unsigned>(params.size()));
  Log(util::LogSeverity::kInfo, std::string("SetBluetoothCmdPacket: Inject hci_cmd: ") + text);
  // A refused command is never answered: the wait below ends it.
  (void)SendCommand(*packet);
  const std::optional<bool> answer = answer_.Wait(kAnswerTimeout);
  if (!answer) {
    std::snprintf(text, sizeof(text), "%x", opcode);
    Log(util::LogSeverity::kWarning, std::string("SetBluetoothCmdPacket: Wait for VSE 0x") + text +
                                         " timed out after " +
                                         std::to_string(kAnswerTimeout.count()) + "ms");
    return true;
  }
  *result = *answer;
  return true;
}

void BluetoothExtHandler::OnCommandCallback(const hci::HalPacket& event) {
  const bool succeeded = event.GetCommandCompleteEventResult() == 0;
  Log(succeeded ? util::LogSeverity::kInfo : util::LogSeverity::kWarning,
      std::string("OnCommandCallback: Recv VSE ") + (succeeded ? "[Success]" : "[Failed]"));
  answer_.Complete(succeeded);
}

}  // namespace bluetooth_hal::extensions::ext
