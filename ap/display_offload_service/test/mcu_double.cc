// display_offload_mcu_double: the MCU's end of the "DisplayControl" and
// "Renderer" links for end-to-end tests. It serves "/dev/pellak_display"
// and "/dev/pellak_render" under the path root, runs each link's MCU end of
// the data-link protocol and answers by script: a session request is
// granted (100, status 1). Every message received is printed as one line
//   <link> type=<n> session=<id> bytes=<packet size> [payload=<n>] [payload_size=<n>]
// Runs until killed.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "halv3_mcu_message.pb.h"
#include "pathroot/pathroot.h"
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

std::optional<Bytes> Answer(const char* link, const Bytes& packet) {
  halv3::Halv3McuMessage message;
  if (!message.ParseFromArray(packet.data(), static_cast<int>(packet.size()))) {
    std::lock_guard lock(print_mutex);
    std::printf("%s unparsable bytes=%zu\n", link, packet.size());
    std::fflush(stdout);
    return std::nullopt;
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
  if (message.message_type() != halv3::REQUEST_RENDER_SESSION) return std::nullopt;
  halv3::Halv3McuMessage answer;
  answer.set_message_type(halv3::REQUEST_RENDER_SESSION_RESPONSE);
  answer.set_session_id(message.session_id());
  answer.mutable_request_render_session_response()->set_status(halv3::SUCCESS);
  answer.mutable_request_render_session_response()->set_session_id(message.session_id());
  const std::string wire = answer.SerializeAsString();
  Bytes out(wire.size());
  std::memcpy(out.data(), wire.data(), wire.size());
  return out;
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
    mcu = std::make_unique<AutoMcu>(fd, session++, window, max_receive,
                                    [link](const Bytes& packet) { return Answer(link, packet); });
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
