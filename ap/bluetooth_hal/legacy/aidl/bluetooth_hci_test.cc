// The legacy HCI service as the stack calls it, with the controller
// simulator behind the shim; time is virtual and moved by the test.
#include "bluetooth_hal/legacy/aidl/bluetooth_hci.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "android-base/properties.h"
#include "android/log_capture.h"
#include "bluetooth_hal/legacy/aidl/legacy_service.h"
#include "bluetooth_hal/legacy/common/config.h"
#include "bluetooth_hal/legacy/ext/vendor_services.h"
#include "bluetooth_hal/legacy/hci/bd_address.h"
#include "bluetooth_hal/legacy/hci/bt_bcm_protocol.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"
#include "bluetooth_hal/legacy/testing/crash_testing.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "pathroot/pathroot.h"

namespace android::hardware::bluetooth::aidl::btlinux {
namespace {

using ::aidl::android::hardware::bluetooth::BnBluetoothHciCallbacks;
using ::aidl::android::hardware::bluetooth::Status;
using bluetooth_hal::testing::AdvanceMs;
using bluetooth_hal::testing::Eventually;
using hci::testing::Octets;
using hci::testing::SimLink;

// Records what the service delivers. Callbacks may arrive on the service's threads while the test
// thread reads, so the lists are touched under mutex_, and the accessors hand out copies that stay
// stable while a test compares them.
class StackCallbacks : public BnBluetoothHciCallbacks {
 public:
  ndk::ScopedAStatus aclDataReceived(const Octets& data) override { return Add(acl_, data); }
  ndk::ScopedAStatus hciEventReceived(const Octets& event) override { return Add(events_, event); }
  // Kept as an int so that tests can compare with plain numbers: 0 after a normal opening, 3 for
  // an initialize while the controller is already open.
  ndk::ScopedAStatus initializationComplete(Status status) override {
    std::lock_guard lock(mutex_);
    statuses_.push_back(static_cast<int>(status));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus isoDataReceived(const Octets& data) override { return Add(iso_, data); }
  ndk::ScopedAStatus scoDataReceived(const Octets& data) override { return Add(sco_, data); }

  std::vector<int> statuses() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  std::vector<Octets> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Octets> acl() {
    std::lock_guard lock(mutex_);
    return acl_;
  }

 private:
  ndk::ScopedAStatus Add(std::vector<Octets>& list, const Octets& bytes) {
    std::lock_guard lock(mutex_);
    list.push_back(bytes);
    return ndk::ScopedAStatus::ok();
  }
  std::mutex mutex_;
  std::vector<int> statuses_;
  std::vector<Octets> events_, acl_, iso_, sco_;
};

// ASSERT_TRUE needs a function returning void, and on failure it leaves just this helper; the
// caller carries on. An existing file is replaced, not appended to.
void WriteFile(const std::string& path, const Octets& bytes) {
  ASSERT_TRUE(vek::pathroot::MakeParentDirs(path));
  std::ofstream out(vek::pathroot::Resolve(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Runs the call on a second thread while this one moves the clock: each round waits up to 1 real
// ms for the result, then adds 10 virtual ms. Made directly, a call that waits on virtual time
// would block the thread that has to advance it. The loop has no limit, so a call that cannot
// finish hangs the test.
template <typename Call>
auto OnVirtualTime(Call call) {
  auto result = std::async(std::launch::async, call);
  while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    AdvanceMs(10);
  }
  return result.get();
}

// Members are destroyed in reverse order of declaration: the service goes before the link it talks
// to, and the test root goes last.
class LegacyHciServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_.controller().SetChipId(0x43B5);
    hci::testing::UseLink(link_);
    // One firmware record: opcode 0xFC4C with its low byte first, the length 8, then eight bytes
    // of parameters. The length must match the bytes that follow.
    WriteFile(std::string(BtBcmProtocol::kFirmwareDirectory) + BtBcmProtocol::kDefaultFirmware,
              {0x4C, 0xFC, 0x08, 0x00, 0x00, 0x20, 0x00, 1, 2, 3, 4});
    const std::string address = "AA:BB:CC:DD:EE:FF\n";
    WriteFile(hci::kBdAddressFile, Octets(address.begin(), address.end()));
    InstallLegacyPeers();
    hci_ = OnVirtualTime([] { return ndk::SharedRefBase::make<BluetoothHci>(); });
  }
  // Also runs after tests that closed the service themselves; close on a closed service still
  // answers ok. The backend is taken away after the close, while link_ still exists.
  void TearDown() override {
    OnVirtualTime([this] { return hci_->close().isOk(); });
    hci::shim::SetBackendFactory(nullptr);
  }
  // Demands exactly one status, 0, already delivered when initialize returns. A second opening
  // with the same stack_ would leave {0, 0} and fail, so tests that open again put a new
  // StackCallbacks in stack_ first.
  bool Open() {
    return OnVirtualTime([this] { return hci_->initialize(stack_).isOk(); }) &&
           stack_->statuses() == std::vector<int>{0};
  }
  // Returns a new vector at each call. Take a local copy before using iterators, as begin and end
  // of two calls do not belong together.
  std::vector<uint16_t> Opcodes() { return link_.controller().opcodes(); }

  android::hardware::bluetooth::testing::SharedTestRoot root_{"bt_legacy_service"};
  SimLink link_;
  std::shared_ptr<BluetoothHci> hci_;
  std::shared_ptr<StackCallbacks> stack_ = ndk::SharedRefBase::make<StackCallbacks>();
};

TEST_F(LegacyHciServiceTest, OpensTheControllerAndCarriesTheStacksCommands) {
  vek::android_log::ScopedCapture log;
  ASSERT_TRUE(Open());
  // The file holds AA:BB:CC:DD:EE:FF; the controller gets the bytes in reverse, lowest first,
  // without the trailing newline.
  EXPECT_EQ(link_.controller().bd_address(), (bt_sim::Bytes{0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA}));
  // The address, then the channel-sounding service's capability read (sent
  // after the initialize call has answered).
  ASSERT_TRUE(Eventually([this] { return !Opcodes().empty() && Opcodes().back() == 0xFF0B; }));
  // Guards the subtraction below: size() is unsigned, so with a single opcode size() - 2 would
  // wrap to a huge index.
  ASSERT_GE(Opcodes().size(), 2u);
  EXPECT_EQ(Opcodes()[Opcodes().size() - 2], 0xFC01);
  // The extensions come up on a thread of their own; the command injector is
  // the last of them.
  ASSERT_TRUE(Eventually([&log] {
    const std::vector<std::string> texts = log.Texts("veder.aidl.btext");
    return std::find(texts.begin(), texts.end(), "OnBluetoothEnabled") != texts.end();
  }));
  // HCI Reset: opcode 0x0C03 with its low byte first, then a parameter length of 0.
  EXPECT_TRUE(hci_->sendHciCommand({0x03, 0x0C, 0x00}).isOk());
  // After the capability read's answer (the flow control's one place).
  EXPECT_TRUE(Eventually([this] {
    const std::vector<uint16_t> opcodes = Opcodes();
    return std::find(opcodes.begin(), opcodes.end(), 0x0C03) != opcodes.end();
  }));
  EXPECT_TRUE(log.Contains("HCI_RESET sent from the host"));
  // The answer is a Command Complete event (0x0E) with four parameter bytes: one command credit,
  // the opcode 03 0C, and status 0.
  ASSERT_TRUE(Eventually([this] {
    return !stack_->events().empty() &&
           stack_->events().back() == Octets{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
  }));
  // The region power (0xFF00) follows the reset; a second initialize then
  // leaves the open controller alone.
  ASSERT_TRUE(Eventually([this] {
    const std::vector<uint16_t> opcodes = Opcodes();
    // Searching backwards finds the latest reset, and the range up to it holds just the commands
    // sent later. With {..., 0x0C03, 0xFF00} the second search sees 0xFF00 alone; without it the
    // search returns last_reset itself, which means not found.
    const auto last_reset = std::find(opcodes.rbegin(), opcodes.rend(), 0x0C03);
    return std::find(opcodes.rbegin(), last_reset, 0xFF00) != last_reset;
  }));
  // Counted once the region power has been seen, otherwise that late command would look like one
  // caused by the second initialize.
  const size_t commands = Opcodes().size();
  auto other = ndk::SharedRefBase::make<StackCallbacks>();
  EXPECT_TRUE(hci_->initialize(other).isOk());
  // The refusal travels through the callback while the call itself returns ok. A null callback
  // cannot be told anything, so that case is reported as a service error.
  EXPECT_EQ(other->statuses(), std::vector<int>{3});
  EXPECT_EQ(Opcodes().size(), commands) << ::testing::PrintToString(Opcodes());
  EXPECT_EQ(hci_->initialize(nullptr).getServiceSpecificError(), BluetoothHci::kInvalidArgument);
}

TEST_F(LegacyHciServiceTest, VendorControlsFollowBluetoothAndTheStacksReset) {
  namespace avoidance =
      ::vendor::norvale::bluetooth_ext::bt_channel_avoidance::aidl::implementation;
  // The calls below come from this process, so its own uid is the one to allow.
  android::base::SetPropertyForTesting(
      ::vendor::norvale::bluetooth_ext::legacy::kAllowedUidsProperty, std::to_string(getuid()));
  std::shared_ptr<avoidance::BTChannelAvoidance> channels = avoidance::BTChannelAvoidance::Get();
  const Octets map(10, 0x0F);
  // The same -22 is expected before the opening and after the close, so the success in between
  // shows that the service follows the state of Bluetooth.
  EXPECT_EQ(channels->setBluetoothChannelStatus(map).getServiceSpecificError(), -22);
  ASSERT_TRUE(Open());
  // Enabled on the extension thread after initialize.
  ASSERT_TRUE(Eventually([&] { return channels->setBluetoothChannelStatus(map).isOk(); }));
  EXPECT_TRUE(hci_->sendHciCommand({0x03, 0x0C, 0x00}).isOk());
  // The reset, then the default region power (80 in quarter steps).
  bt_sim::Bytes caps = {0x01, 0x00, 0xFF, 0x0F, 0x01, 0x02, 0x00};
  // The length byte 0x0F is 15: the three bytes 01 02 00 and these twelve. Each is 0x14, or 20 in
  // whole steps, which is 80 quarter steps.
  caps.insert(caps.end(), 12, 0x14);
  ASSERT_TRUE(Eventually([&] {
    const std::vector<bt_sim::Bytes> log = link_.controller().command_log();
    // The log keeps the leading packet type 0x01. The second search starts at the reset, so region
    // power sent before it does not count.
    const auto reset = std::find(log.begin(), log.end(), bt_sim::Bytes{0x01, 0x03, 0x0C, 0x00});
    return reset != log.end() && std::find(reset, log.end(), caps) != log.end();
  }));
  ASSERT_TRUE(Eventually([this] {
    return !stack_->events().empty() &&
           stack_->events().back() == Octets{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
  }));
  // An absent event cannot be waited for, so the link is drained before looking for answers that
  // should not be there.
  link_.Drain();
  // Neither the channel map's answer nor the caps' reached the stack.
  for (const Octets& event : stack_->events()) {
    // In a Command Complete event bytes 3 and 4 are the opcode, low byte first: 3F 0C is 0x0C3F,
    // the channel map, and 00 FF is 0xFF00, the region power. The size test comes first so that
    // short events are not read past their end.
    EXPECT_FALSE(event.size() > 4 && event[0] == 0x0E && event[3] == 0x3F && event[4] == 0x0C);
    EXPECT_FALSE(event.size() > 4 && event[0] == 0x0E && event[3] == 0x00 && event[4] == 0xFF);
  }
  EXPECT_TRUE(OnVirtualTime([this] { return hci_->close().isOk(); }));
  EXPECT_EQ(channels->setBluetoothChannelStatus(map).getServiceSpecificError(), -22);
}

// The command helpers read only the bytes a command has.
TEST(LegacyCommandHelpers, ReadOnlyTheBytesPresent) {
  // This helper puts the first byte on top, so a reset reads as 0x030C here and not as 0x0C03, the
  // form in the controller's opcode list. Fewer than two bytes give 0.
  EXPECT_EQ(GetCommandOpcode({0x03, 0x0C, 0x00}), 0x030C);
  EXPECT_EQ(GetCommandOpcode({0x01, 0x0C}), 0x010C);
  EXPECT_EQ(GetCommandOpcode({0x03}), 0);
  EXPECT_EQ(GetCommandOpcode({}), 0);
  EXPECT_TRUE(IsControllerDebugDumpOpcode({0x5B, 0xFD, 0x00}));
  EXPECT_FALSE(IsControllerDebugDumpOpcode({0x5B}));
  EXPECT_FALSE(IsControllerDebugDumpOpcode({}));
  const Octets mask = {0x01, 0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F};
  Octets changed = mask;
  // Bytes 0 to 2 are the opcode and length, so index 8 is the sixth mask byte. 0xFF becomes 0xDF,
  // which clears bit 5 of that byte, or bit 45 of the whole mask.
  changed[8] = 0xDF;
  EXPECT_EQ(GetModifiedEventMask(mask), changed);
  // A Set Event Mask too short to hold the byte is passed on as it is.
  const Octets short_mask = {0x01, 0x0C, 0x03, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(GetModifiedEventMask(short_mask), short_mask);
  EXPECT_EQ(GetModifiedEventMask({0x03, 0x0C, 0x00}), (Octets{0x03, 0x0C, 0x00}));
}

// Within one opening the first mask is altered and the second passes as sent; running the loop
// twice shows that a close and a new opening start this afresh.
TEST_F(LegacyHciServiceTest, TheFirstSetEventMaskOfEachOpeningIsChanged) {
  const Octets mask = {0x01, 0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F};
  Octets changed = {0x01, 0x01, 0x0C, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xDF, 0xFF, 0x3F};
  Octets unchanged = changed;
  // The controller's log has the packet type in front, so the byte at index 8 of the command is at
  // index 9 here.
  unchanged[9] = 0xFF;
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    stack_ = ndk::SharedRefBase::make<StackCallbacks>();
    ASSERT_TRUE(Open());
    // Events left over from the opening must be in before the count is taken, or they would be
    // mistaken for the answers to the masks.
    link_.Drain();
    const size_t events = stack_->events().size();
    // A command waits for the credit its predecessor's answer gives back,
    // which may come after that answer reached the stack.
    hci_->sendHciCommand(mask);
    EXPECT_TRUE(Eventually([&] { return link_.controller().command_log().back() == changed; }));
    ASSERT_TRUE(Eventually([&] { return stack_->events().size() == events + 1; }));
    hci_->sendHciCommand(mask);
    EXPECT_TRUE(Eventually([&] { return link_.controller().command_log().back() == unchanged; }));
    ASSERT_TRUE(Eventually([&] { return stack_->events().size() == events + 2; }));
    EXPECT_TRUE(OnVirtualTime([this] { return hci_->close().isOk(); }));
    EXPECT_FALSE(hci_->is_open());
  }
}

TEST_F(LegacyHciServiceTest, WhileTheSnoopLogCapturesTheControllersOwnTrafficIsWithheld) {
  // Both properties are in place before Open(), and below the log is switched off between a close
  // and the next opening.
  android::base::SetPropertyForTesting("ro.build.type", "userdebug");
  android::base::SetProperty("persist.vendor.bluetooth.btsnoop", "true");
  // The log's folder, made by init on the watch: the log captures.
  ASSERT_TRUE(vek::pathroot::MakeParentDirs("/data/vendor/bluetooth/btsnoop"));
  ASSERT_TRUE(Open());
  // The ordinary handle 0x001 goes last: once its packet has arrived, the two sent ahead of it
  // have had their chance, and a list of one shows they were held back.
  for (uint16_t handle : {0xDDD, 0xF05, 0x001}) link_.controller().SendAcl(handle, {1, 2, 3});
  ASSERT_TRUE(Eventually([this] { return !stack_->acl().empty(); }));
  link_.Drain();
  ASSERT_EQ(stack_->acl().size(), 1u);
  EXPECT_EQ(stack_->acl()[0][0], 0x01);
  // The low four bits of the second byte are the top of the 12-bit handle; the upper four are
  // packet flags and are masked out.
  EXPECT_EQ(stack_->acl()[0][1] & 0x0F, 0x00);
  // Off again: nothing is withheld.
  EXPECT_TRUE(OnVirtualTime([this] { return hci_->close().isOk(); }));
  android::base::SetProperty("persist.vendor.bluetooth.btsnoop", "false");
  stack_ = ndk::SharedRefBase::make<StackCallbacks>();
  ASSERT_TRUE(Open());
  link_.controller().SendAcl(0xDDD, {1});
  EXPECT_TRUE(Eventually([this] { return stack_->acl().size() == 1; }));
  // Properties belong to the process, not to the fixture, so the build type is put back for the
  // tests that follow.
  android::base::SetPropertyForTesting("ro.build.type", "");
}

TEST_F(LegacyHciServiceTest, TheDebugInfoCommandAsksForACoredump) {
  ASSERT_TRUE(Open());
  // Capturing starts after the opening, so the messages checked below cannot come from it.
  vek::android_log::ScopedCapture log;
  // 5B FD is opcode 0xFD5B, the one IsControllerDebugDumpOpcode recognises.
  hci_->sendHciCommand({0x5B, 0xFD, 0x00});
  EXPECT_EQ(Opcodes().back(), 0xFD5B);
  EXPECT_TRUE(log.Contains("DEBUG_INFO command from the stack!"));
  EXPECT_TRUE(log.Contains("Generating coredump! reason"));
  EXPECT_TRUE(log.Contains("StartHciTimeoutWatchTimer"));
}

TEST_F(LegacyHciServiceTest, CloseWithoutAnOpenController) {
  vek::android_log::ScopedCapture log;
  EXPECT_TRUE(OnVirtualTime([this] { return hci_->close().isOk(); }));
  EXPECT_TRUE(log.Contains("hci_handle_ is null, BT is already OFF"));
}

TEST_F(LegacyHciServiceTest, ACloseThatCannotTakeTheSetupLockChangesNothing) {
  // An opening that holds the setup lock until the test lets it go on.
  class SlowLink : public SimLink {
   public:
    bool PowerUp() override {
      // Tells the test that the opening is inside PowerUp, then blocks until the test releases
      // proceed.
      entered.release();
      proceed.acquire();
      return SimLink::PowerUp();
    }
    pw::sync::BinarySemaphore entered, proceed;
  } slow;
  slow.controller().SetChipId(0x43B5);
  hci::testing::UseLink(slow);
  // Started by hand and not through OnVirtualTime, which would wait here for an opening that
  // cannot finish until proceed is released further down.
  auto opening = std::async(std::launch::async, [this] { return hci_->initialize(stack_).isOk(); });
  slow.entered.acquire();
  // The close waits for the lock in virtual time, so the clock has to move for it to give up and
  // answer kTimedOut.
  EXPECT_EQ(OnVirtualTime([this] { return hci_->close().getServiceSpecificError(); }),
            BluetoothHci::kTimedOut);
  slow.proceed.release();
  while (opening.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) AdvanceMs(10);
  EXPECT_TRUE(opening.get());
  EXPECT_TRUE(hci_->is_open());
  // Still a single status: the failed close neither disturbed the opening nor caused another
  // callback.
  EXPECT_EQ(stack_->statuses(), std::vector<int>{0});
  EXPECT_TRUE(OnVirtualTime([this] { return hci_->close().isOk(); }));
  // slow is a local that is gone before TearDown runs, so the service is closed and the fixture's
  // link put back while slow still exists.
  hci::testing::UseLink(link_);
}

TEST_F(LegacyHciServiceTest, AStuckCloseEndsTheProcessAfterOneSecond) {
  // The threadsafe style runs the test binary again for the child, so SetUp and its threads start
  // anew there instead of being lost in a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The controller's power-down never returns.
        class StuckLink : public SimLink {
         public:
          void PowerDown() override {
            pw::sync::BinarySemaphore never_released;
            // Nothing else can reach this local semaphore, so the thread that powers down stays
            // here for good.
            never_released.acquire();
          }
        } stuck;
        stuck.controller().SetChipId(0x43B5);
        hci::testing::UseLink(stuck);
        if (Open()) {
          // Detached because this close does not return; OnVirtualTime would loop on it without
          // end.
          std::thread([this] { hci_->close(); }).detach();
          // 300 steps of 10 ms make 3000 virtual ms, three times the 1000 ms limit. If the
          // watchdog does not fire by then, or Open() failed, the child exits with 0, which is not
          // the expected SIGABRT, and the test fails.
          for (int ms = 0; ms < 3000; ms += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            AdvanceMs(10);
          }
        }
        std::fprintf(stderr, "still running\n");
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGABRT),
      "CloseWatchTimeout: CloseWatchTimeout BluetoothHci close\\(\\) did not complete in 1000 "
      "ms, exit VEDER process");
}

}  // namespace
}  // namespace android::hardware::bluetooth::aidl::btlinux
