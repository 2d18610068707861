/*
 * Accepts local socket clients, reads each on its own thread and routes verified packets to a
 * relay if one is set, otherwise to the hosted nanoapps. AcceptLoop starts a ReadLoop per client,
 * which passes whole packets to Handle; answers go to the asking client or through Broadcast to
 * all. Where both mutexes are held, nanoapps_mutex_ is taken before clients_mutex_. The observer,
 * relay and nanoapps run with nanoapps_mutex_ held, so they must not call AddNanoapp, SetRelay or
 * SetObserver.
 */
#include "chre_host/chre_daemon.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "chre_host/host_protocol_host.h"
#include "chre_host/socket_client.h"
#include "pathroot/pathroot.h"

namespace android::chre {

namespace fbs = ::chre::fbs;

ChreDaemon::ChreDaemon(std::string socket_name) : socket_name_(std::move(socket_name)) {}

ChreDaemon::~ChreDaemon() { Stop(); }

void ChreDaemon::AddNanoapp(std::unique_ptr<ScriptedNanoapp> nanoapp) {
  std::lock_guard lock(nanoapps_mutex_);
  nanoapps_.push_back(std::move(nanoapp));
}

void ChreDaemon::SetRelay(Relay relay) {
  std::lock_guard lock(nanoapps_mutex_);
  relay_ = std::move(relay);
}

void ChreDaemon::SetObserver(std::function<void(const Bytes& message)> observer) {
  std::lock_guard lock(nanoapps_mutex_);
  observer_ = std::move(observer);
}

bool ChreDaemon::Start() {
  path_ = SocketClient::SocketPath(socket_name_.c_str());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too, so a path as long as sun_path is already refused.
  if (path_.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  vek::pathroot::MakeParentDirs("/dev/socket/" + socket_name_);
  unlink(path_.c_str());
  listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return false;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listen_fd_, 4) != 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  // Set before the thread starts, or AcceptLoop could see false and end at once.
  running_.store(true);
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void ChreDaemon::Stop() {
  // The exchange lets one call do the teardown, so the destructor may follow an explicit Stop. The
  // acceptor is joined before the descriptor it polls is closed, and clients are dropped last,
  // when no new one can be added.
  if (!running_.exchange(false)) return;
  if (acceptor_.joinable()) acceptor_.join();
  close(listen_fd_);
  listen_fd_ = -1;
  unlink(path_.c_str());
  DropClients();
}

// Takes the table over under the lock but joins without it, because a reader may still need
// clients_mutex_ to broadcast or to look for its entry. shutdown wakes readers blocked in recvmsg;
// close waits for the join so that the descriptor number is not reused under a running reader.
// Must not run on a reader thread, which would join itself.
void ChreDaemon::DropClients() {
  std::map<int, Client> clients;
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(clients_mutex_);
    for (auto& [fd, client] : clients_) shutdown(fd, SHUT_RDWR);
    clients.swap(clients_);
    finished.swap(finished_);
  }
  for (auto& [fd, client] : clients) {
    if (client.reader.joinable()) client.reader.join();
    close(fd);
  }
  for (std::thread& t : finished) t.join();
}

size_t ChreDaemon::clients() const {
  std::lock_guard lock(clients_mutex_);
  return clients_.size();
}

void ChreDaemon::AcceptLoop() {
  while (running_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 20 ms timeout bounds how long an idle loop takes to notice that running_ was cleared.
    if (poll(&p, 1, 20) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(clients_mutex_);
    if (clients_.size() >= kMaxClients) {
      close(fd);
      continue;
    }
    // The reader starts while the lock is held, so even one that ends at once finds its entry
    // complete during cleanup.
    clients_[fd].fd = fd;
    clients_[fd].reader = std::thread([this, fd] { ReadLoop(fd); });
  }
}

void ChreDaemon::ReadLoop(int fd) {
  Bytes buffer(SocketClient::kMaxPacketSize);
  for (;;) {
    iovec io{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    ssize_t n = recvmsg(fd, &header, 0);
    if (n <= 0) break;
    // The kernel discards the rest of an oversized packet, so the next recvmsg starts at a packet
    // boundary.
    if ((header.msg_flags & MSG_TRUNC) != 0) {
      ++dropped_;
      continue;
    }
    Handle(fd, Bytes(buffer.begin(), buffer.begin() + n));
  }
  // A client that left on its own: its entry goes, its thread is joined later.
  std::lock_guard lock(clients_mutex_);
  auto it = clients_.find(fd);
  // No entry means DropClients has taken it and will join and close. Otherwise the thread cannot
  // join itself, so its handle moves to finished_ for the next DropClients.
  if (it != clients_.end()) {
    finished_.push_back(std::move(it->second.reader));
    clients_.erase(it);
    close(fd);
  }
}

void ChreDaemon::Handle(int fd, const Bytes& message) {
  // Must come first: the generated accessors below follow offsets without checking them.
  if (!::chre::HostProtocolCommon::verifyMessage(message.data(), message.size())) {
    ++dropped_;
    return;
  }
  std::lock_guard lock(nanoapps_mutex_);
  if (observer_) observer_(message);
  if (relay_) {
    if (!relay_(message)) ++dropped_;
    return;
  }
  const fbs::MessageContainer* container = fbs::GetMessageContainer(message.data());
  switch (container->message_type()) {
    case fbs::ChreMessage::NanoappListRequest: {
      flatbuffers::FlatBufferBuilder builder(1024);
      std::vector<flatbuffers::Offset<fbs::NanoappListEntry>> entries;
      for (const auto& nanoapp : nanoapps_) {
        entries.push_back(fbs::CreateNanoappListEntry(builder, nanoapp->app_id(),
                                                      nanoapp->version(), nanoapp->enabled()));
      }
      auto response = fbs::CreateNanoappListResponse(builder, builder.CreateVector(entries));
      ::chre::HostProtocolCommon::finalize(builder, fbs::ChreMessage::NanoappListResponse,
                                           response.Union(), 0);
      send(fd, builder.GetBufferPointer(), builder.GetSize(), MSG_NOSIGNAL);
      break;
    }
    case fbs::ChreMessage::NanoappMessage: {
      const fbs::NanoappMessage* m = container->message_as_NanoappMessage();
      for (const auto& nanoapp : nanoapps_) {
        if (nanoapp->app_id() != m->app_id()) continue;
        nanoapp->OnMessage(m->message_type(), m->host_endpoint(),
                           Bytes(m->message()->begin(), m->message()->end()), *this);
        return;
      }
      ++dropped_;
      break;
    }
    default:
      ++dropped_;
      break;
  }
}

// The endpoint is only a field of the message and does not select a client.
void ChreDaemon::SendToHost(uint64_t app_id, uint32_t message_type, uint16_t host_endpoint,
                            const Bytes& payload) {
  flatbuffers::FlatBufferBuilder builder(1024);
  ::chre::HostProtocolCommon::encodeNanoappMessage(builder, app_id, message_type, host_endpoint,
                                                   payload.data(), payload.size(), 0, 0, false,
                                                   false, 0);
  Broadcast(Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()));
}

void ChreDaemon::SendFromNanoapp(uint64_t app_id, uint32_t type, const Bytes& payload) {
  SendToHost(app_id, type, 0x9026, payload);
}

void ChreDaemon::BroadcastFromHub(const Bytes& message) { Broadcast(message); }

void ChreDaemon::Broadcast(const Bytes& message) {
  std::lock_guard lock(clients_mutex_);
  // MSG_NOSIGNAL turns a send to a departed client into an ignored error instead of a SIGPIPE.
  for (auto& [fd, client] : clients_) send(fd, message.data(), message.size(), MSG_NOSIGNAL);
}

}  // namespace android::chre
