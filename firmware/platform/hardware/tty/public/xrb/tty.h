#pragma once

// The debug console towards the application processor's UART reader:
// framed JSON lines (STX, JSON, CR LF, ETX) sent to every output whose
// minimum level the message reaches. Whole messages are serialised by the
// TTY's mutex so that lines never interleave.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "pw_bytes/span.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"
#include "vek/hardware/tty/json_line.h"
#include "xrb/util/json.h"

namespace xrb {

enum class MessageType { RpcAck, RpcReply, Stream };

namespace util {

// One framed message in a 1100-byte buffer: STX, then the JSON object over
// the following 1096 bytes, then CR LF ETX.
class JsonMessageFormatter {
 public:
  static constexpr size_t kBufferSize = 1100;

  JsonMessageFormatter();

  // {"type": "ack", "name": name, "status": code}
  pw::Status RpcAck(const char* name, pw::Status status);
  // {"type": "rpc", "name": name, "status": code, ["data": data,] "value": value}
  pw::Status RpcReply(const char* name, pw::Status status, const char* data, const Json* value);
  // {"type": "stream", "name": name, ["data": data,] ["value": value]}
  pw::Status Stream(const char* name, const char* data, const Json* value);

  // The framed bytes of the last message.
  pw::ConstByteSpan message() const { return message_; }

 private:
  pw::Status Finish(const char* data, const Json* value);

  char buffer_[kBufferSize];
  vek::hardware::tty::JsonLine line_;
  JsonObject& object_;
  pw::ConstByteSpan message_;
};

}  // namespace util

// A byte sink of the TTY.
class TtyOut {
 public:
  virtual ~TtyOut() = default;
  virtual pw::Status Transmit(const void* bytes, size_t length) = 0;
  virtual bool IsReady() = 0;
};

class Tty {
 public:
  // Shell messages, streams and events.
  static constexpr uint8_t kShellLevel = 50;
  static constexpr size_t kMaxOutputs = 2;
  static constexpr size_t kBase64ChunkBytes = 192;

  struct Output {
    TtyOut* out;
    uint8_t min_level;
  };

  // A TTY without outputs sends nothing and reports OK.
  Tty() = default;
  explicit Tty(pw::span<const Output> outputs);
  virtual ~Tty() = default;
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;

  // Already framed bytes, at the shell level.
  virtual pw::Status SendRaw(pw::ConstByteSpan bytes);

  // One formatted message (see util::JsonMessageFormatter) at the shell level.
  pw::Status Send(MessageType type, const char* name, pw::Status status = pw::OkStatus(),
                  const char* data = nullptr, const util::Json* value = nullptr);
  template <MessageType kType, typename... Args>
  pw::Status Send(Args&&... args) {
    return SendMessage<kType>(std::forward<Args>(args)...);
  }

  // `data` in pieces of 192 bytes, each one stream line holding its Base64;
  // stops at the first failure.
  pw::Status SendBase64(const char* name, const void* data, size_t length);

  // To every ready output whose minimum level is not above `level`; OK or
  // the first failure.
  pw::Status TransmitRaw(pw::ConstByteSpan bytes, uint8_t level);

 private:
  template <MessageType kType>
  pw::Status SendMessage(const char* name, pw::Status status) {
    static_assert(kType != MessageType::Stream, "streams take data or a value");
    return Send(kType, name, status);
  }
  template <MessageType kType>
  pw::Status SendMessage(const char* name, pw::Status status, const char* data,
                         const util::Json* value) {
    return Send(kType, name, status, data, value);
  }
  template <MessageType kType>
  pw::Status SendMessage(const char* name, const char* data, const util::Json* value) {
    static_assert(kType == MessageType::Stream, "only streams go without a status");
    return Send(kType, name, pw::OkStatus(), data, value);
  }

  pw::sync::Mutex mutex_;
  std::array<Output, kMaxOutputs> outputs_{};
  size_t count_ = 0;
  util::JsonMessageFormatter formatter_;
};

}  // namespace xrb
