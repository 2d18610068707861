// The modem's technology codes: their texts and, for the three technologies
// that carry reverse links, the datapath proxy's network type byte.

#include <string>

#include "ifmx/ModemProxy.h"

namespace Ifmx {
namespace {

// The text points to a string literal, so rows can be constexpr and own nothing.
struct Technology {
  int32_t code;
  const char* text;
  int network_type_byte;  // -1: no reverse links
};

constexpr Technology kTechnologies[] = {
    {WDS_TECHNOLOGY_NAME_CDMA_V01, "CDMA", -1},
    {WDS_TECHNOLOGY_NAME_UMTS_V01, "UMTS", -1},
    {WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01, "WLAN local breakout", 2},
    {WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, "IWLAN S2B", 0},
    {WDS_TECHNOLOGY_NAME_IWLAN_S2B_PROXY_V01, "IWLAN S2B proxy", -1},
    {WDS_TECHNOLOGY_NAME_C_IWLAN_V01, "C IWLAN", 1},
    {WDS_TECHNOLOGY_NAME_EPC_V01, "Evolved packet core (EPC)", -1},
    {WDS_TECHNOLOGY_NAME_EMBMS_V01, "eMBMS", -1},
    {WDS_TECHNOLOGY_NAME_NON_IP_V01, "non-IP", -1},
    {WDS_TECHNOLOGY_NAME_MODEM_LINK_LOCAL_V01, "modem link local", -1},
};

// Returns a pointer into the static table, or null for an unlisted code. The first match wins, so
// a code should have one row.
const Technology* find(int32_t code) {
  for (const Technology& technology : kTechnologies) {
    if (technology.code == code) {
      return &technology;
    }
  }
  return nullptr;
}

}  // namespace

std::string wdsTechNameToString(int32_t technology) {
  const Technology* known = find(technology);
  return known != nullptr ? known->text : std::to_string(technology);
}

// -1 covers both an unlisted code and a listed one without reverse links; callers cannot tell them
// apart.
int ModemProxy::techNameToNetworkTypeByte(int32_t technology) {
  const Technology* known = find(technology);
  return known != nullptr ? known->network_type_byte : -1;
}

int ModemProxy::techNameToNetType(
    const wds_reverse_ip_transport_connection_ind_msg_v01& connection) {
  // The name is read only when its valid flag is set.
  if (connection.technology_name_valid == 0) {
    return kNetTypeNone;
  }
  const int byte = techNameToNetworkTypeByte(connection.technology_name);
  // Adding 256 keeps real types clear of kNetTypeNone, which is 255: IWLAN S2B gives 256, C IWLAN
  // 257 and WLAN local breakout 258.
  return byte < 0 ? kNetTypeNone : 256 + byte;
}

}  // namespace Ifmx
