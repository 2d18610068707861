#pragma once

// The display-control and render links' messages for the AP test programs:
// sent one to a datagram, awaited by type, failures named on `log`.

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "blocking_data_link.h"
#include "halv3_mcu_message.pb.h"

namespace vek::e2e {

namespace halv3 = display_offload::halv3_mcu_message;

// The largest datagram on the links, envelope included.
inline constexpr size_t kMaxDatagramBytes = 4096;

inline halv3::Halv3McuMessage Of(halv3::MessageType type) {
  halv3::Halv3McuMessage message;
  message.set_message_type(type);
  return message;
}

// `size`, when given, receives the message's encoded size.
inline bool Send(BlockingLink& link, const halv3::Halv3McuMessage& message, FILE* log = stdout,
                 size_t* size = nullptr) {
  const std::string bytes = message.SerializeAsString();
  if (size != nullptr) *size = bytes.size();
  if (bytes.size() > kMaxDatagramBytes) {
    std::fprintf(log, "datagram of %zu bytes is over the link's limit\n", bytes.size());
    return false;
  }
  if (!link.Send(bytes)) {
    std::fprintf(log, "sending %s failed\n",
                 halv3::MessageType_Name(message.message_type()).c_str());
    return false;
  }
  return true;
}

// The next message of `type`; others (such as CAPABILITIES_CHANGED) are
// passed over, and named on `log` when `name_others`.
inline std::optional<halv3::Halv3McuMessage> Await(BlockingLink& link, halv3::MessageType type,
                                                   FILE* log = stdout, bool name_others = true) {
  for (;;) {
    std::optional<std::string> packet = link.Receive();
    if (!packet.has_value()) {
      std::fprintf(log, "no %s\n", halv3::MessageType_Name(type).c_str());
      return std::nullopt;
    }
    halv3::Halv3McuMessage message;
    if (!message.ParseFromString(*packet)) {
      if (name_others) std::fprintf(log, "undecodable datagram of %zu bytes\n", packet->size());
      continue;
    }
    if (message.message_type() == type) return message;
    if (name_others) {
      std::fprintf(log, "passed over %s\n",
                   halv3::MessageType_Name(message.message_type()).c_str());
    }
  }
}

}  // namespace vek::e2e
