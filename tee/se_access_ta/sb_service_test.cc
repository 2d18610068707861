/*
 * Runs the StrongBox part of the trusted application against a simulated element and fake TEE
 * services. A test loads the application with tz_app_init and can then send command records
 * through tz_app_cmd_handler; frames written to the bus reach Applet, which rebuilds the APDU,
 * keeps it and queues an answer block. The checks compare the kept APDUs, the fakes' counters and
 * the globals gContext and gIsTransmitAllowed. That state outlives a test, so the fixture unloads
 * the application before and after each one.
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

const Bytes kSbAid = {0xA0, 0x00, 0x00, 0x00, 0x62, 0x54, 0x53, 0x00, 0x00, 0x00, 0x01, 0x00, 0x22};
const Bytes kProvisioner = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const Bytes kSbNonce = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58};

// Writes upper-case digits with no separators, as LogHexBuffer does; in another form the search
// for secrets in the log would match nothing and pass.
std::string Hex(const Bytes& bytes) {
  std::string out;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof(two), "%02X", b);
    out += two;
  }
  return out;
}

// The StrongBox applet: answers by INS; every APDU is kept.
struct Applet {
  bool selectable = true;
  uint16_t share_status = 0x9000;
  // The key check value returned for INS 0xDE. SetUp copies the provisioning fake's value here, so
  // key sharing succeeds unless a test changes it.
  Bytes check;
  Bytes boot_answer = Bytes(20 + 16 + 12, 0xB0);
  std::vector<Bytes> apdus;
  Bytes partial;

  void Answer(FakeEse& ese, const Bytes& block) {
    if (block.size() < 4 || (block[1] & 0x80) != 0) return;
    // Drops NAD, PCB, one length byte and a one-byte LRC. This holds for blocks of up to 254 data
    // bytes; the FF length form or a CRC would leave stray bytes in the APDU.
    partial.insert(partial.end(), block.begin() + 3, block.end() - 1);
    if ((block[1] & 0x20) != 0) {  // chained: acknowledge, wait for the rest
      // N(R) names the block expected next: N(S) 0 is acknowledged with PCB 0x90, N(S) 1 with
      // 0x80.
      uint8_t nr = ((block[1] >> 6) & 1) ^ 1;
      ese.Queue(Frame(static_cast<uint8_t>(0x80 | (nr << 4)), {}));
      return;
    }
    Bytes apdu;
    apdu.swap(partial);
    apdus.push_back(apdu);
    auto reply = [&ese](Bytes data, uint16_t sw) {
      data.push_back(static_cast<uint8_t>(sw >> 8));
      data.push_back(static_cast<uint8_t>(sw));
      ese.Queue(ese.IBlock(data));
    };
    switch (apdu[1]) {
      case 0x70:
        return reply({0x01}, 0x9000);
      case 0xA4:
        return reply({}, selectable ? 0x9000 : 0x6A82);
      case 0xDC: {
        Bytes data = {0x00};
        data.insert(data.end(), kSbNonce.begin(), kSbNonce.end());
        return reply(data, 0x9000);
      }
      case 0x06:
        return reply(boot_answer, 0x9000);
      case 0xDE:
        return reply(share_status == 0x9000 ? check : Bytes{}, share_status);
      default:
        return reply({}, 0x9000);
    }
  }
};

class SbServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    xtee::Reset();
    hostsim::VirtualClock::Get().Reset();
    EseTaUnload();
    xtee::RegisterService(kStrongBoxClassId, strongbox_.Object());
    xtee::RegisterService(kProvisioningClassId, provisioning_.Object());
    xtee::AttachSpiBus(&ese_);
    xtee::SetSetting("OEM_ese_feature_mask", 0x100);  // trace stays on: logs are checked
    applet_.check = provisioning_.check;
    // The provisioning client: 01020304-0506-0708-090A-0B0C0D0E0F10.
    xtee::SetSetting("OEM_ese_provisioning_client_0", 0x01020304);
    // A word gives four UUID bytes, most significant first: 0x05060708 matches bytes 5 to 8 of
    // kProvisioner. Commands are refused unless the caller has this UUID.
    xtee::SetSetting("OEM_ese_provisioning_client_1", 0x05060708);
    xtee::SetSetting("OEM_ese_provisioning_client_2", 0x090A0B0C);
    xtee::SetSetting("OEM_ese_provisioning_client_3", 0x0D0E0F10);
    xtee::SetCommandCaller(kProvisioner.data(), kProvisioner.size());
    ese_.responder = [this](FakeEse& ese, const Bytes& block) { applet_.Answer(ese, block); };
  }
  void TearDown() override {
    EseTaUnload();
    xtee::Reset();
  }

  // One legacy command; returns the response record's status (or -1 untouched).
  int32_t Command(uint8_t id, uint8_t channel = 1, Bytes data = {}, uint32_t cmd_len = 520,
                  uint32_t rsp_len = 520) {
    // Eight bytes beyond the stated lengths keep the 512-byte copy in bounds even when a test
    // passes 519. The 0xEE fill shows whether the handler wrote a response.
    std::vector<uint8_t> cmd(cmd_len + 8, 0), rsp(rsp_len + 8, 0xEE);
    cmd[0] = channel;
    cmd[1] = id;
    uint32_t length = static_cast<uint32_t>(data.size());
    std::memcpy(cmd.data() + 4, &length, 4);
    if (!data.empty()) std::memcpy(cmd.data() + 8, data.data(), std::min<size_t>(data.size(), 512));
    tz_app_cmd_handler(cmd.data(), cmd_len, rsp.data(), rsp_len);
    if (rsp[0] == 0xEE && rsp[1] == 0xEE) return -1;
    int32_t status;
    std::memcpy(&status, rsp.data(), 4);
    return status;
  }

  FakeEse ese_;
  Applet applet_;
  se_test::FakeStrongBox strongbox_;
  se_test::FakeProvisioning provisioning_;
};

TEST_F(SbServiceTest, RootOfTrustAtLoad) {
  // State 1 makes the load run the handshake: select, nonce exchange, boot parameters. A validated
  // answer moves the state to 3 and opens the gate.
  strongbox_.rot_state = 1;
  se_test::LogCapture log;
  tz_app_init();
  ASSERT_EQ(applet_.apdus.size(), 3u);
  EXPECT_EQ(Bytes(applet_.apdus[0].begin() + 5, applet_.apdus[0].begin() + 18), kSbAid);
  EXPECT_EQ(applet_.apdus[1][1], 0xDC);
  EXPECT_EQ(Bytes(applet_.apdus[1].begin() + 5, applet_.apdus[1].begin() + 13),
            strongbox_.tee_nonce);
  // SET_BOOT_PARAMS: cipher, MAC, IV from the TEE.
  const Bytes& boot = applet_.apdus[2];
  EXPECT_EQ(Bytes(boot.begin(), boot.begin() + 5), (Bytes{0x80, 0x06, 0x40, 0x00, 40 + 16 + 12}));
  EXPECT_EQ(strongbox_.validates, 1);
  ASSERT_EQ(strongbox_.validated.size(), 3u);
  // The applet's 48-byte answer is split by position into 20, 16 and 12 bytes before the TEE
  // validates it.
  EXPECT_EQ(strongbox_.validated[0], Bytes(20, 0xB0));
  EXPECT_EQ(strongbox_.validated[1].size(), 16u);
  EXPECT_EQ(strongbox_.validated[2].size(), 12u);
  EXPECT_EQ(strongbox_.rot_state, 3u);
  EXPECT_EQ(gIsTransmitAllowed, 1);
  EXPECT_TRUE(log.Contains("RoT establishment succeeded"));
  // Frames were logged, their secrets were not.
  EXPECT_TRUE(log.Contains(" TEETX: [") && log.Contains("withheld"));
  for (const Bytes& secret : {strongbox_.tee_nonce, kSbNonce, strongbox_.cipher, Bytes(16, 0x3A)}) {
    for (const auto& [level, line] : log.lines) {
      EXPECT_EQ(line.find(Hex(secret)), std::string::npos) << line;
    }
  }
}

TEST_F(SbServiceTest, AppletMissingAtLoad) {
  strongbox_.rot_state = 1;
  strongbox_.validate_status = 5;
  applet_.selectable = false;
  tz_app_init();
  // The TEE still hears of it, with nothing to validate, and the eSE stays closed.
  EXPECT_EQ(strongbox_.validates, 1);
  for (const Bytes& part : strongbox_.validated) EXPECT_TRUE(part.empty());
  EXPECT_EQ(gIsTransmitAllowed, 0);
  EXPECT_EQ(Command(1), -1);  // no session: no context for the command
}

// Both records must hold 520 bytes, an 8-byte header and 512 of data. One byte less in either
// leaves the response untouched and sends nothing.
TEST_F(SbServiceTest, RecordSizes) {
  tz_app_init();
  EXPECT_EQ(Command(1, 0, {}, 519, 520), -1);
  EXPECT_EQ(Command(1, 0, {}, 520, 519), -1);
  EXPECT_TRUE(applet_.apdus.empty());
  EXPECT_EQ(Command(1, 0, {}, 520, 520), 0);
  EXPECT_EQ(applet_.apdus.size(), 1u);
  // Data beyond 512 bytes.
  std::vector<uint8_t> cmd(520, 0), rsp(520, 0);
  cmd[1] = 6;
  uint32_t too_long = 513;
  std::memcpy(cmd.data() + 4, &too_long, 4);
  tz_app_cmd_handler(cmd.data(), 520, rsp.data(), 520);
  int32_t status;
  std::memcpy(&status, rsp.data(), 4);
  EXPECT_EQ(status, 16);
}

TEST_F(SbServiceTest, KeySharing) {
  tz_app_init();
  // Keys locked: 13, nothing sent.
  strongbox_.provisioned_status = 0;
  EXPECT_EQ(Command(3), 13);
  EXPECT_TRUE(applet_.apdus.empty());

  strongbox_.provisioned_status = 1;
  EXPECT_EQ(Command(3), 0);
  ASSERT_EQ(applet_.apdus.size(), 1u);
  const Bytes& share = applet_.apdus[0];
  // A header of 5, the key of 32, its digest of 32 and a final Le byte make 70.
  ASSERT_EQ(share.size(), 5u + 64 + 1);
  EXPECT_EQ(Bytes(share.begin(), share.begin() + 5), (Bytes{0x81, 0xDE, 0x00, 0x00, 0x40}));
  EXPECT_EQ(Bytes(share.begin() + 5, share.begin() + 37), provisioning_.key);
  // The key's SHA-256 follows it.
  uint8_t digest[32];
  XteeHashCtx* hash = nullptr;
  ASSERT_EQ(xtee_SW_Hash_Init(&hash, XTEE_HASH_SHA256), 0);
  xtee_SW_Hash_Update(hash, provisioning_.key.data(), 32);
  xtee_SW_Hash_Final(hash, digest, 32);
  xtee_SW_Hash_deinit(hash);
  EXPECT_EQ(Bytes(share.begin() + 37, share.begin() + 69), Bytes(digest, digest + 32));
  EXPECT_EQ(provisioning_.commits, 1);

  applet_.share_status = 0x6D00;
  EXPECT_EQ(Command(3), 4);
  applet_.share_status = 0x9000;
  applet_.check = Bytes(32, 0x00);
  // A status word of 9000 is not enough: the returned check must match too, or the key is not
  // committed and the count stays at 1.
  EXPECT_EQ(Command(3), 6);
  EXPECT_EQ(provisioning_.commits, 1);
}

TEST_F(SbServiceTest, CommitAndReprovision) {
  tz_app_init();
  strongbox_.provisioned_status = 11;
  EXPECT_EQ(Command(4), 11);
  strongbox_.provisioned_status = 1;
  EXPECT_EQ(Command(4), 0);
  provisioning_.lock_status = 3;
  EXPECT_EQ(Command(4), 14);

  applet_.apdus.clear();
  // 240 data bytes and the 16 bytes of mac_key make 256, one more than a short Lc can hold, so the
  // length goes out as 00 01 00. At 264 bytes the APDU also exceeds a 254-byte block and arrives
  // chained.
  EXPECT_EQ(Command(6, 1, Bytes(240, 0x61)), 0);
  ASSERT_EQ(applet_.apdus.size(), 1u);
  const Bytes& apdu = applet_.apdus[0];
  EXPECT_EQ(Bytes(apdu.begin(), apdu.begin() + 7),
            (Bytes{0x81, 0x04, 0x00, 0x01, 0x00, 0x01, 0x00}));
  EXPECT_EQ(apdu.size(), 7u + 240 + 16 + 1);
  EXPECT_EQ(Bytes(apdu.end() - 17, apdu.end() - 1), strongbox_.mac_key);
  // 10 + 16 = 26 fits a short Lc. Command 7 differs from command 6 in P1, 0xFF instead of 0x00.
  EXPECT_EQ(Command(7, 1, Bytes(10, 0x61)), 0);
  EXPECT_EQ(Bytes(applet_.apdus[1].begin(), applet_.apdus[1].begin() + 5),
            (Bytes{0x81, 0x04, 0xFF, 0x01, 26}));
  // Command 5 ends the command context; the next command opens a new one.
  EXPECT_EQ(Command(5), 0);
  EXPECT_EQ(gContext, nullptr);
  EXPECT_EQ(Command(1), 0);
}

TEST_F(SbServiceTest, OnlyTheProvisioningClientCommands) {
  tz_app_init();
  xtee::SetCommandCaller(Bytes(16, 0x11).data(), 16);
  EXPECT_EQ(Command(1), -1);
  xtee::SetCommandCaller(nullptr, 0, false);
  EXPECT_EQ(Command(1), -1);
  EXPECT_TRUE(applet_.apdus.empty());
  EXPECT_EQ(gContext, nullptr);
  xtee::SetCommandCaller(kProvisioner.data(), kProvisioner.size());
  EXPECT_EQ(Command(1), 0);
  // Without a named client nobody is served.
  for (int i = 0; i < 4; ++i) {
    // Zeroing the four words takes effect without a new load, and the caller accepted just above
    // is refused.
    xtee::SetSetting(("OEM_ese_provisioning_client_" + std::to_string(i)).c_str(), 0);
  }
  EXPECT_EQ(Command(1), -1);
}

// Channels 0 to 3 go into the low two bits of the class; channels 4 to 19 use the 0x40 form with
// the channel less 4 in the low four bits. For 0x4C and 19, that is 0x0F, and the 0x0C bits turn
// into 0x20, which gives 0x6F. Class 0xA0 and channel 20 leave the byte unchanged.
TEST(ClassByte, Channels) {
  EXPECT_EQ(setChannelToClassByte(0x80, 2), 0x82);
  EXPECT_EQ(setChannelToClassByte(0x00, 3), 0x03);
  EXPECT_EQ(setChannelToClassByte(0xA0, 1), 0xA0);
  EXPECT_EQ(setChannelToClassByte(0x40, 5), 0x41);
  EXPECT_EQ(setChannelToClassByte(0x4C, 19), 0x6F);
  EXPECT_EQ(setChannelToClassByte(0x00, 20), 0x00);
}

}  // namespace
