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
//   mcu_uart_sim_bridge [--reset <node>] <link> <program> [arguments...]
// Without --reset the bridge ends with the program (its exit status, or
// 128 + the signal that ended it).
// With --reset the bridge is the MCU's place on the board and <node> (under
// the path root) its reset line ("0" asserts it):
//   - a program that ends with status 0 ends the bridge (the simulation's
//     own end, VEK_SIM_RUN_SECONDS); one that ends otherwise (a crash, a
//     kill) is an MCU that has stopped: the bridge says so and keeps the
//     UART, which stays silent (what is written to it is dropped);
//   - an assertion of the line starts the program again on the same pty,
//     both after a stop and while it runs another program than the one
//     started (the boot chain's main image, which does not follow the line:
//     the reset ends it with SIGKILL). While the program started still runs
//     (the boot chain, which reads the line itself) the line is its own.
//   - SIGTERM or SIGINT is passed to the program; the bridge ends once no
//     program runs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

volatile pid_t g_child = -1;
volatile sig_atomic_t g_stop = 0;
void Forward(int signal) {
  g_stop = 1;
  if (g_child > 0) kill(g_child, signal);
}

constexpr size_t kPtyBacklogBytes = 1 << 20;
constexpr int kResetPollMs = 5;

// The program under the bridge: its pid and its ends of the two pipes.
struct Program {
  pid_t pid = -1;
  int input = -1;   // to its standard input
  int output = -1;  // from its standard output
};

bool Start(char** argv, Program& program) {
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return false;
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(to_child[0], STDIN_FILENO);
    dup2(from_child[1], STDOUT_FILENO);
    execv(argv[0], argv);
    std::_Exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  if (pid < 0) {
    close(to_child[1]);
    close(from_child[0]);
    return false;
  }
  program = {pid, to_child[1], from_child[0]};
  g_child = pid;
  return true;
}

// Waits for the program's end; its wait status.
int Reap(Program& program) {
  int status = 0;
  while (waitpid(program.pid, &status, 0) < 0 && errno == EINTR) {
  }
  g_child = -1;
  if (program.input >= 0) close(program.input);
  if (program.output >= 0) close(program.output);
  program = {};
  return status;
}

int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool SameFile(const char* a, const char* b) {
  struct stat first = {};
  struct stat second = {};
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Whether `pid` has become another program than `started` (and than this
// one, which it is until its exec).
bool RunsAnotherProgram(pid_t pid, const char* started) {
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  return !SameFile(exe.c_str(), started) && !SameFile(exe.c_str(), "/proc/self/exe");
}

// The name of process `pid` (its first 15 bytes), or `fallback`.
std::string ProcessName(pid_t pid, const char* fallback) {
  char name[32] = {};
  const std::string path = "/proc/" + std::to_string(pid) + "/comm";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t n = fd >= 0 ? read(fd, name, sizeof(name) - 1) : -1;
  if (fd >= 0) close(fd);
  if (n <= 1) return fallback;
  return std::string(name, static_cast<size_t>(n) - (name[n - 1] == '\n' ? 1 : 0));
}

bool ResetAsserted(const std::string& node) {
  char value = 0;
  const int fd = open(node.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool asserted = read(fd, &value, 1) == 1 && value == '0';
  close(fd);
  return asserted;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  std::string reset_node;
  if (argc > 2 && std::strcmp(argv[1], "--reset") == 0) {
    reset_node = vek::pathroot::Resolve(argv[2]);
    first = 3;
  }
  if (argc - first < 2) {
    std::fprintf(stderr, "usage: %s [--reset <node>] <link> <program> [arguments...]\n", argv[0]);
    return 2;
  }
  const char* link_name = argv[first];
  char** program_argv = argv + first + 1;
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

  const std::string link = vek::pathroot::Resolve(link_name);
  vek::pathroot::MakeParentDirs(link_name);
  std::error_code error;
  std::filesystem::remove(link, error);
  std::filesystem::create_symlink(slave_path, link, error);
  if (error) {
    std::fprintf(stderr, "%s: %s\n", link.c_str(), error.message().c_str());
    return 1;
  }

  signal(SIGINT, Forward);
  signal(SIGTERM, Forward);
  signal(SIGPIPE, SIG_IGN);
  Program program;
  if (!Start(program_argv, program)) {
    std::perror("fork");
    return 1;
  }
  const bool resettable = !reset_node.empty();
  bool reset_was_asserted = resettable && ResetAsserted(reset_node);
  const char* name = std::strrchr(program_argv[0], '/');
  name = name != nullptr ? name + 1 : program_argv[0];

  pollfd fds[3] = {{program.output, POLLIN, 0}, {master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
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
  int status = 0;
  while (true) {
    if (resettable) {
      const bool asserted = ResetAsserted(reset_node);
      const bool assertion = asserted && !reset_was_asserted;
      reset_was_asserted = asserted;
      if (assertion && !g_stop && program.pid > 0 &&
          RunsAnotherProgram(program.pid, program_argv[0])) {
        kill(program.pid, SIGKILL);
        Reap(program);
        std::fprintf(stderr, "mcu_uart_sim_bridge: the MCU's reset line ends the running image\n");
      }
      if (assertion && !g_stop && program.pid < 0) {
        std::fprintf(stderr, "mcu_uart_sim_bridge: the MCU's reset line starts %s again\n", name);
        if (!Start(program_argv, program)) {
          std::perror("fork");
          break;
        }
      }
      if (g_stop && program.pid < 0) break;
    }
    fds[0].fd = program.output;
    fds[1].events = static_cast<short>(POLLIN | (backlog.empty() ? 0 : POLLOUT));
    if (poll(fds, 3, resettable ? kResetPollMs : -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].fd >= 0 && fds[0].revents != 0) {
      const ssize_t n = read(program.output, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The program ended (its name while it is still there to ask).
        if (!resettable) break;
        const std::string image = ProcessName(program.pid, name);
        status = Reap(program);
        if (g_stop || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) break;
        if (WIFSIGNALED(status)) {
          std::fprintf(stderr,
                       "mcu_uart_sim_bridge: the MCU stopped (%s was killed by signal %d); it "
                       "starts again at its next reset\n",
                       image.c_str(), WTERMSIG(status));
        } else {
          std::fprintf(stderr,
                       "mcu_uart_sim_bridge: the MCU stopped (%s ended with status %d); it "
                       "starts again at its next reset\n",
                       image.c_str(), WEXITSTATUS(status));
        }
        continue;
      }
      WriteAll(STDOUT_FILENO, buffer, static_cast<size_t>(n));
      to_pty(buffer, static_cast<size_t>(n));
    }
    if ((fds[1].revents & POLLOUT) != 0 && !backlog.empty()) {
      const ssize_t n = write(master, backlog.data(), backlog.size());
      if (n > 0) backlog.erase(0, static_cast<size_t>(n));
    }
    for (int i = 1; i < 3; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        // A stopped MCU takes nothing in.
        if (program.pid > 0) WriteAll(program.input, buffer, static_cast<size_t>(n));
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
  if (program.pid > 0) status = Reap(program);
  // The program's last lines (a crash record) are still on their way to the
  // supervisor: give it up to 2 s to take them before the pty goes away.
  for (int i = 0; i < 200; ++i) {
    int pending = 0;
    if (ioctl(slave, TIOCINQ, &pending) != 0 || pending == 0) break;
    usleep(10000);
  }
  std::filesystem::remove(link, error);
  return ExitCode(status);
}
