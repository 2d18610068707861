#pragma once

// The records the daemon core hands to a module's interface hook. The daemon
// owns them; a module reads them and writes only the result byte.

#include <cstdint>

#include "ifmx/Module.h"

struct wds_reverse_ip_transport_connection_ind_msg_v01;
struct wds_ipsec_static_sa_config_ex_info_ind_msg_v01;
struct wds_update_ipsec_sa_ind_msg_v01;
struct dfs_get_reverse_ip_transport_filters_resp_msg_v01;

namespace Ifmx {

// Interface events 15 (up), 16 (down) and 19 (update) of a reverse link.
struct ReverseLinkHookRecord {
  int family;      // 2 or 10
  uint8_t result;  // written by the module: 1 success, 0 failure
  wds_reverse_ip_transport_connection_ind_msg_v01* connection;
  wds_ipsec_static_sa_config_ex_info_ind_msg_v01* security_association;
  dfs_get_reverse_ip_transport_filters_resp_msg_v01* filters;
  wds_update_ipsec_sa_ind_msg_v01* update;
};

// Interface events 10 (address removed) and 18 (added) of the link-local
// interface.
struct LinkLocalAddressHookRecord {
  IpType address_type;
  PduType address_kind;
  int32_t technology;
};

}  // namespace Ifmx
