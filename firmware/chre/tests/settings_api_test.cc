// The setting manager and the nanoapp API for GNSS, BLE, settings, host
// messages and RPC services on a running event loop: settings reach the GNSS
// manager before the nanoapps, the entry points check permissions and hand
// payloads back, services are published only at start.

#include <vector>

#include "chre.h"
#include "chre/ble.h"
#include "chre/core/event_loop_manager.h"
#include "chre/core/gnss_manager.h"
#include "chre/core/host_comms_manager.h"
#include "chre/user_settings.h"
#include "chre_test/runtime.h"
#include "chre_test/service_nanoapp.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace chre {

// No host behind the link: the tests here never reach it.
bool HostLink::sendMessage(HostMessage* /*message*/) { return false; }
void HostLink::flushMessagesSentByNanoapp(uint64_t /*appId*/) {}

}  // namespace chre

namespace {

using chre::GnssManagerSingleton;
using chre::Setting;
using chre_test::LocationProviderDouble;
using chre_test::MeasurementProviderDouble;
using chre_test::Runtime;
using chre_test::ServiceNanoapp;
using chre_test::TestNanoapp;
using vek::gnss::Subscription;

// Runs the GNSS manager on doubles of its location and measurement providers, with two nanoapps on
// a live event loop. A posted setting goes through the setting manager to the listener added in
// SetUp and, as an event, to the nanoapps that registered for it. Tests make API calls through
// RunInNanoapp, as the entry points act for the nanoapp that is calling.
class SettingsApiTest : public ::testing::Test {
 protected:
  // The order matters: the singleton must exist before the listener or the start callback can use
  // it, and the listener is in place before the loop runs, so no setting change can pass it by.
  void SetUp() override {
    GnssManagerSingleton::init(location_, measurement_);
    runtime_.manager().getSettingManager().addListener([](Setting setting, bool enabled) {
      GnssManagerSingleton::get()->onSettingChanged(setting, enabled);
    });
    runtime_.Start([] { GnssManagerSingleton::get()->init(); });
    gnss_app_ = runtime_.StartNanoapp(gnss_);
    plain_app_ = runtime_.StartNanoapp(plain_);
  }
  // The manager is torn down on the loop that it was initialized on, while that loop is still
  // running.
  void TearDown() override {
    runtime_.RunOnLoop([] { GnssManagerSingleton::deinit(); });
  }
  chre::SettingManager& settings() { return runtime_.manager().getSettingManager(); }
  // Waits until the loop has settled, so that a test can read what the change led to as soon as
  // this returns.
  void Post(Setting setting, bool enabled) {
    settings().postSettingChange(setting, enabled);
    Runtime::Settle();
  }

  // Declared before the runtime, so the provider doubles are destroyed after it.
  LocationProviderDouble location_;
  MeasurementProviderDouble measurement_;
  Runtime runtime_;
  // One nanoapp holds the GNSS permission and the other holds none; the permission test relies on
  // that difference.
  ServiceNanoapp gnss_{"gnss", 0x1, CHRE_NANOAPP_PERMISSION_GNSS};
  ServiceNanoapp plain_{"plain", 0x2, 0};
  uint16_t gnss_app_ = 0, plain_app_ = 0;
};

TEST_F(SettingsApiTest, SettingsStartEnabledExceptAirplaneModeAndUnknownOnesReadAsSuch) {
  EXPECT_TRUE(settings().getSettingEnabled(Setting::LOCATION));
  EXPECT_TRUE(settings().getSettingEnabled(Setting::WIFI_AVAILABLE));
  EXPECT_FALSE(settings().getSettingEnabled(Setting::AIRPLANE_MODE));
  EXPECT_TRUE(settings().getSettingEnabled(Setting::MICROPHONE));
  EXPECT_TRUE(settings().getSettingEnabled(Setting::BLE_AVAILABLE));
  // Read as a bool, an unknown setting looks the same as a disabled one. Only the state query
  // below tells them apart.
  EXPECT_FALSE(settings().getSettingEnabled(static_cast<Setting>(5)));
  EXPECT_EQ(chreUserSettingGetState(5), CHRE_USER_SETTING_STATE_UNKNOWN);
  EXPECT_EQ(chreUserSettingGetState(CHRE_USER_SETTING_AIRPLANE_MODE),
            CHRE_USER_SETTING_STATE_DISABLED);
}

TEST_F(SettingsApiTest, LocationOffStopsGnssBeforeNanoappsHearOfIt) {
  bool started = false;
  runtime_.RunInNanoapp(gnss_app_, [&] {
    chreUserSettingConfigureEvents(CHRE_USER_SETTING_LOCATION, true);
    chreUserSettingConfigureEvents(7, true);  // ignored
    started = chreGnssLocationSessionStartAsync(1000, 0, nullptr);
  });
  ASSERT_TRUE(started);
  // A true result above means only that the request was taken; the provider's answer comes
  // separately and has to be delivered before the setting changes.
  location_.Answer(true);
  Runtime::Settle();

  std::vector<LocationProviderDouble::Update> seen_at_event;
  // Takes the provider's updates at the moment the nanoapp hears of the change. Looking only after
  // Post would show that both things happened, but not which came first.
  gnss_.on_event = [&](uint32_t, uint16_t type, const void*) {
    if (type == CHRE_EVENT_SETTING_CHANGED_FIRST_EVENT) seen_at_event = location_.Updates();
  };
  Post(Setting::LOCATION, false);
  ASSERT_FALSE(seen_at_event.empty());
  EXPECT_EQ(seen_at_event.back().subscription, Subscription::kOff);
  // Exactly one event: registering for the unknown setting 7 added nothing.
  ASSERT_EQ(gnss_.settings.size(), 1u);
  EXPECT_EQ(gnss_.settings[0].setting, CHRE_USER_SETTING_LOCATION);
  EXPECT_EQ(gnss_.settings[0].settingState, CHRE_USER_SETTING_STATE_DISABLED);
  EXPECT_EQ(chreUserSettingGetState(CHRE_USER_SETTING_LOCATION), CHRE_USER_SETTING_STATE_DISABLED);
  // The nanoapp that did not register hears nothing.
  EXPECT_TRUE(plain_.settings.empty());
}

TEST_F(SettingsApiTest, TheSameStateTwiceGivesTwoEvents) {
  runtime_.RunInNanoapp(plain_app_,
                        [] { chreUserSettingConfigureEvents(CHRE_USER_SETTING_MICROPHONE, true); });
  // The microphone starts enabled, so the first post is a real change and the second repeats the
  // state. Repeats are not filtered out.
  Post(Setting::MICROPHONE, false);
  Post(Setting::MICROPHONE, false);
  ASSERT_EQ(plain_.settings.size(), 2u);
  // The event type is the first setting event plus the setting's number, which is 3 for the
  // microphone.
  EXPECT_EQ(plain_.Count(CHRE_EVENT_SETTING_CHANGED_FIRST_EVENT + 3), 2u);
  // Neither request manager acts on the microphone.
  EXPECT_EQ(location_.Updates().size(), 1u);
}

TEST_F(SettingsApiTest, EntryPointsCheckPermissionsAndHandPayloadsBack) {
  struct Freed {
    void* data = nullptr;
    size_t size = 0;
    int calls = 0;
  };
  // Free callbacks are plain function pointers and cannot capture, so what they record has to be
  // static. It is reset on the next line because it would otherwise keep its counts if the test
  // ran again in the same process.
  static Freed freed;
  freed = {};
  // One byte more than the 4000 that the entry point reports as its maximum below.
  static std::vector<uint8_t> payload(4001);
  // These start out true, so the false results expected later can only come from the calls.
  bool sent = true, gnss_started = true, passive = true;
  uint32_t socket_result = 0;
  runtime_.RunInNanoapp(plain_app_, [&] {
    sent = chreSendMessageToHost(payload.data(), payload.size(), 1, [](void* data, size_t size) {
      freed.data = data;
      freed.size = size;
      ++freed.calls;
    });
    // The free callback has run once before the call returned.
    EXPECT_EQ(freed.calls, 1);
    gnss_started = chreGnssLocationSessionStartAsync(1000, 0, nullptr);
    passive = chreGnssConfigurePassiveLocationListener(true);
    // Unsupported calls give the payload back too: the callback count goes from 1 to 2, and the
    // size seen last is 10.
    socket_result = chreBleSocketSend(7, payload.data(), 10, [](void* data, uint16_t size) {
      freed.data = data;
      freed.size = size;
      ++freed.calls;
    });
  });
  EXPECT_FALSE(sent);
  EXPECT_FALSE(gnss_started);
  EXPECT_FALSE(passive);
  EXPECT_EQ(location_.Updates().size(), 1u);  // only the start-up "off"
  EXPECT_EQ(socket_result, static_cast<uint32_t>(CHRE_ERROR_NOT_SUPPORTED));
  EXPECT_EQ(freed.calls, 2);
  EXPECT_EQ(freed.size, 10u);
  EXPECT_EQ(chreGetMessageToHostMaxSize(), 4000u);
  EXPECT_EQ(chreGnssGetCapabilities(), 3u);
}

TEST_F(SettingsApiTest, RpcServicesPublishedAtStartAreListedUpTo255) {
  // One more than the limit of 255. The ids run from 0x100, so the first publication of two takes
  // 0x100 and 0x101.
  std::vector<chreNanoappRpcService> services(256);
  for (size_t i = 0; i < services.size(); ++i) {
    services[i] = {0x100 + i, static_cast<uint32_t>(i)};
  }
  // The second entry repeats 0x101; its different version does not make it a new service. The
  // whole array is refused, so 0x5000 is not listed either.
  chreNanoappRpcService repeat[] = {{0x5000, 1}, {0x101, 9}};
  struct Published {
    bool first, repeat, past_limit, up_to_limit, null_array;
  } published{};
  pw::log_host::ScopedCapture logs;
  TestNanoapp rpc("rpc", 0xC, [&] {
    published.first = chrePublishRpcServices(services.data(), 2);
    published.repeat = chrePublishRpcServices(repeat, 2);
    // 2 + 254 = 256 is over the limit and adds nothing, which leaves room for the next call to
    // reach 2 + 253 = 255.
    published.past_limit = chrePublishRpcServices(services.data() + 2, 254);
    published.up_to_limit = chrePublishRpcServices(services.data() + 2, 253);
    published.null_array = chrePublishRpcServices(nullptr, 1);
    return true;
  });
  const uint16_t rpc_app = runtime_.StartNanoapp(rpc);
  ASSERT_NE(rpc_app, 0);
  EXPECT_TRUE(published.first);
  EXPECT_FALSE(published.repeat);
  EXPECT_TRUE(logs.Contains("Service id = 0x0000000000000101 can only be published once"));
  EXPECT_FALSE(published.past_limit);
  EXPECT_TRUE(published.up_to_limit);
  EXPECT_FALSE(published.null_array);

  // Another nanoapp sees all 255, in the order published.
  chreNanoappInfo info{};
  bool found = false;
  runtime_.RunInNanoapp(plain_app_, [&] { found = chreGetNanoappInfoByAppId(0xC, &info); });
  ASSERT_TRUE(found);
  ASSERT_EQ(info.rpcServiceCount, 255u);
  ASSERT_NE(info.rpcServices, nullptr);
  for (size_t i = 0; i < 255; ++i) {
    EXPECT_EQ(info.rpcServices[i].id, services[i].id) << i;
    EXPECT_EQ(info.rpcServices[i].version, services[i].version) << i;
  }

  // After start nothing more is published.
  bool late = true;
  chreNanoappRpcService another{0x6000, 1};
  runtime_.RunInNanoapp(rpc_app, [&] { late = chrePublishRpcServices(&another, 1); });
  EXPECT_FALSE(late);
  EXPECT_TRUE(logs.Contains("publishRpcServices must be called from nanoappStart"));
  runtime_.RunInNanoapp(plain_app_, [&] { found = chreGetNanoappInfoByAppId(0xC, &info); });
  EXPECT_EQ(info.rpcServiceCount, 255u);
}

}  // namespace
