#include "ifmx/DatapathProxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>

#include <cstring>

#include "ifmx/FakeRmnetWlan.h"
#include "ifmx/LogMgr.h"

namespace Ifmx::testing {
namespace {

class DatapathProxyTest : public ::testing::Test {
 protected:
  void SetUp() override { LogMgr::clear(); }
  // The family's requests as sent (the family-id queries left out).
  std::vector<Bytes> familyRequests() {
    std::vector<Bytes> out;
    for (const SentDatagram& d : fake.kernel().sent()) {
      uint16_t type;
      // Bytes 4 and 5 of a netlink header hold nlmsg_type, right after the 32-bit length.
      std::memcpy(&type, d.bytes.data() + 4, 2);
      if (type == FakeRmnetWlan::kFamilyId) {
        out.push_back(d.bytes);
      }
    }
    return out;
  }
  FakeRmnetWlan fake;
};

TEST_F(DatapathProxyTest, UdpPortTupleOnTheWire) {
  dfs_request_socket_info_type_v01 port{4, 17, 4500};
  ASSERT_EQ(datapathProxyAddPorts(&port, 1), 0);
  std::vector<Bytes> sent = familyRequests();
  ASSERT_EQ(sent.size(), 1u);
  struct nlmsghdr header;
  std::memcpy(&header, sent[0].data(), sizeof(header));
  EXPECT_EQ(header.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK);
  EXPECT_EQ(sent[0][NLMSG_HDRLEN], 1);      // command
  EXPECT_EQ(sent[0][NLMSG_HDRLEN + 1], 1);  // version
  ASSERT_EQ(fake.requests().back().tuples.size(), 1u);
  // Port 4500 is 0x1194 in network order, then two zero bytes, IP version 4, protocol 17 (UDP) and
  // two more zero bytes.
  EXPECT_EQ(fake.requests().back().tuples[0], (Bytes{0x11, 0x94, 0, 0, 4, 17, 0, 0}));
  // Outer list attribute 1, one element 1 holding one attribute 1 of 8 bytes.
  const uint8_t* attrs = sent[0].data() + NLMSG_HDRLEN + GENL_HDRLEN;
  uint16_t outer[2], element[2], inner[2];
  std::memcpy(outer, attrs, 4);
  std::memcpy(element, attrs + 4, 4);
  std::memcpy(inner, attrs + 8, 4);
  // The mask drops flag bits such as NLA_F_NESTED, which share the type field with the number.
  EXPECT_EQ(outer[1] & NLA_TYPE_MASK, 1);
  EXPECT_EQ(element[1] & NLA_TYPE_MASK, 1);
  EXPECT_EQ(inner[0], NLA_HDRLEN + 8);
  EXPECT_EQ(inner[1], 1);
  EXPECT_TRUE(LogMgr::contains("adding tuple[0x4, 0x11, 0x1194]"));
}

TEST_F(DatapathProxyTest, EspSpiTupleForIpv6) {
  // The SPI constant is 12 34 56 78 in little-endian memory. Those bytes must go out unswapped,
  // while the log shows the readable 0x12345678.
  dfs_ipsec_info_type_v01 info{1, 0, 0x78563412, 0};
  ASSERT_EQ(datapathProxyAddIPSecInfo(&info, AF_INET6), 0);
  ASSERT_EQ(fake.requests().back().command, 1);
  EXPECT_EQ(fake.requests().back().tuples[0], (Bytes{0x12, 0x34, 0x56, 0x78, 6, 50, 0, 0}));
  EXPECT_TRUE(LogMgr::contains("adding tuple [0x6, 0x32, 0x12345678]"));
  ASSERT_EQ(datapathProxyDelIPSecInfo(&info, AF_INET), 0);
  EXPECT_EQ(fake.requests().back().command, 2);
  EXPECT_EQ(fake.requests().back().tuples[0][4], 4);
  EXPECT_NE(datapathProxyAddIPSecInfo(nullptr, AF_INET), 0);
}

TEST_F(DatapathProxyTest, BadListsSendNothing) {
  // The first entry is valid and the second has family 0. The whole list must be refused, so the
  // good entry is not sent either, and the log names index 1.
  dfs_request_socket_info_type_v01 ports[] = {{4, 17, 4500}, {0, 17, 4501}};
  EXPECT_NE(datapathProxyAddPorts(ports, 2), 0);
  EXPECT_TRUE(LogMgr::contains("invalid IP protocol 0"));
  EXPECT_TRUE(LogMgr::contains("datapathProxyAddPorts(): port 1 is invalid"));
  dfs_request_socket_info_type_v01 badTransport{6, 50, 1};
  EXPECT_NE(datapathProxyDelPorts(&badTransport, 1), 0);
  EXPECT_TRUE(LogMgr::contains("invalid transport protocol 50"));
  // The pointer is not null here, but a count of 0 still leaves nothing to remove, so both sides
  // are absent.
  EXPECT_EQ(datapathProxyUpdateConfigInfo(nullptr, 0, ports, 0), -1);
  EXPECT_TRUE(LogMgr::contains("datapathProxyUpdateConfigInfo(): invalid parameters"));
  EXPECT_TRUE(familyRequests().empty());
}

TEST_F(DatapathProxyTest, ForwardingsDevicesAndTheirOrder) {
  dfs_request_socket_info_type_v01 port{6, 6, 5060};
  ASSERT_EQ(datapathProxySetConfigInfo("rmnet_data0", "wlan0", "2001:db8::5", &port, 1, 1), 0);
  // Tuples (1), forwarding (5), device (3): the device comes last.
  EXPECT_EQ(fake.commands(), (std::vector<uint8_t>{1, 5, 3}));
  EXPECT_EQ(fake.devices().at("rmnet_data0"), 1);
  EXPECT_EQ(fake.forwardings().count({1, "wlan0", "2001:db8::5"}), 1u);

  // A forwarding that exists counts as made; deleting a missing one fails.
  EXPECT_EQ(datapathProxyAddFwdInfo(1, "wlan0", "2001:db8::5"), 0);
  EXPECT_NE(datapathProxyDelFwdInfo(1, "wlan0", "2001:db8::6"), 0);

  fake.clearRequests();
  ASSERT_EQ(datapathProxyUnsetConfigInfo("rmnet_data0", "wlan0", "2001:db8::5", &port, 1, 1), 0);
  // The reverse order: device (4), forwarding (6), tuples (2). Command 13, the low-latency flush,
  // follows because the last argument, netType, is 1.
  EXPECT_EQ(fake.commands(), (std::vector<uint8_t>{4, 6, 2, 13}));
  EXPECT_TRUE(fake.devices().empty());
  EXPECT_TRUE(fake.forwardings().empty());
  EXPECT_TRUE(fake.tuples().empty());

  // A failed step ends the removal.
  fake.clearRequests();
  // The device is already gone, so command 4 fails and neither the forwarding nor the tuples are
  // asked for again.
  EXPECT_NE(datapathProxyUnsetConfigInfo("rmnet_data0", "wlan0", "2001:db8::5", &port, 1, 2), 0);
  EXPECT_EQ(fake.commands(), (std::vector<uint8_t>{4}));
  EXPECT_TRUE(LogMgr::contains("removing device information failed"));
}

TEST_F(DatapathProxyTest, EncapsulationPortAndReset) {
  ASSERT_EQ(datapathProxySetUDPEncapPort(htons(4500)), 0);
  ASSERT_EQ(datapathProxyActEncapPortDrop(htons(4500)), 0);
  EXPECT_EQ(fake.encapPort(), 4500);
  EXPECT_TRUE(fake.encapDrop());
  EXPECT_TRUE(LogMgr::contains("enabling encap port packet drop for port 4500"));
  ASSERT_EQ(datapathProxyAddLLAddr("10.0.0.1", "10.0.0.2", htons(1000), htons(2000)), 0);
  EXPECT_TRUE(
      LogMgr::contains("CIWLAN ll tuple src: 10.0.0.1, dest: 10.0.0.2 sport: 1000 dport 2000"));
  ASSERT_EQ(datapathProxyFlushConfigInfo(), 0);
  EXPECT_EQ(fake.encapPort(), 0);
  EXPECT_EQ(fake.commands(), (std::vector<uint8_t>{7, 11, 12, 9}));
  // A kernel error must come back as a nonzero result and leave its own log line.
  fake.failNext(-EINVAL);
  EXPECT_NE(datapathProxyFlushConfigInfo(), 0);
  EXPECT_TRUE(LogMgr::contains("resetting datapath state failed"));
}

TEST_F(DatapathProxyTest, TuplesReadBackUpToTheCapacity) {
  dfs_request_socket_info_type_v01 ports[] = {{4, 17, 1000}, {6, 17, 1001}, {4, 6, 1002}};
  dfs_ipsec_info_type_v01 esp{1, 0, 0x01020304, 0};
  // The ESP tuple is added before the ports, so if it took a slot the comparison of out[i] with
  // ports[i] below would be off by one.
  ASSERT_EQ(datapathProxyAddIPSecInfo(&esp, AF_INET), 0);
  ASSERT_EQ(datapathProxyUpdateConfigInfo(ports, 3, nullptr, 0), 0);
  dfs_request_socket_info_type_v01 out[4] = {};
  // Three port tuples are stored but only two fit: the query succeeds with a shortened list.
  DatapathProxyTuples two = datapathProxyGetPortTuples(out, 2);
  EXPECT_EQ(two.error, 0);
  EXPECT_EQ(two.count, 2);
  DatapathProxyTuples all = datapathProxyGetPortTuples(out, 4);
  ASSERT_EQ(all.count, 3);  // the ESP tuple is skipped
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].ip_family, ports[i].ip_family);
    EXPECT_EQ(out[i].xport_prot, ports[i].xport_prot);
    EXPECT_EQ(out[i].port_no, ports[i].port_no);
  }
}

TEST_F(DatapathProxyTest, MissingFamilyFailsEveryRequest) {
  // Without the family there is no id to address, so each call must fail while building its
  // headers, and familyRequests() stays empty.
  fake.setAbsent(true);
  EXPECT_NE(datapathProxyFlushConfigInfo(), 0);
  EXPECT_TRUE(LogMgr::contains("querying GENL for family [RMNET_WLAN, 1] failed"));
  EXPECT_TRUE(LogMgr::contains("datapathProxyFlushConfigInfo(): GENL message failure"));
  dfs_request_socket_info_type_v01 out[1];
  DatapathProxyTuples none = datapathProxyGetPortTuples(out, 1);
  EXPECT_EQ(none.count, 0);
  EXPECT_NE(none.error, 0);
  EXPECT_TRUE(familyRequests().empty());
}

}  // namespace
}  // namespace Ifmx::testing
