// The watch's extension services through their Binder interfaces, with the
// router between them and the scripted controller of the test transport.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "bluetooth_hal/watch/extensions/extension_services.h"
#include "router_test_support.h"

namespace bluetooth_hal::zandrel::watch::extensions {
namespace {

namespace bt_ext = ::aidl::vendor::norvale::bluetooth_ext;
using bluetooth_hal::testing::AdvanceMs;
using bluetooth_hal::testing::Eventually;
using hci::HalPacket;
using hci::HciRouter;
using hci::testing::DrainRouter;
using hci::testing::ScriptedController;

constexpr char kSarTag[] = "bluetooth_hal.extensions.sar";
constexpr char kChannelTag[] = "bluetooth_hal.extensions.channel_avoidance";
constexpr char kExtTag[] = "bluetooth_hal.extensions.ext";
constexpr uid_t kBluetoothUid = 1002;

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

int32_t ServiceError(const ndk::ScopedAStatus& status) {
  return status.getExceptionCode() == EX_SERVICE_SPECIFIC ? status.getServiceSpecificError() : 0;
}

class ExtensionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::SystemCallWrapper::SetWrapperForTesting(&no_wake_locks_);
    util::ClearPropertiesForTesting();
    LoadConfig(false);
    transport::TransportFactory::ResetForTesting();
    hci::testing::RegisterTestTransport();
    ScriptedController::Get().Reset();
    HciRouter::RegisterChipProvisioner(
        [] { return std::make_unique<hci::testing::ScriptedChipProvisioner>(); });
    static_cast<hci::HciRouterClientAgentImpl&>(hci::HciRouterClientAgent::GetAgent())
        .ResetStateForTesting();
    HciRouter::ResetForTesting();
    DrainRouter();
    const CallingUid caller = [this] { return caller_uid_; };
    channels_ = ndk::SharedRefBase::make<channel_avoidance::BluetoothChannelAvoidance>(caller);
    sar_ = ndk::SharedRefBase::make<sar::BluetoothSar>(caller);
    ext_ = ndk::SharedRefBase::make<ext::BluetoothExt>(caller);
  }
  void TearDown() override {
    HciRouter::GetRouter().Cleanup();
    DrainRouter();
    channels_.reset();
    sar_.reset();
    ext_.reset();
    util::SystemCallWrapper::SetWrapperForTesting(nullptr);
  }
  static void LoadConfig(bool high_resolution) {
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
        std::string(
            R"({"transport_type_priority": [150], "sar_backoff_high_resolution_enabled": )") +
        (high_resolution ? "true" : "false") + "}"));
  }
  // Opened, running and enabled by the stack's HCI Reset.
  void Open() {
    ASSERT_TRUE(HciRouter::GetRouter().Initialize(stack_));
    ASSERT_TRUE(
        Eventually([] { return HciRouter::GetRouter().GetHalState() == HalState::kRunning; }));
    DrainRouter();
    ASSERT_TRUE(HciRouter::GetRouter().Send(HalPacket{0x01, 0x03, 0x0C, 0x00}));
    ASSERT_TRUE(
        Eventually([] { return hci::HciRouterClientAgent::GetAgent().IsBluetoothEnabled(); }));
    DrainRouter();
    DrainRouter();
  }
  // The commands of `opcode` the controller received.
  static std::vector<HalPacket> SentWith(uint16_t opcode) {
    std::vector<HalPacket> found;
    for (const HalPacket& packet : ScriptedController::Get().Sent()) {
      if (packet.size() >= 3 && packet[0] == 0x01 && packet[1] == (opcode & 0xFF) &&
          packet[2] == (opcode >> 8)) {
        found.push_back(packet);
      }
    }
    return found;
  }
  static void WaitSent(uint16_t opcode, size_t count) {
    ASSERT_TRUE(Eventually([&] { return SentWith(opcode).size() == count; }));
  }

  hci::testing::NoWakeLocks no_wake_locks_;
  std::shared_ptr<hci::testing::RecordingStack> stack_ =
      std::make_shared<hci::testing::RecordingStack>();
  uid_t caller_uid_ = kBluetoothUid;
  std::shared_ptr<bt_ext::IBTChannelAvoidance> channels_;
  std::shared_ptr<bt_ext::IBluetoothSar> sar_;
  std::shared_ptr<bt_ext::IBluetoothExt> ext_;
};

HalPacket Sar(uint8_t br, uint8_t edr, uint8_t ble) {
  HalPacket packet{0x01, 0x00, 0xFF, 0x0F, 0x01, 0x02, 0x00};
  for (int group = 0; group < 4; ++group) {
    packet.push_back(br);
    packet.push_back(edr);
    packet.push_back(ble);
  }
  return packet;
}

TEST_F(ExtensionsTest, TechBasedCapsAreScopedToTheResolution) {
  struct Case {
    const char* name;
    bool high_resolution;
    int8_t br, edr, ble;
    HalPacket sent;
    bool warns;
  };
  const Case cases[] = {
      {"40 60 100, units of 4", false, 40, 60, 100, Sar(0x0A, 0x0F, 0x14), true},
      {"40 60 100, high resolution", true, 40, 60, 100, Sar(0x28, 0x3C, 0x50), true},
      {"negative caps become 0", true, -1, -128, 80, Sar(0x00, 0x00, 0x50), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadConfig(c.high_resolution);
    ScriptedController::Get().Reset();
    Open();
    // The default power of the enable (80 each, no properties).
    WaitSent(0xFF00, 1);
    EXPECT_EQ(SentWith(0xFF00)[0], c.high_resolution ? Sar(80, 80, 80) : Sar(20, 20, 20));
    vek::android_log::ScopedCapture capture;
    EXPECT_TRUE(sar_->setBluetoothTechBasedTxPowerCap(c.br, c.edr, c.ble).isOk());
    WaitSent(0xFF00, 2);
    EXPECT_EQ(SentWith(0xFF00)[1], c.sent);
    EXPECT_EQ(Contains(capture.Texts(kSarTag), "cap 100 is greater than 80, set to 80"), c.warns);
    HciRouter::GetRouter().Cleanup();
    DrainRouter();
  }
}

TEST_F(ExtensionsTest, AreaCodesUseTheRegionTableOfTheProperties) {
  struct Case {
    const char* name;
    const char* enabled;
    const char* table;
    int32_t area;
    int32_t error;  // 0: sent
    HalPacket sent;
  };
  const Case cases[] = {
      {"276 in the table", "true", "840,40,40,40,276,60,60,60", 276, 0, Sar(15, 15, 15)},
      {"a later 840 replaces the first", "true", "840,40,40,40,840,20,20,20", 840, 0, Sar(5, 5, 5)},
      {"not in the table", "true", "840,40,40,40", 276, kRefused, {}},
      {"table disabled", "false", "840,40,40,40", 840, kRefused, {}},
      {"area 0: default even when disabled", "false", "840,40,40,40", 0, 0, Sar(10, 11, 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    util::ClearPropertiesForTesting();
    util::SetPropertyForTesting(sar::kRegionTableEnabledProperty, c.enabled);
    util::SetPropertyForTesting(sar::kRegionTableProperty, c.table);
    util::SetPropertyForTesting(sar::kDefaultPowerProperty, "40,44,48");
    ScriptedController::Get().Reset();
    Open();
    WaitSent(0xFF00, 1);
    EXPECT_EQ(SentWith(0xFF00)[0], Sar(10, 11, 12));
    EXPECT_EQ(ServiceError(sar_->setBluetoothAreaCode(c.area)), c.error);
    if (c.error == 0) {
      WaitSent(0xFF00, 2);
      EXPECT_EQ(SentWith(0xFF00)[1], c.sent);
    } else {
      DrainRouter();
      EXPECT_EQ(SentWith(0xFF00).size(), 1u);
    }
    HciRouter::GetRouter().Cleanup();
    DrainRouter();
  }
}

// Malformed properties at the next enable keep what the previous one read.
TEST_F(ExtensionsTest, MalformedPropertiesKeepThePreviousValues) {
  util::SetPropertyForTesting(sar::kRegionTableEnabledProperty, "true");
  util::SetPropertyForTesting(sar::kRegionTableProperty, "840,40,40,40,276,60,60,60");
  util::SetPropertyForTesting(sar::kDefaultPowerProperty, "40,44,48");
  Open();
  WaitSent(0xFF00, 1);
  HciRouter::GetRouter().Cleanup();
  DrainRouter();

  vek::android_log::ScopedCapture capture;
  util::SetPropertyForTesting(sar::kRegionTableProperty, "840,40,40,40,276,60,60");
  util::SetPropertyForTesting(sar::kDefaultPowerProperty, "8,8");
  ScriptedController::Get().Reset();
  Open();
  WaitSent(0xFF00, 1);
  EXPECT_EQ(SentWith(0xFF00)[0], Sar(10, 11, 12));
  EXPECT_TRUE(sar_->setBluetoothAreaCode(276).isOk());
  WaitSent(0xFF00, 2);
  EXPECT_EQ(SentWith(0xFF00)[1], Sar(15, 15, 15));
  const std::vector<std::string> lines = capture.Texts(kSarTag);
  EXPECT_TRUE(Contains(lines,
                       "BuildCountryCodeTableFromProperty: the size of the region table "
                       "is not correct"));
  EXPECT_TRUE(Contains(lines,
                       "BuildDefaultPowerFromProperty: the size of default Max Power is "
                       "not correct"));
}

TEST_F(ExtensionsTest, RefusedCallsSendNothing) {
  // Bluetooth off.
  EXPECT_EQ(ServiceError(sar_->setBluetoothTechBasedTxPowerCap(10, 10, 10)), kRefused);
  EXPECT_EQ(ServiceError(sar_->setBluetoothAreaCode(0)), kRefused);
  EXPECT_EQ(ServiceError(channels_->setBluetoothChannelStatus(std::vector<uint8_t>(10, 0))),
            kRefused);

  Open();
  WaitSent(0xFF00, 1);
  // Forms the controller's command cannot carry.
  const std::vector<uint8_t> three(3, 10), six(6, 10);
  EXPECT_EQ(sar_->setBluetoothTxPowerCap(10).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(sar_->setBluetoothModeBasedTxPowerCap(three, three, six).getExceptionCode(),
            EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(sar_->setBluetoothModeBasedTxPowerCapPlusHR(three, three, six).getExceptionCode(),
            EX_UNSUPPORTED_OPERATION);
  // A map of the wrong size.
  EXPECT_EQ(ServiceError(channels_->setBluetoothChannelStatus(std::vector<uint8_t>(9, 0))),
            kRefused);

  // Callers that may not change the radio, then one the property admits.
  bool result = true;
  for (uid_t uid : {uid_t{10050}, uid_t{2000}}) {
    SCOPED_TRACE(uid);
    caller_uid_ = uid;
    vek::android_log::ScopedCapture capture;
    EXPECT_EQ(ServiceError(sar_->setBluetoothTechBasedTxPowerCap(10, 10, 10)), kRefused);
    EXPECT_EQ(ServiceError(channels_->setBluetoothChannelStatus(std::vector<uint8_t>(10, 0))),
              kRefused);
    EXPECT_EQ(ServiceError(ext_->setBluetoothCmdPacket(0xFC4C, {}, &result)), kRefused);
    EXPECT_FALSE(result);
    EXPECT_TRUE(Contains(capture.Texts(kExtTag),
                         "setBluetoothCmdPacket: refused: caller uid " + std::to_string(uid)));
  }
  util::SetPropertyForTesting(kAllowedUidsProperty, "0,2000");
  EXPECT_TRUE(sar_->setBluetoothTechBasedTxPowerCap(10, 10, 10).isOk());
  DrainRouter();
  EXPECT_EQ(SentWith(0xFF00).size(), 2u);
  EXPECT_TRUE(SentWith(0x0C3F).empty());
  EXPECT_TRUE(SentWith(0xFC4C).empty());
}

TEST_F(ExtensionsTest, ChannelMapWaitsOneSecondForTheAnswer) {
  struct Case {
    const char* name;
    HalPacket answer;  // empty: none within 1 s, then a late success
    bool accepted;
    const char* line;
  };
  const Case cases[] = {
      {"Command Status 0", hci::testing::CommandStatus(0x0C3F, 0), true,
       "Set Channel Avoidance VSE succeeded. Status: 0x0"},
      {"Command Complete 0x0C", hci::testing::CommandComplete(0x0C3F, 0x0C), false,
       "Set Channel Avoidance VSE failed. Status: 0xc"},
      {"too late", {}, false, "SetBluetoothChannelStatus: Command timed out."},
  };
  Open();
  ScriptedController::Get().SetAutoReply(false);
  const std::vector<uint8_t> map{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vek::android_log::ScopedCapture capture;
    auto call = std::async(std::launch::async,
                           [&] { return channels_->setBluetoothChannelStatus(map).isOk(); });
    WaitSent(0x0C3F, ++sent);
    EXPECT_EQ(SentWith(0x0C3F).back(), (HalPacket{0x01, 0x3F, 0x0C, 0x0A, 0x00, 0x01, 0x02, 0x03,
                                                  0x04, 0x05, 0x06, 0x07, 0x08, 0x09}));
    AdvanceMs(999);
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    if (!c.answer.empty()) {
      ScriptedController::Get().Deliver(c.answer);
    } else {
      AdvanceMs(1);
      EXPECT_EQ(call.wait_for(std::chrono::seconds(5)), std::future_status::ready);
      ScriptedController::Get().Deliver(hci::testing::CommandComplete(0x0C3F, 0));
      DrainRouter();
    }
    EXPECT_EQ(call.get(), c.accepted);
    EXPECT_TRUE(Contains(capture.Texts(kChannelTag), c.line));
    EXPECT_TRUE(
        Contains(capture.Texts(kChannelTag),
                 "Setting Channel Map <0x00 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08 0x09>."));
  }
}

TEST_F(ExtensionsTest, InjectedCommandsAndTheirAnswers) {
  struct Case {
    const char* name;
    int32_t opcode;
    std::vector<uint8_t> params;
    HalPacket sent;    // empty: refused, nothing sent
    HalPacket answer;  // empty: none within 1 s
    bool result;
    const char* line;
  };
  const Case cases[] = {
      {"two bytes, accepted",
       0xFC4C,
       {0x01, 0x02},
       {0x01, 0x4C, 0xFC, 0x02, 0x01, 0x02},
       hci::testing::CommandComplete(0xFC4C, 0),
       true,
       "Inject hci_cmd: 0xfc4c LEN 0x02"},
      {"empty, failed",
       0xFC4D,
       {},
       {0x01, 0x4D, 0xFC, 0x00},
       hci::testing::CommandStatus(0xFC4D, 0x01),
       false,
       "Recv VSE [Failed]"},
      {"no answer",
       0xFC4E,
       {},
       {0x01, 0x4E, 0xFC, 0x00},
       {},
       false,
       "Wait for VSE 0xfc4e timed out after 1000ms"},
      {"300 bytes",
       0xFC4F,
       std::vector<uint8_t>(300, 0xAB),
       {},
       {},
       false,
       "Refused hci_cmd: 0xfc4f LEN 300"},
      {"not 16 bits", 0x1FC4C, {}, {}, {}, false, "opcode 130124 is not a 16-bit opcode"},
  };
  Open();
  WaitSent(0xFF00, 1);
  DrainRouter();
  ScriptedController::Get().SetAutoReply(false);
  size_t sent = ScriptedController::Get().SentCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vek::android_log::ScopedCapture capture;
    bool result = !c.result;
    auto call = std::async(std::launch::async, [&] {
      return ext_->setBluetoothCmdPacket(c.opcode, c.params, &result);
    });
    if (!c.sent.empty()) {
      ASSERT_TRUE(Eventually([&] { return ScriptedController::Get().SentCount() > sent; }));
      sent = ScriptedController::Get().SentCount();
      EXPECT_EQ(ScriptedController::Get().Sent().back(), c.sent);
      if (c.answer.empty()) {
        AdvanceMs(999);
        EXPECT_EQ(call.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        AdvanceMs(1);
      } else {
        ScriptedController::Get().Deliver(c.answer);
      }
    }
    EXPECT_TRUE(call.get().isOk());
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(Contains(capture.Texts(kExtTag), c.line));
    EXPECT_EQ(ScriptedController::Get().SentCount(), sent);
  }
}

}  // namespace
}  // namespace bluetooth_hal::zandrel::watch::extensions
