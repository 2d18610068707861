#pragma once

// Helpers of the tests that end the process: the stack of the ended
// process on standard error (the test program exports its symbols), and a
// forked child whose end and standard error the parent reads.

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "pathroot/pathroot.h"

namespace android::hardware::bluetooth::testing {

// On abort, writes the names of the aborting thread's functions to standard
// error, one a line, then aborts as before. A return address is looked up
// one byte back: a call that never returns may end its function.
inline void PrintStackOnAbort() {
  struct sigaction action {};
  action.sa_handler = [](int) {
    void* frames[64];
    const int count = backtrace(frames, 64);
    for (int i = 0; i < count; ++i) {
      Dl_info info{};
      if (dladdr(static_cast<char*>(frames[i]) - 1, &info) != 0 && info.dli_sname != nullptr) {
        (void)!write(STDERR_FILENO, "frame: ", 7);
        (void)!write(STDERR_FILENO, info.dli_sname, __builtin_strlen(info.dli_sname));
        (void)!write(STDERR_FILENO, "\n", 1);
      }
    }
    signal(SIGABRT, SIG_DFL);
    raise(SIGABRT);
  };
  sigaction(SIGABRT, &action, nullptr);
}

// A temporary path root that the test's death-test children (which re-run
// the program and end without cleaning up) share: the test makes it and
// removes it at its end; a child finds it through the environment.
class SharedTestRoot {
 public:
  explicit SharedTestRoot(const char* prefix) {
    if (const char* inherited = std::getenv(kEnvironmentName)) {
      inherited_.emplace(inherited);
      return;
    }
    own_.emplace(prefix);
    setenv(kEnvironmentName, own_->path().c_str(), 1);
  }
  ~SharedTestRoot() {
    if (own_) unsetenv(kEnvironmentName);
  }
  SharedTestRoot(const SharedTestRoot&) = delete;
  SharedTestRoot& operator=(const SharedTestRoot&) = delete;

 private:
  static constexpr char kEnvironmentName[] = "BT_LEGACY_TEST_ROOT";
  std::optional<vek::pathroot::TempRoot> own_;
  std::optional<vek::pathroot::ScopedRoot> inherited_;
};

struct ChildEnd {
  int status = 0;
  std::string error_output;
};

// Runs `body` in a forked child (no core file) and waits for its end.
inline ChildEnd RunInChild(const std::function<void()>& body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    body();
    _exit(0);
  }
  close(pipe_fds[1]);
  ChildEnd end;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof(buffer))) > 0) {
    end.error_output.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  waitpid(pid, &end.status, 0);
  return end;
}

}  // namespace android::hardware::bluetooth::testing
