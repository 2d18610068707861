#pragma once

// Helpers of the Binder stand-in's tests: a path root for the whole test
// program and a helper process started from it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace vek::binder_ndk::testing {

// A fresh folder under /tmp, set as this process's path root on first use
// (the transport keeps its socket there for the life of the process) and
// removed at exit.
const std::string& TestRoot();

// A program started with the test root as VEK_SIM_ROOT, its standard input a
// pipe: closing it (Stop) asks the program to end.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Closes the program's input and waits for it; returns its exit status.
  int Stop();

 private:
  pid_t pid_ = -1;
  int input_fd_ = -1;
  int status_ = -1;
};

}  // namespace vek::binder_ndk::testing
