// The gesture handler inside the audio service: raise-to-talk states and
// their time-out, cancel and hand-over to the application processor's user,
// tilt-to-wake, the sensor clients' life cycle and the DSP notifications.

#include "audio_fixture.h"
#include "pw_log/host_sink.h"
#include "vek/mf_services/uidata/sensor_samples.h"
#include "vek/msgframework/message_types.h"

namespace vek::mf_services::audio::test {
namespace {

using Handler = AudioGestureHandler;

// Drives the handler through the doubles in place of the sensors, the AP and the DSP. The helpers
// that call a double's callback drain the queue afterwards, so a test can assert on finished work
// straight away.
class AudioGestureHandlerTest : public AudioFixture {
 protected:
  Handler& handler() { return service_.gesture_handler(); }
  void Ready() {
    ready_.callback();
    Drain();
  }
  // Ready comes first so that the config message starts the client at once. Posted earlier, the
  // start would be put off until the service is ready.
  void EnableRtt() {
    Ready();
    Post(msg::kRttConfig, 1);
  }
  // Result 1 is a trigger and 0 a cancel; other values such as 9 are logged as invalid. The
  // timestamp becomes the start of the latency measurement.
  void Trigger(uint64_t timestamp_ns) {
    rtt_client_.callback(1, timestamp_ns);
    Drain();
  }
  // The indicator as the UI data service reads it: a sample of its variant
  // (alternative 23) under kSensorSample.
  static bool IndicatorSample(const Message& message) {
    EXPECT_EQ(message.Type(),
              messages::AsType(messages::ui_data::UiDataMessageType::kSensorSample));
    EXPECT_EQ(message.Kind(), Message::PayloadKind::kPayload);
    const auto& sample = message.PayloadAs<uidata::SensorSample>();
    EXPECT_EQ(sample.index(), 23u);
    // get_if gives null for another alternative, so a wrong sample is reported as a failed
    // expectation and false instead of an exception.
    const auto* indicator = std::get_if<uidata::RttVisualIndicatorSample>(&sample);
    return indicator != nullptr && indicator->data.indicator;
  }
  // Tells that the type was sent at least once since the list was last cleared, not how often or
  // in which order.
  bool Sent(AudioControlMessageType type) {
    return std::find(controller_.sent.begin(), controller_.sent.end(), type) !=
           controller_.sent.end();
  }
};

TEST_F(AudioGestureHandlerTest, ATriggerStartsTheMcuUserUntilTheTimeOut) {
  EnableRtt();
  EXPECT_EQ(handler().rtt_client_state(), Handler::kClientStarted);
  pw::log_host::ScopedCapture log;
  Trigger(5);
  EXPECT_EQ(handler().rtt_state(), Handler::kRttMcu);
  EXPECT_EQ(StatusOf(MicUser::kMcuGesture), Status::kOn);
  EXPECT_TRUE(Sent(AudioControlMessageType::kRTTmNotify));
  EXPECT_TRUE(log.Contains("Notified ADSP of RTTm trigger"));
  EXPECT_TRUE(handler().indicator_shown());
  ASSERT_EQ(render_.received.size(), 1u);
  EXPECT_EQ(render_.received[0].Type(),
            messages::AsType(messages::render::RenderMessageType::kAudioState));
  EXPECT_EQ(render_.received[0].Value(), 1u);
  ASSERT_EQ(ui_data_.received.size(), 1u);
  EXPECT_TRUE(IndicatorSample(ui_data_.received[0]));
  EXPECT_EQ(rtt_state_.states, (std::vector<sensors::rtt::RttState>{Handler::kRttMcu}));

  // A second trigger 1 s later moves the time-out to 1.6 s after it.
  AdvanceTicks(32768);
  Trigger(6);
  EXPECT_TRUE(log.Contains("RTTm received during RTTm state. Resetting RTTm timeout."));
  // 1.6 s x 32768 ticks/s is 52428.8, rounded up to 52429. The time-out has not yet acted at that
  // tick and does so at the next. Had the second trigger not moved it, it would have run out 52430
  // - 32768 = 19662 ticks after that trigger, well inside this step.
  AdvanceTicks(52429);
  Drain();
  EXPECT_EQ(handler().rtt_state(), Handler::kRttMcu);
  AdvanceTicks(1);
  Drain();
  EXPECT_TRUE(log.Contains("RTTm timeout"));
  EXPECT_TRUE(Sent(AudioControlMessageType::kRTTmTimeout));
  EXPECT_EQ(handler().rtt_state(), Handler::kRttIdle);
  EXPECT_EQ(StatusOf(MicUser::kMcuGesture), Status::kOff);
  EXPECT_FALSE(handler().indicator_shown());
  // One message shows the indicator and one hides it. The second trigger sent none, because it
  // only moved the time-out.
  ASSERT_EQ(ui_data_.received.size(), 2u);
  EXPECT_FALSE(IndicatorSample(ui_data_.received[1]));
}

// The time-out ends the raise-to-talk state in either case, but the MCU user is switched off only
// when hotword with tilt-to-wake does not still need it. The state and the user must therefore be
// checked separately.
TEST_F(AudioGestureHandlerTest, WithHotwordAndTiltToWakeATimeOutLeavesTheMcuUserOn) {
  Ready();
  Post(msg::kDspHotwordConfig, 1);
  Post(msg::kTtwConfig, 1);
  EXPECT_EQ(handler().ttw_client_state(), Handler::kClientStarted);
  Post(msg::kRttConfig, 1);
  Trigger(5);
  // 52429 ticks for 1.6 s plus the one at which the timer acts.
  AdvanceTicks(52430);
  Drain();
  EXPECT_EQ(handler().rtt_state(), Handler::kRttIdle);
  EXPECT_EQ(StatusOf(MicUser::kMcuGesture), Status::kOn);
}

TEST_F(AudioGestureHandlerTest, ACancelWhileTheApHoldsTheMicWaitsForItsStop) {
  EnableRtt();
  Trigger(5);
  TxDone();             // the MCU user's recording runs
  // The bytes are version, message type and value: version 1, type 1 for a control code, code 21.
  Channel({1, 1, 21});  // the AP's user takes over, on the same microphone set-up
  EXPECT_EQ(handler().rtt_state(), Handler::kRttApUser);
  EXPECT_EQ(StatusOf(MicUser::kAp), Status::kOn);
  EXPECT_EQ(StatusOf(MicUser::kMcuGesture), Status::kOff);
  // The AP now decides when recording ends, so a time-out left running would cut into its session.
  EXPECT_FALSE(handler().rtt_timeout_active());

  // Kept to show below that the cancel sends nothing to the DSP while the AP records.
  const size_t controller_messages = controller_.sent.size();
  rtt_client_.callback(0, 7);  // cancel
  Drain();
  // The cancel is only remembered here; the AP's user stays on until the AP itself sends a stop.
  EXPECT_EQ(handler().rtt_state(), Handler::kRttCancelPending);
  EXPECT_EQ(StatusOf(MicUser::kAp), Status::kOn);
  EXPECT_EQ(controller_.sent.size(), controller_messages);

  pw::log_host::ScopedCapture log;
  // Code 20 is the AP's stop. It completes the pending cancel, so the state goes straight to idle
  // and is not taken for an unexpected one.
  Channel({1, 1, 20});
  EXPECT_FALSE(log.Contains("unexpected RTT state"));
  EXPECT_EQ(handler().rtt_state(), Handler::kRttIdle);
  EXPECT_EQ(StatusOf(MicUser::kAp), Status::kOff);
}

TEST_F(AudioGestureHandlerTest, ACancelInTheMcuStateStopsTheUserAndTellsTheDsp) {
  EnableRtt();
  Trigger(5);
  rtt_client_.callback(0, 6);
  Drain();
  EXPECT_TRUE(Sent(AudioControlMessageType::kRTTmCancel));
  EXPECT_EQ(handler().rtt_state(), Handler::kRttIdle);
  EXPECT_EQ(StatusOf(MicUser::kMcuGesture), Status::kOff);
  pw::log_host::ScopedCapture log;
  // The first cancel already brought the state to idle, so this one has nothing to stop. Both
  // callbacks are queued before the drain and handled in order.
  rtt_client_.callback(0, 7);
  rtt_client_.callback(9, 7);
  Drain();
  // The log prints the state as a number, and idle is 3, so reordering the enumerators changes
  // this text.
  EXPECT_TRUE(log.Contains("Ignore RTT Cancel.  RTT state = 3"));
  EXPECT_TRUE(log.Contains("Invalid rtt_result: 9"));
}

TEST_F(AudioGestureHandlerTest, DelaysAreRoundedUpToTicksAndZeroActsAtOnce) {
  // 1 ms is 32.768 ticks and becomes 33, while 125 ms and 1000 ms are whole tick counts and must
  // not gain one.
  EXPECT_EQ(Handler::MsToTicks(1).count(), 33);
  EXPECT_EQ(Handler::MsToTicks(125).count(), 4096);
  EXPECT_EQ(Handler::MsToTicks(1000).count(), 32768);
  EnableRtt();
  // The delayed request carries a delay but no sensor timestamp, so the trigger time is read from
  // the client's clock, which gives the 42 checked below.
  rtt_client_.now_ns = 42;
  Post(msg::kRttTriggerDelayed, 1);
  EXPECT_EQ(handler().rtt_state(), Handler::kRttIdle);
  // The 1 ms delay is 33 ticks, and the timer acts on the tick after them.
  AdvanceTicks(33);
  Drain();
  EXPECT_EQ(handler().rtt_state(), Handler::kRttIdle);
  AdvanceTicks(1);
  Drain();
  EXPECT_EQ(handler().rtt_state(), Handler::kRttMcu);
  EXPECT_EQ(handler().pending_rtt_trigger_ns(), 42u);
  // With a delay of zero the cancel is done without any tick passing.
  Post(msg::kRttCancelDelayed, 0);
  EXPECT_EQ(handler().rtt_state(), Handler::kRttIdle);
}

TEST_F(AudioGestureHandlerTest, ClientsWaitUntilReadyAndNoSyncIsPostedBefore) {
  pw::log_host::ScopedCapture log;
  Post(msg::kRttConfig, 1);
  EXPECT_TRUE(log.Contains("Not starting RTT client until ready"));
  EXPECT_EQ(rtt_client_.inits, 0u);
  // Neither a resend nor a queued message may appear before readiness, even though the
  // configuration has changed.
  EXPECT_FALSE(log.Contains("Resend"));
  EXPECT_EQ(Queued(), 0u);
  // The configuration kept from the earlier message is applied now, with no second kRttConfig.
  Ready();
  EXPECT_EQ(rtt_client_.inits, 1u);
  EXPECT_EQ(rtt_client_.starts, 1u);
  EXPECT_TRUE(log.Contains("Started RTT client"));

  // Disabling stops the client; a failed start is tried again later.
  Post(msg::kRttConfig, 0);
  EXPECT_EQ(rtt_client_.stops, 1u);
  EXPECT_EQ(handler().rtt_client_state(), Handler::kClientInitialised);
  rtt_client_.start_status = pw::Status::Unavailable();
  Post(msg::kRttConfig, 1);
  // 14 is the numeric code of pw::Status::Unavailable.
  EXPECT_TRUE(log.Contains("RTT Client start failed: 14"));
  // A failed start keeps the client initialised, so the next attempt only has to start it; inits
  // stays at 1 to the end.
  EXPECT_EQ(handler().rtt_client_state(), Handler::kClientInitialised);
  rtt_client_.start_status = pw::OkStatus();
  Post(msg::kRttConfig, 1);
  EXPECT_EQ(handler().rtt_client_state(), Handler::kClientStarted);
  EXPECT_EQ(rtt_client_.inits, 1u);

  service_.Teardown();
  EXPECT_EQ(rtt_client_.deinits, 1u);
  EXPECT_EQ(handler().rtt_client_state(), Handler::kClientNone);
}

TEST_F(AudioGestureHandlerTest, HotwordIsToldToTheDspAndResynchronised) {
  Post(msg::kDspHotwordConfig, 1);
  EXPECT_TRUE(Sent(AudioControlMessageType::kHwEnable));
  // The DSP loses the setting: the next sync resends it.
  controller_.hotword = false;
  // Emptied so that the comparison at the end proves the sync sends this one message and nothing
  // else.
  controller_.sent.clear();
  pw::log_host::ScopedCapture log;
  Post(msg::kAdspStatusSync, 0);
  EXPECT_TRUE(log.Contains("Resend DSP HW Enable"));
  EXPECT_EQ(controller_.sent, (std::vector{AudioControlMessageType::kHwEnable}));
}

TEST_F(AudioGestureHandlerTest, TiltToBrightDecidesTheConditionalRequests) {
  pw::log_host::ScopedCapture log;
  // At start the AP has the display: a conditional start only turns the DSP off.
  Channel({1, 1, 11});
  EXPECT_TRUE(
      log.Contains("HandleStartConditional - TTB Off => Ignore mic start and turn off ADSP"));
  EXPECT_EQ(StatusOf(MicUser::kAp), Status::kOff);
  EXPECT_TRUE(Sent(AudioControlMessageType::kAudioStop));

  // The output travels as a typed payload, so the message is built by hand. A failed ASSERT leaves
  // only the lambda, not the test.
  auto ttb = [&](uint8_t output) {
    ASSERT_EQ(
        service_.PostPrivate(Message(
            msg::kTtbOutput, Message::Payload(new Message::TypedPayload<Handler::TtbOutputPayload>(
                                 Handler::TtbOutputPayload{output})))),
        pw::OkStatus());
    Drain();
  };
  ttb(7);
  EXPECT_TRUE(log.Contains("Tilt-to-bright output: kUndefined; no action"));
  // Output 0 turns tilt-to-bright on, after which the same conditional start, code 11, does start
  // the AP's user.
  ttb(0);
  Channel({1, 1, 11});
  EXPECT_EQ(StatusOf(MicUser::kAp), Status::kOn);
  Channel({1, 1, 10});
  EXPECT_TRUE(log.Contains("HandleStopConditional - TTB On => Ignoring request for mic off"));
  EXPECT_EQ(StatusOf(MicUser::kAp), Status::kOff);

  // Yielding the display brings back the state the handler had at the start.
  Post(msg::kMcuYieldDisplayControl, 0);
  EXPECT_EQ(handler().last_ttb_state(), Handler::kTtbOffWhileApHasControl);
}

TEST_F(AudioGestureHandlerTest, RaiseToTalkLatencyIsUploadedWhenTheApWakes) {
  EnableRtt();
  Trigger(1'000'000);
  TxDone();
  rtt_client_.now_ns = 30'000'000;
  RxDone();
  // Waking the AP is what sends the measurement; until then it is held.
  power_.handler->operator()(hardware::ap::ApPowerMonitor::ApPowerState::kAwake);
  Drain();
  ASSERT_EQ(uploader_.rtt.size(), 1u);
  // The first block completes at 30 ms and lasts 8 ms (128 samples at 16 kHz), so it began at 22
  // ms, 21 ms after the trigger at 1 ms.
  EXPECT_EQ(uploader_.rtt[0].latency, 30'000'000 - 8'000'000 - 1'000'000);
  // The trigger time is used up by the upload, so it cannot be counted for a later recording.
  EXPECT_FALSE(handler().pending_rtt_trigger_ns().has_value());
}

}  // namespace
}  // namespace vek::mf_services::audio::test
