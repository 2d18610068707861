#include "testing/fake_ese.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace se_test {

Bytes Frame(uint8_t pcb, const Bytes& inf, bool crc, uint8_t nad) {
  Bytes block = {nad, pcb};
  if ((pcb & 0x80) == 0 && inf.size() >= 255) {
    block.push_back(0xFF);
    block.push_back(static_cast<uint8_t>(inf.size() >> 8));
    block.push_back(static_cast<uint8_t>(inf.size()));
  } else {
    block.push_back(static_cast<uint8_t>(inf.size()));
  }
  block.insert(block.end(), inf.begin(), inf.end());
  if (crc) {
    uint16_t value = Teq1ComputeCrc16(block.data() + 1, block.size() - 1);
    block.push_back(static_cast<uint8_t>(value));
    block.push_back(static_cast<uint8_t>(value >> 8));
  } else {
    uint8_t lrc = 0;
    for (size_t i = 1; i < block.size(); ++i) lrc ^= block[i];
    block.push_back(lrc);
  }
  return block;
}

int32_t FakeEse::Transfer(uint32_t, const uint8_t* tx, size_t tx_len, uint8_t* out, size_t rx_len) {
  if (tx_len > 0) {
    written.emplace_back(tx, tx + tx_len);
    // RESYNCH, interface reset, end of session and hard reset number the
    // element's blocks from 0 again.
    if (tx_len >= 2 && (tx[1] == 0xC0 || tx[1] == 0xC4 || tx[1] == 0xC5 || tx[1] == 0xC6)) ns = 0;
    if (responder) responder(*this, written.back());
  }
  for (size_t i = 0; i < rx_len; ++i) {
    if (rx.empty()) {
      out[i] = 0x00;
    } else {
      out[i] = rx.front();
      rx.pop_front();
    }
  }
  return 0;
}

CardBus::CardBus(ese_sim::Options options) : card(std::move(options)) {
  card.SetTranscript([this](const char* direction, uint8_t pcb, size_t, bool edc_ok) {
    if (direction[0] == 'r' && (pcb & 0x80) == 0 && edc_ok) ++commands;
  });
}

int32_t CardBus::Transfer(uint32_t, const uint8_t* tx, size_t tx_len, uint8_t* out, size_t rx_len) {
  if (tx_len > 0) {
    Bytes block(tx, tx + tx_len);
    if (spoil_next_write || (spoil_write_in > 0 && --spoil_write_in == 0)) {
      block.back() ^= 0x5A;
      spoil_next_write = false;
    }
    card.Write(block.data(), block.size());
  }
  if (rx_len > 0) {
    card.Read(out, rx_len);
    if (spoil_read_in > 0 && --spoil_read_in == 0) out[rx_len - 1] ^= 0x5A;
  }
  return 0;
}

void FakeAraM::Answer(FakeEse& ese, const Bytes& block) {
  if (block.size() < 4 || (block[1] & 0x80) != 0) return;
  Bytes apdu(block.begin() + 3, block.end() - 1);
  apdus.push_back(apdu);
  auto reply = [&ese](Bytes data, uint16_t sw) {
    data.push_back(static_cast<uint8_t>(sw >> 8));
    data.push_back(static_cast<uint8_t>(sw));
    ese.Queue(ese.IBlock(data));
  };
  if (apdu.size() < 4) return reply({}, 0x6700);
  const uint8_t ins = apdu[1];
  if (ins == 0x70 && apdu[2] == 0x00) return reply({0x01}, 0x9000);
  if (ins == 0x70) return reply({}, 0x9000);
  if (ins == 0xA4) {
    static const Bytes kAraM = {0xA0, 0x00, 0x00, 0x01, 0x51, 0x41, 0x43, 0x4C, 0x00};
    bool is_aram = apdu.size() >= 5 + kAraM.size() &&
                   Bytes(apdu.begin() + 5, apdu.begin() + 5 + kAraM.size()) == kAraM;
    return reply({}, is_aram && !present ? 0x6A82 : 0x9000);
  }
  if (ins == 0xCA && apdu[2] == 0xDF && apdu[3] == 0x20) {
    Bytes data = {0xDF, 0x20, 0x08};
    data.insert(data.end(), tag.begin(), tag.end());
    return reply(data, 0x9000);
  }
  if (ins == 0xCA && apdu[2] == 0xFF && apdu[3] == 0x40) {
    if (rules.empty()) return reply({}, 0x9000);
    Bytes data = {0xFF, 0x40};
    if (rules.size() < 0x80) {
      data.push_back(static_cast<uint8_t>(rules.size()));
    } else {
      data.push_back(0x82);
      data.push_back(static_cast<uint8_t>(rules.size() >> 8));
      data.push_back(static_cast<uint8_t>(rules.size()));
    }
    sent = std::min(chunk, rules.size());
    data.insert(data.end(), rules.begin(), rules.begin() + sent);
    return reply(data, 0x9000);
  }
  if (ins == 0xCA && apdu[2] == 0xFF && apdu[3] == 0x60) {
    if (next_status != 0x9000) return reply({}, next_status);
    size_t n = std::min(chunk, rules.size() - sent);
    Bytes data(rules.begin() + sent, rules.begin() + sent + n);
    sent += n;
    return reply(data, 0x9000);
  }
  reply({}, 0x9000);
}

namespace {

void Put(TesslArg& arg, const Bytes& value) {
  size_t n = std::min(arg.size, value.size());
  std::memcpy(arg.ptr, value.data(), n);
  arg.size = n;
}

int32_t StrongBoxInvoke(void* ctx, uint32_t op, TesslArg* args, uint32_t counts) {
  auto* sb = static_cast<FakeStrongBox*>(ctx);
  if (op == TESSL_OP_RETAIN || op == TESSL_OP_RELEASE) return 0;
  if (sb->fail) return 1;
  switch (op) {
    case 0:
      return counts == 0 ? sb->provisioned_status : 2;
    case 2:
    case 3:
      if (counts != TesslCounts(0, 1)) return 2;
      if (op == 2) {
        if (args[0].size != 4) return 2;
        std::memcpy(args[0].ptr, &sb->rot_state, 4);
      } else {
        Put(args[0], sb->tee_nonce);
      }
      return 0;
    case 4:
      if (counts != TesslCounts(1, 3) || args[0].size != 8) return 2;
      Put(args[1], sb->cipher);
      Put(args[2], Bytes(12, 0x1F));
      Put(args[3], Bytes(16, 0x3A));
      return 0;
    case 6:
      if (counts != TesslCounts(3, 0)) return 2;
      ++sb->validates;
      sb->validated.clear();
      for (int i = 0; i < 3; ++i) {
        auto* p = static_cast<const uint8_t*>(args[i].ptr);
        sb->validated.emplace_back(p, p + args[i].size);
      }
      sb->rot_state = sb->validate_status == 0 ? 3 : 4;
      return sb->validate_status;
    case 7:
      if (counts != TesslCounts(1, 1)) return 2;
      Put(args[1], sb->mac_key);
      return 0;
    default:
      return 2;
  }
}

int32_t ProvisioningInvoke(void* ctx, uint32_t op, TesslArg* args, uint32_t counts) {
  auto* prov = static_cast<FakeProvisioning*>(ctx);
  if (op == TESSL_OP_RETAIN || op == TESSL_OP_RELEASE) return 0;
  switch (op) {
    case 0:
      if (counts != TesslCounts(0, 2)) return 2;
      Put(args[0], prov->key);
      Put(args[1], prov->check);
      return 0;
    case 1:
      ++prov->commits;
      return prov->commit_status;
    case 2:
      return prov->lock_status;
    default:
      return 2;
  }
}

LogCapture* current = nullptr;

}  // namespace

TesslObj FakeStrongBox::Object() { return TesslObj{StrongBoxInvoke, this}; }
TesslObj FakeProvisioning::Object() { return TesslObj{ProvisioningInvoke, this}; }

LogCapture::LogCapture() {
  current = this;
  xtee::SetLogSink(
      [](uint32_t level, const char* line, void* user) {
        static_cast<LogCapture*>(user)->lines.emplace_back(level, line);
      },
      this);
}

LogCapture::~LogCapture() {
  xtee::SetLogSink(nullptr, nullptr);
  current = nullptr;
}

bool LogCapture::Contains(const char* text) const {
  for (const auto& [level, line] : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace se_test
