#pragma once

// A modem security association record as the modem sends one for an ESP
// tunnel: local 10.0.0.2, remote 203.0.113.1, SPIs 0x1001 (RX) and 0x2002
// (TX), AES-CBC with HMAC-SHA256 and 16-byte keys.

#include <cstring>

#include "wireless_data_service_v01.h"

namespace Ifmx::testing {

inline void setIpv4(wds_ip_addr_type_v01* addr, uint32_t value) {
  addr->ip_family = 4;
  addr->ip_addr_len = 4;
  addr->ipv4_addr = value;
}

inline wds_ipsec_static_sa_config_ex_info_ind_msg_v01 espTunnelRecord() {
  wds_ipsec_static_sa_config_ex_info_ind_msg_v01 r;
  std::memset(&r, 0, sizeof(r));
  r.rx_spi_valid = 1;
  r.rx_spi = 0x1001;
  r.tx_spi_valid = 1;
  r.tx_spi = 0x2002;
  r.ipsec_protocol_valid = 1;
  r.ipsec_protocol = WDS_IPSEC_PROTOCOL_ESP_V01;
  r.encap_mode_valid = 1;
  r.encap_mode = WDS_IPSEC_ENCAP_MODE_TUNNEL_V01;
  r.dest_addr_valid = 1;
  setIpv4(&r.dest_addr, 0xCB007101);  // 203.0.113.1
  r.local_addr_valid = 1;
  setIpv4(&r.local_addr, 0x0A000002);  // 10.0.0.2
  r.hash_algo_valid = 1;
  r.hash_algo = 6;
  r.crypto_algo_valid = 1;
  r.crypto_algo = 12;
  r.crypto_key_rx_valid = 1;
  r.crypto_key_rx.key_len = 16;
  std::memset(r.crypto_key_rx.key, 0x11, 16);
  r.crypto_key_tx_valid = 1;
  r.crypto_key_tx.key_len = 16;
  std::memset(r.crypto_key_tx.key, 0x22, 16);
  r.hash_key_rx_valid = 1;
  r.hash_key_rx.key_len = 16;
  std::memset(r.hash_key_rx.key, 0x33, 16);
  r.hash_key_tx_valid = 1;
  r.hash_key_tx.key_len = 16;
  std::memset(r.hash_key_tx.key, 0x44, 16);
  return r;
}

}  // namespace Ifmx::testing
