// The render service on a scripted render link: what the AP asks on the
// link, what it gets back, and the render ticks of the display service. The
// steady clock is the virtual one (its timers on the simulated STIMER), so
// the boost and telemetry periods run when a test moves time.

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "halv3_mcu_message.pb.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "pw_allocator/first_fit.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "recording_canvas.h"
#include "scripted_link.h"
#include "vek/mf_services/render/v3/render_service_v3.h"

namespace vek::mf_services::render::v3 {
namespace {

namespace ap = ::display_offload::halv3_mcu_message;

// Records every post; the service's own posts too.
class RecordingRouter final : public msgframework::VirtualRouter {
 public:
  // Copies of the message's fields, since the message itself is not kept after the post.
  struct Post {
    ServiceId destination;
    MessageType type;
    uint32_t value;
  };
  // Records without delivering: a post to the service itself has no effect until a test dispatches
  // it, by DeliverOwn() or by hand. The sender is dropped.
  pw::Status DoPost(ServiceId destination, ServiceId, msgframework::Message* message) override {
    posts.push_back(Post{destination, message->Type(), message->Value()});
    return pw::OkStatus();
  }
  const char* GetServiceName(ServiceId) const override { return "test"; }
  pw::sync::InterruptSpinLock& lock() override { return lock_; }
  // Counts since the router was made, so posts from SetUp() are included.
  size_t Count(MessageType type) const {
    size_t n = 0;
    for (const Post& post : posts) n += post.type == type ? 1 : 0;
    return n;
  }
  std::vector<Post> posts;

 private:
  pw::sync::InterruptSpinLock lock_;
};

// A synchronised clock: callbacks run at once, so none stays registered
// beyond its service.
class SyncedTime final : public chrono::AndroidTimeSource {
 public:
  uint64_t AndroidTimeNs() override { return now_ns; }
  void RegisterClockSyncedCallback(chrono::ClockSyncedCallback& callback) override { callback(); }
  // Starts at 5 s rather than 0; Advance() moves it along with the virtual clock.
  uint64_t now_ns = 5'000'000'000;
};

class CanvasTarget final : public RenderTarget {
 public:
  // Hands out the same canvas for each frame, so its recorded fills add up over a test. The
  // framebuffer is ignored, which lets Tick() pass null.
  lumet::SkCanvas* Activate(Framebuffer*) override {
    ++activations;
    if (wake_lock != nullptr) {
      // Slots count down from the top bit: slot 0 is bit 31, slot 3 is bit 28. Sampled here
      // because the question is whether the core is held awake during the drawing, not after it.
      held_while_drawing = (hardware::cpu::CoreWakeManager::Instance().held_mask() &
                            (1u << (31 - wake_lock->slot()))) != 0;
    }
    return &canvas;
  }
  // Null until a test points it at the service's lock; without it nothing is sampled.
  const hardware::cpu::CoreWakeLock* wake_lock = nullptr;
  bool held_while_drawing = false;
  void ExecuteSync() override { ++syncs; }
  void Deactivate() override { ++deactivations; }
  rsm::RecordingCanvas canvas;
  int activations = 0;
  int syncs = 0;
  int deactivations = 0;
};

// The UI engine's session until it lands: asks to be drawn again far ahead.
class OstelDouble final : public rsm::RenderSessionFactory {
 public:
  // Says that it needs rendering, yet gives INT64_MAX as its next render time. A second tick is
  // therefore too early, which shows that the service heeds the time before it asks the session
  // anything.
  class Session final : public rsm::RenderSession {
   public:
    Session(int id, rsm::RenderSessionManager* manager, int* updates)
        : RenderSession(id, manager), updates_(updates) {}
    pw::Status start() override { return pw::OkStatus(); }
    // Refuses messages, so tests of header and payload transfer use the testing renderer instead.
    pw::Result<rsm::MessageContext> beginReceiveMessage(OwnedBuffer, size_t) override {
      return pw::Status::Unimplemented();
    }
    pw::Status receiveMessage(rsm::MessageContext) override { return pw::OkStatus(); }
    // Counts in the factory, not in the session, so a test can read the number without the session
    // at hand.
    void processUpdates(const rsm::RenderTime&) override { ++*updates_; }
    std::optional<lumet::SkIRect> getDamageRegion() override { return std::nullopt; }
    bool isRenderNeeded() override { return true; }
    using RenderSession::render;
    void render(lumet::SkCanvas&, const lumet::SkIRect&) override {}
    std::optional<int64_t> getNextRenderTime() override { return INT64_MAX; }
    rsm::RendererType getType() const override { return rsm::RendererType::kOstel; }
    pw::Status onNewHealthData(const rsm::HealthDataPayload& data) override {
      // Keeps the value of the first entry, or 0 when that entry is empty. FakeHealth supplies 7,
      // so 7 proves delivery.
      health_kind = data.entries[0].has_value() ? data.entries[0]->value : 0;
      return pw::OkStatus();
    }
    pw::Status onAmbientTransitionEvent(rsm::AmbientTransitionEvent) override {
      return pw::OkStatus();
    }
    pw::Status onNewLocaleConfig(const rsm::LocaleConfig&) override { return pw::OkStatus(); }
    uint32_t health_kind = 0;

   private:
    int* updates_;
  };
  explicit OstelDouble(pw::Allocator& allocator) : allocator_(allocator) {}
  const rsm::RendererInfo& getRendererInfo() const override { return info_; }
  std::shared_ptr<rsm::RenderSession> createRenderSession(
      rsm::RenderSessionParams params, rsm::RenderSessionManager& manager) override {
    // Sessions live on the fixture's heap and share one update counter. They point into this
    // factory, so it has to outlive them.
    return rsm::MakeShared<Session>(allocator_, params.id, &manager, &updates);
  }
  int updates = 0;

 private:
  pw::Allocator& allocator_;
  rsm::RendererInfo info_{rsm::RendererType::kOstel, "ostel-double", 4000};
};

// The CPU's high-performance vote: counts its locks and unlocks.
class CountingBoost final : public pw::sync::VirtualBasicLockable {
 public:
  int locks = 0;
  int unlocks = 0;
  // True while locks outnumber unlocks, so nested locking would still read as held until the last
  // unlock.
  bool held() const { return locks > unlocks; }

 private:
  // Other operations, such as a try-lock, are not counted.
  void DoLockOperation(Operation operation) override {
    if (operation == Operation::kLock) ++locks;
    if (operation == Operation::kUnlock) ++unlocks;
  }
};

class FakeApps final : public LowPowerApps {
 public:
  // Appends, so the order and any repeats of the announcements stay visible, while SetAppActive()
  // keeps just the last state of each id.
  void SetRenderSessionId(int32_t id) override { session_ids.push_back(id); }
  void SetAppActive(int32_t id, bool is_active) override { active[id] = is_active; }
  bool AnyActiveAppWantsRotationVector() const override { return wants_rotation_vector; }
  std::vector<int32_t> session_ids;
  std::map<int32_t, bool> active;
  bool wants_rotation_vector = false;
};

class FakeHealth final : public HealthDataSource {
 public:
  const rsm::HealthDataPayload* NewestHealthData() override { return &payload; }
  // Only entry 0 is filled; the double session reads the same entry.
  rsm::HealthDataPayload payload = [] {
    rsm::HealthDataPayload p;
    p.entries[0] = rsm::HealthDataEntry{0, 7};
    return p;
  }();
};

// The two false-interactive calls are ignored here; their times are checked through the telemetry
// reports.
class CountingStatistics final : public RenderStatistics {
 public:
  void RecordRequest(chrono::SteadyClock::time_point) override { ++requests; }
  void RecordStart(chrono::SteadyClock::time_point) override { ++starts; }
  void RecordCompletion(chrono::SteadyClock::time_point) override { ++completions; }
  void RecordFalseInteractiveStart(chrono::SteadyClock::time_point) override {}
  void RecordFalseInteractiveEnd(chrono::SteadyClock::time_point) override {}
  void Dump() override { ++dumps; }
  void Reset() override { ++resets; }
  int requests = 0;
  int starts = 0;
  int completions = 0;
  int dumps = 0;
  int resets = 0;
};

// Answers a request with its bytes reversed; "fail" has no answer.
class ReversingDiagnostics final : public RenderDiagnostics {
 public:
  explicit ReversingDiagnostics(pw::Allocator& allocator) : allocator_(allocator) {}
  // "ping" gives "gnip", so an answer can be told from an echo of the request. The reversed text
  // is a local string, so the answer has to be a copy made from the allocator.
  pw::Result<OwnedBuffer> HandleDiagnosticMessage(rsm::RenderSessionManager&,
                                                  OwnedBuffer request) override {
    std::string text(reinterpret_cast<const char*>(request.data()), request.size());
    if (text == "fail") return pw::Status::Internal();
    std::string reversed(text.rbegin(), text.rend());
    return OwnedBuffer::CopyOf(allocator_,
                               pw::as_bytes(pw::span(reversed.data(), reversed.size())));
  }

 private:
  pw::Allocator& allocator_;
};

// What the telemetry reported: (milliseconds, count) per report.
std::vector<std::pair<int64_t, int32_t>> g_reports;
// A plain function cannot carry state, so the reports go into a global, which SetUp() clears
// between tests.
void RecordReport(int64_t duration_ms, int32_t count) {
  g_reports.emplace_back(duration_ms, count);
}

// Runs the real service and transport between fakes. Send() plays the AP and returns the answers,
// Dispatch() and Tick() play the other services, router_ collects what the service posts, and
// Advance() moves time.
class RenderServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace hardware::ambiq::apollo5;
    // The simulated chip and the timer classes keep state outside the fixture, so they are reset
    // before the clocks are enabled; otherwise timers of an earlier test could carry over.
    am_sim::PowerOnReset();
    SteadyClockInternal::ResetForTest();
    SteadyTimerCallbackStimer::ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
    g_reports.clear();
    // Installed before Setup(), so the service meets a synchronised clock there and its callback
    // runs within the call.
    chrono::AndroidElapsedRealtime::SetSource(&time_);
    service_.SetRouter(&router_);
    service_.Setup();
    // The transport is opened before the connection is reported, because the report goes through
    // the link's client_.
    transport_.Open();
    link_.client_->HandleConnectionStatus(true);
    link_.StartCompleter();
  }
  void TearDown() override {
    // The service goes down first, while the link and the time source still work. The source is
    // then cleared because time_ dies with the fixture.
    service_.Teardown();
    link_.StopCompleter();
    chrono::AndroidElapsedRealtime::SetSource(nullptr);
  }
  // Moves the virtual clock (and the AP's clock with it).
  void Advance(uint64_t ticks) {
    // One tick of the 32768 Hz clock is 1000000000 / 32768 = 1953125 / 64 ns, so 32768 ticks add
    // exactly 1 s. Multiplying first keeps the fraction. The AP's clock moves after the virtual
    // one, so timers that fire inside the call still see its old time.
    hostsim::VirtualClock::Get().AdvanceBy(ticks);
    time_.now_ns += ticks * 1953125 / 64;
  }
  // With AOD enabled, 0 brightens; the tests use 1 and 2 to end the bright state.
  void Tilt(uint32_t value) {
    msgframework::Message tilt(static_cast<MessageType>(RenderMessageType::kOnTiltToBright), value);
    service_.Dispatch(&tilt);
  }
  // Needed before Tilt() has an effect, since the service skips tilts while AOD is off.
  void EnableAod() {
    msgframework::Message aod(static_cast<MessageType>(RenderMessageType::kAodEnabled), 1u);
    service_.Dispatch(&aod);
  }
  // Dispatches the service's own posts of `type` recorded since `from`.
  size_t DeliverOwn(RenderMessageType type, size_t from) {
    // Dispatching can add posts and move the vector's storage, so the loop works by index and
    // reads the size anew. Posts of the same type made meanwhile are delivered too. Only the type
    // is passed on, not the recorded value.
    size_t delivered = 0;
    for (size_t i = from; i < router_.posts.size(); ++i) {
      if (router_.posts[i].type == static_cast<MessageType>(type)) {
        Dispatch(type);
        ++delivered;
      }
    }
    return delivered;
  }

  // One datagram from the AP; the answers written since, parsed.
  std::vector<ap::Halv3McuMessage> Send(const ap::Halv3McuMessage& message) {
    // The link's log grows over the whole test, so the answers are those written past this mark.
    const size_t before = link_.written.size();
    const std::string wire = message.SerializeAsString();
    service_.HandleHalV3McuMessageFromAp(
        pw::ConstByteSpan(reinterpret_cast<const std::byte*>(wire.data()), wire.size()));
    std::vector<ap::Halv3McuMessage> answers;
    for (size_t i = before; i < link_.written.size(); ++i) {
      answers.emplace_back();
      // A datagram that does not parse fails the test but stays in the list, so the count of
      // answers remains right.
      EXPECT_TRUE(answers.back().ParseFromString(link_.written[i]));
    }
    return answers;
  }
  // Puts the id into the envelope and the parameters. Left and top keep their default 0, so the
  // box covers 480 by 480.
  static ap::Halv3McuMessage Request(int id, ap::RendererType type, int z_order = 0) {
    ap::Halv3McuMessage message;
    message.set_message_type(ap::REQUEST_RENDER_SESSION);
    message.set_session_id(id);
    message.mutable_request_render_session_params()->set_renderer_type(type);
    message.mutable_request_render_session_params()->set_id(id);
    message.mutable_request_render_session_params()->set_z_order(z_order);
    auto* box = message.mutable_request_render_session_params()->mutable_bounding_box();
    box->set_right(480);
    box->set_bottom(480);
    return message;
  }
  static ap::Halv3McuMessage Bare(ap::MessageType type, int id = 0) {
    ap::Halv3McuMessage message;
    message.set_message_type(type);
    message.set_session_id(id);
    return message;
  }
  // The answers are dropped, so a test that needs them has to build the message itself.
  void Select(std::initializer_list<int> ids) {
    ap::Halv3McuMessage message = Bare(ap::SET_SELECTED_RENDER_SESSIONS);
    for (int id : ids) message.mutable_set_selected_render_sessions_params()->add_session_id(id);
    Send(message);
  }
  // The payload is a null framebuffer, enough here because CanvasTarget does not look at it.
  void Tick() {
    msgframework::Message tick(static_cast<MessageType>(RenderMessageType::kRenderFrame),
                               msgframework::Message::Payload(
                                   new msgframework::Message::TypedPayload<Framebuffer*>(nullptr)));
    service_.Dispatch(&tick);
  }
  void Dispatch(RenderMessageType type) {
    msgframework::Message message(static_cast<MessageType>(type));
    service_.Dispatch(&message);
  }

  SyncedTime time_;
  std::array<std::byte, 64 * 1024> heap_{};
  // The three allocator slots of the service, the Ostel double and the diagnostics handler all
  // draw on this one heap of 64 KiB.
  pw::allocator::FirstFitAllocator allocator_{pw::ByteSpan(heap_)};
  ScriptedLink link_;
  std::array<std::byte, kMaxDataLinkPayload> read_buffer_{};
  pw::metric::Group group_{"dov3_render"};
  RecordingRouter router_;
  OstelDouble ostel_{allocator_};
  CanvasTarget target_;
  DisplayOffloadOverDataLink transport_{link_, nullptr, read_buffer_, group_};
  CountingBoost boost_;
  FakeApps apps_;
  FakeHealth health_;
  CountingStatistics statistics_;
  ReversingDiagnostics diagnostics_{allocator_};
  // Declared last because it refers to the members above: it is built after them and destroyed
  // before them, while its sessions still have their heap and factory.
  RenderServiceV3 service_{RenderServiceV3::Config{
      allocator_, allocator_, allocator_, transport_, &target_, &ostel_, 30, nullptr, nullptr,
      &boost_, &apps_, &health_, &statistics_, &diagnostics_, &RecordReport}};
};

TEST_F(RenderServiceTest, CapabilitiesListEveryRenderer) {
  std::vector<ap::Halv3McuMessage> answers = Send(Bare(ap::GET_CAPABILITIES));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].message_type(), ap::GET_CAPABILITIES_RESPONSE);
  const ap::DisplayOffloadCapabilities& caps = answers[0].capabilities();
  EXPECT_EQ(caps.supported_system_features(), 1);
  ASSERT_EQ(caps.supported_renderers_size(), 3);
  // This entry comes from the factory handed to the service; the test supplies no factory for the
  // other two.
  EXPECT_EQ(caps.supported_renderers(0).renderer_type(), ap::RENDERER_TYPE_OSTEL);
  EXPECT_EQ(caps.supported_renderers(1).renderer_type(), ap::RENDERER_TYPE_TESTING);
  EXPECT_EQ(caps.supported_renderers(1).capabilities(0).key(), "foo");
  EXPECT_EQ(caps.supported_renderers(2).renderer_type(), ap::RENDERER_TYPE_BRIGHTNESS);

  // Asked before any cycle has run, so the answer is an error code instead of figures.
  std::vector<ap::Halv3McuMessage> stats = Send(Bare(ap::GET_OFFLOAD_CYCLE_STATS));
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].get_offload_cycle_stats_response().error_code(), ap::NO_DATA);
}

TEST_F(RenderServiceTest, RequestAnswersWithTheRendererAndRefusesDuplicates) {
  std::vector<ap::Halv3McuMessage> answers = Send(Request(7, ap::RENDERER_TYPE_TESTING));
  ASSERT_EQ(answers.size(), 1u);
  const ap::RequestRenderSessionResponse& response = answers[0].request_render_session_response();
  EXPECT_EQ(response.status(), ap::SUCCESS);
  EXPECT_EQ(response.session_id(), 7);
  EXPECT_EQ(response.renderer_info().version(), "0.1");
  EXPECT_EQ(response.renderer_info().maximum_header_size_bytes(), 128);
  EXPECT_EQ(router_.Count(messages::display::kFpsThrottle), 1u);

  // The id is taken although the renderer differs, so the id alone decides. The refusal is
  // answered, unlike the unknown type below.
  answers = Send(Request(7, ap::RENDERER_TYPE_BRIGHTNESS));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].request_render_session_response().status(), ap::FAILURE_UNKNOWN);
  // A type outside the protocol's range gets no answer at all.
  EXPECT_TRUE(Send(Request(8, static_cast<ap::RendererType>(6))).empty());

  Send(Bare(ap::CLOSE_SESSION, 7));
  // Checked through the manager, as the close is not expected to report anything here.
  EXPECT_EQ(service_.manager().getRenderSession(7), nullptr);
}

TEST_F(RenderServiceTest, SessionMessagesReachTheTestingSessionAndEchoBack) {
  Send(Request(3, ap::RENDERER_TYPE_TESTING));
  ap::Halv3McuMessage header = Bare(ap::RENDER_SESSION_MESSAGE_TO_MCU_HEADER, 3);
  header.mutable_render_session_data_header()->set_header("hdr");
  // The sum of the pieces below, 4000 + 4000 + 2000. The session queues one message, not three.
  header.mutable_render_session_data_header()->set_payload_size(10000);
  Send(header);
  for (size_t piece : {4000u, 4000u, 2000u}) {
    ap::Halv3McuMessage payload = Bare(ap::RENDER_SESSION_MESSAGE_TO_MCU_PAYLOAD, 3);
    payload.mutable_render_session_data_payload()->set_payload(std::string(piece, 'x'));
    Send(payload);
  }
  // The cast holds because session 3 was requested with the testing renderer; another type would
  // make it undefined.
  auto& session =
      static_cast<rsm::testing::TestingRenderSession&>(*service_.manager().getRenderSession(3));
  ASSERT_EQ(session.getReceivedMessageQueue().size(), 1u);
  // Marked after the receiving is done, so just the echo is counted.
  const size_t before = link_.written.size();
  session.echoIncomingMessage();
  ASSERT_EQ(link_.written.size(), before + 4);  // 1 header + 3 pieces
  ap::Halv3McuMessage echoed;
  ASSERT_TRUE(echoed.ParseFromString(link_.written[before]));
  EXPECT_EQ(echoed.render_session_data_header().payload_size(), 10000);
}

TEST_F(RenderServiceTest, TicksDrawSelectedSessionsBottomUp) {
  // Ids and z-orders run in opposite directions, so drawing by id or by order of request would
  // fail the checks below.
  Send(Request(1, ap::RENDERER_TYPE_TESTING, 5));
  Send(Request(2, ap::RENDERER_TYPE_TESTING, 2));
  Select({1, 2});
  Dispatch(RenderMessageType::kBeginLowPowerUpdates);
  EXPECT_TRUE(service_.updates_active());
  Tick();
  EXPECT_EQ(router_.Count(messages::display::kFrameRendered), 1u);
  // Black first, then z-order 2 (at 120), then 5 (at 150).
  ASSERT_EQ(target_.canvas.fills.size(), 3u);
  EXPECT_EQ(target_.canvas.fills[0].color, 0xff000000u);
  EXPECT_EQ(target_.canvas.fills[1].rect.fLeft, 120);
  EXPECT_EQ(target_.canvas.fills[2].rect.fLeft, 150);
  EXPECT_EQ(target_.syncs, 2);
  EXPECT_EQ(target_.deactivations, 1);
  // Later frames do not clear.
  Tick();
  // The three fills of the first frame plus one for each of the two sessions; a second clear would
  // make six.
  EXPECT_EQ(target_.canvas.fills.size(), 5u);
}

// The display service's read-back request is answered with a frame, also
// when nothing needed drawing.
TEST_F(RenderServiceTest, AReadBackRequestIsAlwaysAnswered) {
  const auto frame_rendered = messages::display::kFrameRendered;
  // The framebuffer is only handed through to the render target.
  Framebuffer* const framebuffer = reinterpret_cast<Framebuffer*>(uintptr_t{0x1000});
  msgframework::Message for_ap(
      static_cast<MessageType>(RenderMessageType::kRenderFrameForAp),
      msgframework::Message::Payload(
          new msgframework::Message::TypedPayload<Framebuffer*>(framebuffer)));
  service_.Dispatch(&for_ap);
  // No session exists and updates are not active, yet the request is answered. The render target
  // stays untouched.
  EXPECT_EQ(router_.Count(frame_rendered), 1u);
  EXPECT_EQ(target_.activations, 0);

  Send(Request(1, ap::RENDERER_TYPE_TESTING, 5));
  Select({1});
  Dispatch(RenderMessageType::kBeginLowPowerUpdates);
  // The same message again, now with a selected session, so this time the answer comes with a real
  // drawing.
  service_.Dispatch(&for_ap);
  EXPECT_EQ(router_.Count(frame_rendered), 2u);
  EXPECT_EQ(target_.activations, 1);
  EXPECT_EQ(target_.deactivations, 1);
}

TEST_F(RenderServiceTest, TickBeforeTheNextRenderTimeTouchesNoSession) {
  Send(Request(4, ap::RENDERER_TYPE_OSTEL));
  Select({4});
  Dispatch(RenderMessageType::kBeginLowPowerUpdates);
  // The first tick draws, since no next render time is known yet. It leaves INT64_MAX behind, so
  // the second tick comes too early.
  Tick();
  ASSERT_EQ(router_.Count(messages::display::kFrameRendered), 1u);
  const int updates = ostel_.updates;
  Tick();
  EXPECT_EQ(router_.Count(messages::display::kNoFrame), 1u);
  // An unchanged count shows that the early tick did not even run the session's updates, though
  // the session claims to need rendering.
  EXPECT_EQ(ostel_.updates, updates);
}

TEST_F(RenderServiceTest, ResetDestroysEverySessionAndEndsDisplayControl) {
  Send(Request(1, ap::RENDERER_TYPE_TESTING));
  Send(Request(2, ap::RENDERER_TYPE_BRIGHTNESS));
  Send(Bare(ap::RESET_RENDER_SESSIONS));
  EXPECT_TRUE(service_.manager().sessions().empty());
  // One post for the reset as a whole, not one per session.
  EXPECT_EQ(router_.Count(messages::display::kYieldControl), 1u);
}

TEST_F(RenderServiceTest, TiltToBrightDispatchesWhileRendering) {
  Send(Request(1, ap::RENDERER_TYPE_TESTING));
  // The reference stays valid because session 1 is not closed in this test.
  auto& session =
      static_cast<rsm::testing::TestingRenderSession&>(*service_.manager().getRenderSession(1));
  msgframework::Message bright(static_cast<MessageType>(RenderMessageType::kOnTiltToBright), 0u);
  service_.Dispatch(&bright);  // AOD off: skipped
  EXPECT_EQ(service_.ambient_state(), rsm::AmbientTransitionEvent::kToAmbient);
  msgframework::Message aod(static_cast<MessageType>(RenderMessageType::kAodEnabled), 1u);
  service_.Dispatch(&aod);
  Dispatch(RenderMessageType::kBeginLowPowerUpdates);
  // The same message that was skipped above now takes effect, with AOD on and updates begun.
  service_.Dispatch(&bright);
  EXPECT_EQ(service_.ambient_state(), rsm::AmbientTransitionEvent::kToInteractive);
  EXPECT_TRUE(session.isInteractive());
  service_.Dispatch(&bright);  // already interactive: nothing changes
  // The value 2 leads back to ambient, and the session has to hear of it as well as the service.
  msgframework::Message dim(static_cast<MessageType>(RenderMessageType::kOnTiltToBright), 2u);
  service_.Dispatch(&dim);
  EXPECT_FALSE(session.isInteractive());
}

TEST_F(RenderServiceTest, TimeReferenceReachesTheUiDataService) {
  ap::Halv3McuMessage time = Bare(ap::SEND_TIME_REFERENCE);
  time.mutable_time_reference_snapshot()->set_ms_since_midnight(3600000);
  time.mutable_time_reference_snapshot()->set_unix_time_at_boot_ms(1700000000000ull);
  Send(time);
  ASSERT_EQ(router_.Count(static_cast<MessageType>(UiDataMessageType::kSetMsSinceMidnight)), 1u);
  // Count() tells only how often a type was posted, so the destination and the value are checked
  // by walking the posts.
  for (const RecordingRouter::Post& post : router_.posts) {
    if (post.type == static_cast<MessageType>(UiDataMessageType::kSetMsSinceMidnight)) {
      EXPECT_EQ(post.destination, RenderServiceV3::kUiDataServiceId);
      EXPECT_EQ(post.value, 3600000u);
    }
  }
  EXPECT_EQ(router_.Count(static_cast<MessageType>(UiDataMessageType::kSetUnixTime)), 1u);
}

TEST_F(RenderServiceTest, ClockSyncOpensTheLinkAndConnectionPublishesOnce) {
  // Already posted during SetUp(), where the clock callback runs at once; the test itself has done
  // nothing yet.
  EXPECT_EQ(router_.Count(static_cast<MessageType>(RenderMessageType::kOpenDataLink)), 1u);
  // Dispatched twice on purpose: the second one must not publish the capabilities again.
  Dispatch(RenderMessageType::kDataLinkConnected);
  Dispatch(RenderMessageType::kDataLinkConnected);
  size_t changed = 0;
  // Walks everything written since the start, so an early or a doubled publication would be
  // counted too.
  for (const std::string& datagram : link_.written) {
    ap::Halv3McuMessage message;
    ASSERT_TRUE(message.ParseFromString(datagram));
    changed += message.message_type() == ap::CAPABILITIES_CHANGED ? 1 : 0;
  }
  EXPECT_EQ(changed, 1u);
}

}  // namespace
}  // namespace vek::mf_services::render::v3

namespace vek::mf_services::render::v3 {
namespace {

TEST_F(RenderServiceTest, BoostCoversTheFirstFrameAndTheDisplayWithTheAp) {
  Send(Request(1, ap::RENDERER_TYPE_TESTING));
  Select({1});
  Dispatch(RenderMessageType::kBeginLowPowerUpdates);
  EXPECT_EQ(service_.boost_reasons(), RenderServiceV3::kBoostFirstFrame);
  EXPECT_TRUE(boost_.held());
  // Set just before the tick, so the sample comes from the first frame.
  target_.wake_lock = &service_.wake_lock();
  Tick();  // the first frame drops its reason: no reason left
  EXPECT_TRUE(target_.held_while_drawing);
  // The lock's own bit, computed as in CanvasTarget, is clear again once the frame is done.
  EXPECT_EQ(hardware::cpu::CoreWakeManager::Instance().held_mask() &
                (1u << (31 - service_.wake_lock().slot())),
            0u);
  EXPECT_EQ(service_.boost_reasons(), 0u);
  // One lock and one unlock: the vote was taken when updates began and dropped with the first
  // frame.
  EXPECT_EQ(boost_.locks, 1);
  EXPECT_EQ(boost_.unlocks, 1);
  EXPECT_EQ(statistics_.completions, 1);

  // The AP takes the display back: boosted until the MCU has it again (the
  // first frame's reason takes over without a gap) or the hand-back ends it.
  Dispatch(RenderMessageType::kEndLowPowerUpdates);
  EXPECT_EQ(service_.boost_reasons(), RenderServiceV3::kBoostDisplayWithAp);
  Dispatch(RenderMessageType::kBeginLowPowerUpdates);
  EXPECT_EQ(service_.boost_reasons(), RenderServiceV3::kBoostFirstFrame);
  // The second lock came with the end of updates. Beginning them again swaps the reason while the
  // vote stays held; a gap would have made this 3.
  EXPECT_EQ(boost_.locks, 2);
  Dispatch(RenderMessageType::kEndLowPowerUpdates);
  Dispatch(RenderMessageType::kDisplayHandedBack);
  EXPECT_EQ(service_.boost_reasons(), 0u);
  EXPECT_FALSE(boost_.held());
  // Updates ended twice but the display was handed back once, and the dump and the reset each
  // happened once.
  EXPECT_EQ(statistics_.dumps, 1);
  EXPECT_EQ(statistics_.resets, 1);
}

// After the return to ambient the interactive boost lasts while frames keep
// coming, 2 s at most; without frames it ends at the first 0.2 s check.
TEST_F(RenderServiceTest, InteractiveBoostOutlivesAmbientOnlyWhileFramesCome) {
  // Times are in ticks of 32768 Hz: 0.2 s is 6553.6, rounded to 6554, and 2 s is 65536. The boost
  // has to end after held_until, and the loop gives up once ended_before is reached.
  struct Case {
    const char* name;
    uint64_t frame_every;  // ticks; 0: no frames
    uint64_t ended_before;
    uint64_t held_until;
  };
  // The second case ticks about every 0.1 s, so each 0.2 s check finds a new frame and the boost
  // runs to its 2 s limit; 62000 ticks are about 1.9 s.
  for (const Case& c : {Case{"no frames", 0, 6554 + 2, 6554 - 1},
                        Case{"a frame every 0.1 s", 3277, 65536 + 6554 + 2, 62000}}) {
    SCOPED_TRACE(c.name);
    Send(Request(1, ap::RENDERER_TYPE_TESTING));
    Select({1});
    EnableAod();
    Dispatch(RenderMessageType::kBeginLowPowerUpdates);
    // Drops the first-frame reason, so the interactive one stands alone in the comparison below.
    Tick();
    Tilt(0);
    EXPECT_EQ(service_.boost_reasons(), RenderServiceV3::kBoostInteractive);
    Tilt(2);
    ASSERT_EQ(service_.ambient_state(), rsm::AmbientTransitionEvent::kToAmbient);
    // Taken after the return to ambient, so only posts made from here on can end the boost.
    const size_t from = router_.posts.size();
    uint64_t elapsed = 0;
    uint64_t ended_at = 0;
    while (elapsed < c.ended_before && ended_at == 0) {
      // Without frames the clock moves in steps of 64, so the end shows at 6592, the first
      // multiple of 64 past 6554.
      const uint64_t step = c.frame_every == 0 ? 64 : c.frame_every;
      Advance(step);
      elapsed += step;
      if (c.frame_every != 0) Tick();
      // The mark stays fixed, yet no post is delivered twice, because the first delivery ends the
      // loop.
      if (DeliverOwn(RenderMessageType::kInteractiveBoostEnd, from) > 0) ended_at = elapsed;
    }
    EXPECT_NE(ended_at, 0u);
    EXPECT_GT(ended_at, c.held_until);
    EXPECT_EQ(service_.boost_reasons(), 0u);
    EXPECT_FALSE(boost_.held());
    // Both cases share one fixture. The display goes back and the sessions are destroyed, so no
    // boost remains and id 1 can be requested again without being refused as a duplicate.
    Dispatch(RenderMessageType::kEndLowPowerUpdates);
    Dispatch(RenderMessageType::kDisplayHandedBack);
    Send(Bare(ap::RESET_RENDER_SESSIONS));
  }
}

TEST_F(RenderServiceTest, FalseInteractiveTimeIsReportedEvery900Seconds) {
  EnableAod();
  Tilt(0);
  Advance(32768);  // 1 s brightened
  Tilt(1);
  // 0x1c20000 ticks are 900 * 32768, the whole period. Less 2 s, and with the 1 s already passed,
  // this stops at 899 s.
  Advance(0x1c20000 - 2 * 32768);
  Tilt(0);  // still brightened when the period ends: 1 s of it counts now
  const size_t from = router_.posts.size();
  // The last second of the period and one tick more, so the timer is surely past its end.
  Advance(32768 + 1);
  ASSERT_EQ(DeliverOwn(RenderMessageType::kSendTelemetry, from), 1u);
  ASSERT_EQ(g_reports.size(), 1u);
  // Two brightenings of 1 s each within the period: 2 starts and 2000 ms. The second is cut at the
  // period's end though it goes on.
  EXPECT_EQ(g_reports[0].second, 2);
  EXPECT_NEAR(static_cast<double>(g_reports[0].first), 2000.0, 1.0);
  // The rest of the running period goes to the next report.
  Advance(16384);
  Tilt(2);
  // The brightening that ran across the boundary was counted where it began, so the new period has
  // time but no start: 0.5 s, or 16384 ticks. The tolerance takes in the extra tick from above.
  EXPECT_EQ(service_.telemetry().count(), 0);
  EXPECT_NEAR(static_cast<double>(service_.telemetry().duration()), 16384.0, 2.0);
  const size_t next = router_.posts.size();
  // A full period from half a second in passes exactly one more period end.
  Advance(0x1c20000);
  EXPECT_EQ(DeliverOwn(RenderMessageType::kSendTelemetry, next), 1u);
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[1].second, 0);
  EXPECT_NEAR(static_cast<double>(g_reports[1].first), 500.0, 1.0);
}

TEST_F(RenderServiceTest, AppsFollowTheirSessionsAndTheRotationVectorTheInteractiveFace) {
  Send(Request(3, ap::RENDERER_TYPE_OSTEL));
  Send(Request(4, ap::RENDERER_TYPE_TESTING));
  // Both ids are announced, whichever renderer the session has.
  EXPECT_EQ(apps_.session_ids, (std::vector<int32_t>{3, 4}));
  Select({3});
  // An id that was never reported also reads as false, since the map adds missing entries that
  // way.
  EXPECT_FALSE(apps_.active[3]);  // not rendering yet
  Dispatch(RenderMessageType::kBeginLowPowerUpdates);
  EXPECT_TRUE(apps_.active[3]);
  EXPECT_FALSE(apps_.active[4]);  // not selected

  // The health data reaches the sessions with each frame.
  Tick();
  // The cast holds because session 3 came from the OstelDouble factory.
  EXPECT_EQ(static_cast<OstelDouble::Session&>(*service_.manager().getRenderSession(3)).health_kind,
            7u);

  // Set before the tilt, so the wish is in place when the service turns interactive.
  apps_.wants_rotation_vector = true;
  EnableAod();
  Tilt(0);
  EXPECT_TRUE(service_.rotation_vector_subscribed());
  Tilt(0);  // already interactive: no second subscription
  Tilt(2);
  // The subscription follows the interactive state: it ends with the return to ambient although
  // the app still wants the vector.
  EXPECT_FALSE(service_.rotation_vector_subscribed());
  size_t subscribed = 0;
  for (const RecordingRouter::Post& post : router_.posts) {
    if (post.type == static_cast<MessageType>(UiDataMessageType::kStartRotationVector)) {
      ++subscribed;
      EXPECT_EQ(post.destination, RenderServiceV3::kUiDataServiceId);
      EXPECT_EQ(post.value, 20000000u);
    }
  }
  EXPECT_EQ(subscribed, 1u);
  EXPECT_EQ(router_.Count(static_cast<MessageType>(UiDataMessageType::kStopRotationVector)), 1u);

  // Ending the updates makes the app inactive while its session is still open and selected.
  Dispatch(RenderMessageType::kEndLowPowerUpdates);
  EXPECT_FALSE(apps_.active[3]);
}

TEST_F(RenderServiceTest, DiagnosticsAnswerWithTheRequestId) {
  ap::Halv3McuMessage request = Bare(ap::RENDER_SESSION_DIAGNOSTIC);
  request.mutable_render_session_diagnostic_data()->set_serialized_diagnostic_message("ping");
  request.mutable_render_session_diagnostic_data()->set_diagnostic_request_id(42);
  std::vector<ap::Halv3McuMessage> answers = Send(request);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].message_type(), ap::RENDER_SESSION_DIAGNOSTIC_RESPONSE);
  // The reversed text proves that the handler's answer was sent, and the id ties it to the
  // request.
  EXPECT_EQ(answers[0].render_session_diagnostic_data().serialized_diagnostic_message(), "gnip");
  EXPECT_EQ(answers[0].render_session_diagnostic_data().diagnostic_request_id(), 42u);

  // No answer from the handler: none to the AP either.
  request.mutable_render_session_diagnostic_data()->set_serialized_diagnostic_message("fail");
  EXPECT_TRUE(Send(request).empty());
  // An answer as large as the heap allows fits the encoded response.
  request.mutable_render_session_diagnostic_data()->set_serialized_diagnostic_message(
      std::string(3000, 'd'));
  // Repeated letters look the same reversed, so only the size is compared: the 3000 bytes have to
  // arrive whole in one answer.
  answers = Send(request);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].render_session_diagnostic_data().serialized_diagnostic_message().size(),
            3000u);
}

}  // namespace
}  // namespace vek::mf_services::render::v3
