#pragma once

// For the co-processor programs' tests: the co-processor's end of one ZLINK
// channel node (a SOCK_SEQPACKET socket under the test's root, as the
// simulator lays them out), and a virtual clock that moves whenever
// something waits on it.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"

namespace copro_testing {

class PeerNode {
 public:
  explicit PeerNode(const std::string& name) {
    const std::string path = "/dev/" + name;
    vek::pathroot::MakeParentDirs(path);
    const std::string resolved = vek::pathroot::Resolve(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, resolved.c_str(), resolved.size() + 1);
    ::unlink(resolved.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener_, 4);
  }
  ~PeerNode() {
    if (peer_ >= 0) ::close(peer_);
    ::close(listener_);
  }
  PeerNode(const PeerNode&) = delete;
  PeerNode& operator=(const PeerNode&) = delete;

  // Takes the next connection (a bound in real time for a broken endpoint).
  bool Accept() {
    pollfd fd = {listener_, POLLIN, 0};
    if (::poll(&fd, 1, 10000) != 1) return false;
    if (peer_ >= 0) ::close(peer_);
    peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return peer_ >= 0;
  }
  bool Send(const std::vector<uint8_t>& packet) {
    return ::send(peer_, packet.data(), packet.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(packet.size());
  }
  // The next packet, or none within `wait` of real time.
  std::optional<std::vector<uint8_t>> Receive(
      std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    pollfd fd = {peer_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(wait.count())) != 1) return std::nullopt;
    std::vector<uint8_t> packet(70000);
    const ssize_t got = ::recv(peer_, packet.data(), packet.size(), 0);
    if (got <= 0) return std::nullopt;
    packet.resize(static_cast<size_t>(got));
    return packet;
  }
  void HangUp() {
    ::close(peer_);
    peer_ = -1;
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
};

// Moves the virtual clock by `step` each time a thread waits on it, until
// dropped: for code under test whose waits are pauses, not time-outs that
// the test is about.
class FreeRunningClock {
 public:
  explicit FreeRunningClock(std::chrono::milliseconds step) : step_(step) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        if (paused_.load()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        if (pw::chrono::stl::WaitForVirtualWaiters(1, std::chrono::milliseconds(5))) {
          hostsim::VirtualClock::Get().AdvanceBy(static_cast<uint64_t>(step_.count()) *
                                                 hostsim::kTicksPerSecond / 1000);
        }
      }
    });
  }
  ~FreeRunningClock() {
    stop_ = true;
    thread_.join();
  }
  FreeRunningClock(const FreeRunningClock&) = delete;
  FreeRunningClock& operator=(const FreeRunningClock&) = delete;

  // While paused the test moves the clock itself.
  void Pause() {
    paused_ = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  void Resume() { paused_ = false; }

 private:
  std::atomic<bool> paused_{false};
  std::chrono::milliseconds step_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace copro_testing
