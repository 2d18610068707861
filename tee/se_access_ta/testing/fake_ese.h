#pragma once

// Test doubles for se_access_ta: a scripted secure element on the SPI bus
// and a StrongBox service whose root-of-trust state a test sets. The bus
// records every block written and answers reads from a byte queue (idle
// 0x00 when empty); a responder may queue answers to each block written.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "se_access_ta.h"
#include "xtee/xtee.h"

namespace se_test {

using Bytes = std::vector<uint8_t>;

// A block from the element: NAD, PCB, LEN (extended for long I-blocks), INF, EDC over
// the bytes after the NAD.
Bytes Frame(uint8_t pcb, const Bytes& inf, bool crc = false, uint8_t nad = 0xA5);

class FakeEse : public xtee::SpiBus {
 public:
  using Responder = std::function<void(FakeEse&, const Bytes& written)>;

  int32_t Open(uint32_t) override {
    ++opens;
    return open_status;
  }
  int32_t Close(uint32_t) override {
    ++closes;
    return 0;
  }
  int32_t Transfer(uint32_t, const uint8_t* tx, size_t tx_len, uint8_t* rx, size_t rx_len) override;

  void Queue(const Bytes& bytes) { rx.insert(rx.end(), bytes.begin(), bytes.end()); }

  int opens = 0;
  int closes = 0;
  int32_t open_status = 0;
  std::vector<Bytes> written;
  std::deque<uint8_t> rx;
  Responder responder;
};

// An element whose basic applets answer APDUs in I-blocks: MANAGE CHANNEL,
// SELECT, and an access-rule applet serving `rules` (the REF-AR-DOs) in
// answers of at most `chunk` bytes, behind the refresh tag `tag`. Every
// APDU received is kept in `apdus`.
struct FakeAraM {
  bool present = true;
  Bytes rules;
  Bytes tag = Bytes(8, 0x01);
  size_t chunk = 200;
  uint16_t next_status = 0x9000;
  std::vector<Bytes> apdus;
  size_t sent = 0;
  void Answer(FakeEse& ese, const Bytes& block);
  FakeEse::Responder Responder() {
    return [this](FakeEse& ese, const Bytes& block) { Answer(ese, block); };
  }
};

// StrongBox service (class 136): ops 0 (provisioned) and 2 (RoT state).
struct FakeStrongBox {
  uint32_t rot_state = 3;
  bool fail = false;
  TesslObj Object();
};

// Log lines seen while installed.
struct LogCapture {
  LogCapture();
  ~LogCapture();
  bool Contains(const char* text) const;
  std::vector<std::pair<uint32_t, std::string>> lines;
};

}  // namespace se_test
