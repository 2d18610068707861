#pragma once

// A server of one control socket handed over by the platform's service
// manager: it accepts connections into a fixed number of client slots on an
// I/O loop. Only peers running as the daemon's own uid or as root are
// served; another peer's connection is closed before it can take or purge
// a slot. When every slot is taken, a purging server drops all its clients
// for the new one, another server turns the new one away.
//
// A client type offers `bool Init(int fd)` (it owns the descriptor once
// called, even when it fails) and `bool Ended() const` (its slot may be
// reclaimed).

#include <cutils/sockets.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/io_loop/io_loop.h"

namespace mcu_supervisord {

template <typename Client>
class SocketServer {
 public:
  class ClientFactory {
   public:
    explicit ClientFactory(size_t slots) : slots_(slots) {}
    virtual ~ClientFactory() = default;
    // Fills `slot` with a client that has no connection yet, or leaves it
    // empty when it cannot.
    virtual void DoConstructClient(std::optional<Client>& slot) = 0;

    std::mutex& mutex() { return mutex_; }
    std::vector<std::optional<Client>>& slots() { return slots_; }

   private:
    std::mutex mutex_;
    std::vector<std::optional<Client>> slots_;
  };

  SocketServer(std::string name, const char* socket_name, IoLoop& loop,
               std::unique_ptr<ClientFactory> factory, bool purge_when_full)
      : name_(std::move(name)),
        fd_(android_get_control_socket(socket_name)),
        factory_(std::move(factory)),
        loop_(loop),
        purge_when_full_(purge_when_full) {}
  ~SocketServer() {
    if (listening_) loop_.removeHandler(fd_);
    std::lock_guard lock(factory_->mutex());
    for (auto& slot : factory_->slots()) slot.reset();
  }
  SocketServer(const SocketServer&) = delete;
  SocketServer& operator=(const SocketServer&) = delete;

  bool Init() {
    if (fd_ < 0) return false;
    std::lock_guard lock(factory_->mutex());
    if (listen(fd_, static_cast<int>(factory_->slots().size())) != 0 ||
        !loop_.addHandler(
            fd_, [this](uint32_t events) { AcceptConnection(events); }, EPOLLIN)) {
      SUP_LOG(ERROR, "Failed to listen on %s control socket: %s", name_.c_str(), strerror(errno));
      return false;
    }
    listening_ = true;
    return true;
  }

  void AcceptConnection(uint32_t events) {
    if ((events & EPOLLIN) == 0) {
      SUP_LOG(WARN, "Unexpected event 0x%x received on %s control socket", events, name_.c_str());
      return;
    }
    std::lock_guard lock(factory_->mutex());
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      SUP_LOG(ERROR, "Failed to accept incoming %s connection: %s", name_.c_str(), strerror(errno));
      return;
    }
    if (!PeerAllowed(fd)) {
      close(fd);
      return;
    }
    auto& slots = factory_->slots();
    for (auto& slot : slots) {
      if (slot.has_value() && slot->Ended()) slot.reset();
    }
    std::optional<Client>* free_slot = nullptr;
    for (auto& slot : slots) {
      if (!slot.has_value()) {
        free_slot = &slot;
        break;
      }
    }
    if (free_slot == nullptr) {
      if (!purge_when_full_) {
        SUP_LOG(DEBUG, "Rejecting incoming %s connection: max clients reached", name_.c_str());
        close(fd);
        return;
      }
      SUP_LOG(INFO, "Max clients reached on %s socket, purging all clients", name_.c_str());
      for (auto& slot : slots) slot.reset();
      free_slot = &slots.front();
    }
    factory_->DoConstructClient(*free_slot);
    if (!free_slot->has_value()) {
      SUP_LOG(ERROR, "Rejecting incoming %s connection: cannot create client", name_.c_str());
      close(fd);
      return;
    }
    SUP_LOG(INFO, "Accepted incoming %s connection %d", name_.c_str(), fd);
    if (!(*free_slot)->Init(fd)) {
      SUP_LOG(ERROR, "Rejecting incoming %s connection: failed to initialize client",
              name_.c_str());
      free_slot->reset();
    }
  }

  ClientFactory& factory() { return *factory_; }

 private:
  bool PeerAllowed(int fd) const {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
      SUP_LOG(ERROR, "Rejecting incoming %s connection: no peer credentials: %s", name_.c_str(),
              strerror(errno));
      return false;
    }
    if (peer.uid != 0 && peer.uid != geteuid()) {
      SUP_LOG(ERROR, "Rejecting incoming %s connection from uid %u", name_.c_str(),
              static_cast<unsigned>(peer.uid));
      return false;
    }
    return true;
  }

  const std::string name_;
  const int fd_;
  std::unique_ptr<ClientFactory> factory_;
  IoLoop& loop_;
  const bool purge_when_full_;
  bool listening_ = false;
};

}  // namespace mcu_supervisord
