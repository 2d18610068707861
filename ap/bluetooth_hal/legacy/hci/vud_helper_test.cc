/*
 * Exercises `VudHelper` against a fake MCU, so connection retries, request contents, incoming
 * messages and error codes can be checked without hardware. The fixture installs a transport
 * factory and an error reporter; tests set failures in `FakeMcu`, call the helper, then read back
 * what the fake recorded and what was reported. Calls that sleep run on a second thread while the
 * test moves virtual time forward. Because the helper is a process-wide singleton, teardown has to
 * undo everything a test set up.
 */
#include "bluetooth_hal/legacy/hci/vud_helper.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "android-base/properties.h"
#include "android/log_capture.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "pathroot/pathroot.h"
#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"
#include "vek/shared/bt_offload/bt_control_helper.h"
#include "vud_msg_generated.h"

namespace android::hardware::bluetooth::hci {
namespace {

using bluetooth_hal::testing::AdvanceMs;
using bluetooth_hal::testing::Eventually;

// Handed out by the fake's `GetServer`; finding it in a request proves that the looked-up handle
// was used.
constexpr uint32_t kServerHandle = 7;

// What the MCU's end of the framework does: connections that fail a number
// of times, a CHRE message server, answers with a chosen error.
struct FakeMcu {
  // Guards the fields below, since the helper may run on the thread started by `OnVirtualTime`.
  std::mutex mutex;
  int connect_failures = 0;  // -1: never connects
  // Counts across all transports, because each preparation round creates a new `FakeTransport`
  // over the same `FakeMcu`.
  int connects = 0;
  // `send_err` plays a transport that fails to deliver, `resp_err` an MCU that answers with an
  // error.
  vud::VudErr send_err = vud::kErrNone;
  vud::VudErr resp_err = vud::kErrNone;
  std::vector<vud::VudReq> sync_requests;
  std::vector<vud::VudReq> async_requests;
  std::vector<uint8_t> server_uuid;
};

// Holds no state of its own, so a test can configure the MCU before the helper has created a
// transport.
class FakeTransport : public vud::VudTransportClient {
 public:
  explicit FakeTransport(FakeMcu& mcu) : mcu_(mcu) {}
  vud::VudErr Connect() override {
    std::lock_guard lock(mcu_.mutex);
    ++mcu_.connects;
    // With `connect_failures` at 2, attempts 1 and 2 fail and attempt 3 succeeds; a negative value
    // fails them all.
    if (mcu_.connect_failures < 0 || mcu_.connects <= mcu_.connect_failures) {
      return vud::kErrUnavailable;
    }
    return vud::kErrNone;
  }
  void Disconnect() override {}
  vud::VudErr GetServer(const vud::VudServerUuid& uuid, uint32_t* handle) override {
    std::lock_guard lock(mcu_.mutex);
    mcu_.server_uuid.assign(uuid.begin(), uuid.end());
    *handle = kServerHandle;
    return vud::kErrNone;
  }
  // This overload and the next are not used by the helper, so they just refuse.
  vud::VudErr SendRequest(uint32_t, const vud::VudRegistrySetRequest&,
                          vud::VudReqSyncCallback&) override {
    return vud::kErrNotSupported;
  }
  vud::VudErr SendRequest(uint32_t, const vud::VudEchoRequest&, vud::VudReqSyncCallback&) override {
    return vud::kErrNotSupported;
  }
  vud::VudErr SendSyncRequest(const vud::VudReq& request, vud::VudResp* response,
                              uint64_t) override {
    std::lock_guard lock(mcu_.mutex);
    // Recorded before the result is decided, so failed requests count too.
    mcu_.sync_requests.push_back(request);
    response->err = mcu_.resp_err;
    return mcu_.send_err;
  }
  vud::VudErr SendRequest(vud::VudReq* request, vud::VudReqCompletion completion,
                          void* context) override {
    {
      std::lock_guard lock(mcu_.mutex);
      // A refused request is neither recorded nor completed, which leaves it with the caller to
      // delete.
      if (mcu_.send_err != vud::kErrNone) return mcu_.send_err;
      mcu_.async_requests.push_back(*request);
    }
    // Called after the copy was recorded and the lock released, because the helper's completion
    // deletes the request.
    completion(request, vud::VudResp{}, context);
    return vud::kErrNone;
  }
  // Accepted but not kept: the disconnection test posts straight to the connection event type
  // instead.
  vud::VudErr AddConnectionListener(vud::VudConnectionListener, int*) override {
    return vud::kErrNone;
  }
  void RemoveConnectionListener(int) override {}

 private:
  FakeMcu& mcu_;
};

struct Report {
  uint8_t code;
  std::string text;
};

class VudHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Transports are kept so that a test can post events on them, and node names so that it can
    // check which device was opened.
    vud::SetVudTransportFactory([this](const std::string& node, vud::VudErr* err) {
      nodes_.push_back(node);
      auto transport = std::make_shared<FakeTransport>(mcu_);
      transports_.push_back(transport);
      *err = vud::kErrNone;
      return transport;
    });
    // Takes the place of the default `shim::CatchException` path, so errors are collected rather
    // than acted on.
    helper().SetErrorReporter([this](uint8_t code, const std::string& text) {
      std::lock_guard lock(reports_mutex_);
      reports_.push_back({code, text});
    });
  }
  // The factory and the reporter capture this fixture, so both must be gone before it is
  // destroyed. The helper is shut down first, while they are still valid.
  void TearDown() override {
    helper().DeinitializeCallback();
    helper().Deinitialize();
    helper().SetErrorReporter(nullptr);
    vud::SetVudTransportFactory(nullptr);
  }
  static VudHelper& helper() { return VudHelper::Get(); }

  // Runs `call` on its own thread, moving virtual time whenever it waits.
  template <typename Call>
  auto OnVirtualTime(Call call) {
    // The async policy is essential: a deferred call would never become ready, and the loop below
    // would not end.
    auto result = std::async(std::launch::async, call);
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      // Time moves 10 ms at a step, and only once something is waiting on it, so a 50 ms delay
      // takes five steps and little real time.
      if (pw::chrono::stl::WaitForVirtualWaiters(1, std::chrono::milliseconds(20))) AdvanceMs(10);
    }
    return result.get();
  }
  // Returns a copy, because the helper's workers may add reports while the test looks at them.
  std::vector<Report> Reports() {
    std::lock_guard lock(reports_mutex_);
    return reports_;
  }
  std::vector<vud::VudReq> Sync() {
    std::lock_guard lock(mcu_.mutex);
    return mcu_.sync_requests;
  }

  vek::pathroot::TempRoot root_{"vud_helper_test"};
  vek::android_log::ScopedCapture log_;
  FakeMcu mcu_;
  std::vector<std::string> nodes_;
  std::vector<std::shared_ptr<FakeTransport>> transports_;
  std::mutex reports_mutex_;
  std::vector<Report> reports_;
};

TEST_F(VudHelperTest, ConnectsAtTheThirdAttemptOnTheVendorChannelRange) {
  mcu_.connect_failures = 2;
  EXPECT_TRUE(OnVirtualTime([] { return VudHelper::Get().InitVudTransport(); }));
  EXPECT_TRUE(log_.Contains(
      "connect_to_vud_with_retry: Connected to VUD Transport server (retry count: 3)"));
  // A single entry although three connects were made: retries within one round reuse the same
  // client.
  EXPECT_EQ(nodes_, std::vector<std::string>{"/dev/pellak_vud4-14"});
  EXPECT_EQ(mcu_.server_uuid, std::vector<uint8_t>(VudHelper::kChreMsgServerUuid.begin(),
                                                   VudHelper::kChreMsgServerUuid.end()));
  // The comparison above uses the constant itself; the first and last bytes pin its actual value
  // and byte order.
  EXPECT_EQ(mcu_.server_uuid.front(), 0x2A);
  EXPECT_EQ(mcu_.server_uuid.back(), 0xA8);
  EXPECT_TRUE(helper().IsReady());
}

TEST_F(VudHelperTest, PrepareThatNeverSucceedsTakesTenRoundsAndReportsC0) {
  mcu_.connect_failures = -1;
  const auto start = pw::chrono::SystemClock::now();
  EXPECT_FALSE(OnVirtualTime([] { return VudHelper::Get().PrepareVudTransport(true); }));
  const auto elapsed = pw::chrono::SystemClock::now() - start;
  EXPECT_EQ(mcu_.connects, 50);  // ten rounds of five connects
  // Ten delays of 500 ms plus fifty of 50 ms make 7500 ms. The upper bound leaves 200 ms of slack,
  // less than one more round would need.
  EXPECT_GE(elapsed, std::chrono::milliseconds(10 * 500 + 10 * 5 * 50));
  EXPECT_LT(elapsed, std::chrono::milliseconds(10 * 500 + 10 * 5 * 50 + 200));
  EXPECT_EQ(android::base::GetProperty("persist.bluetooth.disable.accelerate.bt.on", ""), "true");
  // The failure of each round is only logged; one report is made after the last.
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].code, 0xC0);
  EXPECT_EQ(Reports()[0].text, "Prepare CHRE VUD transport failed!");
  EXPECT_TRUE(log_.Contains("PrepareVudTransport: return ret (0), count:10"));
  EXPECT_TRUE(log_.Contains("ShowVudErrorMessage: Failed to connect to VUD transport server"));
  EXPECT_FALSE(helper().IsReady());
}

TEST_F(VudHelperTest, PrepareSendsTheConfigurationOnce) {
  mcu_.connect_failures = 0;
  EXPECT_TRUE(OnVirtualTime([] { return VudHelper::Get().PrepareVudTransport(true); }));
  EXPECT_EQ(android::base::GetProperty("persist.bluetooth.disable.accelerate.bt.on", ""), "false");
  // With the first connect succeeding, the configuration is the only control request that
  // preparation sends.
  ASSERT_EQ(Sync().size(), 1u);
  const vud::VudReq request = Sync()[0];
  // Control requests and HCI packets travel under different request types: 39 here, 8 in the
  // packet test.
  EXPECT_EQ(request.type, 39u);
  EXPECT_EQ(request.server, kServerHandle);
  const auto* msg = bt::fbs::helper::DecodeControl(request.data.data(), request.data.size());
  ASSERT_NE(msg, nullptr);
  ASSERT_NE(msg->msg_as_NotifyConfig(), nullptr);
  EXPECT_TRUE(msg->msg_as_NotifyConfig()->hci_passthrough());
  EXPECT_NE(android::base::GetProperty("bluetooth.vud.last.transport_success_time", ""), "");
}

TEST_F(VudHelperTest, HciPacketCarriesFlagTypeAndBytes) {
  ASSERT_TRUE(OnVirtualTime([] { return VudHelper::Get().InitVudTransport(); }));
  const uint8_t reset[] = {0x03, 0x0C, 0x00};
  EXPECT_EQ(helper().SendHciToVud(0x01, reset, 3, true), 3u);
  ASSERT_EQ(mcu_.async_requests.size(), 1u);
  EXPECT_EQ(mcu_.async_requests[0].type, 8u);
  EXPECT_EQ(mcu_.async_requests[0].server, kServerHandle);
  // The first 1 is the command flag and the second the HCI type; the packet follows unchanged.
  EXPECT_EQ(mcu_.async_requests[0].data, (std::vector<uint8_t>{1, 1, 0x03, 0x0C, 0x00}));

  mcu_.send_err = vud::kErrNoSpace;
  EXPECT_EQ(helper().SendHciToVud(0x02, reset, 3, false), 0u);
  ASSERT_EQ(Reports().size(), 1u);
  // `kErrNoSpace` is 3, which added to the base 0xC0 gives 0xC3.
  EXPECT_EQ(Reports()[0].code, 0xC3);
}

TEST_F(VudHelperTest, BaudRates) {
  ASSERT_TRUE(OnVirtualTime([] { return VudHelper::Get().InitVudTransport(); }));
  struct Case {
    int rate;
    bool sent;
    int32_t speed;
    uint8_t stop_bits;
  };
  // Covers the one translated rate, one rate that is not supported, and two that pass through
  // unchanged.
  const Case cases[] = {{6000000, true, 6144000, 2},
                        {921600, false, 0, 0},
                        {3000000, true, 3000000, 1},
                        {115200, true, 115200, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    // Comparing against the earlier count shows whether this rate caused a request, whatever the
    // previous cases sent.
    const size_t before = Sync().size();
    helper().BaudrateChange(c.rate);
    ASSERT_EQ(Sync().size(), before + (c.sent ? 1 : 0));
    if (!c.sent) continue;
    const vud::VudReq request = Sync().back();
    const auto* msg = bt::fbs::helper::DecodeControl(request.data.data(), request.data.size());
    ASSERT_NE(msg, nullptr);
    const auto* baud = msg->msg_as_SetBaudRate();
    ASSERT_NE(baud, nullptr);
    EXPECT_EQ(baud->speed(), c.speed);
    EXPECT_EQ(baud->stop_bits(), c.stop_bits);
  }
  EXPECT_TRUE(log_.Contains("BaudrateChange: Baud rate (921600) unsupported"));
  // An unsupported rate is no reason for a report, unlike the failed delivery tried next.
  EXPECT_TRUE(Reports().empty());

  mcu_.resp_err = vud::kErrInvalidValue;
  helper().BaudrateChange(4000000);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].code, 0xC9);
  EXPECT_EQ(Reports()[0].text,
            "BaudrateChange: Attempt failed to deliver message to CHRE: send err: 0, resp err: 9");
}

TEST_F(VudHelperTest, ControlOperations) {
  // Before initialization the operations must fail without sending; the log text has no separator
  // between the operation and the message.
  EXPECT_FALSE(helper().GetChreDebugDump());
  EXPECT_TRUE(log_.Contains("GetChreDebugDumpVUD transport is not ready."));
  EXPECT_FALSE(helper().UserialOpen(true));
  ASSERT_TRUE(OnVirtualTime([] { return VudHelper::Get().InitVudTransport(); }));
  EXPECT_TRUE(helper().UserialOpen(true));
  EXPECT_TRUE(helper().GetChreDebugDump());
  // The only control operation here that needs virtual time, because a successful power-on sleeps.
  EXPECT_TRUE(OnVirtualTime([] { return VudHelper::Get().PowerControl(true, true); }));
  EXPECT_TRUE(helper().LpmEnable(true));
  EXPECT_TRUE(helper().lpm_enabled());
  // From here on the MCU answers with an error although the request itself is delivered.
  mcu_.resp_err = vud::kErrTimeout;
  EXPECT_FALSE(helper().LpmEnable(false));
  EXPECT_TRUE(helper().lpm_enabled());  // the last value delivered
  const std::vector<vud::VudReq> sent = Sync();
  // Debug dump, power and two low-power requests. The dump tried before initialization never
  // reached the transport, while the rejected last request did.
  ASSERT_EQ(sent.size(), 4u);
  const auto* dump = bt::fbs::helper::DecodeControl(sent[0].data.data(), sent[0].data.size());
  ASSERT_NE(dump, nullptr);
  EXPECT_NE(dump->msg_as_GetDebugDump(), nullptr);
  const auto* power = bt::fbs::helper::DecodeControl(sent[1].data.data(), sent[1].data.size());
  ASSERT_NE(power, nullptr);
  ASSERT_NE(power->msg_as_SetPower(), nullptr);
  EXPECT_TRUE(power->msg_as_SetPower()->power_on());
  EXPECT_TRUE(power->msg_as_SetPower()->mcu_drives_pin());
  const auto* lpm = bt::fbs::helper::DecodeControl(sent[2].data.data(), sent[2].data.size());
  ASSERT_NE(lpm, nullptr);
  ASSERT_NE(lpm->msg_as_SetLowPowerMode(), nullptr);
  EXPECT_EQ(lpm->msg_as_SetLowPowerMode()->idle_time(), 24);
}

// Builds the nested message that `vud_message_handler` unpacks. The cast lets a test use a type
// the helper does not handle, such as 12.
std::vector<uint8_t> EventMessage(int32_t event_type, const std::vector<uint8_t>& bytes) {
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(vud::CreateVudMsgEvent(builder, static_cast<vud::VudMsgEventType>(event_type),
                                        builder.CreateVector(bytes)));
  return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

TEST_F(VudHelperTest, MessagesFromTheMcuReachTheCallbacksOnTheWorker) {
  std::mutex mutex;
  std::vector<std::pair<char, std::vector<uint8_t>>> got;
  auto record = [&](char kind) {
    return [&, kind](const std::vector<uint8_t>& bytes) {
      std::lock_guard lock(mutex);
      got.emplace_back(kind, bytes);
    };
  };
  // Each callback is tagged with a letter, so a packet that reaches the wrong one shows up in
  // `got`.
  helper().InitializeCallback(record('e'), record('a'), record('s'), record('i'));
  const std::vector<uint8_t> event = EventMessage(8, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
  // The 8 passed to `Dispatch` is the message type the helper registers for; the event type inside
  // the buffer is separate, as the ACL message, 9 sent under 8, shows.
  EXPECT_EQ(vud::VudTransportMgr::Dispatch(8, event.data(), event.size()), vud::kErrNone);
  const std::vector<uint8_t> acl = EventMessage(9, {0x01, 0x20});
  EXPECT_EQ(vud::VudTransportMgr::Dispatch(8, acl.data(), acl.size()), vud::kErrNone);
  const std::vector<uint8_t> unknown = EventMessage(12, {0xAB, 0x01});
  // Dispatch succeeds even for a packet the helper cannot handle, since the error arises later on
  // the worker.
  EXPECT_EQ(vud::VudTransportMgr::Dispatch(8, unknown.data(), unknown.size()), vud::kErrNone);
  const std::vector<uint8_t> garbage = {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x01};
  EXPECT_EQ(vud::VudTransportMgr::Dispatch(8, garbage.data(), garbage.size()), vud::kErrNone);
  // The two bad messages were queued last, so once both are reported the two good ones have
  // already been through their callbacks.
  ASSERT_TRUE(Eventually([&] { return Reports().size() == 2; }));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, 'e');
    EXPECT_EQ(got[0].second, (std::vector<uint8_t>{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}));
    EXPECT_EQ(got[1].first, 'a');
  }
  EXPECT_EQ(Reports()[0].code, 0xD5);
  EXPECT_EQ(Reports()[0].text, "hci_packet_handler: Unimplemented packet type=12 packet=[ab 01 ]");
  // A malformed message reports `kErrInvalidMsg`, 5, on top of the base 0xC0.
  EXPECT_EQ(Reports()[1].code, 0xC5);
  EXPECT_TRUE(log_.Contains("Malformed VUD message."));

  // Also drops the callbacks, which refer to this test's local variables. With the handler
  // removed, the same message no longer finds a receiver.
  helper().DeinitializeCallback();
  EXPECT_EQ(vud::VudTransportMgr::Dispatch(8, event.data(), event.size()), vud::kErrNotFound);
}

TEST_F(VudHelperTest, DisconnectionIsReportedAsD6) {
  ASSERT_TRUE(OnVirtualTime([] { return VudHelper::Get().InitVudTransport(); }));
  transports_.back()->GetConnectionEventType().Post({.connected = false, .connection_lost = true});
  // The event is handled on the listener's worker, so the report may come after `Post` returns.
  ASSERT_TRUE(Eventually([&] { return !Reports().empty(); }));
  EXPECT_EQ(Reports()[0].code, 0xD6);
  EXPECT_EQ(Reports()[0].text,
            "handle_vud_connection_event: VUD transport disconnected from YRE...exiting");
  EXPECT_NE(android::base::GetProperty("bluetooth.vud.last.disconnection_time", ""), "");
}

TEST_F(VudHelperTest, TheShimsVudTransportFailsToOpenWithoutTheMcu) {
  // Makes the shim choose the VUD transport instead of a serial device.
  android::base::SetPropertyForTesting("persist.vendor.bluetooth.uart_path_override", "vud");
  mcu_.connect_failures = -1;
  EXPECT_EQ(
      OnVirtualTime([] { return shim::InitializeHciHandle(nullptr, nullptr, nullptr, nullptr); }),
      nullptr);
  EXPECT_FALSE(shim::IsInitialized());
  EXPECT_TRUE(log_.Contains("InitializeController: PrepareVudTransport failed"));
  // This report is made only when preparation is asked for HCI passthrough, so it also shows that
  // the shim requests it.
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].code, 0xC0);
  shim::Deinitialize();
  // Clears the override so that it does not steer tests running later in the same process.
  android::base::SetPropertyForTesting("persist.vendor.bluetooth.uart_path_override", "");
}

}  // namespace
}  // namespace android::hardware::bluetooth::hci
