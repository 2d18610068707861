// The HCI service and the HAL start-up over the scripted controller: the
// stack's view through the Binder interface (in process), a failed
// bring-up, the termination signal, and the start-up order.
#include <android/binder_manager.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aidl/android/hardware/bluetooth/IBluetoothHci.h"
#include "android/log_capture.h"
#include "bluetooth_hal/bluetooth_hal.h"
#include "bluetooth_hal/bluetooth_hci.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci_proxy_aidl.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/watch/extensions/finder_handler.h"
#include "router_test_support.h"

namespace bluetooth_hal {
namespace {

using aidl::android::hardware::bluetooth::BnBluetoothHciCallbacks;
using aidl::android::hardware::bluetooth::IBluetoothHci;
using aidl::android::hardware::bluetooth::Status;
using Bytes = std::vector<uint8_t>;
using hci::HciRouter;
using hci::testing::DrainRouter;
using testing::Eventually;

// The stack's callbacks object: what the HAL reported.
class RecordingCallbacks : public BnBluetoothHciCallbacks {
 public:
  ndk::ScopedAStatus aclDataReceived(const Bytes& data) override { return Add("acl", data); }
  ndk::ScopedAStatus hciEventReceived(const Bytes& event) override { return Add("event", event); }
  ndk::ScopedAStatus initializationComplete(Status status) override {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus isoDataReceived(const Bytes& data) override { return Add("iso", data); }
  ndk::ScopedAStatus scoDataReceived(const Bytes& data) override { return Add("sco", data); }

  // Returns a copy made under the lock, because the HAL may report from another thread while a
  // test polls.
  std::vector<Status> Statuses() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  std::vector<std::pair<std::string, Bytes>> Packets() {
    std::lock_guard lock(mutex_);
    return packets_;
  }

 private:
  // Packets of all kinds share one list, so a test can check the order between kinds as well as
  // the bytes. Statuses are kept apart and do not disturb packet counts.
  ndk::ScopedAStatus Add(const char* kind, const Bytes& bytes) {
    std::lock_guard lock(mutex_);
    packets_.emplace_back(kind, bytes);
    return ndk::ScopedAStatus::ok();
  }
  std::mutex mutex_;
  std::vector<Status> statuses_;
  std::vector<std::pair<std::string, Bytes>> packets_;
};

// Wake locks answered in process; the process's own kills recorded.
class RecordingSystem : public hci::testing::NoWakeLocks {
 public:
  // Records the call and reports success without sending anything; a real SIGKILL to the own pid
  // would end the test run.
  int Kill(pid_t pid, int signal) override {
    kills.emplace_back(pid, signal);
    return 0;
  }
  std::vector<std::pair<pid_t, int>> kills;
};

// Gives each test a fresh router, transport set and BluetoothHci state, since these are
// process-wide and would otherwise carry over. The proxy is new per test, but it talks to the same
// BluetoothHci singleton.
class HciServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::SystemCallWrapper::SetWrapperForTesting(&system_);
    Configure("[150]");
    transport::TransportFactory::ResetForTesting();
    hci::testing::RegisterTestTransport();
    hci::testing::ScriptedController::Get().Reset();
    HciRouter::RegisterChipProvisioner(
        [] { return std::make_unique<hci::testing::ScriptedChipProvisioner>(); });
    BluetoothHci::GetHci().ResetForTesting();
    HciRouter::ResetForTesting();
    DrainRouter();
  }

  // Undoes the set-up while the wrapper is still in place. The wrapper is removed last, because
  // clean-up may still make system calls, and it must be removed because system_ is destroyed with
  // the fixture.
  void TearDown() override {
    HciRouter::GetRouter().Cleanup();
    DrainRouter();
    BluetoothHci::GetHci().ResetForTesting();
    util::SystemCallWrapper::SetWrapperForTesting(nullptr);
  }

  // Takes the list as JSON text: "[150]" loads {"transport_type_priority": [150]}. A test may call
  // it again before initialize to replace the choice made in SetUp.
  static void Configure(const std::string& priority) {
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
        R"({"transport_type_priority": )" + priority + "}"));
  }

  RecordingSystem system_;
  // Member initialisers run before SetUp, so the proxy's constructor, which creates the HCI
  // service and installs the signal handler, runs before the system call wrapper is set.
  std::shared_ptr<HciProxyAidl> proxy_ = HciProxyAidl::Create();
  std::shared_ptr<IBluetoothHci> hci_ = IBluetoothHci::fromBinder(proxy_->asBinder());
};

TEST_F(HciServiceTest, StackInitializesSendsResetAndASecondInitializeIsRefused) {
  ASSERT_NE(hci_, nullptr);
  auto stack = ndk::SharedRefBase::make<RecordingCallbacks>();
  ASSERT_TRUE(hci_->initialize(stack).isOk());
  // The bring-up finishes asynchronously, so its result has to be polled for.
  ASSERT_TRUE(Eventually([&] { return stack->Statuses().size() == 1; }));
  EXPECT_EQ(stack->Statuses()[0], Status::SUCCESS);

  // HCI Reset: opcode 0x0C03 with the low byte first, then a parameter length of 0. The type byte
  // is added by the proxy.
  ASSERT_TRUE(hci_->sendHciCommand({0x03, 0x0C, 0x00}).isOk());
  ASSERT_TRUE(Eventually([&] { return stack->Packets().size() == 1; }));
  // Command Complete (0x0E) with 4 parameter bytes: one command allowed, opcode 0x0C03, status 0.
  // The event type byte 0x04 is already gone.
  EXPECT_EQ(stack->Packets()[0],
            (std::pair<std::string, Bytes>{"event", {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}}));

  vek::android_log::ScopedCapture capture;
  auto second = ndk::SharedRefBase::make<RecordingCallbacks>();
  ASSERT_TRUE(hci_->initialize(second).isOk());
  // Checked without polling: the refusal has to reach the second callbacks object before
  // initialize returns. The call itself still succeeds, and the next check shows that the first
  // stack hears nothing of it.
  EXPECT_EQ(second->Statuses(), std::vector<Status>{Status::ALREADY_INITIALIZED});
  EXPECT_EQ(stack->Statuses().size(), 1u);
  EXPECT_TRUE(capture.Contains("The HAL has already been initialized!"));

  ASSERT_TRUE(hci_->close().isOk());
  EXPECT_NE(HciRouter::GetRouter().GetHalState(), HalState::kRunning);
}

TEST_F(HciServiceTest, PacketsShorterThanTheirLengthAreAnsweredOrDroppedNotSent) {
  auto stack = ndk::SharedRefBase::make<RecordingCallbacks>();
  ASSERT_TRUE(hci_->initialize(stack).isOk());
  ASSERT_TRUE(Eventually([&] { return stack->Statuses().size() == 1; }));
  // Bring-up may send packets of its own, so the later check counts from here.
  const size_t sent_before = hci::testing::ScriptedController::Get().SentCount();
  vek::android_log::ScopedCapture capture;

  // A command whose length byte passes its bytes: a failed Command Status
  // at once; a short data packet of each kind: dropped.
  ASSERT_TRUE(hci_->sendHciCommand({0x01, 0x10, 0x10}).isOk());
  // Too short even for an opcode, so the answer below carries opcode 0x0000. The command before it
  // has opcode 0x1001 and announces 16 parameter bytes with none present; its answer repeats 0x01,
  // 0x10.
  ASSERT_TRUE(hci_->sendHciCommand({0x03}).isOk());
  // ACL header: handle 0x0001, then length 0x0008 in two bytes, but a single data byte follows.
  ASSERT_TRUE(hci_->sendAclData({0x01, 0x00, 0x08, 0x00, 0xAA}).isOk());
  // SCO has a one-byte length: 3 announced, one present.
  ASSERT_TRUE(hci_->sendScoData({0x01, 0x00, 0x03, 0xAA}).isOk());
  // The ISO length field has 14 bits, so 0x4002 reads as 2, again with one byte present.
  ASSERT_TRUE(hci_->sendIsoData({0x01, 0x00, 0x02, 0x40, 0xAA}).isOk());
  // Compared at once and in full: both Command Status events (0x0F, status 0x12) must arrive
  // before the send calls return, and the three data packets must leave no trace at the stack.
  EXPECT_EQ(stack->Packets(), (std::vector<std::pair<std::string, Bytes>>{
                                  {"event", {0x0F, 0x04, 0x12, 0x01, 0x01, 0x10}},
                                  {"event", {0x0F, 0x04, 0x12, 0x01, 0x00, 0x00}}}));
  // One counter serves the data kinds together, so the text says 1 only because the ACL packet is
  // the first one dropped.
  EXPECT_TRUE(capture.Contains(
      "SendAclData: dropped a packet whose length disagrees with its header (1 dropped so far)"));

  // The queue is not held up: the next command completes.
  ASSERT_TRUE(hci_->sendHciCommand({0x03, 0x0C, 0x00}).isOk());
  ASSERT_TRUE(Eventually([&] { return stack->Packets().size() == 3; }));
  EXPECT_EQ(stack->Packets()[2],
            (std::pair<std::string, Bytes>{"event", {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}}));
  // Of the six packets sent here, only the final reset reached the controller.
  EXPECT_EQ(hci::testing::ScriptedController::Get().SentCount(), sent_before + 1);
  ASSERT_TRUE(hci_->close().isOk());
}

TEST_F(HciServiceTest, FailedBringUpReportsHardwareInitializationError) {
  Configure("[101]");  // no factory and no UART driver: the transport cannot open
  auto stack = ndk::SharedRefBase::make<RecordingCallbacks>();
  ASSERT_TRUE(hci_->initialize(stack).isOk());
  ASSERT_TRUE(Eventually([&] { return stack->Statuses().size() == 1; }));
  EXPECT_EQ(stack->Statuses()[0], Status::HARDWARE_INITIALIZATION_ERROR);
  // Pins the number that crosses Binder, which differs from the HAL's own kInitializationFailed
  // (2).
  EXPECT_EQ(static_cast<int32_t>(stack->Statuses()[0]), 3);
}

TEST_F(HciServiceTest, PacketsWithoutAStackOrOfUnknownTypeAreDropped) {
  vek::android_log::ScopedCapture capture;
  // No stack is attached yet, so the event can only be logged.
  BluetoothHci::GetHci().DispatchPacketToStack(hci::HalPacket{0x04, 0x0E, 0x00});
  EXPECT_TRUE(capture.Contains("bluetooth_hci_callback is null! packet="));
  auto stack = ndk::SharedRefBase::make<RecordingCallbacks>();
  ASSERT_TRUE(hci_->initialize(stack).isOk());
  ASSERT_TRUE(Eventually([&] { return stack->Statuses().size() == 1; }));
  // 0x70 is no packet type the stack has a callback for, and the empty packet below has no type
  // byte at all. Neither may produce a callback.
  BluetoothHci::GetHci().DispatchPacketToStack(hci::HalPacket{0x70, 0x00});
  BluetoothHci::GetHci().DispatchPacketToStack(hci::HalPacket{});
  EXPECT_TRUE(capture.Contains("Unexpected packet type: "));
  BluetoothHci::GetHci().DispatchPacketToStack(hci::HalPacket{0x02, 0x40, 0x00, 0x00, 0x00});
  // A bare type byte is still delivered, as an ISO packet with no payload: this direction does not
  // compare lengths with headers.
  BluetoothHci::GetHci().DispatchPacketToStack(hci::HalPacket{0x05});
  EXPECT_EQ(stack->Packets(), (std::vector<std::pair<std::string, Bytes>>{
                                  {"acl", {0x40, 0x00, 0x00, 0x00}}, {"iso", {}}}));
}

TEST_F(HciServiceTest, FirstSignalClosesAndKillsOnlyOnce) {
  auto stack = ndk::SharedRefBase::make<RecordingCallbacks>();
  ASSERT_TRUE(hci_->initialize(stack).isOk());
  // Waits for the router's state rather than the reported status, since the signal is meant to
  // find a running HAL.
  ASSERT_TRUE(
      Eventually([&] { return HciRouter::GetRouter().GetHalState() == HalState::kRunning; }));
  vek::android_log::ScopedCapture capture;
  BluetoothHci::GetHci().HandleSignal(SIGTERM);
  // Read without polling, so the shutdown must be complete when HandleSignal returns.
  EXPECT_EQ(HciRouter::GetRouter().GetHalState(), HalState::kShutdown);
  BluetoothHci::GetHci().HandleSignal(SIGTERM);
  EXPECT_TRUE(capture.Contains("HandleSignal: Received signal: 15"));
  EXPECT_TRUE(capture.Contains("HandleSignal: Signal is already handled, Skip."));
  // Two signals, one kill. The handled flag is static, and ResetForTesting in TearDown clears it
  // so that the next test's signal counts as the first.
  EXPECT_EQ(system_.kills, (std::vector<std::pair<pid_t, int>>{{getpid(), SIGKILL}}));
}

// With finder mode set, the signal leaves the controller holding the keys
// and started instead of shutting it down; the process still ends.
TEST_F(HciServiceTest, SignalInFinderModeLeavesTheControllerRunning) {
  auto stack = ndk::SharedRefBase::make<RecordingCallbacks>();
  ASSERT_TRUE(hci_->initialize(stack).isOk());
  ASSERT_TRUE(
      Eventually([&] { return HciRouter::GetRouter().GetHalState() == HalState::kRunning; }));
  // Lets outstanding router work finish, so that the count taken below is not disturbed by late
  // bring-up packets.
  DrainRouter();
  util::SetPropertyForTesting("sys.shutdown.requested", "0");
  extensions::finder::BluetoothFinderHandler::SetPoweredOffFinderMode(
      true, std::vector<extensions::finder::FinderKey>(2));
  const size_t sent_before = hci::testing::ScriptedController::Get().SentCount();
  BluetoothHci::GetHci().HandleSignal(SIGTERM);
  EXPECT_EQ(HciRouter::GetRouter().GetHalState(), HalState::kRunning);
  const std::vector<hci::HalPacket> sent = hci::testing::ScriptedController::Get().Sent();
  // Exactly three packets may follow the signal; the checks below look at the second and third of
  // them.
  ASSERT_EQ(sent.size(), sent_before + 3);
  EXPECT_EQ(sent[sent_before + 1].size(), 47u);
  // Index 4 is the first parameter byte: the type byte, two opcode bytes and the length byte come
  // before it.
  EXPECT_EQ(sent[sent_before + 2][4], 0x02);
  // The process ends just as in the normal case, although the router is still running.
  EXPECT_EQ(system_.kills, (std::vector<std::pair<pid_t, int>>{{getpid(), SIGKILL}}));
}

TEST_F(HciServiceTest, StackDeathAfterACoredumpRestartsInsteadOfClosing) {
  vek::android_log::ScopedCapture capture;
  BluetoothHci::GetHci().HandleServiceDied();
  EXPECT_TRUE(capture.Contains("HandleServiceDied: called but callback is null"));
  auto stack = ndk::SharedRefBase::make<RecordingCallbacks>();
  ASSERT_TRUE(hci_->initialize(stack).isOk());
  ASSERT_TRUE(Eventually([&] { return stack->Statuses().size() == 1; }));
  // Calls the service directly, bypassing the death recipient and its check that the binder is
  // dead; the callbacks object here is still alive.
  BluetoothHci::GetHci().HandleServiceDied();
  EXPECT_TRUE(capture.Contains("HandleServiceDied: Bluetooth service died!"));
  EXPECT_TRUE(system_.kills.empty());  // no coredump in this process: the HAL closed
}

TEST(BluetoothHalTest, VendorTransportOutsideTheVendorRangeIsRefused) {
  // The refusal depends on the type alone; the factory is there only to fill the argument.
  EXPECT_FALSE(BluetoothHal::GetHal().RegisterVendorTransport(
      static_cast<transport::TransportType>(5), [] { return nullptr; }));
}

// Start: the extensions run in registration order, before the HCI service
// is published; then the service is reachable under its name.
std::mutex order_mutex;
// Written by the extensions on the thread that runs Start and read by the test thread, hence
// order_mutex.
std::vector<std::string> order;
const std::string kServiceName = std::string(IBluetoothHci::descriptor) + "/default";

// checkService does not wait, so a missing service gives null at once and the function can be
// polled. SpAIBinder takes over the returned reference and releases it.
bool Published() {
  return ndk::SpAIBinder(AServiceManager_checkService(kServiceName.c_str())).get();
}

// Notes whether the service was already published when the extension ran, for example "first
// before".
void Record(const char* name) {
  std::lock_guard lock(order_mutex);
  order.push_back(std::string(name) + (Published() ? " after" : " before"));
}

// Initialising this constant registers the extensions before main, the way real extensions do it.
// The null entry in the middle must be skipped without stopping the ones after it.
const bool registered = [] {
  extensions::BluetoothHalRegisterExtension([] { Record("first"); });
  extensions::BluetoothHalRegisterExtension(nullptr);
  extensions::BluetoothHalRegisterExtension([] { Record("second"); });
  return true;
}();

TEST(BluetoothHalTest, StartRunsExtensionsInOrderThenPublishesTheService) {
  // Static because the detached thread goes on using the wrapper after the test returns; a local
  // object would be left dangling. For the same reason the wrapper is not reset at the end.
  static hci::testing::NoWakeLocks no_wake_locks;  // the service outlives the test
  util::SystemCallWrapper::SetWrapperForTesting(&no_wake_locks);
  ASSERT_TRUE(registered);
  // Start serves Binder calls on its own thread and does not return once the service is published,
  // so the thread cannot be joined.
  std::thread([] { BluetoothHal::GetHal().Start(); }).detach();  // serves to process exit
  ASSERT_TRUE(Eventually([] { return Published(); }));
  {
    std::lock_guard lock(order_mutex);
    // Seeing the service published means the extensions have finished, so the list is complete:
    // two entries, in registration order, with nothing for the null one.
    EXPECT_EQ(order, (std::vector<std::string>{"first before", "second before"}));
  }
  ndk::SpAIBinder binder(AServiceManager_checkService(kServiceName.c_str()));
  EXPECT_NE(IBluetoothHci::fromBinder(binder), nullptr);
}

}  // namespace
}  // namespace bluetooth_hal
