// Answers of the boot ROM and the SBL to each command of the wired update
// protocol: byte 0 picks the command, the next 4 are the answer's CRC as
// read, the rest the message as read.
#include <android/log.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mcu_supervisord/boot/apollo_wired_update.h"

using namespace mcu_supervisord::apollo_wired_update;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    return true;
  }();
  (void)quiet;
  if (size < 1) return 0;
  static const uint16_t kCommands[] = {kMessageHello, kMessageUpdate, kMessageData, kMessageAbort,
                                       kMessageReset};
  const uint16_t type = kCommands[data[0] % std::size(kCommands)];
  const auto* bytes = reinterpret_cast<const std::byte*>(data + 1);
  const size_t crc_size = std::min<size_t>(4, size - 1);
  std::vector<std::byte> answer(bytes + crc_size, bytes + (size - 1));
  const uint32_t words[] = {1, 0, 0};
  const std::vector<std::byte> command = WiredUpdateProtocol::Command(
      type, pw::span<const uint32_t>(words, type == kMessageHello ? 0 : 1));
  pw::Result<std::vector<std::byte>> checked = WiredUpdateProtocol::CheckResponse(
      type, pw::span<const std::byte>(bytes, crc_size), std::move(answer));
  if (checked.ok() && type != kMessageHello) {
    (void)WiredUpdateProtocol::CheckAck(command, *checked);
  }
  return 0;
}
