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

#include "ese_card.h"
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
    ns = 0;
    return open_status;
  }
  int32_t Close(uint32_t) override {
    ++closes;
    return 0;
  }
  int32_t Transfer(uint32_t, const uint8_t* tx, size_t tx_len, uint8_t* rx, size_t rx_len) override;

  void Queue(const Bytes& bytes) { rx.insert(rx.end(), bytes.begin(), bytes.end()); }
  // The element's next unchained I-block, its N(S) alternating from 0 at each
  // session start, RESYNCH and reset, as the element numbers them.
  Bytes IBlock(const Bytes& inf, bool crc = false) {
    Bytes block = Frame(static_cast<uint8_t>(ns << 6), inf, crc);
    ns ^= 1;
    return block;
  }

  int opens = 0;
  int closes = 0;
  int32_t open_status = 0;
  std::vector<Bytes> written;
  std::deque<uint8_t> rx;
  Responder responder;
  uint8_t ns = 0;
};

// The simulated element itself (channels, SELECT, applets) on the bus. It
// counts the commands that reached it (I-blocks with a good EDC) and, as a
// noisy bus would, can spoil the EDC of the next block written, or the last
// byte of the n-th write or read from now.
class CardBus : public xtee::SpiBus {
 public:
  explicit CardBus(ese_sim::Options options);
  int32_t Open(uint32_t) override { return 0; }
  int32_t Close(uint32_t) override { return 0; }
  int32_t Transfer(uint32_t, const uint8_t* tx, size_t tx_len, uint8_t* rx, size_t rx_len) override;

  ese_sim::Card card;
  int commands = 0;
  bool spoil_next_write = false;
  int spoil_write_in = 0;
  int spoil_read_in = 0;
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

// StrongBox service (class 136): 0 provisioned (its status), 2 RoT state,
// 3 TEE nonce, 4 wrap (fixed cipher, IV, MAC), 6 validate (records what it
// is given; success moves the state to 3, failure to 4), 7 MAC.
struct FakeStrongBox {
  uint32_t rot_state = 3;
  int32_t provisioned_status = 0;
  int32_t validate_status = 0;
  bool fail = false;
  Bytes tee_nonce = Bytes(8, 0x7E);
  Bytes cipher = Bytes(40, 0xC1);
  Bytes mac_key = Bytes(16, 0x3C);
  std::vector<Bytes> validated;  // cipher, MAC, IV of the last validate
  int validates = 0;
  TesslObj Object();
};

// Provisioning service (class 175): 0 base key and check value, 1 commit,
// 2 lock.
struct FakeProvisioning {
  Bytes key = Bytes(32, 0x4B);
  Bytes check = Bytes(32, 0x5C);
  int32_t commit_status = 0;
  int32_t lock_status = 0;
  int commits = 0;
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
