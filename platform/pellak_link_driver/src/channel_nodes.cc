/*
 * Carries messages between the node sockets and the link driver on one epoll thread, which alone
 * touches the nodes while it runs. Client packets go through ReadClient to the driver, and the
 * driver's messages go through Deliver to the client. The driver's listener runs on another
 * thread, so it only marks the channel as pending and writes to a wake-up pipe; Run then does the
 * work. Start prepares the nodes before the thread begins, and Stop takes them down after it has
 * been joined.
 */
#include "pellak/channel_nodes.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pathroot/pathroot.h"

namespace pellak {

// The position is the channel number, so the order must not change: "/dev/pellak_rpc0" stands at
// index 22 and is channel 22.
const std::array<const char*, kChannels> kChannelNodes = {
    "/dev/pellak_comms",          "/dev/pellak",           "/dev/pellak_vud2",
    "/dev/pellak_vud3",           "/dev/pellak_vud4",      "/dev/pellak_vud5",
    "/dev/pellak_vud6",           "/dev/pellak_vud7",      "/dev/pellak_vud8",
    "/dev/pellak_vud9",           "/dev/pellak_vud10",     "/dev/pellak_vud11",
    "/dev/pellak_vud12",          "/dev/pellak_vud13",     "/dev/pellak_vud14",
    "/dev/pellak_vud15",          "/dev/pellak_audio",     "/dev/pellak_display",
    "/dev/pellak_render",         "/dev/pellak_debug_log", "/dev/pellak_metrics",
    "/dev/pellak_console",        "/dev/pellak_rpc0",      "/dev/pellak_rpc1",
    "/dev/pellak_brightness",     "/dev/pellak_touch",     "/dev/pellak_display_k",
    "/dev/pellak_tivro",          "/dev/pellak_bt",        "/dev/pellak_touch_k",
    "/dev/pellak_vek_bootloader", "/dev/pellak_timesync",  "/dev/pellak_debug_log_data_link",
    "/dev/pellak_logs",           "/dev/pellak_rsb",       "/dev/pellak_rsb_touch_arbitration",
};

namespace {

// Event data: the channel, and whether the listening socket (bit 8) or the
// wake-up pipe (bit 9) is meant; a client's events carry its node's client
// count in the upper half, so that an event read before the client was
// dropped is not taken for the next client's (whose socket may well have
// the same number).
constexpr uint64_t kListen = 1u << 8;
constexpr uint64_t kWake = 1u << 9;

// The third client of channel 22 gives 0x0000000300000016. Channel numbers stay below 256, so bits
// 8 and 9 remain clear and a client event cannot pass for a listening or wake-up event.
uint64_t ClientEvent(uint8_t channel, uint32_t client) {
  return channel | (static_cast<uint64_t>(client) << 32);
}

}  // namespace

ChannelNodes::ChannelNodes(LinkDriver& driver) : driver_(driver) {}

ChannelNodes::~ChannelNodes() { Stop(); }

bool ChannelNodes::Start() {
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  // Both pipe ends are non-blocking: Wake must not stall the link's thread, and the draining loop
  // in Run ends when the pipe is empty. After a failure here or below, what was already opened is
  // kept until Stop.
  if (epoll_fd_ < 0 || pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.u64 = kWake;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fds_[0], &wake);
  for (uint8_t c = 0; c < kChannels; ++c) {
    Node& node = nodes_[c];
    node.host_path = vek::pathroot::Resolve(kChannelNodes[c]);
    vek::pathroot::MakeParentDirs(kChannelNodes[c]);
    sockaddr_un address{};
    if (node.host_path.size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, node.host_path.c_str(), node.host_path.size() + 1);
    ::unlink(node.host_path.c_str());
    // A socket file left at the path would make bind fail with EADDRINUSE, hence the unlink
    // beforehand.
    node.listen_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (node.listen_fd < 0 ||
        ::bind(node.listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(node.listen_fd, 4) != 0) {
      std::fprintf(stderr, "pellak: cannot create %s: %s\n", node.host_path.c_str(),
                   std::strerror(errno));
      return false;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kListen | c;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, node.listen_fd, &event);
  }
  // The mark is set before the wake-up is written, so the woken thread finds it. Several calls for
  // one channel may merge into one mark, which is enough because Deliver goes on until the driver
  // has no message left or the client takes no more.
  driver_.SetChannelListener([this](uint8_t channel) {
    {
      std::lock_guard lock(pending_mutex_);
      pending_[channel] = true;
    }
    Wake();
  });
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ChannelNodes::Stop() {
  if (thread_.joinable()) {
    // The flag is set before the wake-up, since epoll_wait has no time-out and the loop tests the
    // flag only after it returns.
    stop_ = true;
    Wake();
    thread_.join();
  }
  // Detached before the pipe is closed, because the listener writes to it.
  driver_.SetChannelListener(nullptr);
  for (uint8_t c = 0; c < kChannels; ++c) {
    Node& node = nodes_[c];
    if (node.client_fd >= 0) Drop(c);
    if (node.listen_fd >= 0) {
      ::close(node.listen_fd);
      ::unlink(node.host_path.c_str());
      node.listen_fd = -1;
    }
  }
  for (int& fd : wake_fds_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
  epoll_fd_ = -1;
}

void ChannelNodes::Wake() {
  const char byte = 1;
  // A full pipe already holds a wake-up.
  if (wake_fds_[1] >= 0 && ::write(wake_fds_[1], &byte, 1) < 0) return;
}

void ChannelNodes::Run() {
  epoll_event events[16];
  while (!stop_) {
    const int n = epoll_wait(epoll_fd_, events, 16, -1);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      const uint64_t data = events[i].data.u64;
      if (data == kWake) {
        char buffer[64];
        // Emptied before the marks are copied below: a mark set after the copy then still has its
        // byte in the pipe and brings another round.
        while (::read(wake_fds_[0], buffer, sizeof(buffer)) > 0) {
        }
        continue;
      }
      const uint8_t channel = static_cast<uint8_t>(data & 0xFF);
      if (data & kListen) {
        Accept(channel);
      } else if (nodes_[channel].client_fd < 0 ||
                 data != ClientEvent(channel, nodes_[channel].clients)) {
        continue;  // the client it was for is gone
      } else if (events[i].events & (EPOLLERR | EPOLLHUP)) {
        Drop(channel);
      } else {
        if (events[i].events & EPOLLIN) ReadClient(channel);
        if (events[i].events & EPOLLOUT) Deliver(channel);
      }
    }
    std::array<bool, kChannels> pending;
    {
      // Copying and clearing under the lock keeps it short; marks set while the channels are
      // served wait for the next round.
      std::lock_guard lock(pending_mutex_);
      pending = pending_;
      pending_.fill(false);
    }
    for (uint8_t c = 0; c < kChannels; ++c) {
      if (!pending[c]) continue;
      Deliver(c);
      Node& node = nodes_[c];
      // Deliver may have dropped the client, so the descriptor is tested again. The hold is lifted
      // before reading, as ReadClient sets it anew if the room runs out, and Watch then registers
      // whichever state resulted.
      if (node.client_fd >= 0 && node.held && driver_.HasSendRoom(c)) {
        node.held = false;
        ReadClient(c);
        if (node.client_fd >= 0) Watch(c);
      }
    }
  }
}

void ChannelNodes::Accept(uint8_t channel) {
  Node& node = nodes_[channel];
  const int fd = ::accept4(node.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  // A program that has just closed the node may not have been seen to go:
  // what it sent is passed on and, once it has gone, the node is free.
  if (node.client_fd >= 0) ReadClient(channel);
  if (node.client_fd >= 0) {
    ::close(fd);  // one program at a time
    return;
  }
  node.client_fd = fd;
  // Counted before the event data is built, so events still queued for an earlier client no longer
  // match.
  ++node.clients;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = ClientEvent(channel, node.clients);
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
  driver_.OpenChannel(channel);
}

void ChannelNodes::ReadClient(uint8_t channel) {
  Node& node = nodes_[channel];
  uint8_t buffer[256];
  while (node.client_fd >= 0) {
    // Room is checked before each packet is taken, because a packet received cannot be put back
    // into the socket.
    if (!driver_.HasSendRoom(channel)) {
      // The client waits (the driver tells when room comes).
      if (!node.held) {
        node.held = true;
        Watch(channel);
      }
      return;
    }
    // MSG_TRUNC reports the packet's real length: one of 300 bytes returns 300 though the buffer
    // holds 256, and is refused below instead of being passed on cut short.
    const ssize_t n = ::recv(node.client_fd, buffer, sizeof(buffer), MSG_TRUNC);
    if (n == 0) {
      Drop(channel);
      return;
    }
    if (n < 0) {
      // An empty socket is the normal end of the loop; epoll is level-triggered and reports the
      // next packet.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Drop(channel);
      return;
    }
    if (n > 255) {
      std::fprintf(stderr, "pellak: %s: a message of %zd bytes is refused\n",
                   kChannelNodes[channel], n);
      continue;
    }
    // Refused only when this end has closed the channel meanwhile.
    driver_.Send(channel, buffer, static_cast<size_t>(n));
  }
}

void ChannelNodes::Drop(uint8_t channel) {
  Node& node = nodes_[channel];
  // Makes a second call harmless. The client count is left alone, so that old events stay
  // recognisable.
  if (node.client_fd < 0) return;
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, node.client_fd, nullptr);
  ::close(node.client_fd);
  node.client_fd = -1;
  // Messages the client has not taken are discarded with it.
  node.to_client.clear();
  node.held = false;
  driver_.CloseChannel(channel);
}

void ChannelNodes::Deliver(uint8_t channel) {
  Node& node = nodes_[channel];
  if (node.client_fd < 0) return;
  while (true) {
    // At most one message is taken out of the driver ahead of the client. The rest stays there and
    // counts towards its receive capacity, so a slow client can hold back the MCU.
    if (node.to_client.empty()) {
      std::optional<Bytes> message = driver_.Receive(channel);
      if (!message) break;
      node.to_client.push_back(std::move(*message));
    }
    const Bytes& message = node.to_client.front();
    const ssize_t n = ::send(node.client_fd, message.data(), message.size(), MSG_NOSIGNAL);
    // The message stays at the front and is sent first when EPOLLOUT reports room, which keeps the
    // order.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) {
      Drop(channel);
      return;
    }
    node.to_client.pop_front();
  }
  Watch(channel);
}

void ChannelNodes::Watch(uint8_t channel) {
  Node& node = nodes_[channel];
  if (node.client_fd < 0) return;
  // Wait for room only while something is left.
  epoll_event event{};
  // With level-triggered events, watching a held client for input, or an idle one for room, would
  // make epoll_wait return over and over. Even with no event asked for, epoll still reports errors
  // and hang-ups, so a held client that leaves is noticed.
  event.events = (node.held ? 0u : static_cast<uint32_t>(EPOLLIN)) |
                 (node.to_client.empty() ? 0u : static_cast<uint32_t>(EPOLLOUT));
  event.data.u64 = ClientEvent(channel, node.clients);
  epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, node.client_fd, &event);
}

}  // namespace pellak
