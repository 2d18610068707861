// The interface reference store: the interface brought up by the first
// family and down by the last, the counts, and the recovery entries as a
// second reader (Python's struct) finds them in the file.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"
#include "testing/namespace_fixture.h"

namespace Ifmx {
namespace {

class ModemProxyReferencesTest : public testing::NamespaceTest {
 protected:
  void SetUp() override {
    NamespaceTest::SetUp();
    proxy_ = std::make_unique<ModemProxy>();
    std::memset(&connection_, 0, sizeof(connection_));
    connection_.technology_name_valid = 1;
    connection_.technology_name = WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01;
    std::memset(&sa_, 0, sizeof(sa_));
    sa_.local_addr.ip_family = 4;
    sa_.local_addr.ipv4_addr = 0xC0000201;
    sa_.dest_addr.ip_family = 4;
    sa_.dest_addr.ipv4_addr = 0xC6336401;
    sa_.udp_encap_port = htons(4500);
    sa_.crypto_key_rx_valid = 1;
    sa_.crypto_key_rx.key_len = 16;
    std::memset(sa_.crypto_key_rx.key, 0xAA, 16);
    sa_.crypto_key_tx.key_len = 16;
    std::memset(sa_.crypto_key_tx.key, 0xBB, 16);
    sa_.hash_key_rx.key_len = 32;
    std::memset(sa_.hash_key_rx.key, 0xCC, 32);
    sa_.hash_key_tx.key_len = 32;
    std::memset(sa_.hash_key_tx.key, 0xDD, 32);
  }
  static bool up(const std::string& iface) {
    return testing::run("ip -o link show " + iface).find(",UP") != std::string::npos;
  }

  std::unique_ptr<ModemProxy> proxy_;
  wds_reverse_ip_transport_connection_ind_msg_v01 connection_;
  wds_ipsec_static_sa_config_ex_info_ind_msg_v01 sa_;
};

TEST_F(ModemProxyReferencesTest, FirstFamilyBringsTheLinkUpAndTheLastTakesItDown) {
  ASSERT_TRUE(proxy_->incrementReference(3, "wlan0", 2, "10.1.1.1", "peer0", &connection_, sa_));
  EXPECT_TRUE(up("wlan0"));
  ASSERT_TRUE(
      proxy_->incrementReference(3, "wlan0", 10, "2001:db8::1", "peer0", &connection_, sa_));
  EXPECT_EQ(testing::countLines("iffUp passed for wlan0"), 1);
  EXPECT_EQ(proxy_->getLinkReference(3), 2);
  EXPECT_EQ(proxy_->getReferenceInfo(3, "ignored", 10),
            std::make_pair(std::string("2001:db8::1"), std::string("peer0")));
  EXPECT_EQ(testing::countLines("Wrote entry [valid 1 ip 10 link 3 type 2] to recovery file"), 1);

  // A family the link has already is refused and tears nothing down.
  EXPECT_FALSE(proxy_->incrementReference(3, "wlan0", 2, "10.9.9.9", "peer0", &connection_, sa_));
  EXPECT_TRUE(up("wlan0"));
  EXPECT_EQ(proxy_->getReferenceInfo(3, "wlan0", 2).first, "10.1.1.1");

  proxy_->decrementReference(3, "wlan0", 2);
  EXPECT_TRUE(up("wlan0"));
  EXPECT_TRUE(LogMgr::contains("Invalidated entry [valid 1 ip 2 link 3 type 2] in recovery file"));
  proxy_->decrementReference(3, "wlan0", 2);  // only checks whether the link is empty
  EXPECT_EQ(proxy_->getLinkReference(3), 1);
  proxy_->decrementReference(3, "wlan0", 10);
  EXPECT_FALSE(up("wlan0"));
  EXPECT_EQ(proxy_->getLinkReference(3), 0);
  EXPECT_EQ(proxy_->getReferenceInfo(3, "wlan0", 10), std::make_pair(std::string(), std::string()));
}

TEST_F(ModemProxyReferencesTest, FailedBringUpRecordsNothing) {
  EXPECT_FALSE(proxy_->incrementReference(4, "nosuch0", 2, "10.1.1.1", "peer0", &connection_, sa_));
  EXPECT_EQ(proxy_->getLinkReference(4), 0);
  EXPECT_FALSE(LogMgr::contains("Wrote entry"));
}

TEST_F(ModemProxyReferencesTest, SharedStateAndTechnologyCounts) {
  auto flagged = connection_;
  flagged.is_shared_valid = 1;
  flagged.is_shared = 1;
  ASSERT_TRUE(proxy_->setReference(5, "rmnet_data5", 2, "10.1.1.5", "wlan0", &flagged, sa_));
  ASSERT_TRUE(
      proxy_->setReference(5, "rmnet_data5", 10, "2001:db8::5", "wlan0", &connection_, sa_));
  EXPECT_EQ(proxy_->getSharedStateCount(5), 1);
  EXPECT_TRUE(proxy_->getIsSharedState(5));
  EXPECT_TRUE(proxy_->updateSharedState(5));
  ASSERT_TRUE(proxy_->setReference(6, "rmnet_data6", 2, "10.1.1.6", "wlan0", &flagged, sa_));
  ASSERT_TRUE(proxy_->setReference(6, "rmnet_data6", 10, "2001:db8::6", "wlan1", &flagged, sa_));
  EXPECT_EQ(proxy_->getSharedStateCount(6), 2);
  EXPECT_FALSE(proxy_->updateSharedState(6));
  EXPECT_EQ(proxy_->getSharedStateCount(7), 0);

  const int32_t s2b = WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01;
  EXPECT_EQ(proxy_->getTechReference(s2b), 4);
  EXPECT_EQ(proxy_->getTechReference(WDS_TECHNOLOGY_NAME_C_IWLAN_V01), 0);
  EXPECT_EQ(proxy_->getTechReference(s2b, 10), 2);
  EXPECT_EQ(proxy_->getTechReference(s2b, std::string("wlan1")), 1);
  EXPECT_EQ(proxy_->getTechReference(s2b, AF_INET, std::string("198.51.100.1")), 4);
  EXPECT_EQ(proxy_->getTechReference(s2b, AF_INET6, std::string("198.51.100.1")), 0);
  EXPECT_EQ(proxy_->getTechReference(s2b, std::string("any"), AF_INET), 4);
  EXPECT_EQ(proxy_->getTechReference(s2b, AF_INET, "192.0.2.1", "198.51.100.1", htons(4500)), 4);
  EXPECT_EQ(proxy_->getTechReference(s2b, AF_INET, "192.0.2.1", "198.51.100.1", htons(4501)), 0);
}

TEST_F(ModemProxyReferencesTest, RecoveryEntryLayoutWithoutKeysInAnOwnerOnlyFile) {
  const std::string long_name = "abcdefghijklmnop";  // 16 characters
  ASSERT_TRUE(proxy_->setReference(7, long_name, 2, "10.1.1.7", "wlan0", &connection_, sa_));
  connection_.transaction_id = 77;
  ASSERT_TRUE(proxy_->incrementReference(7, long_name, 10, "2001:db8:aaaa:bbbb:cccc:dddd:eeee:ffff",
                                         "wlan0", &connection_, sa_));
  ASSERT_TRUE(proxy_->incrementReference(8, "wlan0", 2, "10.1.1.8", "peer0", &connection_, sa_));
  EXPECT_EQ(proxy_->getLinkReference(7), 2);

  const std::string path = vek::pathroot::Resolve(IfmxRecovery::kPath);
  const std::string script =
      "import os, stat, struct, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "print(oct(stat.S_IMODE(os.stat(sys.argv[1]).st_mode)), data[:10])\n"
      "for i in range(2):\n"
      "    s = data[10 + 4032 * i: 10 + 4032 * (i + 1)]\n"
      "    valid, ip, link, pad, kind = struct.unpack_from('<BBBBi', s, 0)\n"
      "    name = s[8:24].split(b'\\0')[0].decode()\n"
      "    transport = s[24:40].split(b'\\0')[0].decode()\n"
      "    address = s[40:86].split(b'\\0')[0].decode()\n"
      "    txn, = struct.unpack_from('<I', s, 88 + 4)\n"
      "    tech, = struct.unpack_from('<i', s, 88 + 12)\n"
      "    sa = s[164:]\n"
      "    port, = struct.unpack_from('>H', sa, 1802)\n"
      "    print(valid, ip, link, kind, name, transport, address, txn, tech, port)\n"
      "    ranges = [int(v) for v in sys.argv[2:]]\n"
      "    print('keys', sum(sum(sa[a:a + n]) for a, n in zip(ranges[::2], ranges[1::2])))\n";
  const std::string script_path = root_.path() + "/layout.py";
  {
    FILE* out = fopen(script_path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    fputs(script.c_str(), out);
    fclose(out);
  }
  using Sa = wds_ipsec_static_sa_config_ex_info_ind_msg_v01;
  const std::string key_ranges =
      std::to_string(offsetof(Sa, crypto_key_rx)) + " " +
      std::to_string(sizeof(Sa::crypto_key_rx)) + " " +
      std::to_string(offsetof(Sa, crypto_key_tx)) + " " +
      std::to_string(sizeof(Sa::crypto_key_tx)) + " " + std::to_string(offsetof(Sa, hash_key_rx)) +
      " " + std::to_string(sizeof(Sa::hash_key_rx)) + " " +
      std::to_string(offsetof(Sa, hash_key_tx)) + " " + std::to_string(sizeof(Sa::hash_key_tx));
  EXPECT_EQ(testing::run("python3 " + script_path + " " + path + " " + key_ranges),
            "0o600 b'2        \\n'\n"
            "1 10 7 2 abcdefghijklmno wlan0 2001:db8:aaaa:bbbb:cccc:dddd:eeee:ffff 77 -32735 4500\n"
            "keys 0\n"
            "1 2 8 2 wlan0 peer0 10.1.1.8 77 -32735 4500\n"
            "keys 0\n");
  // The in-memory store keeps the name whole, and the keys.
  EXPECT_EQ(proxy_->getReferenceInfo(7, long_name, 10).second, "wlan0");
}

}  // namespace
}  // namespace Ifmx
