// The socketpair carrier of engine offload messages.
#include "offload/carrier/socket_carrier.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "offload/offload_host.h"
#include "offload/offload_message.h"

namespace pruli::offload_carrier {

namespace {

// Find() hands out copies of this, so a hook or Pump() goes on with its own fd and options once
// the lock is released.
struct Binding {
  int fd;
  EngineOptions options;
};

// The mutex guards the map and the filling of the hook table. One table serves the whole process,
// which is why each hook looks its engine up by pointer.
struct Registry {
  std::mutex mutex;
  std::map<gluecontext*, Binding> engines;
  offload_host hooks{};
};

// The registry is allocated once and never deleted, so the table passed to offload_host_attach()
// stays valid while the process exits.
Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// Copies the binding under the lock, so callers can block on the socket without holding the mutex.
// A Detach() after the copy does not stop a transfer already begun.
bool Find(gluecontext* ctx, Binding* out) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.engines.find(ctx);
  if (it == r.engines.end()) return false;
  *out = it->second;
  return true;
}

// SendFrame() answers 0 for success, which becomes the engine's byte total here: a 24-byte header
// with a 100-byte payload gives 124, the 8-byte frame head left out.
int HookSend(void*, gluecontext* ctx, const uint8_t* header, int header_length,
             const uint8_t* payload, int payload_length) {
  Binding binding;
  if (!Find(ctx, &binding)) return 32;  // EPIPE: no link
  int rc = SendFrame(binding.fd, header, static_cast<uint32_t>(header_length), payload,
                     static_cast<uint32_t>(payload_length));
  return rc == 0 ? header_length + payload_length : rc;
}

int HookCapability(void*, gluecontext* ctx) {
  Binding binding;
  return Find(ctx, &binding) && binding.options.capable ? 1 : 0;
}

uint32_t HookVersion(void*, gluecontext* ctx) {
  Binding binding;
  return Find(ctx, &binding) ? binding.options.peer_version : 0;
}

// The carrier runs no offload timer of its own: engines that need one use
// the engine clock (no hook).
bool WriteAll(int fd, struct iovec* iov, int count) {
  // A stream socket may take only part of the data, so the loop moves the caller's iovec array
  // forward in place. With parts of 8, 40 and 100 bytes and 60 written, the first two are passed,
  // 12 is left over, and the third resumes at byte 12 with 88 to go.
  while (count > 0) {
    ssize_t written = ::writev(fd, iov, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size_t left = static_cast<size_t>(written);
    // The >= also passes empty parts when nothing is left over, so a frame without payload ends
    // the loop instead of asking writev() for zero bytes.
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return true;
}

// 1 read, 0 end of stream before the first byte, -1 error or short stream.
int ReadAll(int fd, uint8_t* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t got = ::read(fd, data + done, length - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // End of stream is clean only before the first byte; after that the data is cut short.
    if (got == 0) return done == 0 ? 0 : -1;
    done += static_cast<size_t>(got);
  }
  return 1;
}

}  // namespace

void Attach(gluecontext* ctx, int fd, const EngineOptions& options) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Attaching an engine again replaces its socket and options.
  r.engines[ctx] = Binding{fd, options};
  r.hooks.send_message = HookSend;
  r.hooks.check_capability = HookCapability;
  r.hooks.get_version = HookVersion;
  offload_host_attach(&r.hooks);
}

void Detach(gluecontext* ctx) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // The hooks stay installed for other engines. For this one, sending now gives 32, capability and
  // version give 0, and Pump() gives -1.
  r.engines.erase(ctx);
}

int SendFrame(int fd, const uint8_t* header, uint32_t header_length, const uint8_t* payload,
              uint32_t payload_length) {
  uint8_t head[kFrameHeadSize];
  tivro_put32(head, header_length);
  tivro_put32(head + 4, payload_length);
  // The casts only satisfy iovec, which has no const form; writev() does not change the data.
  struct iovec iov[3] = {
      {head, sizeof(head)},
      {const_cast<uint8_t*>(header), header_length},
      {const_cast<uint8_t*>(payload), payload != nullptr ? payload_length : 0},
  };
  return WriteAll(fd, iov, 3) ? 0 : (errno != 0 ? errno : EIO);
}

int ReceiveFrame(int fd, std::vector<uint8_t>& header, std::vector<uint8_t>& payload) {
  uint8_t head[kFrameHeadSize];
  int rc = ReadAll(fd, head, sizeof(head));
  if (rc <= 0) return rc;
  uint32_t header_length = tivro_get32(head);
  uint32_t payload_length = tivro_get32(head + 4);
  // Exactly 4096 header bytes pass and 4097 do not. A refused frame's body stays unread, so the
  // stream is no longer at a frame start and cannot be read further.
  if (header_length > kMaxFrameHeader || payload_length > kMaxFramePayload) return -1;
  header.resize(header_length);
  payload.resize(payload_length);
  // A 0 from ReadAll() is an error here, as the frame head has already promised these bytes.
  if (header_length > 0 && ReadAll(fd, header.data(), header_length) != 1) return -1;
  if (payload_length > 0 && ReadAll(fd, payload.data(), payload_length) != 1) return -1;
  return 1;
}

int Deliver(gluecontext* ctx, const std::vector<uint8_t>& header, std::vector<uint8_t>& payload) {
  glue_offload_message_func deliver = glueGetOffloadMessageCallback(ctx);
  if (deliver == nullptr) return 1;  // no link in the engine: dropped
  const int header_length = static_cast<int>(header.size());
  const int payload_length = static_cast<int>(payload.size());
  tivro::OffloadMessageHeader parsed(header.data(), header_length);
  std::optional<int> kind = parsed.getPayloadAllocatorType();
  // An empty payload takes the lower path even when a kind is named, so no zero-sized block is
  // requested.
  if (kind.has_value() && payload_length > 0) {
    // A payload the engine may keep comes from the engine's memory.
    auto* owned = static_cast<uint8_t*>(glueAllocMemory(ctx, *kind, payload_length));
    if (owned == nullptr) return -1;
    std::memcpy(owned, payload.data(), payload.size());
    // Only an answer of 1 means that the callback kept the block; after any other answer it is
    // still ours to free.
    if (deliver(ctx, header.data(), header_length, owned, payload_length) != 1)
      glueFreeMemory(ctx, owned);
    return 1;
  }
  // This payload belongs to the caller's vector and is lent for the call only.
  deliver(ctx, header.data(), header_length, payload.empty() ? nullptr : payload.data(),
          payload_length);
  return 1;
}

int Pump(gluecontext* ctx) {
  Binding binding;
  if (!Find(ctx, &binding)) return -1;
  std::vector<uint8_t> header, payload;
  int rc = ReceiveFrame(binding.fd, header, payload);
  if (rc <= 0) return rc;
  return Deliver(ctx, header, payload);
}

}  // namespace pruli::offload_carrier
