#pragma once

// Records of the modem's wireless data service (WDS) used by the
// data-services libraries. Every optional value follows a one-byte presence
// flag (0 = absent); values are in host byte order unless noted. Bytes the
// libraries do not read are kept as padding so that the fields they do read
// sit at the record's offsets.

#include <cstddef>
#include <cstdint>

// Technology codes (signed 32-bit).
enum wds_technology_name_enum_v01 : int32_t {
  WDS_TECHNOLOGY_NAME_CDMA_V01 = -32767,
  WDS_TECHNOLOGY_NAME_UMTS_V01 = -32764,
  WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01 = -32736,
  WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01 = -32735,
  WDS_TECHNOLOGY_NAME_IWLAN_S2B_PROXY_V01 = -32704,
  WDS_TECHNOLOGY_NAME_C_IWLAN_V01 = -32640,
  WDS_TECHNOLOGY_NAME_EPC_V01 = -30592,
  WDS_TECHNOLOGY_NAME_EMBMS_V01 = -30590,
  WDS_TECHNOLOGY_NAME_NON_IP_V01 = -30588,
  WDS_TECHNOLOGY_NAME_MODEM_LINK_LOCAL_V01 = -30584,
};

enum wds_ipsec_protocol_enum_v01 : int32_t {
  WDS_IPSEC_PROTOCOL_AH_V01 = 2,
  WDS_IPSEC_PROTOCOL_ESP_V01 = 3,
};

enum wds_ipsec_encap_mode_enum_v01 : int32_t {
  WDS_IPSEC_ENCAP_MODE_TUNNEL_V01 = 1,
  WDS_IPSEC_ENCAP_MODE_TRANSPORT_V01 = 2,
};

enum wds_ipsec_aes_mode_enum_v01 : int32_t {
  WDS_IPSEC_AES_MODE_CBC_V01 = 1,
  WDS_IPSEC_AES_MODE_CTR_V01 = 2,
};

// An address: family code 4 (IPv4, value a 32-bit number in host order) or 6
// (IPv6, 16 bytes), 24 bytes.
struct wds_ip_addr_type_v01 {
  int32_t ip_family;
  uint32_t ip_addr_len;
  union {
    uint32_t ipv4_addr;
    uint8_t ipv6_addr[16];
  };
};
static_assert(sizeof(wds_ip_addr_type_v01) == 24);

constexpr size_t WDS_IPSEC_CRYPTO_KEY_MAX_V01 = 136;
constexpr size_t WDS_IPSEC_HASH_KEY_MAX_V01 = 1024;

struct wds_ipsec_crypto_key_type_v01 {
  uint32_t key_len;  // bytes
  uint8_t key[WDS_IPSEC_CRYPTO_KEY_MAX_V01];
};

struct wds_ipsec_hash_key_type_v01 {
  uint32_t key_len;  // bytes
  uint8_t key[WDS_IPSEC_HASH_KEY_MAX_V01];
};

// Static IPsec security association (indication 0x011C), 3868 bytes.
struct wds_ipsec_static_sa_config_ex_info_ind_msg_v01 {
  uint8_t not_read_0[4];
  uint8_t rx_spi_valid;
  uint32_t rx_spi;
  uint8_t tx_spi_valid;
  uint32_t tx_spi;
  uint8_t ipsec_protocol_valid;
  wds_ipsec_protocol_enum_v01 ipsec_protocol;
  uint8_t encap_mode_valid;
  wds_ipsec_encap_mode_enum_v01 encap_mode;
  uint8_t dest_addr_valid;  // remote (tunnel destination) address
  wds_ip_addr_type_v01 dest_addr;
  uint8_t local_addr_valid;  // local tunnel address
  wds_ip_addr_type_v01 local_addr;
  uint8_t hash_algo_valid;
  int32_t hash_algo;
  uint8_t crypto_algo_valid;
  int32_t crypto_algo;
  uint8_t crypto_key_rx_valid;
  wds_ipsec_crypto_key_type_v01 crypto_key_rx;
  uint8_t crypto_key_tx_valid;
  wds_ipsec_crypto_key_type_v01 crypto_key_tx;
  uint8_t not_read_1[8];
  uint8_t is_udp_encaps_valid;  // NAT traversal indication
  uint8_t is_udp_encaps;
  uint8_t aes_mode_valid;
  wds_ipsec_aes_mode_enum_v01 aes_mode;
  uint8_t not_read_2[1388];
  uint8_t udp_encap_port_valid;
  uint16_t udp_encap_port;  // network byte order
  uint8_t hash_key_rx_valid;
  wds_ipsec_hash_key_type_v01 hash_key_rx;
  uint8_t hash_key_tx_valid;
  wds_ipsec_hash_key_type_v01 hash_key_tx;
};
static_assert(offsetof(wds_ipsec_static_sa_config_ex_info_ind_msg_v01, rx_spi) == 8);
static_assert(offsetof(wds_ipsec_static_sa_config_ex_info_ind_msg_v01, tx_spi) == 16);
static_assert(offsetof(wds_ipsec_static_sa_config_ex_info_ind_msg_v01, dest_addr_valid) == 36);
static_assert(offsetof(wds_ipsec_static_sa_config_ex_info_ind_msg_v01, dest_addr) == 40);
static_assert(offsetof(wds_ipsec_static_sa_config_ex_info_ind_msg_v01, local_addr_valid) == 64);
static_assert(offsetof(wds_ipsec_static_sa_config_ex_info_ind_msg_v01, local_addr) == 68);
static_assert(offsetof(wds_ipsec_static_sa_config_ex_info_ind_msg_v01, is_udp_encaps_valid) == 404);
static_assert(offsetof(wds_ipsec_static_sa_config_ex_info_ind_msg_v01, is_udp_encaps) == 405);
static_assert(offsetof(wds_ipsec_static_sa_config_ex_info_ind_msg_v01, udp_encap_port_valid) ==
              1800);
static_assert(offsetof(wds_ipsec_static_sa_config_ex_info_ind_msg_v01, udp_encap_port) == 1802);
static_assert(sizeof(wds_ipsec_static_sa_config_ex_info_ind_msg_v01) == 3868);

// An IPv6 address value: the 16 bytes in network order and one byte not read.
struct wds_ipv6_addr_type_v01 {
  uint8_t ipv6_addr[16];
  uint8_t ipv6_prefix_length;
};
static_assert(sizeof(wds_ipv6_addr_type_v01) == 17);

// Reverse IP transport connection (indication 0x008E), 76 bytes.
struct wds_reverse_ip_transport_connection_ind_msg_v01 {
  uint32_t connection_status;
  uint32_t transaction_id;
  uint8_t technology_name_valid;
  wds_technology_name_enum_v01 technology_name;
  uint8_t is_shared_valid;
  uint8_t is_shared;
  uint8_t ipv4_addr_valid;
  uint32_t ipv4_addr;  // host byte order
  uint8_t ipv4_subnet_mask_valid;
  uint32_t ipv4_subnet_mask;
  uint8_t ipv6_addr_valid;
  wds_ipv6_addr_type_v01 ipv6_addr;
  uint8_t sa_config_shared_valid;
  uint32_t sa_config_shared;
  uint8_t wlan_ipv6_ll_addr_valid;
  wds_ipv6_addr_type_v01 wlan_ipv6_ll_addr;
};
static_assert(offsetof(wds_reverse_ip_transport_connection_ind_msg_v01, transaction_id) == 4);
static_assert(offsetof(wds_reverse_ip_transport_connection_ind_msg_v01, technology_name) == 12);
static_assert(offsetof(wds_reverse_ip_transport_connection_ind_msg_v01, is_shared) == 17);
static_assert(offsetof(wds_reverse_ip_transport_connection_ind_msg_v01, ipv4_addr_valid) == 18);
static_assert(offsetof(wds_reverse_ip_transport_connection_ind_msg_v01, ipv4_addr) == 20);
static_assert(offsetof(wds_reverse_ip_transport_connection_ind_msg_v01, ipv6_addr_valid) == 32);
static_assert(offsetof(wds_reverse_ip_transport_connection_ind_msg_v01, ipv6_addr) == 33);
static_assert(offsetof(wds_reverse_ip_transport_connection_ind_msg_v01, sa_config_shared_valid) ==
              50);
static_assert(offsetof(wds_reverse_ip_transport_connection_ind_msg_v01, wlan_ipv6_ll_addr) == 57);
static_assert(sizeof(wds_reverse_ip_transport_connection_ind_msg_v01) == 76);

// Update of the IPsec security association (indication 0x0149), 64 bytes.
struct wds_update_ipsec_sa_ind_msg_v01 {
  uint8_t new_rx_spi_valid;
  uint32_t new_rx_spi;
  uint8_t new_tx_spi_valid;
  uint32_t new_tx_spi;
  uint8_t technology_name_valid;
  wds_technology_name_enum_v01 technology_name;
  uint8_t new_local_addr_valid;
  wds_ip_addr_type_v01 new_local_addr;
  uint8_t is_udp_encaps_valid;
  uint8_t is_udp_encaps;
  uint8_t udp_encap_port_valid;
  uint16_t udp_encap_port;  // network byte order
  uint8_t not_read_valid;
  uint32_t not_read;
};
static_assert(offsetof(wds_update_ipsec_sa_ind_msg_v01, new_tx_spi) == 12);
static_assert(offsetof(wds_update_ipsec_sa_ind_msg_v01, technology_name) == 20);
static_assert(offsetof(wds_update_ipsec_sa_ind_msg_v01, new_local_addr) == 28);
static_assert(offsetof(wds_update_ipsec_sa_ind_msg_v01, is_udp_encaps_valid) == 52);
static_assert(offsetof(wds_update_ipsec_sa_ind_msg_v01, udp_encap_port) == 56);
static_assert(offsetof(wds_update_ipsec_sa_ind_msg_v01, not_read) == 60);
static_assert(sizeof(wds_update_ipsec_sa_ind_msg_v01) == 64);
