// The shared nanoapp harness: host messages, timers on virtual time, the
// posted inputs and the runtime's GNSS, setting and inference services reach
// a nanoapp as real CHRE events.

#include <cstring>

#include "chre.h"
#include "chre/user_settings.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"

namespace {

using nanoapp_test::Harness;
using nanoapp_test::RecordingNanoapp;

constexpr uint64_t kAppId = 0x4E6F72766C000042;
constexpr uint16_t kAccelEvent = 0x0101;

// Makes a full round trip: host to nanoapp, endpoint lookup, and the reply back to the same
// endpoint.
TEST(HarnessTest, HostMessagesTravelBothWaysWithTheirEndpoint) {
  Harness harness;
  RecordingNanoapp app("echo", kAppId, sizeof(chreMessageFromHostData));
  std::vector<uint8_t> got;
  uint16_t from = 0;
  app.also = [&](uint32_t, uint16_t type, const void* data) {
    if (type != CHRE_EVENT_MESSAGE_FROM_HOST) return;
    const auto* message = static_cast<const chreMessageFromHostData*>(data);
    const auto* bytes = static_cast<const uint8_t*>(message->message);
    // Copies the payload now, since the message is valid just while the event is being handled.
    got.assign(bytes, bytes + message->messageSize);
    from = message->hostEndpoint;
    chreHostEndpointInfo info{};
    ASSERT_TRUE(chreGetHostEndpointInfo(from, &info));
    EXPECT_STREQ(info.endpointName, "com.example.tool");
    // Static because the message is sent without a free callback, so the buffer has to outlive
    // this handler.
    static uint8_t reply[] = {9, 8};
    EXPECT_TRUE(chreSendMessageWithPermissions(reply, 2, 0x401, from, 0, nullptr));
  };
  const uint16_t id = harness.Start(app);
  ASSERT_NE(id, 0);
  // Must come before the message, or the endpoint lookup in the handler would find nothing.
  harness.ConnectHostEndpoint(0x9027, "com.example.tool");
  const uint8_t request[] = {1, 2, 3};
  harness.SendFromHost(kAppId, 5, 0x9027, request);
  EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(from, 0x9027);
  ASSERT_EQ(harness.host_messages().size(), 1u);
  EXPECT_EQ(harness.host_messages()[0].message_type, 0x401u);
  EXPECT_EQ(harness.host_messages()[0].host_endpoint, 0x9027);
  EXPECT_EQ(harness.host_messages()[0].bytes, (std::vector<uint8_t>{9, 8}));
}

TEST(HarnessTest, TimersFireOnlyWhenTheTestMovesTime) {
  Harness harness;
  RecordingNanoapp app("timer", kAppId);
  const uint16_t id = harness.Start(app);
  // Timers belong to the nanoapp that sets them, so the call has to run in its context. This one
  // is a one-shot of 1 s.
  harness.RunIn(id,
                [] { EXPECT_NE(chreTimerSet(1'000'000'000, nullptr, true), CHRE_TIMER_INVALID); });
  const auto timers = [&] {
    size_t n = 0;
    for (const auto& e : app.events) n += e.event_type == CHRE_EVENT_TIMER;
    return n;
  };
  // Stops 1 ms short of the deadline. The next step brings the total to 1001 ms, and a one-shot
  // timer then fires exactly once.
  harness.AdvanceBy(std::chrono::milliseconds(999));
  EXPECT_EQ(timers(), 0u);
  harness.AdvanceBy(std::chrono::milliseconds(2));
  EXPECT_EQ(timers(), 1u);
}

TEST(HarnessTest, InjectedInputsArriveInTheirChreLayout) {
  Harness harness;
  RecordingNanoapp app("inputs", kAppId);
  std::vector<uint64_t> sample_times;
  float gnss_speed = 0;
  app.also = [&](uint32_t, uint16_t type, const void* data) {
    if (type == kAccelEvent) {
      const auto* batch = static_cast<const chreSensorThreeAxisData*>(data);
      uint64_t t = batch->header.baseTimestamp;
      for (uint16_t i = 0; i < batch->header.readingCount; ++i) {
        // Each delta counts from the reading before it, not from the base. Base 1000 with deltas 0
        // and 20 gives 1000 and 1020.
        t += batch->readings[i].timestampDelta;
        sample_times.push_back(t);
      }
    } else if (type == nanoapp_test::kGnssLocationEvent) {
      gnss_speed = static_cast<const nanoapp_test::GnssLocation*>(data)->speed;
    }
  };
  const uint16_t id = harness.Start(app);
  harness.PostEvent(id, kAccelEvent,
                    nanoapp_test::ThreeAxisBatch(1000, 7, 3, {{0, 1, 2, 3}, {20, 1, 2, 3}}));
  EXPECT_EQ(sample_times, (std::vector<uint64_t>{1000, 1020}));
  nanoapp_test::GnssLocation fix{};
  fix.speed = 2.5f;
  harness.PostEvent(id, nanoapp_test::kGnssLocationEvent, nanoapp_test::GnssFix(fix));
  EXPECT_EQ(gnss_speed, 2.5f);
}

// Covers the ways a request can end: success, a scripted failure, no script left, an unknown model
// and a service that refuses.
TEST(HarnessTest, InferenceRunsOverTheExtensionAndAScriptedMlService) {
  Harness harness;
  RecordingNanoapp app("inference", kAppId);
  std::vector<std::vector<uint8_t>> outputs;
  std::vector<bool> successes;
  std::vector<const void*> cookies;
  app.also = [&](uint32_t, uint16_t type, const void* data) {
    if (type != nanoapp_test::kTflmInferenceResultEvent) return;
    const auto* result = static_cast<const chrexTflmInferenceResult*>(data);
    const auto* bytes = static_cast<const uint8_t*>(result->output);
    // Copied while the event is live. A failed result has an output size of 0, which makes an
    // empty entry, so outputs and successes stay in step.
    outputs.emplace_back(bytes, bytes + result->outputSize);
    successes.push_back(result->success);
    cookies.push_back(result->cookie);
  };
  const uint16_t id = harness.Start(app);
  nanoapp_test::MlServiceDouble& ml = harness.ml_service();
  // Scripted answers are used up in order, one for each accepted request: the first request gets
  // the four bytes and the second the failure.
  ml.Script(CHREX_TFLM_MODEL_HEART_RATE, {{1, 2, 3, 4}, true});
  ml.Script(CHREX_TFLM_MODEL_HEART_RATE, {{}, false});
  // Static, so the lambda below can use it without a capture and its address stays valid until the
  // results are checked. The address itself is what comes back as the cookie.
  static const int cookie = 0;
  harness.RunIn(id, [] {
    static const uint8_t input[2] = {7, 8};
    chrexTflmInferenceRequest request{&cookie, CHREX_TFLM_MODEL_HEART_RATE, sizeof(input), input};
    EXPECT_TRUE(chrexTflmRequestInference(&request));
    // Accepting a request and its outcome are separate: this call returns true, and the failure
    // arrives later in the result event.
    EXPECT_TRUE(chrexTflmRequestInference(&request));   // scripted to fail
    EXPECT_FALSE(chrexTflmRequestInference(&request));  // the script is used up
    request.modelId = 19;                               // no such model
    EXPECT_FALSE(chrexTflmRequestInference(&request));
  });
  // Each result reaches the requester; a failed one carries no output.
  EXPECT_EQ(outputs, (std::vector<std::vector<uint8_t>>{{1, 2, 3, 4}, {}}));
  EXPECT_EQ(successes, (std::vector<bool>{true, false}));
  EXPECT_EQ(cookies, (std::vector<const void*>{&cookie, &cookie}));
  // Four calls were made, but the two refused for want of a script or a model do not appear in the
  // list.
  ASSERT_EQ(ml.requests.size(), 2u);
  EXPECT_EQ(ml.requests[1].model_id, CHREX_TFLM_MODEL_HEART_RATE);
  EXPECT_EQ(ml.requests[1].input, (std::vector<uint8_t>{7, 8}));

  // A service that refuses the request: nothing is queued, no result comes.
  ml.Script(CHREX_TFLM_MODEL_HEART_RATE, {{5}, true});
  ml.accept_requests = false;
  harness.RunIn(id, [] {
    chrexTflmInferenceRequest request{nullptr, CHREX_TFLM_MODEL_HEART_RATE, 0, nullptr};
    EXPECT_FALSE(chrexTflmRequestInference(&request));
  });
  EXPECT_EQ(outputs.size(), 2u);
  // Up from 2: a request that the service itself turns down is still recorded, unlike those
  // refused above.
  EXPECT_EQ(ml.requests.size(), 3u);
}

TEST(HarnessTest, GnssAndSettingsRunOverTheRuntimesManagers) {
  Harness harness;
  // Created with the GNSS permission, which CHRE requires for the location session calls below.
  chre_test::ServiceNanoapp app("gnss", kAppId, CHRE_NANOAPP_PERMISSION_GNSS);
  float speed = 0;
  app.on_event = [&](uint32_t, uint16_t type, const void* data) {
    if (type == CHRE_EVENT_GNSS_LOCATION) {
      speed = static_cast<const chreGnssLocationEvent*>(data)->speed;
    }
  };
  const uint16_t id = harness.Start(app);
  harness.RunIn(id, [] {
    EXPECT_TRUE(chreGnssLocationSessionStartAsync(1000, 0, nullptr));
    // Without this registration the nanoapp would not get the setting event checked at the end.
    chreUserSettingConfigureEvents(CHRE_USER_SETTING_LOCATION, true);
  });
  // The provider is asked; the nanoapp's result waits for its answer.
  EXPECT_EQ(harness.GnssLocationStartsMs(), std::vector<uint64_t>{1000});
  // A true return from the start call means just that the request was taken; the result event must
  // not come before the provider has answered.
  EXPECT_TRUE(app.results.empty());
  harness.AnswerGnssLocation(true);
  ASSERT_EQ(app.results.size(), 1u);
  EXPECT_TRUE(app.results[0].success);
  EXPECT_EQ(harness.GnssLocationResults(CHRE_ERROR_NONE), 1u);

  // A fix from the provider reaches the nanoapp and goes back after it.
  static chreGnssLocationEvent fix{};
  fix.speed = 2.5f;
  harness.gnss_location().Deliver(&fix);
  chre_test::Runtime::Settle();
  EXPECT_EQ(speed, 2.5f);
  // Compares pointers, so the object handed back must be the one delivered and not a copy, and it
  // must come back once.
  EXPECT_EQ(harness.gnss_location().Released(), std::vector<chreGnssLocationEvent*>{&fix});

  // Location off: the manager switches the session off, the registered
  // nanoapp hears of the change.
  harness.SetSetting(chre::Setting::LOCATION, false);
  // The nanoapp never stopped its session, so this last update comes from the manager reacting to
  // the setting.
  EXPECT_EQ(harness.gnss_location().Updates().back().subscription, vek::gnss::Subscription::kOff);
  ASSERT_EQ(app.settings.size(), 1u);
  EXPECT_EQ(app.settings[0].setting, CHRE_USER_SETTING_LOCATION);
  EXPECT_EQ(app.settings[0].settingState, CHRE_USER_SETTING_STATE_DISABLED);
}

TEST(HarnessTest, AlgorithmDoublesRecordSlotsInCallOrder) {
  nanoapp_test::AlgorithmCallLog log;
  log.Record(2, "AddBarometerSample", "1000, 1013.25, 1");
  log.Record(0, "Reset");
  // Slots come back in the order of the calls, 2 before 0, and not sorted by number.
  EXPECT_EQ(log.Slots(), (std::vector<unsigned>{2, 0}));
}

}  // namespace
