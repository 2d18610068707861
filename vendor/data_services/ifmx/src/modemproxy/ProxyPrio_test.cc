// Flow priority of encapsulated tunnels through the client library, against
// a flow-priority service in the test's process on the case's path root:
// identifiers, first and last users, the unregistered client, and the
// service's restart.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "flowprid/flowprid_client.h"
#include "flowprid/flowprid_testing.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"
#include "testing/namespace_fixture.h"

namespace Ifmx {
namespace {

class ProxyPrioTest : public testing::NamespaceTest {
 protected:
  void SetUp() override {
    NamespaceTest::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    flowprid::testing::reset();
    for (int i = 1; i <= 3; ++i) {
      const std::string name = "rev" + std::to_string(i);
      ASSERT_EQ(testing::run("ip link add " + name + " type veth peer name " + name + "p"), "");
    }
    std::memset(&connection_, 0, sizeof(connection_));
    connection_.technology_name_valid = 1;
    connection_.technology_name = WDS_TECHNOLOGY_NAME_C_IWLAN_V01;
  }
  void TearDown() override {
    proxy_.reset();
    flowprid::testing::reset();
    NamespaceTest::TearDown();
  }
  void start() { proxy_ = std::make_unique<ModemProxy>(); }
  // A C IWLAN tunnel from 10.0.0.2 to 203.0.113.<host> over UDP port 4500.
  static wds_ipsec_static_sa_config_ex_info_ind_msg_v01 tunnel(uint8_t host, uint8_t nat = 1) {
    wds_ipsec_static_sa_config_ex_info_ind_msg_v01 sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.local_addr = {4, 4, {0x0A000002}};
    sa.dest_addr = {4, 4, {0xCB007100u + host}};
    sa.udp_encap_port_valid = 1;
    sa.udp_encap_port = htons(4500);
    sa.is_udp_encaps_valid = 1;
    sa.is_udp_encaps = nat;
    return sa;
  }
  bool up(uint8_t link, wds_ipsec_static_sa_config_ex_info_ind_msg_v01& sa) {
    return proxy_->incrementReference(link, "rev" + std::to_string(link), AF_INET, "192.0.2.7",
                                      "wlan0", &connection_, sa) &&
           proxy_->updateShsFlowInfo(WDS_TECHNOLOGY_NAME_C_IWLAN_V01, sa, true);
  }
  static std::string destination(const flowprid::testing::Flow& flow) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, flow.destination.data(), text, sizeof(text));
    return text;
  }

  wds_reverse_ip_transport_connection_ind_msg_v01 connection_;
  std::unique_ptr<ModemProxy> proxy_;
};

TEST_F(ProxyPrioTest, FlowIdsCountFromOneHundredAndATakenIdIsRefused) {
  start();
  auto first = tunnel(1);
  auto second = tunnel(2);
  ASSERT_TRUE(up(1, first));
  ASSERT_TRUE(up(2, second));
  auto flows = flowprid::testing::flows();
  ASSERT_EQ(flows.size(), 2u);
  EXPECT_EQ(destination(flows.at(100)), "203.0.113.1");
  EXPECT_EQ(destination(flows.at(101)), "203.0.113.2");
  EXPECT_EQ(flows.at(100).port, 4500);
  EXPECT_EQ(flows.at(100).family, 2);
  EXPECT_EQ(flows.at(100).source[0], 10);

  // The first goes; the next add computes 101 again, which is taken.
  EXPECT_TRUE(proxy_->updateShsFlowInfo(WDS_TECHNOLOGY_NAME_C_IWLAN_V01, first, false));
  EXPECT_EQ(flowprid::testing::flows().count(100), 0u);
  auto third = tunnel(3);
  EXPECT_FALSE(up(3, third));
  EXPECT_TRUE(LogMgr::contains("Could not insert into store"));
  EXPECT_EQ(proxy_->flows().size(), 1u);
  // A flow removed twice is not found the second time.
  EXPECT_FALSE(proxy_->updateShsFlowInfo(WDS_TECHNOLOGY_NAME_C_IWLAN_V01, first, false));
  EXPECT_TRUE(LogMgr::contains("Cannot find existing flow with ip 2 src 10.0.0.2 dst 203.0.113.1"));
}

TEST_F(ProxyPrioTest, OnlyTheOnlyUserOfAnEncapsulatedCIwlanTunnelTouchesTheFlow) {
  start();
  auto plain = tunnel(1, 0);
  EXPECT_TRUE(up(1, plain));
  EXPECT_TRUE(LogMgr::contains("No UDP encap information present"));
  EXPECT_TRUE(proxy_->updateShsFlowInfo(WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, plain, true));
  EXPECT_TRUE(LogMgr::contains("Skipping rule update for tech -32735"));
  EXPECT_TRUE(flowprid::testing::flows().empty());

  // Two references on one tunnel: the second neither adds nor removes.
  auto shared = tunnel(2);
  ASSERT_TRUE(up(2, shared));
  ASSERT_TRUE(up(3, shared));
  EXPECT_EQ(flowprid::testing::flows().size(), 1u);
  EXPECT_TRUE(proxy_->updateShsFlowInfo(WDS_TECHNOLOGY_NAME_C_IWLAN_V01, shared, false));
  EXPECT_EQ(flowprid::testing::flows().size(), 1u);
  proxy_->decrementReference(3, "rev3", AF_INET);
  EXPECT_TRUE(proxy_->updateShsFlowInfo(WDS_TECHNOLOGY_NAME_C_IWLAN_V01, shared, false));
  EXPECT_TRUE(flowprid::testing::flows().empty());
}

TEST_F(ProxyPrioTest, AnUnregisteredClientAddsNothing) {
  flowprid::testing::setInitResult(EPERM);
  start();
  EXPECT_TRUE(LogMgr::contains("Could not init shs client due to error 1"));
  auto sa = tunnel(1);
  EXPECT_FALSE(up(1, sa));
  EXPECT_TRUE(LogMgr::contains("flowprid client is not setup"));
  EXPECT_TRUE(proxy_->flows().empty());
}

TEST_F(ProxyPrioTest, AServiceRestartRegistersAgainAndSendsTheFlowsBack) {
  start();
  auto first = tunnel(1);
  auto second = tunnel(2);
  ASSERT_TRUE(up(1, first));
  ASSERT_TRUE(up(2, second));
  flowprid::testing::restart();
  EXPECT_TRUE(LogMgr::contains("flowprid restart detected"));
  proxy_->proxyPrio().shscReset();  // a second restart, asked by the module
  // The module goes once the restart threads have ended; the service keeps
  // what they sent.
  proxy_.reset();
  auto flows = flowprid::testing::flows();
  ASSERT_EQ(flows.size(), 2u);
  EXPECT_EQ(destination(flows.at(100)), "203.0.113.1");
  EXPECT_EQ(destination(flows.at(101)), "203.0.113.2");
  EXPECT_EQ(flowprid::testing::initCalls(), 3);

  // A refused registration after a restart sends nothing back.
  start();
  ASSERT_TRUE(up(1, first));
  flowprid::testing::setInitResult(EIO);
  flowprid::testing::restart();
  proxy_.reset();
  EXPECT_TRUE(flowprid::testing::flows().empty());
  EXPECT_FALSE(flowprid::testing::registered());
}

}  // namespace
}  // namespace Ifmx
