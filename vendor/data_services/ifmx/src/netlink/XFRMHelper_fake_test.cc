// IPsec states (which this machine's kernel lacks) and the requests that must
// send nothing or a fixed sequence, checked byte for byte against the
// in-process netlink peer.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/xfrm.h>

#include <cstring>
#include <map>
#include <string>

#include "ifmx/FakeNetlinkKernel.h"
#include "ifmx/LogMgr.h"
#include "ifmx/SaRecord.h"
#include "ifmx/XFRMHelper.h"

namespace Ifmx {
namespace {

using testing::Bytes;
using testing::FakeNetlinkKernel;
using testing::NetlinkBuilder;

// Drives the XFRM state, policy and migration calls against an in-process netlink peer and decodes
// the captured requests by byte offset. A request starts with a 16-byte header (type at 4, flags
// at 6), then the family payload at 16, then the attributes, which attrsOf indexes by type. By
// default the peer acknowledges every request; tests that need a dump or a failure install their
// own handler before the call. Captured messages accumulate over a test, so the index given to
// sent() counts from the first request of that test, not of the latest call.
template <typename T>
T at(const Bytes& b, size_t offset) {
  // Copied because the offset need not be aligned for T; offset + sizeof(T) must lie within the
  // message.
  T v;
  std::memcpy(&v, b.data() + offset, sizeof(T));
  return v;
}

uint16_t typeOf(const Bytes& b) { return at<uint16_t>(b, 4); }

// Attribute type -> (data offset, data length) after a payload of `payload` bytes.
std::map<int, std::pair<size_t, size_t>> attrsOf(const Bytes& b, size_t payload) {
  // Types are stored as sent, and a repeated type keeps only its last position. Looking up an
  // absent type with [] inserts {0, 0}, and a read at offset 0 then decodes the message header.
  std::map<int, std::pair<size_t, size_t>> out;
  size_t offset = 16 + payload;
  while (offset + 4 <= b.size()) {
    auto len = at<uint16_t>(b, offset);
    auto type = at<uint16_t>(b, offset + 2);
    out[type] = {offset + 4, len - 4U};
    // The length field leaves out the padding, so the step rounds up to 4: a 2-byte value has
    // length 6 and the next attribute starts 8 bytes on.
    offset += (len + 3U) & ~3U;
  }
  return out;
}

class XFRMFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is shared by all tests, so text left by an earlier one could satisfy contains().
    LogMgr::clear();
    kernel_.ackEverything();
  }
  const Bytes& sent(size_t i) const { return kernel_.sent().at(i).bytes; }
  FakeNetlinkKernel kernel_;
  wds_ipsec_static_sa_config_ex_info_ind_msg_v01 record_ = testing::espTunnelRecord();
};

// Operation 3 is neither XFRM_STATE_NEW nor XFRM_STATE_UPDATE, so the call fails before a request
// goes out.
TEST_F(XFRMFakeTest, UnknownOperationSendsNothing) {
  EXPECT_EQ(addXFRMStates(record_, WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, 0, 0, 3), -1);
  EXPECT_TRUE(kernel_.sent().empty());
}

TEST_F(XFRMFakeTest, CounterModeAesAndSha256StatesWithMarks) {
  record_.crypto_algo = 19;
  record_.aes_mode_valid = 1;
  record_.aes_mode = WDS_IPSEC_AES_MODE_CTR_V01;
  ASSERT_EQ(
      addXFRMStates(record_, WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, 0x100, 0xFFFF, XFRM_STATE_NEW), 0);
  ASSERT_EQ(kernel_.sent().size(), 2U);
  for (int i = 0; i < 2; ++i) {
    bool tx = i == 0;
    const Bytes& b = sent(i);
    EXPECT_EQ(typeOf(b), XFRM_MSG_NEWSA);
    // NLM_F_REQUEST (1) + NLM_F_ACK (4).
    EXPECT_EQ(at<uint16_t>(b, 6), 5);
    auto info = at<struct xfrm_usersa_info>(b, 16);
    EXPECT_EQ(ntohl(info.id.spi), tx ? 0x2002U : 0x1001U);
    EXPECT_EQ(info.id.proto, IPPROTO_ESP);
    EXPECT_EQ(ntohl(info.id.daddr.a4), tx ? 0xCB007101U : 0x0A000002U);
    EXPECT_EQ(ntohl(info.saddr.a4), tx ? 0x0A000002U : 0xCB007101U);
    EXPECT_EQ(info.family, AF_INET);
    EXPECT_EQ(info.mode, XFRM_MODE_TUNNEL);
    // Only the outgoing state carries the extra bit 4: 32 + 4 = 36.
    EXPECT_EQ(info.flags, tx ? 36 : 32);
    EXPECT_EQ(info.lft.hard_byte_limit, XFRM_INF);
    EXPECT_EQ(info.lft.soft_packet_limit, XFRM_INF);
    auto attrs = attrsOf(b, sizeof(info));
    ASSERT_EQ(attrs.count(XFRMA_ALG_CRYPT), 1U);
    auto crypt = attrs[XFRMA_ALG_CRYPT];
    // struct xfrm_algo is a 64-byte name and a 4-byte key length, 68 bytes in all, followed by the
    // 16 key bytes. The length at offset 64 is in bits, hence 128.
    EXPECT_EQ(crypt.second, 16U + 68);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + crypt.first)),
              "rfc3686(ctr(aes))");
    EXPECT_EQ(at<uint32_t>(b, crypt.first + 64), 128U);
    EXPECT_EQ(b[crypt.first + 68], tx ? 0x22 : 0x11);
    auto auth = attrs[XFRMA_ALG_AUTH_TRUNC];
    // struct xfrm_algo_auth has one more 32-bit field, the truncation length in bits at offset 68,
    // so the key starts at 72 rather than 68.
    EXPECT_EQ(auth.second, 16U + 72);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + auth.first)), "hmac(sha256)");
    EXPECT_EQ(at<uint32_t>(b, auth.first + 64), 128U);
    EXPECT_EQ(at<uint32_t>(b, auth.first + 68), 128U);
    EXPECT_EQ(b[auth.first + 72], tx ? 0x44 : 0x33);
    EXPECT_EQ(attrs.count(XFRMA_ENCAP), 0U);
    if (tx) {
      // Bit 0x20000 is added to both the caller's mark and its mask: 0x100 becomes 0x20100 and
      // 0xFFFF becomes 0x2FFFF.
      EXPECT_EQ(at<uint32_t>(b, attrs[XFRMA_SET_MARK].first), 0x20100U);
      EXPECT_EQ(at<uint32_t>(b, attrs[XFRMA_SET_MARK_MASK].first), 0x2FFFFU);
    } else {
      EXPECT_EQ(attrs.count(XFRMA_SET_MARK), 0U);
    }
  }
  // The outgoing cipher key consists of 0x22 bytes; key material must stay out of the log.
  EXPECT_FALSE(LogMgr::contains("\x22\x22\x22"));
}

TEST_F(XFRMFakeTest, CbcWithoutAesModeAndIwlanRxMarkAndEncapsulation) {
  record_.udp_encap_port_valid = 1;
  record_.udp_encap_port = htons(4501);
  ASSERT_EQ(
      addXFRMStates(record_, WDS_TECHNOLOGY_NAME_C_IWLAN_V01, 0x100, 0xFFFF, XFRM_STATE_UPDATE), 0);
  const Bytes& rx = sent(1);
  EXPECT_EQ(typeOf(rx), XFRM_MSG_UPDSA);
  auto attrs = attrsOf(rx, sizeof(struct xfrm_usersa_info));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rx.data() + attrs[XFRMA_ALG_CRYPT].first)),
            "cbc(aes)");
  // For this technology the incoming state does carry a mark, a fixed 0x20002 that takes nothing
  // from the caller's 0x100 and comes without a mask.
  EXPECT_EQ(at<uint32_t>(rx, attrs[XFRMA_SET_MARK].first), 0x20002U);
  EXPECT_EQ(attrs.count(XFRMA_SET_MARK_MASK), 0U);
  // A port without NAT traversal: no encapsulation.
  EXPECT_EQ(attrs.count(XFRMA_ENCAP), 0U);

  record_.is_udp_encaps_valid = 1;
  record_.is_udp_encaps = 1;
  ASSERT_EQ(addXFRMStates(record_, WDS_TECHNOLOGY_NAME_C_IWLAN_V01, 0, 0, XFRM_STATE_NEW), 0);
  // Indexes 0 and 1 belong to the first call. The record's port 4501 is the local one: source on
  // the outgoing state, destination on the incoming one, with 4500 on the other side.
  for (int i = 2; i < 4; ++i) {
    auto a = attrsOf(sent(i), sizeof(struct xfrm_usersa_info));
    ASSERT_EQ(a.count(XFRMA_ENCAP), 1U);
    auto encap = at<struct xfrm_encap_tmpl>(sent(i), a[XFRMA_ENCAP].first);
    EXPECT_EQ(encap.encap_type, 2);
    EXPECT_EQ(ntohs(encap.encap_sport), i == 2 ? 4501 : 4500);
    EXPECT_EQ(ntohs(encap.encap_dport), i == 2 ? 4500 : 4501);
  }
}

// Each case spoils one field of an otherwise valid record, so the logged reason can only come from
// that field. Nothing may be sent even when just one direction is affected, or half a tunnel would
// be installed.
TEST_F(XFRMFakeTest, MissingFieldsAreReportedBeforeSending) {
  struct Case {
    void (*spoil)(wds_ipsec_static_sa_config_ex_info_ind_msg_v01&);
    const char* log;
  };
  const Case cases[] = {
      {[](auto& r) { r.tx_spi_valid = 0; }, "TX SPI value is marked as invalid"},
      {[](auto& r) { r.ipsec_protocol = static_cast<wds_ipsec_protocol_enum_v01>(4); },
       "invalid IPSEC protocol 4"},
      {[](auto& r) { r.encap_mode_valid = 0; }, "encapsulation mode marked as invalid"},
      {[](auto& r) { r.crypto_algo = 11; }, "invalid crypto algo 11"},
      {[](auto& r) {
         r.aes_mode_valid = 1;
         r.aes_mode = static_cast<wds_ipsec_aes_mode_enum_v01>(3);
       },
       "invalid AES mode 3"},
      {[](auto& r) { r.hash_algo = 8; }, "invalid autho algo 8"},
      {[](auto& r) { r.hash_key_tx_valid = 0; }, "TX hash key marked as invalid"},
      {[](auto& r) { r.crypto_key_tx.key_len = 4096; }, "TX crypto key of 4096 bytes is too long"},
  };
  for (const Case& c : cases) {
    // Without this, the text of an earlier case could satisfy the check.
    LogMgr::clear();
    auto r = testing::espTunnelRecord();
    c.spoil(r);
    EXPECT_EQ(addXFRMStates(r, WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, 0, 0, XFRM_STATE_NEW), -1)
        << c.log;
    EXPECT_TRUE(LogMgr::contains(c.log)) << c.log;
  }
  EXPECT_TRUE(kernel_.sent().empty());
}

// Builds one entry of a state dump. NLM_F_MULTI marks it as part of a multipart reply, which the
// handler must end with doneMessage().
Bytes stateMessage(uint32_t spi, uint32_t src, uint32_t dst, uint32_t oseq) {
  struct xfrm_usersa_info info {};
  info.id.spi = htonl(spi);
  info.id.proto = IPPROTO_ESP;
  info.id.daddr.a4 = htonl(dst);
  info.saddr.a4 = htonl(src);
  info.family = AF_INET;
  struct xfrm_replay_state replay {};
  replay.oseq = oseq;
  // Kept one apart from oseq so that mixing up the two counters shows: 70 would come back as 71.
  replay.seq = oseq + 1;
  return NetlinkBuilder(XFRM_MSG_NEWSA, NLM_F_MULTI)
      .payload(&info, sizeof(info))
      .attr(XFRMA_REPLAY_VAL, &replay, sizeof(replay))
      .build();
}

TEST_F(XFRMFakeTest, RemovalDeletesOnlyTheRecordsStates) {
  // Two near misses: a state must match the record in SPI and in addresses to be deleted. The
  // handler captures the vector by reference, so entries pushed later appear in the next dump.
  std::vector<Bytes> dump = {
      stateMessage(0x3003, 0x0A000002, 0xCB007101, 0),  // another SPI
      stateMessage(0x2002, 0x0A000009, 0xCB007101, 0),  // TX SPI, another source
  };
  kernel_.setHandler([&dump](int, const Bytes& request) {
    if (at<uint16_t>(request, 4) == XFRM_MSG_GETSA) {
      Bytes all = testing::concat(dump);
      return std::vector<Bytes>{testing::concat({all, testing::doneMessage()})};
    }
    return std::vector<Bytes>{testing::errorMessage(request, 0)};
  });
  // Finding nothing to delete counts as success; the one request is the dump itself.
  EXPECT_EQ(removeXFRMStates(record_), 0);
  EXPECT_EQ(kernel_.sent().size(), 1U);

  dump.push_back(stateMessage(0x2002, 0x0A000002, 0xCB007101, 0));
  dump.push_back(stateMessage(0x1001, 0xCB007101, 0x0A000002, 0));
  EXPECT_EQ(removeXFRMStates(record_), 0);
  // One dump from the first call, then one dump and two deletions: 1 + 1 + 2 = 4, with the
  // deletions at 2 and 3.
  ASSERT_EQ(kernel_.sent().size(), 4U);
  for (size_t i : {2U, 3U}) {
    const Bytes& del = sent(i);
    EXPECT_EQ(typeOf(del), XFRM_MSG_DELSA);
    auto id = at<struct xfrm_usersa_id>(del, 16);
    EXPECT_EQ(ntohl(id.spi), i == 2 ? 0x2002U : 0x1001U);
    auto attrs = attrsOf(del, sizeof(id));
    // struct xfrm_usersa_id has no source field, so the source travels as an attribute, in the
    // full 16 bytes of xfrm_address_t even for IPv4.
    ASSERT_EQ(attrs[XFRMA_SRCADDR].second, 16U);
    EXPECT_EQ(ntohl(at<uint32_t>(del, attrs[XFRMA_SRCADDR].first)),
              i == 2 ? 0x0A000002U : 0xCB007101U);
  }
}

TEST_F(XFRMFakeTest, UpdateWritesBackTheReplayCounters) {
  kernel_.setHandler([](int, const Bytes& request) {
    if (at<uint16_t>(request, 4) == XFRM_MSG_GETSA) {
      return std::vector<Bytes>{testing::concat({stateMessage(0x2002, 0x0A000002, 0xCB007101, 70),
                                                 stateMessage(0x1001, 0xCB007101, 0x0A000002, 90),
                                                 testing::doneMessage()})};
    }
    return std::vector<Bytes>{testing::errorMessage(request, 0)};
  });
  ASSERT_EQ(updateXFRMStates(record_, WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, 0x100, 0xFFFF), 0);
  // One dump to read the counters, two state updates, then two NEWAE requests that restore the
  // counters: 5 in all.
  ASSERT_EQ(kernel_.sent().size(), 5U);
  EXPECT_EQ(typeOf(sent(1)), XFRM_MSG_UPDSA);
  EXPECT_EQ(typeOf(sent(2)), XFRM_MSG_UPDSA);
  for (size_t i : {3U, 4U}) {
    const Bytes& ae = sent(i);
    EXPECT_EQ(typeOf(ae), XFRM_MSG_NEWAE);
    // NLM_F_REPLACE (0x100) + NLM_F_ACK (4) + NLM_F_REQUEST (1).
    EXPECT_EQ(at<uint16_t>(ae, 6), 0x105);
    auto id = at<struct xfrm_aevent_id>(ae, 16);
    EXPECT_EQ(ntohl(id.sa_id.spi), i == 3 ? 0x2002U : 0x1001U);
    auto attrs = attrsOf(ae, sizeof(id));
    // The caller's mark goes in unchanged here, without the 0x20000 bit that the outgoing state
    // gets.
    EXPECT_EQ(at<uint32_t>(ae, attrs[XFRMA_SET_MARK].first), 0x100U);
    auto replay = at<struct xfrm_replay_state>(ae, attrs[XFRMA_REPLAY_VAL].first);
    EXPECT_EQ(replay.oseq, i == 3 ? 70U : 90U);
  }
}

TEST_F(XFRMFakeTest, SelectorsFromAddressTexts) {
  struct Case {
    std::string src;
    std::string dst;
    uint8_t prefixS;
    uint8_t prefixD;
    uint16_t family;
  };
  // The prefix length may be decimal, hex (0x18 = 24) or octal (020 = 16). A plain IPv4 address
  // gets 32 and an empty text 0. With mixed families the selector takes the destination's.
  for (const Case& c :
       {Case{"10.0.0.1", "2001:db8::/48", 32, 48, AF_INET6},
        Case{"10.0.0.0/0x18", "", 24, 0, AF_INET}, Case{"", "10.1.0.0/020", 0, 16, AF_INET}}) {
    std::string src = c.src;
    std::string dst = c.dst;
    ASSERT_EQ(removeXFRMPolicies(src, dst, 0, true), 0) << c.src;
    auto id = at<struct xfrm_userpolicy_id>(kernel_.sent().back().bytes, 16);
    EXPECT_EQ(id.sel.prefixlen_s, c.prefixS) << c.src;
    EXPECT_EQ(id.sel.prefixlen_d, c.prefixD) << c.src;
    EXPECT_EQ(id.sel.family, c.family) << c.src;
    EXPECT_EQ(id.dir, XFRM_DIRECTION_OUT);
  }
  // The loop has already sent requests, so the rejected calls are measured against this count.
  size_t before = kernel_.sent().size();
  std::string empty;
  std::string bad = "10.0.0.300";
  EXPECT_EQ(removeXFRMPolicies(empty, empty, 0, true), -1);
  EXPECT_TRUE(LogMgr::contains("selector must have either source or destination"));
  EXPECT_EQ(addXFRMPolicies(record_, bad, empty, 0, false), -1);
  EXPECT_TRUE(LogMgr::contains("invalid IPv4 address 10.0.0.300"));
  EXPECT_EQ(kernel_.sent().size(), before);
}

TEST_F(XFRMFakeTest, BypassPolicyHasNoTemplate) {
  ASSERT_EQ(addXFRMPolicyEx(XFRM_DIRECTION_OUT), 0);
  const Bytes& b = sent(0);
  EXPECT_EQ(typeOf(b), XFRM_MSG_NEWPOLICY);
  // The exact size proves there are no attributes, hence no template: matching traffic passes
  // untransformed.
  ASSERT_EQ(b.size(), 16U + sizeof(struct xfrm_userpolicy_info));
  auto info = at<struct xfrm_userpolicy_info>(b, 16);
  EXPECT_EQ(info.priority, 10U);
  EXPECT_EQ(info.dir, XFRM_DIRECTION_OUT);
  EXPECT_EQ(info.action, XFRM_POLICY_ALLOW);
  EXPECT_EQ(info.sel.proto, 58);
  EXPECT_EQ(info.sel.prefixlen_d, 64);
  EXPECT_EQ(info.sel.family, AF_INET6);
  EXPECT_EQ(info.sel.daddr.a6[0], htonl(0xFE800000));
}

TEST_F(XFRMFakeTest, FailedForwardMigrationRollsBackInAndOut) {
  // Refuses only the forward direction, after the outgoing and incoming migrations have succeeded.
  kernel_.setHandler([](int, const Bytes& request) {
    auto id = at<struct xfrm_userpolicy_id>(request, 16);
    return std::vector<Bytes>{
        testing::errorMessage(request, id.dir == XFRM_DIRECTION_FWD ? -ENOENT : 0)};
  });
  auto moved = record_;
  testing::setIpv4(&moved.local_addr, 0x0A000063);  // 10.0.0.99
  std::string src = "10.0.0.2";
  std::string dst = "0.0.0.0/0";
  EXPECT_EQ(migrateXFRMInfo(record_, moved, src, dst, 0), -1);
  ASSERT_EQ(kernel_.sent().size(), 5U);
  struct Step {
    uint8_t dir;
    uint32_t oldLocal;
    uint32_t newLocal;
  };
  // The rollback runs in reverse order with old and new swapped. Forward is not undone because it
  // never took effect.
  const Step steps[] = {{XFRM_DIRECTION_OUT, 0x0A000002, 0x0A000063},
                        {XFRM_DIRECTION_IN, 0x0A000002, 0x0A000063},
                        {XFRM_DIRECTION_FWD, 0x0A000002, 0x0A000063},
                        {XFRM_DIRECTION_IN, 0x0A000063, 0x0A000002},
                        {XFRM_DIRECTION_OUT, 0x0A000063, 0x0A000002}};
  for (size_t i = 0; i < 5; ++i) {
    const Bytes& b = sent(i);
    EXPECT_EQ(typeOf(b), XFRM_MSG_MIGRATE);
    auto id = at<struct xfrm_userpolicy_id>(b, 16);
    EXPECT_EQ(id.dir, steps[i].dir) << i;
    auto attrs = attrsOf(b, sizeof(id));
    auto m = at<struct xfrm_user_migrate>(b, attrs[XFRMA_MIGRATE].first);
    // The local address is the source of outgoing traffic and the destination of incoming and
    // forwarded traffic.
    bool out = steps[i].dir == XFRM_DIRECTION_OUT;
    EXPECT_EQ(ntohl(out ? m.old_saddr.a4 : m.old_daddr.a4), steps[i].oldLocal) << i;
    EXPECT_EQ(ntohl(out ? m.new_saddr.a4 : m.new_daddr.a4), steps[i].newLocal) << i;
    EXPECT_EQ(ntohl(out ? m.new_daddr.a4 : m.new_saddr.a4), 0xCB007101U) << i;
    // The outgoing selector is (source, destination); the others swap them.
    EXPECT_EQ(out ? id.sel.prefixlen_s : id.sel.prefixlen_d, 32) << i;
  }
  EXPECT_TRUE(LogMgr::contains("migrating FWD XFRM info failed"));
}

TEST_F(XFRMFakeTest, MigrationToAnotherRemoteSendsNothing) {
  auto moved = record_;
  testing::setIpv4(&moved.dest_addr, 0xCB007102);
  std::string src = "10.0.0.2";
  std::string dst = "0.0.0.0/0";
  EXPECT_EQ(migrateXFRMInfo(record_, moved, src, dst, 0), -1);
  EXPECT_TRUE(LogMgr::contains("remote address has changed"));
  // Restores the remote address, so the second refusal can only come from the mode.
  moved = record_;
  moved.encap_mode = WDS_IPSEC_ENCAP_MODE_TRANSPORT_V01;
  EXPECT_EQ(migrateXFRMInfo(record_, moved, src, dst, 0), -1);
  EXPECT_TRUE(kernel_.sent().empty());
}

}  // namespace
}  // namespace Ifmx
