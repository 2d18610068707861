// Gateway routes of tunnel endpoints on the real kernel of the case's own
// network namespace (rules and numbered tables work there), and the NAT rule
// command queue run through the daemon's command facility.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "ifmx/DaemonServices.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"
#include "testing/namespace_fixture.h"

namespace Ifmx {
namespace {

class ProxyRouteTest : public testing::NamespaceTest {
 protected:
  void SetUp() override {
    NamespaceTest::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    table_ = 1000 + if_nametoindex("wlan0");
    // wlan0 is the transport; rev1 and rev2 are the reverse links' interfaces.
    for (const std::string& command :
         {std::string("ip link set wlan0 up"), std::string("ip addr add 10.0.0.2/24 dev wlan0"),
          std::string("ip link add rev1 type veth peer name rev1p"),
          std::string("ip link add rev2 type veth peer name rev2p")}) {
      ASSERT_EQ(testing::run(command), "") << command;
    }
    std::memset(&connection_, 0, sizeof(connection_));
    connection_.technology_name_valid = 1;
    connection_.technology_name = WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01;
    std::memset(&sa_, 0, sizeof(sa_));
    sa_.local_addr = {4, 4, {0x0A000002}};  // 10.0.0.2
    sa_.dest_addr = {4, 4, {0xCB007101}};   // 203.0.113.1
    proxy_ = std::make_unique<ModemProxy>();
    LogMgr::clear();
  }
  // The transport's rule and table as netd leaves them: a default route
  // through the WLAN gateway 10.0.0.1.
  void addTransportRule() {
    const std::string table = std::to_string(table_);
    ASSERT_EQ(testing::run("ip rule add priority 16000 fwmark 0x20/0xff table " + table), "");
    ASSERT_EQ(testing::run("ip route add default via 10.0.0.1 dev wlan0 table " + table), "");
  }
  int endpointRoutes() const {
    return std::stoi(testing::run("ip route show table " + std::to_string(table_) +
                                  " | grep -c '^203.0.113.1 via 10.0.0.1 dev wlan0'"));
  }
  std::string routes() const {
    return testing::run("ip route show table " + std::to_string(table_));
  }

  uint32_t table_ = 0;
  wds_reverse_ip_transport_connection_ind_msg_v01 connection_;
  wds_ipsec_static_sa_config_ex_info_ind_msg_v01 sa_;
  std::unique_ptr<ModemProxy> proxy_;
};

TEST_F(ProxyRouteTest, OneRouteForAnEndpointFromItsFirstUserToItsLast) {
  addTransportRule();
  const auto tech = WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01;
  for (uint8_t link : {1, 2}) {
    ASSERT_TRUE(proxy_->incrementReference(link, "rev" + std::to_string(link), AF_INET, "192.0.2.7",
                                           "wlan0", &connection_, sa_));
    EXPECT_TRUE(proxy_->updateGatewayMtuRoute("wlan0", tech, sa_, true));
    EXPECT_EQ(endpointRoutes(), 1) << routes();
  }
  EXPECT_TRUE(LogMgr::contains("tunnel destination address 203.0.113.1 family 2 reference 2"));

  EXPECT_TRUE(proxy_->updateGatewayMtuRoute("wlan0", tech, sa_, false));
  proxy_->decrementReference(1, "rev1", AF_INET);
  EXPECT_EQ(endpointRoutes(), 1);
  EXPECT_TRUE(proxy_->updateGatewayMtuRoute("wlan0", tech, sa_, false));
  proxy_->decrementReference(2, "rev2", AF_INET);
  EXPECT_EQ(endpointRoutes(), 0) << routes();
}

TEST_F(ProxyRouteTest, NoRuleNoRouteAndTheRuleBringsTheRoutesBack) {
  const auto tech = WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01;
  ASSERT_TRUE(
      proxy_->incrementReference(1, "rev1", AF_INET, "192.0.2.7", "wlan0", &connection_, sa_));
  EXPECT_FALSE(proxy_->updateGatewayMtuRoute("wlan0", tech, sa_, true));
  EXPECT_TRUE(LogMgr::contains("Unable to get mark for transport wlan0"));
  EXPECT_EQ(testing::run("ip route show 203.0.113.1 table all"), "");

  addTransportRule();
  // A transport address no reference uses installs nothing.
  EXPECT_EQ(proxy_->updateTransportRoutes("10.0.0.9", AF_INET, 0x20, 0xff, "wlan0"), 0);
  EXPECT_EQ(endpointRoutes(), 0);
  EXPECT_EQ(proxy_->updateTransportRoutes("10.0.0.2", AF_INET, 0x20, 0xff, "wlan0"), 1);
  EXPECT_EQ(endpointRoutes(), 1) << routes();

  // Local breakout never gets a route.
  EXPECT_TRUE(
      proxy_->updateGatewayMtuRoute("wlan0", WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01, sa_, true));
  EXPECT_TRUE(
      LogMgr::contains("Skipping rule update for WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01"));

  ProxyRoute route;
  EXPECT_EQ(route.getRoutingTable("wlan0"), std::optional<uint16_t>(table_));
  EXPECT_EQ(route.getRoutingTable("nosuch0"), std::nullopt);
  EXPECT_TRUE(LogMgr::contains("if_nametoindex failed on device nosuch0"));
}

// Lines logged that contain `text`, in order.
std::vector<std::string> logged(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : LogMgr::lines()) {
    if (line.find(text) != std::string::npos) {
      out.push_back(line.substr(line.find(text)));
    }
  }
  return out;
}

TEST_F(ProxyRouteTest, QueuedCommandsRunInOrderOffTheModuleLock) {
  const size_t before = CommandQueue::getInstance().recorded().size();
  {
    std::lock_guard<std::mutex> lock(proxy_->mutexForTesting());
    // While the lock is held the executor cannot look at the queue.
    for (const char* command : {"true first", "true second", "true third"}) {
      proxy_->queueIptablesJob(command);
    }
  }
  // Drained: the executor released the lock for the last time.
  while (logged("No more iptables rules to execute").empty()) {
    std::this_thread::yield();
  }
  {
    std::lock_guard<std::mutex> lock(proxy_->mutexForTesting());
    proxy_->queueIptablesJob("true fourth");
  }
  proxy_.reset();  // waits for the executor
  const auto recorded = CommandQueue::getInstance().recorded();
  ASSERT_EQ(recorded.size(), before + 4);
  EXPECT_EQ(std::vector<std::string>(recorded.begin() + static_cast<long>(before), recorded.end()),
            (std::vector<std::string>{"true first", "true second", "true third", "true fourth"}));
  EXPECT_EQ(logged("Executing - "),
            (std::vector<std::string>{"Executing - true first", "Executing - true second",
                                      "Executing - true third", "Executing - true fourth"}));
  EXPECT_EQ(logged("Command [true second] rc [0]").size(), 1u);
  // A command queued after the queue ran dry started a second executor.
  EXPECT_EQ(logged("No more iptables rules to execute").size(), 2u);
}

}  // namespace
}  // namespace Ifmx
