#pragma once

// The daemon's epoll event loops. Components register a handler per
// descriptor; the loop's single thread runs the handlers one at a time,
// under the loop's recursive mutex, so a handler may add or remove
// descriptors of its own loop, and a removal from another thread returns
// only once the removed handler has stopped running.

#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace mcu_supervisord {

class IoLoop {
 public:
  using Handler = std::function<void(uint32_t events)>;
  static constexpr int kMaxEventsPerWait = 16;

  IoLoop();
  ~IoLoop();
  IoLoop(const IoLoop&) = delete;
  IoLoop& operator=(const IoLoop&) = delete;

  // Adds `fd` with `events`; false (nothing stored) when epoll refuses it,
  // for example because it is already registered.
  bool addHandler(int fd, Handler handler, uint32_t events);
  // False when `fd` was not registered.
  bool removeHandler(int fd);

  // Runs PollOnce until Stop.
  void Loop();
  // One wait and one pass over the events it returned.
  void PollOnce();
  // From any thread; a stop before Loop starts is kept.
  void Stop();

 private:
  std::recursive_mutex mutex_;
  epoll_event events_[kMaxEventsPerWait];
  std::unordered_map<int, Handler> handlers_;
  int epfd_ = -1;
  std::atomic<bool> stop_requested_{false};
  int read_signal_pipe_fd_ = -1;
  int write_signal_pipe_fd_ = -1;
};

// A loop and the thread that runs it.
class ThreadedIoLoop {
 public:
  ThreadedIoLoop() : thread_([this] { loop_.Loop(); }) {}
  ~ThreadedIoLoop() { StopAndJoin(); }
  ThreadedIoLoop(const ThreadedIoLoop&) = delete;
  ThreadedIoLoop& operator=(const ThreadedIoLoop&) = delete;

  IoLoop& loop() { return loop_; }
  void StopAndJoin() {
    loop_.Stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  IoLoop loop_;
  std::thread thread_;
};

}  // namespace mcu_supervisord
