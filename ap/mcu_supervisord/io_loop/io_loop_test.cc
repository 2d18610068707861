#include <gtest/gtest.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/clock.h"
#include "mcu_supervisord/io_loop/io_loop.h"
#include "mcu_supervisord/io_loop/timer_fd.h"
#include "pw_chrono_stl/time_source.h"

namespace mcu_supervisord {
namespace {

using namespace std::chrono_literals;

struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  void Poke() { ASSERT_EQ(write(fds[1], "x", 1), 1); }
  int read_end() const { return fds[0]; }
  int fds[2];
};

TEST(IoLoop, RegistrationRules) {
  IoLoop loop;
  Pipe pipe;
  int first = 0;
  int second = 0;
  ASSERT_TRUE(loop.addHandler(
      pipe.read_end(), [&](uint32_t) { ++first; }, EPOLLIN));
  // Already registered: refused, the first handler stays.
  EXPECT_FALSE(loop.addHandler(
      pipe.read_end(), [&](uint32_t) { ++second; }, EPOLLIN));
  pipe.Poke();
  loop.PollOnce();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_TRUE(loop.removeHandler(pipe.read_end()));
  EXPECT_FALSE(loop.removeHandler(pipe.read_end()));
  EXPECT_FALSE(loop.removeHandler(12345));
}

TEST(IoLoop, HandlerRemovingAnotherReadyDescriptorSkipsIt) {
  IoLoop loop;
  Pipe a;
  Pipe b;
  std::vector<int> calls;
  auto remover = [&](int self, int other) {
    return [&, self, other](uint32_t events) {
      EXPECT_TRUE(events & EPOLLIN);
      calls.push_back(self);
      loop.removeHandler(self);
      loop.removeHandler(other);
    };
  };
  ASSERT_TRUE(loop.addHandler(a.read_end(), remover(a.read_end(), b.read_end()), EPOLLIN));
  ASSERT_TRUE(loop.addHandler(b.read_end(), remover(b.read_end(), a.read_end()), EPOLLIN));
  a.Poke();
  b.Poke();
  loop.PollOnce();
  EXPECT_EQ(calls.size(), 1u);
}

TEST(IoLoop, StopFromAnotherThreadEndsTheLoop) {
  ThreadedIoLoop threaded;
  Pipe pipe;
  std::atomic<int> calls{0};
  ASSERT_TRUE(threaded.loop().addHandler(
      pipe.read_end(),
      [&](uint32_t) {
        char c;
        (void)!read(pipe.read_end(), &c, 1);
        ++calls;
      },
      EPOLLIN));
  pipe.Poke();
  while (calls.load() == 0) std::this_thread::yield();
  threaded.StopAndJoin();
  EXPECT_EQ(calls.load(), 1);

  // A stop before the loop runs is kept.
  IoLoop loop;
  loop.Stop();
  loop.Loop();
}

class TimerFdTest : public ::testing::Test {
 protected:
  TimerFdTest() { hostsim::VirtualClock::Get().Reset(); }
  void Advance(pw::chrono::SystemClock::duration d) {
    hostsim::VirtualClock::Get().AdvanceBy(
        pw::chrono::stl::ToVirtualTicksRoundingUp(pw::chrono::SystemClock::time_point(d)));
  }
  // Runs PollAndClearTimer on a thread; returns once it waits.
  void StartPoll(TimerFd& timer, int timeout_ms) {
    done_ = false;
    poller_ = std::thread([&, timeout_ms] {
      timer.PollAndClearTimer(timeout_ms);
      done_ = true;
    });
    ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  }
  void Join() { poller_.join(); }

  pw::chrono::stl::ScopedVirtualClock virtual_time_;
  std::atomic<bool> done_{false};
  std::thread poller_;
};

TEST_F(TimerFdTest, OneShotTimerWithoutLimitReturnsAtItsExpiry) {
  TimerFd timer;
  timer.StartTimer({30, 0}, false);
  EXPECT_GE(timer.fd(), 0);
  StartPoll(timer, -1);
  Advance(29s);
  EXPECT_FALSE(done_.load());
  Advance(1s);
  Join();
  EXPECT_TRUE(done_.load());
}

TEST_F(TimerFdTest, TimeOutDisarmsAOneShotAndRestartsAPeriodicTimer) {
  TimerFd one_shot;
  one_shot.StartTimer({10, 0}, false);
  StartPoll(one_shot, 1000);
  Advance(1s);
  Join();
  // Disarmed: it does not fire at 10 s.
  StartPoll(one_shot, 20000);
  Advance(19s);
  EXPECT_FALSE(done_.load());
  Advance(1s);
  Join();

  TimerFd periodic;
  periodic.StartTimer({10, 0}, true);
  StartPoll(periodic, 4000);
  Advance(4s);
  Join();
  // Restarted a full period from the time-out.
  StartPoll(periodic, -1);
  Advance(9s);
  EXPECT_FALSE(done_.load());
  Advance(1s);
  Join();
  // And it keeps its period.
  StartPoll(periodic, -1);
  Advance(10s);
  Join();
}

// The clock a timer descriptor counts on, from the kernel's description of
// it; -1 when it names none.
int TimerClockId(int fd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("clockid:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

itimerspec Remaining(const TimerFd& timer) {
  itimerspec now{};
  EXPECT_EQ(timerfd_gettime(timer.fd(), &now), 0);
  return now;
}

// Without a virtual clock the timer is a real timer descriptor; each step
// below takes no time (an expiry already due, or a poll that does not wait).
TEST(TimerFdRealTime, FiresOnTheBootClock) {
  ASSERT_FALSE(pw::chrono::stl::UsesVirtualClock());
  TimerFd timer;
  timer.StartTimer({0, 1}, false);  // due at once
  EXPECT_EQ(TimerClockId(timer.fd()), CLOCK_BOOTTIME) << "the watchdog counts suspended time";
  timer.PollAndClearTimer(-1);
  // The expiry was read and the one-shot timer is spent.
  pollfd readable{timer.fd(), POLLIN, 0};
  EXPECT_EQ(poll(&readable, 1, 0), 0);
  EXPECT_EQ(Remaining(timer).it_value.tv_sec, 0);
  EXPECT_EQ(Remaining(timer).it_value.tv_nsec, 0);

  // A wait that times out restarts a periodic timer for a full period ...
  timer.StartTimer({3600, 0}, true);
  timer.PollAndClearTimer(0);
  itimerspec left = Remaining(timer);
  EXPECT_GE(left.it_value.tv_sec, 3590);
  EXPECT_EQ(left.it_interval.tv_sec, 3600);
  // ... and disarms a one-shot one.
  timer.StartTimer({3600, 0}, false);
  timer.PollAndClearTimer(0);
  left = Remaining(timer);
  EXPECT_EQ(left.it_value.tv_sec, 0);
  EXPECT_EQ(left.it_value.tv_nsec, 0);
}

}  // namespace
}  // namespace mcu_supervisord
