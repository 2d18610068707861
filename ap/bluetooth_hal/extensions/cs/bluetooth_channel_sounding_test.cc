#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aidl/android/hardware/bluetooth/ranging/BnBluetoothChannelSoundingSessionCallback.h"
#include "bluetooth_hal/config/cs_config_loader.h"
#include "bluetooth_hal/extensions/ccc/testing/ccc_router_test.h"
#include "bluetooth_hal/extensions/cs/bluetooth_channel_sounding.h"
#include "bluetooth_hal/extensions/cs/bluetooth_channel_sounding_session.h"
#include "bluetooth_hal/util/android_base_wrapper.h"

namespace bluetooth_hal::extensions::cs {
namespace {

using aidl::android::hardware::bluetooth::ranging::BnBluetoothChannelSoundingSessionCallback;
using aidl::android::hardware::bluetooth::ranging::ChannelSoudingRawData;
using aidl::android::hardware::bluetooth::ranging::RangingResult;
using ccc::testing::Hex;
using hci::HalPacket;
using hci::testing::ScriptedController;

class RecordingCallback : public BnBluetoothChannelSoundingSessionCallback {
 public:
  ndk::ScopedAStatus onOpened(int32_t reason) override {
    return Note("opened " + std::to_string(reason));
  }
  ndk::ScopedAStatus onOpenFailed(int32_t reason) override {
    return Note("open failed " + std::to_string(reason));
  }
  ndk::ScopedAStatus onResult(const RangingResult& result) override {
    return Note("result " + std::to_string(result.resultMeters) + " " +
                std::to_string(result.confidenceLevel));
  }
  ndk::ScopedAStatus onClose(int32_t reason) override {
    return Note("closed " + std::to_string(reason));
  }

  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  ndk::ScopedAStatus Note(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    return ndk::ScopedAStatus::ok();
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

VendorSpecificList PeerData(uint8_t kind, uint8_t capability, std::vector<uint8_t> command) {
  const uint8_t bytes[4] = {capability, 0, 0, 0};
  return std::vector<std::optional<VendorSpecificData>>{MakeCapabilityData(kind, bytes),
                                                        MakeCommandData(std::move(command))};
}

BluetoothChannelSoundingParameters Parameters(VendorSpecificList list, int32_t handle = 0x0040) {
  BluetoothChannelSoundingParameters parameters;
  parameters.aclHandle = handle;
  parameters.realTimeProcedureDataAttHandle = 0x0012;
  parameters.vendorSpecificData = std::move(list);
  return parameters;
}

std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(HalPacket(bytes)); }

class ChannelSoundingTest : public ccc::testing::CccRouterTest {
 protected:
  ChannelSoundingTest() : CccRouterTest(&system_) {}

  void SetUp() override {
    CccRouterTest::SetUp();
    ASSERT_TRUE(config::CsConfigLoader::GetLoader().LoadConfigFromString(
        R"({"commands": [{"packet_type": 1, "opcode": 258, "payload_length": 2, "data": [1, 2]}]})"));
    Open();
  }
  void TearDown() override {
    service_.reset();
    util::ClearPropertiesForTesting();
    CccRouterTest::TearDown();
  }
  // The service on an enabled controller whose capability read answered
  // `capability` (none: the read stays unanswered).
  void StartService(std::optional<std::vector<uint8_t>> capability) {
    ScriptedController::Get().SetAutoReply(false);
    service_ = ndk::SharedRefBase::make<BluetoothChannelSoundingV1>();
    ASSERT_EQ(AwaitCommands(kCsVendorOpcode, 1), std::vector<std::string>{"01 0B FF 01 01"});
    if (!capability) return;
    std::vector<uint8_t> answer = {0x04, 0x0E, 0x00, 0x01, 0x0B, 0xFF, 0x00, 0x01};
    for (uint8_t b : *capability) answer.push_back(b);
    answer[2] = static_cast<uint8_t>(answer.size() - 3);
    FromController(HalPacket(answer));
    ScriptedController::Get().Reset();
  }
  VendorSpecificList Offer() {
    VendorSpecificList offer;
    EXPECT_TRUE(service_->getVendorSpecificData(&offer).isOk());
    return offer;
  }
  std::shared_ptr<IBluetoothChannelSoundingSession> OpenSession(
      VendorSpecificList list, const std::shared_ptr<RecordingCallback>& callback) {
    std::shared_ptr<IBluetoothChannelSoundingSession> session;
    EXPECT_TRUE(service_->openSession(Parameters(std::move(list)), callback, &session).isOk());
    return session;
  }
  std::vector<std::string> AclToStack() {
    std::vector<std::string> out;
    for (const HalPacket& packet : stack_->Packets()) {
      if (!packet.empty() && packet[0] == 0x02) out.push_back(Hex(packet));
    }
    return out;
  }

  hci::testing::NoWakeLocks system_;
  std::shared_ptr<BluetoothChannelSoundingV1> service_;
};

TEST_F(ChannelSoundingTest, OfferFollowsTheControllersCapability) {
  StartService(std::vector<uint8_t>{0x03, 0x00, 0x00, 0x00});
  const VendorSpecificList offer = Offer();
  ASSERT_TRUE(offer);
  ASSERT_EQ(offer->size(), 2u);
  EXPECT_EQ(ToHex((*offer)[0]->characteristicUuid), "00008F0100001000800000805F9C35F1");
  EXPECT_EQ(Hex((*offer)[0]->opaqueValue), "00 03 00 00 00");
  EXPECT_EQ(ToHex((*offer)[1]->characteristicUuid), "00008F0200001000800000805F9C35F1");
  EXPECT_EQ(Hex((*offer)[1]->opaqueValue), "00");
  // Disabled: the capability is forgotten until the next enable answers.
  service_->handler().OnBluetoothDisabled();
  EXPECT_EQ(Offer()->size(), 0u);
}

TEST_F(ChannelSoundingTest, NoAnswerYetGivesAnEmptyOfferAndShortAnswersAreIgnored) {
  StartService(std::nullopt);
  VendorSpecificList offer = Offer();
  ASSERT_TRUE(offer);
  EXPECT_TRUE(offer->empty());
  FromController(HalPacket{0x04, 0x0E, 0x06, 0x01, 0x0B, 0xFF, 0x00, 0x01, 0x03});
  EXPECT_TRUE(Offer()->empty());
}

TEST_F(ChannelSoundingTest, CalibrationCommandsGoOutWhileThePropertyHolds) {
  StartService(std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00});
  Offer();
  EXPECT_EQ(AwaitCommands(0x0102, 1), std::vector<std::string>{"01 02 01 02 01 02"});
  util::SetPropertyForTesting("persist.vendor.bluetooth.cs_calibration_enabled", "false");
  Offer();
  hci::testing::DrainRouter();
  EXPECT_EQ(CommandsAtTheController(0x0102).size(), 1u);
}

TEST_F(ChannelSoundingTest, PeerReplyProgramsTheController) {
  struct Case {
    std::vector<uint8_t> command;
    std::vector<std::string> sent;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {{1, 1, 1, 1},
       {"01 0B FF 02 02 01", "01 0B FF 07 03 40 00 07 00 00 00", "01 0B FF 04 04 40 00 01"},
       {}},
      {{1, 1, 0, 0, 0, 2, 2}, {"01 0B FF 02 02 01"}, {}},
      {{1, 1, 0, 0, 0, 5, 2}, {"01 0B FF 02 02 01", "01 0B FF 07 03 40 00 05 00 00 00"}, {}},
      {{1, 2, 1, 2}, {}, {}},
      {{1, 0, 0, 0}, {"01 0B FF 02 02 00", "01 0B FF 04 04 40 00 00"}, {}},
      {{1, 3, 0, 0}, {}, {"open failed 0"}},
      {{1, 1, 3, 0}, {"01 0B FF 02 02 01"}, {"open failed 0"}},
      {{1, 1, 1, 1, 1}, {}, {"open failed 0"}},
      {{2, 1, 1, 1}, {}, {"open failed 0"}},
  };
  StartService(std::vector<uint8_t>{0x03, 0x00, 0x00, 0x00});
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.command));
    ScriptedController::Get().Reset();
    auto callback = ndk::SharedRefBase::make<RecordingCallback>();
    EXPECT_EQ(OpenSession(PeerData(kCapabilityReply, 0x03, c.command), callback), nullptr);
    EXPECT_EQ(AwaitCommands(kCsVendorOpcode, c.sent.size()), c.sent);
    EXPECT_EQ(callback->Calls(), c.calls);
  }
}

TEST_F(ChannelSoundingTest, AbsentEntriesOfAReplyAreSkipped) {
  StartService(std::vector<uint8_t>{0x03, 0x00, 0x00, 0x00});
  VendorSpecificList list = PeerData(kCapabilityReply, 0x03, {1, 1, 2, 2});
  list->push_back(std::nullopt);
  list->push_back(MakeCommandData({1, 0, 2, 2}));
  auto callback = ndk::SharedRefBase::make<RecordingCallback>();
  OpenSession(list, callback);
  EXPECT_EQ(AwaitCommands(kCsVendorOpcode, 2),
            (std::vector<std::string>{"01 0B FF 02 02 01", "01 0B FF 02 02 00"}));
  EXPECT_TRUE(callback->Calls().empty());
}

TEST_F(ChannelSoundingTest, OneRasNotificationPerProcedureCounter) {
  StartService(std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00});
  auto callback = ndk::SharedRefBase::make<RecordingCallback>();
  ASSERT_NE(OpenSession(PeerData(kCapabilityOffer, 0x01, {0}), callback), nullptr);
  EXPECT_EQ(callback->Calls(), std::vector<std::string>{"opened 0"});
  const HalPacket subevent{0x04, 0x3E, 0x10, 0x31, 0x40, 0x00, 0x00, 0x53, 0x00, 0x05,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const HalPacket procedure_done{0x04, 0x3E, 0x05, 0x30, 0x00, 0x40, 0x00, 0x01};
  const std::string ras =
      "02 40 20 14 00 10 00 04 00 1B 12 00 03 05 10 E0 01 53 00 00 00 00 00 E7 00";
  FromController(subevent);
  FromController(subevent);
  EXPECT_EQ(AclToStack(), std::vector<std::string>{ras});
  FromController(procedure_done);
  FromController(subevent);
  EXPECT_EQ(AclToStack(), (std::vector<std::string>{ras, ras}));
  // Another connection has no session: nothing.
  HalPacket other = subevent;
  other[4] = 0x41;
  FromController(other);
  EXPECT_EQ(AclToStack().size(), 2u);
}

TEST_F(ChannelSoundingTest, SessionRepliesFromThePeersCapability) {
  struct Case {
    uint8_t peer;
    const char* property;
    std::string reply;
    bool mode0_sent;
  };
  for (const Case& c : {Case{0x03, nullptr, "01 01 00 00 00 00 01", true},
                        Case{0x00, "2", "01 02 00 00 00 00 01", true},
                        Case{0x00, nullptr, "01 02 00 00 00 00 02", false},
                        Case{0x01, nullptr, "01 01 00 00 00 00 02", false}}) {
    SCOPED_TRACE(c.peer);
    util::ClearPropertiesForTesting();
    if (c.property) {
      util::SetPropertyForTesting("bluetooth.vendor.cs.vendor_specific_data_byte_1", c.property);
    }
    if (!service_) StartService(std::vector<uint8_t>{0x03, 0x00, 0x00, 0x00});
    ScriptedController::Get().Reset();
    auto callback = ndk::SharedRefBase::make<RecordingCallback>();
    auto session = OpenSession(PeerData(kCapabilityOffer, c.peer, {0}), callback);
    ASSERT_NE(session, nullptr);
    VendorSpecificList replies;
    ASSERT_TRUE(session->getVendorSpecificReplies(&replies).isOk());
    ASSERT_TRUE(replies);
    ASSERT_EQ(replies->size(), 2u);
    EXPECT_EQ(Hex((*replies)[0]->opaqueValue), "01 00 00 00 00");
    EXPECT_EQ(Hex((*replies)[1]->opaqueValue), c.reply);
    hci::testing::DrainRouter();
    EXPECT_EQ(CommandsAtTheController(kCsVendorOpcode),
              c.mode0_sent ? std::vector<std::string>{"01 0B FF 04 04 40 00 01"}
                           : std::vector<std::string>{});
  }
}

TEST_F(ChannelSoundingTest, SessionWithoutMatchingDataLeavesRepliesAndReportsZero) {
  StartService(std::vector<uint8_t>{0x03, 0x00, 0x00, 0x00});
  auto callback = ndk::SharedRefBase::make<RecordingCallback>();
  VendorSpecificList single = PeerData(kCapabilityOffer, 0x03, {0});
  single->pop_back();
  auto session = OpenSession(single, callback);
  ASSERT_NE(session, nullptr);
  VendorSpecificList replies;
  ASSERT_TRUE(session->getVendorSpecificReplies(&replies).isOk());
  EXPECT_FALSE(replies);

  ChannelSoudingRawData raw;
  ASSERT_TRUE(session->writeRawData(raw).isOk());
  raw.stepChannels = {2, 3, 4};
  ASSERT_TRUE(session->writeRawData(raw).isOk());
  ASSERT_TRUE(session->close(3).isOk());
  EXPECT_EQ(callback->Calls(),
            (std::vector<std::string>{"opened 0", "result 0.000000 0", "closed 3"}));
  std::vector<int32_t> types;
  ASSERT_TRUE(session->getSupportedResultTypes(&types).isOk());
  EXPECT_EQ(types, std::vector<int32_t>{0});
}

// An estimator a device layer registers under key 0: a fixed distance for
// raw data with steps.
class FixedEstimator : public ChannelSoundingDistanceEstimator {
 public:
  double GetConfidenceLevel() override { return prepared_ ? 0.427 : 0.0; }
  void PrepareEstimate() override { prepared_ = true; }
  double EstimateDistanceImpl(const std::any& raw_data) override {
    const auto* raw = std::any_cast<ChannelSoudingRawData>(&raw_data);
    return raw == nullptr ? -1.0 : 1.5 * static_cast<double>(raw->stepChannels.size());
  }

 private:
  bool prepared_ = false;
};

TEST_F(ChannelSoundingTest, SessionsUseTheEstimatorRegisteredUnderKeyZero) {
  ChannelSoundingDistanceEstimatorFactory::RegisterProviderFactory(
      kDistanceEstimatorKey, [] { return std::make_unique<FixedEstimator>(); });
  StartService(std::vector<uint8_t>{0x03, 0x00, 0x00, 0x00});
  auto callback = ndk::SharedRefBase::make<RecordingCallback>();
  auto session = OpenSession(PeerData(kCapabilityOffer, 0x00, {0}), callback);
  ChannelSoundingDistanceEstimatorFactory::ClearForTesting();
  ASSERT_NE(session, nullptr);
  ChannelSoudingRawData raw;
  raw.stepChannels = {2, 3, 4};
  ASSERT_TRUE(session->writeRawData(raw).isOk());
  EXPECT_EQ(callback->Calls(), (std::vector<std::string>{"opened 0", "result 4.500000 42"}));
}

TEST_F(ChannelSoundingTest, ServiceAnswersAndRefusesANullCallback) {
  StartService(std::vector<uint8_t>{0x03, 0x00, 0x00, 0x00});
  std::optional<std::vector<int32_t>> types;
  ASSERT_TRUE(service_->getSupportedSessionTypes(&types).isOk());
  EXPECT_EQ(types, std::vector<int32_t>{0});
  int32_t level = 0;
  ASSERT_TRUE(service_->getMaxSupportedCsSecurityLevel(&level).isOk());
  EXPECT_EQ(level, 1);
  std::shared_ptr<IBluetoothChannelSoundingSession> session;
  const ndk::ScopedAStatus status =
      service_->openSession(Parameters(PeerData(kCapabilityOffer, 3, {0})), nullptr, &session);
  EXPECT_EQ(status.getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_STREQ(status.getMessage(), "Invalid nullptr callback");
}

TEST(ChannelSoundingFormats, RasNotificationCounterAndBuilders) {
  BluetoothChannelSoundingParameters parameters;
  parameters.aclHandle = 0x0123;
  parameters.realTimeProcedureDataAttHandle = 0x0456;
  const HalPacket ras = BuildRasNotification(parameters, 0x1ABC);
  ASSERT_EQ(ras.size(), kRasNotificationSize);
  EXPECT_EQ(Hex(ras), "02 23 21 14 00 10 00 04 00 1B 56 04 03 BC 1A E0 01 53 00 00 00 00 00 E7 00");
  EXPECT_EQ(Hex(BuildEnableMode0ChannelMapCommand(0x0123, 1)), "01 0B FF 04 04 23 01 01");
  EXPECT_EQ(Hex(WithoutPacketType(BuildReadLocalCapabilityCommand())), "0B FF 01 01");
}

}  // namespace
}  // namespace bluetooth_hal::extensions::cs
