/*
 * Exercises the trusted application through its entry points and the ops of the objects it opens,
 * over a simulated bus and a virtual clock. A typical test sets the settings, loads, opens an
 * object and invokes ops on it; the bus keeps written frames and its responder queues the
 * element's answers. Invoke's return value tells whether the op ran, while sending and receiving
 * also store the block layer's status in a result word. The derived fixtures add an element with
 * an ATR, single-frame reads and block-layer exchanges.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hostsim/clock.h"
#include "se_access_ta.h"
#include "testing/fake_ese.h"
#include "xtee/xtee.h"

namespace {

using se_test::Bytes;
using se_test::FakeEse;
using se_test::Frame;

constexpr uint8_t kRAck0 = 0x80;  // R-block, N(R) 0, no error

// An element that answers every unchained I-block with "90 00" and
// acknowledges chained ones with an R-block.
void AnswerApdus(FakeEse& ese, const Bytes& block) {
  uint8_t pcb = block[1];
  if ((pcb & 0x80) != 0) return;
  if ((pcb & 0x20) != 0) {
    // The acknowledgement carries the other sequence bit: PCB 0x20 is answered with 0x90, 0x60
    // with 0x80.
    uint8_t nr = ((pcb >> 6) & 1) ^ 1;
    ese.Queue(Frame(static_cast<uint8_t>(kRAck0 | (nr << 4)), {}));
  } else {
    ese.Queue(ese.IBlock({0x90, 0x00}));
  }
}

class SeAccessTaTest : public testing::Test {
 protected:
  void SetUp() override {
    xtee::Reset();
    hostsim::VirtualClock::Get().Reset();
    EseTaUnload();
    // A session opens only while this service reports a good root of trust, so the fake is needed
    // even in tests that have nothing to do with StrongBox.
    xtee::RegisterService(kStrongBoxClassId, strongbox_.Object());
    xtee::AttachSpiBus(&ese_);
    // These cases run without access rules; the rules have their own tests.
    xtee::SetSetting("OEM_ese_feature_mask", 0);
  }
  void TearDown() override {
    EseTaUnload();
    xtee::Reset();
  }

  void Load() {
    tz_app_init();
    // Drops the frames of the load, so indexes into written start at the test's own frames.
    ese_.written.clear();
  }

  // Opens an object with the given client UUID; returns the status.
  int32_t Open(TesslObj* obj, const Bytes& uuid = Bytes(16, 0x11), uint32_t class_id = 255) {
    TesslObj cred = xtee::MakeCredentials(uuid.data(), uuid.size());
    return tz_module_open(class_id, cred, obj);
  }

  // The counts word holds the number of input buffers in its low four bits and of output buffers
  // in the next four, inputs first: 0x12 is two inputs and one output. The arguments are a copy,
  // so a size the op writes back is lost here; tests that need it call obj.invoke on their own
  // array.
  static int32_t Invoke(TesslObj obj, uint32_t op, std::vector<TesslArg> args, uint32_t counts) {
    return obj.invoke(obj.ctx, op, args.empty() ? nullptr : args.data(), counts);
  }

  // Op 4 type 0: sends an APDU; returns the block layer's status.
  static uint32_t SendApdu(TesslObj obj, Bytes apdu) {
    uint8_t type = 0;
    // Starts at a value that is not one of the result codes, so an op that leaves the result
    // unwritten is not taken for success.
    uint32_t result = 0xFFFFFFFF;
    EXPECT_EQ(Invoke(obj, 4, {{&type, 1}, {apdu.data(), apdu.size()}, {&result, 4}}, 0x12), ESE_OK);
    return result;
  }

  static uint32_t Property(TesslObj obj, uint32_t id) {
    uint32_t value = 0;
    EXPECT_EQ(Invoke(obj, 3, {{&id, 4}, {&value, 4}}, 0x11), ESE_OK);
    return value;
  }

  FakeEse ese_;
  se_test::FakeStrongBox strongbox_;
};

TEST_F(SeAccessTaTest, IdentityAndMetadata) {
  EXPECT_STREQ(TA_APP_NAME, "se_access_ta");
  EXPECT_STREQ(TA_METADATA,
               "n=se_access_ta;p=8:cc7728cf3e4089,61,82:6204,af:01;s=ff;"
               "u=444AB00530BFDF429E2FB366B980ED19");
  EXPECT_EQ(ta_uuid[0], 0x44);
  EXPECT_EQ(ta_uuid[15], 0x19);
}

TEST_F(SeAccessTaTest, OpenRules) {
  Load();
  TesslObj obj{};
  EXPECT_EQ(Open(&obj, Bytes(16, 1), 7), ESE_BAD_ARGS);
  EXPECT_EQ(xtee::LiveAllocations(), 0u);

  // Access control off: the credentials are not asked, the UUID stays zero.
  ASSERT_EQ(Open(&obj, Bytes(15, 1)), ESE_OK);
  auto* ctx = static_cast<CESEServiceContext*>(obj.ctx);
  EXPECT_EQ(Bytes(ctx->client_uuid, ctx->client_uuid + 16), Bytes(16, 0));
  EXPECT_EQ(CESEService_release(ctx), ESE_OK);

  // Out of memory for the context: no object.
  xtee::FailAllocationsAfter(0);
  EXPECT_EQ(Open(&obj), ESE_EMPTY_OR_REFUSED);
  xtee::FailAllocationsAfter(-1);
  EXPECT_EQ(ese_.opens, ese_.closes);
}

TEST_F(SeAccessTaTest, ShortClientUuidFailsOpenWithRulesOn) {
  xtee::SetSetting("OEM_ese_feature_mask", 1);
  Load();
  se_test::LogCapture log;
  TesslObj obj{};
  size_t before = xtee::LiveAllocations();
  EXPECT_EQ(Open(&obj, Bytes(15, 1)), ESE_NO_CLIENT_UUID);
  EXPECT_EQ(xtee::LiveAllocations(), before);
  // The credentials call itself succeeded, hence rv=0; the size of 15 instead of 16 is what
  // refuses the open.
  EXPECT_TRUE(log.Contains("Client TA's UUID, not found. rv=0, uuid_size=15"));
}

TEST_F(SeAccessTaTest, ArgumentChecks) {
  Load();
  TesslObj obj{};
  ASSERT_EQ(Open(&obj), ESE_OK);
  // Eight zero bytes: too long as an id for op 3, and id 0 with value 0 for op 8.
  uint8_t in8[8] = {};
  uint32_t out = 0;
  uint32_t id = 2;
  struct Case {
    uint32_t op;
    std::vector<TesslArg> args;
    uint32_t counts;
    int32_t expected;
  } cases[] = {
      {0, {{nullptr, 0}, {nullptr, 0}}, 0x02, ESE_EMPTY_OR_REFUSED},  // no rules evaluated
      {3, {{in8, 8}, {&out, 4}}, 0x11, ESE_BAD_ARGS},
      {3, {{&id, 4}, {&out, 4}}, 0x12, ESE_BAD_ARGS},
      {1, {{nullptr, 0}}, 0x01, ESE_EMPTY_OR_REFUSED},
      {9, {}, 0x00, ESE_BAD_ARGS},
      {0xFFFE, {{&id, 4}}, 0x01, ESE_BAD_ARGS},
      {0x10003, {{&id, 4}, {&out, 4}}, 0x11, ESE_OK},  // the op is 16 bits
      {8, {{in8, 8}}, 0x01, ESE_EMPTY_OR_REFUSED},     // id 0 cannot be set
  };
  for (auto& c : cases) {
    EXPECT_EQ(Invoke(obj, c.op, c.args, c.counts), c.expected) << "op " << c.op;
  }
  EXPECT_EQ(out, 960000u);
  EXPECT_TRUE(ese_.written.empty());
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
}

TEST_F(SeAccessTaTest, RetainTwiceReleaseThrice) {
  Load();
  TesslObj obj{};
  ASSERT_EQ(Open(&obj), ESE_OK);
  int closes = ese_.closes;
  // Opening counts as one reference, so two retains make three. Two releases leave one, and the
  // third closes the SPI session and frees the context.
  EXPECT_EQ(Invoke(obj, 0xFFFE, {}, 0), ESE_OK);
  EXPECT_EQ(Invoke(obj, 0xFFFE, {}, 0), ESE_OK);
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
  EXPECT_EQ(ese_.closes, closes);
  EXPECT_EQ(xtee::LiveAllocations(), 1u);
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
  EXPECT_EQ(ese_.closes, closes + 1);
  EXPECT_EQ(xtee::LiveAllocations(), 0u);
}

TEST_F(SeAccessTaTest, OsUpdateLockKeepsOtherContextsOut) {
  Load();
  ese_.responder = AnswerApdus;
  TesslObj a{}, b{}, c{};
  ASSERT_EQ(Open(&a), ESE_OK);
  ASSERT_EQ(Open(&b), ESE_OK);
  uint8_t lock = 1;
  // Op 7 with 1 makes this context the lock's holder. The other context may still read properties,
  // and property 18 reads 60 instead of 30 while the lock is held.
  ASSERT_EQ(Invoke(a, 7, {{&lock, 1}}, 0x01), ESE_OK);
  EXPECT_EQ(Property(b, 18), 60u);

  se_test::LogCapture log;
  EXPECT_EQ(SendApdu(b, {0x00, 0xA4, 0x04, 0x00}), static_cast<uint32_t>(ESE_NOT_ALLOWED));
  EXPECT_TRUE(ese_.written.empty());
  // No new session while the lock is held.
  EXPECT_EQ(Open(&c), ESE_EMPTY_OR_REFUSED);
  EXPECT_TRUE(log.Contains("new session not allowed while OSU update in progress"));

  EXPECT_EQ(SendApdu(a, {0x00, 0xA4, 0x04, 0x00}), 0u);
  ASSERT_EQ(ese_.written.size(), 1u);
  // The sequence bit is still 0: the refused command of the other context did not use up a number.
  EXPECT_EQ(ese_.written[0][1], 0x00);

  // The holder's release drops the lock: the other context sends again.
  EXPECT_EQ(Invoke(a, 0xFFFF, {}, 0), ESE_OK);
  EXPECT_EQ(osuUpdateContext, nullptr);
  EXPECT_EQ(Property(b, 18), 30u);
  EXPECT_EQ(SendApdu(b, {0x00, 0xA4, 0x04, 0x00}), 0u);
  EXPECT_EQ(Invoke(b, 0xFFFF, {}, 0), ESE_OK);
}

TEST_F(SeAccessTaTest, SettingsAndNads) {
  xtee::SetSetting("OEM_ese_spi_ifsc", 200);
  xtee::SetSetting("OEM_ese_timers", 0x00132658 | (3u << 28));
  Load();
  TesslObj obj{};
  ASSERT_EQ(Open(&obj), ESE_OK);
  EXPECT_EQ(Property(obj, 11), 200u);
  // The timers word ends in 0x658, which is 1624, and the two digits before it, 0x32, are 50;
  // properties 9 and 8 read back these values.
  EXPECT_EQ(Property(obj, 8), 50u);
  EXPECT_EQ(Property(obj, 9), 1624u);
  EXPECT_EQ(Property(obj, 12), 254u);
  // Op 8 takes the id and the value as two 32-bit words. Property 4 is one byte wide, so 0x1234 is
  // kept as 0x34.
  uint32_t set[2] = {4, 0x1234};
  EXPECT_EQ(Invoke(obj, 8, {{set, 8}}, 0x01), ESE_OK);
  EXPECT_EQ(Property(obj, 4), 0x34u);
  uint32_t set_mask[2] = {6, 3};
  // Id 6 can be read but not set; the refusal leaves the value from SetUp.
  EXPECT_EQ(Invoke(obj, 8, {{set_mask, 8}}, 0x01), ESE_EMPTY_OR_REFUSED);
  EXPECT_EQ(Property(obj, 6), 0u);
  // The NADs return to their settings when the last session closes.
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
  ASSERT_EQ(Open(&obj), ESE_OK);
  EXPECT_EQ(Property(obj, 4), 0x5Au);
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
}

// ATR of `size` bytes: vendor byte 4, BWT 8-9, clock 10-11 (kHz), EDC 12, IFS 13.
Bytes Atr(size_t size, uint8_t vendor, uint8_t edc, uint8_t ifs, uint16_t bwt_ms = 1000) {
  // The size must be at least 12, as the bytes up to 11 are written without a check. An 18-byte
  // ATR gets the fields at 12 to 16 as well.
  Bytes atr(size, 0);
  atr[4] = vendor;
  atr[8] = static_cast<uint8_t>(bwt_ms >> 8);
  atr[9] = static_cast<uint8_t>(bwt_ms);
  atr[10] = 0x07;  // 2000 kHz
  atr[11] = 0xD0;
  if (size > 13) {
    atr[12] = edc;
    atr[13] = ifs;
  }
  if (size > 16) {
    atr[15] = 0;
    atr[16] = ifs;
  }
  return atr;
}

class AtrTest : public SeAccessTaTest {
 protected:
  // The settings and the responder must be in place before Load, which already reads the ATR;
  // opening a session later reads it again.
  void LoadWithAtr(const Bytes& atr) {
    xtee::SetSetting("OEM_ese_interface_reset_cmd", 0xC4);
    xtee::SetSetting("OEM_ese_get_atr_cmd", 1);
    ese_.responder = [atr](FakeEse& ese, const Bytes& block) {
      if (block[1] == 0xC4) {
        // An S-block response repeats the request's PCB with bit 0x20 set, so 0xC4 is answered
        // with 0xE4.
        ese.Queue(Frame(0xE4, atr));
      } else {
        AnswerApdus(ese, block);
      }
    };
    Load();
  }
};

TEST_F(AtrTest, ShortAtrKeepsTheSettings) {
  // 18 bytes is one short of kAtrMinimum, so the IFS of 0x80 and the waiting time of 1000 ms in
  // this ATR are not taken over.
  LoadWithAtr(Atr(18, 0x20, 1, 0x80));
  TesslObj obj{};
  ASSERT_EQ(Open(&obj), ESE_OK);
  // An S-block without data. The LRC leaves out the NAD, so C4 xor 00 gives C4.
  EXPECT_EQ(ese_.written.at(0), (Bytes{0x5A, 0xC4, 0x00, 0xC4}));
  EXPECT_EQ(Property(obj, 2), 960000u);
  EXPECT_EQ(Property(obj, 11), 254u);
  EXPECT_EQ(Property(obj, 9), 1624u);
  uint32_t one = 1, value = 7;
  EXPECT_EQ(Invoke(obj, 6, {{&one, 4}, {&value, 4}}, 0x11), ESE_OK);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
}

TEST_F(AtrTest, ExtendedIfsIsNegotiatedAndCapped) {
  struct Case {
    uint16_t extended;
    Bytes answer;
    int32_t open;
    uint32_t ifsc;
  } cases[] = {
      {0x0200, {0x02, 0x00}, ESE_OK, 512},
      {0x03E8, {0x03, 0xE8}, ESE_OK, 765},              // beyond the block buffer
      {0x0200, {0x01, 0x00}, ESE_EMPTY_OR_REFUSED, 0},  // another IFS: the open fails
  };
  for (const Case& c : cases) {
    EseTaUnload();
    xtee::SetSetting("OEM_ese_ifs_cmd", 1);
    Bytes atr = Atr(21, 0x20, 0, 0xFE);
    atr[15] = static_cast<uint8_t>(c.extended >> 8);
    atr[16] = static_cast<uint8_t>(c.extended);
    atr[18] = 0x08;
    LoadWithAtr(atr);
    Bytes answer = c.answer;
    // Replaces the responder from LoadWithAtr, which leaves an IFS request (0xC1) unanswered. The
    // ATR must still be served, since Open reads it again.
    ese_.responder = [atr, answer](FakeEse& ese, const Bytes& block) {
      if (block[1] == 0xC4) ese.Queue(Frame(0xE4, atr));
      if (block[1] == 0xC1) ese.Queue(Frame(0xE1, answer));
    };
    TesslObj obj{};
    ASSERT_EQ(Open(&obj), c.open) << c.extended;
    if (c.open != ESE_OK) continue;
    const Bytes& request = ese_.written.back();
    // The request carries the ATR's own value, 1000 in the second case. What is kept is capped at
    // 765: the 772-byte block buffer less a 5-byte prologue and a 2-byte CRC.
    EXPECT_EQ(Bytes(request.begin() + 1, request.begin() + 5),
              (Bytes{0xC1, 0x02, static_cast<uint8_t>(c.extended >> 8),
                     static_cast<uint8_t>(c.extended)}));
    EXPECT_EQ(Property(obj, 11), c.ifsc);
    EXPECT_EQ(Property(obj, 12), c.ifsc);
    EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
  }
}

TEST_F(AtrTest, FullAtrSwitchesToCrcAndItsIfs) {
  LoadWithAtr(Atr(21, 0x20, 1, 0x80));
  // The first ATR read at load chose the CRC; the next session starts from LRC again and reads
  // the ATR afresh, so the element's blocks after it carry a CRC.
  ese_.responder = [](FakeEse& ese, const Bytes& block) {
    if (block[1] == 0xC4) {
      // This answer still has an LRC, because the session has not yet seen the ATR that selects
      // the CRC.
      ese.Queue(Frame(0xE4, Atr(21, 0x20, 1, 0x80)));
    } else if ((block[1] & 0x80) == 0) {
      ese.Queue(ese.IBlock({0x90, 0x00}, true));
    }
  };
  TesslObj obj{};
  ASSERT_EQ(Open(&obj), ESE_OK);
  EXPECT_EQ(Property(obj, 2), 2000000u);
  EXPECT_EQ(Property(obj, 11), 0x80u);
  EXPECT_EQ(Property(obj, 12), 0x80u);
  EXPECT_EQ(Property(obj, 9), 1000u);
  EXPECT_EQ(SendApdu(obj, {0x80, 0xCA, 0x00, 0x00}), 0u);
  const Bytes& sent = ese_.written.back();
  ASSERT_EQ(sent.size(), 3u + 4 + 2);
  // The CRC covers PCB, length and the four data bytes, not the NAD, and is sent low byte first.
  uint16_t crc = Teq1ComputeCrc16(sent.data() + 1, 6);
  EXPECT_EQ(sent[7], crc & 0xFF);
  EXPECT_EQ(sent[8], crc >> 8);
  uint8_t response[16];
  uint32_t result = 1;
  EXPECT_EQ(Invoke(obj, 5, {{response, sizeof(response)}, {&result, 4}}, 0x20), ESE_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(response[0], 0x90);
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
}

class FrameReaderTest : public SeAccessTaTest {
 protected:
  // Op 2: one frame; returns the status and the frame.
  int32_t ReadFrame(Bytes* frame, size_t capacity = 772) {
    TesslObj obj{};
    EXPECT_EQ(Open(&obj), ESE_OK);
    frame->assign(capacity, 0);
    TesslArg arg{frame->data(), frame->size()};
    int32_t status = obj.invoke(obj.ctx, 2, &arg, 0x10);
    // Op 2 writes the frame's length back into the argument; after a timeout it is 0 and the frame
    // ends up empty.
    frame->resize(arg.size);
    EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
    return status;
  }
};

TEST_F(FrameReaderTest, StartByteForms) {
  Load();
  Bytes frame;
  Bytes block = Frame(0x00, {0x90, 0x00});
  // Idle bytes ahead of the NAD are skipped and do not appear in the returned frame.
  ese_.Queue({0x00, 0x00, 0xFF});
  ese_.Queue(block);
  EXPECT_EQ(ReadFrame(&frame), ESE_OK);
  EXPECT_EQ(frame, block);

  // With the response NAD set to 0x5A, 00 5A starts a frame at the 5A.
  TesslObj obj{};
  ASSERT_EQ(Open(&obj), ESE_OK);
  // The override lasts only until the last session closes, so the read happens with this object
  // still open.
  uint32_t set[2] = {5, 0x5A};
  ASSERT_EQ(Invoke(obj, 8, {{set, 8}}, 0x01), ESE_OK);
  Bytes other = Frame(0x40, {0x61, 0x10}, false, 0x5A);
  ese_.Queue({0x00});
  ese_.Queue(other);
  Bytes buffer(64);
  TesslArg arg{buffer.data(), buffer.size()};
  EXPECT_EQ(obj.invoke(obj.ctx, 2, &arg, 0x10), ESE_OK);
  buffer.resize(arg.size);
  EXPECT_EQ(buffer, other);
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
}

TEST_F(FrameReaderTest, IdleUntilThePollLimit) {
  Load();
  // Idle bytes do not start a frame, so the read ends at the poll limit, 50 ms on the virtual
  // clock. The bound of 60 leaves room for the open and release inside ReadFrame.
  for (int i = 0; i < 2000; ++i) ese_.Queue({0x00, 0xFF});
  Bytes frame;
  uint64_t start = xtee_uptime_ms();
  EXPECT_EQ(ReadFrame(&frame), ESE_TIMEOUT);
  EXPECT_TRUE(frame.empty());
  uint64_t spent = xtee_uptime_ms() - start;
  EXPECT_GE(spent, 50u);
  EXPECT_LT(spent, 60u);
}

TEST_F(FrameReaderTest, BadFrames) {
  Load();
  Bytes frame;
  // 300 bytes announced with IFSD 254: refused before the INF is read.
  ese_.Queue({0xA5, 0x00, 0xFF, 0x01, 0x2C, 0x11, 0x22});
  EXPECT_EQ(ReadFrame(&frame), ESE_INVALID_FRAME);
  // 0x012C is 300, more than 254. NAD, PCB and the three length bytes were taken, and the two data
  // bytes are still queued.
  EXPECT_EQ(ese_.rx.size(), 2u);
  ese_.rx.clear();
  // An empty I-block.
  ese_.Queue({0xA5, 0x00, 0x00, 0x00});
  // The LRC of this block is right, 00 xor 00, so it is the missing data that gets it refused.
  EXPECT_EQ(ReadFrame(&frame), ESE_INVALID_FRAME);
  ese_.rx.clear();
  // A frame larger than the caller's buffer.
  ese_.Queue(Frame(0x00, Bytes(10, 0x33)));
  EXPECT_EQ(ReadFrame(&frame, 8), ESE_BUFFER_TOO_SMALL);
  ese_.rx.clear();
  // A bad start byte with a recovery delay is an invalid frame.
  xtee::SetSetting("OEM_ese_timers", 0x132658 | (2u << 28));
  EseTaUnload();
  Load();
  ese_.Queue({0x12, 0x34});
  EXPECT_EQ(ReadFrame(&frame), ESE_INVALID_FRAME);
}

TEST(Teq1Edc, LrcAndCrc) {
  const uint8_t block[] = {0x5A, 0x00, 0x01, 0xAA};
  // From offset 1, 00 xor 01 xor AA is AB. An offset at the end of the block covers nothing and
  // gives 0.
  EXPECT_EQ(Teq1ComputeLrc(block, sizeof(block), 1), 0xAB);
  EXPECT_EQ(Teq1ComputeLrc(block, 1, 1), 0x00);
  const char* check = "123456789";
  // 0x906E is the well-known check value of CRC-16/X-25 for these nine digits.
  EXPECT_EQ(Teq1ComputeCrc16(reinterpret_cast<const uint8_t*>(check), 9), 0x906E);
}

class Teq1Test : public SeAccessTaTest {
 protected:
  void SetUp() override { SeAccessTaTest::SetUp(); }
  TesslObj OpenLoaded() {
    Load();
    ese_.responder = AnswerApdus;
    TesslObj obj{};
    EXPECT_EQ(Open(&obj), ESE_OK);
    return obj;
  }
};

TEST_F(Teq1Test, SequenceBitsAlternate) {
  TesslObj obj = OpenLoaded();
  uint8_t response[32];
  size_t got = 0;
  auto* ctx = static_cast<CESEServiceContext*>(obj.ctx);
  const uint8_t apdu[] = {0x00, 0xA4, 0x04, 0x00};
  EXPECT_EQ(ESEService_transceive(ctx, 0, apdu, 4, response, sizeof(response), &got), ESE_OK);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(ESEService_transceive(ctx, 0, apdu, 4, response, sizeof(response), &got), ESE_OK);
  ASSERT_EQ(ese_.written.size(), 2u);
  EXPECT_EQ(ese_.written[0], (Bytes{0x5A, 0x00, 0x04, 0x00, 0xA4, 0x04, 0x00, 0xA4}));
  // Bit 0x40 is N(S). The first exchange used 0 and was completed, so the second command goes out
  // with 1.
  EXPECT_EQ(ese_.written[1][1], 0x40);
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
}

TEST_F(Teq1Test, ChainedCommand) {
  TesslObj obj = OpenLoaded();
  Bytes apdu(600);
  for (size_t i = 0; i < apdu.size(); ++i) apdu[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(SendApdu(obj, apdu), 0u);
  ASSERT_EQ(ese_.written.size(), 3u);
  // 600 bytes go out as 254 + 254 + 92. Bit 0x20 marks that more follows and bit 0x40 alternates,
  // which gives PCBs 0x20, 0x60 and 0x00.
  EXPECT_EQ(ese_.written[0][1], 0x20);
  EXPECT_EQ(ese_.written[0][2], 254);
  EXPECT_EQ(ese_.written[1][1], 0x60);
  EXPECT_EQ(ese_.written[1][2], 254);
  EXPECT_EQ(ese_.written[2][1], 0x00);
  EXPECT_EQ(ese_.written[2][2], 92);
  Bytes joined;
  for (const Bytes& b : ese_.written) joined.insert(joined.end(), b.begin() + 3, b.end() - 1);
  EXPECT_EQ(joined, apdu);
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
}

TEST_F(Teq1Test, ExtendedLengthAndTheBlockBufferCap) {
  xtee::SetSetting("OEM_ese_spi_ifsc", 512);
  TesslObj obj = OpenLoaded();
  EXPECT_EQ(SendApdu(obj, Bytes(300, 0x42)), 0u);
  ASSERT_EQ(ese_.written.size(), 1u);
  // Above 254 bytes the length takes three bytes, FF and then the value: 300 is 01 2C.
  EXPECT_EQ(Bytes(ese_.written[0].begin() + 2, ese_.written[0].begin() + 5),
            (Bytes{0xFF, 0x01, 0x2C}));
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);

  // An IFSC beyond the block buffer: the command is chained in blocks that fit.
  xtee::SetSetting("OEM_ese_spi_ifsc", 1000);
  EseTaUnload();
  obj = OpenLoaded();
  EXPECT_EQ(Property(obj, 11), 765u);
  EXPECT_EQ(SendApdu(obj, Bytes(900, 0x42)), 0u);
  ASSERT_EQ(ese_.written.size(), 2u);
  // With an LRC the full block is 771 bytes, within the 772 of the buffer. The remaining 135 bytes
  // fit the short length form again.
  EXPECT_EQ(ese_.written[0].size(), 5u + 765 + 1);
  EXPECT_EQ(ese_.written[1].size(), 3u + 135 + 1);
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
}

TEST_F(Teq1Test, WtxBudget) {
  TesslObj obj = OpenLoaded();
  int requests = 0;
  ese_.responder = [&requests](FakeEse& ese, const Bytes& block) {
    // An I-block or a WTX response (0xE3) brings another request for time with multiplier 1, up to
    // 31 of them.
    if ((block[1] & 0x80) == 0 || block[1] == 0xE3) {
      if (requests < 31) {
        ++requests;
        ese.Queue(Frame(0xC3, {0x01}));
      }
    }
  };
  auto* ctx = static_cast<CESEServiceContext*>(obj.ctx);
  const uint8_t apdu[] = {0x00, 0xA4, 0x04, 0x00};
  uint8_t response[32];
  size_t got = 0;
  uint64_t start = xtee_uptime_ms();
  EXPECT_EQ(ESEService_transceive(ctx, 0, apdu, 4, response, sizeof(response), &got), ESE_TIMEOUT);
  EXPECT_EQ(requests, 31);
  uint64_t spent = xtee_uptime_ms() - start;
  // 30 requests are granted at 1624 ms each, 48720 ms together; the 31st exceeds the budget and
  // ends the exchange without another full wait.
  EXPECT_GE(spent, 30u * 1624);
  EXPECT_LT(spent, 31u * 1624);
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
}

TEST_F(AtrTest, WtxMultiplierForOldVendorsAndTheWaitCap) {
  LoadWithAtr(Atr(21, 0x11, 0, 0xFE));
  TesslObj obj{};
  ASSERT_EQ(Open(&obj), ESE_OK);
  ese_.written.clear();
  bool asked = false;
  ese_.responder = [&asked](FakeEse& ese, const Bytes& block) {
    if ((block[1] & 0x80) == 0 && !asked) {
      asked = true;
      ese.Queue(Frame(0xC3, {0x05}));
    } else if (block[1] == 0xE3) {
      ese.Queue(ese.IBlock({0x90, 0x00}));
    }
  };
  EXPECT_EQ(SendApdu(obj, {0x00, 0xB0, 0x00, 0x00}), 0u);
  // Op 5 leaves the WTX to its caller: the request's multiplier comes back with 19, and the
  // element has been answered with multiplier 1.
  uint8_t response[8];
  uint32_t result = 1;
  TesslArg args[2] = {{response, sizeof(response)}, {&result, 4}};
  EXPECT_EQ(obj.invoke(obj.ctx, 5, args, 0x20), ESE_OK);
  EXPECT_EQ(result, static_cast<uint32_t>(ESE_WTX_REQUEST));
  EXPECT_EQ(args[0].size, 1u);
  EXPECT_EQ(response[0], 0x05);
  ASSERT_EQ(ese_.written.size(), 2u);
  EXPECT_EQ(ese_.written[1], (Bytes{0x5A, 0xE3, 0x01, 0x01, 0xE3}));
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
  ese_.rx.clear();

  // A block waiting time of 65 s and a multiplier of 255: each wait stops at 60 s.
  EseTaUnload();
  LoadWithAtr(Atr(21, 0x20, 0, 0xFE, 65000));
  ASSERT_EQ(Open(&obj), ESE_OK);
  asked = false;
  // Installed after Open, since it does not answer the ATR request that opening sends.
  ese_.responder = [&asked](FakeEse& ese, const Bytes& block) {
    if ((block[1] & 0x80) == 0 && !asked) {
      asked = true;
      ese.Queue(Frame(0xC3, {0xFF}));
    } else if (block[1] == 0xE3) {
      ese.Queue(ese.IBlock({0x90, 0x00}));
    }
  };
  auto* ctx = static_cast<CESEServiceContext*>(obj.ctx);
  const uint8_t apdu[] = {0x00, 0xB0, 0x00, 0x00};
  size_t got = 0;
  uint64_t start = xtee_uptime_ms();
  EXPECT_EQ(ESEService_transceive(ctx, 0, apdu, 4, response, sizeof(response), &got), ESE_OK);
  uint64_t spent = xtee_uptime_ms() - start;
  // 65000 ms times 255 would be more than four and a half hours; the cap cuts this one wait to
  // 60000 ms. Unlike op 5, ESEService_transceive handles the WTX itself and returns the data that
  // follows.
  EXPECT_GE(spent, 60000u);
  EXPECT_LT(spent, 61000u);
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
}

TEST_F(Teq1Test, ResynchResendsTheLastIBlock) {
  TesslObj obj = OpenLoaded();
  auto* ctx = static_cast<CESEServiceContext*>(obj.ctx);
  const uint8_t apdu[] = {0x00, 0xA4, 0x04, 0x00};
  uint8_t response[8];
  size_t got = 0;
  // A first exchange moves N(S) to 1, so the R-block with N(R) 0 below does not match it.
  ASSERT_EQ(ESEService_transceive(ctx, 0, apdu, 4, response, sizeof(response), &got), ESE_OK);
  int i_blocks = 0;
  ese_.responder = [&i_blocks](FakeEse& ese, const Bytes& block) {
    if (block[1] == 0xC0) {
      ese.Queue(Frame(0xE0, {}));
    } else if ((block[1] & 0x80) == 0 && i_blocks++ == 0) {
      ese.Queue(Frame(0x82, {}));  // other error, N(R) 0: out of step with N(S) 1
    } else if ((block[1] & 0x80) == 0) {
      ese.Queue(ese.IBlock({0x90, 0x00}));
    }
  };
  ese_.written.clear();
  ASSERT_EQ(ESEService_transceive(ctx, 0, apdu, 4, response, sizeof(response), &got), ESE_OK);
  ASSERT_EQ(ese_.written.size(), 3u);
  EXPECT_EQ(ese_.written[0][1], 0x40);
  EXPECT_EQ(ese_.written[1][1], 0xC0);
  EXPECT_EQ(ese_.written[2][1], 0x00);  // the same command, N(S) 0 after the resynch
  EXPECT_EQ(Bytes(ese_.written[2].begin() + 3, ese_.written[2].end() - 1), Bytes(apdu, apdu + 4));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
}

TEST_F(Teq1Test, BadEdcIsNackedThenFails) {
  TesslObj obj = OpenLoaded();
  ese_.responder = [](FakeEse& ese, const Bytes& block) {
    Bytes bad = Frame(0x00, {0x90, 0x00});
    bad.back() ^= 0x01;
    // The mask drops the N(R) bit 0x10, so 0x81 and 0x91 both count as a request to repeat. The
    // repeated block is just as bad, so the retries run out after one I-block and three R-blocks.
    if ((block[1] & 0x80) == 0 || (block[1] & 0xEF) == 0x81) ese.Queue(bad);
  };
  auto* ctx = static_cast<CESEServiceContext*>(obj.ctx);
  const uint8_t apdu[] = {0x00, 0xB0, 0x00, 0x00};
  uint8_t response[8];
  size_t got = 0;
  EXPECT_EQ(ESEService_transceive(ctx, 0, apdu, 4, response, sizeof(response), &got),
            ESE_INVALID_FRAME);
  // Three R-blocks with an EDC error asked for the block again.
  ASSERT_EQ(ese_.written.size(), 4u);
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(ese_.written[i][1] & 0xEF, 0x81);
  EXPECT_EQ(Invoke(obj, 0xFFFF, {}, 0), ESE_OK);
}

TEST_F(SeAccessTaTest, StrongBoxGate) {
  // A failed root of trust keeps every session closed.
  strongbox_.rot_state = 4;
  Load();
  TesslObj obj{};
  EXPECT_EQ(Open(&obj), ESE_EMPTY_OR_REFUSED);
  EXPECT_EQ(ese_.opens, 0);
  // A StrongBox service that cannot answer keeps it closed too.
  EseTaUnload();
  // State 3 alone would let the session open, so the refusal here comes from the failing service.
  strongbox_.rot_state = 3;
  strongbox_.fail = true;
  Load();
  EXPECT_EQ(Open(&obj), ESE_EMPTY_OR_REFUSED);
  EXPECT_EQ(ese_.opens, 0);
  // Established at load: no APDU is sent.
  EseTaUnload();
  strongbox_.fail = false;
  // Calls tz_app_init directly, because Load would clear the frames that the next check looks for.
  tz_app_init();
  EXPECT_TRUE(ese_.written.empty());
  EXPECT_EQ(gIsTransmitAllowed, 1);
}

TEST_F(SeAccessTaTest, TraceFollowsTheVerboseBit) {
  se_test::LogCapture log;
  Load();
  EXPECT_TRUE(log.Contains("+tz_app_init current_xtee_log_mask=0x00"));
  // Bit 0 of the mask is the trace level; feature bit 0x100 switches it on at load, and without
  // that bit it is off.
  EXPECT_EQ(xtee_log_get_mask() & 1u, 0u);
  EseTaUnload();
  xtee::SetSetting("OEM_ese_feature_mask", 0x100);
  Load();
  EXPECT_EQ(xtee_log_get_mask() & 1u, 1u);
}

TEST(LogHex, LinesOf35Bytes) {
  xtee::Reset();
  xtee_log_set_mask(1);
  se_test::LogCapture log;
  Bytes data(40, 0xAB);
  LogHexBuffer(data.data(), data.size(), "TEETX");
  ASSERT_EQ(log.lines.size(), 2u);
  std::string first;
  for (int i = 0; i < 35; ++i) first += "AB";
  // The first line carries the total length in three digits. 40 bytes break into 35 and 5, and the
  // continuation line has its own marker in place of the length.
  EXPECT_EQ(log.lines[0].second, " TEETX: [040>" + first);
  EXPECT_EQ(log.lines[1].second, " TEETX: <...]ABABABABAB");
  xtee::Reset();
}

}  // namespace
