// bt_controller_simd: the Bluetooth controller simulator as its own process.
//
//   bt_controller_simd [socket path]
//
// Listens on the socket (default: "bt_controller.sock" under VEK_SIM_ROOT)
// for the host image, which joins the controller's UART and lines to it
// (frames of wire.h), and for test clients, which send kControl frames
// (inject bytes or quality reports, advertise, sleep, wake, status). Runs until it gets
// SIGTERM or SIGINT; the socket file is removed on exit.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "bt_controller/controller.h"
#include "bt_controller/wire.h"

namespace {

volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

int Listen(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  using bt_sim::wire::ControlOp;
  using bt_sim::wire::Kind;
  const std::string path = argc > 1 ? argv[1] : bt_sim::wire::SocketPath();
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  signal(SIGPIPE, SIG_IGN);
  const int listener = Listen(path);
  if (listener < 0) {
    std::fprintf(stderr, "bt_controller_simd: cannot listen on %s\n", path.c_str());
    return 1;
  }
  std::printf("bt_controller_simd: listening on %s\n", path.c_str());
  std::fflush(stdout);

  int mcu = -1;  // the connection that carries the UART (its first lines frame)
  bt_sim::Controller controller(
      [&](const bt_sim::Bytes& bytes) {
        if (mcu >= 0) bt_sim::wire::WriteFrame(mcu, Kind::kUartToMcu, bytes);
      },
      [&](bool active) {
        if (mcu >= 0) bt_sim::wire::WriteFrame(mcu, Kind::kHostWake, {uint8_t(active ? 1 : 0)});
      });
  std::map<int, bt_sim::wire::FrameReader> clients;

  while (!gStop) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (const auto& [fd, reader] : clients) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) clients[client];
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const int fd = fds[i].fd;
      uint8_t buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n <= 0) {
        if (fd == mcu) {
          mcu = -1;
          controller.SetPowered(false);
        }
        ::close(fd);
        clients.erase(fd);
        continue;
      }
      auto& reader = clients[fd];
      reader.Append(buffer, static_cast<size_t>(n));
      while (auto frame = reader.Next()) {
        const bt_sim::Bytes& bytes = frame->bytes;
        switch (frame->kind) {
          case Kind::kMcuLines:
            mcu = fd;
            if (bytes.size() >= 2) {
              controller.SetPowered(bytes[0] != 0);
              controller.SetDeviceWake(bytes[1] != 0);
            }
            break;
          case Kind::kUartToController:
            controller.Receive(bytes.data(), bytes.size());
            break;
          case Kind::kControl: {
            if (bytes.empty()) break;
            const bt_sim::Bytes args(bytes.begin() + 1, bytes.end());
            switch (static_cast<ControlOp>(bytes[0])) {
              case ControlOp::kInjectRaw:
                controller.InjectRaw(args);
                break;
              case ControlOp::kInjectQualityReport:
                if (!args.empty()) {
                  controller.InjectQualityReport(args[0], bt_sim::Bytes(args.begin() + 1, args.end()));
                }
                break;
              case ControlOp::kSleep:
                controller.Sleep();
                break;
              case ControlOp::kWake:
                controller.Wake();
                break;
              case ControlOp::kAdvertise:
                if (args.size() >= 7) {
                  uint8_t address[6];
                  std::memcpy(address, args.data(), 6);
                  controller.Advertise(address, bt_sim::Bytes(args.begin() + 7, args.end()),
                                       static_cast<int8_t>(args[6]));
                }
                break;
              case ControlOp::kStatus: {
                const uint32_t baud = controller.baud();
                const auto commands = static_cast<uint32_t>(controller.commands());
                bt_sim::wire::WriteFrame(
                    fd, Kind::kControl,
                    {static_cast<uint8_t>(ControlOp::kStatus), uint8_t(controller.powered()),
                     uint8_t(controller.loopback()), uint8_t(baud), uint8_t(baud >> 8),
                     uint8_t(baud >> 16), uint8_t(baud >> 24), uint8_t(commands),
                     uint8_t(commands >> 8), uint8_t(commands >> 16), uint8_t(commands >> 24)});
                break;
              }
            }
            break;
          }
          default:
            break;
        }
      }
    }
  }
  for (const auto& [fd, reader] : clients) ::close(fd);
  ::close(listener);
  ::unlink(path.c_str());
  return 0;
}
