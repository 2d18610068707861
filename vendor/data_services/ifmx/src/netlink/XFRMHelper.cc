/*
 * Programs the kernel's IPsec tables (XFRM) over netlink: the outgoing and incoming state of a
 * configuration record, the policies that select traffic for them, and their move to a new local
 * address. The public functions choose directions and their order; helpers fill one kernel struct,
 * check the record's validity flags and send one NetlinkMessage. Updating and removing states
 * begin with a dump, whose callbacks pick out the record's own states by protocol, SPI and
 * addresses. TX runs from the local to the remote address and RX swaps them. Nothing is kept here
 * between calls.
 */
#include "ifmx/XFRMHelper.h"

#include <arpa/inet.h>
#include <linux/xfrm.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "ifmx/LogMgr.h"
#include "ifmx/NetlinkHelper.h"

namespace Ifmx {
namespace {

using Record = wds_ipsec_static_sa_config_ex_info_ind_msg_v01;

constexpr uint16_t kFlagsRequestAck = NLM_F_REQUEST | NLM_F_ACK;
constexpr uint16_t kFlagsReplace = NLM_F_REQUEST | NLM_F_ACK | NLM_F_REPLACE;
constexpr uint16_t kFlagsDump = NLM_F_REQUEST | NLM_F_DUMP;
constexpr uint16_t kNatTraversalPort = 4500;
constexpr uint16_t kEspInUdp = 2;
// ORed into both the output mark and its mask for TX states. A caller's 0x10/0xff is sent as
// 0x20010/0x200ff.
constexpr uint32_t kMarkBit = 0x20000;
constexpr uint32_t kIwlanRxMark = 0x20002;
constexpr uint32_t kPolicyPriority = 100;
// The kernel prefers the policy with the lower number, so bypass policies at 10 win over the IPsec
// policies at 100.
constexpr uint32_t kBypassPriority = 10;
constexpr uint8_t kIcmpv6 = 58;
// Shortest message that holds a full state, 16 + 224 = 240 bytes. It is also the offset at which
// the attributes start.
constexpr uint32_t kStateMessageMinLength = NLMSG_HDRLEN + sizeof(struct xfrm_usersa_info);

const char* sideName(bool tx) { return tx ? "TX" : "RX"; }

// Limits left at zero would count as already reached, and the kernel would expire the state at
// once. The time limits stay zero, which means no expiry by time.
void infiniteLimits(struct xfrm_lifetime_cfg* lft) {
  lft->soft_byte_limit = XFRM_INF;
  lft->hard_byte_limit = XFRM_INF;
  lft->soft_packet_limit = XFRM_INF;
  lft->hard_packet_limit = XFRM_INF;
}

// The record holds IPv4 in host order and IPv6 as bytes in network order, so only IPv4 is
// converted: 0x0A000001 becomes the bytes 10, 0, 0, 1. Another family code is logged and leaves
// the output as it was.
void copyAddress(const wds_ip_addr_type_v01& in, xfrm_address_t* out) {
  if (in.ip_family == 4) {
    out->a4 = htonl(in.ipv4_addr);
  } else if (in.ip_family == 6) {
    std::memcpy(out->a6, in.ipv6_addr, sizeof(out->a6));
  } else {
    IFMX_LOG(LogMgr::kError, "%s(): invalid addr family %u\n", static_cast<unsigned>(in.ip_family));
  }
}

// Codes other than 6 count as IPv4; no error is raised here.
uint16_t familyOf(const wds_ip_addr_type_v01& addr) {
  return addr.ip_family == 6 ? AF_INET6 : AF_INET;
}

// Identity (destination, SPI, protocol) and source of the direction's state.
int setXFRMStateId(const Record& r, bool tx, struct xfrm_id* id, xfrm_address_t* saddr) {
  int rc = 0;
  // A record field means something only when its _valid flag is set, so the flags are tested
  // before any value is used.
  if (!r.ipsec_protocol_valid || !r.dest_addr_valid || !r.local_addr_valid) {
    IFMX_LOG(LogMgr::kError, "%s(): IPSEC addresses or protocol is marked as invalid\n");
    rc = -1;
  } else if (!(tx ? r.tx_spi_valid : r.rx_spi_valid)) {
    IFMX_LOG(LogMgr::kError, "%s(): %s SPI value is marked as invalid\n", sideName(tx));
    rc = -1;
  } else if (r.ipsec_protocol == WDS_IPSEC_PROTOCOL_AH_V01) {
    id->proto = IPPROTO_AH;
    IFMX_LOG(LogMgr::kDebug, "%s():\t..proto = ah\n");
  } else if (r.ipsec_protocol == WDS_IPSEC_PROTOCOL_ESP_V01) {
    id->proto = IPPROTO_ESP;
    IFMX_LOG(LogMgr::kDebug, "%s():\t..proto = esp\n");
  } else {
    IFMX_LOG(LogMgr::kError, "%s(): invalid IPSEC protocol %d\n", r.ipsec_protocol);
    rc = -1;
  }
  if (rc == 0) {
    // Source and destination are as seen on the wire. With local A and remote B, TX is A to B and
    // RX is B to A, each with its own SPI.
    copyAddress(tx ? r.dest_addr : r.local_addr, &id->daddr);
    copyAddress(tx ? r.local_addr : r.dest_addr, saddr);
    id->spi = htonl(tx ? r.tx_spi : r.rx_spi);
    IFMX_LOG(LogMgr::kDebug, "%s():\t..spi = 0x%x\n", tx ? r.tx_spi : r.rx_spi);
    return 0;
  }
  IFMX_LOG(LogMgr::kError, "%s(): setting XFRM state ID failed\n");
  return -1;
}

// Shared by states, policy templates and migration, so the three map the record's mode to the
// kernel's in the same way. The output is written only on success.
int setXFRMMode(const Record& r, uint8_t* mode) {
  if (!r.encap_mode_valid) {
    IFMX_LOG(LogMgr::kError, "%s(): encapsulation mode marked as invalid\n");
    return -1;
  }
  if (r.encap_mode == WDS_IPSEC_ENCAP_MODE_TUNNEL_V01) {
    *mode = XFRM_MODE_TUNNEL;
  } else if (r.encap_mode == WDS_IPSEC_ENCAP_MODE_TRANSPORT_V01) {
    *mode = XFRM_MODE_TRANSPORT;
  } else {
    IFMX_LOG(LogMgr::kError, "%s(): invalid XFRM mode 0x%x\n", static_cast<unsigned>(r.encap_mode));
    return -1;
  }
  IFMX_LOG(LogMgr::kDebug, "%s():\t..mode = %s\n",
           *mode == XFRM_MODE_TUNNEL ? "tunnel" : "transport");
  return 0;
}

// Adds UDP encapsulation only when the port and the switch are both valid and the switch is on.
// Otherwise the message goes out without the attribute, which is not an error.
void setXFRMEncap(NetlinkMessage& msg, const Record& r, bool tx) {
  if (!r.udp_encap_port_valid || !r.is_udp_encaps_valid || r.is_udp_encaps == 0) {
    IFMX_LOG(LogMgr::kInfo, "%s(): not setting encapsulation params\n");
    return;
  }
  struct xfrm_encap_tmpl encap {};
  encap.encap_type = kEspInUdp;
  uint16_t port = r.udp_encap_port;  // network order
  // The record's port is the local one and the remote side uses 4500. With a local port of 40000,
  // TX is 40000 -> 4500 and RX is 4500 -> 40000.
  encap.encap_sport = tx ? port : htons(kNatTraversalPort);
  encap.encap_dport = tx ? htons(kNatTraversalPort) : port;
  msg.addNLAttribute(XFRMA_ENCAP, sizeof(encap), &encap);
  IFMX_LOG(LogMgr::kDebug, "%s():\t..encap = %u -> %u\n", ntohs(encap.encap_sport),
           ntohs(encap.encap_dport));
}

// Maps the record's cipher code to the kernel crypto name. The name must match the kernel's
// spelling exactly, as it is looked up by string. The result points to a literal, so there is
// nothing to free.
int cipherName(const Record& r, const char** name) {
  switch (r.crypto_algo) {
    case 9:
      *name = "cbc(des)";
      return 0;
    case 10:
      *name = "cbc(des3_ede)";
      return 0;
    case 12:
    case 19:
      // Both AES codes share this branch, and a record without an AES mode gets CBC.
      if (!r.aes_mode_valid || r.aes_mode == WDS_IPSEC_AES_MODE_CBC_V01) {
        *name = "cbc(aes)";
        return 0;
      }
      // This kernel mode takes the last four bytes of the key as the nonce, so key_len has to
      // count them.
      if (r.aes_mode == WDS_IPSEC_AES_MODE_CTR_V01) {
        *name = "rfc3686(ctr(aes))";
        return 0;
      }
      IFMX_LOG(LogMgr::kError, "%s(): invalid AES mode %d\n", r.aes_mode);
      return -1;
    default:
      IFMX_LOG(LogMgr::kError, "%s(): invalid crypto algo %d\n", r.crypto_algo);
      return -1;
  }
}

// Gives the kernel name and the length in bits to which the integrity value is cut on the wire.
// Both ends must agree on that length: SHA-256 with 128 bits adds 16 bytes to a packet.
int authName(int32_t code, const char** name, uint32_t* truncation) {
  switch (code) {
    case 5:
      *name = "hmac(sha1)";
      *truncation = 96;
      return 0;
    case 6:
      *name = "hmac(sha256)";
      *truncation = 128;
      return 0;
    case 7:
      *name = "hmac(md5)";
      *truncation = 96;
      return 0;
    case 12:
      *name = "xcbc(aes)";
      *truncation = 96;
      return 0;
    case 20:
      *name = "hmac(sha384)";
      *truncation = 192;
      return 0;
    case 21:
      *name = "hmac(sha512)";
      *truncation = 256;
      return 0;
    default:
      IFMX_LOG(LogMgr::kError, "%s(): invalid autho algo %d\n", code);
      return -1;
  }
}

// Picks the direction's key, checks it, and adds the cipher attribute to the message. A failure
// leaves the message without it, and the caller then drops the message unsent.
int addCipher(NetlinkMessage& msg, const Record& r, bool tx) {
  const char* name = nullptr;
  const wds_ipsec_crypto_key_type_v01& key = tx ? r.crypto_key_tx : r.crypto_key_rx;
  if (!r.crypto_algo_valid) {
    IFMX_LOG(LogMgr::kError, "%s(): crypto algorithm marked as invalid\n");
    return -1;
  }
  if (!(tx ? r.crypto_key_tx_valid : r.crypto_key_rx_valid)) {
    IFMX_LOG(LogMgr::kError, "%s(): %s crypto key marked as invalid\n", sideName(tx));
    return -1;
  }
  // key_len comes from the record and sets the size of the memcpy below, so it must be checked
  // before the copy.
  if (key.key_len > sizeof(key.key)) {
    IFMX_LOG(LogMgr::kError, "%s(): %s crypto key of %u bytes is too long\n", sideName(tx),
             key.key_len);
    return -1;
  }
  if (cipherName(r, &name) != 0) {
    return -1;
  }
  // struct xfrm_algo ends in an array of no fixed size, so the buffer adds room for the longest
  // key right behind it. Zeroing it also ends the name with a NUL, as strncpy copies at most one
  // byte less than the field.
  uint8_t buffer[sizeof(struct xfrm_algo) + sizeof(key.key)] = {};
  auto* algo = reinterpret_cast<struct xfrm_algo*>(buffer);
  std::strncpy(algo->alg_name, name, sizeof(algo->alg_name) - 1);
  // The kernel counts key length in bits, while the attribute length below is in bytes. A 16-byte
  // key gives 128 here and an attribute payload of 68 + 16 = 84.
  algo->alg_key_len = key.key_len * 8;
  std::memcpy(buffer + sizeof(struct xfrm_algo), key.key, key.key_len);
  msg.addNLAttribute(XFRMA_ALG_CRYPT, static_cast<int>(sizeof(struct xfrm_algo) + key.key_len),
                     buffer);
  IFMX_LOG(LogMgr::kDebug, "%s():\t..crypto = %s, %u bits\n", name, algo->alg_key_len);
  return 0;
}

// Works like addCipher, but on the hash key and with a struct that also carries the truncation
// length.
int addAuth(NetlinkMessage& msg, const Record& r, bool tx) {
  const wds_ipsec_hash_key_type_v01& key = tx ? r.hash_key_tx : r.hash_key_rx;
  if (!r.hash_algo_valid) {
    IFMX_LOG(LogMgr::kError, "%s(): hash algo marked as invalid\n");
    return -1;
  }
  if (!(tx ? r.hash_key_tx_valid : r.hash_key_rx_valid)) {
    IFMX_LOG(LogMgr::kError, tx ? "%s(): TX hash key marked as invalid\n"
                                : "%s(): RX hash key marked as invalid\n");
    return -1;
  }
  if (key.key_len > sizeof(key.key)) {
    IFMX_LOG(LogMgr::kError, "%s(): %s hash key of %u bytes is too long\n", sideName(tx),
             key.key_len);
    return -1;
  }
  const char* name = nullptr;
  uint32_t truncation = 0;
  if (authName(r.hash_algo, &name, &truncation) != 0) {
    return -1;
  }
  uint8_t buffer[sizeof(struct xfrm_algo_auth) + sizeof(key.key)] = {};
  auto* algo = reinterpret_cast<struct xfrm_algo_auth*>(buffer);
  std::strncpy(algo->alg_name, name, sizeof(algo->alg_name) - 1);
  algo->alg_key_len = key.key_len * 8;
  algo->alg_trunc_len = truncation;
  std::memcpy(buffer + sizeof(struct xfrm_algo_auth), key.key, key.key_len);
  // The variant with a truncation length is needed because the older attribute leaves the length
  // to the kernel, whose default for hmac(sha256) is 96 bits and not 128.
  msg.addNLAttribute(XFRMA_ALG_AUTH_TRUNC,
                     static_cast<int>(sizeof(struct xfrm_algo_auth) + key.key_len), buffer);
  IFMX_LOG(LogMgr::kDebug, "%s():\t..auth = %s, trunc %u, %u bits\n", name, truncation,
           algo->alg_key_len);
  return 0;
}

// Builds and sends one direction's state; type decides whether the kernel creates or updates it.
// The steps that can fail come before the send, so a record that doesn't pass its checks never
// reaches the kernel.
int addXFRMState(const Record& r, bool tx, wds_technology_name_enum_v01 technology,
                 uint32_t outputMark, uint32_t outputMarkMask, uint16_t type) {
  struct xfrm_usersa_info info {};
  infiniteLimits(&info.lft);
  if (setXFRMStateId(r, tx, &info.id, &info.saddr) != 0) {
    return -1;
  }
  if (setXFRMMode(r, &info.mode) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): setting XFRM state mode failed\n");
    return -1;
  }
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_XFRM, type, kFlagsRequestAck);
  if (addCipher(msg, r, tx) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): setting XFRM state crypto failed\n");
    return -1;
  }
  if (addAuth(msg, r, tx) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): setting XFRM state auth failed\n");
    return -1;
  }
  setXFRMEncap(msg, r, tx);
  // TX packets get the caller's mark once they are encrypted, always with kMarkBit in value and
  // mask. RX states get a mark only for the IWLAN technology, a fixed one with no mask attribute.
  if (tx) {
    msg.addNLAttribute(XFRMA_SET_MARK, outputMark | kMarkBit);
    msg.addNLAttribute(XFRMA_SET_MARK_MASK, outputMarkMask | kMarkBit);
    IFMX_LOG(LogMgr::kDebug, "%s():\t..output mark = 0x%x/0x%x\n", outputMark | kMarkBit,
             outputMarkMask | kMarkBit);
  } else if (technology == WDS_TECHNOLOGY_NAME_C_IWLAN_V01) {
    msg.addNLAttribute(XFRMA_SET_MARK, kIwlanRxMark);
  }
  // AF_UNSPEC keeps the kernel from tying the state's selector to the outer family, so a tunnel
  // over IPv4 can carry IPv6. NOPMTUDISC matters only when sending, so RX goes without it.
  info.flags = tx ? (XFRM_STATE_AF_UNSPEC | XFRM_STATE_NOPMTUDISC) : XFRM_STATE_AF_UNSPEC;
  // Takes the family of the source address in both directions: local for TX, remote for RX.
  info.family = familyOf(tx ? r.local_addr : r.dest_addr);
  IFMX_LOG(LogMgr::kDebug, "%s():\t..sinfo.flags = 0x%x\n", info.flags);
  IFMX_LOG(LogMgr::kDebug, "%s():\t..sinfo.family = AF_INET%s\n",
           info.family == AF_INET6 ? "6" : "");
  msg.addMsgPayload(sizeof(info), &info);
  int rc = msg.messageTransact();
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): sending XFRM state failed\n");
  }
  return rc;
}

// Same family code and bytes; IPv4 values compared in network order.
bool XFRMAddrCmp(const wds_ip_addr_type_v01& addr, const xfrm_address_t& kernel) {
  if (addr.ip_family == 4) {
    return kernel.a4 == htonl(addr.ipv4_addr);
  }
  if (addr.ip_family == 6) {
    return std::memcmp(kernel.a6, addr.ipv6_addr, 16) == 0;
  }
  return false;
}

// Carries what updateXFRMStates knows into the dump callback and brings back what the kernel had.
// The record is borrowed and must outlive the dump. Each replay buffer holds either the 12-byte
// plain counters or the 24-byte ESN form, and the direction's Esn flag tells which.
struct XFRMSeqMatchCtx {
  const Record* record;
  bool txEsn;
  bool rxEsn;
  uint32_t outputMark;
  uint32_t outputMarkMask;
  struct xfrm_usersa_info txInfo;
  struct xfrm_usersa_info rxInfo;
  uint8_t txReplay[24];
  uint8_t rxReplay[24];
};

enum class Match { kNone, kTx, kRx };

// Which of the record's states a dumped message is; logs why not.
Match matchState(struct nlmsghdr* msg, const Record& r, struct xfrm_usersa_info* info) {
  // A dump may deliver other message types, and the length must be checked before the state struct
  // is copied out.
  if (msg->nlmsg_type != XFRM_MSG_NEWSA) {
    IFMX_LOG(LogMgr::kTrace, "%s(): ignoring non-XFRM state message\n");
    return Match::kNone;
  }
  if (msg->nlmsg_len < kStateMessageMinLength) {
    IFMX_LOG(LogMgr::kError, "%s(): invalid XFRM state message received\n");
    return Match::kNone;
  }
  // Filled before the match is decided, so info is of use to the caller only when the result is
  // kTx or kRx.
  std::memcpy(info, reinterpret_cast<uint8_t*>(msg) + NLMSG_HDRLEN, sizeof(*info));
  if (info->id.proto == IPPROTO_AH || info->id.proto == IPPROTO_ESP) {
    // The record's own protocol codes, 2 for AH and 3 for ESP, differ from the IP protocol numbers
    // in the kernel's message.
    int32_t wanted = info->id.proto == IPPROTO_AH ? 2 : 3;
    if (r.ipsec_protocol != wanted) {
      IFMX_LOG(LogMgr::kTrace, "%s(): ignoring non-matching protocol");
      return Match::kNone;
    }
  } else {
    IFMX_LOG(LogMgr::kTrace, "%s(): ignoring non-ESP/AH protocol");
    return Match::kNone;
  }
  // The SPI decides the direction, then both addresses have to agree with it. The message holds
  // the SPI in network order, so the record's value is converted for the comparison.
  if (info->id.spi == htonl(r.tx_spi)) {
    if (!XFRMAddrCmp(r.local_addr, info->saddr) || !XFRMAddrCmp(r.dest_addr, info->id.daddr)) {
      IFMX_LOG(LogMgr::kTrace, "%s(): ignoring non-matching TX address\n");
      return Match::kNone;
    }
    return Match::kTx;
  }
  if (info->id.spi == htonl(r.rx_spi)) {
    if (!XFRMAddrCmp(r.dest_addr, info->saddr) || !XFRMAddrCmp(r.local_addr, info->id.daddr)) {
      IFMX_LOG(LogMgr::kTrace, "%s(): ignoring non-matching RX address\n");
      return Match::kNone;
    }
    return Match::kRx;
  }
  IFMX_LOG(LogMgr::kTrace, "%s(): ignoring non-matching SPI\n");
  return Match::kNone;
}

// Runs for each dumped message and saves identity and replay counters of the record's two states;
// other messages leave the context untouched.
void queryXFRMStateCb(struct nlmsghdr* msg, void* data) {
  auto* ctx = static_cast<XFRMSeqMatchCtx*>(data);
  struct xfrm_usersa_info info;
  Match match = matchState(msg, *ctx->record, &info);
  if (match == Match::kNone) {
    return;
  }
  bool tx = match == Match::kTx;
  IFMX_LOG(LogMgr::kInfo, tx ? "%s(): Setting TX seq" : "%s(): Setting RX seq");
  (tx ? ctx->txInfo : ctx->rxInfo) = info;
  std::map<int, struct nlattr*> attrs;
  NetlinkMessage::parseAttributes(
      reinterpret_cast<struct nlattr*>(reinterpret_cast<uint8_t*>(msg) + kStateMessageMinLength),
      attrs, msg->nlmsg_len - kStateMessageMinLength, XFRMA_MAX);
  uint8_t* replay = tx ? ctx->txReplay : ctx->rxReplay;
  auto plain = attrs.find(XFRMA_REPLAY_VAL);
  // nla_len includes the 4-byte attribute header, so a plain counter needs at least 16 bytes. A
  // shorter attribute is skipped, and the zeroed buffer stays as it is.
  if (plain != attrs.end() && plain->second->nla_len >= NLA_HDRLEN + 12) {
    struct xfrm_replay_state state;
    std::memcpy(&state, reinterpret_cast<uint8_t*>(plain->second) + NLA_HDRLEN, 12);
    IFMX_LOG(LogMgr::kInfo, "%s(): Replay Seq: seq: %u oseq: %u", state.seq, state.oseq);
    std::memcpy(replay, &state, 12);
  }
  // Handled after the plain counters because both use the same buffer: when a state reports both,
  // the ESN form overwrites the other and sets the flag.
  auto esn = attrs.find(XFRMA_REPLAY_ESN_VAL);
  if (esn != attrs.end() && esn->second->nla_len >= NLA_HDRLEN + 24) {
    struct xfrm_replay_state_esn state;
    std::memcpy(&state, reinterpret_cast<uint8_t*>(esn->second) + NLA_HDRLEN, 24);
    IFMX_LOG(LogMgr::kInfo, "%s(): Replay Seq ESN: seq: %u oseq: %u", state.seq, state.oseq);
    (tx ? ctx->txEsn : ctx->rxEsn) = true;
    std::memcpy(replay, &state, 24);
  }
}

// Writes the saved counters back to one state with an async event message. Without them the peer
// could drop TX packets as replays, because the sequence numbers would start again below those it
// has seen.
int updateXFRMSeq(const XFRMSeqMatchCtx& ctx, bool tx) {
  const struct xfrm_usersa_info& info = tx ? ctx.txInfo : ctx.rxInfo;
  struct xfrm_aevent_id ae {};
  // These values come from the kernel's own dump, already in network order, so they are copied
  // without conversion.
  ae.sa_id.daddr = info.id.daddr;
  ae.sa_id.spi = info.id.spi;
  ae.sa_id.family = info.family;
  ae.sa_id.proto = info.id.proto;
  NetlinkMessage msg;
  // The kernel accepts this message type only with the replace flag.
  msg.setNLMsgHeader(NETLINK_XFRM, XFRM_MSG_NEWAE, kFlagsReplace);
  msg.addMsgPayload(sizeof(ae), &ae);
  msg.addNLAttribute(XFRMA_SET_MARK, ctx.outputMark);
  msg.addNLAttribute(XFRMA_SET_MARK_MASK, ctx.outputMarkMask);
  // The attribute type and its length must fit what the callback stored: 24 bytes for ESN,
  // otherwise 12.
  if (tx ? ctx.txEsn : ctx.rxEsn) {
    msg.addNLAttribute(XFRMA_REPLAY_ESN_VAL, 24, tx ? ctx.txReplay : ctx.rxReplay);
  } else {
    msg.addNLAttribute(XFRMA_REPLAY_VAL, 12, tx ? ctx.txReplay : ctx.rxReplay);
  }
  int rc = msg.messageTransact();
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): sending XFRM state failed\n");
  }
  return rc;
}

// Deletes a dumped state if it belongs to the record. It runs inside the dump, so the delete goes
// through a NetlinkMessage of its own. The callback returns nothing, so a failed delete shows only
// in the log.
void removeXFRMStateCb(struct nlmsghdr* msg, void* data) {
  const auto* record = static_cast<const Record*>(data);
  struct xfrm_usersa_info info;
  Match match = matchState(msg, *record, &info);
  if (match == Match::kNone) {
    return;
  }
  IFMX_LOG(LogMgr::kInfo, match == Match::kTx ? "%s(): removing TX XFRM state\n"
                                              : "%s(): removing RX XFRM state\n");
  IFMX_LOG(LogMgr::kDebug, "%s():\t..proto %u\n", static_cast<unsigned>(info.id.proto));
  IFMX_LOG(LogMgr::kDebug, "%s():\t..spi 0x%x\n", ntohl(info.id.spi));
  struct xfrm_usersa_id id {};
  id.daddr = info.id.daddr;
  id.spi = info.id.spi;
  id.family = info.family;
  id.proto = info.id.proto;
  NetlinkMessage del;
  del.setNLMsgHeader(NETLINK_XFRM, XFRM_MSG_DELSA, kFlagsRequestAck);
  del.addMsgPayload(sizeof(id), &id);
  // The delete identifier has no source field, so the source address travels as an attribute.
  del.addNLAttribute(XFRMA_SRCADDR, sizeof(info.saddr), &info.saddr);
  if (del.messageTransact() != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): deleting XFRM state failed\n");
  }
}

}  // namespace

// Installs or updates both states, TX first. An unknown operation sends nothing. If TX fails, RX
// is not tried; if RX fails, the TX state stays in the kernel.
int addXFRMStates(Record& record, wds_technology_name_enum_v01 technology, uint32_t outputMark,
                  uint32_t outputMarkMask, uint8_t operation) {
  uint16_t type = 0;
  if (operation == XFRM_STATE_NEW) {
    type = XFRM_MSG_NEWSA;
  } else if (operation == XFRM_STATE_UPDATE) {
    type = XFRM_MSG_UPDSA;
  } else {
    IFMX_LOG(LogMgr::kError, "%s(): setting TX XFRM state failed\n");
    return -1;
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): inserting outgoing XFRM state\n");
  int rc = addXFRMState(record, true, technology, outputMark, outputMarkMask, type);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): setting TX XFRM state failed\n");
    return rc;
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): inserting incoming XFRM state\n");
  rc = addXFRMState(record, false, technology, outputMark, outputMarkMask, type);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): setting RX XFRM state failed\n");
    return rc;
  }
  return 0;
}

// Refreshes both states without losing their sequence numbers. The order matters: read the
// counters, update the states, then write the counters back. Reading after the update would save
// the new values instead of the running ones.
int updateXFRMStates(Record& record, wds_technology_name_enum_v01 technology, uint32_t outputMark,
                     uint32_t outputMarkMask) {
  XFRMSeqMatchCtx ctx{};
  ctx.record = &record;
  ctx.outputMark = outputMark;
  ctx.outputMarkMask = outputMarkMask;
  {
    // The inner block ends the dump message's life before the update messages are created.
    NetlinkMessage dump;
    dump.setNLMsgHeader(NETLINK_XFRM, XFRM_MSG_GETSA, kFlagsDump);
    if (dump.messageDump(queryXFRMStateCb, &ctx) != 0) {
      IFMX_LOG(LogMgr::kError, "%s(): failed to query XFRM");
    }
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): updating outgoing XFRM state\n");
  int rc = addXFRMState(record, true, technology, outputMark, outputMarkMask, XFRM_MSG_UPDSA);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): updating TX XFRM state failed\n");
    return rc;
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): updating incoming XFRM state\n");
  if (addXFRMState(record, false, technology, outputMark, outputMarkMask, XFRM_MSG_UPDSA) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): updating RX XFRM state failed\n");
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): updating Sequence number TX\n");
  if (updateXFRMSeq(ctx, true) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): updating sequence TX failed\n");
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): updating Sequence number RX\n");
  rc = updateXFRMSeq(ctx, false);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): updating sequence RX failed\n");
  }
  return rc;
}

// Removes whichever of the record's two states exist, through the dump callback. Finding none is
// no error, as the result is that of the dump alone.
int removeXFRMStates(Record& record) {
  NetlinkMessage dump;
  dump.setNLMsgHeader(NETLINK_XFRM, XFRM_MSG_GETSA, kFlagsDump);
  int rc = dump.messageDump(removeXFRMStateCb, &record);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): removing XFRM states failed");
  }
  return rc;
}

namespace {

// "address[/prefix]" into an address, prefix length and family.
int setXFRMAddress(const std::string& text, xfrm_address_t* addr, uint8_t* prefixLen,
                   uint16_t* family) {
  // Works on a copy because the slash is overwritten below. The last byte is never written, so the
  // text stays terminated.
  char copy[64] = {};
  std::strncpy(copy, text.c_str(), sizeof(copy) - 1);
  char* slash = std::strchr(copy, '/');
  if (slash != nullptr) {
    *slash = '\0';
  }
  bool v6 = std::strchr(copy, ':') != nullptr;
  if (inet_pton(v6 ? AF_INET6 : AF_INET, copy, addr) != 1) {
    IFMX_LOG(LogMgr::kError,
             v6 ? "%s(): invalid IPv6 address %s\n" : "%s(): invalid IPv4 address %s\n", copy);
    return -1;
  }
  *family = v6 ? AF_INET6 : AF_INET;
  unsigned long prefix = v6 ? 128 : 32;
  if (slash != nullptr) {
    // The NUL replaced only the slash, so the digits behind it can still be read from the copy.
    prefix = std::strtoul(slash + 1, nullptr, 0);
  }
  *prefixLen = static_cast<uint8_t>(prefix);
  return 0;
}

// Fills the traffic selector from text. An empty side stays zero with prefix 0 and matches any
// address, and protocol 0 matches any protocol. The selector has a single family field, written by
// each side that is given, so src and dst must be of the same family.
int setXFRMSel(const std::string& src, const std::string& dst, uint8_t protocol,
               struct xfrm_selector* sel) {
  if (!src.empty()) {
    if (setXFRMAddress(src, &sel->saddr, &sel->prefixlen_s, &sel->family) != 0) {
      IFMX_LOG(LogMgr::kError, "%s(): setting selector source address failed\n");
      return -1;
    }
    IFMX_LOG(LogMgr::kDebug, "%s()\t..sel.saddr = %s/%u\n", src.c_str(),
             static_cast<unsigned>(sel->prefixlen_s));
  }
  // With neither side given, the family would stay unset.
  if (src.empty() && dst.empty()) {
    IFMX_LOG(LogMgr::kError, "%s(): selector must have either source or destination\n");
    return -1;
  }
  if (!dst.empty()) {
    if (setXFRMAddress(dst, &sel->daddr, &sel->prefixlen_d, &sel->family) != 0) {
      IFMX_LOG(LogMgr::kError, "%s(): setting selector destination address failed\n");
      return -1;
    }
    IFMX_LOG(LogMgr::kDebug, "%s()\t..sel.daddr = %s/%u\n", dst.c_str(),
             static_cast<unsigned>(sel->prefixlen_d));
  }
  if (protocol != 0) {
    sel->proto = protocol;
    IFMX_LOG(LogMgr::kDebug, "%s()\t..sel.proto = %u\n", static_cast<unsigned>(protocol));
  }
  return 0;
}

void policyInfo(struct xfrm_userpolicy_info* info, uint32_t priority, uint8_t direction) {
  infiniteLimits(&info->lft);
  info->priority = priority;
  info->dir = direction;
  info->action = XFRM_POLICY_ALLOW;
}

// Builds the template that links a policy to its state. The same helpers that fill the state set
// its addresses, SPI, protocol and mode, so the two agree when they come from the same record.
// Input and forward both use the RX side.
int setXFRMTmpl(const Record& r, uint8_t direction, struct xfrm_user_tmpl* tmpl) {
  bool tx = direction == XFRM_DIRECTION_OUT;
  if (setXFRMStateId(r, tx, &tmpl->id, &tmpl->saddr) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): setting template ID failed\n");
    return -1;
  }
  if (setXFRMMode(r, &tmpl->mode) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): setting templade mode failed\n");
    return -1;
  }
  tmpl->family = familyOf(tx ? r.local_addr : r.dest_addr);
  IFMX_LOG(LogMgr::kDebug, "%s(): \t..tmpl.family = AF_INET%s\n",
           tmpl->family == AF_INET6 ? "6" : "");
  // All bits set accept any algorithm; the choice is made by the state.
  tmpl->aalgos = ~0U;
  tmpl->ealgos = ~0U;
  tmpl->calgos = ~0U;
  return 0;
}

// Installs one policy: the selector says which packets, the template which IPsec state they need.
// Both are built before the message, so bad input sends nothing.
int addXFRMPolicy(const Record& r, const std::string& src, const std::string& dst, uint8_t protocol,
                  uint8_t direction) {
  struct xfrm_userpolicy_info info {};
  policyInfo(&info, kPolicyPriority, direction);
  if (setXFRMSel(src, dst, protocol, &info.sel) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): setting policy selector failed\n");
    return -1;
  }
  struct xfrm_user_tmpl tmpl {};
  if (setXFRMTmpl(r, direction, &tmpl) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): setting policy templace failed\n");
    return -1;
  }
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_XFRM, XFRM_MSG_NEWPOLICY, kFlagsRequestAck);
  msg.addMsgPayload(sizeof(info), &info);
  msg.addNLAttribute(XFRMA_TMPL, sizeof(tmpl), &tmpl);
  int rc = msg.messageTransact();
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): sending XFRM policy failed\n");
  }
  return rc;
}

// The kernel finds the policy by direction and selector, so src, dst and protocol must be the same
// as when it was added. No record is needed.
int removeXFRMPolicy(const std::string& src, const std::string& dst, uint8_t protocol,
                     uint8_t direction) {
  struct xfrm_userpolicy_id id {};
  id.dir = direction;
  if (setXFRMSel(src, dst, protocol, &id.sel) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): setting policy selector failed\n");
    return -1;
  }
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_XFRM, XFRM_MSG_DELPOLICY, kFlagsRequestAck);
  msg.addMsgPayload(sizeof(id), &id);
  int rc = msg.messageTransact();
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): sending XFRM policy delete failed\n");
  }
  return rc;
}

void migrationAddress(const wds_ip_addr_type_v01& in, xfrm_address_t* out) { copyAddress(in, out); }

// Asks the kernel to move one direction's policy and its state from one local address to another.
// Calling it with the records exchanged undoes the move, and migrateXFRMInfo uses that to roll
// back.
int migrateOneXFRM(const Record& from, const Record& to, const std::string& src,
                   const std::string& dst, uint8_t protocol, uint8_t direction) {
  struct xfrm_user_migrate migrate {};
  if (to.ipsec_protocol == WDS_IPSEC_PROTOCOL_AH_V01) {
    migrate.proto = IPPROTO_AH;
  } else if (to.ipsec_protocol == WDS_IPSEC_PROTOCOL_ESP_V01) {
    migrate.proto = IPPROTO_ESP;
  } else {
    IFMX_LOG(LogMgr::kError, "%s(): invalid IPSEC protocol %d\n", to.ipsec_protocol);
    return -1;
  }
  bool out = direction == XFRM_DIRECTION_OUT;
  // Only the local address differs between old and new: the source for output, the destination for
  // input and forward. The remote one is taken from the old record on both sides, which relies on
  // the caller's sameRemote check.
  if (out) {
    migrationAddress(from.dest_addr, &migrate.old_daddr);
    migrationAddress(from.local_addr, &migrate.old_saddr);
    migrationAddress(from.dest_addr, &migrate.new_daddr);
    migrationAddress(to.local_addr, &migrate.new_saddr);
  } else {
    migrationAddress(from.local_addr, &migrate.old_daddr);
    migrationAddress(to.local_addr, &migrate.new_daddr);
    migrationAddress(from.dest_addr, &migrate.old_saddr);
    migrationAddress(from.dest_addr, &migrate.new_saddr);
  }
  migrate.old_family = familyOf(from.local_addr);
  migrate.new_family = familyOf(to.local_addr);
  if (setXFRMMode(to, &migrate.mode) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): setting XFRM state mode failed\n");
    return -1;
  }
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_XFRM, XFRM_MSG_MIGRATE, kFlagsRequestAck);
  msg.addNLAttribute(XFRMA_MIGRATE, sizeof(migrate), &migrate);
  // Encapsulation comes from the target record, so a changed UDP port moves along with the
  // address.
  setXFRMEncap(msg, to, out);
  struct xfrm_userpolicy_id id {};
  id.dir = direction;
  if (setXFRMSel(out ? src : dst, out ? dst : src, protocol, &id.sel) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): setting policy selector failed\n");
    return -1;
  }
  msg.addMsgPayload(sizeof(id), &id);
  int rc = msg.messageTransact();
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): sending XFRM migration failed\n");
  }
  return rc;
}

// Compares only the member that the family code makes meaningful. Two addresses with the same
// unknown code count as different, which makes the migration stop.
bool sameRemote(const wds_ip_addr_type_v01& a, const wds_ip_addr_type_v01& b) {
  if (a.ip_family != b.ip_family) {
    return false;
  }
  if (a.ip_family == 4) {
    return a.ipv4_addr == b.ipv4_addr;
  }
  if (a.ip_family == 6) {
    return std::memcmp(a.ipv6_addr, b.ipv6_addr, 16) == 0;
  }
  return false;
}

// Selects ICMPv6 from any source to link-local addresses. The add and remove functions share it,
// so a removal names exactly the selector that was installed.
int bypassSelector(struct xfrm_selector* sel) {
  static const std::string kNoSource;
  static const std::string kLinkLocal = "fe80::/64";
  return setXFRMSel(kNoSource, kLinkLocal, kIcmpv6, sel);
}

}  // namespace

// One output policy for outgoing traffic, two policies for incoming. src and dst are used as given
// for the chosen direction and are not swapped here, unlike in migration.
int addXFRMPolicies(Record& record, std::string& src, std::string& dst, uint8_t protocol,
                    bool outgoing) {
  if (outgoing) {
    IFMX_LOG(LogMgr::kInfo, "%s(): inserting output XFRM policy\n");
    int rc = addXFRMPolicy(record, src, dst, protocol, XFRM_DIRECTION_OUT);
    if (rc != 0) {
      IFMX_LOG(LogMgr::kError, "%s(): setting outgoing XFRM policy failed\n");
    }
    return rc;
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): inserting input XFRM policy\n");
  int rc = addXFRMPolicy(record, src, dst, protocol, XFRM_DIRECTION_IN);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): inserting incoming XFRM policy failed");
    return rc;
  }
  // Input policies cover packets for this host and forward policies those routed onward, so
  // incoming traffic needs both. If this one fails, the input policy stays installed.
  IFMX_LOG(LogMgr::kInfo, "%s(): inserting forward XFRM policy\n");
  rc = addXFRMPolicy(record, src, dst, protocol, XFRM_DIRECTION_FWD);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): inserting forwarding XFRM policy failed\n");
  }
  return rc;
}

// Mirrors addXFRMPolicies with the same order. When the input removal fails, the forward policy is
// not touched.
int removeXFRMPolicies(std::string& src, std::string& dst, uint8_t protocol, bool outgoing) {
  if (outgoing) {
    IFMX_LOG(LogMgr::kInfo, "%s(): removing output XFRM policy\n");
    int rc = removeXFRMPolicy(src, dst, protocol, XFRM_DIRECTION_OUT);
    if (rc != 0) {
      IFMX_LOG(LogMgr::kError, "%s(): removing outgoing XFRM policy failed\n");
    }
    return rc;
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): removing input XFRM policy\n");
  int rc = removeXFRMPolicy(src, dst, protocol, XFRM_DIRECTION_IN);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): removing incoming XFRM policy failed");
    return rc;
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): removing forward XFRM policy\n");
  rc = removeXFRMPolicy(src, dst, protocol, XFRM_DIRECTION_FWD);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): removing forwarding XFRM policy failed\n");
  }
  return rc;
}

// Installs a policy without a template, so matching ICMPv6 packets pass without IPsec. Its
// priority number is below that of the normal policies, so it is chosen even where both match.
int addXFRMPolicyEx(uint8_t direction) {
  struct xfrm_userpolicy_info info {};
  policyInfo(&info, kBypassPriority, direction);
  if (bypassSelector(&info.sel) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): setting policy selector failed\n");
    return -1;
  }
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_XFRM, XFRM_MSG_NEWPOLICY, kFlagsRequestAck);
  msg.addMsgPayload(sizeof(info), &info);
  int rc = msg.messageTransact();
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): sending XFRM policy failed\n");
  }
  return rc;
}

// Undoes addXFRMPolicyEx for the same direction. Priority is not part of the lookup, so only
// direction and selector are sent.
int removeXFRMPolicyEx(uint8_t direction) {
  struct xfrm_userpolicy_id id {};
  id.dir = direction;
  if (bypassSelector(&id.sel) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): setting policy selector failed\n");
    return -1;
  }
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_XFRM, XFRM_MSG_DELPOLICY, kFlagsRequestAck);
  msg.addMsgPayload(sizeof(id), &id);
  int rc = msg.messageTransact();
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): sending XFRM policy delete failed\n");
  }
  return rc;
}

// Moves output, input and forward to the new record's local address, as a whole or not at all as
// far as rollback succeeds. Mode, protocol and remote address must be unchanged, and this is
// checked before the first message. Each failure returns nonzero.
int migrateXFRMInfo(Record& oldRecord, Record& newRecord, std::string& src, std::string& dst,
                    uint8_t protocol) {
  if (newRecord.encap_mode != oldRecord.encap_mode) {
    IFMX_LOG(LogMgr::kError, "%s(): XFRM mode has changed\n");
    return -1;
  }
  if (newRecord.ipsec_protocol != oldRecord.ipsec_protocol) {
    IFMX_LOG(LogMgr::kError, "%s(): XFRM protocol has changed\n");
    return -1;
  }
  if (!sameRemote(oldRecord.dest_addr, newRecord.dest_addr)) {
    IFMX_LOG(LogMgr::kError, "%s(): remote address has changed\n");
    return -1;
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): migrating outgoing XFRM info\n");
  int rc = migrateOneXFRM(oldRecord, newRecord, src, dst, protocol, XFRM_DIRECTION_OUT);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): migrating TX XFRM info failed\n");
    return rc;
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): migrating incoming XFRM info\n");
  // If input fails, only output has been moved, so control skips to the output rollback at the
  // end.
  if (migrateOneXFRM(oldRecord, newRecord, src, dst, protocol, XFRM_DIRECTION_IN) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): migrating RX XFRM info failed\n");
  } else {
    IFMX_LOG(LogMgr::kInfo, "%s(): migrating forwarding XFRM info\n");
    if (migrateOneXFRM(oldRecord, newRecord, src, dst, protocol, XFRM_DIRECTION_FWD) == 0) {
      return 0;
    }
    IFMX_LOG(LogMgr::kError, "%s(): migrating FWD XFRM info failed\n");
    // If forward fails, input is rolled back first and then output, the reverse of the order in
    // which they were moved. The records are exchanged, so the new address is now the old one.
    if (migrateOneXFRM(newRecord, oldRecord, src, dst, protocol, XFRM_DIRECTION_IN) != 0) {
      IFMX_LOG(LogMgr::kError, "%s(): rolling back RX XFRM migration failed\n");
    }
  }
  if (migrateOneXFRM(newRecord, oldRecord, src, dst, protocol, XFRM_DIRECTION_OUT) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): rolling back TX XFRM migration failed\n");
  }
  // Reached after each rollback attempt. Even a rollback that succeeds means that the migration
  // did not take place.
  return -1;
}

}  // namespace Ifmx
