// Restart handling through the module's own entry points: construction (the
// start-up replay of the recovery file the previous instance left), the
// modem's system events, the client query of the link-local network handle
// and routing rule notifications from the kernel. Netd is netd_host (a
// separate process on the Binder stand-in); the datapath proxy and IPsec
// states are on the in-process kernel peer; links, addresses, rules and the
// nat table are real in the case's own network namespace.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/fib_rules.h>
#include <linux/rtnetlink.h>
#include <linux/xfrm.h>
#include <net/if.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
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

int countCommands(const std::string& text) {
  int count = 0;
  for (const std::string& line : CommandQueue::getInstance().recorded()) {
    count += line.find(text) != std::string::npos ? 1 : 0;
  }
  return count;
}

class RestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::onlyLoopback()) << "run under unshare -Urn";
    vek::binder_ndk::testing::TestRoot();
    for (const char* command :
         {"ip link set lo up", "ip link add wlan0 type veth peer name peer0",
          "ip link set wlan0 up", "ip link set peer0 up", "ip addr add 10.0.0.2/24 dev wlan0",
          "ip route add default via 10.0.0.1 dev wlan0",
          "ip link add rmnet_rev1 type veth peer name rmnet_rev1p",
          "ip link add rmnet_rev2 type veth peer name rmnet_rev2p"}) {
      ASSERT_EQ(testing::run(command), "") << command;
    }
    ASSERT_TRUE(vek::pathroot::MakeParentDirs(IfmxRecovery::kPath));
    ASSERT_EQ(IfmxRecovery::init(), 0);
    kernel_.setOtherProtocols([](int protocol, const testing::Bytes& request) {
      if (protocol == NETLINK_ROUTE && typeOf(request) == RTM_GETRULE) {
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
      return std::vector<testing::Bytes>{testing::errorMessage(request, 0)};
    });
    std::memset(&connection_, 0, sizeof(connection_));
    connection_.technology_name_valid = 1;
    connection_.technology_name = WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01;
    connection_.ipv4_addr_valid = 1;
    connection_.ipv4_addr = 0xC0000207;  // 192.0.2.7
    const uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    std::memcpy(connection_.ipv6_addr.ipv6_addr, v6, 16);
    // Reverse links 17 to 24.
    ConfigurationManager::getInstance().setNumMaxInterfaces(16);
    ConfigurationManager::getInstance().setNumMaxRevInterfaces(8);
  }
  void TearDown() override {
    PortUtils::getInstance().deleteAllPorts();
    proxy_.reset();
    IfmxRecovery::deinit();
  }
  // Interface event 15 for one family of a link, as the daemon delivers it.
  int up(unsigned link, const char* name, int family) {
    InterfaceInfo iface(link, name);
    connection_.ipv4_addr_valid = family == AF_INET ? 1 : 0;
    connection_.ipv6_addr_valid = family == AF_INET6 ? 1 : 0;
    ReverseLinkHookRecord record{};
    record.family = family;
    record.connection = &connection_;
    record.security_association = &sa_;
    record.filters = &filters_;
    proxy_->ifaceHooks(15, &iface, &record);
    return record.result;
  }
  void bringUpTwoLinks() {
    for (int family : {AF_INET, AF_INET6}) {
      ASSERT_EQ(up(17, "rmnet_rev1", family), 1);
      ASSERT_EQ(up(18, "rmnet_rev2", family), 1);
    }
  }
  static FileEntry entry(uint8_t family, uint8_t link, int32_t type) {
    FileEntry e;
    std::memset(&e, 0, sizeof(e));
    e.valid = 1;
    e.ip = family;
    e.link = link;
    e.type = type;
    return e;
  }
  static bool stored(uint8_t family, uint8_t link) {
    FileEntry e = entry(family, link, ModemProxy::kRecoveryTypeReference);
    return IfmxRecovery::getInstance()->getEntry(e) == 0 && e.valid == 1;
  }

  vek::pathroot::TempRoot root_{"ifmx_restart_test"};
  testing::FakeRmnetWlan kernel_;
  wds_reverse_ip_transport_connection_ind_msg_v01 connection_;
  wds_ipsec_static_sa_config_ex_info_ind_msg_v01 sa_ = testing::espTunnelRecord();
  dfs_get_reverse_ip_transport_filters_resp_msg_v01 filters_{};
  std::unique_ptr<ModemProxy> proxy_;
};

TEST_F(RestartTest, ARestartedModuleRemovesWhatThePreviousOneLeft) {
  vek::binder_ndk::testing::ChildProcess netd({VEK_NETD_HOST, "--until-stdin-eof"});
  ASSERT_TRUE(NetdAidl::getInstance().getServiceHandle());
  proxy_ = std::make_unique<ModemProxy>();
  bringUpTwoLinks();
  // The previous instance ends without tearing its links down (killed).
  proxy_->linksForTesting().clear();
  proxy_.reset();
  for (uint8_t family : {2, 10}) {
    ASSERT_TRUE(stored(family, 17));
    ASSERT_TRUE(stored(family, 18));
  }
  // Its link-local network, and a corrupt entry of another link whose
  // address would be a shell command.
  FileEntry network =
      entry(2, ModemProxy::kLocalNetworkLink, ModemProxy::kRecoveryTypeLocalNetwork);
  const uint64_t handle = 0x1234ABCDull;
  std::memcpy(network.payload, &handle, sizeof(handle));
  ASSERT_EQ(IfmxRecovery::getInstance()->writeEntry(network), 0);
  FileEntry corrupt = entry(2, 20, ModemProxy::kRecoveryTypeReference);
  std::snprintf(reinterpret_cast<char*>(&corrupt) + 8, 16, "rmnet_rev1");
  std::snprintf(reinterpret_cast<char*>(&corrupt) + 40, 46, "1.2.3.4;reboot");
  std::memcpy(reinterpret_cast<uint8_t*>(&corrupt) + 88, &connection_, sizeof(connection_));
  ASSERT_EQ(IfmxRecovery::getInstance()->writeEntry(corrupt), 0);
  LogMgr::clear();
  const int deletions = countCommands("-D ostr_ifmx_masquerade_skip -s");

  proxy_ = std::make_unique<ModemProxy>();
  EXPECT_TRUE(LogMgr::contains("initialReverseLink 16 maxReverseLinks 24"));
  EXPECT_EQ(testing::countLines("Got entry from recovery file"), 5);
  EXPECT_EQ(testing::countLines("family 2 addr 192.0.2.7"), 2);
  EXPECT_EQ(testing::countLines("family 10 addr 2001:db8::7"), 2);
  EXPECT_TRUE(proxy_->linksForTesting().empty());
  for (uint8_t family : {2, 10}) {
    EXPECT_FALSE(stored(family, 17));
    EXPECT_FALSE(stored(family, 18));
  }
  EXPECT_FALSE(stored(2, 20));
  EXPECT_TRUE(kernel_.forwardings().empty());
  EXPECT_TRUE(kernel_.devices().empty());
  // The NAT chain was recreated empty instead of removing rules one by one.
  EXPECT_EQ(countCommands("-D ostr_ifmx_masquerade_skip -s"), deletions);
  EXPECT_EQ(countCommands("reboot"), 0);
  // The daemon's clients get the stored link-local network handle.
  IfmxEventInfo request{};
  IfmxEventInfo reply{};
  request.event = 1;
  request.client_cmd = 4;
  proxy_->eventHooks(&request, &reply);
  EXPECT_EQ(reply.ll_network_handle, handle);
  EXPECT_EQ(netd.Stop(), 0);
}

TEST_F(RestartTest, TheReplayCoversTheReverseLinkIdsUpToTheLastThereIs) {
  // Entries a previous instance left on either side of the configured reverse
  // links; the ids past 255 do not exist, and the replay still ends.
  struct Case {
    int interfaces;
    int reverse;
    std::vector<uint8_t> replayed;
    std::vector<uint8_t> kept;
  };
  for (const Case& c : {Case{16, 8, {16, 23}, {15, 24}}, Case{250, 10, {250, 255}, {249}}}) {
    ConfigurationManager::getInstance().setNumMaxInterfaces(c.interfaces);
    ConfigurationManager::getInstance().setNumMaxRevInterfaces(c.reverse);
    std::vector<uint8_t> links = c.replayed;
    links.insert(links.end(), c.kept.begin(), c.kept.end());
    for (uint8_t link : links) {
      FileEntry e = entry(2, link, ModemProxy::kRecoveryTypeReference);
      std::snprintf(reinterpret_cast<char*>(&e) + 8, 16, "rmnet_rev1");
      std::snprintf(reinterpret_cast<char*>(&e) + 40, 46, "192.0.2.7");
      std::memcpy(reinterpret_cast<uint8_t*>(&e) + 88, &connection_, sizeof(connection_));
      ASSERT_EQ(IfmxRecovery::getInstance()->writeEntry(e), 0) << int{link};
    }
    LogMgr::clear();
    proxy_ = std::make_unique<ModemProxy>();
    EXPECT_EQ(testing::countLines("Got entry from recovery file"),
              static_cast<int>(c.replayed.size()))
        << c.interfaces;
    for (uint8_t link : c.replayed) {
      EXPECT_FALSE(stored(2, link)) << int{link};
    }
    for (uint8_t link : c.kept) {
      EXPECT_TRUE(stored(2, link)) << int{link};
    }
    proxy_.reset();
  }
}

TEST_F(RestartTest, NetdReachedAtConstructionRecreatesTheNatChainEmpty) {
  vek::binder_ndk::testing::ChildProcess netd({VEK_NETD_HOST, "--until-stdin-eof"});
  ASSERT_TRUE(NetdAidl::getInstance().getServiceHandle());
  ASSERT_EQ(testing::run("iptables -w -t nat -N ostr_ifmx_masquerade_skip"), "");
  ASSERT_EQ(testing::run("iptables -w -t nat -A ostr_ifmx_masquerade_skip -s 192.0.2.9 -j ACCEPT"),
            "");
  proxy_ = std::make_unique<ModemProxy>();
  EXPECT_TRUE(LogMgr::contains("Netd service instance connected"));
  EXPECT_TRUE(LogMgr::contains("Local network mark 0"));
  EXPECT_TRUE(LogMgr::contains("Not recreating any networks"));
  const std::string rules = testing::run("iptables -w -t nat -S");
  EXPECT_NE(rules.find("-A POSTROUTING -j ostr_ifmx_masquerade_skip"), std::string::npos) << rules;
  EXPECT_EQ(rules.find("192.0.2.9"), std::string::npos) << rules;
  EXPECT_EQ(countCommands("ostr_ifmx_masquerade_skip"), 5);
  EXPECT_EQ(netd.Stop(), 0);
}

TEST_F(RestartTest, ModemOutOfServiceRemovesEveryLinkAndKeepsTheInterfacesUp) {
  vek::binder_ndk::testing::ChildProcess netd({VEK_NETD_HOST, "--until-stdin-eof"});
  ASSERT_TRUE(NetdAidl::getInstance().getServiceHandle());
  proxy_ = std::make_unique<ModemProxy>();
  bringUpTwoLinks();
  ASSERT_FALSE(kernel_.forwardings().empty());
  proxy_->sysHooks(2, nullptr);
  EXPECT_TRUE(proxy_->linksForTesting().empty());
  EXPECT_TRUE(kernel_.forwardings().empty());
  EXPECT_TRUE(kernel_.devices().empty());
  for (uint8_t family : {2, 10}) {
    EXPECT_FALSE(stored(family, 17));
    EXPECT_FALSE(stored(family, 18));
  }
  EXPECT_NE(testing::run("ip -o link show rmnet_rev1 up"), "");
  EXPECT_NE(testing::run("ip -o link show rmnet_rev2 up"), "");
  proxy_.reset();  // waits for the command queue
  EXPECT_EQ(countCommands("-D ostr_ifmx_masquerade_skip -s 192.0.2.7 -j ACCEPT"), 2);
  EXPECT_EQ(netd.Stop(), 0);
}

TEST_F(RestartTest, RuleNotificationsOfTransportTables) {
  proxy_ = std::make_unique<ModemProxy>();
  const std::string table = std::to_string(1000 + if_nametoindex("wlan0"));
  ASSERT_EQ(testing::run("ip rule add pref 16000 fwmark 0x20/0xff table " + table), "");
  // The listener's thread delivers the kernel's notification; ctest's own
  // time limit ends the case should it never come.
  while (!LogMgr::contains("Prio 16000 is not supported")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(LogMgr::contains("family 2 table " + table + " prio 16000 fwmark 0x0020/0x00ff"));
  EXPECT_FALSE(LogMgr::contains("matching routes"));

  // Priority 31000: an interface with no global IPv6 address changes
  // nothing; wlan0's IPv4 address has its routes and states looked at.
  const std::string other = std::to_string(1000 + if_nametoindex("rmnet_rev1"));
  ASSERT_EQ(testing::run("ip -6 rule add pref 31000 table " + other), "");
  ASSERT_EQ(testing::run("ip rule add pref 31000 table " + table), "");
  while (!LogMgr::contains("matching states for address 10.0.0.2 dev wlan0")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(LogMgr::contains("Updated 0 matching routes for address 10.0.0.2 dev wlan0"));
  EXPECT_TRUE(LogMgr::contains("family 10 table " + other + " prio 31000"));
  EXPECT_FALSE(LogMgr::contains("dev rmnet_rev1"));
}

TEST_F(RestartTest, TheLinkLocalNetworkFollowsTheModemsLinkLocalAddress) {
  vek::binder_ndk::testing::ChildProcess netd({VEK_NETD_HOST, "--until-stdin-eof"});
  ASSERT_TRUE(NetdAidl::getInstance().getServiceHandle());
  proxy_ = std::make_unique<ModemProxy>();
  InterfaceInfo ll(30, "rmnet_rev1");
  ll.addAddress(IpType::kIpv6, PDU_TYPE_PRIMARY,
                {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  LinkLocalAddressHookRecord record{IpType::kIpv6, PDU_TYPE_PRIMARY,
                                    WDS_TECHNOLOGY_NAME_MODEM_LINK_LOCAL_V01};
  IfmxEventInfo request{};
  IfmxEventInfo reply{};
  request.event = 1;
  request.client_cmd = 4;

  proxy_->ifaceHooks(18, &ll, &record);
  EXPECT_TRUE(LogMgr::contains("Adding interface to netd: rmnet_rev1"));
  EXPECT_FALSE(LogMgr::contains("failed to add iface"));
  proxy_->eventHooks(&request, &reply);
  EXPECT_NE(reply.ll_network_handle, 0u);
  FileEntry network =
      entry(2, ModemProxy::kLocalNetworkLink, ModemProxy::kRecoveryTypeLocalNetwork);
  ASSERT_EQ(IfmxRecovery::getInstance()->getEntry(network), 0);
  EXPECT_EQ(std::memcmp(network.payload, &reply.ll_network_handle, 8), 0);

  proxy_->ifaceHooks(10, &ll, &record);
  EXPECT_TRUE(LogMgr::contains("destroying LL network"));
  EXPECT_FALSE(LogMgr::contains("failed to destroy LL network"));
  proxy_->eventHooks(&request, &reply);
  EXPECT_EQ(reply.ll_network_handle, 0u);
  network = entry(2, ModemProxy::kLocalNetworkLink, ModemProxy::kRecoveryTypeLocalNetwork);
  EXPECT_TRUE(IfmxRecovery::getInstance()->getEntry(network) != 0 || network.valid == 0);
  EXPECT_EQ(netd.Stop(), 0);
}

}  // namespace
}  // namespace Ifmx
