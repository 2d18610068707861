// The controller bring-up and the address provisioning against the
// controller simulator, reached through the shim and the flow control; the
// bring-up's waits and pauses run on virtual time, moved by the test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <csignal>
#include "android-base/properties.h"
#include "android/log_capture.h"
#include "bluetooth_hal/legacy/common/config.h"
#include "bluetooth_hal/legacy/common/watchdog.h"
#include "bluetooth_hal/legacy/hci/bd_address.h"
#include "bluetooth_hal/legacy/hci/bt_bcm_protocol.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"
#include "bluetooth_hal/legacy/testing/crash_testing.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "hardware_legacy/power_testing.h"
#include "pathroot/pathroot.h"

namespace android::hardware::bluetooth {
namespace {

using bluetooth_hal::testing::AdvanceMs;
using hci::testing::Octets;
using hci::testing::SimLink;
namespace fs = std::filesystem;

// A synthesised patch file: write-RAM records (address, then data), and a
// Launch Ram record at the end when `with_launch`.
Octets PatchFile(int records, bool with_launch) {
  Octets file;
  for (int r = 0; r < records; ++r) {
    const uint32_t address = 0x00200000u + static_cast<uint32_t>(r) * 32;
    file.insert(file.end(), {0x4C, 0xFC, 4 + 32});
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(address >> (8 * i)));
    for (int i = 0; i < 32; ++i) file.push_back(static_cast<uint8_t>(r * 7 + i));
  }
  if (with_launch) file.insert(file.end(), {0x4E, 0xFC, 0x04, 0xFF, 0xFF, 0xFF, 0xFF});
  return file;
}

void WriteFile(const std::string& path, const Octets& bytes) {
  ASSERT_TRUE(vek::pathroot::MakeParentDirs(path));
  std::ofstream out(vek::pathroot::Resolve(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, Octets(text.begin(), text.end()));
}

std::string Firmware(const std::string& name) { return BtBcmProtocol::kFirmwareDirectory + name; }

class BringUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hci::testing::UseLink(link_);
    link_.controller().SetChipId(0x43B5);
    conf::Config::GetInstance().StoreConfigValue("FastDownloadDisable", "1");
    conf::Config::GetInstance().StoreConfigValue("UartBaudrate", "3000000");
  }
  void TearDown() override {
    BtBcmProtocol::GetInstance().Shutdown();
    hci::shim::Deinitialize();
    Watchdog::Get().Clear();
    hci::shim::SetBackendFactory(nullptr);
    android::base::SetPropertyForTesting(BtBcmProtocol::kSelectionProperty, "");
  }

  hci::HciFlowControl* Open() {
    return hci::shim::InitializeHciHandle(
        [this](const Octets& event) {
          std::lock_guard lock(mutex_);
          stack_events_.push_back(event);
        },
        nullptr, nullptr, nullptr);
  }

  // Runs `call` on its own thread, moving virtual time in small steps
  // until it ends.
  template <typename Call>
  auto Run(Call call) {
    auto result = std::async(std::launch::async, call);
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      AdvanceMs(10);
    }
    return result.get();
  }

  std::vector<uint16_t> Opcodes() { return link_.controller().opcodes(); }

  android::hardware::bluetooth::testing::SharedTestRoot root_{"bt_legacy_hci"};
  SimLink link_;
  std::mutex mutex_;
  std::vector<Octets> stack_events_;
};

TEST_F(BringUpTest, SlowDownloadSendsEveryStepInOrder) {
  WriteFile(Firmware(BtBcmProtocol::kDefaultFirmware), PatchFile(5, false));
  hci::HciFlowControl* flow = Open();
  ASSERT_NE(flow, nullptr);
  vek::android_log::ScopedCapture log;
  ASSERT_TRUE(Run([flow] { return BtBcmProtocol::GetInstance().Initialize(flow); }));
  std::vector<uint16_t> expected = {0x0C03, 0xFC79, 0xFC18, 0xFC2E};
  for (int i = 0; i < 5; ++i) expected.push_back(0xFC4C);
  expected.insert(expected.end(), {0xFC4E, 0x0C03, 0xFC79, 0xFC18, 0x0C14});
  EXPECT_EQ(Opcodes(), expected);
  // The appended Launch Ram and the baud rate commands carry their values.
  const std::vector<bt_sim::Bytes> log_of_commands = link_.controller().command_log();
  EXPECT_EQ(log_of_commands[9], (bt_sim::Bytes{0x01, 0x4E, 0xFC, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(log_of_commands[2],
            (bt_sim::Bytes{0x01, 0x18, 0xFC, 0x06, 0x00, 0x00, 0xC0, 0xC6, 0x2D, 0x00}));
  EXPECT_EQ(link_.controller().firmware_launches(), 1u);
  EXPECT_EQ(link_.controller().patch_bytes(), 5u * 32);
  EXPECT_EQ(BtBcmProtocol::GetInstance().chip_id(), 0xB5);
  EXPECT_EQ(BtBcmProtocol::GetInstance().local_name(), bt_sim::Controller::kLocalName);
  EXPECT_EQ(link_.baud_rate, 3000000);
  EXPECT_TRUE(log.Contains("Initialize BT Controller Finished"));
  // The vendor answers were kept from the stack.
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(stack_events_.empty());
}

TEST_F(BringUpTest, FastDownloadDoesNotWaitForRecords) {
  conf::Config::GetInstance().StoreConfigValue("FastDownloadDisable", "0");
  WriteFile(Firmware(BtBcmProtocol::kDefaultFirmware), PatchFile(3, true));
  hci::HciFlowControl* flow = Open();
  ASSERT_NE(flow, nullptr);
  vek::android_log::ScopedCapture log;
  ASSERT_TRUE(Run([flow] { return BtBcmProtocol::GetInstance().Initialize(flow); }));
  const std::vector<uint16_t> opcodes = Opcodes();
  ASSERT_GE(opcodes.size(), 6u);
  EXPECT_EQ(std::vector<uint16_t>(opcodes.begin(), opcodes.begin() + 4),
            (std::vector<uint16_t>{0x0C03, 0xFC79, 0xFC18, 0xFE72}));
  EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), 0xFC4E), 1);  // from the file only
  EXPECT_TRUE(log.Contains("firmware_download: Fast download is supported"));
  EXPECT_EQ(link_.controller().firmware_launches(), 1u);
}

TEST_F(BringUpTest, FirmwareCandidates) {
  struct Case {
    uint16_t chip;
    std::string selection;
    std::vector<std::string> files;
    std::string used;
  };
  const Case cases[] = {
      {0x43B5, "", {"BCM_B5.hcd", "BCM4381A1_SIP.hcd"}, "BCM4381A1_SIP.hcd"},
      {0x43B5, "other.hcd", {"BCM_B5.hcd", "BCM4381A1_SIP.hcd"}, "BCM_B5.hcd"},
      {0x43AF, "other.hcd", {"BCM_AF.hcd", "BCM4381A1_SIP.hcd"}, "BCM4381A1_SIP.hcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.used + " for chip " + std::to_string(c.chip & 0xFF));
    std::error_code error;
    fs::remove_all(vek::pathroot::Resolve(BtBcmProtocol::kFirmwareDirectory), error);
    for (const std::string& file : c.files) WriteFile(Firmware(file), PatchFile(1, false));
    android::base::SetPropertyForTesting(BtBcmProtocol::kSelectionProperty, c.selection);
    link_.controller().SetChipId(c.chip);
    hci::HciFlowControl* flow = Open();
    ASSERT_NE(flow, nullptr);
    vek::android_log::ScopedCapture log;
    EXPECT_TRUE(Run([flow] { return BtBcmProtocol::GetInstance().Initialize(flow); }));
    EXPECT_TRUE(log.Contains("Looking for patchfile [" + Firmware(c.used) + "]"));
    BtBcmProtocol::GetInstance().Shutdown();
    hci::shim::Deinitialize();
  }
}

// Failures report their step's error, which ends the process; each case
// runs in a fresh child of its own.
TEST_F(BringUpTest, FailedStepsEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string report;
  };
  const Case cases[] = {
      {"unsupported baud rate",
       [] { conf::Config::GetInstance().StoreConfigValue("UartBaudrate", "921600"); },
       "baudrate_change: Baud rate \\(921600\\) unsupported\n"
       "E/veder.bcmproto: Initialize: Initialize Step 2 baudrate_change\\(\\) Failed"},
      {"truncated record",
       [] {
         Octets file = PatchFile(2, false);
         file.resize(file.size() - 5);
         WriteFile(Firmware(BtBcmProtocol::kDefaultFirmware), file);
       },
       "Failed to read patchram parameters \\(31\\).*Step 3 firmware_download"},
      {"header only",
       [] {
         Octets file = PatchFile(1, false);
         file.insert(file.end(), {0x4C, 0xFC});
         WriteFile(Firmware(BtBcmProtocol::kDefaultFirmware), file);
       },
       "Failed to read patchram preamble \\(2\\).*Step 3 firmware_download"},
      {"no firmware file",
       [] {
         std::error_code error;
         fs::remove_all(vek::pathroot::Resolve(BtBcmProtocol::kFirmwareDirectory), error);
         vek::pathroot::MakeParentDirs(Firmware("x"));
       },
       "Looking for patchfile \\[/vendor/firmware/\\].*Failed to read patchram preamble "
       "\\(-1\\)"},
      {"rejected record",
       [] {
         WriteFile(Firmware(BtBcmProtocol::kDefaultFirmware), {0x4C, 0xFC, 0x01, 0x00});
       },
       "0xfc4c LEN 0x01 Result 0x12.*Failed to write patchram: 18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Firmware(BtBcmProtocol::kDefaultFirmware), PatchFile(1, false));
    EXPECT_EXIT(
        {
          c.arrange();
          hci::HciFlowControl* flow = Open();
          Run([flow] { return BtBcmProtocol::GetInstance().Initialize(flow); });
        },
        ::testing::KilledBySignal(SIGKILL), c.report);
  }
}

TEST_F(BringUpTest, AFailureAtStepFourStillReleasesTheWakeLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WriteFile(Firmware(BtBcmProtocol::kDefaultFirmware), PatchFile(1, false));
  EXPECT_EXIT(
      {
        // The controller stops answering resets once the firmware runs.
        class ResetAfterLaunch : public SimLink {
         public:
          uint32_t Write(uint8_t type, const uint8_t* data, uint32_t length) override {
            const uint32_t written = SimLink::Write(type, data, length);
            if (type == 1 && length >= 2 && data[0] == 0x4E && data[1] == 0xFC) {
              controller().Silence(0x0C03);
            }
            return written;
          }
        } link;
        link.controller().SetChipId(0x43B5);
        hci::testing::UseLink(link);
        vek::wakelock::SetCallHookForTesting([](const char* call, const char* id) {
          const std::string line = std::string("hook: ") + call + " " + id + "\n";
          (void)!write(STDERR_FILENO, line.data(), line.size());
        });
        hci::HciFlowControl* flow = Open();
        Run([flow] { return BtBcmProtocol::GetInstance().Initialize(flow); });
      },
      ::testing::KilledBySignal(SIGKILL),
      "Initialize Step 4 btbcm_reset\\(\\) Failed.*hook: release_wake_lock veder_wakelock\n"
      ".*ReportBqrError: .*\\(149\\): HCI Reset error after firmware");
}

TEST_F(BringUpTest, AddressProvisioning) {
  struct Case {
    std::optional<std::string> file;
    std::string property;
  };
  const Case cases[] = {
      {"AA:BB:CC:DD:EE:FF\n", ""},
      {"aabbccddeeff", ""},
      {std::nullopt, "aa:bb:cc:dd:ee:ff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.value_or("property " + c.property));
    std::error_code error;
    fs::remove(vek::pathroot::Resolve(hci::kBdAddressFile), error);
    if (c.file) WriteText(hci::kBdAddressFile, *c.file);
    android::base::SetPropertyForTesting(hci::kBdAddressProperty, c.property);
    hci::HciFlowControl* flow = Open();
    ASSERT_NE(flow, nullptr);
    vek::android_log::ScopedCapture log;
    EXPECT_TRUE(Run([flow] { return hci::ApplyProvisionBDAddress(flow); }));
    EXPECT_EQ(link_.controller().command_log().back(),
              (bt_sim::Bytes{0x01, 0x01, 0xFC, 0x06, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA}));
    EXPECT_EQ(link_.controller().bd_address(), (bt_sim::Bytes{0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA}));
    EXPECT_TRUE(log.Contains("Provision: BDADDR <ff:ee:dd:cc:bb:aa>"));
    {
      std::lock_guard lock(mutex_);
      EXPECT_TRUE(stack_events_.empty());  // the first answer is consumed
    }
    hci::shim::Deinitialize();
  }
  android::base::SetPropertyForTesting(hci::kBdAddressProperty, "");
}

TEST_F(BringUpTest, AnUnansweredAddressIsAwaitedTwoSeconds) {
  WriteText(hci::kBdAddressFile, "AA:BB:CC:DD:EE:FF\n");
  link_.controller().Silence(0xFC01);
  hci::HciFlowControl* flow = Open();
  ASSERT_NE(flow, nullptr);
  EXPECT_FALSE(Run([flow] { return hci::ApplyProvisionBDAddress(flow); }));
}

TEST_F(BringUpTest, NoUsableAddressWritesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::string file;
    std::string property;
  };
  // An empty first line: the property is not consulted.
  const Case cases[] = {{"\nAA:BB:CC:DD:EE:FF\n", "aa:bb:cc:dd:ee:ff"}, {"AA:BB:CC\n", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteText(hci::kBdAddressFile, c.file);
    EXPECT_EXIT(
        {
          android::base::SetPropertyForTesting(hci::kBdAddressProperty, c.property);
          hci::HciFlowControl* flow = Open();
          Run([flow] { return hci::ApplyProvisionBDAddress(flow); });
        },
        ::testing::KilledBySignal(SIGKILL),
        "InitializeHciHandle hci watch timer created\n"
        "(.*\n)?E/veder.debug_central: ReportBqrError: root inflamed event with reason: .*"
        "\\(150\\): Can't fetch the provisioning BDA\n");
    // The report ended the process before anything was written.
    EXPECT_TRUE(link_.controller().opcodes().empty());
  }
}

}  // namespace
}  // namespace android::hardware::bluetooth
