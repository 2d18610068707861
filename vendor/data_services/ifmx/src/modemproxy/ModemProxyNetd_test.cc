// Netd-side and shared state of the reverse links: forwarding asked of
// netd_host (a separate process on the Binder stand-in) by the first IWLAN
// reference and given back by the last, the datapath proxy's device per
// transport, and the replay after netd restarted. Each case runs in its own
// user and network namespace.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/fib_rules.h>
#include <linux/rtnetlink.h>
#include <linux/xfrm.h>
#include <net/if.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "binder_ndk/testing.h"
#include "ifmx/DaemonServices.h"
#include "ifmx/FakeRmnetWlan.h"
#include "ifmx/IfmxRecovery.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"
#include "ifmx/SaRecord.h"
#include "pathroot/pathroot.h"
#include "test_util.h"
#include "testing/namespace_fixture.h"

namespace Ifmx {
namespace {

using aidl::android::system::net::netd::INetd;

std::string forwarding() {
  std::ifstream in("/proc/sys/net/ipv4/ip_forward");
  std::string text;
  std::getline(in, text);
  return text;
}

class ModemProxyNetdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::onlyLoopback()) << "run under unshare -Urn";
    // The binder transport and the recovery store share the test's root.
    vek::binder_ndk::testing::TestRoot();
    for (const std::string& command : {std::string("ip link set lo up"),
                                       std::string("ip link add wlan0 type veth peer name peer0"),
                                       std::string("ip link add rev1 type veth peer name rev1p"),
                                       std::string("ip link add rev2 type veth peer name rev2p"),
                                       std::string("ip link add rev3 type veth peer name rev3p")}) {
      ASSERT_EQ(testing::run(command), "") << command;
    }
    ASSERT_TRUE(vek::pathroot::MakeParentDirs(IfmxRecovery::kPath));
    ASSERT_EQ(IfmxRecovery::init(), 0);
    vek::binder_ndk::SetTransactionObserver(
        [this](AIBinder*, transaction_code_t code, binder_flags_t) {
          if (code == INetd::TRANSACTION_setIpForwardEnable) ++forwardCalls_;
        });
    proxy_ = std::make_unique<ModemProxy>();
    LogMgr::clear();
  }
  void TearDown() override {
    proxy_.reset();
    vek::binder_ndk::SetTransactionObserver({});
    IfmxRecovery::deinit();
  }
  bool reference(uint8_t link, int32_t technology, int family = AF_INET,
                 const std::string& address = "192.0.2.7", bool shared = false) {
    wds_reverse_ip_transport_connection_ind_msg_v01 connection{};
    connection.technology_name_valid = 1;
    connection.technology_name = static_cast<wds_technology_name_enum_v01>(technology);
    connection.is_shared_valid = 1;
    connection.is_shared = shared ? 1 : 0;
    return proxy_->incrementReference(link, "rev" + std::to_string(link), family, address, "wlan0",
                                      &connection, sa_);
  }

  std::atomic<int> forwardCalls_{0};
  wds_ipsec_static_sa_config_ex_info_ind_msg_v01 sa_ = testing::espTunnelRecord();
  std::unique_ptr<ModemProxy> proxy_;
};

TEST_F(ModemProxyNetdTest, ForwardingFollowsTheFirstAndLastIwlanReference) {
  vek::binder_ndk::testing::ChildProcess netd({VEK_NETD_HOST, "--until-stdin-eof"});
  ASSERT_TRUE(NetdAidl::getInstance().getServiceHandle());
  ASSERT_TRUE(reference(1, WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01));
  EXPECT_TRUE(proxy_->updateNetdForwarding(WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, true));
  EXPECT_EQ(forwarding(), "1");
  ASSERT_TRUE(reference(2, WDS_TECHNOLOGY_NAME_C_IWLAN_V01));
  EXPECT_TRUE(proxy_->updateNetdForwarding(WDS_TECHNOLOGY_NAME_C_IWLAN_V01, true));
  EXPECT_EQ(forwardCalls_, 1);
  // Local breakout never asks.
  EXPECT_TRUE(proxy_->updateNetdForwarding(WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01, false));
  EXPECT_EQ(forwardCalls_, 1);

  // Tear-down asks before it forgets the reference.
  EXPECT_TRUE(proxy_->updateNetdForwarding(WDS_TECHNOLOGY_NAME_C_IWLAN_V01, false));
  proxy_->decrementReference(2, "rev2", AF_INET);
  EXPECT_EQ(forwarding(), "1");
  EXPECT_TRUE(proxy_->updateNetdForwarding(WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, false));
  proxy_->decrementReference(1, "rev1", AF_INET);
  EXPECT_EQ(forwarding(), "0");
  EXPECT_EQ(forwardCalls_, 2);
  EXPECT_EQ(netd.Stop(), 0);
}

TEST_F(ModemProxyNetdTest, OneDeviceSettingPerTransportAndTechnologyGroup) {
  testing::FakeRmnetWlan kernel;
  const uint8_t kWlan = 1;
  ASSERT_TRUE(reference(1, WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01));
  EXPECT_EQ(proxy_->updateDatapathProxyDevice(WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01, kWlan,
                                              "wlan0", true),
            0);
  EXPECT_EQ(kernel.devices().count("wlan0"), 1u);
  const size_t once = kernel.requests().size();
  ASSERT_TRUE(reference(2, WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01));
  EXPECT_EQ(
      proxy_->updateDatapathProxyDevice(WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, kWlan, "wlan0", true),
      0);
  EXPECT_EQ(kernel.requests().size(), once);
  // C IWLAN counts only its own kind: its first reference sets the device.
  ASSERT_TRUE(reference(3, WDS_TECHNOLOGY_NAME_C_IWLAN_V01));
  EXPECT_EQ(
      proxy_->updateDatapathProxyDevice(WDS_TECHNOLOGY_NAME_C_IWLAN_V01, kWlan, "wlan0", true), 0);
  EXPECT_GT(kernel.requests().size(), once);
  EXPECT_TRUE(LogMgr::contains("references LBO 1 IWLAN 1 CIWLAN 1"));

  const size_t before = kernel.requests().size();
  EXPECT_EQ(
      proxy_->updateDatapathProxyDevice(WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, kWlan, "wlan0", false),
      0);
  EXPECT_EQ(kernel.requests().size(), before);
  proxy_->decrementReference(2, "rev2", AF_INET);
  proxy_->decrementReference(3, "rev3", AF_INET);
  EXPECT_EQ(proxy_->updateDatapathProxyDevice(WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01, kWlan,
                                              "wlan0", false),
            0);
  EXPECT_EQ(kernel.devices().count("wlan0"), 0u);
}

TEST_F(ModemProxyNetdTest, ReplayReappliesEveryReferenceAndInstallsSharedStatesOnce) {
  testing::FakeNetlinkKernel kernel;
  int states = 0;
  int policies = 0;
  kernel.setHandler([&](int protocol, const testing::Bytes& request) {
    uint16_t type;
    std::memcpy(&type, request.data() + 4, 2);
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
    states += protocol == NETLINK_XFRM && type == XFRM_MSG_NEWSA ? 1 : 0;
    policies += protocol == NETLINK_XFRM && type == XFRM_MSG_NEWPOLICY ? 1 : 0;
    return std::vector<testing::Bytes>{testing::errorMessage(request, 0)};
  });
  // Link 1 with both families on one shared tunnel; link 2 carries an
  // address that is not one.
  ASSERT_TRUE(reference(1, WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, AF_INET, "192.0.2.7", true));
  ASSERT_TRUE(reference(1, WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, AF_INET6, "2001:db8::7", true));
  ASSERT_TRUE(reference(2, WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, AF_INET, "1.2.3.4;reboot"));
  const size_t commands = CommandQueue::getInstance().recorded().size();
  {
    std::lock_guard<std::mutex> lock(proxy_->mutexForTesting());
    proxy_->generateNetdRestartMeta(proxy_->netdRestartLinksForTesting(), proxy_->linksForTesting(),
                                    false);
    EXPECT_TRUE(proxy_->linksForTesting().empty());
    EXPECT_EQ(states + policies, 0);
    proxy_->generateNetdRestartMeta(proxy_->linksForTesting(), proxy_->netdRestartLinksForTesting(),
                                    true);
  }
  EXPECT_TRUE(proxy_->netdRestartLinksForTesting().empty());
  ASSERT_EQ(proxy_->linksForTesting().size(), 2u);
  EXPECT_EQ(proxy_->linksForTesting().at(1).name, "rev1");
  EXPECT_EQ(proxy_->linksForTesting().at(1).families.size(), 2u);
  // States once for the shared tunnel (TX and RX) and once for link 2;
  // three policies for each family of link 1, none for an address that is
  // not one (its states are taken back).
  EXPECT_EQ(states, 4);
  EXPECT_EQ(policies, 6);
  EXPECT_TRUE(LogMgr::contains("Failed to add tx policies"));
  // One NAT exemption: the IPv4 address of link 1; nothing for link 2.
  const auto recorded = CommandQueue::getInstance().recorded();
  ASSERT_EQ(recorded.size(), commands + 1);
  EXPECT_EQ(recorded.back(),
            "iptables -w -t nat -A ostr_ifmx_masquerade_skip -s 192.0.2.7 -j ACCEPT");
  EXPECT_TRUE(LogMgr::contains("Not an IPv4 address [1.2.3.4;reboot]: no NAT exemption"));
  // Netd is not there: forwarding fails and the replay goes on.
  EXPECT_TRUE(LogMgr::contains("Setting forwarding failed"));
}

}  // namespace
}  // namespace Ifmx
