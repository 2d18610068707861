#pragma once

// IPsec requests of the data-services daemon on NETLINK_XFRM: the outgoing
// (TX) and incoming (RX) states of a modem security association record,
// their update keeping the replay counters and their removal; the policies
// steering traffic into them, a link-local ICMPv6 bypass, and the migration
// of all three directions to a new local address with rollback. Results are
// 0 or -1 (or the failing request's result).

#include <cstdint>
#include <string>

#include "wireless_data_service_v01.h"

namespace Ifmx {

// Policy directions.
enum : uint8_t { XFRM_DIRECTION_IN = 0, XFRM_DIRECTION_OUT = 1, XFRM_DIRECTION_FWD = 2 };
// Operations of addXFRMStates.
enum : uint8_t { XFRM_STATE_UPDATE = 1, XFRM_STATE_NEW = 2 };

int addXFRMStates(wds_ipsec_static_sa_config_ex_info_ind_msg_v01& record,
                  wds_technology_name_enum_v01 technology, uint32_t outputMark,
                  uint32_t outputMarkMask, uint8_t operation);
int updateXFRMStates(wds_ipsec_static_sa_config_ex_info_ind_msg_v01& record,
                     wds_technology_name_enum_v01 technology, uint32_t outputMark,
                     uint32_t outputMarkMask);
int removeXFRMStates(wds_ipsec_static_sa_config_ex_info_ind_msg_v01& record);

int addXFRMPolicies(wds_ipsec_static_sa_config_ex_info_ind_msg_v01& record, std::string& src,
                    std::string& dst, uint8_t protocol, bool outgoing);
int removeXFRMPolicies(std::string& src, std::string& dst, uint8_t protocol, bool outgoing);
int addXFRMPolicyEx(uint8_t direction);
int removeXFRMPolicyEx(uint8_t direction);
int migrateXFRMInfo(wds_ipsec_static_sa_config_ex_info_ind_msg_v01& oldRecord,
                    wds_ipsec_static_sa_config_ex_info_ind_msg_v01& newRecord, std::string& src,
                    std::string& dst, uint8_t protocol);

}  // namespace Ifmx
