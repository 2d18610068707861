// Hook records of any bytes: the connection and security association records
// of a reverse link (read by the address utilities and kept by the
// reference store, whose counts then walk them), and the link-local address
// record with the interface's addresses (interface events 10 and 18), and
// the update record with both others into the tear-down and update hooks
// (interface events 16 and 19). Nothing is changed on the host: references
// are set without bringing links up, and the netlink requests of the hooks
// go to an in-process kernel that refuses them all.
//
// Input: 76 bytes of connection record, 3868 of security association, 12 of
// link-local record, 64 of update record, then 16-byte addresses of the
// link-local interface; missing bytes are zero.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ifmx/FakeNetlinkKernel.h"
#include "ifmx/HookRecords.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Ifmx::ModemProxy* proxy = [] {
    Ifmx::LogMgr::setMinLevel(5);
    return new Ifmx::ModemProxy();
  }();
  wds_reverse_ip_transport_connection_ind_msg_v01 connection;
  wds_ipsec_static_sa_config_ex_info_ind_msg_v01 sa;
  Ifmx::LinkLocalAddressHookRecord ll;
  std::memset(&connection, 0, sizeof(connection));
  std::memset(&sa, 0, sizeof(sa));
  std::memset(&ll, 0, sizeof(ll));
  size_t at = 0;
  auto take = [&](void* to, size_t length) {
    const size_t n = at < size ? std::min(length, size - at) : 0;
    if (n > 0) {
      std::memcpy(to, data + at, n);
    }
    at += length;
  };
  take(&connection, sizeof(connection));
  take(&sa, sizeof(sa));
  take(&ll, sizeof(ll));
  wds_update_ipsec_sa_ind_msg_v01 update;
  std::memset(&update, 0, sizeof(update));
  take(&update, sizeof(update));

  auto [text, family, ok] = proxy->getAddress(connection);
  proxy->getTransportAddress(connection, sa);
  proxy->getWlanLocalV6(connection);
  Ifmx::ModemProxy::techNameToNetType(connection);
  Ifmx::wdsTechNameToString(connection.technology_name);
  if (ok) {
    proxy->getTransport(text);
  }
  const auto link = static_cast<uint8_t>(connection.transaction_id);
  const int record_family = (connection.connection_status & 1) != 0 ? 10 : 2;
  proxy->setReference(link, "rmnet_data0", record_family, text, "wlan0", &connection, sa);
  proxy->getSharedStateCount(link);
  proxy->getReferenceWlanLocalV6(link, record_family);
  proxy->getTechReference(connection.technology_name, family, text);
  proxy->getTechReference(connection.technology_name, family, text, text, sa.udp_encap_port);
  proxy->getTechAddrs(connection.technology_name, sa.udp_encap_port);
  proxy->decrementReference(link, "rmnet_data0", record_family);

  {
    Ifmx::testing::FakeNetlinkKernel kernel;
    kernel.setHandler([](int, const Ifmx::testing::Bytes& request) {
      return std::vector<Ifmx::testing::Bytes>{Ifmx::testing::errorMessage(request, -EPERM)};
    });
    Ifmx::InterfaceInfo link_iface(link, "rmnet_data0");
    Ifmx::ReverseLinkHookRecord record{};
    record.family = record_family;
    record.connection = &connection;
    record.security_association = &sa;
    record.update = &update;
    proxy->ifaceHooks(19, &link_iface, &record);
    proxy->ifaceHooks(16, &link_iface, &record);
  }

  Ifmx::InterfaceInfo iface(9, "rmnet_ll0");
  while (at + 16 <= size) {
    std::array<uint8_t, 16> address;
    std::memcpy(address.data(), data + at, 16);
    iface.addAddress(Ifmx::IpType::kIpv6, Ifmx::PDU_TYPE_PRIMARY, address);
    at += 16;
  }
  proxy->ifaceHooks(18, &iface, &ll);
  proxy->ifaceHooks(10, &iface, &ll);
  return 0;
}
