// Several client trusted applications on one element, with access control
// on: each confined to its own logical channels, selections and answers.
// The element is the simulated card (channels, SELECT, echo applets) behind
// the bus; the clients open objects with their own credentials, as the TEE
// opens them for its registered client applications.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/clock.h"
#include "se_access_ta.h"
#include "testing/fake_ese.h"
#include "xtee/xtee.h"

namespace {

using se_test::Bytes;

Bytes Tlv(uint8_t tag, const Bytes& value) {
  Bytes out = {tag, static_cast<uint8_t>(value.size())};
  out.insert(out.end(), value.begin(), value.end());
  return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Rule(const Bytes& aid, const Bytes& app) {
  return Tlv(0xE2,
             Cat({Tlv(0xE1, Cat({Tlv(0x4F, aid), Tlv(0xC1, app)})), Tlv(0xE3, Tlv(0xD0, {0x01}))}));
}
Bytes Hex(const std::string& text) {
  Bytes out;
  ese_sim::ParseHex(text, &out);
  return out;
}

const Bytes kOwner = Hex("112233445566778899AABBCCDDEEFF00");
const Bytes kOther = Hex("5E7C1E00000000000000000000000001");
const Bytes kThird = Bytes(16, 0x33);
const Bytes kOpenApplet = Hex("A0000000010101");
const Bytes kReserved = Hex("A0000000020202");

Bytes AppId(const Bytes& uuid) {
  Bytes id = uuid;
  id.resize(20, 0);
  return id;
}

// A0000000020202 is the owner's alone; A0000000010101 and every other applet
// are anybody's.
Bytes BoardRules() {
  return Cat({Rule(kOpenApplet, {}), Rule(kReserved, AppId(kOwner)), Rule({}, {})});
}

Bytes Select(uint8_t cla, const Bytes& aid) {
  Bytes apdu = Cat({{cla, 0xA4, 0x04, 0x00, static_cast<uint8_t>(aid.size())}, aid, {0x00}});
  return apdu;
}

struct Answer {
  uint32_t result = 0xFFFFFFFF;
  Bytes data;
  bool operator==(const Answer& other) const {
    return result == other.result && data == other.data;
  }
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << "result " << a.result << " answer " << testing::PrintToString(a.data);
}

class ClientIsolationTest : public testing::Test {
 protected:
  void TearDown() override {
    ReleaseAll();
    EseTaUnload();
    xtee::Reset();
  }

  // A fresh TEE and element with the board's settings: access control on.
  void Boot(ese_sim::Options options = {}) {
    ReleaseAll();
    EseTaUnload();
    xtee::Reset();
    hostsim::VirtualClock::Get().Reset();
    xtee::SetLogSink([](uint32_t, const char*, void*) {}, nullptr);
    xtee::SetSetting("OEM_ese_feature_mask", 1);
    xtee::SetSetting("OEM_ese_interface_reset_cmd", 0xC4);
    xtee::SetSetting("OEM_ese_get_atr_cmd", 1);
    xtee::SetSetting("OEM_ese_end_pdu_session_cmd", 0xC5);
    xtee::RegisterService(kStrongBoxClassId, strongbox_.Object());
    options.crc = true;
    options.rules = BoardRules();
    options.applets = {kOpenApplet, kReserved};
    bus_ = std::make_unique<se_test::CardBus>(options);
    xtee::AttachSpiBus(bus_.get());
    tz_app_init();
  }

  TesslObj Open(const Bytes& uuid) {
    TesslObj obj{};
    EXPECT_EQ(tz_module_open(255, xtee::MakeCredentials(uuid.data(), uuid.size()), &obj), ESE_OK);
    if (obj.ctx != nullptr) open_.push_back(obj);
    return obj;
  }
  int32_t Release(TesslObj obj) {
    open_.erase(std::remove_if(open_.begin(), open_.end(),
                               [&](const TesslObj& o) { return o.ctx == obj.ctx; }),
                open_.end());
    return obj.invoke(obj.ctx, TESSL_OP_RELEASE, nullptr, 0);
  }
  void ReleaseAll() {
    while (!open_.empty()) EXPECT_EQ(Release(open_.back()), ESE_OK);
  }

  // Op 4: the result word.
  static uint32_t Send(TesslObj obj, const Bytes& data, uint8_t type = 0) {
    Bytes copy = data;
    uint32_t result = 0xFFFFFFFF;
    TesslArg args[3] = {{&type, 1}, {copy.data(), copy.size()}, {&result, 4}};
    EXPECT_EQ(obj.invoke(obj.ctx, 4, args, 0x12), ESE_OK);
    return result;
  }
  // Op 5 once: its result word and what it handed over.
  static Answer ReceiveOnce(TesslObj obj) {
    uint8_t buffer[765];
    Answer a;
    TesslArg args[2] = {{buffer, sizeof(buffer)}, {&a.result, 4}};
    EXPECT_EQ(obj.invoke(obj.ctx, 5, args, 0x20), ESE_OK);
    a.data.assign(buffer, buffer + args[0].size);
    return a;
  }
  // Op 5 until the element has answered (WTX requests are the caller's).
  static Answer Receive(TesslObj obj) {
    Answer a = ReceiveOnce(obj);
    for (int i = 0; i < 8 && a.result == ESE_WTX_REQUEST; ++i) a = ReceiveOnce(obj);
    return a;
  }
  static Answer Exchange(TesslObj obj, const Bytes& apdu) {
    Answer a;
    a.result = Send(obj, apdu);
    if (a.result == 0) a = Receive(obj);
    return a;
  }
  static Answer Ok(const std::string& hex) { return Answer{0, Hex(hex)}; }

  // The owner selects its applet on the basic channel and on channel 1 and
  // the open applet on channel 2; the other client opens channel 3 and
  // selects the open applet there; the third client only opens an object.
  void Establish() {
    owner_ = Open(kOwner);
    other_ = Open(kOther);
    third_ = Open(kThird);
    ASSERT_EQ(Exchange(owner_, Select(0x00, kReserved)), Ok("9000"));
    ASSERT_EQ(Exchange(owner_, Hex("0070000001")), Ok("019000"));
    ASSERT_EQ(Exchange(owner_, Select(0x01, kReserved)), Ok("9000"));
    ASSERT_EQ(Exchange(owner_, Hex("0070000001")), Ok("029000"));
    ASSERT_EQ(Exchange(owner_, Select(0x02, kOpenApplet)), Ok("9000"));
    ASSERT_EQ(Exchange(other_, Hex("0070000001")), Ok("039000"));
    ASSERT_EQ(Exchange(other_, Select(0x03, kOpenApplet)), Ok("9000"));
  }

  // The owner's session goes on: each of its channels answers.
  void ExpectOwnerUnharmed() {
    EXPECT_EQ(Exchange(owner_, Hex("00B0000002AB01")), Ok("AB019000"));
    EXPECT_EQ(Exchange(owner_, Hex("01B0000003C0FFEE")), Ok("C0FFEE9000"));
    EXPECT_EQ(Exchange(owner_, Hex("02B0000001AB")), Ok("AB9000"));
  }

  se_test::FakeStrongBox strongbox_;
  std::unique_ptr<se_test::CardBus> bus_;
  TesslObj owner_{}, other_{}, third_{};
  std::vector<TesslObj> open_;
};

// Each attack is refused with its result before anything reaches the
// element, and the owner's channels keep their applets.
TEST_F(ClientIsolationTest, AttacksOnAnotherContextsChannelsAreRefused) {
  constexpr uint32_t kDenied = ESE_ACCESS_DENIED;
  enum Who { kOtherClient, kThirdClient };
  struct Row {
    const char* what;
    Who who;
    Bytes data;
    uint8_t type;
  } rows[] = {
      // The third client has no selection of its own.
      {"basic channel, no selection", kThirdClient, Hex("00B0000003C0FFEE"), 0},
      {"channel 1, no selection", kThirdClient, Hex("01B0000003C0FFEE"), 0},
      {"channel 2, no selection", kThirdClient, Hex("02B0000001AB"), 0},
      {"channel 3, no selection", kThirdClient, Hex("03B0000001AB"), 0},
      {"channel 4 by the further class", kThirdClient, Hex("40B0000001AB"), 0},
      {"class FF", kThirdClient, Hex("FFB0000001AB"), 0},
      // The other client has the open applet selected on its channel 3.
      {"basic channel, own selection", kOtherClient, Hex("00B0000003C0FFEE"), 0},
      {"channel 1, own selection", kOtherClient, Hex("01B0000003C0FFEE"), 0},
      {"channel 2, own selection", kOtherClient, Hex("02B0000001AB"), 0},
      {"proprietary class on channel 1", kOtherClient, Hex("81B0000001AB"), 0},
      {"SELECT of an open applet on the owner's channel 1", kOtherClient, Select(0x01, kOpenApplet),
       0},
      {"SELECT on the owner's basic channel", kOtherClient, Select(0x00, kOpenApplet), 0},
      {"extended-Lc SELECT of the reserved applet", kOtherClient,
       Cat({Hex("03A40400000007"), kReserved}), 0},
      {"extended-Lc SELECT of the reserved applet with Le", kOtherClient,
       Cat({Hex("03A40400000007"), kReserved, Hex("0000")}), 0},
      {"SELECT, short Lc past the data", kOtherClient, Cat({Hex("03A4040009"), kReserved}), 0},
      {"SELECT, extended Lc past the data", kOtherClient, Cat({Hex("03A40400000009"), kReserved}),
       0},
      {"SELECT, bytes after Le", kOtherClient, Cat({Hex("03A4040007"), kReserved, Hex("000000")}),
       0},
      {"SELECT with no AID", kOtherClient, Hex("03A4040000"), 0},
      {"SELECT of the next occurrence", kOtherClient, Cat({Hex("03A4040205"), Hex("A000000002")}),
       0},
      // The element would join the two parts into the reserved AID.
      {"chained SELECT of the reserved AID's first part", kOtherClient, Hex("13A4040005A000000002"),
       0},
      {"MANAGE CHANNEL close of channel 1 from the basic channel", kOtherClient, Hex("0070800100"),
       0},
      {"MANAGE CHANNEL close on channel 1 itself", kOtherClient, Hex("01708000"), 0},
      {"MANAGE CHANNEL close of the other client's channel 3", kThirdClient, Hex("00708003"), 0},
      {"MANAGE CHANNEL open from the owner's channel 1", kOtherClient, Hex("0170000001"), 0},
      {"end of the element's session", kThirdClient, {0xC5}, 0xC0},
      {"hard reset", kOtherClient, {0xC6}, 0xC0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Boot();
    ASSERT_NO_FATAL_FAILURE(Establish());
    const int before = bus_->commands;
    TesslObj attacker = row.who == kOtherClient ? other_ : third_;
    EXPECT_EQ(Send(attacker, row.data, row.type), kDenied);
    EXPECT_EQ(bus_->commands, before);
    // Nothing is pending for the attacker, and the owner's channels answer.
    EXPECT_EQ(ReceiveOnce(attacker), (Answer{ESE_NOT_ALLOWED, {}}));
    ExpectOwnerUnharmed();
  }
}

// The answer of op 5 is its sender's: another context reading meanwhile gets
// 14 and nothing, and neither it nor anyone else sends until the answer is
// read; also while the element asks for more time, and when the owner's
// block reached the element broken and has to be sent again.
TEST_F(ClientIsolationTest, AnAnswerGoesOnlyToItsSender) {
  const Answer kNothing{ESE_NOT_ALLOWED, {}};
  struct Row {
    const char* what;
    uint32_t wtx_requests;
    bool spoil;
  } rows[] = {
      {"answer ready", 0, false},
      {"while the element asks for more time", 2, false},
      {"before the broken block is sent again", 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ese_sim::Options options;
    options.faults.wtx_requests = row.wtx_requests;
    options.faults.wtx_ins = 0xB0;
    Boot(options);
    ASSERT_NO_FATAL_FAILURE(Establish());
    bus_->spoil_next_write = row.spoil;
    ASSERT_EQ(Send(owner_, Hex("01B0000003C0FFEE")), 0u);
    if (row.wtx_requests > 0) {
      EXPECT_EQ(ReceiveOnce(owner_).result, static_cast<uint32_t>(ESE_WTX_REQUEST));
    }
    for (TesslObj attacker : {other_, third_}) {
      EXPECT_EQ(ReceiveOnce(attacker), kNothing);
      const int before = bus_->commands;
      EXPECT_EQ(Send(attacker, Hex("03B0000001AB")), static_cast<uint32_t>(ESE_NOT_ALLOWED));
      EXPECT_EQ(bus_->commands, before);
    }
    EXPECT_EQ(Receive(owner_), Ok("C0FFEE9000"));
    // Read once: nobody reads it again.
    EXPECT_EQ(ReceiveOnce(other_), kNothing);
    EXPECT_EQ(ReceiveOnce(owner_), kNothing);
    EXPECT_EQ(Exchange(other_, Hex("03B0000001AB")), Ok("AB9000"));
    ExpectOwnerUnharmed();
  }
}

// When the owner's command reaches the element broken, and so does the
// element's call for it again, the element repeats its last block: the
// other client's answer. It is no answer to the owner's command.
TEST_F(ClientIsolationTest, ARepeatedBlockIsNotAnAnswer) {
  Boot();
  ASSERT_NO_FATAL_FAILURE(Establish());
  ASSERT_EQ(Exchange(other_, Hex("03B00000030B0B0B")), Ok("0B0B0B9000"));
  bus_->spoil_next_write = true;
  bus_->spoil_read_in = 3;  // the start of the element's R-block, its length, then its EDC
  ASSERT_EQ(Send(owner_, Hex("01B0000003C0FFEE")), 0u);
  EXPECT_EQ(Receive(owner_), Ok("C0FFEE9000"));
  ExpectOwnerUnharmed();
  EXPECT_EQ(Exchange(other_, Hex("03B0000001AB")), Ok("AB9000"));
}

// A context that goes away takes its channels and its answer with it: its
// channels are closed on the element (so they can be opened again), and an
// answer it never read reaches nobody.
TEST_F(ClientIsolationTest, AContextClosingClosesItsChannelsAndDropsItsAnswer) {
  Boot();
  ASSERT_NO_FATAL_FAILURE(Establish());
  // Every channel is taken.
  EXPECT_EQ(Exchange(third_, Hex("0070000001")), Ok("6A81"));
  ASSERT_EQ(Send(other_, Hex("03B00000020B0B")), 0u);
  EXPECT_EQ(Release(other_), ESE_OK);
  EXPECT_EQ(EseClientChannelOwner(3), nullptr);
  ExpectOwnerUnharmed();
  // Channel 3 is free on the element again, and the third client's.
  EXPECT_EQ(Exchange(third_, Hex("0070000001")), Ok("039000"));
  EXPECT_EQ(Exchange(third_, Hex("03B0000001AB")).result, static_cast<uint32_t>(ESE_ACCESS_DENIED));
  EXPECT_EQ(Exchange(third_, Select(0x03, kOpenApplet)), Ok("9000"));
  EXPECT_EQ(Exchange(third_, Hex("03B0000001AB")), Ok("AB9000"));
  // The owner closes its own channel 2: it is no longer the owner's.
  EXPECT_EQ(Exchange(owner_, Hex("0070800200")), Ok("9000"));
  EXPECT_EQ(Exchange(owner_, Hex("02B0000001AB")).result, static_cast<uint32_t>(ESE_ACCESS_DENIED));
  // The owner going frees the basic channel: the next client to select there
  // holds it, and the reserved applet is not left to it.
  EXPECT_EQ(Release(owner_), ESE_OK);
  EXPECT_EQ(EseClientChannelOwner(1), nullptr);
  EXPECT_EQ(Exchange(third_, Hex("00B0000001AB")).result, static_cast<uint32_t>(ESE_ACCESS_DENIED));
  EXPECT_EQ(Exchange(third_, Select(0x00, kReserved)).result,
            static_cast<uint32_t>(ESE_ACCESS_DENIED));
  EXPECT_EQ(Exchange(third_, Select(0x00, kOpenApplet)), Ok("9000"));
  EXPECT_EQ(Exchange(third_, Hex("00B0000001AB")), Ok("AB9000"));
  EXPECT_EQ(Release(third_), ESE_OK);
}

// A selection the element refuses leaves the channel with no applet to use.
TEST_F(ClientIsolationTest, OnlyASelectionTheElementTookCounts) {
  Boot();
  ASSERT_NO_FATAL_FAILURE(Establish());
  // An AID the rules allow but the element does not have.
  EXPECT_EQ(Exchange(other_, Select(0x03, Hex("A0000000030303"))), Ok("6A82"));
  EXPECT_EQ(Exchange(other_, Hex("03B0000001AB")).result, static_cast<uint32_t>(ESE_ACCESS_DENIED));
  // The extended form, read whole, selects as the short one does.
  EXPECT_EQ(Exchange(other_, Cat({Hex("03A40400000007"), kOpenApplet})), Ok("9000"));
  EXPECT_EQ(Exchange(other_, Hex("03B0000001AB")), Ok("AB9000"));
  EXPECT_EQ(Exchange(owner_, Cat({Hex("01A40400000007"), kReserved, Hex("0000")})), Ok("9000"));
  ExpectOwnerUnharmed();
}

// The OS-update lock is its holder's until it drops it or goes.
TEST_F(ClientIsolationTest, TheOsUpdateLockIsItsHoldersAlone) {
  Boot();
  ASSERT_NO_FATAL_FAILURE(Establish());
  uint8_t take = 1, drop = 0;
  TesslArg take_arg{&take, 1}, drop_arg{&drop, 1};
  ASSERT_EQ(owner_.invoke(owner_.ctx, 7, &take_arg, 0x01), ESE_OK);
  EXPECT_EQ(other_.invoke(other_.ctx, 7, &drop_arg, 0x01), ESE_NOT_ALLOWED);
  EXPECT_EQ(third_.invoke(third_.ctx, 7, &take_arg, 0x01), ESE_NOT_ALLOWED);
  EXPECT_EQ(osuUpdateContext, owner_.ctx);
  EXPECT_EQ(Send(other_, Hex("03B0000001AB")), static_cast<uint32_t>(ESE_NOT_ALLOWED));
  ExpectOwnerUnharmed();
  EXPECT_EQ(Release(owner_), ESE_OK);
  EXPECT_EQ(osuUpdateContext, nullptr);
  EXPECT_EQ(Exchange(other_, Hex("03B0000001AB")), Ok("AB9000"));
  EXPECT_EQ(third_.invoke(third_.ctx, 7, &take_arg, 0x01), ESE_OK);
  EXPECT_EQ(third_.invoke(third_.ctx, 7, &drop_arg, 0x01), ESE_OK);
  EXPECT_EQ(osuUpdateContext, nullptr);
}

}  // namespace
