// The MCU's UART bytes as the shell bridge and the event handlers see them:
// framed messages for a connected "mcu_xrb_rpc" client, the "mcu_event"
// distributer and the restart follower.
#include <android/log.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "mcu_supervisord/base/process_utils.h"
#include "mcu_supervisord/sockets/control_sockets.h"
#include "pathroot/pathroot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    const auto dir =
        std::filesystem::temp_directory_path() / ("shell_bridge_fuzz_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "dev");
    vek::pathroot::SetRoot(dir.string());
    std::FILE* console = std::fopen((dir / "dev/pellak_console").c_str(), "w");
    if (console != nullptr) std::fclose(console);
    return true;
  }();
  (void)ready;
  using namespace mcu_supervisord;
  IoLoop loop;
  McuUart uart(nullptr, "/dev/null", B115200);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  {
    SharedConsole console(loop, std::chrono::milliseconds(0));
    RpcClient client(loop, uart, console);
    if (!client.Init(fds[1])) {
      close(fds[0]);
      return 0;
    }
    EventServer events(loop);
    EventDistributer distributer(events);
    SideLoadHandler side_load;
    uart.addHandler("event", &distributer);
    uart.addHandler("event", &side_load);
    // The first half in small pieces, the rest at once.
    const size_t half = size / 2;
    for (size_t i = 0; i < half; i += 7) {
      uart.HandleBytes(reinterpret_cast<const char*>(data + i), std::min<size_t>(7, half - i));
      char sink[4096];
      while (recv(fds[0], sink, sizeof(sink), MSG_DONTWAIT) > 0) {
      }
    }
    uart.HandleBytes(reinterpret_cast<const char*>(data + half), size - half);
    uart.removeHandler(&distributer);
    uart.removeHandler(&side_load);
  }
  close(fds[0]);
  return 0;
}
