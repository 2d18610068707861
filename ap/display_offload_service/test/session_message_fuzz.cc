// One render session's messages through the service object in both
// directions: the MCU's packets on the render link (session answers,
// message headers and payload pieces), and the client's messages to the
// MCU, inline or in shared memory whose stated size the input picks apart
// from its object's real size. Whatever the order:
//   - every packet the service writes to the MCU fits the link's largest
//     packet (the client's messages are cut to it);
//   - every message the service hands the client holds what it says: an
//     inline payload of at most kMaxInlinePayloadBytes, shared memory whose
//     object holds the stated size.
//
// Input: records of u8 kind, u16 length (little endian) and that many bytes:
//   0 a packet from the MCU (a Halv3McuMessage)
//   1 a client message, inline: u8 header length, header, payload
//   2 a client message in shared memory: u8 header length, u16 object size,
//     u32 stated size (little endian; the top bit makes it negative),
//     header, the object's first bytes
// Session 1 is requested first and the MCU's grant of it delivered.
// Seeds: display_offload_session_message_fuzz_seeds.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionMessageReceiver.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionRequestCallback.h"
#include "android/log.h"
#include "display_offload_service/render_session_messages.h"
#include "fuzz_service.h"
#include "open_callback.h"

namespace {

namespace offload = vendor::norvale_hathwick::displayoffload3;
namespace aidl_do = ::aidl::vendor::norvale_hathwick::displayoffload3;
namespace halv3 = ::display_offload::halv3_mcu_message;

using Callback = display_offload::testing::OpenCallback;

class Receiver : public aidl_do::BnRenderSessionMessageReceiver {
 public:
  ndk::ScopedAStatus onMessageReceived(const aidl_do::RenderSessionMessage& message) override {
    if (!message.payload.has_value()) return ndk::ScopedAStatus::ok();
    if (message.payload->getTag() == aidl_do::RenderSessionMessage::Payload::Tag::data) {
      const auto& data = message.payload->get<aidl_do::RenderSessionMessage::Payload::Tag::data>();
      if (data.size() > offload::kMaxInlinePayloadBytes) __builtin_trap();
    } else {
      const auto& shm =
          message.payload->get<aidl_do::RenderSessionMessage::Payload::Tag::sharedMemory>();
      struct stat object {};
      if (shm.size < 0 || ::fstat(shm.fd.get(), &object) != 0 || shm.size > object.st_size) {
        __builtin_trap();
      }
    }
    return ndk::ScopedAStatus::ok();
  }
};

halv3::Halv3McuMessage Grant(int32_t id) {
  halv3::Halv3McuMessage message;
  message.set_message_type(halv3::REQUEST_RENDER_SESSION_RESPONSE);
  message.set_session_id(id);
  auto* response = message.mutable_request_render_session_response();
  response->set_status(halv3::SUCCESS);
  response->set_session_id(id);
  auto* info = response->mutable_renderer_info();
  info->set_renderer_type(halv3::RENDERER_TYPE_OSTEL);
  info->set_version("3.1");
  info->set_maximum_header_size_bytes(256);
  return message;
}

void Deliver(offload::testing::FuzzedService& fuzzed, const std::string& wire) {
  fuzzed.render.handler->HandleMessage(std::as_bytes(std::span(wire)));
}

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void SendShared(aidl_do::IRenderSessionMessageSender& sender, std::span<const uint8_t> bytes) {
  if (bytes.size() < 7) return;
  const size_t header_length = std::min<size_t>(bytes[0], bytes.size() - 7);
  const size_t object_size = static_cast<size_t>(bytes[1] | (bytes[2] << 8));
  const int64_t stated = static_cast<int32_t>(U32(bytes.data() + 3));
  const uint8_t* header = bytes.data() + 7;
  std::span<const uint8_t> contents = bytes.subspan(7 + header_length);
  const int fd = ::memfd_create("session_message_fuzz", MFD_CLOEXEC);
  if (fd < 0) return;
  if (::ftruncate(fd, static_cast<off_t>(object_size)) != 0) {
    ::close(fd);
    return;
  }
  const size_t n = std::min(contents.size(), object_size);
  if (n > 0 && ::pwrite(fd, contents.data(), n, 0) != static_cast<ssize_t>(n)) {
    ::close(fd);
    return;
  }
  aidl_do::RenderSessionMessage message;
  message.header.assign(header, header + header_length);
  ::aidl::android::hardware::common::Ashmem shm;
  shm.fd.set(fd);
  shm.size = stated;
  message.payload = aidl_do::RenderSessionMessage::Payload::make<
      aidl_do::RenderSessionMessage::Payload::Tag::sharedMemory>(std::move(shm));
  sender.sendMessage(message);
}

void SendInline(aidl_do::IRenderSessionMessageSender& sender, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  const size_t header_length = std::min<size_t>(bytes[0], bytes.size() - 1);
  aidl_do::RenderSessionMessage message;
  message.header.assign(bytes.begin() + 1, bytes.begin() + 1 + header_length);
  std::span<const uint8_t> payload = bytes.subspan(1 + header_length);
  message.payload = aidl_do::RenderSessionMessage::Payload::make<
      aidl_do::RenderSessionMessage::Payload::Tag::data>(
      std::vector<uint8_t>(payload.begin(), payload.end()));
  sender.sendMessage(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (__android_log_set_minimum_priority(ANDROID_LOG_SILENT), true);
  (void)quiet;
  offload::testing::FuzzedService fuzzed;
  if (!fuzzed.Initialize()) return 0;
  auto callback = ndk::SharedRefBase::make<Callback>();
  auto receiver = ndk::SharedRefBase::make<Receiver>();
  aidl_do::IDisplayOffload::RenderSessionParams params;
  params.sessionId = 1;
  params.messageReceiver = receiver;
  fuzzed.service->requestRenderSession(params, callback);
  Deliver(fuzzed, Grant(1).SerializeAsString());
  // The MCU's grant opens the session: a harness without it is broken.
  if (callback->sender == nullptr) __builtin_trap();

  size_t offset = 0;
  while (offset + 3 <= size) {
    const uint8_t kind = data[offset] % 3;
    const size_t length = static_cast<size_t>(data[offset + 1] | (data[offset + 2] << 8));
    offset += 3;
    if (length > size - offset) break;
    const std::span<const uint8_t> bytes(data + offset, length);
    offset += length;
    switch (kind) {
      case 0:
        Deliver(fuzzed, std::string(bytes.begin(), bytes.end()));
        break;
      case 1:
        SendInline(*callback->sender, bytes);
        break;
      case 2:
        SendShared(*callback->sender, bytes);
        break;
    }
  }
  {
    std::lock_guard lock(fuzzed.render.mutex);
    for (const auto& written : fuzzed.render.written) {
      if (written.ByteSizeLong() > 4096) __builtin_trap();
    }
  }
  if (callback->session) callback->session->close();
  return 0;
}
