#pragma once

// The one way from the health metrics library to the host: the process-wide
// messenger keeps the host endpoint (0 until the health service names
// itself) and cuts each encoded message into chunks of at most the runtime's
// host message size. A message of tag t goes out as chunks of CHRE type 2t+1
// with the last of type 2t+2; the host joins chunks of one tag until the even
// type.
//
// A message either leaves whole or not at all as far as the sender can help
// it: every chunk's copy is allocated before the first is sent, and a chunk
// the runtime refuses ends the message (the rest is not sent). SendMessage
// reports whether the runtime took the whole message, so callers keep what
// was not taken. CHRE event loop thread only.

#include <cstddef>
#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_status/status.h"

namespace hmo {

class HostMessenger {
 public:
  enum class MessageTag : uint32_t {
    kCapabilities = 1,
    kAchievedGoal = 3,
    kFlushCompleted = 4,
    kPersistentConfiguration = 5,
    kPollGeoidHeight = 6,
    kFlatDataUpdates = 7,
  };

  virtual ~HostMessenger() = default;
  virtual void SetHostEndpoint(uint16_t endpoint) = 0;
  // OK when the runtime took every chunk (an empty payload sends nothing and
  // is OK); FAILED_PRECONDITION without a host endpoint, RESOURCE_EXHAUSTED
  // when the chunks' copies could not be allocated, UNAVAILABLE when the
  // runtime refused a chunk.
  virtual pw::Status SendMessage(MessageTag tag, pw::ConstByteSpan payload) = 0;
};

class ChreHostMessenger : public HostMessenger {
 public:
  // Chunks of one message at most (a whole batch of the largest buffer).
  static constexpr size_t kMaxChunks = 16;

  void SetHostEndpoint(uint16_t endpoint) override;
  pw::Status SendMessage(MessageTag tag, pw::ConstByteSpan payload) override;

  uint16_t host_endpoint() const { return host_endpoint_; }
  // Messages the runtime did not take whole (no heap or a refused chunk).
  uint32_t failed_messages() const { return failed_messages_; }

 private:
  uint16_t host_endpoint_ = 0;
  uint32_t failed_messages_ = 0;
};

HostMessenger& GetHostMessenger();
// Override for tests; null restores the shared ChreHostMessenger.
void SetHostMessengerOverride(HostMessenger* messenger);

// The 195-byte buffer the library encodes its short messages into (the
// largest is a capabilities message listing all 96 exercise types).
inline constexpr size_t kSharedEncodingBufferSize = 195;
pw::ByteSpan SharedEncodingBuffer();

}  // namespace hmo
