// The proxy passes packets through and learns the controller's ACL buffers,
// keeping the reserved credits from the host.

#include "pw_bluetooth_proxy/proxy_host.h"

#include <vector>

#include "gtest/gtest.h"

namespace pw::bluetooth::proxy {
namespace {

using Bytes = std::vector<uint8_t>;

class ProxyHostTest : public ::testing::Test {
 protected:
  ProxyHost proxy_{[this](H4PacketWithHci&& packet) {
                     to_host_.emplace_back(packet.GetHciSpan().begin(), packet.GetHciSpan().end());
                   },
                   [this](H4PacketWithH4&& packet) {
                     to_controller_.emplace_back(packet.GetH4Span().begin(),
                                                 packet.GetH4Span().end());
                   },
                   /*le_acl_credits_to_reserve=*/2, /*br_edr_acl_credits_to_reserve=*/0};
  std::vector<Bytes> to_host_;
  std::vector<Bytes> to_controller_;
};

TEST_F(ProxyHostTest, HostPacketsPassThrough) {
  Bytes reset{0x01, 0x03, 0x0C, 0x00};
  int released = 0;
  proxy_.HandleH4HciFromHost(H4PacketWithH4(reset, [&](const uint8_t*) { ++released; }));
  EXPECT_EQ(to_controller_, std::vector<Bytes>{reset});
  EXPECT_EQ(released, 1);
}

TEST_F(ProxyHostTest, LearnsBufferSizesAndReservesLeCredits) {
  EXPECT_FALSE(proxy_.HasSendLeAclCapability());
  // LE v1: 251-byte packets, 8 buffers: the host sees 6.
  Bytes le{0x0E, 0x07, 0x01, 0x02, 0x20, 0x00, 0xFB, 0x00, 0x08};
  proxy_.HandleH4HciFromController(H4PacketWithHci(H4PacketType::kEvent, le));
  ASSERT_EQ(to_host_.size(), 1u);
  EXPECT_EQ(to_host_[0][8], 6);
  EXPECT_EQ(proxy_.GetNumFreeLeAclPackets(), 2);
  EXPECT_EQ(proxy_.le_acl_data_packet_length(), 251);
  EXPECT_TRUE(proxy_.HasSendLeAclCapability());

  // Version 2 with a single buffer: only one can be kept.
  Bytes le2{0x0E, 0x0A, 0x01, 0x60, 0x20, 0x00, 0x1B, 0x00, 0x01, 0x00, 0x00, 0x00};
  proxy_.HandleH4HciFromController(H4PacketWithHci(H4PacketType::kEvent, le2));
  EXPECT_EQ(to_host_[1][8], 0);
  EXPECT_EQ(proxy_.GetNumFreeLeAclPackets(), 1);

  // BR/EDR: nothing reserved, the count passes unchanged.
  Bytes br{0x0E, 0x0B, 0x01, 0x05, 0x10, 0x00, 0xFD, 0x03, 0x40, 0x0A, 0x00, 0x08, 0x00};
  proxy_.HandleH4HciFromController(H4PacketWithHci(H4PacketType::kEvent, br));
  EXPECT_EQ(to_host_[2], br);
  EXPECT_EQ(proxy_.br_edr_acl_data_packet_length(), 0x03FD);

  proxy_.Reset();
  EXPECT_EQ(proxy_.GetNumFreeLeAclPackets(), 0);
  EXPECT_FALSE(proxy_.HasSendLeAclCapability());
}

}  // namespace
}  // namespace pw::bluetooth::proxy
