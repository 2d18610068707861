#include "ifmx/PortUtils.h"

#include <arpa/inet.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ifmx/LogMgr.h"

namespace Ifmx {

namespace {

constexpr uint16_t kDefaultMin = 1025;
constexpr uint16_t kDefaultMax = 65535;

uint32_t familyCodeOf(SocketStore::PortTypes kind) {
  return kind == SocketStore::UDP_V4 || kind == SocketStore::TCP_V4 ? DFS_IP_FAMILY_IPV4_V01
                                                                    : DFS_IP_FAMILY_IPV6_V01;
}

uint32_t transportOf(SocketStore::PortTypes kind) {
  return kind == SocketStore::TCP_V4 || kind == SocketStore::TCP_V6 ? PortUtils::kTransportTcp
                                                                    : PortUtils::kTransportUdp;
}

bool isKind(uint8_t kind) {
  return kind == SocketStore::UDP_V4 || kind == SocketStore::UDP_V6 ||
         kind == SocketStore::TCP_V4 || kind == SocketStore::TCP_V6;
}

}  // namespace

PortUtils& PortUtils::getInstance() {
  static PortUtils utils;
  return utils;
}

uint16_t PortUtils::draw(uint16_t min, uint16_t max) {
  if (max <= min) {
    return min;  // a range of one port
  }
  uint32_t r = 0;
  while (getrandom(&r, sizeof(r), 0) != static_cast<ssize_t>(sizeof(r))) {
    if (errno != EINTR) {
      r = 0;
      break;
    }
  }
  return static_cast<uint16_t>(min + r % static_cast<uint32_t>(max - min));
}

PortUtils::PortRange PortUtils::computePortRange(uint16_t min, uint16_t max) {
  uint16_t lo = min == 0 ? kDefaultMin : min;
  uint16_t hi = max == 0 ? kDefaultMax : max;
  if (min != 0 && max != 0 && min > max) {
    return {0, 0, false};
  }
  if (lo > hi) {
    // A maximum below the default minimum leaves no port to choose.
    return {0, 0, false};
  }
  return {lo, hi, true};
}

uint32_t PortUtils::getSocketCountByPortProperty(uint32_t property, uint32_t family,
                                                 uint32_t transport) {
  bool single = family == AF_INET || family == AF_INET6;
  bool both = family == 0;
  if (!single && !both) {
    return 0;
  }
  switch (property) {
    case DFS_PORT_PROPERTY_ADJACENT_V01: {
      uint32_t n = single ? 2 : 4;
      return transport == kTransportBoth ? 2 * n : n;
    }
    case DFS_PORT_PROPERTY_SYMMETRIC_V01:
      return single ? 2 : 4;
    default:
      return 1;
  }
}

bool PortUtils::getEvenOddPorts(uint16_t min, uint16_t max, uint16_t port, uint16_t& first,
                                uint16_t& second) {
  if (port == 65535) {
    return false;
  }
  if (port != 0) {
    if (port >= max) {
      return false;
    }
    first = port;
    second = static_cast<uint16_t>(port + 1);
    return true;
  }
  for (int i = 0; i < kMaxDraws; ++i) {
    uint32_t c = draw(min, max);
    if ((c & 1u) != 0) {
      if (c >= 65535 || c >= max) {
        continue;
      }
      ++c;
    }
    if (c + 1 <= max) {
      first = static_cast<uint16_t>(c);
      second = static_cast<uint16_t>(c + 1);
      return true;
    }
  }
  return false;
}

std::pair<uint16_t, bool> PortUtils::getSymmetricPort(uint16_t min, uint16_t max, uint16_t port) {
  if (port != 0) {
    return {port, port <= max};
  }
  for (int i = 0; i < kMaxDraws; ++i) {
    uint16_t p = draw(min, max);
    if (p <= max) {
      return {p, true};
    }
  }
  return {0, false};
}

uint16_t PortUtils::getRandomPort(uint16_t min, uint16_t max, uint16_t port) {
  return port != 0 ? port : draw(min, max);
}

int PortUtils::setSockaddrStorage(struct sockaddr_in& v4, struct sockaddr_in6& v6,
                                  uint32_t familyCode, uint16_t port) {
  if (familyCode == DFS_IP_FAMILY_IPV4_V01) {
    std::memset(&v4, 0, sizeof(v4));
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    return AF_INET;
  }
  std::memset(&v6, 0, sizeof(v6));
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  v6.sin6_addr = in6addr_any;
  return AF_INET6;
}

SocketStore::PortTypes PortUtils::castToPortType(int family, int socketType) {
  if (family == AF_INET6 || family == 0) {
    return socketType == SOCK_STREAM ? SocketStore::TCP_V6 : SocketStore::UDP_V6;
  }
  return socketType == SOCK_STREAM ? SocketStore::TCP_V4 : SocketStore::UDP_V4;
}

std::pair<std::string, bool> PortUtils::getSockName(int fd) {
  struct sockaddr_storage address {};
  socklen_t length = sizeof(address);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return {std::to_string(address.ss_family), false};
  }
  if (address.ss_family == AF_INET) {
    return {std::to_string(ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)), true};
  }
  if (address.ss_family == AF_INET6) {
    return {std::to_string(ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)), true};
  }
  return {std::to_string(address.ss_family), false};
}

std::pair<uint32_t, bool> PortUtils::bindSocket(const struct sockaddr* address, socklen_t length,
                                                int socketType, uint16_t port) {
  int family = address->sa_family == AF_INET ? AF_INET : AF_INET6;
  SocketStore::PortTypes kind = castToPortType(address->sa_family, socketType);
  if (store().findPort(port)) {
    if (store().findPort(port, kind)) {
      LogMgr::log(LogMgr::kInfo, __FILE__, __LINE__,
                  "Matching port exists for socket family %u type %u port %u",
                  static_cast<unsigned>(family), static_cast<unsigned>(socketType), port);
      return {0, false};
    }
    if (!store().addPort(port, kind)) {
      return {0, false};
    }
    return {SocketStore::getHashFromPort(port, kind), true};
  }
  int fd = ::socket(family, socketType | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return {0, false};
  }
  if (family == AF_INET6) {
    int one = 1;
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one)) != 0) {
      ::close(fd);
      return {0, false};
    }
  }
  if (::bind(fd, address, length) != 0) {
    int e = errno;
    LogMgr::log(LogMgr::kError, __FILE__, __LINE__, "Bind failed for port %u fd %d - error %d %s",
                port, fd, e, strerror(e));
    ::close(fd);
    return {0, false};
  }
  bool held = store().addPort(port, kind);
  ::close(fd);
  if (!held) {
    return {0, false};
  }
  return {SocketStore::getHashFromPort(port, kind), true};
}

std::pair<uint32_t, bool> PortUtils::bindOne(uint32_t familyCode, uint32_t transport,
                                             uint16_t port) {
  struct sockaddr_in v4 {};
  struct sockaddr_in6 v6 {};
  int family = setSockaddrStorage(v4, v6, familyCode, port);
  int type = transport == kTransportTcp ? SOCK_STREAM : SOCK_DGRAM;
  if (family == AF_INET) {
    return bindSocket(reinterpret_cast<sockaddr*>(&v4), sizeof(v4), type, port);
  }
  return bindSocket(reinterpret_cast<sockaddr*>(&v6), sizeof(v6), type, port);
}

void PortUtils::writeEntry(dfs_remote_socket_allocated_req_msg_v01& response, uint32_t index,
                           uint32_t hash, uint32_t familyCode, uint32_t transport, uint16_t port) {
  dfs_allocated_socket_info_type_v01& e = response.socket_list[index];
  e.status = DFS_REMOTE_SOCKET_ALLOC_SUCCESS_V01;
  e.socket_handle = hash;
  e.socket_info.ip_family = familyCode;
  e.socket_info.xport_prot = transport;
  e.socket_info.port_no = port;
}

void PortUtils::unwind(dfs_remote_socket_allocated_req_msg_v01& response, uint32_t from,
                       uint32_t& index) {
  while (index > from) {
    --index;
    dfs_allocated_socket_info_type_v01& e = response.socket_list[index];
    store().deletePort(e.socket_handle);
    uint8_t flag = e.is_ephemeral;
    std::memset(&e, 0, sizeof(e));
    e.is_ephemeral = flag;
  }
}

bool PortUtils::bindRandomSocketOperation(const PortParams& params,
                                          dfs_remote_socket_allocated_req_msg_v01& response,
                                          uint32_t index, uint32_t familyCode, uint32_t transport) {
  int attempts = params.port != 0 ? 1 : kMaxDraws;
  for (int i = 0; i < attempts; ++i) {
    uint16_t port = getRandomPort(params.min, params.max, params.port);
    auto [hash, ok] = bindOne(familyCode, transport, port);
    if (ok) {
      writeEntry(response, index, hash, familyCode, transport, port);
      return true;
    }
  }
  return false;
}

bool PortUtils::bindAdjacentSocketOperation(const PortParams& params,
                                            dfs_remote_socket_allocated_req_msg_v01& response,
                                            uint32_t index, AllocatedPort& allocated,
                                            uint32_t familyCode, uint32_t transport) {
  uint16_t first = 0;
  uint16_t second = 0;
  if (!getEvenOddPorts(params.min, params.max, params.port, first, second)) {
    return false;
  }
  auto [firstHash, firstOk] = bindOne(familyCode, transport, first);
  if (!firstOk) {
    return false;
  }
  auto [secondHash, secondOk] = bindOne(familyCode, transport, second);
  if (!secondOk) {
    store().deletePort(firstHash);
    return false;
  }
  writeEntry(response, index, firstHash, familyCode, transport, first);
  writeEntry(response, index + 1, secondHash, familyCode, transport, second);
  // Reported as (first port, first hash, second port, second hash).
  allocated.tcp4Port = first;
  allocated.tcp6Port = second;
  allocated.tcp4Hash = firstHash;
  allocated.tcp6Hash = secondHash;
  return true;
}

bool PortUtils::bindSymmetricSocketOperation(const PortParams& params,
                                             dfs_remote_socket_allocated_req_msg_v01& response,
                                             uint32_t index, AllocatedPort& allocated,
                                             uint32_t familyCode, uint32_t transport) {
  auto [hash, ok] = bindOne(familyCode, transport, params.port);
  if (!ok) {
    return false;
  }
  writeEntry(response, index, hash, familyCode, transport, params.port);
  bool v4 = familyCode == DFS_IP_FAMILY_IPV4_V01;
  if (transport == kTransportTcp) {
    (v4 ? allocated.tcp4Port : allocated.tcp6Port) = params.port;
    (v4 ? allocated.tcp4Hash : allocated.tcp6Hash) = hash;
  } else {
    (v4 ? allocated.udp4Port : allocated.udp6Port) = params.port;
    (v4 ? allocated.udp4Hash : allocated.udp6Hash) = hash;
  }
  return true;
}

bool PortUtils::bindSocketOperation(uint32_t property, const PortParams& params,
                                    dfs_remote_socket_allocated_req_msg_v01& response,
                                    uint32_t& index, AllocatedPort& allocated, uint32_t familyCode,
                                    uint32_t transport) {
  switch (property) {
    case DFS_PORT_PROPERTY_DEFAULT_V01:
      if (!bindRandomSocketOperation(params, response, index, familyCode, transport)) {
        return false;
      }
      index += 1;
      return true;
    case DFS_PORT_PROPERTY_ADJACENT_V01: {
      int attempts = params.port != 0 ? 1 : kMaxDraws;
      for (int i = 0; i < attempts; ++i) {
        if (bindAdjacentSocketOperation(params, response, index, allocated, familyCode,
                                        transport)) {
          index += 2;
          return true;
        }
      }
      return false;
    }
    case DFS_PORT_PROPERTY_SYMMETRIC_V01:
      if (!bindSymmetricSocketOperation(params, response, index, allocated, familyCode,
                                        transport)) {
        return false;
      }
      index += 1;
      return true;
    default:
      return false;
  }
}

bool PortUtils::bindTcpUdpSocket(uint32_t property, const PortParams& params,
                                 dfs_remote_socket_allocated_req_msg_v01& response, uint32_t& index,
                                 AllocatedPort& allocated, uint32_t familyCode) {
  if (params.transport != kTransportBoth) {
    return false;
  }
  uint32_t start = index;
  uint32_t pairProperty =
      property == DFS_PORT_PROPERTY_SYMMETRIC_V01 ? property : DFS_PORT_PROPERTY_ADJACENT_V01;
  if (!bindSocketOperation(pairProperty, params, response, index, allocated, familyCode,
                           kTransportTcp)) {
    return false;
  }
  if (!bindSocketOperation(pairProperty, params, response, index, allocated, familyCode,
                           kTransportUdp)) {
    unwind(response, start, index);
    return false;
  }
  return true;
}

bool PortUtils::bindDefaultPorts(const PortParams& params, uint32_t property,
                                 dfs_remote_socket_allocated_req_msg_v01& response,
                                 uint32_t& index) {
  AllocatedPort allocated{};
  uint32_t codes[2];
  int n = 0;
  if (params.family == AF_INET || params.family == 0) {
    codes[n++] = DFS_IP_FAMILY_IPV4_V01;
  }
  if (params.family == AF_INET6 || params.family == 0) {
    codes[n++] = DFS_IP_FAMILY_IPV6_V01;
  }
  for (int i = 0; i < n; ++i) {
    bool ok = false;
    if (params.transport == kTransportTcp || params.transport == kTransportUdp) {
      ok = bindSocketOperation(property, params, response, index, allocated, codes[i],
                               params.transport);
    } else if (params.transport == kTransportBoth) {
      ok = bindTcpUdpSocket(property, params, response, index, allocated, codes[i]);
    }
    if (!ok) {
      return false;
    }
  }
  return true;
}

bool PortUtils::bindAdjacentPorts(const PortParams& params,
                                  dfs_remote_socket_allocated_req_msg_v01& response,
                                  uint32_t& index) {
  if ((params.port & 1u) != 0) {
    return false;
  }
  if (params.transport != kTransportTcp && params.transport != kTransportUdp &&
      params.transport != kTransportBoth) {
    return false;
  }
  return bindDefaultPorts(params, DFS_PORT_PROPERTY_ADJACENT_V01, response, index);
}

bool PortUtils::bindSymmetricPorts(const PortParams& params,
                                   dfs_remote_socket_allocated_req_msg_v01& response,
                                   uint32_t& index) {
  if (params.transport != kTransportBoth) {
    return false;
  }
  uint32_t start = index;
  for (int attempt = 0; attempt < kMaxDraws; ++attempt) {
    PortParams p = params;
    if (params.port != 0) {
      if (params.port > params.max) {
        return false;
      }
    } else {
      p.port = draw(params.min, params.max);
    }
    AllocatedPort allocated{};
    bool ok = false;
    if (params.family == AF_INET || params.family == AF_INET6) {
      ok = bindTcpUdpSocket(
          DFS_PORT_PROPERTY_SYMMETRIC_V01, p, response, index, allocated,
          params.family == AF_INET ? DFS_IP_FAMILY_IPV4_V01 : DFS_IP_FAMILY_IPV6_V01);
    } else {
      ok = bindTcpUdpSocket(DFS_PORT_PROPERTY_SYMMETRIC_V01, p, response, index, allocated,
                            DFS_IP_FAMILY_IPV4_V01);
      if (ok && !bindTcpUdpSocket(DFS_PORT_PROPERTY_SYMMETRIC_V01, p, response, index, allocated,
                                  DFS_IP_FAMILY_IPV6_V01)) {
        unwind(response, start, index);
        ok = false;
      }
    }
    if (ok) {
      return true;
    }
    if (params.port != 0) {
      return false;
    }
  }
  return false;
}

bool PortUtils::reservePorts(const dfs_remote_socket_request_ind_msg_v01& request,
                             dfs_remote_socket_allocated_req_msg_v01& response) {
  std::memset(&response, 0, sizeof(response));
  if (request.identifier_valid != 0) {
    response.identifier_valid = 1;
    response.identifier = request.identifier;
  }
  uint16_t min = kDefaultMin;
  uint16_t max = kDefaultMax;
  uint32_t property = DFS_PORT_PROPERTY_DEFAULT_V01;
  bool result = false;
  if (request.port_range_valid != 0) {
    PortRange range = computePortRange(request.port_range.min_port, request.port_range.max_port);
    if (!range.valid) {
      IFMX_LOG(LogMgr::kError, "%s(): invalid port range %u-%u", request.port_range.min_port,
               request.port_range.max_port);
      return false;
    }
    min = range.min;
    max = range.max;
    property = request.port_range.port_property;
    result = true;
  }
  uint32_t count = request.socket_info_len < DFS_MAX_REMOTE_SOCKETS_V01
                       ? request.socket_info_len
                       : DFS_MAX_REMOTE_SOCKETS_V01;
  uint32_t index = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const dfs_request_socket_info_type_v01& info = request.socket_info[i];
    uint32_t family;
    if (info.ip_family == DFS_IP_FAMILY_IPV4_V01) {
      family = AF_INET;
    } else if (info.ip_family == DFS_IP_FAMILY_IPV6_V01) {
      family = AF_INET6;
    } else if (info.ip_family == DFS_IP_FAMILY_IPV4V6_V01) {
      family = 0;
    } else {
      continue;
    }
    PortParams params{info.port_no, min, max, info.xport_prot, family};
    uint32_t slots = getSocketCountByPortProperty(property, family, info.xport_prot);
    if (index + slots > DFS_MAX_REMOTE_SOCKETS_V01) {
      // Its entries would not fit into the answer.
      IFMX_LOG(LogMgr::kError, "%s(): no room for socket %u", i);
      result = false;
      continue;
    }
    for (uint32_t s = 0; s < slots; ++s) {
      std::memset(&response.socket_list[index + s], 0, sizeof(response.socket_list[0]));
      response.socket_list[index + s].is_ephemeral = info.port_no == 0 ? 1 : 0;
    }
    uint32_t start = index;
    if (property == DFS_PORT_PROPERTY_SYMMETRIC_V01) {
      result = bindSymmetricPorts(params, response, index);
    } else if (property == DFS_PORT_PROPERTY_ADJACENT_V01) {
      result = bindAdjacentPorts(params, response, index);
    } else {
      result = bindDefaultPorts(params, property, response, index);
    }
    if (!result) {
      for (uint32_t e = start; e < index; ++e) {
        store().deletePort(response.socket_list[e].socket_handle);
        response.socket_list[e].status = DFS_REMOTE_SOCKET_ALLOC_FAILURE_V01;
      }
    }
  }
  response.socket_list_len = index;
  return result;
}

bool PortUtils::reservePort(uint16_t port) {
  const SocketStore::PortTypes kinds[] = {SocketStore::UDP_V4, SocketStore::UDP_V6,
                                          SocketStore::TCP_V4, SocketStore::TCP_V6};
  for (size_t i = 0; i < 4; ++i) {
    if (!store().addPort(port, kinds[i])) {
      for (size_t j = 0; j < i; ++j) {
        store().deletePort(port, kinds[j]);
      }
      return false;
    }
  }
  return true;
}

void PortUtils::unReservePort(uint16_t port) {
  for (SocketStore::PortTypes kind :
       {SocketStore::UDP_V4, SocketStore::UDP_V6, SocketStore::TCP_V4, SocketStore::TCP_V6}) {
    store().deletePort(port, kind);
  }
}

bool PortUtils::addPortFromKernel(const dfs_request_socket_info_type_v01& info) {
  SocketStore::PortTypes kind;
  if (info.ip_family == DFS_IP_FAMILY_IPV4_V01) {
    kind = info.xport_prot == kTransportTcp ? SocketStore::TCP_V4 : SocketStore::UDP_V4;
  } else {
    kind = info.xport_prot == kTransportTcp ? SocketStore::TCP_V6 : SocketStore::UDP_V6;
  }
  return store().addPort(info.port_no, kind);
}

bool PortUtils::fillDfsSocket(dfs_request_socket_info_type_v01& info, uint32_t hash) {
  SocketStore::PortFromHash p = SocketStore::getPortFromHash(hash);
  if (!p.valid) {
    return false;
  }
  info.ip_family = familyCodeOf(p.kind);
  info.xport_prot = transportOf(p.kind);
  info.port_no = p.port;
  return true;
}

void PortUtils::fillDfsSocketInfo(uint16_t port, uint8_t kind, uint32_t index, void* array) {
  if (!isKind(kind)) {
    return;
  }
  auto* entries = static_cast<dfs_request_socket_info_type_v01*>(array);
  auto k = static_cast<SocketStore::PortTypes>(kind);
  entries[index].ip_family = familyCodeOf(k);
  entries[index].xport_prot = transportOf(k);
  entries[index].port_no = port;
}

std::pair<std::unique_ptr<dfs_request_socket_info_type_v01[]>, uint32_t>
PortUtils::convertPortsToDfsSockets() {
  uint32_t total = store().totalPorts();
  if (total == 0) {
    return {nullptr, 0};
  }
  std::unique_ptr<dfs_request_socket_info_type_v01[]> array(
      new dfs_request_socket_info_type_v01[total]());
  uint32_t count = store().iterateAllPorts(array.get(), fillDfsSocketInfo);
  return {std::move(array), count};
}

uint32_t PortUtils::getPortFromHash(uint32_t hash) {
  SocketStore::PortFromHash p = SocketStore::getPortFromHash(hash);
  return p.valid ? SocketStore::kHashBase + p.port : 0;
}

void PortUtils::deletePortFromHash(uint32_t hash) { store().deletePort(hash); }

std::pair<int, bool> PortUtils::addUdpEncapPort(uint16_t port, const std::string& source,
                                                const std::string& destination, int family) {
  auto result = store().addUdpEncapSock(port, source, destination, family);
  if (!result.second) {
    return result;
  }
  if (!getSockName(result.first).second) {
    store().deleteUdpEncapSock(port);
    return {-1, false};
  }
  return result;
}

void PortUtils::deleteUdpEncapPort(uint16_t port) { store().deleteUdpEncapSock(port); }

std::pair<int, bool> PortUtils::getUdpEncapFdFromPort(uint16_t port) {
  return store().getFdFromPort(port);
}

std::pair<int, bool> PortUtils::getUdpEncapFdFromPortAddr(uint16_t port, const std::string& source,
                                                          const std::string& destination) {
  return store().getFdFromPortAddr(port, source, destination);
}

bool PortUtils::isUdpEncapPort(uint16_t port) { return store().isUdpEncapPort(port); }

bool PortUtils::deleteAllPorts() { return store().deleteAllPorts(); }

std::string PortUtils::printSysfs() { return store().buildSysfs(); }

}  // namespace Ifmx
