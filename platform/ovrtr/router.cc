/*
 * Runs the router as a single loop that owns all the name service's state. Run polls the router
 * socket and the stop pipe, takes one datagram at a time and hands it with the sender's path to a
 * Table, which updates its maps and lists and sends out what follows from it. Between datagrams it
 * probes for sockets whose owner is gone. The Table is touched by the thread in Run alone, so it
 * needs no lock, and it lasts as long as that call. Bind must succeed before Run.
 */
#include "ovrtr/router.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <vector>

#include "ovrtr/ovrtr.h"
#include "ovrtr_paths.h"
#include "pathroot/pathroot.h"

namespace ovrtr {
namespace {

constexpr uint32_t kNode = 1;
// Bounds of the tables any local socket can grow: further hellos, servers
// and lookups are ignored.
constexpr size_t kMaxSockets = 1024;
// Applied to servers and to lookups separately.
constexpr size_t kMaxEntries = 4096;

struct Name {
  uint32_t service, version, instance;
  // Call it on the lookup's name with the server's as argument: only the lookup's instance 0
  // stands for any instance. Lookup {15, 1, 0} matches server {15, 1, 7}; lookup {15, 1, 2} does
  // not. The version has to be equal, 0 included.
  bool Matches(const Name& server) const {
    return service == server.service && version == server.version &&
           (instance == 0 || instance == server.instance);
  }
};

struct Entry {
  Name name;
  uint32_t port;  // the socket that registered it
};

void PutWord(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t GetWord(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

class Table {
 public:
  explicit Table(int fd) : fd_(fd) {}

  // The length is checked in two steps: 16 bytes are enough for HELLO, BYE and data, while the
  // name words read further down need 28.
  void Handle(const uint8_t* datagram, size_t len, const std::string& from) {
    if (len < OVRTR_HEADER_SIZE) return;
    uint32_t type = GetWord(datagram);
    if (type == OVRTR_TYPE_HELLO) {
      Hello(from, GetWord(datagram + 8));
      return;
    }
    auto known = ports_.find(from);
    if (known == ports_.end()) return;  // never said hello
    uint32_t port = known->second;
    if (type == OVRTR_TYPE_BYE) {
      Remove(from);
      return;
    }
    if (type == OVRTR_TYPE_DATA) {
      Forward(port, GetWord(datagram + 4), GetWord(datagram + 8), datagram + OVRTR_HEADER_SIZE,
              len - OVRTR_HEADER_SIZE);
      return;
    }
    if (len < OVRTR_CONTROL_SIZE) return;
    Name name{GetWord(datagram + 16), GetWord(datagram + 20), GetWord(datagram + 24)};
    switch (type) {
      case OVRTR_TYPE_NEW_SERVER:
        if (servers_.size() >= kMaxEntries) break;
        servers_.push_back({name, port});
        for (const Entry& lookup : lookups_) {
          if (lookup.name.Matches(name)) SendServer(lookup.port, OVRTR_TYPE_NEW_SERVER, port, name);
        }
        break;
      case OVRTR_TYPE_NEW_LOOKUP:
        if (lookups_.size() >= kMaxEntries) break;
        lookups_.push_back({name, port});
        for (const Entry& server : servers_) {
          if (name.Matches(server.name))
            SendServer(port, OVRTR_TYPE_NEW_SERVER, server.port, server.name);
        }
        // Ends the list of current servers. Port 0 cannot be mistaken for a server, as Hello
        // replaces a wanted port 0 with a number counted from 1.
        SendServer(port, OVRTR_TYPE_NEW_SERVER, 0, name, 0);
        break;
      case OVRTR_TYPE_DEL_LOOKUP:
        for (auto it = lookups_.begin(); it != lookups_.end(); ++it) {
          // Compares exactly, unlike Matches: removing instance 0 takes away the lookup made with
          // instance 0, not those for single instances. One call removes one entry.
          if (it->port == port && it->name.service == name.service &&
              it->name.version == name.version && it->name.instance == name.instance) {
            lookups_.erase(it);
            break;
          }
        }
        break;
      default:
        break;
    }
  }

  // Removes the sockets whose owner is gone.
  void Probe() {
    // Collected first, because Remove erases from ports_ and would invalidate the iterator of the
    // loop above it.
    std::vector<std::string> gone;
    for (const auto& [path, port] : ports_) {
      if (!Alive(path)) gone.push_back(path);
    }
    for (const std::string& path : gone) Remove(path);
  }

 private:
  // Connecting a datagram socket sends nothing, so the owner does not notice the probe. The file
  // of a dead process may remain, but connecting to it is refused.
  static bool Alive(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return true;  // cannot tell: keep it
    bool alive = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(probe);
    return alive;
  }

  // A repeated hello changes nothing; the socket keeps its port. A wanted port that is taken is
  // replaced by the next free number: if the first socket asks for 0 it gets 1, a second asking
  // for 1 gets 2.
  void Hello(const std::string& from, uint32_t wanted) {
    if (ports_.count(from) != 0 || ports_.size() >= kMaxSockets) return;
    uint32_t port = wanted;
    if (port == 0 || paths_.count(port) != 0) {
      while (paths_.count(next_port_) != 0) ++next_port_;
      port = next_port_++;
    }
    ports_[from] = port;
    paths_[port] = from;
  }

  void Remove(const std::string& path) {
    auto known = ports_.find(path);
    if (known == ports_.end()) return;
    uint32_t port = known->second;
    ports_.erase(known);
    paths_.erase(port);
    // Lookups go before servers, so the leaving socket is not told about its own servers. The port
    // was already erased from paths_, so Send would find no address for it either.
    for (auto it = lookups_.begin(); it != lookups_.end();) {
      it = it->port == port ? lookups_.erase(it) : it + 1;
    }
    for (auto it = servers_.begin(); it != servers_.end();) {
      if (it->port != port) {
        ++it;
        continue;
      }
      Name name = it->name;
      it = servers_.erase(it);
      for (const Entry& lookup : lookups_) {
        if (lookup.name.Matches(name)) SendServer(lookup.port, OVRTR_TYPE_DEL_SERVER, port, name);
      }
    }
  }

  void SendServer(uint32_t to, uint32_t type, uint32_t server_port, const Name& name,
                  uint32_t node = kNode) {
    uint8_t datagram[OVRTR_CONTROL_SIZE] = {};
    PutWord(datagram, type);
    PutWord(datagram + 4, server_port == 0 ? 0 : node);
    PutWord(datagram + 8, server_port);
    PutWord(datagram + 16, name.service);
    PutWord(datagram + 20, name.version);
    PutWord(datagram + 24, name.instance);
    Send(to, datagram, sizeof(datagram));
  }

  // Node and port change their meaning here: the receiver's come in, the sender's go out. If port
  // 5 sends 3 bytes to (1, 7), port 7 gets 19 bytes naming (1, 5). The sender's port is taken from
  // the table, and data for an unknown address is dropped without a reply.
  void Forward(uint32_t from_port, uint32_t node, uint32_t port, const uint8_t* payload,
               size_t len) {
    if (node != kNode || paths_.count(port) == 0) return;
    std::vector<uint8_t> datagram(OVRTR_HEADER_SIZE + len);
    PutWord(datagram.data(), OVRTR_TYPE_DATA);
    PutWord(datagram.data() + 4, kNode);
    PutWord(datagram.data() + 8, from_port);
    if (len != 0) memcpy(datagram.data() + OVRTR_HEADER_SIZE, payload, len);
    Send(port, datagram.data(), datagram.size());
  }

  void Send(uint32_t port, const uint8_t* datagram, size_t len) {
    auto path = paths_.find(port);
    if (path == paths_.end()) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path->second.c_str(), path->second.size() + 1);
    // A full receiver loses the datagram, as a datagram network would.
    sendto(fd_, datagram, len, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
           sizeof(address));
  }

  const int fd_;
  uint32_t next_port_ = 1;
  // ports_ (path to port) and paths_ (port to path) are inverses of each other; Hello and Remove
  // change both together.
  std::map<std::string, uint32_t> ports_;
  std::map<uint32_t, std::string> paths_;
  std::vector<Entry> servers_;
  std::vector<Entry> lookups_;
};

}  // namespace

Router::~Router() {
  if (fd_ >= 0) {
    close(fd_);
    unlink(path_.c_str());
  }
  for (int fd : stop_pipe_) {
    if (fd >= 0) close(fd);
  }
}

bool Router::Bind() {
  sockaddr_un address{};
  if (!SocketAddress(kRouterPath, address)) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  vek::pathroot::MakeParentDirs(kRouterPath);
  // The resolved path is kept so the destructor unlinks this same file even if the path root has
  // changed since.
  path_ = address.sun_path;
  unlink(path_.c_str());
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  // Room for a burst of large datagrams (file-transfer commands are small;
  // the IPC client's may be large).
  int buffer = 4 << 20;
  // The result is ignored: the system may grant less, and the router works with a smaller buffer.
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
  return bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

// Only writes a byte, which a signal handler may do; the pipe is non-blocking, so a full one
// cannot hang it. Run does not read the byte, so a Stop made after Bind but before Run still ends
// Run.
void Router::Stop() {
  char byte = 1;
  if (stop_pipe_[1] >= 0) (void)!write(stop_pipe_[1], &byte, 1);
}

void Router::Run() {
  Table table(fd_);
  std::vector<uint8_t> datagram(OVRTR_MAX_DATAGRAM);
  auto next_probe = std::chrono::steady_clock::now() + probe_period_;
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (now >= next_probe) {
      table.Probe();
      next_probe = now + probe_period_;
    }
    // The cast drops the fraction of a millisecond, so 1 is added: with 0.4 ms left poll waits 1
    // ms rather than spinning with a wait of 0.
    int wait_ms =
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(next_probe - now).count()) +
        1;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, wait_ms) < 0) continue;
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    sockaddr_un from{};
    socklen_t from_len = sizeof(from);
    ssize_t len = recvfrom(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &from_len);
    // Skips senders without a file path (unbound or abstract sockets), as the path is the key of
    // the table and the address for replies.
    if (len < 0 || from_len <= sizeof(sa_family_t) || from.sun_path[0] == '\0') continue;
    table.Handle(datagram.data(), static_cast<size_t>(len),
                 std::string(from.sun_path, strnlen(from.sun_path, sizeof(from.sun_path))));
  }
}

}  // namespace ovrtr
