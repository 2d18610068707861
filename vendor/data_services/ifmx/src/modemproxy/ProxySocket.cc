/*
 * Reserves and releases ports for remote sockets, passes their state to the datapath, and hands
 * encapsulation sockets to local processes over a unix socket. The indication handlers turn each
 * socket handle into address family, protocol and port, then update both the port store and the
 * datapath. A separate server thread takes one connection at a time, checks the peer's user, reads
 * a port number as text and replies with a descriptor. Handlers and server meet in the port store,
 * whose descriptor lookup runs under the module's lock when one was given. The destructor stops
 * and joins the thread before it closes the listener.
 */
#include "ifmx/ProxySocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ifmx/DatapathProxy.h"
#include "ifmx/LogMgr.h"
#include "pathroot/pathroot.h"

namespace Ifmx {

namespace {

constexpr uint32_t kProtoEsp = 50;
// Size of the response buffer that socketRequestInd allocates and socketAllocRespMsg frees.
constexpr unsigned int kAllocResponseLength = 8;

}  // namespace

// The module lock may be null, in which case serveOne looks descriptors up without locking. Root
// and the process's own effective user may connect. A peer has at least five seconds to send its
// request.
ProxySocket::ProxySocket(TunnelResolver resolver, std::mutex* moduleLock)
    : portUtils_(PortUtils::getInstance()),
      resolver_(std::move(resolver)),
      moduleLock_(moduleLock),
      allowedUsers_{0, geteuid()},
      requestTimeout_(pw::chrono::SystemClock::for_at_least(std::chrono::seconds(5))) {}

ProxySocket::~ProxySocket() {
  // Set before the shutdown, so that when accept fails the server thread already sees the stop and
  // leaves quietly instead of logging an error.
  stopping_ = true;
  int listener = listener_.load();
  if (listener >= 0) {
    ::shutdown(listener, SHUT_RDWR);  // ends a waiting accept
  }
  if (server_.joinable()) {
    server_.join();
  }
  // Closed only after the join. Closing earlier would free the descriptor number for reuse while
  // the thread might still call accept on it.
  if (listener_ >= 0) {
    ::close(listener_);
  }
}

// Reserves the requested ports, reports them to the peer and tells the datapath about them. The
// message goes out even when the reservation fails, with whatever the record then holds. Once the
// send is accepted, the response buffer belongs to socketAllocRespMsg.
void ProxySocket::socketRequestInd(const dfs_remote_socket_request_ind_msg_v01& request,
                                   ovmi_client_type client) {
  auto* response = new uint8_t[kAllocResponseLength]();
  auto record = std::make_unique<dfs_remote_socket_allocated_req_msg_v01>();
  std::memset(record.get(), 0, sizeof(*record));
  if (!portUtils_.reservePorts(request, *record)) {
    LogMgr::log(LogMgr::kError, __FILE__, __LINE__, "reserve port failed\n");
  }
  // Keeps the loops below inside the record's fixed socket array, whatever length it carries.
  uint32_t n = std::min(record->socket_list_len, DFS_MAX_REMOTE_SOCKETS_V01);
  ovmi_txn_handle txn = 0;
  int rc = ovmi_client_send_msg_async(client, OVMI_DFS_REMOTE_SOCKET_ALLOCATED_REQ_V01,
                                      record.get(), sizeof(*record), response, kAllocResponseLength,
                                      socketAllocRespMsg, nullptr, &txn);
  if (rc != 0) {
    // No answer will come: the ports go back at once and so does the buffer.
    delete[] response;
    for (uint32_t i = 0; i < n; ++i) {
      portUtils_.deletePortFromHash(record->socket_list[i].socket_handle);
    }
    return;
  }
  std::vector<dfs_request_socket_info_type_v01> list(n);
  LogMgr::log(LogMgr::kTrace, __FILE__, __LINE__, "[index] (ip_family) (xport_prot) (port_no)");
  for (uint32_t i = 0; i < n; ++i) {
    PortUtils::fillDfsSocket(list[i], record->socket_list[i].socket_handle);
    LogMgr::log(LogMgr::kTrace, __FILE__, __LINE__, "[%u] (%u) (%u) (%u)", i, list[i].ip_family,
                list[i].xport_prot, list[i].port_no);
  }
  // The first list holds sockets to add and the second those to remove; socketReleaseInd fills the
  // other pair.
  datapathProxyUpdateConfigInfo(list.data(), n, nullptr, 0);
  LogMgr::log(LogMgr::kTrace, __FILE__, __LINE__, "Allocated %u sockets for indentifier %u", n,
              static_cast<unsigned>(record->identifier));
}

void ProxySocket::socketAllocRespMsg(ovmi_client_type, unsigned int, void* resp, unsigned int,
                                     void*, ovmi_client_error_type) {
  // Takes over the buffer that socketRequestInd allocated with new[], hence the array form of
  // delete. The answer's content is not read.
  delete[] static_cast<uint8_t*>(resp);
}

void ProxySocket::socketReleaseInd(const dfs_remote_socket_release_ind_msg_v01& release) {
  if (release.socket_handles_valid == 0) {
    return;
  }
  uint32_t n = std::min(release.socket_handles_len, DFS_MAX_REMOTE_SOCKETS_V01);
  // Sized for the maximum, but only the first n entries are filled and passed on.
  std::vector<dfs_request_socket_info_type_v01> list(DFS_MAX_REMOTE_SOCKETS_V01);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t hash = release.socket_handles[i];
    PortUtils::fillDfsSocket(list[i], hash);
    uint32_t port = PortUtils::getPortFromHash(hash);
    IFMX_LOG(LogMgr::kTrace,
             "%s(): Processing OVMI_DFS_REMOTE_SOCKET_RELEASE_IND_V01 on hash %u port %u", hash,
             port);
    if (port == 0) {
      IFMX_LOG(LogMgr::kError, "%s(): Unable to get port for hash %u", hash);
    } else {
      uint16_t hostPort = list[i].port_no;
      if (portUtils_.isUdpEncapPort(hostPort)) {
        // The port number is in host order here, while removeConnectedUdpEncap expects network
        // order. On a little-endian machine 4500 (0x1194) is passed as 0x9411.
        removeConnectedUdpEncap(htons(hostPort));
      }
    }
    portUtils_.deletePortFromHash(hash);
  }
  if (n != 0) {
    datapathProxyUpdateConfigInfo(nullptr, 0, list.data(), n);
  }
}

// Switches UDP encapsulation for one socket. A handle that cannot be unpacked, or an option
// without the encapsulation field, changes nothing, and neither does a value other than 0 or 1.
void ProxySocket::socketOptionInd(const dfs_remote_socket_set_option_ind_msg_v01& option) {
  dfs_request_socket_info_type_v01 info{};
  bool valid = PortUtils::fillDfsSocket(info, option.socket_handle);
  IFMX_LOG(LogMgr::kTrace, "%s(): Installing rules for hash %u port %u", option.socket_handle,
           static_cast<unsigned>(info.port_no));
  if (!valid || option.is_udp_encaps_valid == 0) {
    return;
  }
  uint16_t port = htons(info.port_no);
  if (option.is_udp_encaps == 1) {
    // Switching on marks the port and then sets it to drop; switching off below clears the mark
    // and sets passthrough. A failed first call is logged and the second still runs.
    int rc = datapathProxySetUDPEncapPort(port);
    IFMX_LOG(LogMgr::kDebug, "%s(): datapathProxySetUDPEncapPort returns rc %d", rc);
    rc = datapathProxyActEncapPortDrop(port);
    IFMX_LOG(LogMgr::kDebug, "%s(): datapathProxyActEncapPortDrop returns rc %d", rc);
  } else if (option.is_udp_encaps == 0) {
    int rc = datapathProxyUnsetUDPEncapPort(port);
    IFMX_LOG(LogMgr::kDebug, "%s(): datapathProxyUnsetUDPEncapPort returns rc %d", rc);
    rc = datapathProxyActEncapPortPassthrough(port);
    IFMX_LOG(LogMgr::kDebug, "%s(): datapathProxyActEncapPortPassthrough returns rc %d", rc);
  }
}

void ProxySocket::updateDfsReverseIpTransportFilters(uint8_t rulesValid, uint32_t ruleCount,
                                                     const dfs_filter_rule_type_v01* rules,
                                                     uint32_t action) {
  if (rulesValid == 0 || rules == nullptr) {
    IFMX_LOG(LogMgr::kError, "%s(): No filters present in this indication");
    return;
  }
  uint32_t n = std::min(ruleCount, DFS_MAX_REMOTE_SOCKETS_V01);
  for (uint32_t i = 0; i < n; ++i) {
    const dfs_filter_rule_type_v01& rule = rules[i];
    // Only ESP rules that carry an SPI can be turned into a datapath entry; others are passed over
    // without a log line.
    if (rule.xport_info.xport_protocol != kProtoEsp ||
        (rule.xport_info.esp_info.field_mask & DFS_ESP_FILTER_MASK_SPI_V01) == 0) {
      continue;
    }
    dfs_ipsec_info_type_v01 info{1, 0, rule.xport_info.esp_info.spi, 0};
    int family = rule.ip_info.ip_version == 4 ? AF_INET : AF_INET6;
    uint32_t spi = info.spi;
    // Used for the log only, which shows both byte orders: SPI 0x01020304 appears as
    // 16909060:67305985. The datapath gets the value as it came.
    uint32_t swapped = __builtin_bswap32(spi);
    if (action == DFS_REVERSE_IP_TRANSPORT_FILTERS_ADDED_V01) {
      if (datapathProxyAddIPSecInfo(&info, family) == 0) {
        IFMX_LOG(LogMgr::kTrace, "%s(): datapathProxyAddIPSecInfo passed for spi %u:%u", spi,
                 swapped);
      } else {
        IFMX_LOG(LogMgr::kError, "%s(): datapathProxyAddIPSecInfo failed for spi %u:%u", spi,
                 swapped);
      }
    } else if (action == DFS_REVERSE_IP_TRANSPORT_FILTERS_DELETED_V01) {
      if (datapathProxyDelIPSecInfo(&info, family) == 0) {
        IFMX_LOG(LogMgr::kTrace, "%s(): datapathProxyDelIPSecInfo passed for spi %u:%u", spi,
                 swapped);
      } else {
        IFMX_LOG(LogMgr::kError, "%s(): datapathProxyDelIPSecInfo failed for spi %u:%u", spi,
                 swapped);
      }
    } else {
      IFMX_LOG(LogMgr::kError, "%s(): Unknown action %u", action);
    }
  }
}

// The port arrives in network order; the store is keyed in host order and the datapath calls take
// it unchanged. A refused store entry or a failed datapath call is logged, and the steps after it
// still run. Unlike socketOptionInd, which sets a newly encapsulated port to drop, this one sets
// passthrough.
bool ProxySocket::addConnectedUdpEncap(int32_t, int family, uint16_t port, const std::string& local,
                                       const std::string& remote) {
  uint16_t hostPort = ntohs(port);
  if (!portUtils_.addUdpEncapPort(hostPort, local, remote, family).second) {
    IFMX_LOG(LogMgr::kError, "%s(): Failed to add udp encap port %u in store", hostPort);
  }
  int rc = datapathProxySetUDPEncapPort(port);
  IFMX_LOG(LogMgr::kDebug, "%s(): datapathProxySetUDPEncapPort returns %d for port %u", rc,
           hostPort);
  rc = datapathProxyActEncapPortPassthrough(port);
  IFMX_LOG(LogMgr::kDebug, "%s(): datapathProxyActEncapPortPassthrough returns %d", rc);
  return true;
}

bool ProxySocket::removeConnectedUdpEncap(uint16_t port) {
  int rc = datapathProxyUnsetUDPEncapPort(port);
  IFMX_LOG(LogMgr::kDebug, "%s(): datapathProxyUnsetUDPEncapPort returns rc %d", rc);
  rc = datapathProxyActEncapPortPassthrough(port);
  IFMX_LOG(LogMgr::kDebug, "%s(): datapathProxyActEncapPortPassthrough returns rc %d", rc);
  portUtils_.deleteUdpEncapPort(ntohs(port));
  return true;
}

std::pair<std::unique_ptr<dfs_request_socket_info_type_v01[]>, uint32_t>
ProxySocket::convertPortsToDfsSockets() {
  return portUtils_.convertPortsToDfsSockets();
}

// Each port is tried on its own, so failing to get the first does not keep the second from being
// reserved.
void ProxySocket::reserveWellKnownPorts() {
  IFMX_LOG(LogMgr::kTrace, "%s(): Reserving port 5060 and 7275");
  if (!portUtils_.reservePort(5060)) {
    IFMX_LOG(LogMgr::kError, "%s(): Unable to reserver port 5060");
  }
  if (!portUtils_.reservePort(7275)) {
    IFMX_LOG(LogMgr::kError, "%s(): Unable to reserver port 7275");
  }
}

bool ProxySocket::deleteAllPorts() { return portUtils_.deleteAllPorts(); }

// Fills the port store again from the tuples the kernel still holds. If they cannot be read, the
// store is left as it is.
void ProxySocket::restorePorts() {
  std::vector<dfs_request_socket_info_type_v01> list(restoreCapacity_);
  DatapathProxyTuples got =
      datapathProxyGetPortTuples(list.data(), static_cast<uint16_t>(restoreCapacity_));
  if (got.error != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): Unable to get port information from kernel");
    return;
  }
  for (uint16_t i = 0; i < got.count; ++i) {
    bool result = portUtils_.addPortFromKernel(list[i]);
    IFMX_LOG(LogMgr::kDebug, "%s(): Adding port %u ip %u xport %u port_no %u - result %u",
             static_cast<unsigned>(i), list[i].ip_family, list[i].xport_prot,
             static_cast<unsigned>(list[i].port_no), result ? 1u : 0u);
  }
}

void ProxySocket::spawnInterfaceServer() {
  // A thread stays joinable until it is joined, even after its function has returned. A repeated
  // call therefore starts nothing, also when the first server gave up during set-up.
  if (!server_.joinable()) {
    server_ = std::thread([this] { interfaceServer(); });
  }
}

// Returns once set-up has ended, which includes ending in failure, so a return does not prove that
// the socket is listening. Without a server thread it returns at once.
void ProxySocket::awaitServerSetUp() {
  if (!server_.joinable()) {
    return;
  }
  std::unique_lock<std::mutex> lock(setUpMutex_);
  // The predicate covers a server that finished before this wait began; its notification would
  // otherwise be missed.
  setUpDone_.wait(lock, [this] { return setUp_; });
}

void ProxySocket::interfaceServer() {
  // Set up, whichever way this returns or goes on to serve.
  struct SetUpMark {
    ProxySocket* socket;
    bool marked = false;
    void operator()() {
      if (marked) {
        return;
      }
      marked = true;
      std::lock_guard<std::mutex> lock(socket->setUpMutex_);
      socket->setUp_ = true;
      socket->setUpDone_.notify_all();
    }
    // Covers every early return below. Without it a failed socket, bind or listen would leave
    // awaitServerSetUp waiting forever.
    ~SetUpMark() { (*this)(); }
  } setUp{this};
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    int e = errno;
    IFMX_LOG(LogMgr::kError, "%s(): Opening unix socket failed with error - %d %s", e, strerror(e));
    return;
  }
  // Known before anything can wait on it, so that stopping can end the wait.
  listener_ = listener;
  // A stop that came before the store above found no listener to shut down, so it is noticed here.
  // The descriptor stays in listener_ for the destructor to close after the join.
  if (stopping_) {
    return;
  }
  const std::string path = vek::pathroot::Resolve(interfaceSocketPath_);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  // Equality is refused too, because the terminating zero needs a place: with Linux's 108-byte
  // sun_path the longest path that fits has 107 characters.
  if (path.size() >= sizeof(address.sun_path)) {
    IFMX_LOG(LogMgr::kError, "%s(): Unix socket path truncated");
    // Cleared before the close, so that the destructor does not close the same number a second
    // time. The failure branches below do likewise.
    listener_ = -1;
    ::close(listener);
    return;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  // The unlink above removes a socket file left by an earlier run, over which bind would fail with
  // EADDRINUSE.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    int e = errno;
    IFMX_LOG(LogMgr::kError, "%s(): Binding unix socket failed with error - %d %s", e, strerror(e));
    listener_ = -1;
    ::close(listener);
    return;
  }
  // Done between bind and listen: connections are refused until listen, so nobody gets in under
  // the mode that the umask happened to give.
  if (::chmod(path.c_str(), 0660) != 0) {
    int e = errno;
    IFMX_LOG(LogMgr::kError, "%s(): Changing unix socket permission failed with error - %d %s", e,
             strerror(e));
    listener_ = -1;
    ::close(listener);
    return;
  }
  if (::listen(listener, listenBacklog_) != 0) {
    int e = errno;
    IFMX_LOG(LogMgr::kError, "%s(): Listening on unix socket failed with error - %d %s", e,
             strerror(e));
    listener_ = -1;
    ::close(listener);
    return;
  }
  IFMX_LOG(LogMgr::kTrace, "%s(): Created listener, waiting for incoming connections");
  // Marked only now, so a waiter released after a successful set-up can connect at once; the
  // backlog holds it until accept. Waiting for the destructor instead would block waiters for as
  // long as the server runs.
  setUp();
  interfaceTransact(listener);
}

void ProxySocket::interfaceTransact(int listener) {
  while (!stopping_) {
    serveOne(listener);
  }
}

// Asks the kernel for the peer's credentials, so nothing the peer sends can influence the answer.
// If they cannot be read, the peer is refused.
bool ProxySocket::peerAllowed(int connection) {
  struct ucred peer {};
  socklen_t length = sizeof(peer);
  if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    int e = errno;
    IFMX_LOG(LogMgr::kError, "%s(): Reading peer credentials failed with error - %d %s", e,
             strerror(e));
    return false;
  }
  if (std::find(allowedUsers_.begin(), allowedUsers_.end(), peer.uid) == allowedUsers_.end()) {
    IFMX_LOG(LogMgr::kError, "%s(): Refusing peer pid %d uid %u", static_cast<int>(peer.pid),
             static_cast<unsigned>(peer.uid));
    return false;
  }
  return true;
}

// Returns the byte count, 0 when the peer closed without sending, or -1 with errno set. The buffer
// must hold requestLength_ bytes. One recv is taken as the whole request.
ssize_t ProxySocket::receiveRequest(int connection, char* buffer) {
  const auto deadline = pw::chrono::SystemClock::now() + requestTimeout_;
  for (;;) {
    struct pollfd p {
      connection, POLLIN, 0
    };
    // Waits in slices of 10 ms, so a stop is noticed soon and a silent peer cannot delay the
    // destructor's join for the full timeout.
    int ready = ::poll(&p, 1, 10);
    if (ready > 0) {
      return ::recv(connection, buffer, requestLength_, 0);
    }
    if (ready < 0 && errno != EINTR) {
      return -1;
    }
    if (stopping_ || pw::chrono::SystemClock::now() >= deadline) {
      // poll leaves errno alone when it merely times out, and the caller logs errno as the reason.
      errno = ETIMEDOUT;
      return -1;
    }
  }
}

// Handles one connection from accept to close. Whatever goes wrong after accept, the peer gets no
// descriptor and just sees the connection close.
void ProxySocket::serveOne(int listener) {
  int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0 && stopping_) {
    return;
  }
  if (connection < 0) {
    int e = errno;
    IFMX_LOG(LogMgr::kError, "%s(): Accepting connection on unix sock failed with error - %d %s", e,
             strerror(e));
    return;
  }
  // The request's at most six bytes and their terminating zero.
  char request[kRequestLength + 1] = {};
  if (peerAllowed(connection)) {
    ssize_t got = receiveRequest(connection, request);
    if (got < 0) {
      int e = errno;
      IFMX_LOG(LogMgr::kError, "%s(): Receiving message on unix socket failed with error - %d %s",
               e, strerror(e));
    } else {
      IFMX_LOG(LogMgr::kTrace, "%s(): Input string [%zd bytes] %s", got, request);
      // strtoul reports overflow through errno but never clears it, so an older error would look
      // like a bad number.
      errno = 0;
      char* end = nullptr;
      // Base 0 takes decimal, hex and octal: "4500" and "0x1194" name the same port, while "010"
      // means 8. Parsing stops at the first other character, so a trailing newline does no harm.
      unsigned long value = std::strtoul(request, &end, 0);
      // An empty request leaves end at the start and is refused. 65535 is the largest value
      // accepted, and "-1" wraps to a huge number and fails the range check.
      if (errno != 0 || end == request || value >= 65536) {
        int e = errno;
        IFMX_LOG(LogMgr::kError, "%s(): Error occured when converting port string %s - %d %s",
                 request, e, strerror(e));
      } else {
        uint16_t port = static_cast<uint16_t>(value);
        // Called before the module lock is taken, so the resolver may lock that non-recursive
        // mutex itself. It wants the port in network order, while the store lookup below takes
        // host order.
        auto [local, remote, found] = resolver_(kIwlanS2b, htons(port));
        if (!found) {
          IFMX_LOG(LogMgr::kError, "%s(): Could not get src/dst for tech %d for port %d", kIwlanS2b,
                   static_cast<int>(port));
        } else {
          // Stays negative when the store has no descriptor or duplicating it fails; both end in
          // the error log below.
          int copy = -1;
          {
            std::unique_lock<std::mutex> lock;
            if (moduleLock_ != nullptr) {
              lock = std::unique_lock<std::mutex>(*moduleLock_);
            }
            auto [fd, ok] = portUtils_.getUdpEncapFdFromPortAddr(port, local, remote);
            // The module may close its socket once the lock is let go.
            copy = ok ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
          }
          if (copy >= 0) {
            // Sent after the lock is released, so a slow peer does not hold up the module.
            interfaceSendFd(connection, copy);
            ::close(copy);
          } else {
            IFMX_LOG(
                LogMgr::kError,
                "%s(): invalid port fd for encap socket %d tunnelLocalAddr %s tunnelDestAddr %s",
                copy, local.c_str(), remote.c_str());
          }
        }
      }
    }
  }
  ::close(connection);
}

// Passes the descriptor as SCM_RIGHTS ancillary data. The kernel gives the receiver its own
// descriptor for the same socket, so the caller still owns fd and closes it.
void ProxySocket::interfaceSendFd(int connection, int fd) {
  // On a Linux stream socket, ancillary data needs at least one byte of ordinary data to travel
  // with; the reply's zero bytes serve for that.
  char data[kReplyBytes] = {};
  struct iovec iov {
    data, sizeof(data)
  };
  // CMSG_SPACE counts the trailing padding and CMSG_LEN below does not: on 64-bit Linux a 4-byte
  // int gives 24 and 20. The alignment is needed because the buffer is accessed as a cmsghdr.
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  struct msghdr msg {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
  // With MSG_NOSIGNAL a peer that has already gone yields EPIPE here, rather than a SIGPIPE that
  // would by default end the whole process.
  if (::sendmsg(connection, &msg, MSG_NOSIGNAL) < 0) {
    int e = errno;
    IFMX_LOG(LogMgr::kError, "%s(): sendmsg on unix sock failed with error - %d %s", e,
             strerror(e));
    return;
  }
  IFMX_LOG(LogMgr::kTrace, "%s(): Successfully transfered encap socket fd %d", fd);
}

}  // namespace Ifmx
