#pragma once

// What the inter-VM client tests share: a path root, the OVRTR router on a
// thread, the composer's recording debug handler, and a server on its own
// OVRTR socket whose answers the test chooses (by default the file server's).

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "composer/recording_debug_handler.h"
#include "ovrtr/file_server.h"
#include "ovrtr/ovrtr.h"
#include "ovrtr/router.h"
#include "pathroot/pathroot.h"

namespace tdmx::testing {

// The answer to one command: bytes to send back (none: no answer).
using Answerer = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& command)>;

class TestServer {
 public:
  TestServer(uint32_t service, Answerer answerer) : answerer_(std::move(answerer)) {
    fd_ = ovrtr_open(0);
    if (pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
    ovrtr_new_server(fd_, service, 1, 1);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TestServer() { Stop(); }

  // Closes the server's socket: the router reports it gone.
  void Stop() {
    if (!thread_.joinable()) return;
    char byte = 1;
    (void)!write(stop_[1], &byte, 1);
    thread_.join();
    ovrtr_close(fd_);
    close(stop_[0]);
    close(stop_[1]);
  }

  std::vector<std::vector<uint8_t>> Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // Waits (real time, at most 5 s) until `count` commands have arrived.
  bool WaitForReceived(size_t count) {
    for (int i = 0; i < 5000; ++i) {
      if (Received().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Sends `answer` to the last client that sent a command.
  void SendLate(const std::vector<uint8_t>& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    ovrtr_sendto(fd_, node_, port_, answer.data(), answer.size());
  }

 private:
  void Serve() {
    std::vector<uint8_t> datagram(OVRTR_MAX_DATAGRAM);
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) <= 0) continue;
      if (fds[1].revents != 0) return;
      ssize_t len = recv(fd_, datagram.data(), datagram.size(), 0);
      ovrtr_packet packet;
      if (len < 0 || ovrtr_decode(&packet, datagram.data(), static_cast<size_t>(len)) != 0 ||
          packet.type != OVRTR_TYPE_DATA) {
        continue;
      }
      const auto* bytes = static_cast<const uint8_t*>(packet.data);
      std::vector<uint8_t> command(bytes, bytes + packet.data_len);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(command);
        node_ = packet.node;
        port_ = packet.port;
      }
      std::vector<uint8_t> answer = answerer_(command);
      if (!answer.empty())
        ovrtr_sendto(fd_, packet.node, packet.port, answer.data(), answer.size());
    }
  }

  Answerer answerer_;
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> received_;
  uint32_t node_ = 0, port_ = 0;
};

inline Answerer FileServer() {
  return [](const std::vector<uint8_t>& command) {
    return ovrtr::HandleFileCommand(command.data(), command.size());
  };
}

class RouterThread {
 public:
  RouterThread() {
    router_.Bind();
    thread_ = std::thread([this] { router_.Run(); });
  }
  ~RouterThread() {
    router_.Stop();
    thread_.join();
  }

 private:
  ovrtr::Router router_;
  std::thread thread_;
};

// Descriptors open in this process.
inline int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// Waits (real time, at most 5 s) until the handler has logged `text`.
inline bool WaitForLog(const composer::RecordingDebugHandler& handler, const std::string& text) {
  for (int i = 0; i < 5000; ++i) {
    if (handler.Contains(text)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace tdmx::testing
