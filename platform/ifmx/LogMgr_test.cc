// The daemon's logger while its process exits: other threads (Binder's, a
// module's) may still log after main has returned.
#include "ifmx/LogMgr.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace Ifmx {
namespace {

TEST(LogMgrTest, KeepsTheLinesItWasGiven) {
  LogMgr::clear();
  LogMgr::log(LogMgr::kInfo, __FILE__, __LINE__, "%s(): link %d up\n", "onLink", 3);
  EXPECT_TRUE(LogMgr::contains("onLink(): link 3 up"));
  EXPECT_EQ(LogMgr::lines().back(), "onLink(): link 3 up");
  LogMgr::clear();
  EXPECT_TRUE(LogMgr::lines().empty());
}

// A child process exits (its static objects destroyed) while one of its
// threads logs without pause; built with the sanitizers, a line written
// into the destroyed store is reported and the child fails.
TEST(LogMgrTest, ALineLoggedWhileTheProcessExitsIsSafe) {
  for (int round = 0; round < 3; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The lines (and a report) are not wanted here: the status tells.
      std::freopen("/dev/null", "w", stderr);
      std::atomic<bool> started{false};
      std::thread([&started] {
        for (int i = 0;; ++i) {
          LogMgr::log(LogMgr::kDebug, __FILE__, __LINE__, "line %d", i);
          started = true;
        }
      }).detach();
      while (!started) std::this_thread::yield();
      std::exit(0);
    }
    // A child caught writing into the store may also hang in its report
    // (the leak check at exit waits for the reporting thread): bounded.
    int status = 0;
    pid_t ended = 0;
    for (int waited_ms = 0; ended == 0 && waited_ms < 60000; waited_ms += 10) {
      ended = ::waitpid(child, &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "round " << round << ": the child did not end";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
  }
}

}  // namespace
}  // namespace Ifmx
