#pragma once

// Ports for the modem's own sockets: a remote socket request names the
// sockets the modem needs (family, transport, port or 0 for any, optional
// range and port property); each port is chosen (given, random, adjacent
// even/odd pair, or one port for TCP and UDP), proved free on the Linux side
// by binding a throw-away socket to it, and held in the socket store. The
// answer lists one entry per bound socket with the port hash as its handle.
//
// No state of its own: every call works on SocketStore::instance() and runs
// under the caller's module lock. Random ports come from the kernel's random
// source (getrandom), never from a process-wide generator.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "data_filter_service_v01.h"
#include "ifmx/SocketStore.h"

namespace Ifmx {

class PortUtils {
 public:
  struct PortParams {
    uint16_t port;
    uint16_t min;
    uint16_t max;
    uint32_t transport;  // 6, 17 or 255 (both)
    uint32_t family;     // AF_INET, AF_INET6, or 0 for both
  };

  struct AllocatedPort {
    uint16_t tcp4Port;
    uint16_t tcp6Port;
    uint16_t udp4Port;
    uint16_t udp6Port;
    uint32_t tcp4Hash;
    uint32_t tcp6Hash;
    uint32_t udp4Hash;
    uint32_t udp6Hash;
  };

  struct PortRange {
    uint16_t min;
    uint16_t max;
    bool valid;
  };

  static constexpr uint32_t kTransportTcp = 6;
  static constexpr uint32_t kTransportUdp = 17;
  static constexpr uint32_t kTransportBoth = 255;
  static constexpr int kMaxDraws = 100;

  static PortUtils& getInstance();

  bool reservePorts(const dfs_remote_socket_request_ind_msg_v01& request,
                    dfs_remote_socket_allocated_req_msg_v01& response);
  bool bindAdjacentPorts(const PortParams& params,
                         dfs_remote_socket_allocated_req_msg_v01& response, uint32_t& index);
  bool bindSymmetricPorts(const PortParams& params,
                          dfs_remote_socket_allocated_req_msg_v01& response, uint32_t& index);
  bool bindDefaultPorts(const PortParams& params, uint32_t property,
                        dfs_remote_socket_allocated_req_msg_v01& response, uint32_t& index);
  bool bindTcpUdpSocket(uint32_t property, const PortParams& params,
                        dfs_remote_socket_allocated_req_msg_v01& response, uint32_t& index,
                        AllocatedPort& allocated, uint32_t familyCode);
  bool bindSocketOperation(uint32_t property, const PortParams& params,
                           dfs_remote_socket_allocated_req_msg_v01& response, uint32_t& index,
                           AllocatedPort& allocated, uint32_t familyCode, uint32_t transport);
  bool bindAdjacentSocketOperation(const PortParams& params,
                                   dfs_remote_socket_allocated_req_msg_v01& response,
                                   uint32_t index, AllocatedPort& allocated, uint32_t familyCode,
                                   uint32_t transport);
  bool bindSymmetricSocketOperation(const PortParams& params,
                                    dfs_remote_socket_allocated_req_msg_v01& response,
                                    uint32_t index, AllocatedPort& allocated, uint32_t familyCode,
                                    uint32_t transport);
  bool bindRandomSocketOperation(const PortParams& params,
                                 dfs_remote_socket_allocated_req_msg_v01& response, uint32_t index,
                                 uint32_t familyCode, uint32_t transport);
  std::pair<uint32_t, bool> bindSocket(const struct sockaddr* address, socklen_t length,
                                       int socketType, uint16_t port);

  static PortRange computePortRange(uint16_t min, uint16_t max);
  static uint32_t getSocketCountByPortProperty(uint32_t property, uint32_t family,
                                               uint32_t transport);
  static bool getEvenOddPorts(uint16_t min, uint16_t max, uint16_t port, uint16_t& first,
                              uint16_t& second);
  static std::pair<uint16_t, bool> getSymmetricPort(uint16_t min, uint16_t max, uint16_t port);
  static uint16_t getRandomPort(uint16_t min, uint16_t max, uint16_t port);
  static int setSockaddrStorage(struct sockaddr_in& v4, struct sockaddr_in6& v6,
                                uint32_t familyCode, uint16_t port);
  static SocketStore::PortTypes castToPortType(int family, int socketType);
  static std::pair<std::string, bool> getSockName(int fd);

  bool reservePort(uint16_t port);
  void unReservePort(uint16_t port);
  bool addPortFromKernel(const dfs_request_socket_info_type_v01& info);
  static bool fillDfsSocket(dfs_request_socket_info_type_v01& info, uint32_t hash);
  static void fillDfsSocketInfo(uint16_t port, uint8_t kind, uint32_t index, void* array);
  std::pair<std::unique_ptr<dfs_request_socket_info_type_v01[]>, uint32_t>
  convertPortsToDfsSockets();
  static uint32_t getPortFromHash(uint32_t hash);
  void deletePortFromHash(uint32_t hash);
  std::pair<int, bool> addUdpEncapPort(uint16_t port, const std::string& source,
                                       const std::string& destination, int family);
  void deleteUdpEncapPort(uint16_t port);
  std::pair<int, bool> getUdpEncapFdFromPort(uint16_t port);
  std::pair<int, bool> getUdpEncapFdFromPortAddr(uint16_t port, const std::string& source,
                                                 const std::string& destination);
  bool isUdpEncapPort(uint16_t port);
  bool deleteAllPorts();
  std::string printSysfs();

 private:
  PortUtils() = default;
  SocketStore& store() { return SocketStore::instance(); }
  // One random draw in [min, max): the maximum itself is never drawn.
  static uint16_t draw(uint16_t min, uint16_t max);
  static void writeEntry(dfs_remote_socket_allocated_req_msg_v01& response, uint32_t index,
                         uint32_t hash, uint32_t familyCode, uint32_t transport, uint16_t port);
  // Releases the ports of entries [from, index) and forgets them.
  void unwind(dfs_remote_socket_allocated_req_msg_v01& response, uint32_t from, uint32_t& index);
  std::pair<uint32_t, bool> bindOne(uint32_t familyCode, uint32_t transport, uint16_t port);
};

}  // namespace Ifmx
