// The CCC Binder service in the router, between the scripted controller of
// the test transport and a client: a callback of this process, or
// ccc_client in a process of its own that is killed.
#include "bluetooth_hal/watch/extensions/ccc/bluetooth_ccc.h"

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <mutex>
#include <string>
#include <vector>

#include "aidl/vendor/norvale/bluetooth_ext/BnBluetoothCccCallback.h"
#include "bluetooth_hal/extensions/ccc/testing/ccc_router_test.h"
#include "test_util.h"

namespace bluetooth_hal::zandrel::watch::extensions::ccc {
namespace {

namespace ext = aidl::vendor::norvale::bluetooth_ext;
using bluetooth_hal::extensions::ccc::testing::CccRouterTest;
using bluetooth_hal::testing::Eventually;

class ClientCallback : public ext::BnBluetoothCccCallback {
 public:
  ndk::ScopedAStatus onEventGenerated(const ext::Timestamp&, const std::vector<uint8_t>&,
                                      ext::Direction, ext::LmpEventId, int32_t) override {
    return Note("event");
  }
  ndk::ScopedAStatus onRegistered(bool status) override {
    return Note(status ? "registered true" : "registered false");
  }
  ndk::ScopedAStatus onPresenceReportGenerated(const std::vector<uint8_t>&, int8_t type,
                                               ext::PresenceReport report) override {
    return Note("presence " + std::to_string(type) + " " +
                std::to_string(static_cast<int>(report)));
  }
  ndk::ScopedAStatus onConfidenceReportGenerated(int32_t handle, ext::ConfidenceLevel) override {
    return Note("confidence " + std::to_string(handle));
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

class BluetoothCccTest : public CccRouterTest {
 protected:
  BluetoothCccTest() : CccRouterTest(&no_wake_locks_) {}
  void SetUp() override {
    vek::binder_ndk::testing::TestRoot();
    CccRouterTest::SetUp();
    static std::shared_ptr<BluetoothCcc>* service =
        new std::shared_ptr<BluetoothCcc>(ndk::SharedRefBase::make<BluetoothCcc>());
    service_ = *service;
  }
  static int32_t Exception(const ndk::ScopedAStatus& status) { return status.getExceptionCode(); }

  hci::testing::NoWakeLocks no_wake_locks_;
  std::shared_ptr<BluetoothCcc> service_;
  std::shared_ptr<ClientCallback> client_ = ndk::SharedRefBase::make<ClientCallback>();
};

TEST_F(BluetoothCccTest, RefusedCallsAnswerMinusFour) {
  const std::vector<ext::LmpEventId> ids = {ext::LmpEventId::CONNECT_IND};
  // Bluetooth off: refused, no callback ever.
  EXPECT_EQ(Exception(service_->registerForLmpEvents(client_, kPeer, ids)), -4);
  Open();
  struct Case {
    const char* name;
    ndk::ScopedAStatus status;
  } cases[] = {
      {"five-byte address", service_->registerForLmpEvents(client_, {1, 2, 3, 4, 5}, ids)},
      {"no callback", service_->startPresenceReport(nullptr, kPeer, 0, -60, true)},
      {"three ids", service_->registerForLmpEvents(client_, kPeer, {ids[0], ids[0], ids[0]})},
      {"not registered", service_->unregisterLmpEventsWithType(kPeer, 0)},
      {"unregister, bad address", service_->unregisterLmpEvents({})},
  };
  for (const Case& c : cases) EXPECT_EQ(Exception(c.status), -4) << c.name;
  hci::testing::DrainRouter();
  EXPECT_TRUE(hci::testing::ScriptedController::Get().Sent().empty());
  EXPECT_TRUE(client_->Calls().empty());
}

TEST_F(BluetoothCccTest, RegistrationsAndReportsReachTheClient) {
  Open();
  const std::vector<ext::LmpEventId> ids = {ext::LmpEventId::CONNECT_IND,
                                            ext::LmpEventId::LL_PHY_UPDATE_IND};
  ASSERT_TRUE(service_->registerForLmpEvents(client_, kPeer, ids).isOk());
  ASSERT_TRUE(service_->registerForLmpEventsWithType(client_, kPeer, 1, ids).isOk());
  // Type 0 was never registered for this peer.
  EXPECT_EQ(Exception(service_->unregisterLmpEventsWithType(kPeer, 0)), -4);
  EXPECT_EQ(AwaitCommands(0xFD63, 2),
            (std::vector<std::string>{"01 63 FD 0B 01 66 55 44 33 22 11 01 00 FF 18",
                                      "01 63 FD 0B 01 66 55 44 33 22 11 01 00 FF 18"}));
  ASSERT_TRUE(Eventually([this] { return client_->Calls().size() == 2; }));
  EXPECT_EQ(client_->Calls(), (std::vector<std::string>{"registered true", "registered true"}));

  ext::ConfidenceReportConfiguration config;
  config.pollRate = -1;
  config.lowExitThreshold = -12;
  config.reportConfidenceLevel = 3;
  config.triggeredByMotionEvent = 1;
  ASSERT_TRUE(service_->startConfidenceReport(client_, 0x40, config).isOk());
  ASSERT_TRUE(service_->startPresenceReport(client_, kPeer, 0, -60, true).isOk());
  EXPECT_EQ(
      AwaitCommands(0xFF00, 2),
      (std::vector<std::string>{"01 00 FF 11 04 40 00 01 FF FF 03 03 06 F4 00 00 00 00 00 03 01",
                                "01 00 FF 11 03 66 55 44 33 22 11 00 01 C4 E8 03 E8 03 05 00 01"}));
  FromController(
      hci::HalPacket{0x04, 0xFF, 0x09, 0xD1, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x02});
  FromController(hci::HalPacket{0x04, 0xFF, 0x04, 0xD2, 0x40, 0x00, 0x02});
  ASSERT_TRUE(Eventually([this] { return client_->Calls().size() == 4; }));
  EXPECT_EQ(client_->Calls()[2], "presence 0 2");
  EXPECT_EQ(client_->Calls()[3], "confidence 64");
  EXPECT_TRUE(service_->stopPresenceReport(kPeer, 0).isOk());
  EXPECT_TRUE(service_->stopConfidenceReport(0x40).isOk());
  EXPECT_TRUE(service_->unregisterLmpEvents(kPeer).isOk());
}

// A client in a process of its own registers twice for its peer's events
// and starts the peer's presence reports, then is killed: one remove
// command per registration and the presence stop reach the controller.
TEST_F(BluetoothCccTest, AKilledClientProcessEndsItsRegistrationsAndReports) {
  Open();
  ABinderProcess_startThreadPool();
  const std::string name = std::string(BluetoothCcc::descriptor) + "/default";
  ASSERT_EQ(AServiceManager_addService(service_->asBinder().get(), name.c_str()), STATUS_OK);
  vek::binder_ndk::testing::ChildProcess client({CCC_CLIENT, "11:22:33:44:55:66"});
  ASSERT_GT(client.pid(), 0);
  ASSERT_EQ(AwaitCommands(0xFD63, 2).size(), 2u);
  ASSERT_EQ(
      AwaitCommands(0xFF00, 1),
      std::vector<std::string>{"01 00 FF 11 03 66 55 44 33 22 11 00 01 C4 E8 03 E8 03 05 00 01"});
  hci::testing::DrainRouter();

  ASSERT_EQ(::kill(client.pid(), SIGKILL), 0);
  const std::vector<std::string> removes = AwaitCommands(0xFD63, 4);
  EXPECT_EQ(std::vector<std::string>(removes.begin() + 2, removes.end()),
            (std::vector<std::string>{"01 63 FD 08 02 66 55 44 33 22 11 01",
                                      "01 63 FD 08 02 66 55 44 33 22 11 01"}));
  EXPECT_EQ(AwaitCommands(0xFF00, 2).back(),
            "01 00 FF 11 03 66 55 44 33 22 11 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(Exception(service_->unregisterLmpEvents(kPeer)), -4);
  EXPECT_TRUE(WIFSIGNALED(client.Stop()));
}

}  // namespace
}  // namespace bluetooth_hal::zandrel::watch::extensions::ccc
