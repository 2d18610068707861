#include <gtest/gtest.h>

#include <cstring>

#include "hostsim/clock.h"
#include "se_access_ta.h"
#include "testing/fake_ese.h"
#include "xtee/xtee.h"

namespace {

using se_test::Bytes;

// TLV helpers for rule fixtures.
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
// REF-AR-DO {REF-DO {AID-REF, DeviceAppID-REF}, AR-DO {APDU-AR}}.
Bytes Rule(const Bytes& aid, const Bytes& app, const Bytes& apdu_ar) {
  return Tlv(
      0xE2, Cat({Tlv(0xE1, Cat({Tlv(0x4F, aid), Tlv(0xC1, app)})), Tlv(0xE3, Tlv(0xD0, apdu_ar))}));
}

const Bytes kClient(16, 0x11);
const Bytes kOther(16, 0x22);
const Bytes kAid = {0xA0, 0x00, 0x00, 0x00, 0x62, 0x03, 0x01};
const Bytes kAid2 = {0xA0, 0x00, 0x00, 0x00, 0x62, 0x03, 0x02};

Bytes AppId(const Bytes& uuid) {
  Bytes id = uuid;
  id.resize(20, 0);
  return id;
}

Bytes Select(const Bytes& aid) {
  Bytes apdu = {0x00, 0xA4, 0x04, 0x00, static_cast<uint8_t>(aid.size())};
  apdu.insert(apdu.end(), aid.begin(), aid.end());
  apdu.push_back(0x00);
  return apdu;
}

class SeacTest : public testing::Test {
 protected:
  void SetUp() override {
    xtee::Reset();
    hostsim::VirtualClock::Get().Reset();
    EseTaUnload();
    xtee::RegisterService(kStrongBoxClassId, strongbox_.Object());
    xtee::AttachSpiBus(&ese_);
    ese_.responder = aram_.Responder();
  }
  void TearDown() override {
    EseTaUnload();
    xtee::Reset();
  }

  void Load(uint32_t feature_mask = 1) {
    xtee::SetSetting("OEM_ese_feature_mask", feature_mask);
    tz_app_init();
  }

  int32_t Open(TesslObj* obj, const Bytes& uuid = kClient) {
    TesslObj cred = xtee::MakeCredentials(uuid.data(), uuid.size());
    return tz_module_open(255, cred, obj);
  }

  static int32_t Decide(TesslObj obj, Bytes aid, Bytes apdu = {}) {
    TesslArg args[2] = {{aid.data(), aid.size()}, {apdu.data(), apdu.size()}};
    return obj.invoke(obj.ctx, 0, args, 0x02);
  }

  static uint32_t SendApdu(TesslObj obj, Bytes apdu) {
    uint8_t type = 0;
    uint32_t result = 0xFFFFFFFF;
    TesslArg args[3] = {{&type, 1}, {apdu.data(), apdu.size()}, {&result, 4}};
    EXPECT_EQ(obj.invoke(obj.ctx, 4, args, 0x12), ESE_OK);
    return result;
  }

  static void Release(TesslObj obj) { EXPECT_EQ(obj.invoke(obj.ctx, 0xFFFF, nullptr, 0), 0); }

  size_t ApdusWith(uint8_t p1, uint8_t p2) const {
    size_t n = 0;
    for (const Bytes& a : aram_.apdus)
      n += a.size() >= 4 && a[1] == 0xCA && a[2] == p1 && a[3] == p2;
    return n;
  }

  se_test::FakeEse ese_;
  se_test::FakeAraM aram_;
  se_test::FakeStrongBox strongbox_;
};

TEST(SeacTlv, TagsAndLengths) {
  struct Case {
    Bytes in;
    bool ok;
    uint32_t tag;
    size_t length;
  } cases[] = {
      {{0x4F, 0x00}, true, 0x4F, 0},
      {{0xDF, 0x20, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}, true, 0xDF20, 8},
      {{0xFF, 0x40, 0x81, 0x01, 0xAA}, true, 0xFF40, 1},
      {{0xE2, 0x82, 0x00, 0x02, 0xAA, 0xBB}, true, 0xE2, 2},
      {{0xE2, 0x85, 0, 0, 0, 0, 1, 0xAA}, false, 0, 0},     // five length bytes
      {{0xE2, 0x82, 0x00}, false, 0, 0},                    // length bytes missing
      {{0xE2, 0x03, 0xAA}, false, 0, 0},                    // value shorter than its length
      {{0x1F}, false, 0, 0},                                // tag cut short
      {{0x1F, 0x81, 0x82, 0x83, 0x84, 0x05}, false, 0, 0},  // tag too long
  };
  for (const Case& c : cases) {
    const uint8_t* pos = c.in.data();
    size_t left = c.in.size();
    uint32_t tag = 0;
    const uint8_t* value = nullptr;
    size_t length = 0;
    bool ok = SEACParseTlv(&pos, &left, &tag, &value, &length);
    EXPECT_EQ(ok, c.ok) << testing::PrintToString(c.in);
    if (ok && c.ok) {
      EXPECT_EQ(tag, c.tag);
      EXPECT_EQ(length, c.length);
      EXPECT_EQ(left, 0u);
      EXPECT_EQ(value == nullptr, length == 0);
    }
  }
}

TEST_F(SeacTest, GenericRuleAllowsEveryAid) {
  aram_.rules = Rule({}, {}, {0x01});
  se_test::LogCapture log;
  Load();
  TesslObj obj{};
  ASSERT_EQ(Open(&obj), ESE_OK);
  xtee_log_set_mask(1);
  EXPECT_EQ(Decide(obj, kAid), ESE_OK);
  EXPECT_EQ(Decide(obj, kAid2), ESE_OK);
  EXPECT_TRUE(log.Contains(
      " SEACSearchRuleFor Found using D-2 - Generic: All DeviceAppIDs with all SE applications"));
  Release(obj);
}

TEST_F(SeacTest, AnotherApplicationsRulesDeny) {
  // B-1 beats D-2; D-1 reserves all applets for the application it names.
  aram_.rules = Cat({Rule(kAid, AppId(kOther), {0x01}), Rule({}, {}, {0x01})});
  Load();
  TesslObj mine{}, theirs{};
  ASSERT_EQ(Open(&mine), ESE_OK);
  ASSERT_EQ(Open(&theirs, kOther), ESE_OK);
  EXPECT_EQ(Decide(mine, kAid), ESE_ACCESS_DENIED);
  EXPECT_EQ(Decide(mine, kAid2), ESE_OK);
  EXPECT_EQ(Decide(theirs, kAid), ESE_OK);
  Release(mine);
  Release(theirs);

  EseTaUnload();
  aram_.rules = Cat({Rule({}, AppId(kOther), {0x01}), Rule({}, {}, {0x01})});
  Load();
  ASSERT_EQ(Open(&mine), ESE_OK);
  ASSERT_EQ(Open(&theirs, kOther), ESE_OK);
  EXPECT_EQ(Decide(mine, kAid2), ESE_ACCESS_DENIED);
  EXPECT_EQ(Decide(theirs, kAid2), ESE_OK);
  Release(mine);
  Release(theirs);
}

TEST_F(SeacTest, ApduFilter) {
  const Bytes filter = {0x00, 0xA4, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0x00};
  aram_.rules = Cat({Rule(kAid, AppId(kClient), filter), Rule(kAid2, AppId(kOther), {0x01})});
  Load(2);
  TesslObj obj{};
  ASSERT_EQ(Open(&obj), ESE_OK);
  EXPECT_EQ(Decide(obj, kAid, {0x00, 0xA4, 0x04, 0x0C}), ESE_OK);
  EXPECT_EQ(Decide(obj, kAid, {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00}), ESE_OK);
  EXPECT_EQ(Decide(obj, kAid, {0x80, 0xCA, 0x00, 0x00}), ESE_ACCESS_DENIED);
  EXPECT_EQ(Decide(obj, kAid, {0x00, 0xA4}), ESE_ACCESS_DENIED);
  // The filter belongs to this client and this applet only.
  EXPECT_EQ(Decide(obj, kAid2, {0x00, 0xA4, 0x04, 0x00}), ESE_ACCESS_DENIED);
  EXPECT_EQ(Decide(obj, {}, {0x00, 0xA4, 0x04, 0x00}), ESE_ACCESS_DENIED);
  Release(obj);

  // A one-byte APDU-AR is no filter: no decision in APDU mode.
  EseTaUnload();
  aram_.rules = Rule({}, {}, {0x01});
  Load(2);
  ASSERT_EQ(Open(&obj), ESE_OK);
  EXPECT_EQ(Decide(obj, kAid, {0x00, 0xA4, 0x04, 0x00}), ESE_ACCESS_DENIED);
  Release(obj);
}

TEST_F(SeacTest, NoAccessRuleApplet) {
  aram_.present = false;
  Load();
  TesslObj obj{};
  ASSERT_EQ(Open(&obj), ESE_OK);
  EXPECT_EQ(Decide(obj, kAid), ESE_ACCESS_DENIED);
  EXPECT_EQ(ApdusWith(0xFF, 0x40), 0u);
  Release(obj);
}

TEST_F(SeacTest, RefreshTag) {
  aram_.rules = Cat({Rule(kAid, {}, {0x01}), Rule(kAid2, {}, {0x00})});
  aram_.chunk = 10;  // GET DATA NEXT carries the rest
  Load();
  EXPECT_EQ(ApdusWith(0xFF, 0x40), 1u);
  EXPECT_GT(ApdusWith(0xFF, 0x60), 0u);
  TesslObj obj{};
  // An equal tag: the session opens without reading the rules again.
  ASSERT_EQ(Open(&obj), ESE_OK);
  EXPECT_EQ(ApdusWith(0xFF, 0x40), 1u);
  EXPECT_EQ(Decide(obj, kAid), ESE_OK);
  EXPECT_EQ(Decide(obj, kAid2), ESE_ACCESS_DENIED);
  Release(obj);

  // A new tag whose rules cannot be read whole: the open fails, and the tag is not kept, so the
  // next open reads the rules again.
  aram_.tag = Bytes(8, 0x02);
  aram_.next_status = 0x6A88;
  EXPECT_NE(Open(&obj), ESE_OK);
  EXPECT_EQ(ApdusWith(0xFF, 0x40), 2u);
  aram_.next_status = 0x9000;
  ASSERT_EQ(Open(&obj), ESE_OK);
  EXPECT_EQ(ApdusWith(0xFF, 0x40), 3u);
  EXPECT_EQ(Decide(obj, kAid), ESE_OK);
  Release(obj);
}

TEST_F(SeacTest, ApdusFollowTheRules) {
  aram_.rules = Rule(kAid, {}, {0x01});
  Load();
  TesslObj obj{};
  ASSERT_EQ(Open(&obj), ESE_OK);
  aram_.apdus.clear();
  ese_.written.clear();
  // Nothing goes before an allowed selection; a forbidden one gets 17 and is not sent.
  EXPECT_EQ(SendApdu(obj, {0x80, 0xCA, 0x00, 0x00}), static_cast<uint32_t>(ESE_ACCESS_DENIED));
  EXPECT_EQ(SendApdu(obj, Select(kAid2)), static_cast<uint32_t>(ESE_ACCESS_DENIED));
  EXPECT_TRUE(ese_.written.empty());
  EXPECT_EQ(SendApdu(obj, Select(kAid)), 0u);
  EXPECT_EQ(aram_.apdus.size(), 1u);
  // Raw blocks bypass the rules: refused.
  uint8_t raw[4] = {0x5A, 0x00, 0x00, 0x00};
  TesslArg arg{raw, sizeof(raw)};
  EXPECT_EQ(obj.invoke(obj.ctx, 1, &arg, 0x01), ESE_ACCESS_DENIED);
  arg.size = sizeof(raw);
  EXPECT_EQ(obj.invoke(obj.ctx, 2, &arg, 0x10), ESE_ACCESS_DENIED);
  Release(obj);
}

TEST_F(SeacTest, AccessControlIsOnUnlessTheSettingsTurnItOff) {
  aram_.rules = Rule(kAid, {}, {0x01});
  tz_app_init();  // no feature mask setting
  TesslObj obj{};
  ASSERT_EQ(Open(&obj), ESE_OK);
  EXPECT_EQ(Decide(obj, kAid2), ESE_ACCESS_DENIED);
  EXPECT_EQ(Decide(obj, kAid), ESE_OK);
  Release(obj);
}

}  // namespace
