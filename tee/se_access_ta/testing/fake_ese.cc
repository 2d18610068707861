#include "testing/fake_ese.h"

#include <string>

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

namespace {

int32_t StrongBoxInvoke(void* ctx, uint32_t op, TesslArg* args, uint32_t counts) {
  auto* sb = static_cast<FakeStrongBox*>(ctx);
  if (op == TESSL_OP_RETAIN || op == TESSL_OP_RELEASE) return 0;
  if (sb->fail) return 1;
  if (counts != TesslCounts(0, 1) || args[0].size != 4) return 2;
  uint32_t value = op == 2 ? sb->rot_state : 1;
  if (op != 0 && op != 2) return 2;
  *static_cast<uint32_t*>(args[0].ptr) = value;
  return 0;
}

LogCapture* current = nullptr;

}  // namespace

TesslObj FakeStrongBox::Object() { return TesslObj{StrongBoxInvoke, this}; }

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
