// Ending the daemon from several threads at once: exit's handlers run once,
// with the first caller's status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "mcu_supervisord/base/process_utils.h"

namespace mcu_supervisord {
namespace {

int g_pipe = -1;
std::atomic<bool> g_second_called{false};
std::atomic<bool> g_second_started{false};

// An exit handler that lets a second thread end the process while the
// first is still running the handlers.
void HandlerWithSecondExit() {
  const char mark = 'H';
  (void)!::write(g_pipe, &mark, 1);
  g_second_started = true;
  while (!g_second_called) std::this_thread::yield();
}

// Runs `child` in a forked process; its exit status and what it wrote.
std::pair<int, std::string> RunChild(void (*child)(int)) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    child(fds[1]);
    std::_Exit(100);  // the child never gets here
  }
  ::close(fds[1]);
  std::string written;
  char buffer[64];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof(buffer))) > 0) written.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  return {WEXITSTATUS(status), written};
}

TEST(ExitProcessTest, ASecondCallerWhileTheHandlersRunWaitsForTheFirst) {
  for (int round = 0; round < 20; ++round) {
    const auto [status, written] = RunChild([](int fd) {
      g_pipe = fd;
      std::atexit(HandlerWithSecondExit);
      std::thread second([] {
        while (!g_second_started) std::this_thread::yield();
        g_second_called = true;
        ExitProcess(4);
      });
      second.detach();
      ExitProcess(3);
    });
    EXPECT_EQ(status, 3) << "round " << round;
    EXPECT_EQ(written, "H") << "round " << round;
  }
}

TEST(ExitProcessTest, ManyThreadsEndingAtOnceRunTheHandlersOnce) {
  const auto [status, written] = RunChild([](int fd) {
    g_pipe = fd;
    std::atexit([] {
      const char mark = 'H';
      (void)!::write(g_pipe, &mark, 1);
    });
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&go] {
        while (!go) std::this_thread::yield();
        ExitProcess(7);
      });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
  });
  EXPECT_EQ(status, 7);
  EXPECT_EQ(written, "H");
}

TEST(ExitProcessTest, AHandlerThatEndsTheProcessEndsItAtOnce) {
  const auto [status, written] = RunChild([](int fd) {
    g_pipe = fd;
    std::atexit([] {
      const char mark = 'H';
      (void)!::write(g_pipe, &mark, 1);
      ExitProcess(5);
    });
    ExitProcess(2);
  });
  EXPECT_EQ(status, 5);
  EXPECT_EQ(written, "H");
}

}  // namespace
}  // namespace mcu_supervisord
