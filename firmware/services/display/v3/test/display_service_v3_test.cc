// The display service over the panel driver on a scripted DSI host: the
// hand-over both ways, frame pacing on vsync, deferred brightness, the
// kernel channel and the framebuffer read-back, as the AP's protobuf reads
// the answers. The steady clock is the virtual one, so the read-back's and
// the hand-back's timers run when a test moves time.

#include "vek/mf_services/display/v3/display_service_v3.h"

#include <array>
#include <string>
#include <vector>

#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "halv3_mcu_message.pb.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "lumet/sk_rle.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "scripted_link.h"

namespace vek::mf_services::display::v3 {
namespace {

namespace ap_pb = ::display_offload::halv3_mcu_message;
using hardware::display::DisplayMode;
using msgframework::Message;
using Service = DisplayServiceV3;

constexpr ServiceId kRenderer = kRenderService;

// Records posts with their source and delivers none of them. The fixture's Pump() later hands the
// service its own, while posts to others stay in the list to be counted.
class RecordingRouter final : public msgframework::VirtualRouter {
 public:
  struct Post {
    ServiceId destination;
    ServiceId source;
    Message message;
  };
  pw::Status DoPost(ServiceId destination, ServiceId source, Message* message) override {
    // Stamps the sender on the message before it is copied, so the copy that Pump() dispatches
    // tells the service where it came from.
    message->SourceId(source);
    posts.push_back(Post{destination, source, *message});
    return pw::OkStatus();
  }
  const char* GetServiceName(ServiceId) const override { return "test"; }
  pw::sync::InterruptSpinLock& lock() override { return lock_; }
  // Counts from the start of the list, which is not shortened as posts are handled. Expected
  // numbers therefore add up over a test unless it clears the list.
  size_t Count(ServiceId destination, MessageType type) const {
    size_t n = 0;
    for (const Post& post : posts) {
      n += post.destination == destination && post.message.Type() == type ? 1 : 0;
    }
    return n;
  }
  std::vector<Post> posts;

 private:
  pw::sync::InterruptSpinLock lock_;
};

// The DSI host's bus and controller: records frames, vsync switches and
// brightness writes; the test raises the host's events.
class ScriptedHost final : public hardware::ambiq::apollo5::DsiHost {
 public:
  explicit ScriptedHost(const StaticFramebufferInfo* info) : DsiHost(Config{info, nullptr, true}) {}
  pw::Status Init() override { return pw::OkStatus(); }
  // Keeps the registered callback in `events`, through which a test raises vsync and
  // transfer-complete. It can be called only after registration.
  void SetCallback(Callback&& callback) override { events = std::move(callback); }
  pw::Status PowerOn(bool) override { return pw::OkStatus(); }
  void PowerOff() override {}
  pw::Status CheckPowerOn() override { return pw::OkStatus(); }
  pw::Status DsiWritePacket(hardware::ambiq::apollo5::DsiDataType, pw::ConstByteSpan) override {
    ++packets;
    return pw::OkStatus();
  }
  pw::Status DsiReadPacket(uint8_t command, pw::ByteSpan buffer) override {
    // Answers with the command number counting upward, so a read of 0x0A gives 0x0A, 0x0B. A test
    // can tell from the bytes which command was sent.
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::byte>(command + i);
    return pw::OkStatus();
  }
  // Accepts the frame and returns at once without reporting its end. The transfer stays open until
  // the test raises kTransferComplete, which lets a test act in the middle of one.
  pw::Status SendFrame(const void*, const StaticFramebufferInfo&, uint16_t, uint16_t) override {
    ++frames;
    return pw::OkStatus();
  }
  pw::Status EnableVsync() override {
    ++vsync_on;
    return pw::OkStatus();
  }
  pw::Status DisableVsync() override {
    ++vsync_off;
    return pw::OkStatus();
  }
  // The flag has the opposite sense to the method: `checkerboard` set to true means the mask is
  // still on.
  bool IsCheckerboardDisabled() override { return !checkerboard; }
  pw::Status SetBrightness(uint8_t, uint16_t value) override {
    brightness.push_back(value);
    return pw::OkStatus();
  }

  Callback events;
  int packets = 0;
  int frames = 0;
  int vsync_on = 0;
  int vsync_off = 0;
  bool checkerboard = false;
  std::vector<uint16_t> brightness;
};

class PanelDriver final : public hardware::display::DsiDisplay {
 public:
  // The brightness conversion in this configuration returns its input, so a requested 310 reaches
  // the host as 310 and tests can compare the numbers directly. The command sequences are empty.
  explicit PanelDriver(ScriptedHost& host)
      : DsiDisplay(Config{&host, nullptr, [](uint16_t dbv, bool) { return dbv; }, std::nullopt,
                          0x51, 0x69, 0x63, [](uint32_t) {}},
                   Sequences{}) {}
  pw::Status Reset() override { return pw::OkStatus(); }
  const Config& GetConfig() const override { return display_config(); }
};

class ApLink final : public ap::PellakTransport {
 public:
  pw::Status SendMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) override {
    // Copies the bytes, since the caller's buffer need not outlive the call and the tests compare
    // them later.
    sent.push_back({channel, std::vector<uint8_t>(bytes, bytes + size)});
    return pw::OkStatus();
  }
  pw::Status AddMessageListener(ap::MessageService service, MessageListener* listener) override {
    listeners.push_back({service, listener});
    return pw::OkStatus();
  }
  void RemoveMessageListener(ap::MessageService, MessageListener*) override { ++removed; }
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sent;
  std::vector<std::pair<ap::MessageService, MessageListener*>> listeners;
  int removed = 0;
};

// The display-control link: every answer kept as the AP reads it.
class ControlLink final : public render::v3::DisplayOffloadOverDataLink {
 public:
  ControlLink(shared::data_link::DataLink& link, pw::ByteSpan buffer, pw::metric::Group& group)
      : DisplayOffloadOverDataLink(link, nullptr, buffer, group) {}
  void Open() override { ++opens; }
  void Close() override { ++closes; }
  // Decodes the answer with the AP's protobuf at once, so an answer the AP could not read fails
  // the test where it was written.
  pw::Status Write(pw::ConstByteSpan datagram) override {
    ap_pb::Halv3McuMessage message;
    EXPECT_TRUE(message.ParseFromArray(datagram.data(), static_cast<int>(datagram.size())));
    written.push_back(message);
    return pw::OkStatus();
  }
  std::vector<ap_pb::Halv3McuMessage> written;
  int opens = 0;
  int closes = 0;
};

// A plain flag in place of a real lock, enough because the test runs on one thread. Lock() does
// not wait; `held` tells a test whether the service has the framebuffer at that moment.
class TestLock final : public FramebufferLock {
 public:
  void Lock() override { held = true; }
  bool TryLock() override {
    if (held) return false;
    held = true;
    return true;
  }
  void Unlock() override { held = false; }
  bool held = false;
};

// Runs the service without a scheduler. A test delivers a message, raises a host event or moves
// the clock, and each of these helpers then dispatches what the service posted to itself, so the
// service is settled when the helper returns.
class DisplayServiceTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSide = 24;

  DisplayServiceTest() : DisplayServiceTest(2) {}
  // Format 2 is read back as three bytes per pixel, format 1 has four. The pixel store is sized
  // for four, 24 * 24 * 4 = 2304 bytes, so it is large enough for both. The initializers depend on
  // the member order: framebuffer_ takes the addresses of pixels_ and info_, and panel_ takes
  // host_.
  explicit DisplayServiceTest(uint8_t format)
      : info_{kSide, kSide, format},
        pixels_(kSide * kSide * 4, 0),
        framebuffer_(pixels_.data(), &info_),
        host_(&info_),
        panel_(host_) {}

  void SetUp() override {
    using namespace hardware::ambiq::apollo5;
    // The simulator and the clocks are shared by the whole process, so they are reset before the
    // service can start a timer. Otherwise a test would inherit time and timers from the one
    // before it.
    am_sim::PowerOnReset();
    SteadyClockInternal::ResetForTest();
    SteadyTimerCallbackStimer::ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
    // The router comes before Setup(), so that the service can already post while it sets itself
    // up.
    service_.SetRouter(&router_);
    service_.Setup();
  }
  void TearDown() override { service_.Teardown(); }

  // Dispatches `message` as if from `source`, then every post the service
  // made to itself meanwhile.
  void Deliver(Message message, ServiceId source = 0) {
    // The message is taken by value, so stamping the source changes this copy and not the
    // caller's.
    message.SourceId(source);
    service_.Dispatch(&message);
    Pump();
  }
  // Dispatches until the service stops posting to itself; a handler's new posts extend the list
  // and are reached by the same loop. Posts to other services, or from others, are stepped over.
  void Pump() {
    while (pumped_ < router_.posts.size()) {
      // A copy and not a reference: Dispatch may post again, and the growing vector would then
      // move its elements.
      const RecordingRouter::Post post = router_.posts[pumped_++];
      if (post.destination == Service::kServiceId && post.source == Service::kServiceId) {
        service_.Dispatch(&post.message);
      }
    }
  }
  // Time is in ticks of the 32.768 kHz clock, so 6556 ticks are about 200.1 ms. Timers that fall
  // due run inside AdvanceBy, and Pump() handles what they posted.
  void Advance(uint64_t ticks) {
    hostsim::VirtualClock::Get().AdvanceBy(ticks);
    Pump();
  }
  void Vsync() {
    host_.events(hardware::ambiq::apollo5::DsiHostEvent::kVsync);
    Pump();
  }
  void TransferComplete() {
    host_.events(hardware::ambiq::apollo5::DsiHostEvent::kTransferComplete);
    Pump();
  }
  void Take(float brightness = 100, ap_pb::PowerMode mode = ap_pb::ON) {
    Deliver(Message(Service::kTakeControl, MakeDisplaySyncData(brightness, mode)));
  }
  // The message has no payload, so its source is what identifies the renderer. Unregistering and
  // answering a frame use the same source.
  void RegisterRenderer() { Deliver(Message(Service::kRegisterRender), kRenderer); }
  // Answers the renderer's last frame request.
  void Rendered() { Deliver(Message(Service::kFrameRendered), kRenderer); }
  size_t Requests() const { return router_.Count(kRenderer, Service::kRenderFrame); }
  // Returns copies of all answers of this type since the test began, in the order they were
  // written.
  std::vector<ap_pb::Halv3McuMessage> Answers(ap_pb::MessageType type) const {
    std::vector<ap_pb::Halv3McuMessage> out;
    for (const auto& m : link_.written) {
      if (m.message_type() == type) out.push_back(m);
    }
    return out;
  }

  StaticFramebufferInfo info_;
  std::vector<uint8_t> pixels_;
  Framebuffer framebuffer_;
  ScriptedHost host_;
  PanelDriver panel_;
  render::v3::ScriptedLink data_link_;
  std::array<std::byte, 64> read_buffer_{};
  pw::metric::Group group_{"dov3_display_control"};
  ControlLink link_{data_link_, read_buffer_, group_};
  DisplayMessageQueue queue_;
  TestLock lock_;
  ApLink ap_;
  // Holds references to the panel, lock, link and queue above, and the service is built from it,
  // so these have to be declared earlier.
  const Service::Config config_{panel_, false, 1, &framebuffer_, lock_, link_, queue_};
  Service service_{config_, ap_};
  RecordingRouter router_;
  // Index of the first post Pump() has not looked at. A test that clears the posts and then
  // delivers messages must set this back to 0, or the new posts at the front would be skipped.
  size_t pumped_ = 0;
};

TEST_F(DisplayServiceTest, SetupOpensTheLinksAndTheApDrivesThePanel) {
  EXPECT_EQ(panel_.GetDisplayMode(), DisplayMode::kOff);
  EXPECT_EQ(link_.opens, 1);
  ASSERT_EQ(ap_.listeners.size(), 1u);
  EXPECT_EQ(ap_.listeners[0].first, ap::MessageService::kDisplayK);
  EXPECT_EQ(service_.control_state(), Service::ControlState::kAp);
  // The queue posts with the service's name.
  std::array<std::byte, 2> end = {std::byte{0x08}, std::byte{4}};
  EXPECT_TRUE(queue_.ProcessReceivedMessage(end).ok());
  EXPECT_EQ(router_.Count(Service::kServiceId, Service::kYieldControl), 1u);
}

TEST_F(DisplayServiceTest, TakingThePanelTwiceAnswersSuccessWithNoOtherEffect) {
  RegisterRenderer();
  // The fraction is cut off, so 128.7 becomes 128, and DOZE puts the panel in kIdle. The value is
  // then found as the aod brightness, the one GetBrightness(true) returns.
  Take(128.7f, ap_pb::DOZE);
  EXPECT_EQ(service_.control_state(), Service::ControlState::kMcu);
  EXPECT_EQ(panel_.GetDisplayMode(), DisplayMode::kIdle);
  EXPECT_EQ(panel_.GetBrightness(true), 128);
  EXPECT_TRUE(service_.vsync_enabled());
  EXPECT_EQ(router_.Count(kRenderer,
                          messages::AsType(messages::render::RenderMessageType::kDisplayTakenOver)),
            1u);
  ASSERT_EQ(Answers(ap_pb::BEGIN_DISPLAY_CONTROL_RESPONSE).size(), 1u);

  const size_t posts = router_.posts.size();
  const int vsync_on = host_.vsync_on;
  // Brightness and mode both differ from the first request, so any effect of the second would show
  // in the checks below. The AP still gets its success answer.
  Take(20, ap_pb::ON);
  const auto answers = Answers(ap_pb::BEGIN_DISPLAY_CONTROL_RESPONSE);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].begin_display_control_response().status(), ap_pb::SUCCESS);
  EXPECT_EQ(router_.posts.size(), posts);
  EXPECT_EQ(host_.vsync_on, vsync_on);
  EXPECT_EQ(panel_.GetBrightness(true), 128);
  EXPECT_EQ(panel_.GetDisplayMode(), DisplayMode::kIdle);
}

TEST_F(DisplayServiceTest, FramesFollowTheThrottle) {
  struct Case {
    uint32_t fps;
    uint32_t divisor;
  };
  // The divisor is the number of vsyncs per frame. It does not fall below 1: 100 fps gives a frame
  // on every vsync, while 25 fps gives one in three.
  for (const Case& c : std::vector<Case>{{25, 3}, {30, 2}, {100, 1}}) {
    Deliver(Message(Service::kFpsThrottle, c.fps));
    EXPECT_EQ(service_.vsync_divisor(), c.divisor) << c.fps;
  }
  // The loop above ended with 100 fps, so the rate for the rest of the test is set again.
  Deliver(Message(Service::kFpsThrottle, 25u));
  RegisterRenderer();
  Take();
  // The renderer answers every request at once and each transfer completes
  // within its vsync: frames go out on every third vsync only.
  std::vector<int> sent_at;
  for (int vsync = 1; vsync <= 12; ++vsync) {
    // A frame may go out in Vsync() itself or in the Rendered() that follows, so the count is
    // taken before both.
    const int before = host_.frames;
    Vsync();
    if (router_.Count(kRenderer, Service::kRenderFrame) > static_cast<size_t>(vsync - 1) &&
        service_.frame_state() == Service::FrameState::kRequested) {
      Rendered();
    }
    if (host_.frames > before) {
      sent_at.push_back(vsync);
      // Ending the transfer in the same round keeps it from delaying the next slot. If the service
      // asks for another frame now, it is answered at once and a finished frame waits for its
      // vsync, so the spacing comes from the throttle alone.
      TransferComplete();
      if (service_.frame_state() == Service::FrameState::kRequested) Rendered();
    }
  }
  ASSERT_GE(sent_at.size(), 3u);
  for (size_t i = 1; i < sent_at.size(); ++i) EXPECT_GE(sent_at[i] - sent_at[i - 1], 3);
  EXPECT_EQ(service_.frames_sent(), sent_at.size());
  // Twelve vsyncs at a divisor of 3 leave room for exactly four frames. The gap check alone would
  // also pass if frames were lost.
  EXPECT_EQ(sent_at.size(), 4u);
}

TEST_F(DisplayServiceTest, BrightnessDuringATransferWaitsForItsEnd) {
  RegisterRenderer();
  Take(100, ap_pb::ON);
  Vsync();
  Rendered();
  ASSERT_EQ(host_.frames, 1);
  ASSERT_EQ(service_.transfer_state(), Service::TransferState::kInTransfer);
  // Taking the panel may already have written a brightness, so the checks compare against this
  // count and not against zero.
  const size_t writes = host_.brightness.size();
  Deliver(Service::BrightnessMsg({300, false}));
  // A second request while the first still waits: the last value written after the transfer must
  // be 310, the newer one.
  Deliver(Service::BrightnessMsg({310, false}));
  EXPECT_TRUE(service_.brightness_pending());
  EXPECT_EQ(host_.brightness.size(), writes);
  TransferComplete();
  EXPECT_FALSE(service_.brightness_pending());
  ASSERT_GT(host_.brightness.size(), writes);
  EXPECT_EQ(host_.brightness.back(), 310);
  EXPECT_EQ(panel_.GetBrightness(false), 310);
  // While the AP drives the panel brightness requests are not taken.
  Deliver(Message(Service::kYieldControl));
  Deliver(Service::BrightnessMsg({50, false}));
  EXPECT_FALSE(service_.brightness_pending());
}

TEST_F(DisplayServiceTest, HandBackDuringATransferAnswersAfterIt) {
  RegisterRenderer();
  Take(100, ap_pb::DOZE);
  Vsync();
  Rendered();
  ASSERT_EQ(service_.transfer_state(), Service::TransferState::kInTransfer);
  // With a frame on its way the service can only note the request. It enters kMcuYielding, and the
  // AP gets its answer when the transfer ends, so the AP is not told the panel is free while the
  // MCU still writes to it.
  Deliver(Message(Service::kYieldControl));
  EXPECT_EQ(service_.control_state(), Service::ControlState::kMcuYielding);
  EXPECT_TRUE(Answers(ap_pb::END_DISPLAY_CONTROL_RESPONSE).empty());
  TransferComplete();
  EXPECT_EQ(service_.control_state(), Service::ControlState::kAp);
  EXPECT_FALSE(service_.vsync_enabled());
  EXPECT_EQ(router_.Count(kRenderer, messages::AsType(
                                         messages::render::RenderMessageType::kDisplayHandedBack)),
            1u);
  const auto answers = Answers(ap_pb::END_DISPLAY_CONTROL_RESPONSE);
  ASSERT_EQ(answers.size(), 1u);
  // The answer reports the state the AP has to continue from: the panel's kIdle is read as DOZE
  // again, with the brightness of 100 from the take-over.
  EXPECT_EQ(answers[0].end_display_control_response().last_display_power_mode_configured(),
            ap_pb::DOZE);
  EXPECT_EQ(answers[0].end_display_control_response().last_display_brightness_configured(), 100);

  // With the mask on, the hand-back waits for it, at most 150 ms.
  Take();
  host_.checkerboard = true;
  Deliver(Message(Service::kYieldControl));
  EXPECT_EQ(service_.control_state(), Service::ControlState::kMcu);
  EXPECT_EQ(Answers(ap_pb::END_DISPLAY_CONTROL_RESPONSE).size(), 1u);
  // 4900 ticks are about 149.5 ms, just short of the limit, and the 20 more below make about 150.1
  // ms. The mask stays on throughout, so it is the time limit that completes the hand-back.
  Advance(4900);
  EXPECT_EQ(Answers(ap_pb::END_DISPLAY_CONTROL_RESPONSE).size(), 1u);
  Advance(20);
  EXPECT_EQ(service_.control_state(), Service::ControlState::kAp);
  EXPECT_EQ(Answers(ap_pb::END_DISPLAY_CONTROL_RESPONSE).size(), 2u);
}

TEST_F(DisplayServiceTest, OffTakeOverDropsFramesUntilThePanelWakes) {
  RegisterRenderer();
  Take(100, ap_pb::OFF);
  EXPECT_EQ(service_.transfer_state(), Service::TransferState::kOff);
  Vsync();
  // The renderer's frame arrives while the panel is off. It is dropped, and the frame state
  // returns to kIdle so that a later request is not blocked by it.
  Rendered();
  EXPECT_EQ(host_.frames, 0);
  EXPECT_EQ(service_.frame_state(), Service::FrameState::kIdle);
  // Waking the panel requests a new frame without waiting for a vsync. The one dropped before is
  // not sent late.
  Deliver(Service::ModeMsg(DisplayMode::kOn));
  EXPECT_EQ(panel_.GetDisplayMode(), DisplayMode::kOn);
  Rendered();  // the fresh frame asked at once
  EXPECT_EQ(host_.frames, 1);
}

TEST_F(DisplayServiceTest, KernelChannelCommands) {
  struct Case {
    std::vector<uint8_t> bytes;
    pw::Status status;
    MessageType posted;  // 0: nothing
  };
  // Byte 0 is the version, byte 1 the command, the rest its arguments. Command 5 takes exactly two
  // argument bytes, so one or three are refused. Another version is Unimplemented, while a missing
  // or unknown command is InvalidArgument. Command 1 is accepted but posts nothing.
  const std::vector<Case> cases = {
      {{1, 5, 7}, pw::Status::InvalidArgument(), 0},
      {{1, 5, 7, 0, 0}, pw::Status::InvalidArgument(), 0},
      {{2, 0}, pw::Status::Unimplemented(), 0},
      {{1}, pw::Status::InvalidArgument(), 0},
      {{1, 8}, pw::Status::InvalidArgument(), 0},
      {{1, 1}, pw::OkStatus(), 0},
      {{1, 0}, pw::OkStatus(), Service::kYieldControl},
      {{1, 2}, pw::OkStatus(), Service::kClearFrameState},
      {{1, 3, 9}, pw::OkStatus(), Service::kGetFramebuffer},
      {{1, 5, 0x34, 0x12}, pw::OkStatus(), Service::kGetNextFramebufferChunk},
      {{1, 6}, pw::OkStatus(), Service::kSendModeToKernel},
      {{1, 7}, pw::OkStatus(), Service::kSendSyncToKernel},
  };
  for (const Case& c : cases) {
    router_.posts.clear();
    EXPECT_EQ(service_.DoOnMessage(26, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())),
              c.status);
    if (c.posted == 0) {
      EXPECT_TRUE(router_.posts.empty());
    } else {
      ASSERT_EQ(router_.posts.size(), 1u);
      EXPECT_EQ(router_.posts[0].message.Type(), c.posted);
      if (c.posted == Service::kGetNextFramebufferChunk) {
        // The argument is little-endian: 0x34, 0x12 is 0x1234.
        EXPECT_EQ(router_.posts[0].message.Value(), 0x1234u);
      }
    }
  }
  // Goes together with clearing the posts: Pump() has to start at the front of the emptied list.
  pumped_ = 0;
  router_.posts.clear();
  // A brightness with two different bytes, so the sync message below shows their order: 0x23
  // first, then 0x01.
  Take(0x0123, ap_pb::ON);
  Deliver(Message(Service::kSendSyncToKernel));
  Deliver(Message(Service::kSendModeToKernel));
  ASSERT_EQ(ap_.sent.size(), 2u);
  EXPECT_EQ(ap_.sent[0].first, 26);
  // Read from the panel, because taking over with ON does not set the aod brightness to the
  // requested value.
  const uint16_t aod = panel_.GetBrightness(true);
  EXPECT_EQ(ap_.sent[0].second,
            (std::vector<uint8_t>{1, 7, 3, 4, 0x23, 0x01, static_cast<uint8_t>(aod),
                                  static_cast<uint8_t>(aod >> 8)}));
  EXPECT_EQ(ap_.sent[1].second, (std::vector<uint8_t>{1, 6, 3}));
}

TEST_F(DisplayServiceTest, PanelRegistersOnlyWhileTheMcuDrives) {
  std::array<uint8_t, 4> answer{};
  // The service reads into the caller's own buffer, so `answer` must outlive the request. The
  // reply goes back to the asking service, 28, and its value tells whether the read was done: 0
  // while the AP drives the panel, 1 after the take-over.
  Deliver(Service::DsiReadMsg({0x0A, pw::span<uint8_t>(answer.data(), 2)}), 28);
  ASSERT_EQ(router_.Count(28, Service::kDsiReadReply), 1u);
  EXPECT_EQ(router_.posts.back().message.Value(), 0u);
  Take();
  Deliver(Service::DsiReadMsg({0x0A, pw::span<uint8_t>(answer.data(), 2)}), 28);
  EXPECT_EQ(router_.posts.back().message.Value(), 1u);
  EXPECT_EQ(answer[0], 0x0A);
  EXPECT_EQ(answer[1], 0x0B);
}

// Reads back the whole picture, chunk by chunk, and decodes it.
std::vector<uint8_t> Decode(const std::vector<ap_pb::Halv3McuMessage>& chunks, uint32_t side) {
  std::string stream;
  // The chunks are pieces of one compressed stream, so they are joined in the order sent before
  // anything is decoded.
  for (const auto& chunk : chunks) stream += chunk.framebuffer_payload().pixels();
  std::vector<uint8_t> out(side * side * 3);
  const lumet::SkRLE::DstInfo info{side * 3, side};
  // The decoder must fill the picture exactly, 24 * 24 * 3 = 1728 bytes for the fixture's side. A
  // lost or repeated chunk would show here or in the caller's comparison.
  EXPECT_EQ(lumet::SkRLE::Decode(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), 3,
                                 out.data(), out.size(), &info),
            out.size());
  return out;
}

TEST_F(DisplayServiceTest, ReadBackSendsTheFrameInChunks) {
  // Neighbouring pixels differ, starting with (0, 2, 4) and (7, 9, 11), so there are no runs to
  // shorten and the stream needs several chunks.
  for (size_t i = 0; i < kSide * kSide * 3; ++i) pixels_[i] = static_cast<uint8_t>(i * 7 / 3);
  // No renderer is registered, so the service reads the framebuffer as it stands and sends the
  // header and the first chunk in answer to this one request.
  Deliver(Message(Service::kGetFramebuffer));
  const auto headers = Answers(ap_pb::FRAMEBUFFER_HEADER);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].framebuffer_header().width(), static_cast<int>(kSide));
  EXPECT_EQ(headers[0].framebuffer_header().stride_pixels(), static_cast<int>(kSide));
  EXPECT_TRUE(headers[0].framebuffer_header().is_rle());
  // The lock is kept between chunks, so that the picture cannot be redrawn halfway through the
  // read-back.
  EXPECT_TRUE(lock_.held);
  // The bound of 100 ends the loop if the read-back should never finish; the checks after it then
  // fail instead of the test hanging.
  for (int i = 0; i < 100 && service_.frame_state() == Service::FrameState::kReadBack; ++i) {
    Advance(6000);  // each request within 0.2 s of the last
    Deliver(Message(Service::kGetNextFramebufferChunk, 0u));
  }
  const auto chunks = Answers(ap_pb::FRAMEBUFFER_PAYLOAD);
  ASSERT_GT(chunks.size(), 2u);
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_LE(chunks[i].framebuffer_payload().pixels().size(), kFramebufferChunkBytes);
    EXPECT_EQ(chunks[i].framebuffer_payload().is_last(), i + 1 == chunks.size());
  }
  // At three bytes per pixel the picture fills only the first 1728 bytes of the store, so the rest
  // is left out of the comparison.
  EXPECT_EQ(Decode(chunks, kSide),
            std::vector<uint8_t>(pixels_.begin(), pixels_.begin() + kSide * kSide * 3));
  EXPECT_FALSE(lock_.held);
  EXPECT_EQ(service_.frame_state(), Service::FrameState::kIdle);
}

TEST_F(DisplayServiceTest, AUniformFrameIsOneChunkAndALateRequestFindsNone) {
  std::fill(pixels_.begin(), pixels_.end(), 0x11);
  Deliver(Message(Service::kGetFramebuffer));
  auto chunks = Answers(ap_pb::FRAMEBUFFER_PAYLOAD);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_TRUE(chunks[0].framebuffer_payload().is_last());
  EXPECT_EQ(chunks[0].framebuffer_payload().pixels().size(), 7u);
  // The one chunk was also the last, so the read-back is over and a further request gets no
  // answer.
  Deliver(Message(Service::kGetNextFramebufferChunk, 0u));
  EXPECT_EQ(Answers(ap_pb::FRAMEBUFFER_PAYLOAD).size(), 1u);

  // A request more than 0.2 s after the previous chunk: the read-back was
  // reset and the framebuffer given back.
  for (size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = static_cast<uint8_t>(i);
  Deliver(Message(Service::kGetFramebuffer));
  // Two in total: the uniform frame's single chunk and the first of this picture.
  ASSERT_EQ(Answers(ap_pb::FRAMEBUFFER_PAYLOAD).size(), 2u);
  ASSERT_EQ(service_.frame_state(), Service::FrameState::kReadBack);
  // The limit is 0.2 s, or 6553.6 ticks, so 6556 is just past it. The timer itself ends the
  // read-back and releases the lock, before any late request arrives.
  Advance(6556);
  EXPECT_EQ(service_.frame_state(), Service::FrameState::kIdle);
  EXPECT_FALSE(lock_.held);
  Deliver(Message(Service::kGetNextFramebufferChunk, 0u));
  EXPECT_EQ(Answers(ap_pb::FRAMEBUFFER_PAYLOAD).size(), 2u);
}

TEST_F(DisplayServiceTest, ARefusedFirstChunkStillEndsTheReadBack) {
  RegisterRenderer();
  Take();
  Vsync();
  Rendered();
  ASSERT_EQ(service_.transfer_state(), Service::TransferState::kInTransfer);
  // With a renderer registered the request would be refused while the MCU drives the panel.
  // Without one the read-back starts, and it is the running transfer that holds back its first
  // chunk.
  Deliver(Message(Service::kUnregisterRender), kRenderer);
  Deliver(Message(Service::kGetFramebuffer));
  EXPECT_EQ(Answers(ap_pb::FRAMEBUFFER_HEADER).size(), 1u);
  EXPECT_TRUE(Answers(ap_pb::FRAMEBUFFER_PAYLOAD).empty());
  EXPECT_EQ(service_.frame_state(), Service::FrameState::kReadBack);
  // Nobody asks again: the read-back ends by itself and frames flow.
  TransferComplete();
  // The time limit also covers a read-back that has not sent a chunk. Without it the state would
  // stay kReadBack and no further frame could be shown.
  Advance(6556);
  EXPECT_EQ(service_.frame_state(), Service::FrameState::kIdle);
  RegisterRenderer();
  Vsync();
  Rendered();
  // One frame from before the read-back and one after it, which shows that normal drawing has
  // resumed.
  EXPECT_EQ(host_.frames, 2);
}

TEST_F(DisplayServiceTest, AReadBackWithRenderersAsksThemForAFrame) {
  RegisterRenderer();
  std::fill(pixels_.begin(), pixels_.end(), 0x22);
  Deliver(Message(Service::kGetFramebuffer));
  // With a renderer present the picture has to be drawn first, so the service asks for a frame
  // meant for the AP and sends no pixels until Rendered() answers.
  ASSERT_EQ(router_.Count(kRenderer, Service::kRenderFrameForAp), 1u);
  EXPECT_EQ(service_.frame_state(), Service::FrameState::kRequestedForAp);
  EXPECT_TRUE(Answers(ap_pb::FRAMEBUFFER_PAYLOAD).empty());
  Rendered();
  const auto chunks = Answers(ap_pb::FRAMEBUFFER_PAYLOAD);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_TRUE(chunks[0].framebuffer_payload().is_last());

  // While the MCU drives the panel with renderers the request is refused.
  Take();
  Deliver(Message(Service::kGetFramebuffer));
  // The header is still sent for the refused request, making two, but the renderer is not asked
  // again.
  EXPECT_EQ(Answers(ap_pb::FRAMEBUFFER_HEADER).size(), 2u);
  EXPECT_EQ(router_.Count(kRenderer, Service::kRenderFrameForAp), 1u);
}

// The same fixture with format 1, four bytes per pixel. The format is fixed when the framebuffer
// is built, so it needs a fixture of its own.
class FourBytePixelsTest : public DisplayServiceTest {
 protected:
  FourBytePixelsTest() : DisplayServiceTest(1) {}
};

TEST_F(FourBytePixelsTest, ReadBackRefusesTheFormat) {
  Deliver(Message(Service::kGetFramebuffer));
  // The header goes out before the format is turned down, so the AP sees a header without pixels.
  // The service must come back to kIdle with the lock released, or it could not draw afterwards.
  EXPECT_EQ(Answers(ap_pb::FRAMEBUFFER_HEADER).size(), 1u);
  EXPECT_TRUE(Answers(ap_pb::FRAMEBUFFER_PAYLOAD).empty());
  EXPECT_EQ(service_.frame_state(), Service::FrameState::kIdle);
  EXPECT_FALSE(lock_.held);
}

}  // namespace
}  // namespace vek::mf_services::display::v3
