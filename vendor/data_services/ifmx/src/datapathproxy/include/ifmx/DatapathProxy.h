#pragma once

// Requests to the kernel's WLAN datapath proxy, the generic netlink family
// "RMNET_WLAN": which (IP version, transport, port) tuples and ESP SPIs belong
// to the modem, which device its traffic uses, which addresses are forwarded
// to which interface, the IPsec encapsulation port and whether packets on it
// pass or are dropped, and the low-latency address tuple. Each call resolves
// the family, builds one request, sends it and waits for the kernel's
// acknowledgement; it returns 0 on success and non-zero otherwise.

#include <cstdint>
#include <string>

#include "data_filter_service_v01.h"

namespace Ifmx {

inline constexpr const char* kDatapathProxyFamily = "RMNET_WLAN";

enum DatapathProxyCommand : uint8_t {
  DATAPATH_PROXY_ADD_TUPLES = 1,
  DATAPATH_PROXY_DEL_TUPLES = 2,
  DATAPATH_PROXY_SET_DEV = 3,
  DATAPATH_PROXY_UNSET_DEV = 4,
  DATAPATH_PROXY_ADD_FWD_INFO = 5,
  DATAPATH_PROXY_DEL_FWD_INFO = 6,
  DATAPATH_PROXY_SET_ENCAP_PORT = 7,
  DATAPATH_PROXY_UNSET_ENCAP_PORT = 8,
  DATAPATH_PROXY_RESET = 9,
  DATAPATH_PROXY_ENCAP_PORT_ACT_PASS = 10,
  DATAPATH_PROXY_ENCAP_PORT_ACT_DROP = 11,
  DATAPATH_PROXY_LL_ADDR_ADD = 12,
  DATAPATH_PROXY_LL_ADDR_DEL = 13,
  DATAPATH_PROXY_GET_TUPLES = 14,
};

enum DatapathProxyAttribute : uint16_t {
  DATAPATH_PROXY_ATTR_TUPLES = 1,
  DATAPATH_PROXY_ATTR_DEV = 2,
  DATAPATH_PROXY_ATTR_FWD_ADDR = 3,
  DATAPATH_PROXY_ATTR_FWD_DEV = 4,
  DATAPATH_PROXY_ATTR_ENCAP_PORT = 5,
  DATAPATH_PROXY_ATTR_NET_TYPE = 6,
  DATAPATH_PROXY_ATTR_LL_SRC_ADDR = 7,
  DATAPATH_PROXY_ATTR_LL_DST_ADDR = 8,
  DATAPATH_PROXY_ATTR_LL_SRC_PORT = 9,
  DATAPATH_PROXY_ATTR_LL_DST_PORT = 10,
  DATAPATH_PROXY_ATTR_MAX = 10,
};

// One tuple as the family carries it (8 bytes).
struct rmnet_wlan_tuple {
  union {
    struct {
      uint16_t port;  // network byte order
      uint16_t zero;
    };
    uint32_t spi;
  };
  uint8_t ip_version;  // 4 or 6
  uint8_t proto;       // 6, 17 or 50
  uint16_t reserved;
};
static_assert(sizeof(rmnet_wlan_tuple) == 8);

int datapathProxyAddPorts(const dfs_request_socket_info_type_v01* ports, uint32_t count);
int datapathProxyDelPorts(const dfs_request_socket_info_type_v01* ports, uint32_t count);
int datapathProxyUpdateConfigInfo(const dfs_request_socket_info_type_v01* add, uint32_t addCount,
                                  const dfs_request_socket_info_type_v01* remove,
                                  uint32_t removeCount);
int datapathProxyAddIPSecInfo(const dfs_ipsec_info_type_v01* info, int family);
int datapathProxyDelIPSecInfo(const dfs_ipsec_info_type_v01* info, int family);
int datapathProxySetDevice(uint8_t netType, const std::string& device);
int datapathProxyUnsetDevice(uint8_t netType, const std::string& device);
int datapathProxyAddFwdInfo(uint8_t netType, const std::string& iface, const std::string& address);
int datapathProxyDelFwdInfo(uint8_t netType, const std::string& iface, const std::string& address);
int datapathProxyUnsetReverseDevMapping(uint8_t netType, const std::string& iface,
                                        const std::string& address);
int datapathProxySetConfigInfo(const std::string& device, const std::string& iface,
                               const std::string& address,
                               const dfs_request_socket_info_type_v01* ports, uint32_t count,
                               uint8_t netType);
int datapathProxyUnsetConfigInfo(const std::string& device, const std::string& iface,
                                 const std::string& address,
                                 const dfs_request_socket_info_type_v01* ports, uint32_t count,
                                 uint8_t netType);
// Ports in network byte order.
int datapathProxySetUDPEncapPort(uint16_t port);
int datapathProxyUnsetUDPEncapPort(uint16_t port);
int datapathProxyActEncapPortPassthrough(uint16_t port);
int datapathProxyActEncapPortDrop(uint16_t port);
int datapathProxyAddLLAddr(const std::string& source, const std::string& destination,
                           uint16_t sourcePort, uint16_t destinationPort);
int datapathProxyFlushConfigInfo();
int datapathProxyFlushLLAddr();

struct DatapathProxyTuples {
  uint16_t count;
  int error;
};
// Reads the kernel's UDP and TCP tuples back into `ports` (at most `capacity`).
DatapathProxyTuples datapathProxyGetPortTuples(dfs_request_socket_info_type_v01* ports,
                                               uint16_t capacity);

}  // namespace Ifmx
