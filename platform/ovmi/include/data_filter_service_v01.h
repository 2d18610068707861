#pragma once

// Records of the modem's data filter service (DFS) for the remote sockets
// that the modem opens on the shared addresses. Optional values follow a
// one-byte presence flag (0 = absent); lists carry their count as a u32
// before the elements; values are in host byte order.

#include <cstddef>
#include <cstdint>

constexpr uint32_t DFS_MAX_REMOTE_SOCKETS_V01 = 255;

enum dfs_ip_family_enum_v01 : uint32_t {
  DFS_IP_FAMILY_IPV4_V01 = 4,
  DFS_IP_FAMILY_IPV6_V01 = 6,
  DFS_IP_FAMILY_IPV4V6_V01 = 16,
};

enum dfs_remote_socket_port_property_enum_v01 : uint32_t {
  DFS_PORT_PROPERTY_DEFAULT_V01 = 0,
  DFS_PORT_PROPERTY_ADJACENT_V01 = 1,
  DFS_PORT_PROPERTY_SYMMETRIC_V01 = 2,
};

enum dfs_remote_socket_status_enum_v01 : uint32_t {
  DFS_REMOTE_SOCKET_ALLOC_SUCCESS_V01 = 0,
  DFS_REMOTE_SOCKET_ALLOC_FAILURE_V01 = 2,
};

struct dfs_request_socket_info_type_v01 {
  uint32_t ip_family;   // 4, 6 or 16
  uint32_t xport_prot;  // 6 TCP, 17 UDP, 255 both
  uint16_t port_no;     // 0: any port
};

struct dfs_port_range_type_v01 {
  uint32_t port_property;
  uint16_t min_port;
  uint16_t max_port;
};

struct dfs_remote_socket_request_ind_msg_v01 {
  uint32_t socket_info_len;
  dfs_request_socket_info_type_v01 socket_info[DFS_MAX_REMOTE_SOCKETS_V01];
  uint8_t identifier_valid;
  uint16_t identifier;
  uint8_t port_range_valid;
  dfs_port_range_type_v01 port_range;
};

struct dfs_allocated_socket_info_type_v01 {
  uint32_t status;
  uint32_t socket_handle;
  uint8_t is_ephemeral;  // 1: the port was chosen by the module
  dfs_request_socket_info_type_v01 socket_info;
};

struct dfs_remote_socket_allocated_req_msg_v01 {
  uint32_t socket_list_len;
  dfs_allocated_socket_info_type_v01 socket_list[DFS_MAX_REMOTE_SOCKETS_V01];
  uint8_t identifier_valid;
  uint16_t identifier;
};

struct dfs_remote_socket_release_ind_msg_v01 {
  uint8_t socket_handles_valid;
  uint32_t socket_handles_len;
  uint32_t socket_handles[DFS_MAX_REMOTE_SOCKETS_V01];
};

struct dfs_remote_socket_set_option_ind_msg_v01 {
  uint32_t socket_handle;
  uint8_t is_udp_encaps_valid;
  uint8_t is_udp_encaps;
};

// What the module hands the datapath proxy for one ESP SPI: four words, the
// first 1, the third the SPI as the modem's filter rule carries it.
struct dfs_ipsec_info_type_v01 {
  uint32_t kind;
  uint32_t reserved1;
  uint32_t spi;
  uint32_t reserved2;
};

static_assert(sizeof(dfs_request_socket_info_type_v01) == 12);
static_assert(sizeof(dfs_remote_socket_request_ind_msg_v01) == 3080);
static_assert(sizeof(dfs_remote_socket_allocated_req_msg_v01) == 6128);
static_assert(sizeof(dfs_remote_socket_release_ind_msg_v01) == 1028);
static_assert(sizeof(dfs_remote_socket_set_option_ind_msg_v01) == 8);
