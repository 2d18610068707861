// display_offload_mcu_double: the MCU's end of the "DisplayControl" and
// "Renderer" links for end-to-end tests. It serves "/dev/pellak_display"
// and "/dev/pellak_render" under the path root, runs each link's MCU end of
// the data-link protocol and answers by script: a session request is
// granted (100, status 1); a framebuffer read-back (19) gets the header of
// a 48 x 32 test pattern in rows of 50 pixels, run-length encoded (113),
// and its first chunk, and each next-chunk request (20) the next chunk
// (114), the last one flagged; a diagnostics request (13) is answered
// (110, the request's id) with the granted sessions for the selected ids,
// a testing-renderer snapshot for a granted session, status 2 for another
// id and status 3 for any other case; the surface question (18) is
// answered shown. A request for session kHostileSession is answered as a
// broken MCU would: with two packets that are no Halv3McuMessage, then one
// larger than the application processor's end takes (which ends the
// link's session), and no session. Every message received is printed as one line
//   <link> type=<n> session=<id> bytes=<packet size> [payload=<n>] [payload_size=<n>]
// Runs until killed.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <set>
#include <vector>

#include "halv3_mcu_message.pb.h"
#include "pathroot/pathroot.h"
#include "render_session_diagnostics.pb.h"
#include "rle_stream.h"
#include "scripted_mcu.h"

namespace {

namespace halv3 = ::display_offload::halv3_mcu_message;
using vek::shared::data_link::testing::AutoMcu;
using vek::shared::data_link::testing::Bytes;

std::mutex print_mutex;

int Listen(const std::string& node) {
  const std::string path = vek::pathroot::Resolve(node);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

Bytes Wire(const halv3::Halv3McuMessage& message) {
  const std::string wire = message.SerializeAsString();
  Bytes out(wire.size());
  std::memcpy(out.data(), wire.data(), wire.size());
  return out;
}

namespace diag_proto = ::com::norvale::display_offload::diagnostics;

constexpr int kFrameWidth = 48;
constexpr int kFrameHeight = 32;
constexpr int kFrameStride = 50;
// Pixel bytes a chunk carries: with its envelope it stays within one
// datagram of the display-control link.
constexpr size_t kChunkBytes = 200;
constexpr int32_t kHostileSession = 666;

// The test pattern's visible pixels, row-major: four coloured quarters and
// a black diagonal.
std::vector<uint8_t> TestPattern() {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      static const uint8_t kColours[4][3] = {
          {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
      const uint8_t* c = kColours[(y >= kFrameHeight / 2 ? 2 : 0) + (x >= kFrameWidth / 2 ? 1 : 0)];
      for (int i = 0; i < 3; ++i) pixels.push_back(x == y ? 0 : c[i]);
    }
  }
  return pixels;
}

// What the double remembers between messages (both links).
struct State {
  std::mutex mutex;
  std::set<int32_t> sessions;
  std::vector<uint8_t> frame;  // the encoded read-back in progress
  size_t sent = 0;
};
State state;

halv3::Halv3McuMessage NextChunk() {
  halv3::Halv3McuMessage chunk;
  chunk.set_message_type(halv3::FRAMEBUFFER_PAYLOAD);
  const size_t end = std::min(state.frame.size(), state.sent + kChunkBytes);
  chunk.mutable_framebuffer_payload()->set_pixels(
      std::string(state.frame.begin() + static_cast<long>(state.sent),
                  state.frame.begin() + static_cast<long>(end)));
  chunk.mutable_framebuffer_payload()->set_is_last(end == state.frame.size());
  state.sent = end;
  return chunk;
}

diag_proto::Response Diagnose(const diag_proto::Request& request) {
  diag_proto::Response response;
  switch (request.inner_case()) {
    case diag_proto::Request::kGetSelectedSessionIds:
      response.set_status(diag_proto::STATUS_SUCCESS);
      response.mutable_selected_sessions();
      for (int32_t id : state.sessions) response.mutable_selected_sessions()->add_session_ids(id);
      break;
    case diag_proto::Request::kGetSessionById:
      if (state.sessions.count(request.get_session_by_id()) == 0) {
        response.set_status(diag_proto::STATUS_NO_SESSION);
        break;
      }
      response.set_status(diag_proto::STATUS_SUCCESS);
      response.mutable_get_session_by_id()->set_id(request.get_session_by_id());
      response.mutable_get_session_by_id()->set_renderer_type(diag_proto::RENDERER_TYPE_TESTING);
      response.mutable_get_session_by_id()->set_eligibility(diag_proto::ELIGIBILITY_1);
      response.mutable_get_session_by_id()->set_z_order(3);
      break;
    default:
      response.set_status(diag_proto::STATUS_INVALID_REQUEST);
      break;
  }
  return response;
}

std::vector<Bytes> Answer(const char* link, const Bytes& packet) {
  halv3::Halv3McuMessage message;
  if (!message.ParseFromArray(packet.data(), static_cast<int>(packet.size()))) {
    std::lock_guard lock(print_mutex);
    std::printf("%s unparsable bytes=%zu\n", link, packet.size());
    std::fflush(stdout);
    return {};
  }
  {
    std::lock_guard lock(print_mutex);
    std::printf("%s type=%d session=%d bytes=%zu", link, static_cast<int>(message.message_type()),
                static_cast<int>(message.session_id()), packet.size());
    if (message.has_render_session_data_payload()) {
      std::printf(" payload=%zu", message.render_session_data_payload().payload().size());
    }
    if (message.has_render_session_data_header()) {
      std::printf(" payload_size=%d",
                  static_cast<int>(message.render_session_data_header().payload_size()));
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::lock_guard lock(state.mutex);
  halv3::Halv3McuMessage answer;
  switch (message.message_type()) {
    case halv3::REQUEST_RENDER_SESSION:
      if (message.session_id() == kHostileSession) {
        // Field 31 of wire type 7: no protocol buffer at all.
        return {Bytes(3, std::byte{0xFF}), Bytes(3, std::byte{0xFF}), Bytes(6000)};
      }
      state.sessions.insert(message.session_id());
      answer.set_message_type(halv3::REQUEST_RENDER_SESSION_RESPONSE);
      answer.set_session_id(message.session_id());
      answer.mutable_request_render_session_response()->set_status(halv3::SUCCESS);
      answer.mutable_request_render_session_response()->set_session_id(message.session_id());
      return {Wire(answer)};
    case halv3::GET_FRAMEBUFFER: {
      state.frame = lumet::testing::RleStream::Encode(TestPattern(), 3);
      state.sent = 0;
      answer.set_message_type(halv3::FRAMEBUFFER_HEADER);
      halv3::FramebufferHeader* header = answer.mutable_framebuffer_header();
      header->set_width(kFrameWidth);
      header->set_height(kFrameHeight);
      header->set_stride_pixels(kFrameStride);
      header->set_format(halv3::RGB_888);
      header->set_is_rle(true);
      return {Wire(answer), Wire(NextChunk())};
    }
    case halv3::GET_NEXT_FRAMEBUFFER_CHUNK:
      if (state.sent >= state.frame.size()) return {};
      return {Wire(NextChunk())};
    case halv3::RENDER_SESSION_DIAGNOSTIC: {
      const halv3::RenderSessionDiagnosticData& data = message.render_session_diagnostic_data();
      diag_proto::Request request;
      diag_proto::Response response;
      if (request.ParseFromString(data.serialized_diagnostic_message())) {
        response = Diagnose(request);
      } else {
        response.set_status(diag_proto::STATUS_INVALID_REQUEST);
      }
      answer.set_message_type(halv3::RENDER_SESSION_DIAGNOSTIC_RESPONSE);
      answer.mutable_render_session_diagnostic_data()->set_serialized_diagnostic_message(
          response.SerializeAsString());
      answer.mutable_render_session_diagnostic_data()->set_diagnostic_request_id(
          data.diagnostic_request_id());
      return {Wire(answer)};
    }
    case halv3::GET_IS_SURFACE_SHOWN:
      answer.set_message_type(halv3::GET_IS_SURFACE_SHOWN_RESPONSE);
      answer.mutable_is_surface_shown_response()->set_is_surface_shown(true);
      return {Wire(answer)};
    default:
      return {};
  }
}

// Serves one node: each connection gets a fresh MCU end, which replaces the
// previous one.
void Serve(const char* link, int listen_fd, uint8_t window, uint16_t max_receive) {
  std::unique_ptr<AutoMcu> mcu;
  uint16_t session = 1;
  while (true) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    mcu.reset();
    mcu = std::make_unique<AutoMcu>(
        fd, session++, window, max_receive,
        AutoMcu::MultiResponder([link](const Bytes& packet) { return Answer(link, packet); }));
  }
}

}  // namespace

int main() {
  const int display = Listen("/dev/pellak_display");
  const int render = Listen("/dev/pellak_render");
  if (display < 0 || render < 0) {
    std::fprintf(stderr, "display_offload_mcu_double: cannot serve the nodes\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::thread display_thread(Serve, "display", display, static_cast<uint8_t>(3),
                             static_cast<uint16_t>(512));
  Serve("render", render, 120, 5076);
  display_thread.join();
  return 0;
}
