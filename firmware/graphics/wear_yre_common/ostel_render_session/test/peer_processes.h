// The two processes of an offload end to end: each started with its output
// in a file and one end of a socketpair, waited for with a limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ostel_e2e {

struct Process {
  pid_t pid = -1;
  std::string output;
};

// Starts `args` with its output in `output` and the socket `fd` (the other
// end, `other`, closed in the child).
inline Process Spawn(std::vector<std::string> args, int fd, int other, const std::string& output) {
  Process process;
  process.output = output;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclose(&actions, other);
  args.push_back("--fd=" + std::to_string(fd));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&process.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    process.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return process;
}

// The exit status; a process still running after 60 s is killed (-2).
inline int Wait(const Process& process) {
  using namespace std::chrono_literals;
  for (int i = 0; i < 6000; ++i) {
    int status = 0;
    if (waitpid(process.pid, &status, WNOHANG) == process.pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(10ms);
  }
  kill(process.pid, SIGKILL);
  waitpid(process.pid, nullptr, 0);
  return -2;
}

inline std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace ostel_e2e
