// Address and link utilities against the records' bytes and the kernel of a
// namespace of the test's own.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstring>
#include <fstream>
#include <string>

#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"
#include "testing/namespace_fixture.h"

namespace Ifmx {
namespace {

// Runs the address and link utilities against hand-filled modem records and a wlan0 interface in
// the fixture's network namespace. Each test gets a new ModemProxy, created after the base
// fixture's set-up. Interface state is arranged with ip commands and read back through them or the
// proc files, and many checks look at the log as well as the result, because the log line tells
// which branch was taken.
class ModemProxyUtilsTest : public testing::NamespaceTest {
 protected:
  void SetUp() override {
    NamespaceTest::SetUp();
    proxy_ = std::make_unique<ModemProxy>();
  }
  static std::string proc(const std::string& entry) {
    std::ifstream in("/proc/sys/net/ipv6/conf/wlan0/" + entry);
    std::string value;
    in >> value;
    return value;
  }
  std::unique_ptr<ModemProxy> proxy_;
};

// Zeroing clears the valid flags, so a test turns on just the fields it needs. The transaction id
// 42 is there to be found in the log lines.
wds_reverse_ip_transport_connection_ind_msg_v01 connection() {
  wds_reverse_ip_transport_connection_ind_msg_v01 record;
  std::memset(&record, 0, sizeof(record));
  record.transaction_id = 42;
  return record;
}

TEST_F(ModemProxyUtilsTest, ConnectionAddressPrefersIPv4) {
  auto record = connection();
  // With no address marked valid the call fails, and the line shows both flags and the transaction
  // id.
  EXPECT_FALSE(std::get<2>(proxy_->getAddress(record)));
  EXPECT_TRUE(
      LogMgr::contains("No valid address information present IPv4 0 IPv6 0 in transaction 42"));

  record.ipv6_addr_valid = 1;
  inet_pton(AF_INET6, "2001:db8::9", record.ipv6_addr.ipv6_addr);
  EXPECT_EQ(proxy_->getAddress(record), ModemProxy::AddressResult("2001:db8::9", AF_INET6, true));
  // The IPv6 address stays valid from the step before, so the result below shows IPv4 taking
  // precedence and not merely being present.
  record.ipv4_addr_valid = 1;
  record.ipv4_addr = 0xC0000207;  // 192.0.2.7 in host order
  EXPECT_EQ(proxy_->getAddress(record), ModemProxy::AddressResult("192.0.2.7", AF_INET, true));
  EXPECT_TRUE(LogMgr::contains("IPv4 address is 192.0.2.7"));

  // The transport address: the connection's for WLAN local breakout, the
  // security association's local tunnel address otherwise.
  wds_ipsec_static_sa_config_ex_info_ind_msg_v01 sa;
  std::memset(&sa, 0, sizeof(sa));
  // The family code 6 is the modem's numbering, not AF_INET6.
  sa.local_addr.ip_family = 6;
  inet_pton(AF_INET6, "2001:db8:5::1", sa.local_addr.ipv6_addr);
  // The connection still carries both addresses, so local breakout gives its IPv4 one. Changing
  // only the technology then moves the answer to the security association.
  record.technology_name = WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01;
  EXPECT_EQ(std::get<0>(proxy_->getTransportAddress(record, sa)), "192.0.2.7");
  record.technology_name = WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01;
  EXPECT_EQ(std::get<0>(proxy_->getTransportAddress(record, sa)), "2001:db8:5::1");
  // 5 is neither of the two known codes, so no address field is chosen.
  sa.local_addr.ip_family = 5;
  EXPECT_FALSE(std::get<2>(proxy_->getTransportAddress(record, sa)));
  EXPECT_TRUE(LogMgr::contains("No valid address information present - family 5"));

  // The WLAN link-local address has its own valid flag: the connection's other addresses are valid
  // here, yet the call fails until that flag is set.
  EXPECT_EQ(proxy_->getWlanLocalV6(record), std::make_pair(std::string(), false));
  record.wlan_ipv6_ll_addr_valid = 1;
  inet_pton(AF_INET6, "fe80::5", record.wlan_ipv6_ll_addr.ipv6_addr);
  EXPECT_EQ(proxy_->getWlanLocalV6(record), std::make_pair(std::string("fe80::5"), true));
}

// Checks the text and the network type of each technology code. Three codes have types of their
// own, 258, 256 and 257; the others share 255. An unknown code such as 12345 gives its decimal
// digits as text and 255 as type.
TEST_F(ModemProxyUtilsTest, TechnologyTextsAndNetTypes) {
  struct Case {
    int32_t code;
    const char* text;
    int net_type;
  };
  const Case cases[] = {
      {-32767, "CDMA", 255},
      {-32736, "WLAN local breakout", 258},
      {-32735, "IWLAN S2B", 256},
      {-32704, "IWLAN S2B proxy", 255},
      {-32640, "C IWLAN", 257},
      {-30592, "Evolved packet core (EPC)", 255},
      {-30584, "modem link local", 255},
      {12345, "12345", 255},
  };
  auto record = connection();
  record.technology_name_valid = 1;
  for (const Case& c : cases) {
    record.technology_name = static_cast<wds_technology_name_enum_v01>(c.code);
    EXPECT_EQ(wdsTechNameToString(c.code), c.text);
    EXPECT_EQ(ModemProxy::techNameToNetType(record), c.net_type) << c.text;
  }
  record.technology_name = WDS_TECHNOLOGY_NAME_C_IWLAN_V01;
  // The technology field is filled in but marked absent, and the type falls back to 255: the flag
  // counts, not the value left in the field.
  record.technology_name_valid = 0;
  EXPECT_EQ(ModemProxy::techNameToNetType(record), 255) << "technology absent";
}

// An IPv6 address finds its interface through the first 64 bits, an IPv4 address only through all
// of its bits.
TEST_F(ModemProxyUtilsTest, TransportOfAnAddressMatchesTheIPv6PrefixOnly) {
  // run returns the command's output, so the empty text asserts a command that printed nothing.
  // nodad makes the address usable at once, without waiting for duplicate address detection.
  ASSERT_EQ(testing::run("ip -6 addr add 2001:db8:1:2::1/64 dev wlan0 nodad"), "");
  ASSERT_EQ(testing::run("ip addr add 192.0.2.1/24 dev wlan0"), "");
  // ::5 is not configured anywhere; it matches because 2001:db8:1:2 is also the prefix of the ::1
  // address on wlan0.
  EXPECT_EQ(proxy_->getTransport("2001:db8:1:2::5"), std::make_pair(std::string("wlan0"), true));
  EXPECT_TRUE(
      LogMgr::contains("Found matching interface wlan0 for IP 2001:db8:1:2::5 family "
                       "AF_INET6"));
  EXPECT_EQ(proxy_->getTransport("192.0.2.5"), std::make_pair(std::string(), false));
  EXPECT_TRUE(
      LogMgr::contains("Could not find matching interface for IP 192.0.2.5 family AF_INET"));
  EXPECT_EQ(proxy_->getTransport("192.0.2.1").first, "wlan0");

  // Cleared so that the emptiness check below covers just the two calls with text that does not
  // parse in the family given.
  LogMgr::clear();
  EXPECT_FALSE(proxy_->compareAddressPrefix(AF_INET6, "not-an-address", "2001:db8::1"));
  EXPECT_FALSE(proxy_->compareAddressPrefix(AF_INET, "2001:db8::1", "2001:db8::1"));
  EXPECT_TRUE(LogMgr::lines().empty());
  EXPECT_FALSE(proxy_->compareAddressPrefix(AF_INET, nullptr, "192.0.2.1"));
  EXPECT_TRUE(LogMgr::contains("invalid address!"));
}

// The link-local test covers fe80::/64 and no more; this pins that boundary from both sides.
TEST_F(ModemProxyUtilsTest, GlobalAddressOfAnInterfaceSkipsOnlyFe80Slash64) {
  const unsigned index = if_nametoindex("wlan0");
  ASSERT_EQ(testing::run("ip -6 addr add fe80::1/64 dev wlan0 nodad"), "");
  // wlan0 has only a link-local IPv6 address at this point, so skipping it leaves nothing to
  // return.
  EXPECT_FALSE(std::get<2>(proxy_->getAddress(index, AF_INET6)));
  EXPECT_TRUE(LogMgr::contains("Skipping link local address fe80::1"));
  ASSERT_EQ(testing::run("ip -6 addr add 2001:db8::7/64 dev wlan0 nodad"), "");
  EXPECT_EQ(proxy_->getAddress(index, AF_INET6),
            ModemProxy::InterfaceAddressResult("2001:db8::7", "wlan0", true));

  // The flush removes 2001:db8::7, which could otherwise be the address returned below.
  ASSERT_EQ(testing::run("ip -6 addr flush dev wlan0"), "");
  // Bytes 0 to 6 equal the skipped prefix and byte 7 is 1 instead of 0, so this address counts as
  // usable.
  ASSERT_EQ(testing::run("ip -6 addr add fe80:0:0:1::1/64 dev wlan0 nodad"), "");
  EXPECT_EQ(proxy_->getAddress(index, AF_INET6),
            ModemProxy::InterfaceAddressResult("fe80:0:0:1::1", "wlan0", true));
  EXPECT_FALSE(std::get<2>(proxy_->getAddress(index, AF_INET)));
}

TEST_F(ModemProxyUtilsTest, InterfaceUpKeepsTheOtherFlagsAndClearsTheIPv6Settings) {
  // The three entries must start at 1, or finding 0 after iffUp would prove nothing.
  ASSERT_EQ(proc("accept_ra"), "1");
  ASSERT_EQ(proc("autoconf"), "1");
  ASSERT_EQ(proc("dad_transmits"), "1");
  // A flag that iffUp does not deal with, set so that its survival shows the flags word was read
  // before being written.
  ASSERT_EQ(testing::run("ip link set wlan0 multicast on"), "");
  EXPECT_TRUE(proxy_->iffUp("wlan0"));
  const std::string flags = testing::run("ip -o link show wlan0");
  EXPECT_NE(flags.find("MULTICAST"), std::string::npos) << flags;
  // The comma matters: "UP" alone would also match inside LOWER_UP, which ",UP" does not.
  EXPECT_NE(flags.find(",UP"), std::string::npos) << flags;
  EXPECT_EQ(proc("accept_ra"), "0");
  EXPECT_EQ(proc("autoconf"), "0");
  EXPECT_EQ(proc("dad_transmits"), "0");
  EXPECT_TRUE(LogMgr::contains("Updated /proc/sys/net/ipv6/conf/wlan0/accept_ra with value 0"));

  EXPECT_TRUE(proxy_->iffDown("wlan0"));
  const std::string down = testing::run("ip -o link show wlan0");
  // Taking the link down must clear UP and leave MULTICAST in place.
  EXPECT_NE(down.find("MULTICAST"), std::string::npos) << down;
  EXPECT_EQ(down.find(",UP"), std::string::npos) << down;
  EXPECT_TRUE(LogMgr::contains("iffDown passed for wlan0"));
}

TEST_F(ModemProxyUtilsTest, MissingInterfaceOrOverlongPathWritesNothing) {
  EXPECT_FALSE(proxy_->iffUp("nosuch0"));
  // 19 is ENODEV on Linux: the read of the current flags fails, so the flags are never set.
  EXPECT_TRUE(LogMgr::contains("ioctl SIOCGIFFLAGS failed with error - 19"));
  EXPECT_TRUE(LogMgr::contains("iffUp passed for nosuch0"));
  // Neither an update nor a failed open is logged, which shows the IPv6 entries were not attempted
  // after the flags change failed.
  EXPECT_FALSE(LogMgr::contains("Updated"));
  EXPECT_FALSE(LogMgr::contains("Opening"));

  // The path would take 24 + 500 + 1 + 9 = 534 characters, over the 512-byte buffer, so it is
  // refused before any open.
  EXPECT_FALSE(proxy_->writeIpv6ProcEntries(std::string(500, 'x'), "accept_ra", "0"));
  EXPECT_TRUE(LogMgr::contains("String truncation occurred"));
  // This path fits, but the interface has no directory under conf, so it is the open that fails.
  EXPECT_FALSE(proxy_->writeIpv6ProcEntries("nosuch0", "accept_ra", "0"));
  EXPECT_TRUE(LogMgr::contains("Opening /proc/sys/net/ipv6/conf/nosuch0/accept_ra failed"));
}

// Two references share technology and port, and only the second has two usable addresses. The
// resolver must get past the first instead of failing on it.
TEST_F(ModemProxyUtilsTest, TunnelResolverSkipsEntriesWhoseAddressesDoNotConvert) {
  auto record = connection();
  record.technology_name = WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01;
  wds_ipsec_static_sa_config_ex_info_ind_msg_v01 sa;
  std::memset(&sa, 0, sizeof(sa));
  // Stored in network order; the lookups below pass the same form, since the resolver compares
  // without converting.
  sa.udp_encap_port = htons(4500);
  sa.local_addr.ip_family = 4;
  sa.local_addr.ipv4_addr = 0xC0000201;
  // Code 5 makes the destination of the first reference impossible to convert, while its local
  // address is fine.
  sa.dest_addr.ip_family = 5;
  ASSERT_TRUE(proxy_->setReference(1, "rmnet_data1", 2, "10.1.1.1", "wlan0", &record, sa));
  sa.dest_addr.ip_family = 4;
  sa.dest_addr.ipv4_addr = 0xC6336401;
  ASSERT_TRUE(proxy_->setReference(2, "rmnet_data2", 2, "10.1.1.2", "wlan0", &record, sa));
  EXPECT_EQ(proxy_->getTechAddrs(WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, htons(4500)),
            ModemProxy::TechAddresses("192.0.2.1", "198.51.100.1", true));
  // A different port, and then a different technology, must each be enough to find nothing.
  EXPECT_FALSE(std::get<2>(proxy_->getTechAddrs(WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, htons(4501))));
  EXPECT_FALSE(std::get<2>(proxy_->getTechAddrs(WDS_TECHNOLOGY_NAME_C_IWLAN_V01, htons(4500))));
}

}  // namespace
}  // namespace Ifmx
