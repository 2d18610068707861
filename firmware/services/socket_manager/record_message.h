#pragma once

// The socket services' messages: each carries one record, moved into a
// typed payload.

#include <type_traits>
#include <utility>

#include "vek/msgframework/message.h"

namespace vek::mf_services::socket_manager {

template <typename T>
msgframework::Message RecordMessage(MessageType type, T&& record) {
  using Message = msgframework::Message;
  return Message(
      type, Message::Payload(new Message::TypedPayload<std::decay_t<T>>(std::forward<T>(record))));
}

// A message of the types [first, last] posted without its record (from the
// shell, say) is dropped with an error.
inline bool LacksRecord(const msgframework::Message& message, MessageType first, MessageType last) {
  return message.Type() >= first && message.Type() <= last &&
         (message.Kind() != msgframework::Message::PayloadKind::kPayload ||
          message.GetPayload().get() == nullptr);
}

}  // namespace vek::mf_services::socket_manager
