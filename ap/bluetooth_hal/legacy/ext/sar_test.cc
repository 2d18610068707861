// The legacy SAR service on the legacy flow control over a scripted
// transport. Its properties are read once per process, so this program
// sets them before the service's first use.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "android-base/properties.h"
#include "android/log_capture.h"
#include "bluetooth_hal/legacy/common/watchdog.h"
#include "bluetooth_hal/legacy/ext/vendor_services.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "pathroot/pathroot.h"

namespace vendor::norvale::bluetooth_ext::sar::aidl::implementation {
namespace {

using ::android::hardware::bluetooth::Watchdog;
using ::android::hardware::bluetooth::hci::HciFlowControl;
using ::android::hardware::bluetooth::hci::testing::Octets;
using ::android::hardware::bluetooth::hci::testing::ScriptedLink;
using ::bluetooth_hal::testing::Eventually;
namespace shim = ::android::hardware::bluetooth::hci::shim;

// A Command Complete with one credit and the opcode low byte first: 0xFF00 with status 0 is 0E 04
// 01 00 FF 00.
Octets Complete(uint16_t opcode, uint8_t status = 0) {
  return {0x0E,  0x04, 0x01, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
          status};
}

// 00 FF 0F 01 02 00 and twelve values.
Octets ThreeValue(const Octets& values) {
  // The length 0x0F is 15: the three bytes 01 02 00 and twelve values.
  Octets command = {0x00, 0xFF, 0x0F, 0x01, 0x02, 0x00};
  command.insert(command.end(), values.begin(), values.end());
  return command;
}

// Repeat({2, 3, 4}, 4) gives the twelve values of a command in which the four groups are alike.
Octets Repeat(const Octets& group, int times) {
  Octets values;
  for (int i = 0; i < times; ++i) values.insert(values.end(), group.begin(), group.end());
  return values;
}

// Runs the process-wide SAR service over a scripted link. The root and the properties are shared
// by the suite, while the link and the flow control are new for each test. Next() takes the
// commands in the order sent, and stack_ gathers the events that get through to the stack.
class LegacySarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/bt_legacy_sar_XXXXXX";
    root_ = mkdtemp(pattern);
    // Held by pointer so that its life can span the suite and end at a chosen point in
    // TearDownTestSuite.
    scoped_root_ = new vek::pathroot::ScopedRoot(root_);
    ::android::base::SetPropertyForTesting("vendor.bluetooth.region_table.enabled", "true");
    ::android::base::SetPropertyForTesting("persist.vendor.bluetooth.region_table.default",
                                           "60,64,68");
    ::android::base::SetPropertyForTesting("persist.vendor.bluetooth.region_table",
                                           "840,40,40,40,840,20,20,20");
    ::android::base::SetPropertyForTesting(
        ::vendor::norvale::bluetooth_ext::legacy::kAllowedUidsProperty, std::to_string(getuid()));
  }
  static void TearDownTestSuite() {
    // Ends before the directory it was given is removed.
    delete scoped_root_;
    std::filesystem::remove_all(root_);
  }
  void SetUp() override {
    ::android::hardware::bluetooth::hci::testing::UseLink(link_);
    // The callback captures `this`, so TearDown must shut the handle down while the fixture still
    // exists.
    flow_ = shim::InitializeHciHandle(
        [this](const Octets& e) {
          std::lock_guard lock(mutex_);
          stack_.push_back(e);
        },
        nullptr, nullptr, nullptr);
    // Stops the test here rather than enabling the service with a null flow control.
    ASSERT_NE(flow_, nullptr);
    BluetoothSar::OnBluetoothEnabled(flow_);
  }
  void TearDown() override {
    // The service was given flow_, so it is disabled before the flow control is shut down.
    BluetoothSar::OnBluetoothDisabled();
    shim::Deinitialize();
    // The watchdog is one object for the process; a watch left running could bark during a later
    // test.
    Watchdog::Get().Clear();
    shim::SetBackendFactory(nullptr);
  }
  // The next command out, answered so that the one after can follow.
  Octets Next() {
    const size_t index = answered_;
    // If no command appears, the empty result differs from the bytes a test expects, and the index
    // below is not used out of range.
    if (!Eventually([&] { return link_.written().size() > index; })) return {};
    const ScriptedLink::Written written = link_.written()[index];
    EXPECT_EQ(written.type, HciFlowControl::kCommand);
    ++answered_;
    // The service's own watcher should take this answer, so it must not turn up in stack_.
    link_.Deliver(HciFlowControl::kEvent, Complete(0xFF00));
    return written.bytes;
  }

  static inline std::string root_;
  static inline vek::pathroot::ScopedRoot* scoped_root_ = nullptr;
  ScriptedLink link_;
  HciFlowControl* flow_ = nullptr;
  // Both the number of commands answered and the index of the next one in link_.written().
  size_t answered_ = 0;
  std::mutex mutex_;
  std::vector<Octets> stack_;
};

TEST_F(LegacySarTest, CommandsOfEachOperation) {
  vek::android_log::ScopedCapture capture;
  std::shared_ptr<BluetoothSar> sar = BluetoothSar::Get();
  ASSERT_TRUE(sar->setBluetoothTxPowerCap(40).isOk());
  // 40 / 4 = 10, the same for all twelve values.
  EXPECT_EQ(Next(), ThreeValue(Octets(12, 0x0A)));
  ASSERT_TRUE(sar->setBluetoothTechBasedTxPowerCap(8, 12, 16).isOk());
  // The caps 8, 12 and 16 become 2, 3 and 4, in the order BR, EDR, BLE for each group.
  EXPECT_EQ(Next(), ThreeValue(Repeat({2, 3, 4}, 4)));
  // Above 80 becomes 80 (then 20); negative becomes 0.
  ASSERT_TRUE(sar->setBluetoothTxPowerCap(100).isOk());
  EXPECT_EQ(Next(), ThreeValue(Octets(12, 20)));
  ASSERT_TRUE(sar->setBluetoothTxPowerCap(-4).isOk());
  EXPECT_EQ(Next(), ThreeValue(Octets(12, 0)));
  ASSERT_TRUE(
      sar->setBluetoothModeBasedTxPowerCap({4, 8, 12}, {16, 20, 24}, {28, 32, 36, 40, 200, 44})
          .isOk());
  // Chain 0, chain 1 and the two beamforming chains follow one another, each cap divided by 4. The
  // 200 gives 0 and not 20: as a signed byte it is -56, and negative caps become 0.
  EXPECT_EQ(Next(), ThreeValue({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11}));
  // The four-value form: 20 bytes, parameter length 17.
  ASSERT_TRUE(sar->setBluetoothModeBasedTxPowerCapPlusHR({4, 8, 12, 16}, {20, 24, 28, 32},
                                                         {36, 40, 44, 48, 52, 56, 60, 64})
                  .isOk());
  const Octets plus_hr = Next();
  // Here too the caps are divided by 4, from 4 / 4 = 1 to 64 / 4 = 16. The length 0x11 is 17: the
  // byte 01 and sixteen values.
  EXPECT_EQ(plus_hr, (Octets{0x00, 0xFF, 0x11, 0x01, 1,  2,  3,  4,  5,  6,
                             7,    8,    9,    10,   11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(plus_hr.size(), 3u + plus_hr[2]);
  // Groups of the wrong size are refused.
  EXPECT_EQ(sar->setBluetoothModeBasedTxPowerCap({1, 2}, {1, 2, 3}, {1, 2, 3, 4, 5, 6})
                .getServiceSpecificError(),
            -22);
  // The refused call sent nothing: there is no command beyond those Next() has answered.
  EXPECT_EQ(link_.written().size(), answered_);
  EXPECT_TRUE(stack_.empty());  // every answer was taken
  // The log shows the cap as the caller gave it, before the division.
  EXPECT_TRUE(capture.Contains("setBluetoothTxPowerCap: 0 Cap=40"));
  EXPECT_TRUE(capture.Contains("scopeCap: cap 100 is greater than 80, set to 80"));
  EXPECT_TRUE(capture.Contains(
      "setBluetoothModeBasedTxPowerCap: 0 Chain 0 Power Cap:<br=4, edr=8, ble=12>, Chain 1 Power "
      "Cap:<br=16, edr=20, ble=24>, Beamforming Power Cap Chain 0: <br=28, edr=32, ble=36>, Chain "
      "1:<br=40, edr=200, ble=44>"));
}

TEST_F(LegacySarTest, AreaCodesAndReset) {
  vek::android_log::ScopedCapture capture;
  std::shared_ptr<BluetoothSar> sar = BluetoothSar::Get();
  // 840 keeps its first entry, 40 each.
  ASSERT_TRUE(sar->setBluetoothAreaCode(840).isOk());
  // The table is read in fours, an area and its three caps. 840 is listed twice; the first entry
  // gives 40 / 4 = 10, where the second would give 5.
  EXPECT_EQ(Next(), ThreeValue(Octets(12, 10)));
  EXPECT_TRUE(capture.Contains("setBluetoothAreaCodeInt: The region code is 840"));
  // Unknown: the default region power 60, 64, 68.
  ASSERT_TRUE(sar->setBluetoothAreaCode(999).isOk());
  // 60, 64 and 68 divided by 4 are 15, 16 and 17, repeated for the four groups.
  EXPECT_EQ(Next(), ThreeValue(Repeat({15, 16, 17}, 4)));
  EXPECT_TRUE(
      capture.Contains("setBluetoothAreaCodeInt: Sar Table is not enabled OR area code not found"));
  // A reset sends the default power by itself, with no call from a client.
  BluetoothSar::OnBluetoothCommandReset();
  EXPECT_EQ(Next(), ThreeValue(Repeat({15, 16, 17}, 4)));
  EXPECT_TRUE(capture.Contains("setBluetoothAreaCodeInt: Set default region power to the BT chip"));
}

TEST_F(LegacySarTest, EverySetBeforeEnableIsRefused) {
  // SetUp has enabled the service, so it is switched off here first; TearDown then disables it a
  // second time.
  BluetoothSar::OnBluetoothDisabled();
  std::shared_ptr<BluetoothSar> sar = BluetoothSar::Get();
  EXPECT_EQ(sar->setBluetoothTxPowerCap(40).getServiceSpecificError(), -22);
  EXPECT_EQ(sar->setBluetoothTechBasedTxPowerCap(1, 2, 3).getServiceSpecificError(), -22);
  // The group sizes are the right ones in this call and the next, so the -22 comes from the
  // service being off and not from the size check.
  EXPECT_EQ(sar->setBluetoothModeBasedTxPowerCap({1, 2, 3}, {1, 2, 3}, {1, 2, 3, 4, 5, 6})
                .getServiceSpecificError(),
            -22);
  EXPECT_EQ(sar->setBluetoothModeBasedTxPowerCapPlusHR({1, 2, 3, 4}, {1, 2, 3, 4}, Octets(8, 1))
                .getServiceSpecificError(),
            -22);
  // Unlike the cap setters, the area code call answers OK while the service is off.
  EXPECT_TRUE(sar->setBluetoothAreaCode(840).isOk());
  BluetoothSar::OnBluetoothCommandReset();
  // Neither the area code nor the reset has put a command on the link.
  EXPECT_TRUE(link_.written().empty());
}

}  // namespace
}  // namespace vendor::norvale::bluetooth_ext::sar::aidl::implementation
