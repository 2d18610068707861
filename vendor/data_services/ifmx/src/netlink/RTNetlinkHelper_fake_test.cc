// Routing requests whose kernel side this machine lacks ("prio" queue
// disciplines) or that must send nothing, checked byte for byte against the
// in-process netlink peer.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/pkt_sched.h>
#include <linux/rtnetlink.h>

#include <cstring>

#include "ifmx/FakeNetlinkKernel.h"
#include "ifmx/LogMgr.h"
#include "ifmx/RTNetlinkHelper.h"

namespace Ifmx {
namespace {

using testing::Bytes;
using testing::FakeNetlinkKernel;

// Copies the bytes instead of casting the pointer, since a field may sit at an unaligned offset.
// The value comes back in host byte order, which is what netlink headers use. The caller keeps
// offset + 4 within the buffer.
uint32_t u32At(const Bytes& b, size_t offset) {
  uint32_t v;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}
uint16_t u16At(const Bytes& b, size_t offset) {
  uint16_t v;
  std::memcpy(&v, b.data() + offset, 2);
  return v;
}

class RTNetlinkFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is static and shared by the tests, so a line left by an earlier one could satisfy a
    // contains() check here.
    LogMgr::clear();
    kernel_.ackEverything();
  }
  FakeNetlinkKernel kernel_;
};

// Offsets follow the message layout: 16 bytes of nlmsghdr, 20 of tcmsg, then attributes from 36.
// The kind takes 4 + 5 bytes ("prio" and its NUL) padded to 12, so its text is at 40 and the next
// attribute at 48.
TEST_F(RTNetlinkFakeTest, FlowControlSendsRootParentAndOptionsExceptOnDelete) {
  ASSERT_EQ(RTNetlinkFlowControl("lo", 0, 0x10000, 1, RTNETLINK_TC_ADD), 0);
  ASSERT_EQ(RTNetlinkFlowControl("lo", 0x20000, 0x10000, 0, RTNETLINK_TC_CHANGE), 0);
  ASSERT_EQ(RTNetlinkFlowControl("lo", 0, 0x10000, 0, RTNETLINK_TC_DELETE), 0);
  ASSERT_EQ(kernel_.sent().size(), 3U);

  const Bytes& add = kernel_.sent()[0].bytes;
  EXPECT_EQ(u16At(add, 4), RTM_NEWQDISC);
  // Request (1), ack (4), exclusive (0x200) and create (0x400), so an add fails if the qdisc
  // already exists.
  EXPECT_EQ(u16At(add, 6), 0x605);
  EXPECT_EQ(u32At(add, 16 + 4), 1U);            // lo
  EXPECT_EQ(u32At(add, 16 + 8), 0x10000U);      // handle
  // A parent argument of 0 is sent as the root handle.
  EXPECT_EQ(u32At(add, 16 + 12), 0xFFFFFFFFU);  // root
  // kind "prio", then the nest of one 28-byte options attribute
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(add.data() + 40)), "prio");
  ASSERT_EQ(add.size(), 16U + 20 + 12 + 4 + 28);
  // The outer length covers its own 4-byte header and the 28-byte inner attribute.
  EXPECT_EQ(u16At(add, 48), 32);
  EXPECT_EQ(u16At(add, 52), 28);
  EXPECT_EQ(u16At(add, 54), TCA_OPTIONS);
  const uint8_t map[16] = {1, 2, 2, 2, 1, 2, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(u32At(add, 56), 3U);
  EXPECT_EQ(std::memcmp(add.data() + 60, map, 16), 0);
  // Offset 76 follows the band count at 56 and the 16-byte map at 60. It carries the fourth
  // argument: 1 here, 0 in the change below.
  EXPECT_EQ(add[76], 1);

  const Bytes& change = kernel_.sent()[1].bytes;
  EXPECT_EQ(u16At(change, 4), RTM_NEWQDISC);
  // A change uses the same message type as an add but only the request and ack flags. Its nonzero
  // parent goes out as given.
  EXPECT_EQ(u16At(change, 6), 5);
  EXPECT_EQ(u32At(change, 16 + 12), 0x20000U);
  EXPECT_EQ(change[76], 0);

  const Bytes& del = kernel_.sent()[2].bytes;
  EXPECT_EQ(u16At(del, 4), RTM_DELQDISC);
  EXPECT_EQ(u16At(del, 6), 5);
  // A delete ends after the kind at 48 bytes, with no options.
  EXPECT_EQ(del.size(), 16U + 20 + 12);
  EXPECT_TRUE(LogMgr::contains(
      "sending nlmsg \"tc qdisc del dev lo parent:0xffffffff hndl:0x10000 prio flow disable"));
}

TEST_F(RTNetlinkFakeTest, PrioSendsFiveBandsOnAddOnly) {
  ASSERT_EQ(RTNetlinkTCPrio("lo", 0, 0x30000, RTNETLINK_TC_ADD), 0);
  ASSERT_EQ(RTNetlinkTCPrio("lo", 0, 0x30000, RTNETLINK_TC_DELETE), 0);
  const Bytes& add = kernel_.sent().at(0).bytes;
  // Each entry is a band index, so with five bands the values stay within 0 to 4.
  const uint8_t map[16] = {3, 4, 4, 4, 3, 4, 2, 2, 4, 3, 2, 1, 0, 0, 0, 0};
  ASSERT_EQ(add.size(), 16U + 20 + 12 + 4 + 28);
  EXPECT_EQ(u32At(add, 56), 5U);
  EXPECT_EQ(std::memcmp(add.data() + 60, map, 16), 0);
  EXPECT_EQ(add[76], 1);
  EXPECT_EQ(kernel_.sent().at(1).bytes.size(), 16U + 20 + 12);
}

TEST_F(RTNetlinkFakeTest, BadDeviceOperationOrFamilySendsNothing) {
  std::string kind = "pfifo";
  EXPECT_EQ(RTNetlinkFlowControl("lo", 0, 0, 1, 3), -1);
  // Change is a valid operation for flow control but is refused here.
  EXPECT_EQ(RTNetlinkTCPrio("lo", 0, 0, RTNETLINK_TC_CHANGE), -1);
  EXPECT_EQ(RTNetlinkTCQdisc("lo", kind, 0, 0, 5), -1);
  EXPECT_TRUE(LogMgr::contains("tc qdisc invalid flag operation"));
  EXPECT_EQ(RTNetlinkTCPrio("nosuchdev0", 0, 0, RTNETLINK_TC_ADD), -1);
  EXPECT_TRUE(LogMgr::contains("no such device nosuchdev0"));
  auto [gateway, status] = RTNetlinkGetRoute("10.0.0.1", 0, 3);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(gateway.empty());
  EXPECT_TRUE(LogMgr::contains("RTNetlinkGetRoute(): Invalid family 3"));
  EXPECT_EQ(RTNetlinkGetRoute("not-an-address", 0, AF_INET).second, -1);
  EXPECT_EQ(RTNetlinkAddRoute("10.0.0.1", 0, 3, 1005, 1), -1);
  struct sockaddr_storage unix_addr {};
  unix_addr.ss_family = AF_UNIX;
  EXPECT_EQ(RTNetlinkAddressCfg("lo", &unix_addr, 8, ADDRESS_LIFETIME_ADD_INFINITE, 0), -1);
  // Checked after all the calls above, so it proves that each one was rejected before anything was
  // sent.
  EXPECT_TRUE(kernel_.sent().empty());
}

TEST_F(RTNetlinkFakeTest, AddressLifetimeChangesSetFlagsAndCacheInfo) {
  struct Case {
    // Kept as an int so that the table can hold 9, which expects the same result as 2.
    int change;
    uint16_t flags;
    uint32_t preferred;
    uint32_t valid;
  };
  struct sockaddr_storage ss {};
  auto* in6 = reinterpret_cast<struct sockaddr_in6*>(&ss);
  in6->sin6_family = AF_INET6;
  inet_pton(AF_INET6, "2001:db8::5", &in6->sin6_addr);
  // The flags 0x105 are 5 plus the replace bit 0x100. Changes 1 and 3 send the 30 seconds as the
  // valid time with a preferred time of 0, while the others send infinity and ignore the 30.
  for (const Case& c : {Case{0, 5, 0xFFFFFFFF, 0xFFFFFFFF}, Case{1, 0x105, 0, 30},
                        Case{2, 0x105, 0xFFFFFFFF, 0xFFFFFFFF}, Case{3, 5, 0, 30},
                        Case{9, 0x105, 0xFFFFFFFF, 0xFFFFFFFF}}) {
    ASSERT_EQ(RTNetlinkAddressCfg("lo", &ss, 64, static_cast<AddressLifetimeChange>(c.change), 30),
              0);
    const Bytes& sent = kernel_.sent().back().bytes;
    // 16 bytes of nlmsghdr, 8 of ifaddrmsg, then two attributes of 4 + 16 bytes: the address, with
    // its data at 28, and the cache info, with its data at 48.
    ASSERT_EQ(sent.size(), 16U + 8 + 20 + 20) << c.change;
    EXPECT_EQ(u16At(sent, 4), RTM_NEWADDR);
    EXPECT_EQ(u16At(sent, 6), c.flags) << c.change;
    EXPECT_EQ(sent[16], AF_INET6);
    EXPECT_EQ(sent[17], 64);
    EXPECT_EQ(std::memcmp(sent.data() + 28, &in6->sin6_addr, 16), 0);
    EXPECT_EQ(u16At(sent, 46), IFA_CACHEINFO);
    EXPECT_EQ(u32At(sent, 48), c.preferred) << c.change;
    EXPECT_EQ(u32At(sent, 52), c.valid) << c.change;
    EXPECT_EQ(u32At(sent, 56), 0U);
  }
}

}  // namespace
}  // namespace Ifmx
