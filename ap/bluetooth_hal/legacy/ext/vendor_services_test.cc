// The legacy vendor-control services on the legacy flow control over a
// scripted transport: the test plays the controller (its answers go into
// the transport's receive callback) and reads what reached the transport
// and the stack.
#include "bluetooth_hal/legacy/ext/vendor_services.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "android-base/properties.h"
#include "android/log_capture.h"
#include "bluetooth_hal/legacy/common/watchdog.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "pathroot/pathroot.h"

namespace vendor::norvale::bluetooth_ext::legacy {
namespace {

using ::android::hardware::bluetooth::Watchdog;
using ::android::hardware::bluetooth::hci::HciFlowControl;
using ::android::hardware::bluetooth::hci::testing::Octets;
using ::android::hardware::bluetooth::hci::testing::ScriptedLink;
using ::bluetooth_hal::testing::AdvanceMs;
using ::bluetooth_hal::testing::Eventually;
namespace shim = ::android::hardware::bluetooth::hci::shim;
using Avoidance = bt_channel_avoidance::aidl::implementation::BTChannelAvoidance;
using Ewp = ewp::aidl::implementation::BluetoothEwp;
using Finder = finder::aidl::implementation::BluetoothFinder;
using Inject = ext::aidl::implementation::BluetoothHciInject;
using Sar = sar::aidl::implementation::BluetoothSar;

Octets Complete(uint16_t opcode, uint8_t status = 0) {
  return {0x0E,  0x04, 0x01, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
          status};
}

int ServiceError(const ndk::ScopedAStatus& status) { return status.getServiceSpecificError(); }

class LegacyVendorServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bt_legacy_ext_XXXXXX";
    root_ = mkdtemp(pattern);
    scoped_root_ = std::make_unique<vek::pathroot::ScopedRoot>(root_);
    AllowCaller(true);
    ::android::hardware::bluetooth::hci::testing::UseLink(link_);
    flow_ = shim::InitializeHciHandle(
        [this](const Octets& e) {
          std::lock_guard lock(mutex_);
          stack_.push_back(e);
        },
        nullptr, nullptr, nullptr);
    ASSERT_NE(flow_, nullptr);
    Avoidance::OnBluetoothEnabled(flow_);
    Ewp::OnBluetoothEnabled(flow_);
    Inject::OnBluetoothEnabled(flow_);
    Finder::OnBluetoothEnabled(flow_);
  }
  void TearDown() override {
    Avoidance::OnBluetoothDisabled();
    Ewp::OnBluetoothDisabled();
    Inject::OnBluetoothDisabled();
    Finder::OnBluetoothDisabled();
    shim::Deinitialize();
    Watchdog::Get().Clear();
    shim::SetBackendFactory(nullptr);
    scoped_root_.reset();
    std::filesystem::remove_all(root_);
  }
  static void AllowCaller(bool allowed) {
    ::android::base::SetPropertyForTesting(
        kAllowedUidsProperty, allowed ? "1000," + std::to_string(getuid()) : "1000,1002");
  }
  std::vector<ScriptedLink::Written> Written() { return link_.written(); }
  bool WrittenCount(size_t count) {
    return Eventually([&] { return link_.written().size() == count; });
  }
  std::vector<Octets> Stack() {
    std::lock_guard lock(mutex_);
    return stack_;
  }
  void Answer(const Octets& event) { link_.Deliver(HciFlowControl::kEvent, event); }

  std::string root_;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped_root_;
  ScriptedLink link_;
  HciFlowControl* flow_ = nullptr;
  std::mutex mutex_;
  std::vector<Octets> stack_;
};

TEST_F(LegacyVendorServicesTest, ChannelMapIsSentAndItsAnswersAreCounted) {
  vek::android_log::ScopedCapture capture;
  const Octets map = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Octets command = {0x3F, 0x0C, 0x0A, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_TRUE(Avoidance::Get()->setBluetoothChannelStatus(map).isOk());
  ASSERT_TRUE(Avoidance::Get()->setBluetoothChannelStatus(map).isOk());
  ASSERT_TRUE(WrittenCount(1));
  EXPECT_EQ(Written()[0].type, HciFlowControl::kCommand);
  EXPECT_EQ(Written()[0].bytes, command);
  Answer(Complete(0x0C3F));
  ASSERT_TRUE(WrittenCount(2));  // the second went out after the first answer
  EXPECT_EQ(Written()[1].bytes, command);
  Answer(Complete(0x0C3F, 0x0C));
  EXPECT_TRUE(Stack().empty());
  Answer(Complete(0x0C3F));  // the stack's own command
  ASSERT_EQ(Stack().size(), 1u);
  EXPECT_EQ(Stack()[0], Complete(0x0C3F));
  const std::vector<std::string> lines = capture.Texts("veder.aidl.channel_avoidance");
  const std::string text = ::android::hardware::bluetooth::hci::PacketText(Complete(0x0C3F));
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "setBluetoothChannelStatus: Channel Map <00 01 02 03 04 05 06 07 08 09>"),
            lines.end());
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "OnEventReceive: (2) Recv Success VSE <" + text + ">"),
      lines.end());
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "OnEventReceive: (1) Recv Failure VSE <" +
                    ::android::hardware::bluetooth::hci::PacketText(Complete(0x0C3F, 0x0C)) + ">"),
      lines.end());
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "OnEventReceive: (0) Recv Success VSE <" + text + ">"),
      lines.end());
}

TEST_F(LegacyVendorServicesTest, RefusedCallsSendNothing) {
  const Octets map(10, 0xFF);
  struct Case {
    const char* name;
    std::function<ndk::ScopedAStatus()> call;
  };
  const std::vector<Case> cases = {
      {"nine-byte map", [&] { return Avoidance::Get()->setBluetoothChannelStatus(Octets(9, 1)); }},
      {"map after disable",
       [&] {
         Avoidance::OnBluetoothDisabled();
         return Avoidance::Get()->setBluetoothChannelStatus(map);
       }},
      {"enableEwp off",
       [&] {
         Ewp::OnBluetoothDisabled();
         return Ewp::Get()->enableEwp(0x1234);
       }},
      {"disableEwp off",
       [&] {
         Ewp::OnBluetoothDisabled();
         return Ewp::Get()->disableEwp();
       }},
      {"EWP value above 16 bits", [&] { return Ewp::Get()->enableEwp(0x10000); }},
      {"inject 256 parameter bytes",
       [&] {
         bool result = true;
         return Inject::Get()->setBluetoothCmdPacket(0xFC4C, Octets(256, 7), &result);
       }},
      {"inject off",
       [&] {
         Inject::OnBluetoothDisabled();
         bool result = true;
         return Inject::Get()->setBluetoothCmdPacket(0xFC4C, {1, 2}, &result);
       }},
      {"caller not allowed: map",
       [&] {
         AllowCaller(false);
         return Avoidance::Get()->setBluetoothChannelStatus(map);
       }},
      {"caller not allowed: inject",
       [&] {
         AllowCaller(false);
         bool result = true;
         return Inject::Get()->setBluetoothCmdPacket(0xFC4C, {1, 2}, &result);
       }},
      {"caller not allowed: SAR",
       [&] {
         AllowCaller(false);
         return Sar::Get()->setBluetoothTxPowerCap(40);
       }},
      {"caller not allowed: finder keys",
       [&] {
         AllowCaller(false);
         return Finder::Get()->sendPrecomputedKeys(Octets(20, 1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vek::android_log::ScopedCapture capture;
    EXPECT_EQ(ServiceError(c.call()), kRefused);
    EXPECT_TRUE(Written().empty());
    Avoidance::OnBluetoothEnabled(flow_);
    Ewp::OnBluetoothEnabled(flow_);
    Inject::OnBluetoothEnabled(flow_);
    AllowCaller(true);
  }
  EXPECT_TRUE(Finder::keys().empty());
}

TEST_F(LegacyVendorServicesTest, OffLinesAndNoRecord) {
  Avoidance::OnBluetoothDisabled();
  Ewp::OnBluetoothDisabled();
  vek::android_log::ScopedCapture capture;
  EXPECT_EQ(ServiceError(Avoidance::Get()->setBluetoothChannelStatus(Octets(10, 0xAB))), kRefused);
  EXPECT_EQ(ServiceError(Ewp::Get()->enableEwp(1)), kRefused);
  EXPECT_EQ(ServiceError(Ewp::Get()->disableEwp()), kRefused);
  EXPECT_TRUE(capture.Contains(
      "setBluetoothChannelStatus: Unable to set channel map <ab ab ab ab ab ab ab ab ab ab>"));
  EXPECT_TRUE(capture.Contains("enableEwp: Unable to enable EWP logging."));
  EXPECT_TRUE(capture.Contains("disableEwp: Unable to disable EWP logging."));
}

TEST_F(LegacyVendorServicesTest, EwpCommandsAndAnswer) {
  vek::android_log::ScopedCapture capture;
  ASSERT_TRUE(Ewp::Get()->enableEwp(0x1234).isOk());
  ASSERT_TRUE(WrittenCount(1));
  EXPECT_EQ(Written()[0].type, HciFlowControl::kCommand);
  EXPECT_EQ(Written()[0].bytes, (Octets{0x20, 0xFE, 0x06, 0x14, 0x01, 0xFF, 0x00, 0x34, 0x12}));
  Answer(Complete(0xFE20));
  ASSERT_TRUE(Ewp::Get()->disableEwp().isOk());
  ASSERT_TRUE(WrittenCount(2));
  EXPECT_EQ(Written()[1].bytes, (Octets{0x20, 0xFE, 0x06, 0x14, 0x00, 0xFF, 0x00, 0x00, 0x00}));
  Answer(Complete(0xFE20));
  EXPECT_TRUE(Stack().empty());
  EXPECT_TRUE(capture.Contains("OnEventReceive: (1) Recv Success Opcode=0xfe20, Status=0x00 VSE <" +
                               ::android::hardware::bluetooth::hci::PacketText(Complete(0xFE20)) +
                               ">"));
}

TEST_F(LegacyVendorServicesTest, InjectWaitsForItsAnswer) {
  vek::android_log::ScopedCapture capture;
  struct Case {
    const char* name;
    std::vector<Octets> answers;  // delivered once the command is out
    bool result;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"success", {Complete(0xFC4C)}, true, "setBluetoothCmdPacket: 0xfc4c LEN 0x02 Result 0x00"},
      {"failure status",
       {Complete(0xFC4C, 0x12)},
       false,
       "setBluetoothCmdPacket: 0xfc4c LEN 0x02 Result 0x12"},
      {"no answer", {}, false, "setBluetoothCmdPacket: 0xfc4c LEN 0x02 Result 0x03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = Written().size();
    bool result = !c.result;
    ndk::ScopedAStatus status;
    std::thread call([&] {
      status = Inject::Get()->setBluetoothCmdPacket(0xFC4C, {0x01, 0x02}, &result);
    });
    ASSERT_TRUE(WrittenCount(before + 1));
    EXPECT_EQ(Written().back().type, HciFlowControl::kCommand);
    EXPECT_EQ(Written().back().bytes, (Octets{0x4C, 0xFC, 0x02, 0x01, 0x02}));
    for (const Octets& answer : c.answers) Answer(answer);
    if (c.answers.empty()) {
      AdvanceMs(1999);
      EXPECT_FALSE(capture.Contains(c.line));
      AdvanceMs(1);
    }
    call.join();
    EXPECT_TRUE(status.isOk());
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(capture.Contains(c.line));
    if (c.answers.empty()) Answer(Complete(0xFC4C));  // frees the flow control for the next
  }
  // Only the late answer of the unanswered call reached the stack.
  ASSERT_EQ(Stack().size(), 1u);
}

TEST_F(LegacyVendorServicesTest, FinderKeepsSwitchAndKeys) {
  vek::android_log::ScopedCapture capture;
  Finder::OnBluetoothDisabled();
  EXPECT_TRUE(Finder::Get()->setPoweredOffMode(true).isOk());
  EXPECT_TRUE(Finder::powered_off_mode());
  EXPECT_TRUE(capture.Contains("setPoweredOffMode: 1"));
  Finder::OnBluetoothEnabled(flow_);
  Octets first(40), second(20);
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<uint8_t>(100 + i);
  ASSERT_TRUE(Finder::Get()->sendPrecomputedKeys(first).isOk());
  ASSERT_TRUE(Finder::Get()->sendPrecomputedKeys(second).isOk());
  Octets both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(Finder::keys(), both);
  // Up to the limit and not beyond; a refused call keeps nothing.
  ASSERT_TRUE(Finder::Get()->sendPrecomputedKeys(Octets(Finder::kMaxKeyBytes - 60, 1)).isOk());
  EXPECT_EQ(ServiceError(Finder::Get()->sendPrecomputedKeys(Octets(1, 2))), kRefused);
  EXPECT_EQ(Finder::keys().size(), Finder::kMaxKeyBytes);
  EXPECT_TRUE(Written().empty());
  // The stack's own finder command: its answer reaches the stack.
  Answer(Complete(0xFD62));
  ASSERT_EQ(Stack().size(), 1u);
  EXPECT_EQ(Stack()[0], Complete(0xFD62));
}

}  // namespace
}  // namespace vendor::norvale::bluetooth_ext::legacy
