// The module frame as the daemon drives it: the description found in the
// registry, instantiate, and the hooks with the daemon's records.

#include <gtest/gtest.h>

#include <cstring>

#include "ifmx/HookRecords.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"
#include "testing/namespace_fixture.h"

namespace Ifmx {
namespace {

// Drives the module through its public frame: it is looked up by name in the registry,
// instantiated, and given interface, system and event hooks with hand-made records. The fixture
// waits for the start-up work and clears the log, so the tests can assert that a hook logged
// nothing. Records are preloaded with marker values where a test must show that a hook left them
// untouched. The last test needs no module and checks only the multicast group arithmetic.
std::shared_ptr<Module> moduleFromRegistry() {
  for (ModuleInfo* info : ModuleInfo::registered()) {
    if (info->getName() == "ModemProxy") {
      return info->instantiate();
    }
  }
  return nullptr;
}

class ModemProxyFrameTest : public testing::NamespaceTest {
 protected:
  void SetUp() override {
    NamespaceTest::SetUp();
    module_ = moduleFromRegistry();
    ASSERT_NE(module_, nullptr);
    // The module's start-up logs from its own thread: done before the log
    // is cleared.
    std::static_pointer_cast<ModemProxy>(module_)->awaitStartup();
    LogMgr::clear();
  }
  std::shared_ptr<Module> module_;
};

// The bytes not given are zero, so {0xfe, 0x80} is fe80::. The head must not be longer than 16
// bytes, as std::copy does not check.
std::array<uint8_t, 16> address(std::initializer_list<uint8_t> head) {
  std::array<uint8_t, 16> bytes{};
  std::copy(head.begin(), head.end(), bytes.begin());
  return bytes;
}

TEST_F(ModemProxyFrameTest, InstantiateGivesOneObjectAndLogsOnce) {
  // The fixture has already instantiated the module. Dropping the shared pointer makes the first
  // lookup below create an object, and the second must return that same one with no further log
  // line.
  modemProxyModule.reset();
  std::shared_ptr<Module> first = moduleFromRegistry();
  std::shared_ptr<Module> second = moduleFromRegistry();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.get(), modemProxyModule.get());
  EXPECT_EQ(first->getName(), "ModemProxy");
  EXPECT_EQ(testing::countLines("instatiating ModemProxy module"), 1);
}

TEST_F(ModemProxyFrameTest, ReverseLinkEventsWithoutARecordWriteNoResult) {
  BaseInterfaceInfo iface(3, "rmnet_data3");
  ReverseLinkHookRecord record{};
  record.family = 2;
  // A marker: a hook that wrote a result would replace the 7.
  record.result = 7;
  for (int event : {15, 16, 19}) {
    // One call lacks the interface and the other the record; both must return without touching the
    // result or the log.
    module_->ifaceHooks(event, nullptr, &record);
    module_->ifaceHooks(event, &iface, nullptr);
    EXPECT_EQ(record.result, 7) << event;
  }
  // Events 11 to 14 and other system events change nothing.
  for (int event : {11, 12, 13, 14, 20}) {
    module_->ifaceHooks(event, &iface, &record);
  }
  module_->sysHooks(7, nullptr);
  EXPECT_EQ(record.result, 7);
  EXPECT_TRUE(LogMgr::lines().empty());
}

TEST_F(ModemProxyFrameTest, LinkLocalEventsCheckTheInterfaceTechnologyAndAddress) {
  InterfaceInfo ll(9, "rmnet_ll0");
  // Same index and name as ll but only the base type, which the link-local events must ignore.
  BaseInterfaceInfo plain(9, "rmnet_ll0");
  LinkLocalAddressHookRecord other{IpType::kIpv6, PDU_TYPE_PRIMARY,
                                   WDS_TECHNOLOGY_NAME_C_IWLAN_V01};
  LinkLocalAddressHookRecord modem_ll{IpType::kIpv6, PDU_TYPE_PRIMARY,
                                      WDS_TECHNOLOGY_NAME_MODEM_LINK_LOCAL_V01};
  for (int event : {10, 18}) {
    // Each of the three calls breaks one condition: the technology, the interface type, the
    // presence of a record. All are dropped without a log line.
    module_->ifaceHooks(event, &ll, &other);
    module_->ifaceHooks(event, &plain, &modem_ll);
    module_->ifaceHooks(event, &ll, nullptr);
  }
  EXPECT_TRUE(LogMgr::lines().empty());

  // The technology now fits, so the event passes the first checks and the IPv4 address type is
  // what gets reported.
  LinkLocalAddressHookRecord ipv4{IpType::kIpv4, PDU_TYPE_PRIMARY,
                                  WDS_TECHNOLOGY_NAME_MODEM_LINK_LOCAL_V01};
  module_->ifaceHooks(18, &ll, &ipv4);
  EXPECT_TRUE(LogMgr::contains("hmm, non-ipv6/non-primary address on LL iface?"));

  // 2001:db8::1 as the first address is not link-local.
  ll.addAddress(IpType::kIpv6, PDU_TYPE_PRIMARY, address({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0}));
  // A link-local address is present, but second. The event is still turned down, so the first
  // address decides.
  ll.addAddress(IpType::kIpv6, PDU_TYPE_PRIMARY, address({0xfe, 0x80}));
  LogMgr::clear();
  module_->ifaceHooks(18, &ll, &modem_ll);
  EXPECT_TRUE(LogMgr::contains("hmm, non-LL address on LL iface?"));
  EXPECT_FALSE(LogMgr::contains("creating LL network"));
}

TEST_F(ModemProxyFrameTest, LinkLocalHandleQueryAnswersZeroWithoutANetwork) {
  IfmxEventInfo request{};
  IfmxEventInfo reply{};
  // A nonzero start value, so that a reply left alone can be told from one answered with 0.
  reply.ll_network_handle = 0x1234;
  request.event = 1;
  request.client_cmd = 3;
  module_->eventHooks(&request, &reply);
  EXPECT_EQ(reply.ll_network_handle, 0x1234u) << "another code is ignored";
  request.client_cmd = 4;
  // A null reply must be tolerated; the next call sends the same request with a place for the
  // answer.
  module_->eventHooks(&request, nullptr);
  module_->eventHooks(&request, &reply);
  EXPECT_EQ(reply.ll_network_handle, 0u);
  EXPECT_TRUE(LogMgr::contains("Returning link-local handle 0x0 to client"));
}

// Group n is bit n - 1 of the mask: 8 gives 0x80 and 19 gives 0x40000, together 0x40080. 32 is the
// top bit of the 32-bit mask, and 0 and 33 fall outside it and give 0 instead of an invalid shift.
TEST(ModemProxyGroupsTest, RoutingRuleGroupsMakeTheListenerMask) {
  EXPECT_EQ(ModemProxy::rtnlMcastGroup(8) | ModemProxy::rtnlMcastGroup(19), 0x40080u);
  EXPECT_EQ(ModemProxy::rtnlMcastGroup(1), 1u);
  EXPECT_EQ(ModemProxy::rtnlMcastGroup(32), 0x80000000u);
  EXPECT_EQ(ModemProxy::rtnlMcastGroup(0), 0u);
  EXPECT_EQ(ModemProxy::rtnlMcastGroup(33), 0u);
}

}  // namespace
}  // namespace Ifmx
