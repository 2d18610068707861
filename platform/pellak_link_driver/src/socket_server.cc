/*
 * Serves the MCU's end of the wire on a Unix socket, one client at a time. A thread accepts a
 * client, gives it a port of its own, turns its messages into pin and transfer calls and sends
 * back responder levels and transfer answers. A level can come from another thread, so each send
 * is given the mutex that also guards the client's descriptor.
 */
#include "pellak/socket_bus.h"

#include "bus_messages.h"

namespace pellak {

using bus::Address;
using bus::Receive;
using bus::Send;

// --- The MCU's end ------------------------------------------------------------------------

McuBusServer::McuBusServer(McuWiring wiring) : wiring_(wiring) {}

McuBusServer::~McuBusServer() { Stop(); }

bool McuBusServer::Start(const std::string& path) {
  bool ok;
  const sockaddr_un address = Address(path, ok);
  if (!ok || ::pipe2(stop_fds_, O_CLOEXEC) != 0) return false;
  path_ = path;
  ::unlink(path.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 ||
      ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listen_fd_, 1) != 0) {
    // What was opened so far stays in the members, and Stop closes it although no thread ran.
    return false;
  }
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void McuBusServer::Stop() {
  if (thread_.joinable()) {
    const char byte = 1;
    if (::write(stop_fds_[1], &byte, 1) < 0) {
      // The thread also ends when its client goes.
    }
    {
      // The pipe only wakes the poll; a blocked Receive needs this shutdown. The lock keeps Serve
      // from closing the descriptor in between.
      std::lock_guard lock(write_mutex_);
      if (client_fd_ >= 0) ::shutdown(client_fd_, SHUT_RDWR);
    }
    thread_.join();
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(path_.c_str());
  }
  listen_fd_ = -1;
  for (int& fd : stop_fds_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool McuBusServer::SendMessage(char type, const uint8_t* data, size_t size) {
  return Send(client_fd_, write_mutex_, type, data, size);
}

void McuBusServer::Serve() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    // The byte is never read, so a stop written while a client is served still shows here
    // afterwards.
    if (fds[1].revents != 0) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(write_mutex_);
      client_fd_ = fd;
    }
    // The link driver's view of the wire: the responder signal now and on
    // every change, the initiator signal at rest. The level is read and sent
    // under the same lock as each change, so a change between the two can
    // not be followed by the older level.
    SimulatedMcuPort port(wiring_);
    port.SetResponderSignalListener([this](bool level) {
      std::lock_guard lock(level_mutex_);
      const uint8_t byte = level ? 1 : 0;
      SendMessage('R', &byte, 1);
    });
    {
      std::lock_guard lock(level_mutex_);
      const uint8_t level = port.ResponderSignal() ? 1 : 0;
      SendMessage('R', &level, 1);
    }
    char type;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> miso;
    while (Receive(fd, type, payload)) {
      if (type == 'I' && payload.size() == 1) {
        port.SetInitiatorSignal(payload[0] != 0);
      } else if (type == 'P' && payload.size() == 1) {
        port.SetApAwake(payload[0] != 0);
      } else if (type == 'T' || type == 'L') {
        // The answer is as long as the request, since the other end refuses any other size: 1032
        // bytes in, 1032 out.
        miso.assign(payload.size(), 0);
        if (type == 'T') {
          port.Transfer(payload.data(), miso.data(), payload.size());
        } else {
          port.TransferLost(payload.data(), miso.data(), payload.size());
        }
        SendMessage('X', miso.data(), miso.size());
      }
    }
    // This waits for a call under way, which may need write_mutex_ to send, so it must come before
    // that lock is taken.
    port.SetResponderSignalListener(nullptr);
    std::lock_guard lock(write_mutex_);
    ::close(client_fd_);
    client_fd_ = -1;
  }
}

}  // namespace pellak
