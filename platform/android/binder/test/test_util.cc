/*
 * Provides the temporary path root and the helper processes that share it. The first TestRoot call
 * creates the folder and registers its removal; ChildProcess passes that folder on through the
 * environment. Each child reads from a pipe whose write end stays here, so closing that end gives
 * it end of file, after which Stop reaps it.
 */
#include "test_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "pathroot/pathroot.h"

extern char** environ;

namespace vek::binder_ndk::testing {

const std::string& TestRoot() {
  static const std::string* root = [] {
    char pattern[] = "/tmp/vekb.XXXXXX";
    char* made = ::mkdtemp(pattern);
    auto* path = new std::string(made != nullptr ? made : "");
    pathroot::SetRoot(*path);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(TestRoot(), ec);
    });
    return path;
  }();
  return *root;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
  // open and never see end of file. The dup2 copy on standard input does survive the exec.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  std::vector<std::string> env_strings;
  // An inherited VEK_SIM_ROOT is left out so that the child gets just one entry, the one added
  // below.
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("VEK_SIM_ROOT=", 0) != 0) env_strings.emplace_back(*e);
  }
  env_strings.push_back("VEK_SIM_ROOT=" + TestRoot());
  std::vector<char*> env;
  for (std::string& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> arg_ptrs;
  for (std::string& s : args) arg_ptrs.push_back(s.data());
  arg_ptrs.push_back(nullptr);
  if (::posix_spawn(&pid_, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[0]);
  input_fd_ = pipe_fds[1];
}

int ChildProcess::Stop() {
  if (input_fd_ >= 0) {
    ::close(input_fd_);
    input_fd_ = -1;
  }
  if (pid_ > 0) {
    int status = 0;
    // A signal can interrupt the wait, so EINTR retries. Clearing pid_ afterwards makes a second
    // Stop return the stored status.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
    pid_ = -1;
  }
  return status_;
}

ChildProcess::~ChildProcess() { Stop(); }

}  // namespace vek::binder_ndk::testing
