// The looper with real descriptors: what a poll returns for a ready
// descriptor, a callback and a wake-up, and a looper served from a thread
// other than the one that prepared it. No case waits on a clock: a poll that
// blocks is ended by a write or a wake-up that is already pending or comes
// from another thread.

#include "android/looper.h"

#include <poll.h>
#include <unistd.h>

#include <thread>

#include "gtest/gtest.h"

namespace {

// Owns both ends of a pipe. One byte written makes fds[0] readable, and it stays readable until
// Drain takes the byte.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  void Write() { ASSERT_EQ(write(fds[1], "x", 1), 1); }
  void Drain() {
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
  }
  int fds[2];
};

TEST(Looper, PrepareGivesTheThreadsOwnLooper) {
  // Holds only while nothing on this thread has prepared a looper. The cases share the main thread
  // and run in the order they are defined by default, so this one has to stay first.
  EXPECT_EQ(ALooper_forThread(), nullptr);
  ALooper* looper = ALooper_prepare(ALOOPER_PREPARE_ALLOW_NON_CALLBACKS);
  ASSERT_NE(looper, nullptr);
  // The different option neither makes a second looper nor changes the first.
  EXPECT_EQ(ALooper_prepare(0), looper);
  EXPECT_EQ(ALooper_forThread(), looper);
  ALooper* other = nullptr;
  // The join comes before the check, so other is no longer being written when it is read.
  std::thread([&] { other = ALooper_forThread(); }).join();
  EXPECT_EQ(other, nullptr);
}

TEST(Looper, ReadyDescriptorReturnsItsIdentifier) {
  ALooper* looper = ALooper_prepare(ALOOPER_PREPARE_ALLOW_NON_CALLBACKS);
  Pipe pipe;
  int tag = 0;
  ASSERT_EQ(ALooper_addFd(looper, pipe.fds[0], 7, ALOOPER_EVENT_INPUT, nullptr, &tag), 1);
  // Nothing is written yet, so a poll with timeout 0 finds the descriptor idle.
  EXPECT_EQ(ALooper_pollOnce(0, nullptr, nullptr, nullptr), ALOOPER_POLL_TIMEOUT);
  pipe.Write();
  int fd = -1;
  int events = 0;
  void* data = nullptr;
  // Waiting without end is fine here, because the byte is already in the pipe.
  EXPECT_EQ(ALooper_pollOnce(-1, &fd, &events, &data), 7);
  EXPECT_EQ(fd, pipe.fds[0]);
  EXPECT_EQ(events, ALOOPER_EVENT_INPUT);
  EXPECT_EQ(data, &tag);
  EXPECT_EQ(ALooper_removeFd(looper, pipe.fds[0]), 1);
  EXPECT_EQ(ALooper_removeFd(looper, pipe.fds[0]), 0);
  // The byte is still unread, so a timeout shows that the removal took the descriptor out of the
  // epoll set.
  EXPECT_EQ(ALooper_pollOnce(0, nullptr, nullptr, nullptr), ALOOPER_POLL_TIMEOUT);
}

TEST(Looper, IdentifierNeedsTheLoopersPermission) {
  // Options are fixed when a thread first prepares its looper, and the main thread's may already
  // allow identifiers. A new thread is sure to get one made with 0.
  std::thread([] {
    ALooper* looper = ALooper_prepare(0);
    Pipe pipe;
    EXPECT_EQ(ALooper_addFd(looper, pipe.fds[0], 1, ALOOPER_EVENT_INPUT, nullptr, nullptr), -1);
    EXPECT_EQ(ALooper_addFd(looper, -1, 1, ALOOPER_EVENT_INPUT, nullptr, nullptr), -1);
  }).join();
  ALooper* allowing = ALooper_prepare(ALOOPER_PREPARE_ALLOW_NON_CALLBACKS);
  Pipe pipe;
  // The looper allows identifiers, so the refusal comes from the negative value alone.
  EXPECT_EQ(ALooper_addFd(allowing, pipe.fds[0], -5, ALOOPER_EVENT_INPUT, nullptr, nullptr), -1);
}

// What the callback records, and what it is told to return: keep 1 stays registered, 0 asks to be
// removed.
struct Calls {
  int count = 0;
  int keep = 1;
  std::thread::id thread;
  Pipe* pipe = nullptr;
};

int Callback(int /*fd*/, int events, void* data) {
  auto* calls = static_cast<Calls*>(data);
  EXPECT_EQ(events, ALOOPER_EVENT_INPUT);
  ++calls->count;
  calls->thread = std::this_thread::get_id();
  // Draining comes after the count and thread are stored, because the last test takes an empty
  // pipe as the sign that the callback got this far. An undrained pipe would also be ready again
  // on the next poll.
  calls->pipe->Drain();
  return calls->keep;
}

TEST(Looper, CallbackRunsOnThePollingThreadUntilItAsksToGo) {
  ALooper* looper = ALooper_prepare(0);
  Pipe pipe;
  Calls calls;
  calls.pipe = &pipe;
  ASSERT_EQ(ALooper_addFd(looper, pipe.fds[0], 0, ALOOPER_EVENT_INPUT, Callback, &calls), 1);
  pipe.Write();
  EXPECT_EQ(ALooper_pollOnce(-1, nullptr, nullptr, nullptr), ALOOPER_POLL_CALLBACK);
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(calls.thread, std::this_thread::get_id());
  calls.keep = 0;
  pipe.Write();
  EXPECT_EQ(ALooper_pollOnce(-1, nullptr, nullptr, nullptr), ALOOPER_POLL_CALLBACK);
  // The second callback returned 0, so this byte must reach nobody: the poll times out and the
  // count stays at 2.
  pipe.Write();
  EXPECT_EQ(ALooper_pollOnce(0, nullptr, nullptr, nullptr), ALOOPER_POLL_TIMEOUT);
  EXPECT_EQ(calls.count, 2);
  EXPECT_EQ(ALooper_removeFd(looper, pipe.fds[0]), 0);
}

TEST(Looper, WakeEndsAPollWithoutTimeOut) {
  ALooper* looper = ALooper_prepare(0);
  ALooper_wake(looper);
  ALooper_wake(looper);
  // Both wakes were written before the poll, so it returns at once although its timeout has no
  // end.
  EXPECT_EQ(ALooper_pollOnce(-1, nullptr, nullptr, nullptr), ALOOPER_POLL_WAKE);
  // Both wake-ups were one.
  EXPECT_EQ(ALooper_pollOnce(0, nullptr, nullptr, nullptr), ALOOPER_POLL_TIMEOUT);
  // The wake may land before or during the poll; the eventfd keeps it pending, so either order
  // ends the wait.
  std::thread waker([looper] { ALooper_wake(looper); });
  EXPECT_EQ(ALooper_pollOnce(-1, nullptr, nullptr, nullptr), ALOOPER_POLL_WAKE);
  waker.join();
}

TEST(Looper, AnotherThreadServesTheFirstPreparedLooper) {
  ALooper* looper = ALooper_prepare(ALOOPER_PREPARE_ALLOW_NON_CALLBACKS);
  Pipe pipe;
  Calls calls;
  calls.pipe = &pipe;
  ASSERT_EQ(ALooper_addFd(looper, pipe.fds[0], 0, ALOOPER_EVENT_INPUT, Callback, &calls), 1);
  std::thread poller([] {
    // This thread has no looper of its own, so its polls fall back to the first one the process
    // prepared.
    EXPECT_EQ(ALooper_forThread(), nullptr);
    int result;
    do {
      result = ALooper_pollOnce(-1, nullptr, nullptr, nullptr);
    } while (result == ALOOPER_POLL_CALLBACK);
    EXPECT_EQ(result, ALOOPER_POLL_WAKE);
  });
  pipe.Write();
  // The callback has run once the write is drained; then the poller is
  // woken to end.
  while (true) {
    pollfd readable{pipe.fds[0], POLLIN, 0};
    // A zero timeout makes this a plain check; a result of 0 means that the byte has been read.
    if (poll(&readable, 1, 0) == 0) break;
    std::this_thread::yield();
  }
  ALooper_wake(looper);
  poller.join();
  // Read after the join, so the poller's writes to calls are complete and visible.
  EXPECT_EQ(calls.count, 1);
  EXPECT_NE(calls.thread, std::this_thread::get_id());
}

}  // namespace
