#include "ifmx/SocketStore.h"

#include <android/connectivity_native.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/udp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ifmx/LogMgr.h"

namespace Ifmx {

namespace {

// Byte-wise over the shorter length, then the shorter text first.
int compareText(const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  int c = std::memcmp(a.data(), b.data(), n);
  if (c != 0) {
    return c;
  }
  if (a.size() == b.size()) {
    return 0;
  }
  return a.size() < b.size() ? -1 : 1;
}

constexpr uint16_t kRemoteEncapPort = 4500;

}  // namespace

bool SocketStore::EncapEntry::operator<(const EncapEntry& other) const {
  int c = compareText(source, other.source);
  if (c != 0) {
    return c < 0;
  }
  c = compareText(destination, other.destination);
  if (c != 0) {
    return c < 0;
  }
  return port < other.port;
}

SocketStore::SocketStore()
    : retryLimit_(pw::chrono::SystemClock::for_at_least(std::chrono::seconds(60))) {
  restartBlock_.name = CbChain::SSR;
  restartBlock_.callback = [this](_CbChainBlock* block, void* data) { SSR(block, data); };
  CbChain::registerCb(&restartBlock_, 1);
}

SocketStore::~SocketStore() {
  CbChain::unregisterCb(&restartBlock_, 1);
  // A store that holds nothing leaves the platform and the kernel alone.
  if (!ports_.empty()) {
    deleteAllPorts();
  }
}

SocketStore& SocketStore::instance() {
  static SocketStore store;
  return store;
}

bool SocketStore::addPort(uint16_t port, PortTypes kind) {
  auto it = ports_.find(port);
  if (it != ports_.end()) {
    if ((it->second & kind) == 0) {
      it->second |= kind;
      return true;
    }
    IFMX_LOG(LogMgr::kError, "%s(): Port %u with type %u already exists", port, kind);
    return false;
  }
  if (blockPortForBind(port) != 0) {
    return false;
  }
  // Other work of the module may have held the port while blocking waited.
  it = ports_.find(port);
  if (it != ports_.end()) {
    if ((it->second & kind) != 0) {
      IFMX_LOG(LogMgr::kError, "%s(): Port %u with type %u already exists", port, kind);
      return false;
    }
    it->second |= kind;
    return true;
  }
  ports_[port] = kind;
  if (!writeIpLocalReservedPorts()) {
    ports_.erase(port);
    unblockPortForBind(port);
    return false;
  }
  return true;
}

bool SocketStore::deletePort(uint16_t port, PortTypes kind) {
  auto it = ports_.find(port);
  if (it == ports_.end()) {
    IFMX_LOG(LogMgr::kInfo, "%s(): Cannot delete inexistent port %u type %u", port, kind);
    return false;
  }
  if (kind == UDP_V4 && (it->second & UDP_V4) != 0) {
    deleteUdpEncapFd(port);
  }
  if (kind == UDP_V6 && (it->second & UDP_V6) != 0) {
    deleteUdp6EncapFd(port);
  }
  it->second &= static_cast<uint8_t>(~kind);
  if (it->second != 0) {
    return true;
  }
  ports_.erase(it);
  unblockPortForBind(port);
  writeIpLocalReservedPorts();
  return true;
}

void SocketStore::deletePort(uint32_t hash) {
  PortFromHash p = getPortFromHash(hash);
  if (!p.valid) {
    return;
  }
  deletePort(p.port, p.kind);
}

bool SocketStore::findPort(uint16_t port) const { return ports_.count(port) != 0; }

bool SocketStore::findPort(uint16_t port, PortTypes kind) const {
  auto it = ports_.find(port);
  return it != ports_.end() && (it->second & kind) != 0;
}

uint32_t SocketStore::totalPorts() const {
  uint32_t total = 0;
  for (const auto& [port, mask] : ports_) {
    total += static_cast<uint32_t>(__builtin_popcount(mask));
  }
  return total;
}

uint32_t SocketStore::iterateAllPorts(void* context, PortVisitor visit) const {
  uint32_t index = 0;
  for (const auto& [port, mask] : ports_) {
    for (uint8_t kind : {UDP_V4, UDP_V6, TCP_V4, TCP_V6}) {
      if ((mask & kind) != 0) {
        visit(port, kind, index, context);
        ++index;
      }
    }
  }
  return index;
}

uint32_t SocketStore::getHashFromPort(uint16_t port, PortTypes kind) {
  uint32_t bit = static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(kind)));
  return kHashBase + 4u * port + bit;
}

SocketStore::PortFromHash SocketStore::getPortFromHash(uint32_t hash) {
  if (hash < kHashBase || hash >= kHashEnd) {
    return {0, UDP_V4, false};
  }
  uint32_t offset = hash - kHashBase;
  return {static_cast<uint16_t>(offset / 4), static_cast<PortTypes>(1u << (offset % 4)), true};
}

std::string SocketStore::buildSysfs() const {
  std::string text;
  for (const auto& [port, mask] : ports_) {
    text += std::to_string(port);
    text += ",";
  }
  return text;
}

bool SocketStore::writeIpLocalReservedPorts() const {
  int fd = ::open(kReservedPortsPath, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    IFMX_LOG(LogMgr::kError, "%s(): Opening file failed with error - %d %s", e, strerror(e));
    return false;
  }
  std::string text = buildSysfs();
  // The kernel takes an empty list as a single newline.
  if (text.empty()) {
    text.push_back('\n');
  }
  ssize_t written = ::write(fd, text.data(), text.size());
  bool ok = written == static_cast<ssize_t>(text.size());
  if (!ok) {
    int e = written < 0 ? errno : EIO;
    IFMX_LOG(LogMgr::kError, "%s(): Failed to write to file with error - %d %s", e, strerror(e));
  } else {
    IFMX_LOG(LogMgr::kTrace, "%s(): Updated ip_local_reserved_ports");
  }
  ::close(fd);
  return ok;
}

int SocketStore::blockPortForBind(uint16_t port) {
  IFMX_LOG(LogMgr::kTrace, "%s(): Attempting AConnectivityNative_blockPortForBind on port %u",
           port);
  int result = AConnectivityNative_blockPortForBind(htons(port));
  const auto deadline = pw::chrono::SystemClock::now() + retryLimit_;
  for (int retry = 0; result == EAGAIN && retry < kMaxBlockRetries; ++retry) {
    if (pw::chrono::SystemClock::now() >= deadline) {
      break;
    }
    // The wait lets the module's other work go on.
    if (moduleLock_ != nullptr) {
      moduleLock_->unlock();
    }
    bool inService = getModemState();
    if (moduleLock_ != nullptr) {
      moduleLock_->lock();
    }
    if (!inService) {
      break;
    }
    IFMX_LOG(LogMgr::kError,
             "%s(): AConnectivityNative_blockPortForBind failed for port %u with error %d, retry "
             "count %d",
             port, result, retry);
    result = AConnectivityNative_blockPortForBind(htons(port));
  }
  if (result != 0) {
    IFMX_LOG(LogMgr::kError,
             "%s(): AConnectivityNative_blockPortForBind failed for port %u with error %d", port,
             result);
    return result;
  }
  IFMX_LOG(LogMgr::kTrace, "%s(): AConnectivityNative_blockPortForBind passed for port %u", port);
  return 0;
}

int SocketStore::unblockPortForBind(uint16_t port) {
  IFMX_LOG(LogMgr::kTrace, "%s(): Attempting AConnectivityNative_unblockPortForBind on port %u",
           port);
  int result = AConnectivityNative_unblockPortForBind(htons(port));
  if (result != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): AConnectivityNative_unblockPortForBind failed with error %d",
             result);
  } else {
    IFMX_LOG(LogMgr::kTrace, "%s(): AConnectivityNative_unblockPortForBind passed for port %u",
             port);
  }
  return result;
}

int SocketStore::unblockAllPortsForBind() {
  IFMX_LOG(LogMgr::kTrace, "%s(): Attempting AConnectivityNative_unblockAllPortsForBind");
  int result = AConnectivityNative_unblockAllPortsForBind();
  if (result != 0) {
    IFMX_LOG(LogMgr::kError,
             "%s(): AConnectivityNative_unblockAllPortsForBind failed with error %d", result);
  } else {
    IFMX_LOG(LogMgr::kTrace, "%s(): AConnectivityNative_unblockAllPortsForBind passed");
  }
  return result;
}

bool SocketStore::deleteAllPorts() {
  while (!ports_.empty()) {
    uint16_t port = ports_.begin()->first;
    deleteUdpEncapSock(port);
    ports_.erase(port);
  }
  unblockAllPortsForBind();
  return writeIpLocalReservedPorts();
}

std::pair<int, bool> SocketStore::addUdpEncapSock(uint16_t port, const std::string& source,
                                                  const std::string& destination, int family) {
  auto it = ports_.find(port);
  if (it == ports_.end()) {
    IFMX_LOG(LogMgr::kError, "%s(): Unable to find port %u", port);
    return {-1, false};
  }
  if (family != AF_INET && family != AF_INET6) {
    IFMX_LOG(LogMgr::kError, "%s(): Invalid ip family %d", family);
    return {-1, false};
  }
  if (family == AF_INET && (it->second & UDP_V4) == 0) {
    IFMX_LOG(LogMgr::kError, "%s(): UDPv4 port %u not present", port);
    return {-1, false};
  }
  if (family == AF_INET6 && (it->second & UDP_V6) == 0) {
    IFMX_LOG(LogMgr::kError, "%s(): UDPv6 port %u not present", port);
    return {-1, false};
  }
  EncapEntry key{source, destination, port};
  std::map<EncapEntry, int>& map = family == AF_INET ? encap4_ : encap6_;
  auto existing = map.find(key);
  if (existing != map.end()) {
    return {existing->second, true};
  }
  int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    int e = errno;
    IFMX_LOG(LogMgr::kError, "%s(): Unable to create %d family socket - errno %d err %s", family, e,
             strerror(e));
    return {-1, false};
  }
  auto fail = [fd]() {
    ::close(fd);
    return std::pair<int, bool>{-1, false};
  };
  int encap = UDP_ENCAP_ESPINUDP;
  if (setsockopt(fd, IPPROTO_UDP, UDP_ENCAP, &encap, sizeof(encap)) != 0) {
    int e = errno;
    IFMX_LOG(LogMgr::kError, "%s(): Unable to set UDP_ENCAP on fd %d - errno %d err %s", fd, e,
             strerror(e));
    return fail();
  }
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one)) != 0) {
    int e = errno;
    IFMX_LOG(LogMgr::kError, "%s(): Unable to set SO_REUSEPORT on fd %d - errno %d err %s", fd, e,
             strerror(e));
    return fail();
  }
  struct sockaddr_storage local {};
  struct sockaddr_storage remote {};
  socklen_t length = 0;
  void* localAddr = nullptr;
  void* remoteAddr = nullptr;
  if (family == AF_INET) {
    auto* l = reinterpret_cast<sockaddr_in*>(&local);
    auto* r = reinterpret_cast<sockaddr_in*>(&remote);
    l->sin_family = r->sin_family = AF_INET;
    l->sin_port = htons(port);
    r->sin_port = htons(kRemoteEncapPort);
    localAddr = &l->sin_addr;
    remoteAddr = &r->sin_addr;
    length = sizeof(sockaddr_in);
  } else {
    auto* l = reinterpret_cast<sockaddr_in6*>(&local);
    auto* r = reinterpret_cast<sockaddr_in6*>(&remote);
    l->sin6_family = r->sin6_family = AF_INET6;
    l->sin6_port = htons(port);
    r->sin6_port = htons(kRemoteEncapPort);
    localAddr = &l->sin6_addr;
    remoteAddr = &r->sin6_addr;
    length = sizeof(sockaddr_in6);
  }
  int rc = inet_pton(family, source.c_str(), localAddr);
  if (rc != 1) {
    IFMX_LOG(LogMgr::kError, "%s(): inet_pton failed on source address %s - rc %d", source.c_str(),
             rc);
    return fail();
  }
  rc = inet_pton(family, destination.c_str(), remoteAddr);
  if (rc != 1) {
    IFMX_LOG(LogMgr::kError, "%s(): inet_pton failed on destination address %s - rc %d",
             destination.c_str(), rc);
    return fail();
  }
  if (unblockPortForBind(port) != 0) {
    return fail();
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), length) != 0) {
    int e = errno;
    IFMX_LOG(LogMgr::kError, "%s(): Unable to bind fd %d - errno %d err %s", fd, e, strerror(e));
    blockPortForBind(port);
    return fail();
  }
  if (blockPortForBind(port) != 0) {
    return fail();
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), length) != 0) {
    int e = errno;
    IFMX_LOG(LogMgr::kError, "%s(): Unable to connect using fd %d - errno %d err %s", fd, e,
             strerror(e));
    return fail();
  }
  bool added = family == AF_INET ? addUdpEncapFd(key, fd) : addUdp6EncapFd(key, fd);
  if (!added) {
    IFMX_LOG(LogMgr::kError,
             family == AF_INET ? "%s(): Unable to add fd %d to internal IPv4 store"
                               : "%s(): Unable to add fd %d to internal IPv6 store",
             fd);
    return fail();
  }
  IFMX_LOG(LogMgr::kTrace, "%s(): Created fd %d for port %u src %s dst %s ip %d", fd, port,
           source.c_str(), destination.c_str(), family);
  return {fd, true};
}

void SocketStore::deleteUdpEncapSock(uint16_t port) {
  auto it = ports_.find(port);
  if (it == ports_.end()) {
    IFMX_LOG(LogMgr::kError, "%s(): No matching port %u in store", port);
    return;
  }
  if ((it->second & UDP_V4) != 0) {
    deleteUdpEncapFd(port);
  }
  if ((it->second & UDP_V6) != 0) {
    deleteUdp6EncapFd(port);
  }
}

std::pair<int, bool> SocketStore::getFdFromPort(uint16_t port) {
  auto it = ports_.find(port);
  if (it == ports_.end()) {
    IFMX_LOG(LogMgr::kError, "%s(): No matching port %u in store", port);
    return {-1, false};
  }
  if ((it->second & UDP_V4) != 0) {
    return getUdpEncapFd(port);
  }
  if ((it->second & UDP_V6) != 0) {
    return getUdp6EncapFd(port);
  }
  IFMX_LOG(LogMgr::kError, "%s(): No matching protocol (%u) for port %u in store", it->second,
           port);
  return {-1, false};
}

std::pair<int, bool> SocketStore::getFdFromPortAddr(uint16_t port, const std::string& source,
                                                    const std::string& destination) {
  auto it = ports_.find(port);
  if (it == ports_.end()) {
    IFMX_LOG(LogMgr::kError, "%s(): No matching port %u in store", port);
    return {-1, false};
  }
  EncapEntry key{source, destination, port};
  if ((it->second & UDP_V4) != 0) {
    return getUdpEncapFd(key);
  }
  if ((it->second & UDP_V6) != 0) {
    return getUdp6EncapFd(key);
  }
  IFMX_LOG(LogMgr::kError, "%s(): No matching protocol (%u) for port %u in store", it->second,
           port);
  return {-1, false};
}

bool SocketStore::isUdpEncapPort(uint16_t port) const {
  for (const auto* map : {&encap4_, &encap6_}) {
    for (const auto& [key, fd] : *map) {
      if (key.port == port) {
        return true;
      }
    }
  }
  return false;
}

bool SocketStore::addUdpEncapFd(const EncapEntry& key, int fd) {
  auto [it, inserted] = encap4_.emplace(key, fd);
  if (!inserted) {
    IFMX_LOG(LogMgr::kError, "%s(): UDP encap fd %d already exists for port %u", it->second,
             key.port);
  }
  return inserted;
}

bool SocketStore::addUdp6EncapFd(const EncapEntry& key, int fd) {
  auto [it, inserted] = encap6_.emplace(key, fd);
  if (!inserted) {
    IFMX_LOG(LogMgr::kError, "%s(): UDP6 encap fd %d already exists for port %u", it->second,
             key.port);
  }
  return inserted;
}

bool SocketStore::deleteUdpEncapFd(uint16_t port) {
  for (auto it = encap4_.begin(); it != encap4_.end();) {
    if (it->first.port == port) {
      ::close(it->second);
      IFMX_LOG(LogMgr::kTrace, "%s(): Closed UDP encap fd %d for port %u", it->second, port);
      it = encap4_.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

bool SocketStore::deleteUdp6EncapFd(uint16_t port) {
  for (auto it = encap6_.begin(); it != encap6_.end();) {
    if (it->first.port == port) {
      ::close(it->second);
      IFMX_LOG(LogMgr::kTrace, "%s(): Closed UDP encap fd %d for port %u", it->second, port);
      it = encap6_.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

std::pair<int, bool> SocketStore::getUdpEncapFd(const EncapEntry& key) {
  auto it = encap4_.find(key);
  if (it == encap4_.end()) {
    IFMX_LOG(LogMgr::kError, "%s(): UDP encap fd does not exist for port %u", key.port);
    return {-1, false};
  }
  return {it->second, true};
}

std::pair<int, bool> SocketStore::getUdp6EncapFd(const EncapEntry& key) {
  auto it = encap6_.find(key);
  if (it == encap6_.end()) {
    IFMX_LOG(LogMgr::kError, "%s(): UDP6 encap fd does not exist for port %u", key.port);
    return {-1, false};
  }
  return {it->second, true};
}

std::pair<int, bool> SocketStore::getUdpEncapFd(uint16_t port) {
  if (encap4_.empty()) {
    IFMX_LOG(LogMgr::kDebug, "%s(): UDP encap fd does not exist for port %u", port);
    return {-1, false};
  }
  for (const auto& [key, fd] : encap4_) {
    if (key.port == port) {
      return {fd, true};
    }
  }
  return {-1, false};
}

std::pair<int, bool> SocketStore::getUdp6EncapFd(uint16_t port) {
  if (encap6_.empty()) {
    IFMX_LOG(LogMgr::kDebug, "%s(): UDP encap fd does not exist for port %u", port);
    return {-1, false};
  }
  for (const auto& [key, fd] : encap6_) {
    if (key.port == port) {
      return {fd, true};
    }
  }
  return {-1, false};
}

void SocketStore::setModemState(bool inService) {
  std::lock_guard<std::mutex> lock(modemMutex_);
  modemInService_ = inService;
  if (!inService) {
    modemCondition_.notify_all();
  }
}

bool SocketStore::getModemState() {
  std::unique_lock<std::mutex> lock(modemMutex_);
  const auto deadline = pw::chrono::SystemClock::now() +
                        pw::chrono::SystemClock::for_at_least(std::chrono::seconds(1));
  modemCondition_.wait_until(lock, deadline, [this] { return !modemInService_; });
  if (modemInService_) {
    return true;
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): Modem is OOS!");
  return false;
}

void SocketStore::SSR(_CbChainBlock* block, void* data) {
  if (block != &restartBlock_ || data == nullptr) {
    return;
  }
  uint32_t values[2];
  std::memcpy(values, data, sizeof(values));
  if (values[0] != 0) {
    LogMgr::log(LogMgr::kError, __FILE__, __LINE__, "IFMX does not support multi-modem SSR");
    return;
  }
  std::lock_guard<std::mutex> lock(modemMutex_);
  if (values[1] == 1) {
    ::Ifmx::LogMgr::log(LogMgr::kInfo, __FILE__, __LINE__, "%s(): modem OOS!", "SSR");
    modemInService_ = false;
    modemCondition_.notify_all();
  } else {
    ::Ifmx::LogMgr::log(LogMgr::kInfo, __FILE__, __LINE__, "%s(): modem IS!", "SSR");
    modemInService_ = true;
  }
}

}  // namespace Ifmx
