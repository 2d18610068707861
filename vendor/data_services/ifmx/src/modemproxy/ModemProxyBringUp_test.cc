// Reverse link bring-up through the daemon's hook (interface event 15), with
// netd_host as the network daemon (a separate process on the Binder
// stand-in), the datapath proxy and IPsec states on the in-process kernel
// peer, and the transport, addresses and encapsulation socket real in the
// case's own network namespace.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/fib_rules.h>
#include <linux/rtnetlink.h>
#include <linux/xfrm.h>
#include <net/if.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "binder_ndk/testing.h"
#include "ifmx/DaemonServices.h"
#include "ifmx/FakeRmnetWlan.h"
#include "ifmx/HookRecords.h"
#include "ifmx/IfmxRecovery.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"
#include "ifmx/PortUtils.h"
#include "ifmx/SaRecord.h"
#include "ifmx/SocketStore.h"
#include "pathroot/pathroot.h"
#include "test_util.h"
#include "testing/namespace_fixture.h"

namespace Ifmx {
namespace {

uint16_t typeOf(const testing::Bytes& b) {
  uint16_t type;
  std::memcpy(&type, b.data() + 4, 2);
  return type;
}

class BringUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::onlyLoopback()) << "run under unshare -Urn";
    vek::binder_ndk::testing::TestRoot();
    for (const char* command :
         {"ip link set lo up", "ip link add wlan0 type veth peer name peer0",
          "ip link set wlan0 up", "ip link set peer0 up", "ip addr add 10.0.0.2/24 dev wlan0",
          "ip route add default via 10.0.0.1 dev wlan0",
          "ip link add rmnet_rev0 type veth peer name rmnet_rev0p"}) {
      ASSERT_EQ(testing::run(command), "") << command;
    }
    ASSERT_TRUE(vek::pathroot::MakeParentDirs(IfmxRecovery::kPath));
    ASSERT_EQ(IfmxRecovery::init(), 0);
    kernel_.setOtherProtocols([this](int protocol, const testing::Bytes& request) {
      const uint16_t type = typeOf(request);
      if (protocol == NETLINK_ROUTE && type == RTM_GETRULE) {
        struct fib_rule_hdr rule {};
        rule.family = AF_INET;
        return std::vector<testing::Bytes>{testing::NetlinkBuilder(RTM_NEWRULE, NLM_F_MULTI)
                                               .payload(&rule, sizeof(rule))
                                               .attrU32(FRA_PRIORITY, 16000)
                                               .attrU32(FRA_FWMARK, 0x20)
                                               .attrU32(FRA_FWMASK, 0xff)
                                               .attrU32(FRA_TABLE, 1000 + if_nametoindex("wlan0"))
                                               .build(),
                                           testing::doneMessage()};
      }
      if (protocol == NETLINK_XFRM) {
        ++xfrm_[type];
        if (type == XFRM_MSG_MIGRATE &&
            request.size() >= NLMSG_HDRLEN + sizeof(xfrm_userpolicy_id)) {
          struct xfrm_userpolicy_id id;
          std::memcpy(&id, request.data() + NLMSG_HDRLEN, sizeof(id));
          migrations_.push_back(id);
        }
      }
      return std::vector<testing::Bytes>{testing::errorMessage(request, 0)};
    });
    std::memset(&connection_, 0, sizeof(connection_));
    connection_.technology_name_valid = 1;
    connection_.technology_name = WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01;
    connection_.ipv4_addr_valid = 1;
    connection_.ipv4_addr = 0xC0000207;  // 192.0.2.7
    sa_.udp_encap_port_valid = 1;
    sa_.udp_encap_port = htons(4500);
    sa_.is_udp_encaps_valid = 1;
    sa_.is_udp_encaps = 1;
    filters_ = std::make_unique<dfs_get_reverse_ip_transport_filters_resp_msg_v01>();
    std::memset(filters_.get(), 0, sizeof(*filters_));
    // The NAT exemption chain as the module's netd step leaves it.
    ASSERT_EQ(testing::run("iptables -w -t nat -N ostr_ifmx_masquerade_skip"), "");
    proxy_ = std::make_unique<ModemProxy>();
    LogMgr::clear();
  }
  void TearDown() override {
    PortUtils::getInstance().deleteAllPorts();
    proxy_.reset();
    IfmxRecovery::deinit();
  }
  // Interface event 15 as the daemon delivers it; the hook's result byte.
  int up(int family) {
    InterfaceInfo iface(5, "rmnet_rev0");
    ReverseLinkHookRecord record{};
    record.family = family;
    record.result = 7;
    record.connection = &connection_;
    record.security_association = &sa_;
    record.filters = filters_.get();
    proxy_->ifaceHooks(15, &iface, &record);
    return record.result;
  }

  testing::FakeRmnetWlan kernel_;
  // Interface event 16 or 19 with the records of the link.
  int hook(int event, int family, wds_update_ipsec_sa_ind_msg_v01* update = nullptr) {
    InterfaceInfo iface(5, "rmnet_rev0");
    ReverseLinkHookRecord record{};
    record.family = family;
    record.result = 7;
    record.connection = &connection_;
    record.security_association = &sa_;
    record.filters = filters_.get();
    record.update = update;
    proxy_->ifaceHooks(event, &iface, &record);
    return record.result;
  }
  static int openDescriptors() {
    return std::stoi(testing::run("ls /proc/" + std::to_string(getpid()) + "/fd | wc -l"));
  }

  std::map<uint16_t, int> xfrm_;
  std::vector<struct xfrm_userpolicy_id> migrations_;
  wds_reverse_ip_transport_connection_ind_msg_v01 connection_;
  wds_ipsec_static_sa_config_ex_info_ind_msg_v01 sa_ = testing::espTunnelRecord();
  std::unique_ptr<dfs_get_reverse_ip_transport_filters_resp_msg_v01> filters_;
  std::unique_ptr<ModemProxy> proxy_;
};

TEST_F(BringUpTest, AnIwlanTunnelIsRecordedWithItsStateAndItsSocket) {
  vek::binder_ndk::testing::ChildProcess netd({VEK_NETD_HOST, "--until-stdin-eof"});
  ASSERT_TRUE(NetdAidl::getInstance().getServiceHandle());
  // The modem holds the tunnel's port before it reports the tunnel.
  ASSERT_TRUE(SocketStore::instance().addPort(4500, SocketStore::UDP_V4));
  const size_t commands = CommandQueue::getInstance().recorded().size();

  ASSERT_EQ(up(AF_INET), 1);
  EXPECT_TRUE(LogMgr::contains(
      "link 5 iface rmnet_rev0 tech IWLAN S2B transport wlan0 addr 10.0.0.2 connection ip 2 addr "
      "192.0.2.7 passed"));
  EXPECT_EQ(proxy_->getLinkReference(5), 1);
  EXPECT_EQ(xfrm_[XFRM_MSG_NEWSA], 2);
  EXPECT_EQ(xfrm_[XFRM_MSG_NEWPOLICY], 3);
  EXPECT_EQ(kernel_.devices().count("wlan0"), 1u);
  EXPECT_EQ(kernel_.forwardings().size(), 1u);
  // The tunnel resolves for the interface server, with its socket.
  auto [local, remote, found] =
      proxy_->getTechAddrs(WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, htons(4500));
  ASSERT_TRUE(found);
  EXPECT_EQ(local, "10.0.0.2");
  EXPECT_EQ(remote, "203.0.113.1");
  EXPECT_TRUE(PortUtils::getInstance().getUdpEncapFdFromPortAddr(4500, local, remote).second);
  // The gateway route was asked of the kernel peer, which has no routes (a
  // route that cannot be added does not stop the bring-up); one NAT
  // exemption.
  EXPECT_TRUE(LogMgr::contains("Could not add MTU clamping route"));
  proxy_.reset();  // waits for the command queue
  const auto recorded = CommandQueue::getInstance().recorded();
  ASSERT_EQ(recorded.size(), commands + 1);
  EXPECT_EQ(recorded.back(),
            "iptables -w -t nat -A ostr_ifmx_masquerade_skip -s 192.0.2.7 -j ACCEPT");
  EXPECT_EQ(netd.Stop(), 0);
}

TEST_F(BringUpTest, FailuresBeforeAndAfterTheReferenceLeaveNothing) {
  // A family other than the connection's.
  EXPECT_EQ(up(AF_INET6), 0);
  EXPECT_TRUE(LogMgr::contains("Ip not matching between connection 2 and wds indication 10"));
  // A tunnel address no interface holds.
  sa_.local_addr.ipv4_addr = 0xC0000263;  // 192.0.2.99
  EXPECT_EQ(up(AF_INET), 0);
  EXPECT_TRUE(LogMgr::contains("Could not get transport from ip address 192.0.2.99"));
  EXPECT_EQ(proxy_->getLinkReference(5), 0);
  EXPECT_TRUE(xfrm_.empty());

  // Netd is away: forwarding fails after IPsec, the datapath forwarding and
  // the device, and every one of them is taken back.
  sa_.local_addr.ipv4_addr = 0x0A000002;
  EXPECT_EQ(up(AF_INET), 0);
  EXPECT_TRUE(LogMgr::contains("Setting forwarding failed"));
  EXPECT_EQ(xfrm_[XFRM_MSG_NEWPOLICY], 3);
  EXPECT_EQ(xfrm_[XFRM_MSG_DELPOLICY], 3);
  EXPECT_EQ(xfrm_[XFRM_MSG_GETSA], 1);  // the states are looked up to be removed
  EXPECT_TRUE(kernel_.forwardings().empty());
  EXPECT_TRUE(kernel_.devices().empty());
  EXPECT_EQ(proxy_->getLinkReference(5), 0);
  EXPECT_TRUE(
      LogMgr::contains("tech (IWLAN S2B:1) transport wlan0 addr 10.0.0.2 connection ip 2 "
                       "addr 192.0.2.7 failed"));
  // Unknown technology.
  connection_.technology_name = WDS_TECHNOLOGY_NAME_EPC_V01;
  EXPECT_EQ(up(AF_INET), 0);
  EXPECT_TRUE(LogMgr::contains("Unknown technology ("));
}

TEST_F(BringUpTest, TearDownRemovesEverythingTheBringUpSet) {
  vek::binder_ndk::testing::ChildProcess netd({VEK_NETD_HOST, "--until-stdin-eof"});
  ASSERT_TRUE(NetdAidl::getInstance().getServiceHandle());
  ASSERT_TRUE(SocketStore::instance().addPort(4500, SocketStore::UDP_V4));
  // One cycle opens what later cycles reuse (netlink and Binder clients).
  ASSERT_EQ(up(AF_INET), 1);
  ASSERT_EQ(hook(16, AF_INET), 1);
  const int descriptors = openDescriptors();
  xfrm_.clear();
  // Both families in turn (each IPv4 cycle runs two iptables processes).
  const uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  std::memcpy(connection_.ipv6_addr.ipv6_addr, v6, 16);
  for (int cycle = 0; cycle < 100; ++cycle) {
    const int family = cycle % 2 == 0 ? AF_INET : AF_INET6;
    connection_.ipv4_addr_valid = family == AF_INET ? 1 : 0;
    connection_.ipv6_addr_valid = family == AF_INET6 ? 1 : 0;
    ASSERT_EQ(up(family), 1) << cycle;
    ASSERT_EQ(hook(16, family), 1) << cycle;
  }
  EXPECT_TRUE(LogMgr::contains("Using cached address 192.0.2.7 and transport wlan0"));
  EXPECT_TRUE(LogMgr::contains(
      "link 5 iface rmnet_rev0 tech IWLAN S2B transport wlan0 connection ip 2 addr 192.0.2.7 "
      "passed"));
  EXPECT_EQ(xfrm_[XFRM_MSG_NEWPOLICY], 300);
  EXPECT_EQ(xfrm_[XFRM_MSG_DELPOLICY], 300);
  EXPECT_EQ(xfrm_[XFRM_MSG_NEWSA], 200);
  EXPECT_TRUE(kernel_.forwardings().empty());
  EXPECT_TRUE(kernel_.devices().empty());
  EXPECT_EQ(proxy_->getLinkReference(5), 0);
  EXPECT_TRUE(proxy_->linksForTesting().empty());
  EXPECT_FALSE(
      PortUtils::getInstance().getUdpEncapFdFromPortAddr(4500, "10.0.0.2", "203.0.113.1").second);
  // The NAT exemption's removal may still be running off the module's lock
  // (its child's pipes are open meanwhile, at this count or at the first
  // one): the count has to come back to at most the first (a leak of a
  // cycle's descriptors leaves a hundred more). The wait only bounds how
  // long that may take: 5 s was too short for the removal's iptables child
  // on a loaded machine (15 open against 14, twice in full runs).
  for (int i = 0; i < 600 && openDescriptors() > descriptors; ++i) {
    usleep(50 * 1000);
  }
  EXPECT_LE(openDescriptors(), descriptors);
  // The interface of the link is set down with its last reference.
  EXPECT_EQ(testing::run("ip -o link show rmnet_rev0 up"), "");
  proxy_.reset();  // waits for the command queue
  EXPECT_EQ(testing::run("iptables -w -t nat -S ostr_ifmx_masquerade_skip"),
            "-N ostr_ifmx_masquerade_skip\n");
  const auto recorded = CommandQueue::getInstance().recorded();
  ASSERT_GE(recorded.size(), 2u);
  EXPECT_EQ(recorded.back(),
            "iptables -w -t nat -D ostr_ifmx_masquerade_skip -s 192.0.2.7 -j ACCEPT");
  EXPECT_EQ(netd.Stop(), 0);
}

TEST_F(BringUpTest, AWlanLocalBreakoutOverIpv6AlsoForwardsTheWlanLinkLocalAddress) {
  // The connection's own address is on the transport; no tunnel, no netd.
  ASSERT_EQ(testing::run("ip -6 addr add 2001:db8::7/64 dev wlan0 nodad"), "");
  connection_.technology_name = WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01;
  connection_.ipv4_addr_valid = 0;
  connection_.ipv6_addr_valid = 1;
  const uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  std::memcpy(connection_.ipv6_addr.ipv6_addr, v6, 16);
  const size_t commands = CommandQueue::getInstance().recorded().size();
  const auto forwarded = [this] {
    std::set<std::string> addresses;
    for (const auto& [type, iface, address] : kernel_.forwardings()) addresses.insert(address);
    return addresses;
  };

  // Without the WLAN link-local address: only the connection's address.
  ASSERT_EQ(up(AF_INET6), 1);
  EXPECT_TRUE(LogMgr::contains("Failed to get Link Local IPv6 address for WLAN"));
  EXPECT_TRUE(LogMgr::contains("Not enabling prioritization"));
  EXPECT_EQ(forwarded(), (std::set<std::string>{"2001:db8::7"}));
  EXPECT_EQ(kernel_.devices().count("wlan0"), 1u);
  EXPECT_TRUE(xfrm_.empty());
  ASSERT_EQ(hook(16, AF_INET6), 1);
  EXPECT_TRUE(kernel_.forwardings().empty());

  // With it: both are forwarded, and the link-local one goes first.
  connection_.wlan_ipv6_ll_addr_valid = 1;
  const uint8_t ll[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
  std::memcpy(connection_.wlan_ipv6_ll_addr.ipv6_addr, ll, 16);
  ASSERT_EQ(up(AF_INET6), 1);
  EXPECT_EQ(forwarded(), (std::set<std::string>{"2001:db8::7", "fe80::5"}));
  LogMgr::clear();
  ASSERT_EQ(hook(16, AF_INET6), 1);
  EXPECT_TRUE(kernel_.forwardings().empty());
  EXPECT_TRUE(kernel_.devices().empty());
  std::vector<std::string> stopped;
  for (const std::string& line : LogMgr::lines()) {
    if (line.find("stopping forward form") != std::string::npos) stopped.push_back(line);
  }
  ASSERT_EQ(stopped.size(), 2u);
  EXPECT_NE(stopped[0].find("fe80::5 to rmnet_rev0"), std::string::npos) << stopped[0];
  EXPECT_NE(stopped[1].find("2001:db8::7 to rmnet_rev0"), std::string::npos) << stopped[1];
  // A local breakout installs no IPsec and queues no NAT command.
  EXPECT_TRUE(xfrm_.empty());
  proxy_.reset();  // waits for the command queue
  EXPECT_EQ(CommandQueue::getInstance().recorded().size(), commands);
}

TEST_F(BringUpTest, TearDownOfNothingSucceedsAndAnUnknownTechnologyKeepsTheLink) {
  // Never brought up: the recorded texts are empty and nothing is removed.
  EXPECT_EQ(hook(16, AF_INET6), 1);
  EXPECT_TRUE(LogMgr::contains("Using cached address  and transport "));
  EXPECT_TRUE(xfrm_.empty() || xfrm_[XFRM_MSG_DELSA] == 0);

  vek::binder_ndk::testing::ChildProcess netd({VEK_NETD_HOST, "--until-stdin-eof"});
  ASSERT_TRUE(NetdAidl::getInstance().getServiceHandle());
  ASSERT_EQ(up(AF_INET), 1);
  const int policies_removed = xfrm_[XFRM_MSG_DELPOLICY];
  connection_.technology_name = WDS_TECHNOLOGY_NAME_EPC_V01;
  EXPECT_EQ(hook(16, AF_INET), 0);
  EXPECT_EQ(proxy_->getLinkReference(5), 1);
  EXPECT_EQ(xfrm_[XFRM_MSG_DELPOLICY], policies_removed);
  EXPECT_EQ(kernel_.forwardings().size(), 1u);
  connection_.technology_name = WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01;
  EXPECT_EQ(hook(16, AF_INET), 1);
  EXPECT_EQ(proxy_->getLinkReference(5), 0);
  EXPECT_EQ(netd.Stop(), 0);
}

TEST_F(BringUpTest, AnUpdateMovesTheTunnelToItsNewAddress) {
  vek::binder_ndk::testing::ChildProcess netd({VEK_NETD_HOST, "--until-stdin-eof"});
  ASSERT_TRUE(NetdAidl::getInstance().getServiceHandle());
  ASSERT_EQ(testing::run("ip addr add 10.0.0.3/24 dev wlan0"), "");
  ASSERT_EQ(up(AF_INET), 1);
  wds_update_ipsec_sa_ind_msg_v01 update;
  std::memset(&update, 0, sizeof(update));
  update.new_local_addr = sa_.local_addr;
  update.new_local_addr.ipv4_addr = 0x0A000003;  // 10.0.0.3
  update.new_rx_spi_valid = 1;
  update.new_rx_spi = 0x1111;
  update.new_tx_spi_valid = 1;
  update.new_tx_spi = 0x2222;

  // Without a technology nothing changes.
  EXPECT_EQ(hook(19, AF_INET, &update), 0);
  EXPECT_TRUE(LogMgr::contains("updated tech name not marked valid"));
  EXPECT_TRUE(migrations_.empty());
  update.technology_name_valid = 1;
  update.technology_name = WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01;
  // An address no interface holds.
  update.new_local_addr.ipv4_addr = 0x0A000063;
  EXPECT_EQ(hook(19, AF_INET, &update), 0);
  EXPECT_TRUE(LogMgr::contains("Failed to find transport with address 10.0.0.99!"));
  EXPECT_TRUE(migrations_.empty());
  EXPECT_EQ(proxy_->getLinkReference(5), 1);

  // Without the NAT traversal indication: no socket, the SPIs and the
  // address of the update, the source of the migration a host prefix.
  update.new_local_addr.ipv4_addr = 0x0A000003;
  EXPECT_EQ(hook(19, AF_INET, &update), 1);
  EXPECT_TRUE(LogMgr::contains("Not adding connected udp encap socket"));
  ASSERT_EQ(migrations_.size(), 3u);
  EXPECT_EQ(migrations_[0].sel.prefixlen_s, 32);
  EXPECT_EQ(migrations_[0].sel.saddr.a4, htonl(0xC0000207));
  EXPECT_EQ(sa_.rx_spi, 0x1111u);
  EXPECT_EQ(sa_.tx_spi, 0x2222u);
  EXPECT_EQ(sa_.local_addr.ipv4_addr, 0x0A000003u);
  EXPECT_EQ(sa_.is_udp_encaps_valid, 0);
  auto [address, transport] = proxy_->getReferenceInfo(5, "rmnet_rev0", AF_INET);
  EXPECT_EQ(address, "192.0.2.7");
  EXPECT_EQ(transport, "wlan0");
  EXPECT_EQ(proxy_->getLinkReference(5), 1);
  EXPECT_EQ(kernel_.forwardings().size(), 1u);
  EXPECT_EQ(kernel_.devices().count("wlan0"), 1u);
  EXPECT_FALSE(
      PortUtils::getInstance().getUdpEncapFdFromPortAddr(4500, "10.0.0.2", "203.0.113.1").second);
  EXPECT_EQ(hook(16, AF_INET), 1);
  EXPECT_EQ(netd.Stop(), 0);
}

TEST_F(BringUpTest, AnUpdateOfOneOfTwoLinksOnATunnelKeepsItsSocket) {
  vek::binder_ndk::testing::ChildProcess netd({VEK_NETD_HOST, "--until-stdin-eof"});
  ASSERT_TRUE(NetdAidl::getInstance().getServiceHandle());
  ASSERT_EQ(testing::run("ip addr add 10.0.0.3/24 dev wlan0"), "");
  ASSERT_EQ(testing::run("ip link add rmnet_rev1 type veth peer name rmnet_rev1p"), "");
  ASSERT_TRUE(SocketStore::instance().addPort(4500, SocketStore::UDP_V4));
  // Links 5 and 6 on one tunnel, 10.0.0.2 to 203.0.113.1, port 4500.
  ASSERT_EQ(up(AF_INET), 1);
  {
    InterfaceInfo second(6, "rmnet_rev1");
    wds_reverse_ip_transport_connection_ind_msg_v01 connection = connection_;
    connection.ipv4_addr = 0xC0000208;  // 192.0.2.8
    wds_ipsec_static_sa_config_ex_info_ind_msg_v01 sa = sa_;
    ReverseLinkHookRecord record{};
    record.family = AF_INET;
    record.connection = &connection;
    record.security_association = &sa;
    record.filters = filters_.get();
    proxy_->ifaceHooks(15, &second, &record);
    ASSERT_EQ(record.result, 1);
  }
  auto& ports = PortUtils::getInstance();
  const auto old_socket = ports.getUdpEncapFdFromPortAddr(4500, "10.0.0.2", "203.0.113.1");
  ASSERT_TRUE(old_socket.second);

  // Link 5 moves to 10.0.0.3, still UDP-encapsulated: link 6 keeps the old
  // socket, link 5 gets one of its own.
  wds_update_ipsec_sa_ind_msg_v01 update;
  std::memset(&update, 0, sizeof(update));
  update.technology_name_valid = 1;
  update.technology_name = WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01;
  update.new_local_addr = sa_.local_addr;
  update.new_local_addr.ipv4_addr = 0x0A000003;  // 10.0.0.3
  update.new_rx_spi_valid = 1;
  update.new_rx_spi = 0x1111;
  update.new_tx_spi_valid = 1;
  update.new_tx_spi = 0x2222;
  update.udp_encap_port_valid = 1;
  update.udp_encap_port = htons(4500);
  update.is_udp_encaps_valid = 1;
  update.is_udp_encaps = 1;
  EXPECT_EQ(hook(19, AF_INET, &update), 1);
  EXPECT_EQ(ports.getUdpEncapFdFromPortAddr(4500, "10.0.0.2", "203.0.113.1"), old_socket);
  EXPECT_TRUE(ports.getUdpEncapFdFromPortAddr(4500, "10.0.0.3", "203.0.113.1").second);
  EXPECT_EQ(proxy_->getLinkReference(5), 1);
  EXPECT_EQ(proxy_->getLinkReference(6), 1);
  EXPECT_EQ(netd.Stop(), 0);
}

TEST_F(BringUpTest, AnIpv6MigrationStartsFromTheConnectionsPrefix) {
  vek::binder_ndk::testing::ChildProcess netd({VEK_NETD_HOST, "--until-stdin-eof"});
  ASSERT_TRUE(NetdAidl::getInstance().getServiceHandle());
  ASSERT_EQ(testing::run("ip addr add 10.0.0.3/24 dev wlan0"), "");
  connection_.ipv4_addr_valid = 0;
  connection_.ipv6_addr_valid = 1;
  const uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  std::memcpy(connection_.ipv6_addr.ipv6_addr, v6, 16);
  ASSERT_EQ(up(AF_INET6), 1);
  wds_update_ipsec_sa_ind_msg_v01 update;
  std::memset(&update, 0, sizeof(update));
  update.technology_name_valid = 1;
  update.technology_name = WDS_TECHNOLOGY_NAME_C_IWLAN_V01;
  update.new_local_addr = sa_.local_addr;
  update.new_local_addr.ipv4_addr = 0x0A000003;
  update.new_rx_spi_valid = 1;
  update.new_rx_spi = 0x3333;
  update.new_tx_spi_valid = 1;
  update.new_tx_spi = 0x4444;
  EXPECT_EQ(hook(19, AF_INET6, &update), 1);
  ASSERT_FALSE(migrations_.empty());
  EXPECT_EQ(migrations_[0].sel.prefixlen_s, 64);
  EXPECT_EQ(connection_.technology_name, WDS_TECHNOLOGY_NAME_C_IWLAN_V01);
  EXPECT_TRUE(
      LogMgr::contains("Updating connection to CIWLAN with local address 10.0.0.3 on "
                       "transport wlan0 with 32/255"));
  EXPECT_EQ(netd.Stop(), 0);
}

}  // namespace
}  // namespace Ifmx
