// The manager with the testing and brightness factories and a factory
// double that counts its calls.

#include <array>
#include <cstring>
#include <vector>

#include "display_offload/render_session_manager/render_session_manager.h"
#include "display_offload/render_session_manager/testing_render_session.h"
#include "gtest/gtest.h"
#include "pw_allocator/first_fit.h"
#include "recording_canvas.h"

namespace display_offload::render_session_manager {
namespace {

using testing::TestingRenderSession;

// A factory for the Ostel type that counts requests and can hand out
// sessions that fail to start.
class CountingFactory final : public RenderSessionFactory {
 public:
  // A session that does next to nothing: it takes no messages, asks for no rendering and reports
  // no damage. What a test can set is whether start fails, and what it can observe are the render
  // count and the last decimal separator.
  class Session final : public RenderSession {
   public:
    Session(int id, RenderSessionManager* manager, bool fail)
        : RenderSession(id, manager), fail_(fail) {}
    pw::Status start() override { return fail_ ? pw::Status::Internal() : pw::OkStatus(); }
    pw::Result<MessageContext> beginReceiveMessage(OwnedBuffer, size_t) override {
      return pw::Status::Unimplemented();
    }
    pw::Status receiveMessage(MessageContext) override { return pw::OkStatus(); }
    void processUpdates(const RenderTime&) override {}
    std::optional<lumet::SkIRect> getDamageRegion() override { return std::nullopt; }
    bool isRenderNeeded() override { return false; }
    using RenderSession::render;
    // Overriding this overload hides the base class's other render overloads, and the
    // using-declaration above keeps them callable on this type.
    void render(lumet::SkCanvas&, const lumet::SkIRect&) override { ++renders; }
    std::optional<int64_t> getNextRenderTime() override { return std::nullopt; }
    RendererType getType() const override { return RendererType::kOstel; }
    pw::Status onNewHealthData(const HealthDataPayload&) override { return pw::OkStatus(); }
    pw::Status onAmbientTransitionEvent(AmbientTransitionEvent) override { return pw::OkStatus(); }
    // Stores the separator so that a test can tell whether the locale reached this particular
    // session; 0 means none has arrived.
    pw::Status onNewLocaleConfig(const LocaleConfig& locale) override {
      last_decimal = locale.decimal_separator;
      return pw::OkStatus();
    }
    int renders = 0;
    uint32_t last_decimal = 0;

   private:
    bool fail_;
  };

  explicit CountingFactory(pw::Allocator& allocator) : allocator_(allocator) {}
  const RendererInfo& getRendererInfo() const override { return info_; }
  std::shared_ptr<RenderSession> createRenderSession(RenderSessionParams params,
                                                     RenderSessionManager& manager) override {
    // Counted before the session exists, so a request whose session later fails to start counts
    // too, and an unchanged count means the manager never asked.
    ++calls;
    // The session copies fail_next here, so changing the flag later affects new sessions but not
    // this one. Nothing resets it after use.
    return MakeShared<Session>(allocator_, params.id, &manager, fail_next);
  }
  int calls = 0;
  bool fail_next = false;

 private:
  pw::Allocator& allocator_;
  // The text is what the capabilities test reads back through getVersion.
  RendererInfo info_{RendererType::kOstel, "double", 2048};
};

// Records the header of a sent message as text and lets the payload go; both buffers arrive by
// value and are released when the call ends.
class CountingSender final : public platform::MessageSender {
 public:
  explicit CountingSender(std::vector<std::string>* sent) : sent_(sent) {}
  void sendMessage(OwnedBuffer header, size_t header_size, OwnedBuffer, size_t) override {
    sent_->emplace_back(reinterpret_cast<const char*>(header.data()), header_size);
  }

 private:
  // Not owned. The fixture declares its vector before the manager, so the vector outlives the
  // sessions that hold a sender.
  std::vector<std::string>* sent_;
};

class Listener final : public platform::IDisplayOffloadCapabilitiesChangedListener {
 public:
  void onDisplayOffloadCapabilitiesChanged(const DisplayOffloadCapabilities&) override {
    ++published;
  }
  int published = 0;
};

// Registers the testing, brightness and counting factories but none for kRemote, which gives the
// tests a type that cannot be created. The order matters where two factories serve one type, since
// the first one registered is used.
class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager_.addRenderSessionFactory(testing_).ok());
    ASSERT_TRUE(manager_.addRenderSessionFactory(brightness_).ok());
    ASSERT_TRUE(manager_.addRenderSessionFactory(counting_).ok());
  }

  // Leaves out the message sender and the failure handler; a test that needs a sender adds it to
  // the result before the request.
  RenderSessionParams Params(RendererType type, int id, int z_order = 0) {
    RenderSessionParams params;
    params.renderer_type = type;
    params.id = id;
    params.z_order = z_order;
    params.bounds = {0, 0, 480, 480};
    return params;
  }
  Owned<platform::MessageSender> Sender() { return New<CountingSender>(allocator_, &sent_); }
  OwnedBuffer Bytes(const char* text) {
    return *OwnedBuffer::CopyOf(allocator_, pw::as_bytes(pw::span(text, std::strlen(text))));
  }

  // Declared first, and so destroyed last, since the allocator, the factories and the sessions in
  // the manager all use memory from here.
  std::array<std::byte, 32 * 1024> heap_{};
  pw::allocator::FirstFitAllocator allocator_{pw::ByteSpan(heap_)};
  testing::TestingRenderSessionFactory testing_{allocator_};
  brightness::BrightnessRenderSessionFactory brightness_{allocator_};
  CountingFactory counting_{allocator_};
  std::vector<std::string> sent_;
  RenderSessionManager manager_;
};

TEST_F(ManagerTest, TableOfTenRefusesTheEleventhWithoutAskingAFactory) {
  // The ids must differ, because a repeated id is refused for that reason before the table can
  // fill up.
  for (int id = 1; id <= 10; ++id) {
    ASSERT_NE(manager_.requestRenderSession(Params(RendererType::kOstel, id)).session, nullptr);
  }
  EXPECT_EQ(counting_.calls, 10);
  RenderSessionManager::RequestRenderSessionResult full =
      manager_.requestRenderSession(Params(RendererType::kOstel, 11));
  EXPECT_EQ(full.session, nullptr);
  // A full table is worth another try later, once a session has gone. A duplicate id, in the next
  // test, is reported as not retriable.
  EXPECT_TRUE(full.retriable);
  EXPECT_STREQ(full.error, "Maximum number of render sessions reached");
  // Still 10: the table is checked before the factory is called, so no session is built just to be
  // thrown away.
  EXPECT_EQ(counting_.calls, 10);
}

TEST_F(ManagerTest, RefusedRequests) {
  ASSERT_NE(manager_.requestRenderSession(Params(RendererType::kTesting, 4)).session, nullptr);
  RenderSessionManager::RequestRenderSessionResult duplicate =
      manager_.requestRenderSession(Params(RendererType::kOstel, 4));
  // Ids are unique across renderer types: 4 belongs to a testing session, yet an Ostel request for
  // 4 is refused, and the counting factory is not asked.
  EXPECT_STREQ(duplicate.error, "Renderer ID already registered");
  EXPECT_FALSE(duplicate.retriable);
  EXPECT_EQ(counting_.calls, 0);

  EXPECT_STREQ(manager_.requestRenderSession(Params(RendererType::kRemote, 5)).error,
               "Unknown renderer type");

  // The brightness renderer takes no messages: a request with a sender
  // gives no session.
  RenderSessionParams with_sender = Params(RendererType::kBrightness, 6);
  with_sender.message_sender = Sender();
  // The brightness factory returns null for these parameters, and the manager reports that with
  // the same text as a type that has no factory.
  EXPECT_STREQ(manager_.requestRenderSession(std::move(with_sender)).error,
               "Unknown renderer type");
  // The same id 6 works without a sender, which shows that the refused request left no
  // registration behind; otherwise this would be a duplicate.
  EXPECT_NE(manager_.requestRenderSession(Params(RendererType::kBrightness, 6)).session, nullptr);
}

TEST_F(ManagerTest, StartFailureUnregistersAndReportsAllClosed) {
  int closed = 0;
  manager_.setAllSessionsClosedCallback([&closed] { ++closed; });
  counting_.fail_next = true;
  RenderSessionManager::RequestRenderSessionResult result =
      manager_.requestRenderSession(Params(RendererType::kOstel, 3));
  EXPECT_EQ(result.session, nullptr);
  EXPECT_STREQ(result.error, "Failed to start render session");
  // The failed session must not stay findable, or its id would remain taken.
  EXPECT_EQ(manager_.getRenderSession(3), nullptr);
  // The failed session was the only one, so removing it empties the table, and the callback runs
  // exactly once.
  EXPECT_EQ(closed, 1);
}

TEST_F(ManagerTest, SelectedSessionsSortByZOrder) {
  // The z-orders 5, -1, 3 are neither rising nor falling in id order, so a list left in creation
  // order, or merely reversed, fails the checks below.
  for (auto [id, z] : {std::pair{1, 5}, std::pair{2, -1}, std::pair{3, 3}}) {
    manager_.requestRenderSession(Params(RendererType::kTesting, id, z));
  }
  // No session has the id 99. It is skipped without disturbing the rest, so four ids select three
  // sessions.
  const int32_t all[] = {1, 2, 3, 99};
  manager_.setSelectedRenderSessions(all);
  ASSERT_EQ(manager_.selectedSessions().size(), 3u);
  EXPECT_EQ(manager_.selectedSessions()[0]->getZOrder(), -1);
  EXPECT_EQ(manager_.selectedSessions()[1]->getZOrder(), 3);
  EXPECT_EQ(manager_.selectedSessions()[2]->getZOrder(), 5);
  manager_.setSelectedRenderSessions({});
  EXPECT_TRUE(manager_.selectedSessions().empty());
}

TEST_F(ManagerTest, FloatBoundingBoxRoundsAndResortsOnce) {
  std::shared_ptr<RenderSession> session =
      manager_.requestRenderSession(Params(RendererType::kTesting, 1)).session;
  int changes = 0;
  // Installed after the session was created, so that the count covers the bounding box change
  // alone.
  manager_.setSessionsChangedCallback([&changes] { ++changes; });
  // Each edge goes to the nearest integer: 0.4 to 0, 0.6 to 1, 99.5 to 100 and 100.49 to 100. The
  // four edges together cause one change callback.
  session->setBoundingBox(lumet::SkRect{0.4f, 0.6f, 99.5f, 100.49f});
  EXPECT_EQ(changes, 1);
  lumet::SkIRect box = *session->getBoundingBox();
  EXPECT_EQ(box.fLeft, 0);
  EXPECT_EQ(box.fTop, 1);
  EXPECT_EQ(box.fRight, 100);
  EXPECT_EQ(box.fBottom, 100);
  // Halves round up, toward positive infinity, also below zero: -0.5 gives 0 and -1.5 gives -1.
  // std::round, which rounds halves away from zero, would give -1 and -2 here.
  lumet::SkIRect negative = RoundRect({-0.5f, -1.5f, 2.5f, 3.49f});
  EXPECT_EQ(negative.fLeft, 0);
  EXPECT_EQ(negative.fTop, -1);
  EXPECT_EQ(negative.fRight, 3);
  EXPECT_EQ(negative.fBottom, 3);
}

TEST_F(ManagerTest, TestingSessionDrawsItsMarker) {
  std::shared_ptr<RenderSession> session =
      manager_.requestRenderSession(Params(RendererType::kTesting, 1, 17)).session;
  RecordingCanvas canvas;
  session->render(canvas);
  ASSERT_EQ(canvas.fills.size(), 1u);
  // With z-order 17 the offset is 10 * (17 mod 16) = 10, so the square runs from 110 to 160, and
  // 17 mod 8 = 1 picks white.
  EXPECT_EQ(canvas.fills[0].rect.fLeft, 110);
  EXPECT_EQ(canvas.fills[0].rect.fTop, 110);
  EXPECT_EQ(canvas.fills[0].rect.fRight, 160);
  EXPECT_EQ(canvas.fills[0].rect.fBottom, 160);
  EXPECT_EQ(canvas.fills[0].color, 0xFFFFFFFFu);
  // z-order 4 is cyan (the canvas's colour word has red in its low byte).
  session->setZOrder(4);
  session->render(canvas);
  ASSERT_EQ(canvas.fills.size(), 2u);
  // With z-order 4 the offset is 40, which puts the left edge at 140.
  EXPECT_EQ(canvas.fills[1].rect.fLeft, 140);
  EXPECT_EQ(canvas.fills[1].color, 0xFFFFFF00u);
  // Back to 17 so that the square, 110 to 160, straddles the limit of 120 used next. At z-order 4
  // it would start at 140, beyond the limit, and nothing would be drawn.
  session->setZOrder(17);
  // Limited to the rectangle; nothing at all without a bounding box.
  session->render(canvas, lumet::SkIRect{0, 0, 120, 480});
  EXPECT_EQ(canvas.fills.back().rect.fRight, 120);
  session->clearBoundingBox();
  session->render(canvas);
  // Still the three earlier fills: the render call without a bounding box added none.
  EXPECT_EQ(canvas.fills.size(), 3u);
  EXPECT_EQ(session->getDamageRegion(), std::nullopt);
}

TEST_F(ManagerTest, TestingSessionQueuesAndEchoesInOrder) {
  RenderSessionParams params = Params(RendererType::kTesting, 1);
  params.message_sender = Sender();
  std::shared_ptr<RenderSession> session = manager_.requestRenderSession(std::move(params)).session;
  auto& testing = static_cast<TestingRenderSession&>(*session);
  ASSERT_TRUE(session->receiveCompleteMessage(Bytes("first"), Bytes("payload")).ok());
  ASSERT_TRUE(session->receiveCompleteMessage(Bytes("second"), OwnedBuffer()).ok());
  EXPECT_EQ(testing.getReceivedMessageQueue().front().payload.size(), 7u);
  testing.echoIncomingMessage();
  testing.echoIncomingMessage();
  // One echo more than there are messages; on an empty queue it sends nothing, so sent_ holds two
  // entries.
  testing.echoIncomingMessage();
  EXPECT_EQ(sent_, (std::vector<std::string>{"first", "second"}));

  EXPECT_EQ(session->onAmbientTransitionEvent(AmbientTransitionEvent::kToInteractive),
            pw::OkStatus());
  // 5 matches no enumerator. It is refused without touching the state, so the session is still
  // interactive from the event before.
  EXPECT_EQ(session->onAmbientTransitionEvent(static_cast<AmbientTransitionEvent>(5)),
            pw::Status::InvalidArgument());
  EXPECT_TRUE(testing.isInteractive());

  // A payload larger than the session's allocator is refused.
  EXPECT_EQ(session->beginReceiveMessage(OwnedBuffer(), 1u << 20).status(),
            pw::Status::ResourceExhausted());
}

TEST_F(ManagerTest, BrightnessSessionTakesNoMessages) {
  std::shared_ptr<RenderSession> session =
      manager_.requestRenderSession(Params(RendererType::kBrightness, 2)).session;
  EXPECT_EQ(session->receiveCompleteMessage(Bytes("h"), Bytes("p")), pw::Status::Unimplemented());
  EXPECT_FALSE(session->isRenderNeeded());
}

TEST_F(ManagerTest, LocaleReachesSessionsBeforeAndAfter) {
  std::shared_ptr<RenderSession> before =
      manager_.requestRenderSession(Params(RendererType::kOstel, 1)).session;
  LocaleConfig locale;
  locale.decimal_separator = ',';
  EXPECT_TRUE(manager_.onNewLocaleConfig(locale).ok());
  std::shared_ptr<RenderSession> after =
      manager_.requestRenderSession(Params(RendererType::kOstel, 2)).session;
  // The first session was registered when the locale came. The second was created afterwards, so
  // the manager has to remember the locale and pass it on to new sessions.
  EXPECT_EQ(static_cast<CountingFactory::Session&>(*before).last_decimal, uint32_t{','});
  EXPECT_EQ(static_cast<CountingFactory::Session&>(*after).last_decimal, uint32_t{','});
}

TEST_F(ManagerTest, ResetDestroysEverySessionAndPublishes) {
  Listener listener;
  manager_.setDisplayOffloadCapabilitiesChangedListener(&listener);
  // Setting the listener publishes the current capabilities at once, without waiting for a change.
  EXPECT_EQ(listener.published, 1);
  EXPECT_TRUE(manager_.reset().ok());
  // A reset publishes even when there was no session to destroy.
  EXPECT_EQ(listener.published, 2);
  for (int id = 1; id <= 3; ++id) manager_.requestRenderSession(Params(RendererType::kTesting, id));
  manager_.requestRenderSession(Params(RendererType::kBrightness, 4));
  manager_.beginLowPowerDisplayUpdates();
  // This extra reference keeps session 2 alive through the reset, so that it can still be used
  // after the manager has let go of it.
  std::shared_ptr<RenderSession> kept = manager_.getRenderSession(2);
  EXPECT_TRUE(manager_.reset().ok());
  EXPECT_TRUE(manager_.sessions().empty());
  EXPECT_FALSE(manager_.inLowPowerDisplayUpdates());
  // One publication for the whole reset, not one for each of the four sessions it destroyed.
  EXPECT_EQ(listener.published, 3);
  // destroy twice unregisters once; the held session outlives the lists.
  kept->destroy();
  EXPECT_EQ(kept->id(), 2);
  // With the sessions gone and the low-power updates ended by the reset, the manager turns the
  // transition down.
  EXPECT_EQ(manager_.onAmbientTransitionEvent(AmbientTransitionEvent::kToAmbient),
            pw::Status::FailedPrecondition());
}

TEST_F(ManagerTest, CapabilitiesListEachFactoryOnce) {
  const DisplayOffloadCapabilities& caps = manager_.getCapabilities();
  EXPECT_TRUE(caps.isDisplayOffloadEnabled());
  EXPECT_EQ((*caps.getRenderer(3))->getMaximumHeaderSize(), 128u);
  EXPECT_STREQ((*caps.getRenderer(4))->getVersion(), "1.0");
  EXPECT_STREQ((*caps.getRenderer(1))->getVersion(), "double");
  EXPECT_FALSE(caps.getRenderer(0).has_value());
  CountingFactory second(allocator_);
  ASSERT_TRUE(manager_.addRenderSessionFactory(second).ok());
  ASSERT_TRUE(manager_.addRenderSessionFactory(second).ok());
  // SetUp registered three factories and the two calls above made it five, so this sixth
  // registration finds no room. Registering the same factory again takes another place.
  EXPECT_EQ(manager_.addRenderSessionFactory(second), pw::Status::ResourceExhausted());
  // Two factories for one type: the first registered is used.
  manager_.requestRenderSession(Params(RendererType::kOstel, 1));
  EXPECT_EQ(counting_.calls, 1);
  EXPECT_EQ(second.calls, 0);
}

}  // namespace
}  // namespace display_offload::render_session_manager
