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

struct dfs_ipv4_filter_type_v01 {
  uint64_t field_mask;
  uint32_t src_addr;
  uint32_t src_subnet_mask;
  uint32_t dest_addr;
  uint32_t dest_subnet_mask;
  uint8_t tos_val;
  uint8_t tos_mask;
};

struct dfs_ipv6_filter_type_v01 {
  uint64_t field_mask;
  uint8_t src_addr[16];
  uint8_t src_prefix_len;
  uint8_t dest_addr[16];
  uint8_t dest_prefix_len;
  uint8_t trf_cls_val;
  uint8_t trf_cls_mask;
  uint32_t flow_label;
};

struct dfs_port_filter_type_v01 {
  uint64_t field_mask;
  uint16_t src_port;
  uint16_t src_port_range;
  uint16_t dest_port;
  uint16_t dest_port_range;
};

constexpr uint64_t DFS_ESP_FILTER_MASK_SPI_V01 = 1;

struct dfs_filter_rule_type_v01 {
  struct {
    uint32_t ip_version;  // 4: IPv4, else IPv6
    dfs_ipv4_filter_type_v01 v4_info;
    dfs_ipv6_filter_type_v01 v6_info;
  } ip_info;
  struct {
    uint32_t xport_protocol;  // 50: ESP
    dfs_port_filter_type_v01 tcp_info;
    dfs_port_filter_type_v01 udp_info;
    struct {
      uint64_t field_mask;
      uint8_t type;
      uint8_t code;
    } icmp_info;
    struct {
      uint64_t field_mask;  // bit 0: SPI present
      uint32_t spi;
    } esp_info;
    struct {
      uint64_t field_mask;
      uint32_t spi;
    } ah_info;
  } xport_info;
};

enum dfs_reverse_ip_transport_filters_action_enum_v01 : uint32_t {
  DFS_REVERSE_IP_TRANSPORT_FILTERS_ADDED_V01 = 0,
  DFS_REVERSE_IP_TRANSPORT_FILTERS_DELETED_V01 = 1,
};

struct dfs_reverse_ip_transport_filters_updated_ind_msg_v01 {
  uint32_t filter_action;
  uint8_t filter_rules_valid;
  uint32_t filter_rules_len;
  dfs_filter_rule_type_v01 filter_rules[DFS_MAX_REMOTE_SOCKETS_V01];
};

constexpr uint32_t DFS_SERVICE_ID_V01 = 0x30;
constexpr unsigned int OVMI_DFS_INDICATION_REGISTER_REQ_V01 = 0x03;
constexpr unsigned int OVMI_DFS_BIND_CLIENT_REQ_V01 = 0x21;
constexpr unsigned int OVMI_DFS_REVERSE_IP_TRANSPORT_FILTERS_UPDATED_IND_V01 = 0x31;
constexpr unsigned int OVMI_DFS_REMOTE_SOCKET_REQUEST_IND_V01 = 0x32;
constexpr unsigned int OVMI_DFS_REMOTE_SOCKET_ALLOCATED_REQ_V01 = 0x33;
constexpr unsigned int OVMI_DFS_REMOTE_SOCKET_RELEASE_IND_V01 = 0x34;
constexpr unsigned int OVMI_DFS_REMOTE_SOCKET_SET_OPTION_IND_V01 = 0x35;

struct ovmi_response_type_v01 {
  uint32_t result;
  uint32_t error;
};

// Optional values by TLV number; the module sets only 0x12 and 0x13.
struct dfs_bind_client_req_msg_v01 {
  uint8_t tlv10_valid;
  uint16_t tlv10;
  uint8_t tlv11_valid;
  uint32_t tlv11;
  uint8_t tlv12_valid;
  struct {
    uint32_t first;
    uint32_t second;
  } tlv12;
  uint8_t tlv13_valid;
  uint8_t tlv13;
  uint8_t tlv14_valid;
  uint32_t tlv14;
};

// Optional values by TLV number; the module sets only 0x13 and 0x14.
struct dfs_indication_register_req_msg_v01 {
  uint8_t tlv10_valid;
  uint8_t tlv10;
  uint8_t tlv11_valid;
  uint8_t tlv11;
  uint8_t tlv12_valid;
  uint8_t tlv12;
  uint8_t tlv13_valid;
  uint8_t tlv13;
  uint8_t tlv14_valid;
  uint32_t tlv14;
  uint8_t tlv15_valid;
  uint8_t tlv15;
  uint8_t tlv16_valid;
  uint8_t tlv16;
  uint8_t tlv17_valid;
  uint8_t tlv17;
};

struct dfs_simple_resp_msg_v01 {
  ovmi_response_type_v01 resp;
};

static_assert(sizeof(dfs_request_socket_info_type_v01) == 12);
static_assert(sizeof(dfs_remote_socket_request_ind_msg_v01) == 3080);
static_assert(sizeof(dfs_remote_socket_allocated_req_msg_v01) == 6128);
static_assert(sizeof(dfs_remote_socket_release_ind_msg_v01) == 1028);
static_assert(sizeof(dfs_remote_socket_set_option_ind_msg_v01) == 8);

// The filters the daemon asked of the modem for a reverse link (response
// 0x30), handed to the module with interface event 15.
struct dfs_get_reverse_ip_transport_filters_resp_msg_v01 {
  ovmi_response_type_v01 resp;
  uint8_t filter_rules_valid;
  uint32_t filter_rules_len;
  dfs_filter_rule_type_v01 filter_rules[DFS_MAX_REMOTE_SOCKETS_V01];
};
