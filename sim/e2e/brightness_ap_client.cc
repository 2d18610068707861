// brightness_ap_client: the application processor's side of auto-brightness
// while the MCU drives the display, on the "brightness" channel node and the
// "DisplayControl" data link. It reads commands, one a line, on standard
// input and answers each on standard output:
//
//   config    a brightness configuration on "/dev/pellak_brightness"
//             (version 2, command 1, 252 bytes): the curve
//             {(0, 10), (100, 100), (1000, 250)} for both the always-on
//             display and the normal mode, no screen time-out, tilt-to-wake
//             and tilt-to-bright off ("config sent")
//   sync      a brightness sync request (command 2) on the same node and
//             its 6-byte reply ("sync <brightness>", -1 when the MCU has
//             none)
//   take      BEGIN_DISPLAY_CONTROL (brightness 100, DOZE) on the
//             display-control link ("begin control <status>")
//   end       END_DISPLAY_CONTROL ("end control <power mode>"), then exits
//
// The end of standard input ends the program as "end" does. Exit status 0
// when every answer came. Answers are waited for at most 20 s on the wall
// clock.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "blocking_data_link.h"
#include "halv3_mcu_message.pb.h"
#include "halv3_messages.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "pathroot/pathroot.h"
#include "vek/shared/data_link/data_link.h"

namespace {

using namespace std::chrono_literals;
namespace pb = display_offload::halv3_mcu_message;
using vek::e2e::BlockingLink;
using vek::e2e::Of;
using vek::e2e::Send;

std::optional<pb::Halv3McuMessage> QuietAwait(BlockingLink& link, pb::MessageType type) {
  return vek::e2e::Await(link, type, stdout, /*name_others=*/false);
}
using vek::shared::data_link::DataLink;
using vek::shared::data_link::VekDataLink;

// The configuration's layout after the 4-byte header (version, command, two
// bytes of padding): lux, always-on and normal-mode brightness (20 floats
// each), the screen time-out (u32), the curve's length and the tilt flags.
constexpr size_t kConfigBytes = 252;
constexpr size_t kCurvePoints = 20;
constexpr size_t kLuxAt = 4;
constexpr size_t kAodAt = kLuxAt + 4 * kCurvePoints;
constexpr size_t kNbmAt = kAodAt + 4 * kCurvePoints;
constexpr size_t kTimeoutAt = kNbmAt + 4 * kCurvePoints;
constexpr size_t kCurveLengthAt = kTimeoutAt + 4;

void PutFloat(std::array<uint8_t, kConfigBytes>& bytes, size_t at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The "brightness" channel's node, connected; -1 when it cannot be.
int OpenBrightnessNode() {
  const std::string path = vek::pathroot::Resolve("/dev/pellak_brightness");
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    ::close(fd);
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendConfig(int fd) {
  std::array<uint8_t, kConfigBytes> config{};
  config[0] = 2;  // version
  config[1] = 1;  // configuration
  constexpr float kLux[] = {0, 100, 1000};
  constexpr float kBrightness[] = {10, 100, 250};
  for (size_t i = 0; i < 3; ++i) {
    PutFloat(config, kLuxAt + 4 * i, kLux[i]);
    PutFloat(config, kAodAt + 4 * i, kBrightness[i]);
    PutFloat(config, kNbmAt + 4 * i, kBrightness[i]);
  }
  config[kCurveLengthAt] = 3;
  return ::send(fd, config.data(), config.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(config.size());
}

// The brightness the MCU reports to a sync request.
std::optional<int32_t> Sync(int fd) {
  const uint8_t request[2] = {2, 2};
  if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != sizeof request) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd poll_fd{fd, POLLIN, 0};
    if (::poll(&poll_fd, 1, 200) <= 0) continue;
    uint8_t reply[64];
    const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
    if (n <= 0) return std::nullopt;
    if (n != 6 || reply[0] != 2 || reply[1] != 3) continue;
    return static_cast<int32_t>(
        static_cast<uint32_t>(reply[2]) | static_cast<uint32_t>(reply[3]) << 8 |
        static_cast<uint32_t>(reply[4]) << 16 | static_cast<uint32_t>(reply[5]) << 24);
  }
  return std::nullopt;
}

bool Take(BlockingLink& control) {
  pb::Halv3McuMessage begin = Of(pb::BEGIN_DISPLAY_CONTROL);
  begin.mutable_begin_display_control_params()->set_display_brightness(100);
  begin.mutable_begin_display_control_params()->set_display_power_mode(pb::DOZE);
  if (!Send(control, begin)) return false;
  std::optional<pb::Halv3McuMessage> began =
      QuietAwait(control, pb::BEGIN_DISPLAY_CONTROL_RESPONSE);
  if (!began.has_value()) return false;
  std::printf("begin control %s\n",
              pb::Status_Name(began->begin_display_control_response().status()).c_str());
  return true;
}

bool End(BlockingLink& control) {
  if (!Send(control, Of(pb::END_DISPLAY_CONTROL))) return false;
  std::optional<pb::Halv3McuMessage> ended = QuietAwait(control, pb::END_DISPLAY_CONTROL_RESPONSE);
  if (!ended.has_value()) return false;
  std::printf(
      "end control %s\n",
      pb::PowerMode_Name(ended->end_display_control_response().last_display_power_mode_configured())
          .c_str());
  return true;
}

}  // namespace

int main() {
  const int brightness = OpenBrightnessNode();
  if (brightness < 0) {
    std::printf("the brightness node did not open\n");
    return 1;
  }
  std::unique_ptr<DataLink> control_link =
      vek::shared::data_link::CreateVekDataLink(VekDataLink::kDisplayControl);
  BlockingLink control(*control_link);
  if (!control.Open(30s)) {
    std::printf("the link did not connect\n");
    std::fflush(stdout);
    std::_Exit(1);  // a link still opening may not be destroyed
  }
  std::printf("link connected\n");
  std::fflush(stdout);
  int status = 0;
  bool took = false;
  std::string line;
  for (;;) {
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (!read || line == "end") {
      if (took && !End(control)) status = 1;
      break;
    }
    if (line == "config") {
      if (SendConfig(brightness)) {
        std::printf("config sent\n");
      } else {
        std::printf("config not sent\n");
        status = 1;
      }
    } else if (line == "sync") {
      const std::optional<int32_t> value = Sync(brightness);
      if (value.has_value()) {
        std::printf("sync %d\n", *value);
      } else {
        std::printf("no sync reply\n");
        status = 1;
      }
    } else if (line == "take") {
      took = Take(control);
      if (!took) status = 1;
    } else {
      std::printf("unknown command %s\n", line.c_str());
    }
    std::fflush(stdout);
  }
  std::fflush(stdout);
  if (!control.Close()) {
    std::printf("the link did not close\n");
    std::fflush(stdout);
    std::_Exit(1);
  }
  ::close(brightness);
  return status;
}
