#include "xrb/tty.h"

#include "pw_status/try.h"

namespace xrb {
namespace util {

JsonMessageFormatter::JsonMessageFormatter()
    : line_(buffer_, kBufferSize), object_(line_.object()) {}

pw::Status JsonMessageFormatter::RpcAck(const char* name, pw::Status status) {
  object_.clear();
  object_.Add("type", "ack");
  object_.Add("name", name);
  object_.Add("status", status);
  return Finish(nullptr, nullptr);
}

pw::Status JsonMessageFormatter::RpcReply(const char* name, pw::Status status, const char* data,
                                          const Json* value) {
  object_.clear();
  object_.Add("type", "rpc");
  object_.Add("name", name);
  object_.Add("status", status);
  if (data != nullptr) object_.Add("data", data);
  // A reply always carries its value; null when the command set none.
  if (value != nullptr) {
    object_.Add("value", *value);
  } else {
    object_.Add("value", nullptr);
  }
  return Finish(nullptr, nullptr);
}

pw::Status JsonMessageFormatter::Stream(const char* name, const char* data, const Json* value) {
  object_.clear();
  object_.Add("type", "stream");
  object_.Add("name", name);
  return Finish(data, value);
}

pw::Status JsonMessageFormatter::Finish(const char* data, const Json* value) {
  if (data != nullptr) object_.Add("data", data);
  if (value != nullptr) object_.Add("value", *value);
  message_ = line_.Framed();
  return object_.status();
}

}  // namespace util

Tty::Tty(pw::span<const Output> outputs) {
  for (const Output& output : outputs) {
    if (count_ == outputs_.size()) break;
    outputs_[count_++] = output;
  }
}

pw::Status Tty::SendRaw(pw::ConstByteSpan bytes) {
  std::lock_guard lock(mutex_);
  return TransmitRaw(bytes, kShellLevel);
}

pw::Status Tty::Send(MessageType type, const char* name, pw::Status status, const char* data,
                     const util::Json* value) {
  std::lock_guard lock(mutex_);
  pw::Status formatted;
  switch (type) {
    case MessageType::RpcAck:
      formatted = formatter_.RpcAck(name, status);
      break;
    case MessageType::RpcReply:
      formatted = formatter_.RpcReply(name, status, data, value);
      break;
    case MessageType::Stream:
      formatted = formatter_.Stream(name, data, value);
      break;
  }
  // A member that did not fit is left out; the line itself stays whole.
  const pw::Status sent = TransmitRaw(formatter_.message(), kShellLevel);
  return sent.ok() ? formatted : sent;
}

pw::Status Tty::SendBase64(const char* name, const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t at = 0; at < length; at += kBase64ChunkBytes) {
    const size_t n = length - at < kBase64ChunkBytes ? length - at : kBase64ChunkBytes;
    char text[util::Base64EncodedSize(kBase64ChunkBytes) + 1];
    util::Base64Encode(bytes + at, n, text, sizeof(text));
    PW_TRY(Send(MessageType::Stream, name, pw::OkStatus(), text, nullptr));
  }
  return pw::OkStatus();
}

pw::Status Tty::TransmitRaw(pw::ConstByteSpan bytes, uint8_t level) {
  pw::Status result;
  for (size_t i = 0; i < count_; ++i) {
    const Output& output = outputs_[i];
    if (output.out == nullptr || output.min_level > level || !output.out->IsReady()) continue;
    result.Update(output.out->Transmit(bytes.data(), bytes.size()));
  }
  return result;
}

}  // namespace xrb
