// Cuts a message for the host into chunks of at most the CHRE limit and sends them in order to one
// endpoint. An endpoint has to be set first; until then a payload that isn't empty is refused.
// Callers reach the messenger through GetHostMessenger, which prefers an installed override. The
// module name has to be defined before the log header is included.
#define PW_LOG_MODULE_NAME "hmo"

#include "hmo/host_messenger.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "chre/host_message.h"
#include "chre/re.h"
#include "pw_log/log.h"

namespace hmo {
namespace {

ChreHostMessenger shared_messenger;
HostMessenger* messenger_override = nullptr;
// One buffer for all callers: the next encoding overwrites the last, so a message must be sent
// before another is encoded. SendMessage copies the payload, so reuse after it returns is fine.
std::array<std::byte, kSharedEncodingBufferSize> shared_encoding_buffer;

void FreeChunk(void* message, size_t /*size*/) { chreHeapFree(message); }

}  // namespace

void ChreHostMessenger::SetHostEndpoint(uint16_t endpoint) {
  if (endpoint != host_endpoint_) {
    PW_LOG_INFO("Setting Host ID to be %u, previously %u", static_cast<unsigned>(endpoint),
                static_cast<unsigned>(host_endpoint_));
  }
  host_endpoint_ = endpoint;
}

pw::Status ChreHostMessenger::SendMessage(MessageTag tag, pw::ConstByteSpan payload) {
  if (payload.empty()) return pw::OkStatus();
  if (host_endpoint_ == 0) return pw::Status::FailedPrecondition();

  const size_t limit = chreGetMessageToHostMaxSize();
  // Rounds up: 10000 bytes at a limit of 4000 make 3 chunks. A limit of 0 gives 0 chunks instead
  // of a division by zero.
  const size_t chunks = limit == 0 ? 0 : (payload.size() + limit - 1) / limit;
  if (chunks == 0 || chunks > kMaxChunks) {
    PW_LOG_ERROR("Message of %u bytes does not fit %u fragments",
                 static_cast<unsigned>(payload.size()), static_cast<unsigned>(kMaxChunks));
    ++failed_messages_;
    return pw::Status::ResourceExhausted();
  }

  // Every chunk's copy first, so that a message never stops half-way for
  // want of memory.
  std::array<void*, kMaxChunks> copies{};
  for (size_t i = 0; i < chunks; ++i) {
    const size_t offset = i * limit;
    const size_t size = std::min(payload.size() - offset, limit);
    copies[i] = chreHeapAlloc(static_cast<uint32_t>(size));
    if (copies[i] == nullptr) {
      PW_LOG_ERROR("Failed to allocate buffer for message fragment");
      for (size_t j = 0; j < i; ++j) chreHeapFree(copies[j]);
      ++failed_messages_;
      return pw::Status::ResourceExhausted();
    }
    std::memcpy(copies[i], payload.data() + offset, size);
  }

  const uint32_t tag_value = static_cast<uint32_t>(tag);
  for (size_t i = 0; i < chunks; ++i) {
    const size_t offset = i * limit;
    const size_t size = std::min(payload.size() - offset, limit);
    const bool last = i + 1 == chunks;
    // Odd means more chunks follow, even means last: tag 5 gives 11, 11, 12 for three chunks.
    const uint32_t type = last ? 2 * tag_value + 2 : 2 * tag_value + 1;
    // The runtime frees a refused chunk through the callback.
    if (!chreSendMessageToHostEndpoint(copies[i], size, type, host_endpoint_, FreeChunk)) {
      PW_LOG_ERROR("Failed to send fragment");
      // Later chunks would be joined to the wrong bytes on the host.
      for (size_t j = i + 1; j < chunks; ++j) chreHeapFree(copies[j]);
      ++failed_messages_;
      return pw::Status::Unavailable();
    }
  }
  return pw::OkStatus();
}

HostMessenger& GetHostMessenger() {
  return messenger_override ? *messenger_override : shared_messenger;
}

void SetHostMessengerOverride(HostMessenger* messenger) { messenger_override = messenger; }

pw::ByteSpan SharedEncodingBuffer() { return shared_encoding_buffer; }

}  // namespace hmo
