// Binder between processes over Unix stream sockets.
//
// Every process that runs its thread pool listens on
// "/dev/socket/binder/<pid>" (under the path root; folder 0700, socket
// 0600). Two processes talk over one connection, whichever opened it; the
// peer's pid and uid come from SO_PEERCRED and are the calling identity of
// the transactions it sends. A binder crosses as (owner pid, object id): the
// owner keeps the object alive while a peer holds it (one acquire per
// receipt, released when the peer's proxy goes or the peer dies). Object ids
// are random, so a process reaches only objects it was given.
//
// Messages: u32 type, u32 body length, body; file descriptors travel as
// SCM_RIGHTS with the message.

#include "transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "pathroot/pathroot.h"

namespace vek::binder_ndk {
namespace {

constexpr char kSocketDir[] = "/dev/socket/binder";
constexpr char kServicesDir[] = "/dev/socket/binder/services";

constexpr uint32_t kMsgTransact = 1;
constexpr uint32_t kMsgReply = 2;
constexpr uint32_t kMsgAcquire = 3;
constexpr uint32_t kMsgRelease = 4;

constexpr size_t kMaxMessage = kMaxParcelSize + (1u << 20);
constexpr size_t kMaxFds = 64;
constexpr size_t kMaxDescriptor = 1024;

// ---- message bodies ----

class Writer {
 public:
  void U32(uint32_t v) { Bytes(&v, sizeof(v)); }
  void I32(int32_t v) { Bytes(&v, sizeof(v)); }
  void U64(uint64_t v) { Bytes(&v, sizeof(v)); }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool U32(uint32_t* v) { return Copy(v, sizeof(*v)); }
  bool I32(int32_t* v) { return Copy(v, sizeof(*v)); }
  bool U64(uint64_t* v) { return Copy(v, sizeof(*v)); }
  bool Span(size_t n, const uint8_t** out) {
    if (n_ - off_ < n) return false;
    *out = p_ + off_;
    off_ += n;
    return true;
  }
  bool AtEnd() const { return off_ == n_; }

 private:
  bool Copy(void* v, size_t n) {
    const uint8_t* src = nullptr;
    if (!Span(n, &src)) return false;
    std::memcpy(v, src, n);
    return true;
  }
  const uint8_t* p_;
  size_t n_;
  size_t off_ = 0;
};

void CloseAll(std::vector<int>* fds) {
  for (int fd : *fds) {
    if (fd >= 0) ::close(fd);
  }
  fds->clear();
}

// ---- connections ----

struct Connection {
  Connection(int socket_fd, pid_t peer_pid, uid_t peer_uid)
      : fd(socket_fd), pid(peer_pid), uid(peer_uid) {}
  ~Connection() { ::close(fd); }

  const int fd;
  const pid_t pid;
  const uid_t uid;
  std::mutex write_mutex;
  std::atomic<bool> alive{true};
};

bool SendMessage(Connection* conn, uint32_t type, const std::vector<uint8_t>& body,
                 const std::vector<int>& fds) {
  if (body.size() > kMaxMessage || fds.size() > kMaxFds) return false;
  uint32_t header[2] = {type, static_cast<uint32_t>(body.size())};
  std::lock_guard lock(conn->write_mutex);
  if (!conn->alive) return false;
  iovec iov[2] = {{header, sizeof(header)}, {const_cast<uint8_t*>(body.data()), body.size()}};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = body.empty() ? 1 : 2;
  std::vector<uint8_t> control;
  if (!fds.empty()) {
    control.resize(CMSG_SPACE(sizeof(int) * fds.size()));
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(cmsg), fds.data(), sizeof(int) * fds.size());
  }
  size_t total = sizeof(header) + body.size();
  size_t sent = 0;
  while (sent < total) {
    ssize_t n = ::sendmsg(conn->fd, &msg, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::shutdown(conn->fd, SHUT_RDWR);
      return false;
    }
    sent += static_cast<size_t>(n);
    msg.msg_control = nullptr;
    msg.msg_controllen = 0;
    // Move the iovecs past what went out.
    size_t skip = static_cast<size_t>(n);
    while (msg.msg_iovlen > 0 && skip >= msg.msg_iov[0].iov_len) {
      skip -= msg.msg_iov[0].iov_len;
      ++msg.msg_iov;
      --msg.msg_iovlen;
    }
    if (msg.msg_iovlen > 0) {
      msg.msg_iov[0].iov_base = static_cast<uint8_t*>(msg.msg_iov[0].iov_base) + skip;
      msg.msg_iov[0].iov_len -= skip;
    }
  }
  return true;
}

// Reads exactly n bytes, collecting passed descriptors.
bool ReadFull(int fd, void* buffer, size_t n, std::vector<int>* fds) {
  auto* p = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  while (got < n) {
    iovec iov{p + got, n - got};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t r = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
        size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
          int passed;
          std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
          fds->push_back(passed);
        }
      }
    }
    if ((msg.msg_flags & MSG_CTRUNC) != 0 || fds->size() > kMaxFds) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool ReadMessage(Connection* conn, uint32_t* type, std::vector<uint8_t>* body,
                 std::vector<int>* fds) {
  uint32_t header[2];
  if (!ReadFull(conn->fd, header, sizeof(header), fds)) return false;
  if (header[1] > kMaxMessage) return false;
  *type = header[0];
  body->resize(header[1]);
  return header[1] == 0 || ReadFull(conn->fd, body->data(), header[1], fds);
}

uint64_t NewObjectId() {
  uint64_t id = 0;
  while (id == 0) {
    if (::getrandom(&id, sizeof(id), 0) != sizeof(id)) id = 0;
  }
  return id;
}

std::string SocketPath(pid_t pid) {
  return pathroot::Resolve(std::string(kSocketDir) + "/" + std::to_string(pid));
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  if (path.size() >= sizeof(addr->sun_path)) return false;
  *addr = {};
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Makes the socket folders (only under a path root: a host without one keeps
// what the system laid out).
void MakeFolders() {
  if (pathroot::Root().empty()) return;
  pathroot::MakeParentDirs(std::string(kServicesDir) + "/x");
  ::chmod(pathroot::Resolve(kSocketDir).c_str(), 0700);
  ::chmod(pathroot::Resolve(kServicesDir).c_str(), 0700);
}

std::string EscapeName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool plain = std::isalnum(c) || c == '_' || c == '-' || (c == '.' && i > 0);
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// ---- the process's transport ----

struct Waiter {
  std::condition_variable cv;
  bool done = false;
  binder_status_t status = STATUS_OK;
  std::unique_ptr<AParcel> reply;
};

struct Work {
  std::shared_ptr<Connection> conn;
  LocalBinder* binder = nullptr;  // strong, taken when the transaction arrived
  uint64_t txn = 0;
  uint64_t target = 0;
  uint32_t code = 0;
  uint32_t flags = 0;
  std::unique_ptr<AParcel> data;
};

struct Export {
  LocalBinder* binder = nullptr;  // strong
  std::map<pid_t, int64_t> pins;  // references held by each peer process
  bool service = false;           // published: kept for the life of the process
};

class Transport {
 public:
  static Transport& Get() {
    static Transport* transport = new Transport();  // lives as long as the process
    return *transport;
  }

  binder_status_t Transact(RemoteBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel** out, binder_flags_t flags);
  void ProxyDestroyed(RemoteBinder* binder);

  void StartThreadPool(bool spawn);
  bool SetMaxThreadCount(uint32_t count);
  bool IsThreadPoolStarted();
  void PoolLoop();

  bool Publish(const std::string& name, LocalBinder* binder);
  AIBinder* Lookup(const std::string& name);

 private:
  bool EnsureListening();
  void AcceptLoop(int listen_fd);
  std::shared_ptr<Connection> AddConnection(int fd);
  std::shared_ptr<Connection> GetConnection(pid_t pid);
  void ReaderLoop(std::shared_ptr<Connection> conn);
  bool Handle(const std::shared_ptr<Connection>& conn, uint32_t type, std::vector<uint8_t>& body,
              std::vector<int>& fds);
  void Lost(const std::shared_ptr<Connection>& conn);

  binder_status_t Flatten(const AParcel* parcel, pid_t peer, Writer* w, std::vector<int>* fds);
  bool Unflatten(Reader* r, std::vector<int>* fds, pid_t sender, AParcel* out);
  RemoteBinder* GetOrCreateProxyLocked(pid_t owner, uint64_t id, const std::string& descriptor,
                                       int32_t stability);
  void Acquire(RemoteBinder* proxy);
  void MarkDead(RemoteBinder* proxy);
  uint64_t ExportLocked(LocalBinder* binder);

  void Enqueue(Work work);
  bool DeferLocked(Work& work);
  void Execute(Work work);
  void Run(LocalBinder* binder, Work& work);
  void SendReply(Connection* conn, uint64_t txn, binder_status_t status, const AParcel* reply);

  std::mutex mutex_;
  std::map<uint64_t, Export> exports_;
  std::map<std::pair<pid_t, uint64_t>, RemoteBinder*> proxies_;
  std::map<pid_t, std::shared_ptr<Connection>> connections_;
  std::map<Connection*, std::map<uint64_t, Waiter*>> waiters_;
  uint64_t next_txn_ = 1;

  std::mutex connect_mutex_;
  bool listening_ = false;
  bool listen_tried_ = false;

  std::deque<Work> work_;
  std::condition_variable work_cv_;
  bool pool_started_ = false;
  uint32_t max_threads_ = 15;
  uint32_t spawned_ = 0;
  uint32_t idle_ = 0;
  // One-way transactions of a binder run one after another: the binder is
  // here while one runs, with those that wait for it.
  std::map<LocalBinder*, std::deque<Work>> oneway_queues_;
};

bool Transport::EnsureListening() {
  std::lock_guard lock(connect_mutex_);
  if (listen_tried_) return listening_;
  listen_tried_ = true;
  MakeFolders();
  std::string path = SocketPath(::getpid());
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::unlink(path.c_str());  // a socket left by an earlier process with this pid
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return false;
  }
  listening_ = true;
  std::thread([this, fd] { AcceptLoop(fd); }).detach();
  return true;
}

void Transport::AcceptLoop(int listen_fd) {
  for (;;) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    AddConnection(fd);
  }
}

std::shared_ptr<Connection> Transport::AddConnection(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  // Only processes of this user may talk to this process.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid() ||
      cred.pid <= 0) {
    ::close(fd);
    return nullptr;
  }
  auto conn = std::make_shared<Connection>(fd, cred.pid, cred.uid);
  {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(cred.pid);
    if (it == connections_.end() || !it->second->alive) connections_[cred.pid] = conn;
  }
  std::thread([this, conn] { ReaderLoop(conn); }).detach();
  return conn;
}

std::shared_ptr<Connection> Transport::GetConnection(pid_t pid) {
  {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(pid);
    if (it != connections_.end() && it->second->alive) return it->second;
  }
  std::lock_guard connect_lock(connect_mutex_);
  {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(pid);
    if (it != connections_.end() && it->second->alive) return it->second;
  }
  sockaddr_un addr;
  if (!FillAddress(SocketPath(pid), &addr)) return nullptr;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return nullptr;
  }
  ucred cred{};
  socklen_t len = sizeof(cred);
  // The socket must belong to the process it is named after.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid != pid) {
    ::close(fd);
    return nullptr;
  }
  return AddConnection(fd);
}

void Transport::ReaderLoop(std::shared_ptr<Connection> conn) {
  uint32_t type = 0;
  std::vector<uint8_t> body;
  std::vector<int> fds;
  while (ReadMessage(conn.get(), &type, &body, &fds)) {
    bool ok = Handle(conn, type, body, fds);
    CloseAll(&fds);
    if (!ok) break;
  }
  CloseAll(&fds);
  Lost(conn);
}

bool Transport::Handle(const std::shared_ptr<Connection>& conn, uint32_t type,
                       std::vector<uint8_t>& body, std::vector<int>& fds) {
  Reader r(body.data(), body.size());
  switch (type) {
    case kMsgTransact: {
      Work work;
      work.conn = conn;
      if (!r.U64(&work.txn) || !r.U64(&work.target) || !r.U32(&work.code) || !r.U32(&work.flags)) {
        return false;
      }
      work.data = std::make_unique<AParcel>();
      if (!Unflatten(&r, &fds, conn->pid, work.data.get()) || !r.AtEnd()) {
        if ((work.flags & FLAG_ONEWAY) == 0) {
          SendReply(conn.get(), work.txn, STATUS_BAD_VALUE, nullptr);
        }
        return true;
      }
      {
        // The target is taken now: a release that follows on this connection
        // must not drop it before the transaction runs.
        std::lock_guard lock(mutex_);
        auto it = exports_.find(work.target);
        if (it != exports_.end()) {
          work.binder = it->second.binder;
          work.binder->IncStrong();
        }
      }
      if (work.binder == nullptr) {
        if ((work.flags & FLAG_ONEWAY) == 0) {
          SendReply(conn.get(), work.txn, STATUS_DEAD_OBJECT, nullptr);
        }
        return true;
      }
      Enqueue(std::move(work));
      return true;
    }
    case kMsgReply: {
      uint64_t txn = 0;
      int32_t status = 0;
      if (!r.U64(&txn) || !r.I32(&status)) return false;
      auto reply = std::make_unique<AParcel>();
      if (status == STATUS_OK && (!Unflatten(&r, &fds, conn->pid, reply.get()) || !r.AtEnd())) {
        status = STATUS_BAD_VALUE;
        reply.reset();
      }
      std::lock_guard lock(mutex_);
      auto& waiting = waiters_[conn.get()];
      auto it = waiting.find(txn);
      if (it == waiting.end()) return true;
      Waiter* waiter = it->second;
      waiting.erase(it);
      waiter->status = status;
      waiter->reply = std::move(reply);
      waiter->done = true;
      waiter->cv.notify_all();
      return true;
    }
    case kMsgAcquire: {
      uint64_t id = 0;
      if (!r.U64(&id)) return false;
      std::lock_guard lock(mutex_);
      auto it = exports_.find(id);
      if (it != exports_.end()) ++it->second.pins[conn->pid];
      return true;
    }
    case kMsgRelease: {
      uint64_t id = 0;
      uint64_t count = 0;
      if (!r.U64(&id) || !r.U64(&count)) return false;
      LocalBinder* release = nullptr;
      {
        std::lock_guard lock(mutex_);
        auto it = exports_.find(id);
        if (it == exports_.end()) return true;
        auto pin = it->second.pins.find(conn->pid);
        if (pin == it->second.pins.end()) return true;
        pin->second -= static_cast<int64_t>(std::min<uint64_t>(count, INT64_MAX));
        if (pin->second <= 0) it->second.pins.erase(pin);
        if (it->second.pins.empty() && !it->second.service) {
          release = it->second.binder;
          exports_.erase(it);
        }
      }
      if (release != nullptr) release->DecStrong();
      return true;
    }
    default:
      return false;
  }
}

void Transport::Lost(const std::shared_ptr<Connection>& conn) {
  std::vector<LocalBinder*> released;
  std::vector<RemoteBinder*> died;
  {
    std::lock_guard write_lock(conn->write_mutex);
    conn->alive = false;
    ::shutdown(conn->fd, SHUT_RDWR);
  }
  {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(conn->pid);
    if (it != connections_.end() && it->second == conn) connections_.erase(it);
    for (auto& [txn, waiter] : waiters_[conn.get()]) {
      waiter->status = STATUS_DEAD_OBJECT;
      waiter->done = true;
      waiter->cv.notify_all();
    }
    waiters_.erase(conn.get());
    bool other = connections_.count(conn->pid) != 0;
    if (!other) {
      for (auto e = exports_.begin(); e != exports_.end();) {
        e->second.pins.erase(conn->pid);
        if (e->second.pins.empty() && !e->second.service) {
          released.push_back(e->second.binder);
          e = exports_.erase(e);
        } else {
          ++e;
        }
      }
      for (auto& [key, proxy] : proxies_) {
        if (key.first == conn->pid && proxy->TryIncStrong()) {
          proxy->dead = true;
          died.push_back(proxy);
        }
      }
    }
  }
  for (LocalBinder* binder : released) binder->DecStrong();
  for (RemoteBinder* proxy : died) {
    SendDeathNotifications(proxy);
    proxy->DecStrong();
  }
}

uint64_t Transport::ExportLocked(LocalBinder* binder) {
  if (binder->export_id == 0) binder->export_id = NewObjectId();
  Export& entry = exports_[binder->export_id];
  if (entry.binder == nullptr) {
    entry.binder = binder;
    binder->IncStrong();
  }
  return binder->export_id;
}

binder_status_t Transport::Flatten(const AParcel* parcel, pid_t peer, Writer* w,
                                   std::vector<int>* fds) {
  w->U32(static_cast<uint32_t>(parcel->data.size()));
  w->Bytes(parcel->data.data(), parcel->data.size());
  w->U32(static_cast<uint32_t>(parcel->objects.size()));
  std::lock_guard lock(mutex_);
  for (const ParcelObject& object : parcel->objects) {
    w->U32(object.offset);
    w->U32(static_cast<uint32_t>(object.kind));
    if (object.kind == ParcelObject::Kind::kFd) {
      w->U32(static_cast<uint32_t>(fds->size()));
      fds->push_back(object.fd);
      continue;
    }
    pid_t owner = 0;
    uint64_t id = 0;
    int32_t stability = 0;
    const std::string* descriptor = nullptr;
    static const std::string kEmpty;
    if (object.binder == nullptr) {
      descriptor = &kEmpty;
    } else if (!object.binder->remote) {
      auto* local = static_cast<LocalBinder*>(object.binder);
      owner = ::getpid();
      id = ExportLocked(local);
      ++exports_[id].pins[peer];
      stability = local->stability;
      const AIBinder_Class* cls = local->clazz.load();
      descriptor = cls != nullptr ? &cls->descriptor : &kEmpty;
    } else {
      auto* remote = static_cast<RemoteBinder*>(object.binder);
      owner = remote->owner;
      id = remote->id;
      stability = remote->stability;
      descriptor = &remote->descriptor;
    }
    w->I32(owner);
    w->U64(id);
    w->I32(stability);
    w->U32(static_cast<uint32_t>(descriptor->size()));
    w->Bytes(descriptor->data(), descriptor->size());
  }
  return fds->size() > kMaxFds ? STATUS_FDS_NOT_ALLOWED : STATUS_OK;
}

RemoteBinder* Transport::GetOrCreateProxyLocked(pid_t owner, uint64_t id,
                                                const std::string& descriptor, int32_t stability) {
  auto key = std::make_pair(owner, id);
  auto it = proxies_.find(key);
  if (it != proxies_.end() && it->second->TryIncStrong()) {
    ++it->second->receipts;
    return it->second;
  }
  auto* proxy = new RemoteBinder(owner, id, descriptor, stability);
  proxy->receipts = 1;
  proxies_[key] = proxy;
  return proxy;
}

void Transport::MarkDead(RemoteBinder* proxy) {
  if (!proxy->dead.exchange(true)) SendDeathNotifications(proxy);
}

// Tells the owner of a binder that came from a third process that this
// process now holds it.
void Transport::Acquire(RemoteBinder* proxy) {
  std::shared_ptr<Connection> conn = GetConnection(proxy->owner);
  Writer w;
  w.U64(proxy->id);
  if (conn == nullptr || !SendMessage(conn.get(), kMsgAcquire, w.bytes(), {})) MarkDead(proxy);
}

bool Transport::Unflatten(Reader* r, std::vector<int>* fds, pid_t sender, AParcel* out) {
  uint32_t size = 0;
  const uint8_t* data = nullptr;
  uint32_t count = 0;
  if (!r->U32(&size) || size > kMaxParcelSize || !r->Span(size, &data) || !r->U32(&count) ||
      count > size / 8) {
    return false;
  }
  out->data.assign(data, data + size);
  out->pos = 0;
  std::vector<RemoteBinder*> acquire;
  bool ok = true;
  uint64_t next_free = 0;
  for (uint32_t i = 0; ok && i < count; ++i) {
    uint32_t offset = 0;
    uint32_t kind = 0;
    if (!r->U32(&offset) || !r->U32(&kind) || offset % 4 != 0 || offset < next_free ||
        static_cast<uint64_t>(offset) + 8 > size) {
      ok = false;
      break;
    }
    int32_t kind_word;
    std::memcpy(&kind_word, data + offset, sizeof(kind_word));
    if (static_cast<uint32_t>(kind_word) != kind) {
      ok = false;
      break;
    }
    next_free = static_cast<uint64_t>(offset) + 8;
    ParcelObject object;
    object.offset = offset;
    if (kind == static_cast<uint32_t>(ParcelObject::Kind::kFd)) {
      uint32_t index = 0;
      if (!r->U32(&index) || index >= fds->size() || (*fds)[index] < 0) {
        ok = false;
        break;
      }
      object.kind = ParcelObject::Kind::kFd;
      object.fd = std::exchange((*fds)[index], -1);
      out->objects.push_back(object);
      continue;
    }
    int32_t owner = 0;
    uint64_t id = 0;
    int32_t stability = 0;
    uint32_t length = 0;
    const uint8_t* text = nullptr;
    if (kind != static_cast<uint32_t>(ParcelObject::Kind::kBinder) || !r->I32(&owner) ||
        !r->U64(&id) || !r->I32(&stability) || !r->U32(&length) || length > kMaxDescriptor ||
        !r->Span(length, &text)) {
      ok = false;
      break;
    }
    object.kind = ParcelObject::Kind::kBinder;
    std::lock_guard lock(mutex_);
    if (owner <= 0) {
      object.binder = nullptr;
    } else if (owner == ::getpid()) {
      auto it = exports_.find(id);
      if (it != exports_.end()) {
        it->second.binder->IncStrong();
        object.binder = it->second.binder;
      }
    } else {
      RemoteBinder* proxy = GetOrCreateProxyLocked(
          owner, id, std::string(reinterpret_cast<const char*>(text), length), stability);
      object.binder = proxy;
      if (owner != sender) {
        proxy->IncStrong();
        acquire.push_back(proxy);
      }
    }
    out->objects.push_back(object);
  }
  for (RemoteBinder* proxy : acquire) {
    Acquire(proxy);
    proxy->DecStrong();
  }
  return ok;
}

binder_status_t Transport::Transact(RemoteBinder* binder, transaction_code_t code,
                                    const AParcel* in, AParcel** out, binder_flags_t flags) {
  if (binder->dead) return STATUS_DEAD_OBJECT;
  std::shared_ptr<Connection> conn = GetConnection(binder->owner);
  if (conn == nullptr) {
    MarkDead(binder);
    return STATUS_DEAD_OBJECT;
  }
  bool oneway = (flags & FLAG_ONEWAY) != 0;
  Waiter waiter;
  uint64_t txn = 0;
  {
    std::lock_guard lock(mutex_);
    txn = next_txn_++;
  }
  Writer w;
  w.U64(txn);
  w.U64(binder->id);
  w.U32(code);
  w.U32(flags);
  std::vector<int> fds;
  binder_status_t status = Flatten(in, conn->pid, &w, &fds);
  if (status != STATUS_OK) return status;
  if (w.bytes().size() > kMaxMessage) return STATUS_BAD_VALUE;
  if (!oneway) {
    std::lock_guard lock(mutex_);
    waiters_[conn.get()][txn] = &waiter;
  }
  if (!SendMessage(conn.get(), kMsgTransact, w.bytes(), fds)) {
    std::lock_guard lock(mutex_);
    auto it = waiters_.find(conn.get());
    if (it != waiters_.end()) it->second.erase(txn);
    return STATUS_DEAD_OBJECT;
  }
  if (oneway) {
    *out = new AParcel();
    return STATUS_OK;
  }
  std::unique_lock lock(mutex_);
  waiter.cv.wait(lock, [&] { return waiter.done; });
  if (waiter.status != STATUS_OK) return waiter.status;
  if (waiter.reply == nullptr) return STATUS_BAD_VALUE;
  *out = waiter.reply.release();
  return STATUS_OK;
}

void Transport::ProxyDestroyed(RemoteBinder* binder) {
  std::shared_ptr<Connection> conn;
  int64_t receipts = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = proxies_.find({binder->owner, binder->id});
    if (it != proxies_.end() && it->second == binder) proxies_.erase(it);
    receipts = binder->receipts;
    auto c = connections_.find(binder->owner);
    if (c != connections_.end() && c->second->alive) conn = c->second;
  }
  if (receipts > 0 && conn != nullptr && !binder->dead) {
    Writer w;
    w.U64(binder->id);
    w.U64(static_cast<uint64_t>(receipts));
    SendMessage(conn.get(), kMsgRelease, w.bytes(), {});
  }
}

void Transport::SendReply(Connection* conn, uint64_t txn, binder_status_t status,
                          const AParcel* reply) {
  Writer w;
  w.U64(txn);
  size_t status_at = w.bytes().size();
  w.I32(status);
  std::vector<int> fds;
  if (status == STATUS_OK) {
    binder_status_t flattened = Flatten(reply, conn->pid, &w, &fds);
    if (flattened != STATUS_OK) {
      std::memcpy(w.bytes().data() + status_at, &flattened, sizeof(flattened));
      w.bytes().resize(status_at + sizeof(flattened));
      fds.clear();
    }
  }
  if (w.bytes().size() > kMaxMessage) {
    binder_status_t too_big = STATUS_BAD_VALUE;
    std::memcpy(w.bytes().data() + status_at, &too_big, sizeof(too_big));
    w.bytes().resize(status_at + sizeof(too_big));
    fds.clear();
  }
  SendMessage(conn, kMsgReply, w.bytes(), fds);
}

void Transport::Enqueue(Work work) {
  std::lock_guard lock(mutex_);
  work_.push_back(std::move(work));
  if (pool_started_ && idle_ == 0 && spawned_ < max_threads_) {
    ++spawned_;
    std::thread([this] { PoolLoop(); }).detach();
  }
  work_cv_.notify_one();
}

void Transport::PoolLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    work_cv_.wait(lock, [&] { return !work_.empty(); });
    --idle_;
    Work work = std::move(work_.front());
    work_.pop_front();
    // Decided while the queue is locked, so that one-way items of a binder
    // keep their order.
    if (DeferLocked(work)) continue;
    lock.unlock();
    Execute(std::move(work));
    lock.lock();
  }
}

void Transport::Run(LocalBinder* binder, Work& work) {
  AParcel reply;
  SetCallingIdentity(work.conn->pid, work.conn->uid);
  binder_status_t status = Dispatch(binder, work.code, work.data.get(), &reply);
  ClearCallingIdentity();
  if ((work.flags & FLAG_ONEWAY) == 0) SendReply(work.conn.get(), work.txn, status, &reply);
}

// Whether a one-way item must wait for another one-way item of its binder
// (it then joins that binder's queue).
bool Transport::DeferLocked(Work& work) {
  if ((work.flags & FLAG_ONEWAY) == 0) return false;
  auto queue = oneway_queues_.find(work.binder);
  if (queue != oneway_queues_.end()) {
    queue->second.push_back(std::move(work));
    return true;
  }
  oneway_queues_[work.binder];
  return false;
}

void Transport::Execute(Work work) {
  LocalBinder* binder = work.binder;
  Run(binder, work);
  if ((work.flags & FLAG_ONEWAY) != 0) {
    for (;;) {
      Work next;
      {
        std::lock_guard lock(mutex_);
        auto queue = oneway_queues_.find(binder);
        if (queue->second.empty()) {
          oneway_queues_.erase(queue);
          break;
        }
        next = std::move(queue->second.front());
        queue->second.pop_front();
      }
      Run(binder, next);
      binder->DecStrong();
    }
  }
  binder->DecStrong();
}

void Transport::StartThreadPool(bool spawn) {
  {
    std::lock_guard lock(mutex_);
    if (pool_started_) {
      return;
    }
    pool_started_ = true;
  }
  if (EnsureListening()) {
    for (auto& [name, binder] : TakeLocalServicesSnapshot()) {
      Publish(name, static_cast<LocalBinder*>(binder));
      binder->DecStrong();
    }
  }
  std::lock_guard lock(mutex_);
  if (spawn && max_threads_ > 0) {
    ++spawned_;
    std::thread([this] { PoolLoop(); }).detach();
  }
}

bool Transport::SetMaxThreadCount(uint32_t count) {
  std::lock_guard lock(mutex_);
  if (pool_started_) return false;
  max_threads_ = count;
  return true;
}

bool Transport::IsThreadPoolStarted() {
  std::lock_guard lock(mutex_);
  return pool_started_;
}

bool Transport::Publish(const std::string& name, LocalBinder* binder) {
  if (!EnsureListening()) return false;
  std::string descriptor;
  int32_t stability = binder->stability;
  if (const AIBinder_Class* cls = binder->clazz.load()) descriptor = cls->descriptor;
  uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = ExportLocked(binder);
    exports_[id].service = true;
  }
  std::string dir = pathroot::Resolve(kServicesDir);
  std::string file = dir + "/" + EscapeName(name);
  std::string temp = dir + "/.new." + std::to_string(::getpid()) + "." + EscapeName(name);
  {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::string text = std::to_string(::getpid()) + " " + std::to_string(id) + " " +
                       std::to_string(stability) + " " + descriptor + "\n";
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) {
      ::unlink(temp.c_str());
      return false;
    }
  }
  return ::rename(temp.c_str(), file.c_str()) == 0;
}

AIBinder* Transport::Lookup(const std::string& name) {
  std::string file = pathroot::Resolve(kServicesDir) + "/" + EscapeName(name);
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  char buffer[kMaxDescriptor + 128];
  ssize_t n = ::read(fd, buffer, sizeof(buffer) - 1);
  ::close(fd);
  if (n <= 0) return nullptr;
  buffer[n] = '\0';
  long long pid = 0;
  unsigned long long id = 0;
  int stability = 0;
  int consumed = 0;
  if (std::sscanf(buffer, "%lld %llu %d %n", &pid, &id, &stability, &consumed) != 3 || pid <= 0 ||
      pid > INT32_MAX || pid == ::getpid() || id == 0) {
    return nullptr;
  }
  std::string descriptor(buffer + consumed);
  while (!descriptor.empty() && (descriptor.back() == '\n' || descriptor.back() == '\r')) {
    descriptor.pop_back();
  }
  RemoteBinder* proxy = nullptr;
  {
    std::lock_guard lock(mutex_);
    proxy = GetOrCreateProxyLocked(static_cast<pid_t>(pid), id, descriptor, stability);
  }
  Acquire(proxy);
  if (proxy->dead) {
    proxy->DecStrong();
    return nullptr;
  }
  return proxy;
}

}  // namespace

namespace transport {

binder_status_t Transact(RemoteBinder* binder, transaction_code_t code, const AParcel* in,
                         AParcel** out, binder_flags_t flags) {
  return Transport::Get().Transact(binder, code, in, out, flags);
}

void ProxyDestroyed(RemoteBinder* binder) { Transport::Get().ProxyDestroyed(binder); }

void StartThreadPool() { Transport::Get().StartThreadPool(true); }

bool SetMaxThreadCount(uint32_t count) { return Transport::Get().SetMaxThreadCount(count); }

bool IsThreadPoolStarted() { return Transport::Get().IsThreadPoolStarted(); }

void JoinThreadPool() {
  Transport::Get().StartThreadPool(false);
  Transport::Get().PoolLoop();
  std::abort();  // the loop never ends
}

bool PublishService(const std::string& name, LocalBinder* binder) {
  return Transport::Get().Publish(name, binder);
}

AIBinder* LookupService(const std::string& name) { return Transport::Get().Lookup(name); }

std::string ServicesDir() {
  MakeFolders();
  return pathroot::Resolve(kServicesDir);
}

bool ValidServiceName(const std::string& name) {
  return !name.empty() && name.find('\0') == std::string::npos && EscapeName(name).size() <= 200;
}

}  // namespace transport
}  // namespace vek::binder_ndk
