// The MCU's debug UART in the simulated watch, as the device has it: a tty
// that mcu_supervisord opens by path. Runs a program (the host firmware
// image, whose debug UART is its standard input and output), makes a pty
// whose slave is reachable as <link> under the path root, and copies:
//   the program's output to this program's standard output and to the pty,
//   this program's standard input and what is written to the pty to the
//   program's input.
// The pty is in raw mode and its slave stays open here, so the firmware's
// lines are never echoed back and the supervisor may close and reopen it.
// The firmware writes faster than a UART's line rate: what the pty cannot
// take at once waits here (up to 1 MiB, as the receiving UART driver's
// buffer would hold it), so that bursts reach the supervisor whole; beyond
// that it is dropped, as a UART's receiver drops what nobody reads.
//   mcu_uart_sim_bridge <link> <program> [arguments...]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "pathroot/pathroot.h"

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

pid_t g_child = -1;
void Forward(int signal) {
  if (g_child > 0) kill(g_child, signal);
}

constexpr size_t kPtyBacklogBytes = 1 << 20;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <link> <program> [arguments...]\n", argv[0]);
    return 2;
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("pty");
    return 1;
  }
  const std::string slave_path = ptsname(master);
  const int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios attributes;
  if (slave < 0 || tcgetattr(slave, &attributes) != 0) {
    std::perror(slave_path.c_str());
    return 1;
  }
  cfmakeraw(&attributes);
  tcsetattr(slave, TCSANOW, &attributes);
  // A supervisor that does not read must not hold the firmware up.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  const std::string link = vek::pathroot::Resolve(argv[1]);
  vek::pathroot::MakeParentDirs(argv[1]);
  std::error_code error;
  std::filesystem::remove(link, error);
  std::filesystem::create_symlink(slave_path, link, error);
  if (error) {
    std::fprintf(stderr, "%s: %s\n", link.c_str(), error.message().c_str());
    return 1;
  }

  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
    std::perror("pipe");
    return 1;
  }
  g_child = fork();
  if (g_child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(to_child[0], STDIN_FILENO);
    dup2(from_child[1], STDOUT_FILENO);
    execv(argv[2], argv + 2);
    std::_Exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  signal(SIGINT, Forward);
  signal(SIGTERM, Forward);
  signal(SIGPIPE, SIG_IGN);

  pollfd fds[3] = {{from_child[0], POLLIN, 0}, {master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  char buffer[4096];
  std::string backlog;  // for the pty
  const auto to_pty = [&](const char* data, size_t size) {
    if (backlog.empty()) {
      const ssize_t n = write(master, data, size);
      if (n > 0) {
        data += n;
        size -= static_cast<size_t>(n);
      }
    }
    backlog.append(data, std::min(size, kPtyBacklogBytes - backlog.size()));
  };
  while (true) {
    fds[1].events = static_cast<short>(POLLIN | (backlog.empty() ? 0 : POLLOUT));
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      const ssize_t n = read(from_child[0], buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the program ended
      WriteAll(STDOUT_FILENO, buffer, static_cast<size_t>(n));
      to_pty(buffer, static_cast<size_t>(n));
    }
    if ((fds[1].revents & POLLOUT) != 0 && !backlog.empty()) {
      const ssize_t n = write(master, backlog.data(), backlog.size());
      if (n > 0) backlog.erase(0, static_cast<size_t>(n));
    }
    for (int i = 1; i < 3; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        WriteAll(to_child[1], buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;  // that side ended; the other still feeds the program
      }
    }
  }
  // What still waits for the pty goes too (the program's last lines, a
  // crash record), for up to 2 s.
  for (int i = 0; i < 200 && !backlog.empty(); ++i) {
    pollfd room{master, POLLOUT, 0};
    if (poll(&room, 1, 10) <= 0) continue;
    const ssize_t n = write(master, backlog.data(), backlog.size());
    if (n > 0) backlog.erase(0, static_cast<size_t>(n));
  }
  int status = 0;
  while (waitpid(g_child, &status, 0) < 0 && errno == EINTR) {
  }
  // The program's last lines (a crash record) are still on their way to the
  // supervisor: give it up to 2 s to take them before the pty goes away.
  for (int i = 0; i < 200; ++i) {
    int pending = 0;
    if (ioctl(slave, TIOCINQ, &pending) != 0 || pending == 0) break;
    usleep(10000);
  }
  std::filesystem::remove(link, error);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
