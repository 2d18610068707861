// The LMP-event Binder service in the router, between the scripted
// controller of the test transport and a client: a callback of this process,
// or lmp_event_client in a process of its own that is killed.
#include "bluetooth_hal/extensions/ccc/bluetooth_lmp_event.h"

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "aidl/android/hardware/bluetooth/lmp_event/BnBluetoothLmpEventCallback.h"
#include "bluetooth_hal/extensions/ccc/bluetooth_ccc_handler.h"
#include "bluetooth_hal/extensions/ccc/testing/ccc_router_test.h"
#include "pathroot/pathroot.h"
#include "test_util.h"

namespace bluetooth_hal::extensions::ccc {
namespace {

namespace lmp = aidl::android::hardware::bluetooth::lmp_event;
using bluetooth_hal::testing::Eventually;
using testing::CccRouterTest;

class ClientCallback : public lmp::BnBluetoothLmpEventCallback {
 public:
  ndk::ScopedAStatus onEventGenerated(const lmp::Timestamp& timestamp, lmp::AddressType type,
                                      const std::vector<uint8_t>& address, lmp::Direction direction,
                                      lmp::LmpEventId id, int32_t counter) override {
    std::string text = "event type " + std::to_string(static_cast<int>(type)) + " address";
    for (const uint8_t byte : address) text += " " + std::to_string(byte);
    return Note(text + " direction " + std::to_string(static_cast<int>(direction)) + " id " +
                std::to_string(static_cast<int>(id)) + " counter " + std::to_string(counter) +
                " system " + std::to_string(timestamp.systemTime) + " bluetooth " +
                std::to_string(timestamp.bluetoothTime));
  }
  ndk::ScopedAStatus onRegistered(bool status) override {
    return Note(status ? "registered true" : "registered false");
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

const std::vector<uint8_t> kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const std::vector<lmp::LmpEventId> kBoth = {lmp::LmpEventId::CONNECT_IND,
                                            lmp::LmpEventId::LL_PHY_UPDATE_IND};

class BluetoothLmpEventTest : public CccRouterTest {
 protected:
  BluetoothLmpEventTest() : CccRouterTest(&no_wake_locks_) {}
  void SetUp() override {
    vek::binder_ndk::testing::TestRoot();
    CccRouterTest::SetUp();
    static auto* service =
        new std::shared_ptr<BluetoothLmpEvent>(ndk::SharedRefBase::make<BluetoothLmpEvent>());
    service_ = *service;
  }
  static int32_t Exception(const ndk::ScopedAStatus& status) { return status.getExceptionCode(); }
  // The kernel's latched time of the next toggle.
  static void LatchTime(const std::string& entry) {
    const std::filesystem::path node = vek::pathroot::Resolve(BluetoothCccHandler::kTimesyncNode);
    std::filesystem::create_directories(node.parent_path());
    std::ofstream(node) << entry;
  }
  static void RemoveLatchedTimes() {
    std::filesystem::remove(vek::pathroot::Resolve(BluetoothCccHandler::kTimesyncNode));
  }

  hci::testing::NoWakeLocks no_wake_locks_;
  std::shared_ptr<BluetoothLmpEvent> service_;
  std::shared_ptr<ClientCallback> client_ = ndk::SharedRefBase::make<ClientCallback>();
};

TEST_F(BluetoothLmpEventTest, RefusedCallsAnswerMinusFour) {
  // Bluetooth off: refused, no callback ever.
  EXPECT_EQ(
      Exception(service_->registerForLmpEvents(client_, lmp::AddressType::RANDOM, kPeer, kBoth)),
      -4);
  EXPECT_EQ(Exception(service_->unregisterLmpEvents(lmp::AddressType::RANDOM, kPeer)), -4);
  Open();
  struct Case {
    const char* name;
    ndk::ScopedAStatus status;
  } cases[] = {
      {"no callback",
       service_->registerForLmpEvents(nullptr, lmp::AddressType::RANDOM, kPeer, kBoth)},
      {"seven-byte address", service_->registerForLmpEvents(client_, lmp::AddressType::RANDOM,
                                                            {1, 2, 3, 4, 5, 6, 7}, kBoth)},
      {"no identifier",
       service_->registerForLmpEvents(client_, lmp::AddressType::RANDOM, kPeer, {})},
      {"three identifiers", service_->registerForLmpEvents(client_, lmp::AddressType::RANDOM, kPeer,
                                                           {kBoth[0], kBoth[1], kBoth[0]})},
      {"not registered", service_->unregisterLmpEvents(lmp::AddressType::PUBLIC, kPeer)},
      {"unregister, short address", service_->unregisterLmpEvents(lmp::AddressType::RANDOM, {1})},
  };
  for (const Case& c : cases) EXPECT_EQ(Exception(c.status), -4) << c.name;
  hci::testing::DrainRouter();
  EXPECT_TRUE(hci::testing::ScriptedController::Get().Sent().empty());
  EXPECT_TRUE(client_->Calls().empty());
}

TEST_F(BluetoothLmpEventTest, ARegistrationGetsItsOutcomeAndReportsWithItsAddressType) {
  Open();
  ASSERT_TRUE(
      service_->registerForLmpEvents(client_, lmp::AddressType::PUBLIC, kPeer, kBoth).isOk());
  EXPECT_EQ(AwaitCommands(0xFD63, 1),
            std::vector<std::string>{"01 63 FD 0B 01 66 55 44 33 22 11 00 00 FF 18"});
  ASSERT_TRUE(Eventually([this] { return client_->Calls().size() == 1; }));
  EXPECT_EQ(client_->Calls()[0], "registered true");

  // PHY update received at Bluetooth time 0x1122, toggle 1, offset 40,
  // counter 7; the kernel latched 1000 at that toggle.
  LatchTime("1000");
  FromController(hci::HalPacket{0x04, 0xFF, 0x17, 0xD0, 0x66, 0x55, 0x44, 0x33, 0x22,
                                0x11, 0x00, 0x01, 0x22, 0x11, 0,    0,    0,    0,
                                0,    0,    0x18, 0x01, 0x28, 0x00, 0x07, 0x00});
  RemoveLatchedTimes();
  ASSERT_TRUE(Eventually([this] { return client_->Calls().size() == 2; }));
  EXPECT_EQ(client_->Calls()[1],
            "event type 0 address 17 34 51 68 85 102 direction 1 id 1 counter 7 system 960 "
            "bluetooth 4386");
  EXPECT_FALSE(StackGotVendorEvent(0xD0));

  EXPECT_TRUE(service_->unregisterLmpEvents(lmp::AddressType::PUBLIC, kPeer).isOk());
  EXPECT_EQ(AwaitCommands(0xFD63, 2)[1], "01 63 FD 08 02 66 55 44 33 22 11 00");
}

// A client in a process of its own registers and is killed: the service
// hears the death and removes the registration at the controller.
TEST_F(BluetoothLmpEventTest, AKilledClientProcessLosesItsRegistration) {
  Open();
  ABinderProcess_startThreadPool();
  const std::string name = std::string(BluetoothLmpEvent::descriptor) + "/default";
  ASSERT_EQ(AServiceManager_addService(service_->asBinder().get(), name.c_str()), STATUS_OK);
  vek::binder_ndk::testing::ChildProcess client({LMP_EVENT_CLIENT, "11:22:33:44:55:66", "1"});
  ASSERT_GT(client.pid(), 0);
  ASSERT_EQ(AwaitCommands(0xFD63, 1),
            std::vector<std::string>{"01 63 FD 0B 01 66 55 44 33 22 11 01 00 FF 18"});
  hci::testing::DrainRouter();

  ASSERT_EQ(::kill(client.pid(), SIGKILL), 0);
  EXPECT_EQ(AwaitCommands(0xFD63, 2),
            (std::vector<std::string>{"01 63 FD 0B 01 66 55 44 33 22 11 01 00 FF 18",
                                      "01 63 FD 08 02 66 55 44 33 22 11 01"}));
  EXPECT_EQ(Exception(service_->unregisterLmpEvents(lmp::AddressType::RANDOM, kPeer)), -4);
  EXPECT_TRUE(WIFSIGNALED(client.Stop()));
}

}  // namespace
}  // namespace bluetooth_hal::extensions::ccc
