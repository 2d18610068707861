// IPsec of the reverse links against the in-process netlink peer (this
// machine's kernel has no IPsec states): what is sent, in which order, what
// a failure takes back, and the tunnel's encapsulation socket, which is real
// in the case's own network namespace.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/fib_rules.h>
#include <linux/rtnetlink.h>
#include <linux/xfrm.h>
#include <net/if.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "ifmx/FakeNetlinkKernel.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"
#include "ifmx/PortUtils.h"
#include "ifmx/SaRecord.h"
#include "ifmx/SocketStore.h"
#include "testing/namespace_fixture.h"

namespace Ifmx {
namespace {

using testing::Bytes;
using testing::NetlinkBuilder;

// A netlink header starts with a 4 byte length, followed by the 2 byte message type, hence offset
// 4. Copying the bytes avoids a misaligned read.
uint16_t typeOf(const Bytes& b) {
  uint16_t type;
  std::memcpy(&type, b.data() + 4, 2);
  return type;
}

class ModemProxySecurityTest : public testing::NamespaceTest {
 protected:
  void SetUp() override {
    NamespaceTest::SetUp();
    // A fatal assertion in the base SetUp() ends only that function, so without this check the
    // commands below would run without the namespace.
    if (HasFatalFailure()) {
      return;
    }
    // wlan0 is the transport; rev1 and rev2 are the reverse links' interfaces.
    for (const char* command :
         {"ip link set wlan0 up", "ip addr add 10.0.0.2/24 dev wlan0",
          "ip route add default dev wlan0", "ip link add rev1 type veth peer name rev1p",
          "ip link add rev2 type veth peer name rev2p"}) {
      ASSERT_EQ(testing::run(command), "") << command;
    }
    // Plays the kernel for both protocols. A rule dump gets the transport's rule if rulePresent_
    // is set and then the end marker, so clearing the flag yields a valid but empty dump. Other
    // requests are acknowledged with error 0, except new policies in the direction failDirection_
    // names.
    kernel_.setHandler([this](int protocol, const Bytes& request) {
      const uint16_t type = typeOf(request);
      if (protocol == NETLINK_ROUTE && type == RTM_GETRULE) {
        std::vector<Bytes> replies;
        if (rulePresent_) {
          // The transport's rule: priority 16000, its table 1000 + index.
          struct fib_rule_hdr rule {};
          rule.family = AF_INET;
          replies.push_back(NetlinkBuilder(RTM_NEWRULE, NLM_F_MULTI)
                                .payload(&rule, sizeof(rule))
                                .attrU32(FRA_PRIORITY, 16000)
                                .attrU32(FRA_FWMARK, 0x20)
                                .attrU32(FRA_FWMASK, 0xff)
                                .attrU32(FRA_TABLE, 1000 + if_nametoindex("wlan0"))
                                .build());
        }
        replies.push_back(testing::doneMessage());
        return replies;
      }
      // The payload starts after the 16 byte netlink header, so this reads the direction field of
      // the policy being added. Only additions are refused; deletions still succeed, which lets a
      // case watch the undoing.
      if (protocol == NETLINK_XFRM && type == XFRM_MSG_NEWPOLICY &&
          request[16 + offsetof(struct xfrm_userpolicy_info, dir)] == failDirection_) {
        return std::vector<Bytes>{testing::errorMessage(request, -EINVAL)};
      }
      return std::vector<Bytes>{testing::errorMessage(request, 0)};
    });
    // The proxy is created once the handler is in place, and the log is emptied afterwards so that
    // a case finds only lines it caused itself.
    proxy_ = std::make_unique<ModemProxy>();
    LogMgr::clear();
  }
  void TearDown() override {
    // PortUtils is shared by the whole process, so ports left open here would still be there in
    // the next case. They are closed before the namespace they live in is left.
    PortUtils::getInstance().deleteAllPorts();
    proxy_.reset();
    NamespaceTest::TearDown();
  }

  // The protocol has to be compared too, because route and XFRM message types both start at 16 and
  // their numbers overlap. Counts run from the start of the case, so later expectations are
  // totals, not differences.
  int sentOf(int protocol, uint16_t type) const {
    int n = 0;
    for (const auto& d : kernel_.sent()) {
      n += d.protocol == protocol && typeOf(d.bytes) == type ? 1 : 0;
    }
    return n;
  }
  int xfrmSent() const {
    int n = 0;
    for (const auto& d : kernel_.sent()) {
      n += d.protocol == NETLINK_XFRM ? 1 : 0;
    }
    return n;
  }
  bool install(bool states, bool encap = true) {
    return proxy_->installSecurity(sa_, WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, "192.0.2.7", AF_INET,
                                   encap, states, "wlan0");
  }

  testing::FakeNetlinkKernel kernel_;
  bool rulePresent_ = true;
  // -1 is no policy direction, so nothing fails by default. Zero would not do, since
  // XFRM_POLICY_IN is 0.
  int failDirection_ = -1;
  wds_ipsec_static_sa_config_ex_info_ind_msg_v01 sa_ = testing::espTunnelRecord();
  std::unique_ptr<ModemProxy> proxy_;
};

TEST_F(ModemProxySecurityTest, LocalBreakoutAndIncompleteRecordsSendNothing) {
  EXPECT_TRUE(proxy_->installSecurity(sa_, WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01, "192.0.2.7",
                                      AF_INET, true, true, "wlan0"));
  EXPECT_TRUE(proxy_->uninstallSecurity(sa_, WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01, "192.0.2.7",
                                        AF_INET, true));
  // One cleared flag is enough to refuse the record. The empty send list at the end shows that not
  // even the transport's rule was asked for.
  sa_.hash_algo_valid = 0;
  EXPECT_FALSE(install(true));
  EXPECT_TRUE(LogMgr::contains("Missing key security parameters"));
  EXPECT_TRUE(kernel_.sent().empty());
}

TEST_F(ModemProxySecurityTest, StatesWithTheTransportMarkThenPolicies) {
  // A port but no NAT traversal: no encapsulation socket.
  sa_.udp_encap_port_valid = 1;
  sa_.udp_encap_port = htons(4500);
  sa_.is_udp_encaps_valid = 1;
  sa_.is_udp_encaps = 0;
  ASSERT_TRUE(install(true));
  std::vector<uint16_t> order;
  for (const auto& d : kernel_.sent()) {
    order.push_back(typeOf(d.bytes));
  }
  // The rule comes first because its mark goes into the two states. Of the three policies one is
  // outbound and two are inbound.
  EXPECT_EQ(order,
            (std::vector<uint16_t>{RTM_GETRULE, XFRM_MSG_NEWSA, XFRM_MSG_NEWSA, XFRM_MSG_NEWPOLICY,
                                   XFRM_MSG_NEWPOLICY, XFRM_MSG_NEWPOLICY}));
  EXPECT_TRUE(LogMgr::contains("Got rule fwmark 0x0020/0x00ff for dev wlan0"));
  EXPECT_TRUE(LogMgr::contains("Not adding connected udp encap socket"));
  EXPECT_FALSE(PortUtils::getInstance().isUdpEncapPort(4500));

  // Without states only the policies go, and removal mirrors it.
  ASSERT_TRUE(install(false));
  EXPECT_TRUE(LogMgr::contains("Skipping state installation"));
  // Still the two states of the first call: the second one added policies only.
  EXPECT_EQ(sentOf(NETLINK_XFRM, XFRM_MSG_NEWSA), 2);
  EXPECT_TRUE(proxy_->uninstallSecurity(sa_, WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, "192.0.2.7",
                                        AF_INET, false));
  // Removal takes three deletions, matching the three policies of one install. No XFRM_MSG_GETSA
  // is expected, as a state removal would begin with that lookup.
  EXPECT_EQ(sentOf(NETLINK_XFRM, XFRM_MSG_DELPOLICY), 3);
  EXPECT_EQ(sentOf(NETLINK_XFRM, XFRM_MSG_GETSA), 0);
  EXPECT_TRUE(LogMgr::contains("Skipping state removal"));
}

TEST_F(ModemProxySecurityTest, AFailedStepTakesBackWhatCameBefore) {
  // No rule for the transport: nothing installed.
  rulePresent_ = false;
  EXPECT_FALSE(install(true));
  EXPECT_TRUE(LogMgr::contains("Unable to get mark for transport wlan0"));
  // Counts XFRM requests only, because the rule lookup itself was sent on the route protocol.
  EXPECT_EQ(xfrmSent(), 0);

  // A failing inbound policy removes the outbound one, and the states only
  // when this call installed them (a removal looks the states up first).
  rulePresent_ = true;
  failDirection_ = XFRM_POLICY_IN;
  EXPECT_FALSE(install(false));
  EXPECT_TRUE(LogMgr::contains("Failed to add rx policies"));
  // The one deletion is the outbound policy that had been added before the inbound one failed.
  EXPECT_EQ(sentOf(NETLINK_XFRM, XFRM_MSG_DELPOLICY), 1);
  EXPECT_EQ(sentOf(NETLINK_XFRM, XFRM_MSG_GETSA), 0);
  EXPECT_FALSE(install(true));
  // Totals now cover both calls: one outbound deletion from each, but a state lookup from the
  // second alone, which had installed its states.
  EXPECT_EQ(sentOf(NETLINK_XFRM, XFRM_MSG_DELPOLICY), 2);
  EXPECT_EQ(sentOf(NETLINK_XFRM, XFRM_MSG_GETSA), 1);

  // A failing outbound policy removes the states.
  failDirection_ = XFRM_POLICY_OUT;
  EXPECT_FALSE(install(true));
  EXPECT_TRUE(LogMgr::contains("Failed to add tx policies"));
  // Unchanged at 2: the outbound step itself failed, so there was no earlier policy to delete, and
  // the inbound step was never reached. The lookup count rises to 2 because the states are taken
  // back.
  EXPECT_EQ(sentOf(NETLINK_XFRM, XFRM_MSG_DELPOLICY), 2);
  EXPECT_EQ(sentOf(NETLINK_XFRM, XFRM_MSG_GETSA), 2);
}

TEST_F(ModemProxySecurityTest, TwoReferencesShareTheEncapsulationSocketUntilTheLastGoes) {
  sa_.udp_encap_port_valid = 1;
  // The record carries the port in network byte order, while PortUtils and SocketStore are asked
  // with plain 4500.
  sa_.udp_encap_port = htons(4500);
  sa_.is_udp_encaps_valid = 1;
  sa_.is_udp_encaps = 1;
  wds_reverse_ip_transport_connection_ind_msg_v01 connection{};
  connection.technology_name_valid = 1;
  connection.technology_name = WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01;
  // The modem holds the tunnel's port before it reports the tunnel.
  ASSERT_TRUE(SocketStore::instance().addPort(4500, SocketStore::UDP_V4));
  for (uint8_t link : {1, 2}) {
    ASSERT_TRUE(proxy_->incrementReference(link, "rev" + std::to_string(link), AF_INET, "192.0.2.7",
                                           "wlan0", &connection, sa_));
    // Only the first link installs the states; the second shares them and adds its policies. Both
    // permit the socket, and both references are counted before the removals begin.
    ASSERT_TRUE(install(link == 1));
  }
  auto& ports = PortUtils::getInstance();
  auto [fd, found] = ports.getUdpEncapFdFromPortAddr(4500, "10.0.0.2", "203.0.113.1");
  ASSERT_TRUE(found);
  EXPECT_GE(fd, 0);

  const auto tech = WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01;
  // Each link is uninstalled before its reference is dropped. Here the count is 2, so the socket
  // stays. Dropping the reference first would make it 1 and close the socket under the second
  // link.
  EXPECT_TRUE(proxy_->uninstallSecurity(sa_, tech, "192.0.2.7", AF_INET, false));
  proxy_->decrementReference(1, "rev1", AF_INET);
  EXPECT_TRUE(ports.isUdpEncapPort(4500));
  // Now the count is 1, so this call closes the socket. It also removes the states, which the
  // first removal left in place for this link.
  EXPECT_TRUE(proxy_->uninstallSecurity(sa_, tech, "192.0.2.7", AF_INET, true));
  proxy_->decrementReference(2, "rev2", AF_INET);
  EXPECT_FALSE(ports.isUdpEncapPort(4500));
  EXPECT_FALSE(ports.getUdpEncapFdFromPortAddr(4500, "10.0.0.2", "203.0.113.1").second);
}

}  // namespace
}  // namespace Ifmx
