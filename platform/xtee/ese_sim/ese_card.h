#pragma once

// The simulated embedded secure element behind the SPI bus: the card side of
// the T=1 block protocol (LRC or CRC-16 by its ATR, chaining both ways, WTX,
// R-block recovery, the interface reset that answers the ATR, end of session,
// hard reset, IFS, RESYNCH) and the applets behind it: logical channels,
// SELECT by name, the access-rule applet serving REF-AR-DOs from a BER-TLV
// fixture, a StrongBox applet and plain applets that echo their command data.
//
// Each SPI write is one block; reads return the bytes of the block being
// answered, 0x00 while there is none. Every block's header (PCB, length) is
// passed to the transcript sink; information fields never are.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace ese_sim {

using Bytes = std::vector<uint8_t>;

inline constexpr size_t kMaxBlock = 772;

// Faults injected on purpose, each once at the given block count (1-based;
// 0: never) or for every answer (WTX).
struct Faults {
  uint32_t wtx_requests = 0;  // WTX requests before each answer to INS `wtx_ins`
  uint8_t wtx_ins = 0;
  uint8_t wtx_multiplier = 1;
  uint32_t corrupt_edc_of_block = 0;  // the n-th block sent goes out with a bad EDC
  uint32_t nack_block = 0;            // the n-th block received is answered with an R(EDC error)
};

struct Options {
  bool crc = false;             // ATR byte 12
  uint16_t extended_ifs = 254;  // ATR bytes 15-16 (254: none offered)
  Bytes rules;                  // REF-AR-DOs; empty with `ara_m` false: no access-rule applet
  bool ara_m = true;
  size_t rules_chunk = 240;    // data bytes per GET DATA answer
  std::vector<Bytes> applets;  // plain applets by AID
  std::string state_path;      // host path of the StrongBox applet's keys (0600); "" none
  Faults faults;
};

// Checks a fixture of REF-AR-DOs: every top-level object a well-formed E2.
bool ValidRules(const uint8_t* data, size_t length);
// Bytes from hex text ("#" comments, white space ignored); false on a bad digit.
bool ParseHex(const std::string& text, Bytes* out);

class Card {
 public:
  using Transcript =
      std::function<void(const char* direction, uint8_t pcb, size_t inf_len, bool edc_ok)>;

  explicit Card(Options options);

  void Write(const uint8_t* bytes, size_t length);
  void Read(uint8_t* out, size_t length);
  void SetTranscript(Transcript sink) { transcript_ = std::move(sink); }

  // For tests: the ATR answered to an interface reset.
  const Bytes& atr() const { return atr_; }

 private:
  struct Channel {
    bool open = false;
    int applet = 0;  // 0 none, 1 access rules, 2 StrongBox, 3 plain
    Bytes aid;
    size_t rules_sent = 0;
  };

  void HandleBlock(const uint8_t* block, size_t length);
  void HandleIBlock(uint8_t pcb, const uint8_t* inf, size_t length);
  void HandleRBlock(uint8_t pcb);
  void HandleSBlock(uint8_t pcb, const uint8_t* inf, size_t length);
  void Answer(Bytes response);
  void SendNextChunk();
  void Send(uint8_t pcb, const uint8_t* inf, size_t length, bool keep = true);
  void SendR(uint8_t error);
  void ResetLink(bool keep_edc);

  Bytes Process(const Bytes& apdu);
  Bytes AccessRules(Channel& channel, uint8_t ins, uint8_t p1, uint8_t p2);
  Bytes StrongBox(const Bytes& apdu, uint8_t cla, uint8_t ins, uint8_t p1, const uint8_t* data,
                  size_t lc);
  void LoadState();
  void SaveState();

  Options options_;
  Bytes atr_;
  Transcript transcript_;
  std::deque<uint8_t> out_;
  uint8_t edc_kind_ = 1;
  uint8_t card_ns_ = 0;    // N(S) of the next I-block sent
  uint8_t expect_ns_ = 0;  // N(S) of the next I-block expected
  uint16_t ifsd_ = 254;    // longest INF sent
  uint16_t ifsc_ = 254;    // longest INF accepted
  Bytes command_;          // a chained command being received
  Bytes response_;         // a response being sent
  size_t response_sent_ = 0;
  bool chaining_out_ = false;
  Bytes last_block_;
  uint32_t wtx_left_ = 0;
  Bytes held_;  // the answer waiting for the WTX exchanges to end
  uint32_t blocks_sent_ = 0;
  uint32_t blocks_received_ = 0;
  Channel channels_[4];
  Bytes refresh_tag_;
  // StrongBox applet.
  bool keyed_ = false;
  bool committed_ = false;
  uint8_t base_key_[32] = {};
  uint8_t tee_nonce_[8] = {};
  uint8_t sb_nonce_[8] = {};
  bool have_nonces_ = false;
};

uint16_t Crc16(const uint8_t* data, size_t length);

}  // namespace ese_sim
