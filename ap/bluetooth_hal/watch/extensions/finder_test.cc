// Powered-off finder mode through the router, with the scripted controller
// of the test transport answering.
#include "bluetooth_hal/watch/extensions/finder_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "router_test_support.h"

namespace bluetooth_hal::extensions::finder {
namespace {

using bluetooth_hal::testing::Eventually;
using hci::HalPacket;
using hci::HciRouter;
using hci::testing::DrainRouter;
using hci::testing::ScriptedController;
using State = BluetoothFinderHandler::State;

constexpr char kTag[] = "bluetooth_hal.extensions.finder";

std::vector<FinderKey> Keys(size_t count) {
  std::vector<FinderKey> keys(count);
  for (size_t i = 0; i < count; ++i) keys[i].fill(static_cast<uint8_t>(0xA0 + i));
  return keys;
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

class FinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::SystemCallWrapper::SetWrapperForTesting(&no_wake_locks_);
    util::ClearPropertiesForTesting();
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
        R"({"transport_type_priority": [150]})"));
    transport::TransportFactory::ResetForTesting();
    hci::testing::RegisterTestTransport();
    ScriptedController::Get().Reset();
    HciRouter::RegisterChipProvisioner(
        [] { return std::make_unique<hci::testing::ScriptedChipProvisioner>(); });
    static_cast<hci::HciRouterClientAgentImpl&>(hci::HciRouterClientAgent::GetAgent())
        .ResetStateForTesting();
    HciRouter::ResetForTesting();
    DrainRouter();
    handler_ = BluetoothFinderHandler::GetHandler();
  }
  void TearDown() override {
    HciRouter::GetRouter().Cleanup();
    DrainRouter();
    util::SystemCallWrapper::SetWrapperForTesting(nullptr);
  }
  void Open() {
    ASSERT_TRUE(HciRouter::GetRouter().Initialize(stack_));
    ASSERT_TRUE(
        Eventually([] { return HciRouter::GetRouter().GetHalState() == HalState::kRunning; }));
    DrainRouter();
  }
  // The finder commands the controller got after the bring-up.
  std::vector<HalPacket> FinderCommands() {
    std::vector<HalPacket> found;
    const std::vector<HalPacket> sent = ScriptedController::Get().Sent();
    for (size_t i = bring_up_; i < sent.size(); ++i) found.push_back(sent[i]);
    return found;
  }

  hci::testing::NoWakeLocks no_wake_locks_;
  std::shared_ptr<hci::testing::RecordingStack> stack_ =
      std::make_shared<hci::testing::RecordingStack>();
  BluetoothFinderHandler* handler_ = nullptr;
  size_t bring_up_ = 0;
};

TEST_F(FinderTest, RefusedStartsTouchNothing) {
  struct Case {
    const char* name;
    bool open, enabled;
    const char* shutdown;
    size_t keys;
    const char* line;
  };
  const Case cases[] = {
      {"not enabled", true, false, "1", 3, "Powered off mode is not enabled."},
      {"not shutting down", true, true, "", 3, "Device is not shutting down."},
      {"no keys", true, true, "1", 0, "Unable to start powered off mode: no key."},
      {"chip off", false, true, "1", 3, "Unable to start powered off mode: bluetooth is off."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedController::Get().Reset();
    if (c.open) Open();
    bring_up_ = ScriptedController::Get().SentCount();
    util::SetPropertyForTesting("sys.shutdown.requested", c.shutdown);
    BluetoothFinderHandler::SetPoweredOffFinderMode(c.enabled, Keys(c.keys));
    vek::android_log::ScopedCapture capture;
    EXPECT_FALSE(handler_->StartPoweredOffFinderMode());
    EXPECT_TRUE(Contains(capture.Texts(kTag), c.line));
    DrainRouter();
    EXPECT_TRUE(FinderCommands().empty());
    EXPECT_EQ(handler_->GetState(), State::kIdle);
    HciRouter::GetRouter().Cleanup();
    DrainRouter();
  }
}

TEST_F(FinderTest, TwentyFiveKeysGoInBatchesOfTwelveThenStart) {
  Open();
  bring_up_ = ScriptedController::Get().SentCount();
  util::SetPropertyForTesting("sys.shutdown.requested", "0userrequested");
  const std::vector<FinderKey> keys = Keys(25);
  BluetoothFinderHandler::SetPoweredOffFinderMode(true, keys);
  EXPECT_TRUE(handler_->StartPoweredOffFinderMode());
  EXPECT_EQ(handler_->GetState(), State::kPofStarted);

  const std::vector<HalPacket> sent = FinderCommands();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0], (HalPacket{0x01, 0x03, 0x0C, 0x00}));
  const size_t firsts[] = {0, 12, 24}, counts[] = {12, 12, 1};
  for (size_t b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    const HalPacket& batch = sent[1 + b];
    ASSERT_EQ(batch.size(), 7 + 20 * counts[b]);
    EXPECT_EQ(HalPacket(std::vector<uint8_t>(batch.begin(), batch.begin() + 7)),
              (HalPacket{0x01, 0x62, 0xFD, static_cast<uint8_t>(20 * counts[b] + 3), 0x01,
                         static_cast<uint8_t>(firsts[b]), static_cast<uint8_t>(counts[b])}));
    for (size_t k = 0; k < counts[b]; ++k) {
      EXPECT_TRUE(std::equal(keys[firsts[b] + k].begin(), keys[firsts[b] + k].end(),
                             batch.begin() + 7 + 20 * k));
    }
  }
  EXPECT_EQ(sent[4], (HalPacket{0x01, 0x62, 0xFD, 0x09, 0x02, 0x40, 0x06, 0x0A, 0x00, 0x04, 0x00,
                                0x00, 0x50}));

  vek::android_log::ScopedCapture capture;
  EXPECT_FALSE(handler_->StartPoweredOffFinderMode());
  EXPECT_TRUE(Contains(capture.Texts(kTag), "Already entered powered off mode."));
  EXPECT_EQ(FinderCommands().size(), 5u);
}

TEST_F(FinderTest, TwelveKeysAreOneBatch) {
  Open();
  bring_up_ = ScriptedController::Get().SentCount();
  util::SetPropertyForTesting("sys.shutdown.requested", "1");
  BluetoothFinderHandler::SetPoweredOffFinderMode(true, Keys(12));
  EXPECT_TRUE(handler_->StartPoweredOffFinderMode());
  const std::vector<HalPacket> sent = FinderCommands();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].size(), 247u);
  EXPECT_EQ(sent[2][4], 0x02);
}

TEST_F(FinderTest, AFailedResetEndsIdle) {
  Open();
  bring_up_ = ScriptedController::Get().SentCount();
  util::SetPropertyForTesting("sys.shutdown.requested", "1");
  BluetoothFinderHandler::SetPoweredOffFinderMode(true, Keys(3));
  ScriptedController::Get().SetAutoReply(false);
  vek::android_log::ScopedCapture capture;
  auto start =
      std::async(std::launch::async, [&] { return handler_->StartPoweredOffFinderMode(); });
  ASSERT_TRUE(Eventually([&] { return FinderCommands().size() == 1; }));
  ScriptedController::Get().Deliver(hci::testing::CommandComplete(0x0C03, 0x01));
  EXPECT_FALSE(start.get());
  EXPECT_EQ(handler_->GetState(), State::kIdle);
  const std::vector<std::string> lines = capture.Texts(kTag);
  EXPECT_TRUE(Contains(lines, "OnCommandCallback: Command failed in state 1"));
  EXPECT_TRUE(Contains(lines, "HandleNextStep: Failed to send reset command."));
  EXPECT_EQ(FinderCommands().size(), 1u);
}

}  // namespace
}  // namespace bluetooth_hal::extensions::finder
