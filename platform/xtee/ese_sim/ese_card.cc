// The simulated secure element: T=1 card side and its applets (ese_card.h).
#include "ese_card.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <openssl/crypto.h>

#include "xtee/sb_crypto.h"

namespace ese_sim {
namespace {

constexpr uint8_t kNad = 0xA5;
constexpr uint16_t kOk = 0x9000;
const Bytes kAraMAid = {0xA0, 0x00, 0x00, 0x01, 0x51, 0x41, 0x43, 0x4C, 0x00};
const Bytes kStrongBoxAid = {0xA0, 0x00, 0x00, 0x00, 0x62, 0x54, 0x53,
                             0x00, 0x00, 0x00, 0x01, 0x00, 0x22};
constexpr char kRotAad[] = "rot";
constexpr char kRotAnswerAad[] = "rot answer";

Bytes Status(uint16_t sw) { return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw)}; }
Bytes WithStatus(Bytes data, uint16_t sw) {
  data.push_back(static_cast<uint8_t>(sw >> 8));
  data.push_back(static_cast<uint8_t>(sw));
  return data;
}

// One BER-TLV object: false when it does not fit.
bool Tlv(const uint8_t* data, size_t length, size_t* at, uint32_t* tag, size_t* value_at,
         size_t* value_len) {
  // Works on a copy of the position and writes the outputs only on success. For 4F 01 AA at 0 the
  // tag is 4F, the value starts at 2 with length 1, and the next object is at 3.
  size_t i = *at;
  if (i >= length) return false;
  uint32_t t = data[i++];
  // Low five bits all set mean the tag goes on, and a further byte with its top bit set announces
  // another: DF 20 gives 0xDF20. At most three more bytes are taken, so the tag fits in 32 bits.
  if ((t & 0x1F) == 0x1F) {
    int more = 0;
    do {
      if (i >= length || ++more > 3) return false;
      t = (t << 8) | data[i];
    } while ((data[i++] & 0x80) != 0);
  }
  if (i >= length) return false;
  size_t len = data[i++];
  // Long form: the low seven bits count the length bytes, so 82 01 2C is 300. A count of zero, the
  // indefinite form, is refused.
  if (len & 0x80) {
    size_t n = len & 0x7F;
    if (n == 0 || n > 3 || i + n > length) return false;
    len = 0;
    for (size_t k = 0; k < n; ++k) len = (len << 8) | data[i++];
  }
  if (len > length - i) return false;
  *tag = t;
  *value_at = i;
  *value_len = len;
  *at = i + len;
  return true;
}

// Walks the objects side by side and goes down into constructed ones. ValidRules starts at depth
// 1; a constructed object met at depth 3 only has to fit and is not parsed inside, which bounds
// the recursion.
bool ValidChildren(const uint8_t* data, size_t length, int depth) {
  size_t at = 0;
  while (at < length) {
    uint32_t tag = 0;
    size_t value_at = 0;
    size_t value_len = 0;
    if (!Tlv(data, length, &at, &tag, &value_at, &value_len)) return false;
    const bool constructed = ((tag >> (tag > 0xFF ? 8 : 0)) & 0x20) != 0;
    if (constructed && depth < 3 && !ValidChildren(data + value_at, value_len, depth + 1)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// CRC-16/X-25: bits taken lowest first, start value 0xFFFF, result inverted. The ASCII digits 1 to
// 9 give 0x906E. Blocks carry it low byte first.
uint16_t Crc16(const uint8_t* data, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  return static_cast<uint16_t>(~crc);
}

bool ValidRules(const uint8_t* data, size_t length) {
  size_t at = 0;
  while (at < length) {
    uint32_t tag = 0;
    size_t value_at = 0;
    size_t value_len = 0;
    if (!Tlv(data, length, &at, &tag, &value_at, &value_len) || tag != 0xE2) return false;
    if (!ValidChildren(data + value_at, value_len, 1)) return false;
  }
  return true;
}

// A first digit waits in high until its partner comes, and blanks, line ends and comments between
// them do not reset it, so "4 F" is the byte 4F. A digit left over fails; after a failure out
// holds the bytes read so far.
bool ParseHex(const std::string& text, Bytes* out) {
  out->clear();
  int high = -1;
  bool comment = false;
  for (char c : text) {
    if (comment) {
      comment = c != '\n';
      continue;
    }
    if (c == '#') {
      comment = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) return false;
    if (high < 0) {
      high = v;
    } else {
      out->push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return high < 0;
}

Card::Card(Options options) : options_(std::move(options)) {
  // ATR: version, vendor, BWT, clock, EDC kind, IFS, extended IFS, the IFS
  // request accepted, and property 1 (1: normal operation).
  atr_ = Bytes(21, 0);
  atr_[0] = 0x01;
  atr_[1] = 0x56;
  atr_[2] = 0x45;
  atr_[3] = 0x4B;
  atr_[4] = 0x12;  // vendor byte: multipliers are honoured
  atr_[8] = 0x03;  // BWT 1000 ms
  atr_[9] = 0xE8;
  atr_[10] = 0x03;  // 960 kHz
  atr_[11] = 0xC0;
  atr_[12] = options_.crc ? 1 : 0;
  atr_[13] = 0xFE;
  atr_[15] = static_cast<uint8_t>(options_.extended_ifs >> 8);
  atr_[16] = static_cast<uint8_t>(options_.extended_ifs);
  atr_[18] = 0x08;
  atr_[20] = 0x01;
  uint8_t digest[32];
  xtee::sb::Sha256(options_.rules.data(), options_.rules.size(), digest);
  // The first eight bytes of the rules' digest, so that changed rules show a different tag.
  refresh_tag_.assign(digest, digest + 8);
  channels_[0].open = true;
  LoadState();
}

// Does not wait: once the queue is empty the rest is filled with zeros, which differ from the kNad
// that starts a block. Bytes read leave the queue, so a block may be fetched in pieces.
void Card::Read(uint8_t* out, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (out_.empty()) {
      out[i] = 0x00;
    } else {
      out[i] = out_.front();
      out_.pop_front();
    }
  }
}

// Each call must carry one whole block; nothing is joined across calls.
void Card::Write(const uint8_t* bytes, size_t length) {
  if (length == 0) return;
  // Half duplex: a host that writes has stopped reading what was queued.
  out_.clear();
  HandleBlock(bytes, length);
}

// Checks the shape, then the EDC, and only then the block type. A bad shape is answered with
// R-block error 2 and a bad EDC with error 1. Neither moves the sequence numbers, so the host can
// send the block again.
void Card::HandleBlock(const uint8_t* block, size_t length) {
  ++blocks_received_;
  const size_t edc = edc_kind_ == 2 ? 2 : 1;
  if (length < 3 + edc) {
    if (transcript_) transcript_("rx", length > 1 ? block[1] : 0, 0, false);
    SendR(2);
    return;
  }
  const uint8_t pcb = block[1];
  size_t prologue = 3;
  size_t inf_len = block[2];
  // Only an I-block uses FF as the marker of a two-byte length: FF 01 2C announces 300 bytes.
  if ((pcb & 0x80) == 0 && block[2] == 0xFF) {
    if (length < 5 + edc) {
      SendR(2);
      return;
    }
    prologue = 5;
    inf_len = static_cast<size_t>(block[3]) << 8 | block[4];
  }
  // The match must be exact; the handlers rely on it to stay inside the block.
  if (prologue + inf_len + edc != length) {
    if (transcript_) transcript_("rx", pcb, inf_len, false);
    SendR(2);
    return;
  }
  bool edc_ok;
  if (edc_kind_ == 2) {
    uint16_t crc = Crc16(block + 1, length - 3);
    edc_ok = block[length - 2] == static_cast<uint8_t>(crc) &&
             block[length - 1] == static_cast<uint8_t>(crc >> 8);
  } else {
    // The XOR includes the LRC byte itself, so an intact block comes to zero.
    uint8_t lrc = 0;
    for (size_t i = 1; i < length; ++i) lrc ^= block[i];
    edc_ok = lrc == 0;
  }
  if (transcript_) transcript_("rx", pcb, inf_len, edc_ok);
  if (!edc_ok || blocks_received_ == options_.faults.nack_block) {
    SendR(1);
    return;
  }
  const uint8_t* inf = block + prologue;
  if ((pcb & 0x80) == 0) {
    HandleIBlock(pcb, inf, inf_len);
  } else if ((pcb & 0xC0) == 0x80) {
    HandleRBlock(pcb);
  } else {
    HandleSBlock(pcb, inf, inf_len);
  }
}

void Card::HandleIBlock(uint8_t pcb, const uint8_t* inf, size_t length) {
  const uint8_t ns = (pcb >> 6) & 1;
  if (ns != expect_ns_) {
    // A block already taken, sent again: our answer was lost.
    if (!last_block_.empty()) {
      out_.insert(out_.end(), last_block_.begin(), last_block_.end());
    } else {
      SendR(2);
    }
    return;
  }
  if (length > ifsc_) {
    SendR(2);
    return;
  }
  // Flipped before any reply, because SendR reports it as the number wanted next: after block 0 of
  // a chain the acknowledgement is 0x90.
  expect_ns_ ^= 1;
  chaining_out_ = false;
  if (command_.size() + length > 65544) command_.clear();
  command_.insert(command_.end(), inf, inf + length);
  if (pcb & 0x20) {
    SendR(0);
    return;
  }
  Bytes apdu;
  apdu.swap(command_);
  Bytes response = Process(apdu);
  // The command has already run; only its answer is held back. With wtx_requests at 2, this sends
  // the first request, the host's first E3 brings the second, and its next E3 releases the answer.
  const bool wtx =
      options_.faults.wtx_requests > 0 && apdu.size() >= 2 && apdu[1] == options_.faults.wtx_ins;
  if (wtx) {
    held_ = std::move(response);
    wtx_left_ = options_.faults.wtx_requests;
    uint8_t multiplier = options_.faults.wtx_multiplier;
    Send(0xC3, &multiplier, 1);
    --wtx_left_;
    return;
  }
  Answer(std::move(response));
}

void Card::Answer(Bytes response) {
  response_ = std::move(response);
  response_sent_ = 0;
  SendNextChunk();
}

void Card::SendNextChunk() {
  // An answer of 600 bytes at an IFS of 254 goes out as 254, 254 and 92, with 0x20 set on the
  // first two. Each later chunk waits for an R-block from the host.
  const size_t left = response_.size() - response_sent_;
  const size_t n = std::min<size_t>(left, ifsd_);
  const bool more = n < left;
  uint8_t pcb = static_cast<uint8_t>(card_ns_ << 6 | (more ? 0x20 : 0));
  card_ns_ ^= 1;
  Send(pcb, response_.data() + response_sent_, n);
  response_sent_ += n;
  chaining_out_ = more;
}

void Card::HandleRBlock(uint8_t pcb) {
  const uint8_t nr = (pcb >> 4) & 1;
  const bool error = (pcb & 0x03) != 0;
  // card_ns_ is already the number of the next block, so an equal N(R) confirms the last one and
  // asks for more. Otherwise the last block is queued again byte for byte.
  if (!error && chaining_out_ && nr == card_ns_) {
    SendNextChunk();
    return;
  }
  if (!last_block_.empty()) {
    out_.insert(out_.end(), last_block_.begin(), last_block_.end());
  } else {
    SendR(2);
  }
}

// A case that returns has answered; one that breaks ends in the R-block with error 2 below.
void Card::HandleSBlock(uint8_t pcb, const uint8_t* inf, size_t length) {
  switch (pcb) {
    case 0xC0:  // RESYNCH
      card_ns_ = 0;
      expect_ns_ = 0;
      command_.clear();
      chaining_out_ = false;
      Send(0xE0, nullptr, 0);
      return;
    case 0xC1: {  // IFS: the value big-endian, or a small one's low byte then 0
      if (length != 2) break;
      uint16_t value = static_cast<uint16_t>(inf[0] << 8 | inf[1]);
      // FE 00 is taken as 254 and 20 00 as 32, while 02 00 stays 512 since its first byte is not
      // above 3.
      if (inf[1] == 0 && inf[0] > 3) value = inf[0];
      if (value == 0 || value > options_.extended_ifs) break;
      ifsd_ = value;
      ifsc_ = value;
      Send(0xE1, inf, 2);
      return;
    }
    case 0xE3:  // WTX response: the next request, or the answer held
      // An answer has at least its two status bytes, so an empty held_ with no requests left means
      // that no extension is pending.
      if (held_.empty() && wtx_left_ == 0) break;
      if (wtx_left_ > 0) {
        uint8_t multiplier = options_.faults.wtx_multiplier;
        Send(0xC3, &multiplier, 1);
        --wtx_left_;
      } else {
        Bytes response;
        response.swap(held_);
        Answer(std::move(response));
      }
      return;
    case 0xC4:  // interface reset: the ATR, then its EDC and IFS
      // The reset puts the EDC back to the LRC, so the ATR goes out with that; the kind it names
      // counts from the next block. Switching before the send would change the check on the ATR
      // itself.
      ResetLink(false);
      Send(0xE4, atr_.data(), atr_.size());
      edc_kind_ = options_.crc ? 2 : 1;
      return;
    case 0xC5:  // end of APDU session
    case 0xC6:  // hard reset
      // Sent before the reset, so the confirmation still carries the EDC kind in use. Channels 1
      // to 3 are then closed; the basic one stays open without an applet.
      Send(static_cast<uint8_t>(pcb | 0x20), nullptr, 0);
      ResetLink(false);
      for (size_t i = 1; i < 4; ++i) channels_[i] = Channel{};
      channels_[0].applet = 0;
      return;
    case 0xC7:
      Send(0xE7, atr_.data(), atr_.size());
      return;
    default:
      break;
  }
  SendR(2);
}

// Puts the link back to sequence numbers 0 and an IFS of 254, and drops any partial command,
// answer or pending extension. Channels, nonces and keys are left to the caller.
void Card::ResetLink(bool keep_edc) {
  card_ns_ = 0;
  expect_ns_ = 0;
  ifsd_ = 254;
  ifsc_ = 254;
  command_.clear();
  response_.clear();
  chaining_out_ = false;
  held_.clear();
  wtx_left_ = 0;
  if (!keep_edc) edc_kind_ = 1;
}

// Bit 4 is the I-block number wanted next: with 1 expected, error 2 gives 0x92. R-blocks are not
// kept, so they do not replace the block that a repeat request asks for.
void Card::SendR(uint8_t error) {
  Send(static_cast<uint8_t>(0x80 | expect_ns_ << 4 | error), nullptr, 0, false);
}

void Card::Send(uint8_t pcb, const uint8_t* inf, size_t length, bool keep) {
  Bytes block = {kNad, pcb};
  // From 255 on the length needs the FF form, since FF in the short byte is the marker: 254 is FE,
  // 255 is FF 00 FF.
  if ((pcb & 0x80) == 0 && length >= 255) {
    block.push_back(0xFF);
    block.push_back(static_cast<uint8_t>(length >> 8));
    block.push_back(static_cast<uint8_t>(length));
  } else {
    block.push_back(static_cast<uint8_t>(length));
  }
  if (length > 0) block.insert(block.end(), inf, inf + length);
  if (edc_kind_ == 2) {
    uint16_t crc = Crc16(block.data() + 1, block.size() - 1);
    block.push_back(static_cast<uint8_t>(crc));
    block.push_back(static_cast<uint8_t>(crc >> 8));
  } else {
    uint8_t lrc = 0;
    for (size_t i = 1; i < block.size(); ++i) lrc ^= block[i];
    block.push_back(lrc);
  }
  // Stored before the fault below spoils the EDC, so a repeat goes out with the right one.
  if (keep) last_block_ = block;
  ++blocks_sent_;
  if (transcript_) transcript_("tx", pcb, length, true);
  if (blocks_sent_ == options_.faults.corrupt_edc_of_block) block.back() ^= 0x5A;
  out_.insert(out_.end(), block.begin(), block.end());
}

// --- Applets ---

Bytes Card::Process(const Bytes& apdu) {
  if (apdu.size() < 4) return Status(0x6700);
  const uint8_t cla = apdu[0];
  const uint8_t ins = apdu[1];
  const uint8_t p1 = apdu[2];
  const uint8_t p2 = apdu[3];
  // Command data: short Lc, or 00 and two bytes.
  size_t lc = 0;
  size_t data_at = 5;
  // Up to five bytes carry no data, a fifth being the Le. Beyond that, data starts at 5 after a
  // one-byte Lc or at 7 after the long form, where 00 01 2C means 300 bytes.
  if (apdu.size() > 5) {
    lc = apdu[4];
    if (lc == 0 && apdu.size() >= 7) {
      lc = static_cast<size_t>(apdu[5]) << 8 | apdu[6];
      data_at = 7;
    }
    // The applets read lc bytes without checking again.
    if (data_at + lc > apdu.size()) return Status(0x6700);
  }
  const uint8_t* data = apdu.data() + data_at;
  // The low two bits select channels 0 to 3. Bit 0x40 is the form for channels from 4 up, so it is
  // always refused below.
  size_t channel_no = (cla & 0x40) ? 4 + (cla & 0x0F) : (cla & 0x03);
  if (channel_no >= 4) return Status(0x6881);
  Channel& channel = channels_[channel_no];
  if (!channel.open) return Status(0x6881);
  if (ins == 0x70) {
    if (p1 == 0x00) {
      for (size_t i = 1; i < 4; ++i) {
        if (!channels_[i].open) {
          channels_[i] = Channel{};
          channels_[i].open = true;
          return WithStatus({static_cast<uint8_t>(i)}, kOk);
        }
      }
      return Status(0x6A81);
    }
    if (p1 == 0x80 && p2 > 0 && p2 < 4 && channels_[p2].open) {
      channels_[p2] = Channel{};
      return Status(kOk);
    }
    return Status(0x6A86);
  }
  if (ins == 0xA4 && p1 == 0x04) {
    Bytes aid(data, data + lc);
    // Cleared before the lookup, so a failed selection leaves the channel without an applet and
    // later commands get 0x6999. The AID must match in full.
    channel.applet = 0;
    channel.rules_sent = 0;
    if (aid == kAraMAid && options_.ara_m) {
      channel.applet = 1;
    } else if (aid == kStrongBoxAid) {
      channel.applet = 2;
    } else if (std::find(options_.applets.begin(), options_.applets.end(), aid) !=
               options_.applets.end()) {
      channel.applet = 3;
    } else {
      return Status(0x6A82);
    }
    channel.aid = aid;
    return Status(kOk);
  }
  switch (channel.applet) {
    case 1:
      return AccessRules(channel, ins, p1, p2);
    case 2:
      return StrongBox(apdu, cla, ins, p1, data, lc);
    case 3:
      return WithStatus(Bytes(data, data + lc), kOk);
    default:
      return Status(0x6999);
  }
}

Bytes Card::AccessRules(Channel& channel, uint8_t ins, uint8_t p1, uint8_t p2) {
  if (ins != 0xCA) return Status(0x6D00);
  const uint16_t tag = static_cast<uint16_t>(p1 << 8 | p2);
  if (tag == 0xDF20) {
    Bytes answer = {0xDF, 0x20, 0x08};
    answer.insert(answer.end(), refresh_tag_.begin(), refresh_tag_.end());
    return WithStatus(answer, kOk);
  }
  const Bytes& rules = options_.rules;
  if (tag == 0xFF40) {
    if (rules.empty()) return Status(kOk);
    // The length is that of all the rules, though only the first chunk follows. With 300 bytes and
    // a chunk of 200 this sends FF 40 82 01 2C and 200 bytes, and FF60 brings the other 100.
    Bytes answer = {0xFF, 0x40};
    const size_t total = rules.size();
    if (total < 0x80) {
      answer.push_back(static_cast<uint8_t>(total));
    } else if (total < 0x100) {
      answer.push_back(0x81);
      answer.push_back(static_cast<uint8_t>(total));
    } else {
      answer.push_back(0x82);
      answer.push_back(static_cast<uint8_t>(total >> 8));
      answer.push_back(static_cast<uint8_t>(total));
    }
    const size_t n = std::min(total, options_.rules_chunk);
    answer.insert(answer.end(), rules.begin(), rules.begin() + static_cast<long>(n));
    channel.rules_sent = n;
    return WithStatus(answer, kOk);
  }
  if (tag == 0xFF60) {
    // The position is kept per channel and SELECT sets it to 0; at the end there is nothing more
    // to fetch.
    if (channel.rules_sent >= rules.size()) return Status(0x6A88);
    const size_t n = std::min(rules.size() - channel.rules_sent, options_.rules_chunk);
    Bytes answer(rules.begin() + static_cast<long>(channel.rules_sent),
                 rules.begin() + static_cast<long>(channel.rules_sent + n));
    channel.rules_sent += n;
    return WithStatus(answer, kOk);
  }
  return Status(0x6A88);
}

// The order of commands matters: key sharing (DE) comes before whatever needs the base key, a
// nonce exchange (DC) before each boot parameter command (06), and commit (DF) ends key sharing.
Bytes Card::StrongBox(const Bytes& apdu, uint8_t cla, uint8_t ins, uint8_t p1, const uint8_t* data,
                      size_t lc) {
  namespace sb = xtee::sb;
  if ((cla & 0x80) == 0) return Status(0x6E00);
  switch (ins) {
    case 0xDC: {  // the TEE's nonce in, ours out
      if (lc != sb::kNonceSize) return Status(0x6700);
      std::memcpy(tee_nonce_, data, sb::kNonceSize);
      if (!sb::RandomBytes(sb_nonce_, sb::kNonceSize)) return Status(0x6F00);
      have_nonces_ = true;
      Bytes answer = {static_cast<uint8_t>(sb::kNonceSize)};
      answer.insert(answer.end(), sb_nonce_, sb_nonce_ + sb::kNonceSize);
      return WithStatus(answer, kOk);
    }
    case 0x06: {  // boot parameters: cipher, MAC, IV under the RoT key
      if (!keyed_ || !have_nonces_) return Status(0x6985);
      // The first test keeps the subtraction in the second from wrapping; the second makes sure
      // the text fits into plain.
      if (lc <= sb::kTagSize + sb::kIvSize || lc - sb::kTagSize - sb::kIvSize > 261) {
        return Status(0x6700);
      }
      const size_t cipher_len = lc - sb::kTagSize - sb::kIvSize;
      uint8_t key[32];
      sb::RotKey(base_key_, tee_nonce_, sb_nonce_, key);
      // Used up before the message is checked, so even a failed try needs a fresh exchange and its
      // new key.
      sb::Wipe(tee_nonce_, sizeof(tee_nonce_));
      sb::Wipe(sb_nonce_, sizeof(sb_nonce_));
      have_nonces_ = false;
      uint8_t plain[261];
      // Opening needs the key derived from the base key and both nonces. The reply, a digest of
      // the parameters sealed under that key, shows the host that the card holds it too and read
      // the same data.
      bool ok = sb::GcmOpen(key, data + cipher_len + sb::kTagSize, kRotAad, data, cipher_len,
                            data + cipher_len, plain);
      Bytes answer;
      if (ok) {
        uint8_t digest[32];
        sb::Sha256(plain, cipher_len, digest);
        uint8_t iv[sb::kIvSize];
        uint8_t cipher[32];
        uint8_t tag[sb::kTagSize];
        ok = sb::RandomBytes(iv, sizeof(iv)) &&
             sb::GcmSeal(key, iv, kRotAnswerAad, digest, sizeof(digest), cipher, tag);
        answer.insert(answer.end(), cipher, cipher + sizeof(cipher));
        answer.insert(answer.end(), tag, tag + sizeof(tag));
        answer.insert(answer.end(), iv, iv + sizeof(iv));
        sb::Wipe(digest, sizeof(digest));
      }
      sb::Wipe(plain, sizeof(plain));
      sb::Wipe(key, sizeof(key));
      if (!ok) return Status(0x6982);
      return WithStatus(answer, kOk);
    }
    case 0xDE: {  // key sharing: the base key and its SHA-256
      if (committed_) return Status(0x6D00);
      if (lc != 64) return Status(0x6700);
      uint8_t digest[32];
      sb::Sha256(data, 32, digest);
      const bool match = std::memcmp(digest, data + 32, 32) == 0;
      sb::Wipe(digest, sizeof(digest));
      if (!match) return Status(0x6A80);
      std::memcpy(base_key_, data, 32);
      keyed_ = true;
      SaveState();
      uint8_t check[32];
      sb::CheckValue(base_key_, check);
      Bytes answer(check, check + sizeof(check));
      sb::Wipe(check, sizeof(check));
      return WithStatus(answer, kOk);
    }
    case 0xDF:  // commit: no more key sharing
      if (!keyed_) return Status(0x6985);
      committed_ = true;
      SaveState();
      return Status(kOk);
    case 0x04: {  // identifiers, MAC over INS..data
      if (!keyed_ || lc <= sb::kMacSize) return Status(0x6985);
      // Recovered from the pointer because the data starts at 5 or 7. The MAC begins at INS, so
      // the CLA with its channel number is not covered.
      const size_t data_at = static_cast<size_t>(data - apdu.data());
      const size_t signed_end = data_at + lc - sb::kMacSize;
      uint8_t mac[sb::kMacSize];
      sb::CommandMac(base_key_, apdu.data() + 1, signed_end - 1, mac);
      const bool ok = CRYPTO_memcmp(mac, apdu.data() + signed_end, sb::kMacSize) == 0;
      sb::Wipe(mac, sizeof(mac));
      return Status(ok ? kOk : 0x6982);
    }
    default:
      return Status(0x6D00);
  }
}

void Card::LoadState() {
  if (options_.state_path.empty()) return;
  int fd = ::open(options_.state_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  uint8_t record[34];
  // The record is the keyed flag, the committed flag and the 32-byte key. A missing or short file
  // leaves the members as they were.
  if (::read(fd, record, sizeof(record)) == static_cast<ssize_t>(sizeof(record))) {
    keyed_ = record[0] != 0;
    committed_ = record[1] != 0;
    std::memcpy(base_key_, record + 2, 32);
  }
  xtee::sb::Wipe(record, sizeof(record));
  ::close(fd);
}

void Card::SaveState() {
  if (options_.state_path.empty()) return;
  // Written beside the old file and renamed over it after the fsync, so an interruption leaves the
  // old record or the new one, not a mixture. A short write keeps the old one.
  const std::string temp = options_.state_path + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  uint8_t record[34];
  record[0] = keyed_ ? 1 : 0;
  record[1] = committed_ ? 1 : 0;
  std::memcpy(record + 2, base_key_, 32);
  const bool written = ::write(fd, record, sizeof(record)) == static_cast<ssize_t>(sizeof(record));
  xtee::sb::Wipe(record, sizeof(record));
  ::fsync(fd);
  ::close(fd);
  if (written) {
    std::rename(temp.c_str(), options_.state_path.c_str());
  } else {
    ::unlink(temp.c_str());
  }
}

}  // namespace ese_sim
