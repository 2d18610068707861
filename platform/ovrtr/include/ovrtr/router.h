#pragma once

// The OVRTR router: one process (or, in tests, one thread) that every OVRTR
// socket of the machine speaks to. It gives each socket that says hello an
// address (node 1, its own port), forwards data between known sockets (data
// from a socket that never said hello is dropped), keeps the servers and
// lookups of the name service and tells lookups about servers that register
// or go. A socket that closes says bye; one whose process dies is found by
// probing: every probe period the router checks that each socket still has
// an owner (a Unix datagram connect to it is refused once it has none) and
// removes the ones that do not, reporting their servers gone.

#include <atomic>
#include <chrono>
#include <string>

namespace ovrtr {

class Router {
 public:
  explicit Router(std::chrono::milliseconds probe_period = std::chrono::milliseconds(100))
      : probe_period_(probe_period) {}
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Binds the router socket under the path root; false (errno set) when it
  // cannot.
  bool Bind();
  // Serves until Stop (from another thread or a signal handler).
  void Run();
  void Stop();

 private:
  const std::chrono::milliseconds probe_period_;
  int fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::string path_;
};

}  // namespace ovrtr
