// mcu_supervisord_service: the simulated watch's service manager for
// mcu_supervisord. It creates the daemon's control sockets "mcu_xrb_rpc",
// "mcu_event" and "mcu_rpc" as "/dev/socket/<name>" under the path root and
// hands them over by name (android_get_control_socket), names the system
// uid (this program's uid: every program of the simulated watch runs as
// it), runs the daemon found beside this program, honours "ctl.stop" with
// the service's name by stopping it, and ends with the daemon's status.
//
//   mcu_supervisord_service [daemon]

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "android-base/properties.h"
#include "pathroot/pathroot.h"

namespace {

constexpr const char* kSockets[] = {"mcu_xrb_rpc", "mcu_event", "mcu_rpc"};
constexpr char kService[] = "mcu_supervisord";

// A bound stream socket at "/dev/socket/<name>", kept open across exec.
int CreateSocket(const std::string& name) {
  const std::string system_path = "/dev/socket/" + name;
  vek::pathroot::MakeParentDirs(system_path);
  const std::string path = vek::pathroot::Resolve(system_path);
  std::filesystem::remove(path);
  sockaddr_un address{};
  if (path.size() >= sizeof(address.sun_path)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Set by SIGTERM: the service is being stopped.
volatile sig_atomic_t g_stopping = 0;

}  // namespace

int main(int argc, char** argv) {
  const std::string daemon =
      argc > 1 ? argv[1]
               : (std::filesystem::path(argv[0]).parent_path() / "mcu_supervisord").string();
  for (const char* name : kSockets) {
    const int fd = CreateSocket(name);
    if (fd < 0) {
      std::fprintf(stderr, "mcu_supervisord_service: cannot create socket %s\n", name);
      continue;
    }
    setenv(("ANDROID_SOCKET_" + std::string(name)).c_str(), std::to_string(fd).c_str(), 1);
  }
  android::base::SetProperty("ro.vendor.mcu_supervisord.system_uid", std::to_string(getuid()));
  android::base::SetProperty("ctl.stop", "");

  const pid_t child = fork();
  if (child == 0) {
    // The daemon does not outlive its service manager.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execl(daemon.c_str(), daemon.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  if (child < 0) return 1;
  // Stopping this service stops the daemon too (the signal may come at any
  // point of the loop below, which never blocks in waitpid).
  signal(SIGTERM, [](int) { g_stopping = 1; });
  while (true) {
    int status = 0;
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    if (g_stopping) {
      g_stopping = 0;
      kill(child, SIGTERM);
    }
    if (android::base::GetProperty("ctl.stop", "") == kService) {
      android::base::SetProperty("ctl.stop", "");
      kill(child, SIGTERM);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
