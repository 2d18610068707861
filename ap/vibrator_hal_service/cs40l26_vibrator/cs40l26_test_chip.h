/*
 * Runs the chip simulator behind a Unix socket inside the test process, so that a driver opens and
 * drives it through its node. Start lays out the chip's files, listens, and starts a thread that
 * alone owns the simulator. That thread polls for the stop signal, new connections, requests and
 * the chip's next deadline, and passes each request through Answer, which either plays a requested
 * fault or hands it to the chip. The test's side sees the chip only through atomics and through
 * copies taken under the lock.
 */
#pragma once

// The chip simulator served on its socket node from a thread of the
// process, as cs40l26_simd serves it, with two faults a test may ask for:
// plays the chip ignores and erases it refuses.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cs40l26_sim/chip.h"
#include "cs40l26_sim/ff_socket_wire.h"
#include "pathroot/pathroot.h"

namespace cs40l26_test {

namespace wire = cs40l26_sim::ff_socket;

class ChipServer {
 public:
  std::atomic<bool> ignore_plays{false};
  // How many more erases will fail; each refusal takes one off.
  std::atomic<int> refuse_erases{0};
  // Play events the chip has taken.
  std::atomic<uint64_t> plays{0};

  // The socket is already listening when this returns true, so a client may connect at once. On
  // failure no thread has been started, and the destructor just closes what was opened.
  bool Start() {
    if (!cs40l26_sim::Chip::LayOut(0, cs40l26_sim::Versions{})) return false;
    const std::string node = cs40l26_sim::Chip::NodePath(0);
    vek::pathroot::MakeParentDirs(node);
    const std::string host = vek::pathroot::Resolve(node);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, host.c_str(), host.size() + 1);
    // SOCK_SEQPACKET keeps message boundaries, so one recv yields one whole request.
    listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 8) != 0) {
      return false;
    }
    // Wakes the thread out of a poll that may have no timeout.
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~ChipServer() {
    // The thread is joined before the descriptors are closed, because its poll uses them.
    if (thread_.joinable()) {
      uint64_t one = 1;
      (void)!::write(stop_, &one, sizeof(one));
      thread_.join();
    }
    if (listener_ >= 0) ::close(listener_);
    if (stop_ >= 0) ::close(stop_);
  }
  std::vector<std::string> Records() {
    std::lock_guard<std::mutex> hold(lock_);
    return records_;
  }
  std::vector<std::vector<int16_t>> Uploads() {
    std::lock_guard<std::mutex> hold(lock_);
    return uploads_;
  }

 private:
  void Run() {
    using Clock = cs40l26_sim::Chip::Clock;
    // Used on this thread only, so the chip itself needs no lock.
    cs40l26_sim::Chip chip;
    std::vector<int> clients;
    // One byte more than the largest datagram, so an over-long one shows by its size instead of
    // being cut to a valid length.
    std::vector<uint8_t> buffer(wire::kMaxDatagram + 1);
    for (;;) {
      std::vector<pollfd> fds{{stop_, POLLIN, 0}, {listener_, POLLIN, 0}};
      for (int client : clients) fds.push_back({client, POLLIN, 0});
      int timeout = -1;
      // Rounded up: 0.4 ms left gives a timeout of 1, where rounding down would give 0 and spin
      // until the deadline. A deadline already past gives 0, and none gives -1, an endless wait.
      if (auto deadline = chip.NextDeadline()) {
        timeout = static_cast<int>(std::max<int64_t>(
            0, std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count()));
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0) continue;
      if (fds[0].revents & POLLIN) break;
      // Transitions already due take effect before new requests are handled.
      chip.Tick(Clock::now());
      if (fds[1].revents & POLLIN) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) clients.push_back(client);
      }
      // Walks the list built before poll, so a client accepted in this round waits for the next
      // one, and erasing from clients does not disturb the loop.
      for (size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const ssize_t got = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
          ::close(fds[i].fd);
          clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
          continue;
        }
        std::vector<uint8_t> reply = Answer(chip, buffer.data(), static_cast<size_t>(got));
        {
          // Recorded before the driver has its answer.
          std::lock_guard<std::mutex> hold(lock_);
          records_ = chip.records();
        }
        ::send(fds[i].fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      // Picks up records made by Tick in rounds without a request.
      std::lock_guard<std::mutex> hold(lock_);
      records_ = chip.records();
    }
    for (int client : clients) ::close(client);
  }

  // Uploads are noted before the chip judges them. A requested fault is answered with a bare
  // status, 0 for an ignored play and -EIO for an erase, and the chip never sees that request.
  std::vector<uint8_t> Answer(cs40l26_sim::Chip& chip, const uint8_t* request, size_t size) {
    const auto op = static_cast<wire::Op>(request[0]);
    if (op == wire::Op::kUpload) {
      wire::Reader in(request + 1, size - 1);
      if (auto upload = wire::DecodeUpload(in)) {
        std::lock_guard<std::mutex> hold(lock_);
        uploads_.push_back(upload->words);
      }
    }
    input_event event{};
    const bool is_event = op == wire::Op::kWrite && size == 1 + sizeof(input_event);
    if (is_event) std::memcpy(&event, request + 1, sizeof(event));
    // A value of 0 stops an effect and reaches the chip even while plays are ignored.
    const bool play = is_event && event.type == EV_FF && event.value != 0;
    if ((play && ignore_plays) || (op == wire::Op::kErase && refuse_erases > 0)) {
      if (op == wire::Op::kErase) --refuse_erases;
      wire::Writer out;
      out.U32(op == wire::Op::kErase ? static_cast<uint32_t>(-EIO) : 0u);
      return out.bytes;
    }
    if (play) ++plays;
    return chip.Handle(request, size, cs40l26_sim::Chip::Clock::now());
  }

  int listener_ = -1;
  int stop_ = -1;
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> records_;
  std::vector<std::vector<int16_t>> uploads_;
};

}  // namespace cs40l26_test
