// The nanoapp bridge in the router, between the scripted controller of the
// test transport and the context hub daemon's stand-in, which plays the car
// key nanoapp.
#include "bluetooth_hal/watch/extensions/ccc/ccc_ranging_chre_handler.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/extensions/ccc/testing/ccc_router_test.h"
#include "chre_host/chre_daemon.h"
#include "dck.pb.h"
#include "flatbuffers/flatbuffers.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::zandrel::watch::extensions::ccc {
namespace {

using bluetooth_hal::extensions::ccc::testing::CccRouterTest;
using bluetooth_hal::testing::Eventually;

constexpr uint16_t kRangingOpcode = 0xFF00;

struct Received {
  uint32_t type;
  uint16_t endpoint;
  android::chre::Bytes payload;
};

// The car key nanoapp: records what the HAL sends it.
class CarKeyNanoapp : public android::chre::ScriptedNanoapp {
 public:
  explicit CarKeyNanoapp(std::shared_ptr<std::vector<Received>> received, std::mutex* mutex)
      : received_(std::move(received)), mutex_(mutex) {}
  uint64_t app_id() const override { return CccRangingChreHandler::kNanoappId; }
  void OnMessage(uint32_t type, uint16_t endpoint, const android::chre::Bytes& payload,
                 android::chre::NanoappHost&) override {
    std::lock_guard lock(*mutex_);
    received_->push_back({type, endpoint, payload});
  }

 private:
  std::shared_ptr<std::vector<Received>> received_;
  std::mutex* mutex_;
};

class CccRangingChreHandlerTest : public CccRouterTest {
 protected:
  CccRangingChreHandlerTest() : CccRouterTest(&no_wake_locks_) {}
  void SetUp() override {
    char pattern[] = "/tmp/bt_ccc_chre_XXXXXX";
    root_ = mkdtemp(pattern);
    std::filesystem::create_directories(root_ + "/dev/socket");
    scoped_root_ = std::make_unique<vek::pathroot::ScopedRoot>(root_);
    CccRouterTest::SetUp();
    daemon_.AddNanoapp(std::make_unique<CarKeyNanoapp>(received_, &mutex_));
    ASSERT_TRUE(daemon_.Start());
    static bool started = false;
    if (!started) CccRangingChreHandler::GetHandler().Start();
    started = true;
  }
  void TearDown() override {
    CccRouterTest::TearDown();
    daemon_.Stop();
    scoped_root_.reset();
    std::filesystem::remove_all(root_);
  }
  void OpenAndConnect() {
    Open();
    ASSERT_TRUE(Eventually([this] { return daemon_.clients() == 1; }));
  }
  // A message of the hub to the host, as the nanoapp `app_id` sends it.
  void FromNanoapp(const dck::Request& request, uint64_t app_id = CccRangingChreHandler::kNanoappId,
                   uint16_t endpoint = CccRangingChreHandler::kHostEndpoint) {
    const std::string payload = request.SerializeAsString();
    flatbuffers::FlatBufferBuilder builder(64);
    ::chre::HostProtocolCommon::encodeNanoappMessage(builder, app_id, 1, endpoint, payload.data(),
                                                     payload.size(), 0, 0, false, false, 0);
    daemon_.BroadcastFromHub(android::chre::Bytes(builder.GetBufferPointer(),
                                                  builder.GetBufferPointer() + builder.GetSize()));
  }
  std::vector<Received> AtTheNanoapp(size_t count) {
    Eventually([&] {
      std::lock_guard lock(mutex_);
      return received_->size() >= count;
    });
    std::lock_guard lock(mutex_);
    return *received_;
  }

  hci::testing::NoWakeLocks no_wake_locks_;
  std::string root_;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped_root_;
  android::chre::ChreDaemon daemon_;
  std::mutex mutex_;
  std::shared_ptr<std::vector<Received>> received_ = std::make_shared<std::vector<Received>>();
};

TEST_F(CccRangingChreHandlerTest, RequestsOfTheNanoappBecomeRangingCommands) {
  OpenAndConnect();
  vek::android_log::ScopedCapture capture;
  // Not for the bridge, or refused: nothing is sent.
  dck::Request rssi;
  rssi.mutable_start_rssi_monitor()->set_conn_handle(0x40);
  FromNanoapp(rssi, 0x4E6F72766C001029);
  FromNanoapp(rssi, CccRangingChreHandler::kNanoappId, 0x9026);
  dck::Request too_fast = rssi;
  too_fast.mutable_start_rssi_monitor()->set_poll_rate_ms(0x10000);
  FromNanoapp(too_fast);
  dck::Request wide;
  wide.mutable_start_proximity_monitor()->set_scan_interval(0x10000);
  FromNanoapp(wide);
  dck::Request fetch;
  fetch.mutable_fetch_stats();
  FromNanoapp(fetch);

  struct Case {
    const char* name;
    dck::Request request;
    const char* command;
  };
  std::vector<Case> cases;
  cases.push_back({"start rssi, rest absent", rssi,
                   "01 00 FF 11 04 40 00 01 64 00 03 03 06 F4 02 02 06 06 08 03 01"});
  dck::Request rate_200 = rssi;
  rate_200.mutable_start_rssi_monitor()->set_poll_rate_ms(200);
  rate_200.set_bt_hal_triggered_by_motion_event(false);
  cases.push_back({"poll rate 200 as its 16-bit value", rate_200,
                   "01 00 FF 11 04 40 00 01 C8 00 03 03 06 F4 02 02 06 06 08 03 00"});
  dck::Request stop_rssi;
  stop_rssi.mutable_stop_rssi_monitor()->set_conn_handle(0x41);
  cases.push_back(
      {"stop rssi", stop_rssi, "01 00 FF 11 04 41 00 00 00 00 03 03 06 00 00 00 00 00 00 00 00"});
  dck::Request proximity;
  proximity.mutable_start_proximity_monitor()->set_address(0x112233445566);
  proximity.mutable_start_proximity_monitor()->set_address_type(0);
  proximity.mutable_start_proximity_monitor()->set_rssi_threshold(-60);
  cases.push_back({"start proximity, scan defaults", proximity,
                   "01 00 FF 11 03 66 55 44 33 22 11 00 01 C4 94 04 25 01 88 13 01"});
  dck::Request stop_all;
  stop_all.mutable_stop_proximity_monitor()->set_stop_all(true);
  cases.push_back({"stop all proximity", stop_all,
                   "01 00 FF 11 03 00 00 00 00 00 00 FF 02 00 00 00 00 00 00 00 01"});
  for (const Case& c : cases) FromNanoapp(c.request);
  const std::vector<std::string> sent = AwaitCommands(kRangingOpcode, cases.size());
  ASSERT_EQ(sent.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(sent[i], cases[i].command) << cases[i].name;
  EXPECT_TRUE(capture.Contains("StartRssiMonitor: poll_rate_ms out of range: 65536"));
  EXPECT_TRUE(capture.Contains("StartProximityMonitor: scan_interval out of range: 65536"));
  EXPECT_TRUE(capture.Contains("unknown request: 4"));
}

TEST_F(CccRangingChreHandlerTest, ReportsOfTheControllerReachTheNanoapp) {
  OpenAndConnect();
  FromController(
      hci::HalPacket{0x04, 0xFF, 0x09, 0xD1, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x02});
  FromController(hci::HalPacket{0x04, 0xFF, 0x04, 0xD2, 0x40, 0x00, 0x02});
  const std::vector<Received> received = AtTheNanoapp(2);
  ASSERT_EQ(received.size(), 2u);
  for (const Received& message : received) {
    EXPECT_EQ(message.type, CccRangingChreHandler::kEventMessageType);
    EXPECT_EQ(message.endpoint, CccRangingChreHandler::kHostEndpoint);
  }
  dck::Event presence;
  ASSERT_TRUE(presence.ParseFromArray(received[0].payload.data(),
                                      static_cast<int>(received[0].payload.size())));
  ASSERT_TRUE(presence.has_proximity_presence_report());
  EXPECT_EQ(presence.proximity_presence_report().address(), 18838586676582u);
  EXPECT_EQ(presence.proximity_presence_report().address_type(), 0);
  EXPECT_EQ(presence.proximity_presence_report().presence_code(), dck::PRESENCE_PRESENT);
  dck::Event confidence;
  ASSERT_TRUE(confidence.ParseFromArray(received[1].payload.data(),
                                        static_cast<int>(received[1].payload.size())));
  ASSERT_TRUE(confidence.has_approach_confidence_report());
  EXPECT_EQ(confidence.approach_confidence_report().error_code(), dck::ERROR_NONE);
  EXPECT_EQ(confidence.approach_confidence_report().conn_handle(), 0x40u);
  EXPECT_EQ(confidence.approach_confidence_report().confidence(), dck::CONFIDENCE_MED);

  // Disabled: the socket is let go; enabled again: held again.
  hci::HciRouter::GetRouter().Cleanup();
  hci::testing::DrainRouter();
  ASSERT_TRUE(Eventually([this] { return daemon_.clients() == 0; }));
  OpenAndConnect();
}

}  // namespace
}  // namespace bluetooth_hal::zandrel::watch::extensions::ccc
