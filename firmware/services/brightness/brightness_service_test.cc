// The brightness service over port doubles, a recording router and link, on
// the virtual clock: the channel's checks, take-over with auto-brightness,
// the On to Idle cross-fade, the ramp configuration, tilt-to-bright's
// brightening and the brightness sync.

#include "vek/mf_services/brightness/brightness_service.h"

#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "test_clock.h"
#include "testing_ports.h"
#include "testing_service.h"

namespace vek::mf_services::brightness {
namespace {

using display::v3::DisplayServiceV3;
using hardware::display::DisplayMode;
using msgframework::Message;
using testing::AdvanceTicks;

constexpr ServiceId kDisplay = kDisplayService;

using RecordingRouter = mf_services::testing::RecordingRouter;
using ApLink = mf_services::testing::RecordingApLink;

// Builds a whole configuration message: version, command, then the raw bytes of the struct at
// kConfigOffset. The AOD curve is half the NBM one, except that a nonzero aod0 replaces the first
// AOD point. Zero means "not given", so an AOD value of exactly 0 cannot be asked for with aod0.
// The points are not checked against the size of the arrays.
std::vector<uint8_t> ConfigMessage(std::initializer_list<BrightnessCurveControlPoint> points,
                                   float aod0 = 0, uint8_t ttb = 0) {
  BrightnessConfiguration config{};
  uint8_t i = 0;
  for (const BrightnessCurveControlPoint& p : points) {
    config.lux[i] = p.lux;
    config.nbm_brightness[i] = p.brightness;
    // Without aod0 the points {0, 10}, {100, 100}, {1000, 250} get AOD values of 5, 50 and 125.
    config.aod_brightness[i] = i == 0 && aod0 != 0 ? aod0 : p.brightness / 2;
    ++i;
  }
  config.curve_len = i;
  config.ttb_enabled = ttb;
  std::vector<uint8_t> message(channel::kConfigBytes, 0);
  message[0] = channel::kVersion;
  message[1] = channel::kConfig;
  std::memcpy(message.data() + channel::kConfigOffset, &config, sizeof config);
  return message;
}

// Layout in bytes: a 4-byte header, two ramp sets of 20 bytes at 4 and 24, the fades at 44 and 48,
// and the debounce in milliseconds at 52. What is not written stays zero.
std::vector<uint8_t> RampMessage(uint32_t fade_in, uint32_t fade_out, uint16_t dark_debounce) {
  std::vector<uint8_t> message(channel::kRampConfigBytes, 0);
  message[0] = channel::kVersion;
  message[1] = channel::kRampConfig;
  const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&message[at], &v, 4); };
  for (size_t set = 0; set < 2; ++set) {
    // Each set holds durations of 100, 200, 300 and 400 ms, then a 16-bit threshold at its byte
    // 16. The two bytes after the threshold are padding that brings the set to 20.
    for (size_t i = 0; i < 4; ++i) put32(4 + 20 * set + 4 * i, 100 * (i + 1));
    const uint16_t threshold = 50;
    std::memcpy(&message[4 + 20 * set + 16], &threshold, 2);
  }
  put32(44, fade_in);
  put32(48, fade_out);
  std::memcpy(&message[52], &dark_debounce, 2);
  return message;
}

const std::vector<uint8_t> kAutoCurve = ConfigMessage({{0, 10}, {100, 100}, {1000, 250}});

// The router only records, so nothing reaches the service unless a test delivers it. Posts that
// the service addresses to itself are replayed by Pump. Posts to other services stay in the record
// for the checks, and the display's answers are played by ModeChanged and BrightnessChanged.
class BrightnessServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::StartVirtualSteadyClock();
    service_.SetRouter(&router_);
    service_.Setup();
  }

  void Pump() {
    // Dispatching may add posts, so the size is read again on every round and the loop ends once
    // the service has stopped posting to itself.
    while (pumped_ < router_.posts.size()) {
      // A copy, because a post made during Dispatch can grow the vector and move its elements. The
      // index moves on first, so each post is handled once.
      const RecordingRouter::Post post = router_.posts[pumped_++];
      if (post.destination == BrightnessService::kServiceId &&
          post.source == BrightnessService::kServiceId) {
        service_.Dispatch(&post.message);
      }
    }
  }
  void Deliver(Message message) {
    service_.Dispatch(&message);
    Pump();
  }
  // Returns the status of the handler itself. The self-posted work it caused has run by the time
  // this returns, but cannot change that status.
  pw::Status Channel(const std::vector<uint8_t>& bytes) {
    const pw::Status status =
        service_.DoOnMessage(24, bytes.data(), static_cast<uint32_t>(bytes.size()));
    Pump();
    return status;
  }
  // Time moves first, then whatever the timers posted to the service is handled.
  void Advance(uint64_t ticks) {
    AdvanceTicks(ticks);
    Pump();
  }
  // Reports the same mode in both mode fields. The nbm and aod defaults differ from the brightness
  // values the tests expect, so a request that merely echoed them would show up.
  void TakeOver(DisplayMode mode, uint16_t nbm = 200, uint16_t aod = 50) {
    const BrightnessService::DisplayStatus status{static_cast<uint8_t>(mode),
                                                  static_cast<uint8_t>(mode), 60, nbm, aod};
    Deliver(Message(
        msg::kMcuTakeDisplayControl,
        Message::Payload(new Message::TypedPayload<BrightnessService::DisplayStatus>(status))));
  }
  void ModeChanged(DisplayMode mode) {
    Deliver(Message(msg::kOnModeChanged, static_cast<uint32_t>(mode)));
  }
  void BrightnessChanged(uint16_t dbv) {
    Deliver(
        Message(msg::kOnBrightnessChanged,
                Message::Payload(new Message::TypedPayload<DisplayServiceV3::BrightnessUpdateEvent>(
                    DisplayServiceV3::BrightnessUpdateEvent{std::nullopt, dbv, false, 0}))));
  }
  // The display requests since the last call: modes, brightness values and
  // ramps, in order.
  struct Request {
    MessageType type;
    uint32_t value;
    // Only brightness requests set this. Modes and ramps keep false, so they still compare equal.
    bool aod = false;
    bool operator==(const Request& o) const {
      return type == o.type && value == o.value && aod == o.aod;
    }
  };
  // Reading consumes: seen_ moves past every post, including those for other services and display
  // messages of other types. Tests therefore also call it just to discard what came before. It is
  // independent of pumped_, so reading does not affect what the service gets.
  std::vector<Request> DisplayRequests() {
    std::vector<Request> out;
    for (; seen_ < router_.posts.size(); ++seen_) {
      const RecordingRouter::Post& post = router_.posts[seen_];
      if (post.destination != kDisplay) continue;
      const Message& m = post.message;
      switch (m.Type()) {
        case DisplayServiceV3::kModeUpdate:
          out.push_back({m.Type(), m.Value()});
          break;
        case DisplayServiceV3::kBrightnessUpdate: {
          const auto& r = m.PayloadAs<DisplayServiceV3::BrightnessRequest>();
          out.push_back({m.Type(), r.level, r.aod});
          break;
        }
        case DisplayServiceV3::kBrightnessRampDuration:
          out.push_back(
              {m.Type(),
               m.PayloadAs<DisplayServiceV3::BrightnessRampDurationRequest>().duration_ms});
          break;
        default:
          break;
      }
    }
    return out;
  }
  // Counts over the whole record since the start of the test, regardless of what DisplayRequests
  // has consumed.
  size_t CountTo(ServiceId destination, MessageType type) const {
    size_t n = 0;
    for (const auto& post : router_.posts) {
      n += post.destination == destination && post.message.Type() == type;
    }
    return n;
  }

  static Request Mode(DisplayMode mode) {
    return {DisplayServiceV3::kModeUpdate, static_cast<uint32_t>(mode)};
  }
  static Request Ramp(uint32_t ms) { return {DisplayServiceV3::kBrightnessRampDuration, ms}; }
  static Request Brightness(uint32_t dbv, bool aod) {
    return {DisplayServiceV3::kBrightnessUpdate, dbv, aod};
  }

  testing::FakeLightPort light_;
  testing::FakeLightPort monitor_light_;
  testing::FakeTiltPort tilt_;
  testing::FakeTiltToWake ttw_;
  ApLink link_;
  RecordingRouter router_;
  // Declared after the ports, the link and the router, as members are built in this order and
  // destroyed in reverse: the doubles exist before the service is given them and outlive it.
  BrightnessService service_{link_, {light_, monitor_light_, tilt_, ttw_}, {1023, 511}};
  size_t pumped_ = 0;
  size_t seen_ = 0;
};

TEST_F(BrightnessServiceTest, SetupListensOnTheBrightnessService) {
  EXPECT_EQ(link_.services, std::vector<ap::MessageService>{ap::MessageService::kBrightness});
  EXPECT_TRUE(static_cast<bool>(ttw_.gaze));
}

TEST_F(BrightnessServiceTest, BadChannelMessagesPostNothing) {
  pw::log_host::ScopedCapture log;
  std::vector<uint8_t> config = kAutoCurve;
  // In order: no room for a command, a wrong version, command 3 (which the service itself sends as
  // the sync reply), an unknown command, a configuration one byte short, and commands 4 and 5 with
  // too few bytes. A command that is not handled gives Unimplemented; a bad length gives
  // InvalidArgument.
  const struct {
    std::vector<uint8_t> bytes;
    pw::Status status;
  } kCases[] = {
      {{2}, pw::Status::InvalidArgument()},
      {{1, 2}, pw::Status::Unimplemented()},
      {{2, 3, 0, 0, 0, 0}, pw::Status::Unimplemented()},
      {{2, 9}, pw::Status::Unimplemented()},
      {std::vector<uint8_t>(config.begin(), config.end() - 1), pw::Status::InvalidArgument()},
      {{2, 4, 0, 0}, pw::Status::InvalidArgument()},
      {{2, 5, 0, 0}, pw::Status::InvalidArgument()},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Channel(c.bytes), c.status) << c.bytes.size();
  }
  EXPECT_TRUE(router_.posts.empty());
  EXPECT_TRUE(log.Contains("DoOnMessage: Unhandled command: 3"));
  EXPECT_TRUE(log.Contains("invalid version=1 (expected=2)"));
}

TEST_F(BrightnessServiceTest, CurveLengthZeroIsAcknowledgedAndChangesNothing) {
  std::vector<uint8_t> empty = ConfigMessage({});
  EXPECT_EQ(Channel(empty), pw::OkStatus());
  EXPECT_TRUE(router_.posts.empty());
  // The empty curve must not block a later one: the three-point curve switches auto-brightness on.
  EXPECT_EQ(Channel(kAutoCurve), pw::OkStatus());
  EXPECT_TRUE(service_.auto_brightness_enabled());
  EXPECT_EQ(service_.configuration().curve_len, 3);
}

TEST_F(BrightnessServiceTest, TakeOverStartsAutoBrightnessAndALightRiseApplies) {
  ASSERT_EQ(Channel(kAutoCurve), pw::OkStatus());
  TakeOver(DisplayMode::kIdle);
  // The target mode, and again for tilt-to-bright's end of an AP-side state.
  EXPECT_EQ(DisplayRequests(), (std::vector<Request>{Mode(DisplayMode::kIdle), Ramp(0),
                                                     Mode(DisplayMode::kIdle), Ramp(0)}));
  EXPECT_TRUE(service_.auto_brightness().running());
  ModeChanged(DisplayMode::kIdle);
  Advance(32768 * 4);  // past the leakage hold of the mode change
  light_.Lux(100);
  Pump();
  // The first sample after the take-over only sets the thresholds ...
  EXPECT_TRUE(DisplayRequests().empty());
  // 1000 lux lies exactly on the last point of the curve, so the expected 250 / 2 = 125 needs no
  // interpolation.
  light_.Lux(1000);
  Pump();
  // ... a rise above them applies at once (AOD curve: half the NBM one).
  EXPECT_EQ(DisplayRequests(), (std::vector<Request>{Brightness(125, true)}));
}

TEST_F(BrightnessServiceTest, ManualBrightnessAndTheOnToIdleCrossFade) {
  // A curve of a single point means manual brightness: 200 in On and, through aod0, 40 in Idle
  // instead of the default 100.
  ASSERT_EQ(Channel(ConfigMessage({{0, 200}}, 40)), pw::OkStatus());
  ASSERT_EQ(Channel(RampMessage(300, 300, 4000)), pw::OkStatus());
  TakeOver(DisplayMode::kOn);
  // From the reported On the panel fades to Idle, and again for
  // tilt-to-bright's end of an AP-side state.
  EXPECT_EQ(DisplayRequests(), (std::vector<Request>{Ramp(300), Brightness(40, true), Ramp(300),
                                                     Brightness(40, true)}));
  ModeChanged(DisplayMode::kOn);
  // On with the AOD enabled: a configuration asks for Idle, dimming first.
  ASSERT_EQ(Channel(ConfigMessage({{0, 200}}, 40)), pw::OkStatus());
  EXPECT_EQ(DisplayRequests(), (std::vector<Request>{Ramp(300), Brightness(40, true)}));
  // 300 ms at 32768 ticks a second is 9830.4 ticks, so 9830 is just short of the end of the fade
  // and two more are past it. Three fades were started by now, all at the same tick, yet a single
  // mode request may come out.
  Advance(9830);
  EXPECT_TRUE(DisplayRequests().empty());
  Advance(2);
  EXPECT_EQ(DisplayRequests(), (std::vector<Request>{Mode(DisplayMode::kIdle)}));

  // A hand-back before the fade ends drops the mode request.
  ModeChanged(DisplayMode::kOn);
  ASSERT_EQ(Channel(ConfigMessage({{0, 200}}, 40)), pw::OkStatus());
  // Discards the ramp and the dimming of the new fade, so that the last check sees only what
  // follows the hand-back.
  DisplayRequests();
  Deliver(Message(msg::kMcuYieldDisplayControl));
  // About 610 ms, twice the length of the fade, so a mode request still pending would have been
  // posted.
  Advance(20000);
  EXPECT_TRUE(DisplayRequests().empty());
}

TEST_F(BrightnessServiceTest, ManualIdleBrightnessOutOfRangeFallsBack) {
  // An Idle brightness of 900 is refused and 110 is requested in its place, neither the 50
  // reported at the take-over nor a value derived from the 200 for On.
  ASSERT_EQ(Channel(ConfigMessage({{0, 200}}, 900)), pw::OkStatus());
  ModeChanged(DisplayMode::kIdle);
  TakeOver(DisplayMode::kIdle);
  EXPECT_EQ(DisplayRequests(),
            (std::vector<Request>{Mode(DisplayMode::kIdle), Ramp(0), Brightness(110, true),
                                  Mode(DisplayMode::kIdle), Ramp(0), Brightness(110, true)}));
}

TEST_F(BrightnessServiceTest, RampConfigurationSetsFadesAndAtLeastTwoSecondsOfDebounce) {
  // The debounce arrives in milliseconds and is kept in nanoseconds: 500 is raised to the floor of
  // 2 s, while 6000 below passes unchanged. The fades differ from each other so that a swap would
  // be noticed.
  ASSERT_EQ(Channel(RampMessage(120, 340, 500)), pw::OkStatus());
  EXPECT_EQ(service_.fade_in_ms(), 120u);
  EXPECT_EQ(service_.fade_out_ms(), 340u);
  EXPECT_EQ(service_.auto_brightness().darkening_debounce_ns(), 2'000'000'000u);
  ASSERT_EQ(Channel(RampMessage(120, 340, 6000)), pw::OkStatus());
  EXPECT_EQ(service_.auto_brightness().darkening_debounce_ns(), 6'000'000'000u);
}

TEST_F(BrightnessServiceTest, RampDurationsBySizeOfStep) {
  BrightnessTransitionRampController ramps;
  // A step from or to zero has no ramp.
  EXPECT_EQ(ramps.GetRampDurationMs(0, 500, false), 0u);
  EXPECT_EQ(ramps.GetRampDurationMs(500, 0, true), 0u);
  BrightnessRampConfiguration config;
  // The slots are small rise, large rise, small drop and large drop. The threshold keeps its
  // default, which puts a step of 50 among the small ones and a step of 200 among the large ones.
  // Only the NBM set is changed, so the last check, with AOD, still gets the default 300.
  config.nbm.durations_ms[0] = 1;
  config.nbm.durations_ms[1] = 2;
  config.nbm.durations_ms[2] = 3;
  config.nbm.durations_ms[3] = 4;
  ramps.Set(config);
  EXPECT_EQ(ramps.GetRampDurationMs(100, 150, false), 1u);
  EXPECT_EQ(ramps.GetRampDurationMs(100, 300, false), 2u);
  EXPECT_EQ(ramps.GetRampDurationMs(150, 100, false), 3u);
  EXPECT_EQ(ramps.GetRampDurationMs(300, 100, false), 4u);
  EXPECT_EQ(ramps.GetRampDurationMs(300, 100, true), 300u);
}

TEST_F(BrightnessServiceTest, TiltBrightensThePanelWhileGating) {
  ASSERT_EQ(Channel(ConfigMessage({{0, 200}}, 40, /*ttb=*/1)), pw::OkStatus());
  TakeOver(DisplayMode::kIdle);
  ModeChanged(DisplayMode::kIdle);
  // Gating starts with this message, after the take-over and the reported Idle; the tilt below is
  // delivered only then.
  Deliver(Message(msg::kBeginDisplayUpdates));
  EXPECT_TRUE(ttw_.gating);
  DisplayRequests();
  // The tilt asks for On at the manual NBM value of 200, although the panel was last reported in
  // Idle, where the value is 40.
  tilt_.Deliver({1000, 1});
  Pump();
  EXPECT_EQ(DisplayRequests(),
            (std::vector<Request>{Mode(DisplayMode::kOn), Ramp(300), Brightness(200, false)}));
  // Output 1 of the take-over, then output 0.
  EXPECT_EQ(CountTo(3, messages::audio::kTtbOutput), 2u);
  const MessageType tilt = messages::AsType(messages::ui_data::UiDataMessageType::kOnTiltToBright);
  EXPECT_EQ(CountTo(35, tilt), 2u);
  EXPECT_EQ(CountTo(25, tilt), 2u);
  // A notification gaze wakes the display service early.
  ttw_.gaze(true);
  // No Pump is needed here, as the callback posts straight to the display and not by way of the
  // service's own messages.
  EXPECT_EQ(CountTo(kDisplay, DisplayServiceV3::kEarlyWakeUp), 1u);
}

TEST_F(BrightnessServiceTest, SyncReportsTheBrightnessInOnOrMinusOneWhenManual) {
  // Sends a sync request (command 2) and returns the value of the one reply: command 3 in byte 1,
  // then a signed 32-bit value from byte 2, copied out because it is not aligned. Clearing the
  // link first keeps earlier replies out of the count.
  const auto sync = [&] {
    link_.sent.clear();
    EXPECT_EQ(Channel({2, 2}), pw::OkStatus());
    EXPECT_EQ(link_.sent.size(), 1u);
    EXPECT_EQ(link_.sent.back().channel, 24);
    int32_t value;
    std::memcpy(&value, link_.sent.back().bytes.data() + 2, 4);
    EXPECT_EQ(link_.sent.back().bytes[1], 3);
    return value;
  };
  EXPECT_EQ(sync(), -1);
  ASSERT_EQ(Channel(kAutoCurve), pw::OkStatus());
  TakeOver(DisplayMode::kOn);
  ModeChanged(DisplayMode::kOn);
  BrightnessChanged(180);
  EXPECT_EQ(sync(), 180);
  // Going back to a single point makes the brightness manual again, so the reply returns to -1
  // although the display last reported 180.
  ASSERT_EQ(Channel(ConfigMessage({{0, 200}})), pw::OkStatus());
  EXPECT_EQ(sync(), -1);
}

}  // namespace
}  // namespace vek::mf_services::brightness
