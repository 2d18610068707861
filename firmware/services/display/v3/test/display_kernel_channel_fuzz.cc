// Messages on the AP's display kernel channel into the display service's
// reader: one input is one message. A message the reader takes must name
// one of the service's own messages. Seeds: kernel_channel_corpus (one file
// per command, written by hand: version 1, the command, its arguments).
#include <cstddef>
#include <cstdint>

#include "vek/mf_services/display/v3/display_service_v3.h"

using vek::mf_services::display::v3::DisplayServiceV3;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pw::Result<std::optional<vek::msgframework::Message>> message =
      DisplayServiceV3::ParseKernelMessage(size == 0 ? nullptr : data, static_cast<uint32_t>(size));
  if (!message.ok()) {
    if (!message.status().IsInvalidArgument() && !message.status().IsUnimplemented()) {
      __builtin_trap();
    }
    return 0;
  }
  if (size < 2 || data[0] != DisplayServiceV3::kKernelVersion) __builtin_trap();
  if (message->has_value()) {
    const uint16_t type = (*message)->Type();
    if (type < DisplayServiceV3::kSendModeToKernel ||
        type > DisplayServiceV3::kGetNextFramebufferChunk) {
      __builtin_trap();
    }
    if (type == DisplayServiceV3::kGetNextFramebufferChunk && size != 4) __builtin_trap();
  }
  return 0;
}
