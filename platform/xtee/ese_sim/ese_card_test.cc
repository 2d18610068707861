// The simulated secure element, driven through its bus as the host drives it.
#include "ese_card.h"

#include <cstring>

#include "gtest/gtest.h"
#include "xtee/sb_crypto.h"

namespace ese_sim {
namespace {

// A host-side block (NAD 5A) with LRC or CRC over the bytes after the NAD.
Bytes Block(uint8_t pcb, const Bytes& inf, bool crc = false) {
  Bytes b = {0x5A, pcb};
  if ((pcb & 0x80) == 0 && inf.size() >= 255) {
    b.push_back(0xFF);
    b.push_back(static_cast<uint8_t>(inf.size() >> 8));
    b.push_back(static_cast<uint8_t>(inf.size()));
  } else {
    b.push_back(static_cast<uint8_t>(inf.size()));
  }
  b.insert(b.end(), inf.begin(), inf.end());
  if (crc) {
    uint16_t c = Crc16(b.data() + 1, b.size() - 1);
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
  } else {
    uint8_t x = 0;
    for (size_t i = 1; i < b.size(); ++i) x ^= b[i];
    b.push_back(x);
  }
  return b;
}

struct Answer {
  uint8_t pcb = 0;
  Bytes inf;
};

// Writes one block and reads back the element's whole answer block.
Answer Exchange(Card& card, const Bytes& block, bool crc = false) {
  card.Write(block.data(), block.size());
  uint8_t head[3];
  card.Read(head, 3);
  EXPECT_EQ(head[0], 0xA5);
  Answer a;
  a.pcb = head[1];
  size_t len = head[2];
  if ((a.pcb & 0x80) == 0 && len == 0xFF) {
    uint8_t ext[2];
    card.Read(ext, 2);
    len = static_cast<size_t>(ext[0]) << 8 | ext[1];
  }
  a.inf.resize(len);
  card.Read(a.inf.data(), len);
  uint8_t edc[2];
  card.Read(edc, crc ? 2 : 1);
  return a;
}

TEST(EseCard, Crc16OfTheCheckString) {
  const char* text = "123456789";
  EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(text), 9), 0x906E);
}

TEST(EseCard, InterfaceResetAnswersTheAtrThenSpeaksCrc) {
  Options options;
  options.crc = true;
  Card card(options);
  uint8_t idle[2];
  card.Read(idle, 2);
  EXPECT_EQ(idle[0], 0x00);
  Answer reset = Exchange(card, Block(0xC4, {}));
  EXPECT_EQ(reset.pcb, 0xE4);
  ASSERT_EQ(reset.inf.size(), 21u);
  EXPECT_EQ(reset.inf[12], 1);  // CRC from here on
  EXPECT_EQ(reset.inf[13], 0xFE);
  // A one-byte EDC is now a block of the wrong length: R-block, other error.
  EXPECT_EQ(Exchange(card, Block(0x00, {0, 0x70, 0, 0, 1}), true).pcb, 0x82);
  Bytes bad = Block(0x00, {0, 0x70, 0, 0, 1}, true);
  bad.back() ^= 1;
  EXPECT_EQ(Exchange(card, bad, true).pcb, 0x81);  // a bad CRC
  Answer open = Exchange(card, Block(0x00, {0, 0x70, 0, 0, 1}, true), true);
  EXPECT_EQ(open.pcb, 0x00);
  EXPECT_EQ(open.inf, (Bytes{0x01, 0x90, 0x00}));
}

TEST(EseCard, ChainsBothWaysAtTheIfs) {
  Options options;
  options.applets.push_back({0xA0, 0x00, 0x00, 0x00, 0x01});
  Card card(options);
  EXPECT_EQ(Exchange(card, Block(0x00, {0, 0xA4, 4, 0, 5, 0xA0, 0, 0, 0, 1, 0})).inf,
            (Bytes{0x90, 0x00}));
  // 300 data bytes: the command goes as 254 (M=1) + 53, the answer comes back
  // as 254 (M=1) + 48.
  Bytes apdu = {0x80, 0x10, 0, 0, 0x00, 0x01, 0x2C};
  for (int i = 0; i < 300; ++i) apdu.push_back(static_cast<uint8_t>(i));
  Bytes first(apdu.begin(), apdu.begin() + 254);
  Bytes rest(apdu.begin() + 254, apdu.end());
  EXPECT_EQ(Exchange(card, Block(0x60, first)).pcb, 0x80);  // R(N(R)=0): N(S) 1 taken
  Answer a = Exchange(card, Block(0x00, rest));
  EXPECT_EQ(a.pcb, 0x60);  // N(S) 1, M
  EXPECT_EQ(a.inf.size(), 254u);
  Answer b = Exchange(card, Block(0x80, {}));  // ack, N(R) 0
  EXPECT_EQ(b.pcb, 0x00);
  ASSERT_EQ(b.inf.size(), 48u);
  EXPECT_EQ(b.inf[45], 299 & 0xFF);
  EXPECT_EQ(b.inf[47], 0x00);
}

TEST(EseCard, ServesRulesInChunksBehindATag) {
  Options options;
  for (int i = 0; i < 30; ++i) {
    options.rules.insert(options.rules.end(), {0xE2, 0x0B, 0xE1, 0x04, 0x4F, 0x00, 0xC1, 0x00, 0xE3,
                                               0x03, 0xD0, 0x01, 0x01});
  }
  options.rules_chunk = 200;
  ASSERT_TRUE(ValidRules(options.rules.data(), options.rules.size()));
  EXPECT_FALSE(ValidRules(options.rules.data(), options.rules.size() - 1));
  Card card(options);
  uint8_t ns = 0;
  auto apdu = [&](const Bytes& c) {
    Answer a = Exchange(card, Block(static_cast<uint8_t>(ns << 6), c));
    ns ^= 1;
    return a.inf;
  };
  EXPECT_EQ(apdu({0, 0x70, 0, 0, 1}), (Bytes{1, 0x90, 0}));
  EXPECT_EQ(apdu({1, 0xA4, 4, 0, 9, 0xA0, 0, 0, 1, 0x51, 0x41, 0x43, 0x4C, 0, 0}),
            (Bytes{0x90, 0}));
  Bytes tag = apdu({0x81, 0xCA, 0xDF, 0x20, 0});
  ASSERT_EQ(tag.size(), 13u);
  EXPECT_EQ(tag[0], 0xDF);
  Bytes all = apdu({0x81, 0xCA, 0xFF, 0x40, 0});
  ASSERT_EQ(all.size(), 5u + 200 + 2);
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 5), (Bytes{0xFF, 0x40, 0x82, 0x01, 0x86}));  // 390
  Bytes next = apdu({0x81, 0xCA, 0xFF, 0x60, 0});
  EXPECT_EQ(next.size(), 190u + 2);
  EXPECT_EQ(apdu({0x81, 0xCA, 0xFF, 0x60, 0}), (Bytes{0x6A, 0x88}));
}

TEST(EseCard, StrongBoxTakesAKeyOnlyWithItsDigestAndUntilCommitted) {
  Card card(Options{});
  uint8_t ns = 0;
  auto apdu = [&](const Bytes& c) {
    Answer a = Exchange(card, Block(static_cast<uint8_t>(ns << 6), c));
    ns ^= 1;
    return a.inf;
  };
  Bytes select = {0, 0xA4, 4, 0, 13, 0xA0, 0, 0, 0, 0x62, 0x54, 0x53, 0, 0, 0, 1, 0, 0x22, 0};
  EXPECT_EQ(apdu(select), (Bytes{0x90, 0}));
  uint8_t key[32];
  ASSERT_TRUE(xtee::sb::RandomBytes(key, sizeof(key)));
  uint8_t digest[32];
  xtee::sb::Sha256(key, 32, digest);
  Bytes share = {0x80, 0xDE, 0, 0, 0x40};
  share.insert(share.end(), key, key + 32);
  share.insert(share.end(), digest, digest + 32);
  share.push_back(0);
  Bytes wrong = share;
  wrong[5 + 40] ^= 1;
  EXPECT_EQ(apdu(wrong), (Bytes{0x6A, 0x80}));
  Bytes check = apdu(share);
  ASSERT_EQ(check.size(), 34u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(check[i], key[i] ^ digest[i]);
  EXPECT_EQ(apdu({0x80, 0xDF, 0, 0}), (Bytes{0x90, 0}));
  EXPECT_EQ(apdu(share), (Bytes{0x6D, 0}));
}

}  // namespace
}  // namespace ese_sim
