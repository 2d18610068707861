// Routing requests against the kernel, read back with iproute2.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "ifmx/LogMgr.h"
#include "ifmx/NetlinkHelper.h"
#include "ifmx/RTNetlinkHelper.h"
#include "kernel_namespace_fixture.h"

namespace Ifmx {
namespace {

class RTNetlinkKernelTest : public testing::KernelNamespaceTest {};

TEST_F(RTNetlinkKernelTest, AddedRouteGoesThroughTheCurrentGatewayAndIsRemoved) {
  // Only the destination is given. The gateway and device in the expected output come from a
  // lookup of the current route, made before the new one is installed in table 1005.
  ASSERT_EQ(RTNetlinkAddRoute("198.51.100.7", 0, AF_INET, 1005, 7), 0);
  EXPECT_EQ(testing::run("ip route show table 1005"),
            "198.51.100.7 via 10.0.0.1 dev v0 proto static metric 100 advmss 1140 \n");
  // Table 254 is the kernel's main table, so the gateway was not read from the table being filled.
  EXPECT_TRUE(LogMgr::contains("Table 254 gateway address 10.0.0.1 device v0"));
  // Installing it again is refused (exclusive create).
  EXPECT_EQ(RTNetlinkAddRoute("198.51.100.7", 0, AF_INET, 1005, 7), -1);

  ASSERT_EQ(RTNetlinkDeleteRoute("198.51.100.7", 0, AF_INET, 1005, 7), 0);
  EXPECT_EQ(testing::run("ip route show table 1005"), "");
  // A removal the kernel refuses is reported.
  EXPECT_EQ(RTNetlinkDeleteRoute("198.51.100.7", 0, AF_INET, 1005, 7), -1);
  // Error -3 is ESRCH: the first delete already took the route away.
  EXPECT_TRUE(LogMgr::contains("kernel reports error -3"));
  EXPECT_TRUE(LogMgr::contains("Failed to remove ip route"));
}

TEST_F(RTNetlinkKernelTest, IPv6TunnelEndpointGetsItsRoute) {
  // The lookup alone returns the gateway as text, and the same address must then appear after
  // "via" in the installed route.
  auto [gateway, status] = RTNetlinkGetRoute("2001:db8:99::7", 0, AF_INET6);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(gateway, "2001:db8:1::1");
  ASSERT_EQ(RTNetlinkAddRoute("2001:db8:99::7", 0, AF_INET6, 1005, 7), 0);
  EXPECT_EQ(testing::run("ip -6 route show table 1005"),
            "2001:db8:99::7 via 2001:db8:1::1 dev v0 proto static metric 100 advmss 1140 pref "
            "medium\n");
  EXPECT_EQ(RTNetlinkDeleteRoute("2001:db8:99::7", 0, AF_INET6, 1005, 7), 0);
  EXPECT_EQ(testing::run("ip -6 route show table 1005"), "");
}

TEST_F(RTNetlinkKernelTest, OnLinkDestinationHasNoGatewayAndInstallsNothing) {
  auto [gateway, status] = RTNetlinkGetRoute("10.0.0.9", 0, AF_INET);
  // A missing gateway is no error for the lookup. Status 0 comes with an empty string, so a caller
  // has to test both.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(gateway, "");
  EXPECT_TRUE(LogMgr::contains("Gateway attribute is missing in NEWROUTE message"));
  // The add needs a gateway. It passes the empty text to inet_pton, which returns 0 for text that
  // is no address, hence the double space and "rc 0" in the log line.
  EXPECT_EQ(RTNetlinkAddRoute("10.0.0.9", 0, AF_INET, 1005, 7), -1);
  EXPECT_TRUE(LogMgr::contains("inet_pton failed on gateway address  - rc 0"));
  // All tables are searched, so a route put in the wrong table would show up too.
  EXPECT_EQ(testing::run("ip route show table all").find("10.0.0.9"), std::string::npos);
}

TEST_F(RTNetlinkKernelTest, RuleMarkOfTheDeviceTable) {
  // With no matching rule yet, the third element says so; mark and mask count only when it is
  // true.
  EXPECT_FALSE(std::get<2>(RTNetlinkGetRule("v0")));
  // Only priority 16000 with table 1000 + index 7 counts.
  ASSERT_EQ(testing::run("ip rule add priority 15000 fwmark 0x30/0xff table 1007"), "");
  // Right priority but the table of index 8, so its mark 0x20 must not be returned. The rule
  // before it has the right table and the wrong priority.
  ASSERT_EQ(testing::run("ip rule add priority 16000 fwmark 0x20/0xff table 1008"), "");
  ASSERT_EQ(testing::run("ip rule add priority 16000 fwmark 0x10/0xfff table 1007"), "");
  auto [mark, mask, found] = RTNetlinkGetRule("v0");
  EXPECT_TRUE(found);
  EXPECT_EQ(mark, 0x10U);
  EXPECT_EQ(mask, 0xFFFU);
  EXPECT_TRUE(LogMgr::contains("Got rule fwmark 0x0010/0x0fff for dev v0"));
}

TEST_F(RTNetlinkKernelTest, AddressLifetimeIsReplaced) {
  struct sockaddr_storage ss {};
  auto* in = reinterpret_cast<struct sockaddr_in*>(&ss);
  in->sin_family = AF_INET;
  inet_pton(AF_INET, "10.0.0.5", &in->sin_addr);
  ASSERT_EQ(RTNetlinkAddressCfg("v0", &ss, 24, ADDRESS_LIFETIME_ADD_INFINITE, 0), 0);
  // The kernel marks the address secondary because v0 already has a primary one in the same
  // subnet.
  EXPECT_NE(testing::run("ip -4 addr show dev v0")
                .find("inet 10.0.0.5/24 scope global secondary v0\n"
                      "       valid_lft forever preferred_lft forever"),
            std::string::npos);
  // Adding it again without replace is refused.
  EXPECT_EQ(RTNetlinkAddressCfg("v0", &ss, 24, ADDRESS_LIFETIME_ADD_INFINITE, 0), -1);
  // Replacing with a limit of 30 leaves the address valid for 30 seconds with a preferred time of
  // 0, so it is deprecated at once.
  ASSERT_EQ(RTNetlinkAddressCfg("v0", &ss, 24, ADDRESS_LIFETIME_REPLACE_LIMITED, 30), 0);
  std::string shown = testing::run("ip -4 addr show dev v0");
  size_t at = shown.find("inet 10.0.0.5/24");
  ASSERT_NE(at, std::string::npos) << shown;
  // iproute2 prints the lifetimes on the line after the address, so the search moves past the next
  // newline.
  std::string line = shown.substr(shown.find('\n', at) + 1);
  // Position 7 is the line's indent. A value of 29 is accepted because a second may pass between
  // the request and the readout.
  EXPECT_TRUE(line.find("valid_lft 30sec preferred_lft 0sec") == 7 ||
              line.find("valid_lft 29sec preferred_lft 0sec") == 7)
      << shown;
  EXPECT_EQ(RTNetlinkAddressCfg("nosuchdev0", &ss, 24, ADDRESS_LIFETIME_ADD_INFINITE, 0), -1);
}

TEST_F(RTNetlinkKernelTest, GsoMaxSizeIsSetAsTheKernelTakesIt) {
  ASSERT_EQ(RTNetlinkSetGSOMaxSize("v0", 32000), 0);
  // The trailing space keeps a longer number such as 320000 from matching.
  EXPECT_NE(testing::run("ip -d link show v0").find("gso_max_size 32000 "), std::string::npos);
  EXPECT_TRUE(LogMgr::contains("configured gso max size 32000 for dev v0"));
}

TEST_F(RTNetlinkKernelTest, RefusedQdiscLogsTheKernelsText) {
  std::string kind = "nosuchqdisc";
  EXPECT_EQ(RTNetlinkTCQdisc("v0", kind, 0, 0x10000, RTNETLINK_TC_ADD), -1);
  // The text comes from the kernel's extended ack, so the test shows that the reason is logged and
  // not just an error number.
  EXPECT_TRUE(LogMgr::contains("extack(): EXTACK reports Specified qdisc kind is unknown"));
  EXPECT_TRUE(LogMgr::contains("tc qdisc transaction failed"));
  // A kind the kernel has is added and deleted.
  kind = "pfifo";
  ASSERT_EQ(RTNetlinkTCQdisc("v0", kind, 0, 0x10000, RTNETLINK_TC_ADD), 0);
  // Handle 0x10000 has major 1 and minor 0, printed as "1:", and parent 0 attaches the qdisc at
  // the root.
  EXPECT_NE(testing::run("tc qdisc show dev v0").find("qdisc pfifo 1: root"), std::string::npos);
  ASSERT_EQ(RTNetlinkTCQdisc("v0", kind, 0, 0x10000, RTNETLINK_TC_DELETE), 0);
  EXPECT_EQ(testing::run("tc qdisc show dev v0").find("pfifo"), std::string::npos);
}

TEST_F(RTNetlinkKernelTest, GenericNetlinkControllerResolvesItself) {
  std::string name = "nlctrl";
  uint16_t id = 0;
  ASSERT_EQ(queryGenericNetlinkFamily(name, 1, &id), 0);
  // The controller's id is fixed at 0x10, the lowest netlink message type open to families, so the
  // test needs no other family to be loaded.
  EXPECT_EQ(id, 0x10);
  name = "NO_SUCH_FAMILY";
  EXPECT_EQ(queryGenericNetlinkFamily(name, 1, &id), -1);
  // Error -2 is ENOENT, the kernel's answer for an unknown family name.
  EXPECT_TRUE(LogMgr::contains("kernel reports error -2"));
}

}  // namespace
}  // namespace Ifmx
