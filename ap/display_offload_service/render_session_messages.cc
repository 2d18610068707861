/*
 * Carries session messages both ways between a Binder client and the MCU. Outbound, sendMessage
 * turns the client's parcelable into a Payload, and processMessage announces its size in a header
 * packet, then cuts the bytes into pieces that fit the transport. Piece size depends on a protobuf
 * overhead estimate that all senders in the process share and correct as they go, under one mutex.
 * Inbound, DeliverMessageFromMcu takes an already assembled payload and hands it to the receiver
 * inline or through a memfd, depending on its size.
 */
#include "display_offload_service/render_session_messages.h"

#include <android/log.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "display_offload_service/display_offload.h"

namespace vendor::norvale_hathwick::displayoffload3 {
namespace {

constexpr char kTag[] = "display_offload";

#define DO_LOG(priority, ...) __android_log_print(ANDROID_LOG_##priority, kTag, __VA_ARGS__)

constexpr size_t kInitialOverhead = 20;

// State shared by every session's sender. `overhead` is how many bytes of a packet are not
// payload; `measured` turns true once it has been computed from a real full piece instead of
// assumed.
struct Splitter {
  std::mutex mutex;
  size_t overhead = kInitialOverhead;
  bool measured = false;
};

// Allocated once and never freed, so a thread still sending during process exit does not meet a
// destroyed mutex.
Splitter& GetSplitter() {
  static Splitter* splitter = new Splitter;
  return *splitter;
}

// A read-only shared mapping, undone when it goes.
class Mapping {
 public:
  // A failed mmap leaves data() null, which the caller must test. A size of zero makes mmap fail,
  // so empty payloads must not come here.
  Mapping(int fd, size_t size) : size_(size) {
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (address != MAP_FAILED) address_ = address;
  }
  ~Mapping() {
    if (address_ != nullptr) ::munmap(address_, size_);
  }
  // A copy would unmap the same range twice.
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  const char* data() const { return static_cast<const char*>(address_); }

 private:
  void* address_ = nullptr;
  size_t size_;
};

}  // namespace

// Takes the splitter mutex, which is not recursive, so it must not be called from code that
// already holds it, such as processMessage.
size_t RenderSessionMessageSender::overhead_estimate() {
  std::lock_guard lock(GetSplitter().mutex);
  return GetSplitter().overhead;
}

void RenderSessionMessageSender::ResetOverheadForTesting() {
  std::lock_guard lock(GetSplitter().mutex);
  GetSplitter().overhead = kInitialOverhead;
  GetSplitter().measured = false;
}

ndk::ScopedAStatus RenderSessionMessageSender::sendMessage(
    const aidl_do::RenderSessionMessage& message) {
  if (message.header.empty()) return ndk::ScopedAStatus::fromStatus(STATUS_BAD_VALUE);
  const std::string header(message.header.begin(), message.header.end());
  // Starts as an empty string, so a message without a payload goes out as a header announcing zero
  // bytes.
  Payload payload;
  if (message.payload.has_value()) {
    if (message.payload->getTag() == aidl_do::RenderSessionMessage::Payload::Tag::data) {
      const std::vector<uint8_t>& data =
          message.payload->get<aidl_do::RenderSessionMessage::Payload::Tag::data>();
      payload = std::string(data.begin(), data.end());
    } else {
      const auto& shm =
          message.payload->get<aidl_do::RenderSessionMessage::Payload::Tag::sharedMemory>();
      // Checked before the cast below, which would turn a negative size into a huge unsigned one.
      if (shm.size < 0) return ndk::ScopedAStatus::fromStatus(STATUS_BAD_VALUE);
      ShmPayload out;
      out.size = static_cast<size_t>(shm.size);
      // If duplication fails the descriptor is -1, and fstat in processMessage then rejects it. An
      // empty region needs no descriptor because it is never mapped.
      if (out.size != 0) out.fd.set(::fcntl(shm.fd.get(), F_DUPFD_CLOEXEC, 0));
      payload = std::move(out);
    }
  }
  // Held for the whole message, not for each packet: packets of two messages, even from different
  // sessions, would otherwise interleave between a header and its pieces. It also guards the
  // overhead estimate.
  std::lock_guard lock(GetSplitter().mutex);
  processMessage(header, payload);
  return ndk::ScopedAStatus::ok();
}

void RenderSessionMessageSender::processMessage(const std::string& header, const Payload& payload) {
  Splitter& splitter = GetSplitter();
  const char* bytes = nullptr;
  size_t size = 0;
  // Declared at function scope because `bytes` may point into the mapping until the last piece is
  // copied.
  std::optional<Mapping> mapping;
  if (const ShmPayload* shm = std::get_if<ShmPayload>(&payload)) {
    if (shm->size != 0) {
      // Pages past the end of the client's object would fault when read:
      // the stated size must lie within it.
      struct stat object {};
      if (::fstat(shm->fd.get(), &object) != 0) {
        DO_LOG(ERROR, "fstat failed in worker: %s", std::strerror(errno));
        return;
      }
      // st_size is a dependable length for regular files, which memfd objects are, so other kinds
      // of descriptor are refused.
      if (!S_ISREG(object.st_mode) || object.st_size < 0 ||
          shm->size > static_cast<uint64_t>(object.st_size)) {
        DO_LOG(ERROR, "Shared memory of %zu bytes exceeds its object (%lld bytes); message dropped",
               shm->size, static_cast<long long>(object.st_size));
        return;
      }
      mapping.emplace(shm->fd.get(), shm->size);
      if (mapping->data() == nullptr) {
        DO_LOG(ERROR, "mmap failed in worker: %s", std::strerror(errno));
        return;
      }
      bytes = mapping->data();
      size = shm->size;
    }
  } else if (const std::string* inline_bytes = std::get_if<std::string>(&payload)) {
    bytes = inline_bytes->data();
    size = inline_bytes->size();
  }

  Halv3McuMessage message;
  message.set_message_type(halv3::RENDER_SESSION_MESSAGE_TO_MCU_HEADER);
  message.set_session_id(session_id_);
  message.mutable_render_session_data_header()->set_header(header);
  message.mutable_render_session_data_header()->set_payload_size(static_cast<int32_t>(size));
  // Without its header the pieces would have no announced size, so none are sent when it fails.
  if (!SendMessage(render_transport_, message, "header for RENDER_SESSION_MESSAGE_TO_MCU_HEADER")) {
    return;
  }
  if (size == 0) return;

  const size_t max = render_transport_.GetMaxPayloadSize();
  // With a limit of 4096 and the initial overhead of 20, the first piece carries 4076 bytes.
  size_t chunk = max - splitter.overhead;
  message.set_message_type(halv3::RENDER_SESSION_MESSAGE_TO_MCU_PAYLOAD);
  // Points into `message`, so each set_payload below replaces the previous piece and changes what
  // ByteSizeLong reports.
  halv3::RenderSessionMessageDataPayload* piece = message.mutable_render_session_data_payload();
  size_t position = 0;
  while (position < size) {
    // True only at the second piece, when the first was a full one; a payload that fits in one
    // piece leaves the estimate unmeasured. If 4076 bytes serialized to 4090, the overhead becomes
    // 4090 - 4096 + 20 = 14 and later pieces carry 4082. The unsigned subtraction may wrap, but
    // adding the old overhead brings it back.
    if (!splitter.measured && position == chunk) {
      // `message` still holds the first piece: its real overhead.
      splitter.overhead = message.ByteSizeLong() - max + splitter.overhead;
      DO_LOG(DEBUG, "Recalculated protobuf overhead to be %zu", splitter.overhead);
      splitter.measured = true;
      chunk = max - splitter.overhead;
    }
    piece->set_payload(bytes + position, std::min(chunk, size - position));
    std::vector<std::byte> wire;
    // Retries the same position until the packet fits, since the estimate may be too small for
    // this message. A packet of 4100 bytes against 4096 raises the overhead by 4 and shortens the
    // piece by 4.
    while (true) {
      const size_t serialized = message.ByteSizeLong();
      if (serialized <= max) {
        wire.resize(serialized);
        // An empty buffer marks failure for the check after the loop.
        if (!message.SerializeToArray(wire.data(), static_cast<int>(wire.size()))) wire.clear();
        break;
      }
      splitter.overhead += serialized - max;
      DO_LOG(DEBUG, "Recalculated protobuf overhead to be %zu", splitter.overhead);
      chunk = max - splitter.overhead;
      piece->set_payload(bytes + position, std::min(chunk, size - position));
    }
    if (wire.empty()) {
      DO_LOG(ERROR,
             "Failed to serialize payload for RENDER_SESSION_MESSAGE_TO_MCU_PAYLOAD message");
      return;
    }
    render_transport_.Write(std::move(wire));
    // Uses the chunk as the retry loop left it, matching what was really sent. On the last piece
    // this may step past `size`, which ends the loop.
    position += chunk;
  }
}

void DeliverMessageFromMcu(int32_t session_id,
                           const std::shared_ptr<aidl_do::IRenderSessionMessageReceiver>& receiver,
                           const std::string& header, const std::vector<uint8_t>& payload) {
  if (!receiver) return;
  aidl_do::RenderSessionMessage message;
  message.header.assign(header.begin(), header.end());
  // The payload field stays unset here, so the receiver sees no payload rather than an empty one.
  if (payload.empty()) {
    receiver->onMessageReceived(message);
    return;
  }
  // The limit is inclusive: 16384 bytes go inline, 16385 through shared memory.
  if (payload.size() <= kMaxInlinePayloadBytes) {
    message.payload = aidl_do::RenderSessionMessage::Payload::make<
        aidl_do::RenderSessionMessage::Payload::Tag::data>(payload);
    receiver->onMessageReceived(message);
    return;
  }
  ndk::ScopedFileDescriptor fd(::memfd_create("display-offload-shm", MFD_CLOEXEC));
  if (fd.get() < 0) {
    DO_LOG(ERROR, "Session %d: failed to create shm: memfd_create err: %s", session_id,
           std::strerror(errno));
    return;
  }
  // A new memfd has length zero, and writing to a mapping beyond its end would raise SIGBUS, so it
  // is sized before the copy.
  if (::ftruncate(fd.get(), static_cast<off_t>(payload.size())) != 0) {
    DO_LOG(ERROR, "Session %d: failed to create shm: ftruncate err: %s", session_id,
           std::strerror(errno));
    return;
  }
  void* address = ::mmap(nullptr, payload.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (address == MAP_FAILED) {
    DO_LOG(ERROR, "Session %d: failed to create shm: mmap error: %s", session_id,
           std::strerror(errno));
    return;
  }
  std::memcpy(address, payload.data(), payload.size());
  ::munmap(address, payload.size());
  ::aidl::android::hardware::common::Ashmem shm;
  // Ownership moves only after the last use of `fd`; on the earlier error returns the scoped
  // descriptor closes itself. The contents outlive the unmapping because the descriptor keeps the
  // object alive.
  shm.fd = std::move(fd);
  shm.size = static_cast<int64_t>(payload.size());
  message.payload = aidl_do::RenderSessionMessage::Payload::make<
      aidl_do::RenderSessionMessage::Payload::Tag::sharedMemory>(std::move(shm));
  receiver->onMessageReceived(message);
}

}  // namespace vendor::norvale_hathwick::displayoffload3
