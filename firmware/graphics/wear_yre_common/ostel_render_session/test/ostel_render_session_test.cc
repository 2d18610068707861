// The Ostel session over a running engine of the firmware configuration:
// render times, the signal queue, message delivery, the factory and the
// renderer description.

#include "display_offload/render_session_manager/ostel/ostel_render_session.h"

#include <cstring>
#include <string>
#include <vector>

#include "display_offload/render_session_manager/render_session_manager.h"
#include "glue/glue.h"
#include "gtest/gtest.h"
#include "log/log.h"
#include "offload/offload_message.h"
#include "pw_allocator/first_fit.h"
#include "pw_log/host_sink.h"
#include "svgml/svgml_types.h"
#include "text/text_metrics_cache.h"
#include "vek/graphics/tivro/vek_ostel_context.h"

namespace display_offload::render_session_manager::ostel {
namespace {

// Both buffers end with the call, so the header is copied into a string. Of the payload only the
// size is kept, which is enough to tell a message without payload (0) from one with it.
class RecordingSender final : public platform::MessageSender {
 public:
  void sendMessage(OwnedBuffer header, size_t, OwnedBuffer payload, size_t) override {
    headers.emplace_back(reinterpret_cast<const char*>(header.data()), header.size());
    payloads.push_back(payload.size());
  }
  std::vector<std::string> headers;
  std::vector<size_t> payloads;
};

class RecordingFailures final : public platform::FailureHandler {
 public:
  // The reason is a view that may not outlive the call, hence the copy into a string. Codes and
  // reasons grow together, so equal indexes belong to one failure.
  void onFailure(int code, std::string_view reason) override {
    codes.push_back(code);
    reasons.emplace_back(reason);
  }
  std::vector<int> codes;
  std::vector<std::string> reasons;
};

// The firmware context with a settable frame interval (none: the base's).
class PacedContext final : public vek::graphics::VEKOstelContext {
 public:
  PacedContext(OstelRenderSession* session, int64_t interval_ms)
      : VEKOstelContext(session, {}, nullptr, nullptr), interval_ms_(interval_ms) {}
  // An interval of 0 or less falls back to the base context's own. The value is in milliseconds;
  // the session turns it into ticks.
  int64_t getNextRenderTime() override {
    return interval_ms_ > 0 ? interval_ms_ : OstelContext::getNextRenderTime();
  }

 private:
  int64_t interval_ms_;
};
class PacedContextFactory final : public OstelContextFactory {
 public:
  explicit PacedContextFactory(pw::Allocator& allocator) : allocator_(allocator) {}
  Owned<OstelContext> createContext(OstelRenderSession* session) override {
    Owned<PacedContext> context = New<PacedContext>(allocator_, session, interval_ms);
    return Owned<OstelContext>(context.release(), AllocatorDeleter{&allocator_});
  }
  // Read at the moment a context is created. A test must set it before it creates the session, and
  // sessions made earlier keep the interval they got.
  int64_t interval_ms = 0;

 private:
  pw::Allocator& allocator_;
};

// The engine's signal function is a plain function pointer without room for a test object, so the
// recorder reaches the fixture's vector through this global. It is null outside a running test,
// and RecordSignal then drops the signal.
std::vector<int>* g_signals = nullptr;
int RecordSignal(gluecontext*, int64_t, int signal) {
  if (g_signals != nullptr) g_signals->push_back(signal);
  return 0;
}

pw::Status NoWidgets(int, char*, int) { return pw::Status::NotFound(); }

class OstelSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager_.addRenderSessionFactory(factory_).ok());
    g_signals = &signals_;
  }
  // Recording stops first, so that signals raised while the engine is torn down do not go into
  // signals_. A test may have destroyed the session itself; the glue check keeps destroy() from
  // running again then.
  void TearDown() override {
    g_signals = nullptr;
    if (session_ != nullptr && session_->glue() != nullptr) session_->destroy();
    session_.reset();
  }

  // sender_ is only a borrowed pointer: ownership goes to the parameters and from there to the
  // session. Each call with a sender overwrites it, so it stands for the sender made last and must
  // not be used once that session is gone.
  RenderSessionParams Params(int id, bool with_sender = true) {
    RenderSessionParams params;
    params.renderer_type = RendererType::kOstel;
    params.id = id;
    params.bounds = {0, 0, 480, 480};
    params.failure_handler = failures_;
    if (with_sender) {
      auto sender = New<RecordingSender>(allocator_);
      sender_ = sender.get();
      params.message_sender =
          Owned<platform::MessageSender>(sender.release(), AllocatorDeleter{&allocator_});
    }
    return params;
  }
  // A started session whose engine signals are recorded.
  void StartSession(int id = 7) {
    // The session comes straight from the factory and not through the manager's request, so
    // start() has to be called here. The recorder can be installed only afterwards, when the glue
    // exists; signals raised during the start are not recorded.
    std::shared_ptr<RenderSession> made = factory_.createRenderSession(Params(id), manager_);
    ASSERT_NE(made, nullptr);
    session_ = std::static_pointer_cast<OstelRenderSession>(made);
    ASSERT_TRUE(session_->start().ok());
    ASSERT_NE(session_->glue(), nullptr);
    glueSetSignalFunc(session_->glue(), RecordSignal);
  }

  // The engine and its sessions live in these 8 MiB. The test of an oversized payload derives its
  // size from this vector, so the two stay in step when the heap is resized.
  std::vector<std::byte> heap_ = std::vector<std::byte>(8 * 1024 * 1024);
  pw::allocator::FirstFitAllocator allocator_{pw::ByteSpan(heap_.data(), heap_.size())};
  PacedContextFactory context_factory_{allocator_};
  OstelRenderSessionFactory factory_{allocator_, context_factory_, NoWidgets};
  RenderSessionManager manager_;
  std::shared_ptr<RecordingFailures> failures_ = std::make_shared<RecordingFailures>();
  RecordingSender* sender_ = nullptr;
  std::shared_ptr<OstelRenderSession> session_;
  std::vector<int> signals_;
};

// Ticks run at 32768 per second and fractions are cut off: 10 ms gives 10 * 32768 / 1000 = 327.68,
// so 327, and 1000 ms gives exactly 32768. The second session is never started, so the conversion
// does not need a running engine.
TEST_F(OstelSessionTest, NextRenderTimeIsTheContextsIntervalInTicks) {
  StartSession(7);
  // The base context asks for a frame every 10 ms.
  EXPECT_EQ(session_->getNextRenderTime(), 327);
  context_factory_.interval_ms = 1000;
  auto paced = factory_.createRenderSession(Params(8), manager_);
  ASSERT_NE(paced, nullptr);
  EXPECT_EQ(paced->getNextRenderTime(), 32768);
}

// The queue holds 32 signals and drops the newest when full. Of the values 100 to 132 the last is
// lost, and the others are dispatched in the order they came. The values all differ, so merging of
// repeats cannot hide an overflow.
TEST_F(OstelSessionTest, TheThirtyThirdSignalIsDropped) {
  StartSession();
  pw::log_host::ScopedCapture log;
  for (int i = 0; i < 33; ++i)
    session_->signalMainThread(reinterpret_cast<void*>(static_cast<intptr_t>(100 + i)));
  EXPECT_EQ(log.Count("Event queue is full, dropping signal"), 1u);
  EXPECT_EQ(session_->dispatchEvents(), 32u);
  ASSERT_EQ(signals_.size(), 32u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(signals_[i], 100 + i);
}

// Six signals go in and four come out: the second 5 and the second 7 are merged with the first,
// while both 200s are kept. Large values can be pointers in disguise, as the void* parameter
// allows, so each of them has to be delivered.
TEST_F(OstelSessionTest, RepeatedSmallSignalsAreCoalesced) {
  StartSession();
  for (intptr_t value : {5, 5, 7, 7, 200, 200})
    session_->signalMainThread(reinterpret_cast<void*>(value));
  EXPECT_EQ(session_->dispatchEvents(), 4u);
  EXPECT_EQ(signals_, (std::vector<int>{5, 7, 200, 200}));
}

TEST_F(OstelSessionTest, AmbientAndAudioEventsBecomeEngineSignals) {
  StartSession();
  EXPECT_TRUE(session_->onAmbientTransitionEvent(AmbientTransitionEvent::kToAmbient).ok());
  EXPECT_TRUE(session_->onAmbientTransitionEvent(AmbientTransitionEvent::kToInteractive).ok());
  EXPECT_TRUE(session_->onAudioStateEvent(AudioStateEvent::kState0).ok());
  EXPECT_TRUE(session_->onAudioStateEvent(AudioStateEvent::kState1).ok());
  EXPECT_EQ(session_->onAmbientTransitionEvent(static_cast<AmbientTransitionEvent>(2)),
            pw::Status::InvalidArgument());
  EXPECT_EQ(session_->onAudioStateEvent(static_cast<AudioStateEvent>(2)),
            pw::Status::InvalidArgument());
  // Signals reach the engine only on dispatch, so nothing is recorded before this call. The two
  // values outside their enums were refused without queuing anything, which is why exactly four
  // signals follow.
  session_->dispatchEvents();
  EXPECT_EQ(signals_, (std::vector<int>{11, 10, 13, 14}));
}

// The low-power engine rebuilds what the AP offloads into a view of its
// own: the started session's engine holds one (its last, the low-power
// app's view, above the base definitions), of the session's size, and the
// low-power machine waits for a view in NoView.
TEST_F(OstelSessionTest, AStartedSessionHasAReceivingViewOfItsSize) {
  // The capture must begin before the session starts, because the offload state is logged during
  // the start.
  pw::log_host::ScopedCapture log;
  StartSession();
  auto* view = static_cast<svgml*>(glueGetSVGML(session_->glue()));
  ASSERT_NE(view, nullptr);
  while (view->next != nullptr) view = view->next;
  EXPECT_STREQ(view->record->path, "");
  EXPECT_EQ(view->record->view_width, 480);
  EXPECT_EQ(view->record->view_height, 480);
  EXPECT_TRUE(log.Contains("Lopower offload state: NoView"));
}

// The second call must be harmless and say so in the log. The first check shows that the message
// belongs to the repeat and is not written by an ordinary destroy.
TEST_F(OstelSessionTest, DestroyTwiceLogsTheSecondTime) {
  StartSession();
  pw::log_host::ScopedCapture log;
  session_->destroy();
  EXPECT_FALSE(log.Contains("OstelRenderSession has already been destroyed"));
  session_->destroy();
  EXPECT_TRUE(log.Contains("OstelRenderSession has already been destroyed"));
}

TEST_F(OstelSessionTest, WithoutAMessageSenderThereIsNoSession) {
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(factory_.createRenderSession(Params(3, /*with_sender=*/false), manager_), nullptr);
  EXPECT_TRUE(log.Contains("Ostel renderer requires a message sender to operate"));
}

TEST_F(OstelSessionTest, AMalformedHeaderIsRefusedAndAnEmptyPayloadIsDelivered) {
  StartSession();
  // Four bytes that do not form an engine header. The refusal is owed to them and not to the empty
  // payload, which is accepted under a proper header in AMessageWithoutPayloadIsDelivered.
  const uint8_t junk[4] = {1, 2, 3, 4};
  EXPECT_EQ(session_->receiveCompleteMessage(
                *OwnedBuffer::CopyOf(allocator_, pw::as_bytes(pw::span(junk))), OwnedBuffer()),
            pw::Status::InvalidArgument());
}

// An engine offload header of the session's engine for `type` with a
// payload of `payload_length` bytes.
OwnedBuffer EngineHeader(gluecontext* glue, pw::Allocator& allocator, int type,
                         uint32_t payload_length) {
  uint8_t bytes[kTivroHeaderSize];
  EXPECT_EQ(build_tivro_message_header(glue, bytes, sizeof(bytes), type, 7), kTivroHeaderSize);
  // The engine's own builder fills in the header, then the payload length is overwritten in place.
  // This lets a test announce any length, including one that disagrees with the payload it sends.
  tivro_put32(bytes + kTivroPayloadLengthAt, payload_length);
  return *OwnedBuffer::CopyOf(allocator, pw::as_bytes(pw::span(bytes)));
}

TEST_F(OstelSessionTest, APayloadTheEngineCannotHoldEndsTheTransfer) {
  StartSession();
  // A cache buffer goes into the engine's own memory, which has no room for
  // one larger than the whole heap.
  std::vector<std::byte> transport_heap(9 * 1024 * 1024);
  pw::allocator::FirstFitAllocator transport(
      pw::ByteSpan(transport_heap.data(), transport_heap.size()));
  // The size is 8388608 + 4096 = 8392704 bytes: more than the engine's whole heap, yet within the
  // 9 MiB (9437184 bytes) of the transport heap. The payload can thus be allocated here, and the
  // failure has to come from the engine's side.
  const size_t size = heap_.size() + 4096;
  pw::Result<OwnedBuffer> payload = OwnedBuffer::Allocate(transport, size);
  ASSERT_TRUE(payload.ok());
  pw::log_host::ScopedCapture log;
  // The header announces the true size, so the length check passes and the transfer gets as far as
  // the engine's buffer. ResourceExhausted tells this case from a malformed message, which gives
  // InvalidArgument.
  EXPECT_EQ(session_->receiveCompleteMessage(
                EngineHeader(session_->glue(), allocator_, TIVRO_CACHE_BUFFER,
                             static_cast<uint32_t>(size)),
                std::move(*payload)),
            pw::Status::ResourceExhausted());
  EXPECT_TRUE(
      log.Contains("OstelRenderSession::allocPayloadBuffer: Failed to allocate buffer size"));
  // The begun form answers the same before any piece arrives.
  EXPECT_EQ(session_
                ->beginReceiveMessage(EngineHeader(session_->glue(), allocator_, TIVRO_CACHE_BUFFER,
                                                   static_cast<uint32_t>(size)),
                                      size)
                .status(),
            pw::Status::ResourceExhausted());
}

TEST_F(OstelSessionTest, AMessageWithoutPayloadIsDelivered) {
  StartSession();
  EXPECT_TRUE(session_
                  ->receiveCompleteMessage(
                      EngineHeader(session_->glue(), allocator_, TIVRO_RESET, 0), OwnedBuffer())
                  .ok());
  // A header whose length disagrees with the payload is refused.
  EXPECT_EQ(session_->receiveCompleteMessage(
                EngineHeader(session_->glue(), allocator_, TIVRO_RESET, 5), OwnedBuffer()),
            pw::Status::InvalidArgument());
}

TEST_F(OstelSessionTest, TheEngineSendsThroughTheSessionsSender) {
  StartSession();
  const uint8_t header[3] = {'h', 'd', 'r'};
  const uint8_t payload[5] = {1, 2, 3, 4, 5};
  // The result is the number of bytes taken, header and payload together: 3 + 5 = 8. A null
  // payload of length 0 is a valid message; it returns 3 and still reaches the sender, recorded
  // with size 0.
  EXPECT_EQ(session_->context()->sendMessage(header, 3, payload, 5), 8);
  EXPECT_EQ(session_->context()->sendMessage(header, 3, nullptr, 0), 3);
  ASSERT_EQ(sender_->headers.size(), 2u);
  EXPECT_EQ(sender_->headers[0], "hdr");
  EXPECT_EQ(sender_->payloads, (std::vector<size_t>{5, 0}));
}

TEST_F(OstelSessionTest, EngineErrorReportsFailTheCurrentSession) {
  StartSession();
  {
    // The error report carries no session, so it goes to the one this entry makes current. The
    // block ends the entry's life, and with it the current session, before the second report is
    // made.
    OstelRenderSessionEntry entry(session_.get());
    // The reporting code goes on with its own error return.
    EXPECT_EQ(fatal_error(__FILE__, __LINE__, "Skia is not supported", nullptr, nullptr, 134), 134);
  }
  pw::log_host::ScopedCapture log;
  fatal_error(__FILE__, __LINE__, "no session", nullptr, nullptr, 5);
  EXPECT_TRUE(log.Contains(
      "OstelRenderSessionEntry::onFailure called with no active session: no session (5)"));
  // Only the error raised inside the block is here. Code 5 came with no session current, so it was
  // logged and reached no failure handler.
  EXPECT_EQ(failures_->codes, (std::vector<int>{134}));
  EXPECT_EQ(failures_->reasons, (std::vector<std::string>{"Skia is not supported"}));
}

TEST_F(OstelSessionTest, ATextTooLongForTheMetricsCacheFailsTheSessionWith22) {
  StartSession();
  auto* cache = static_cast<text_metrics_cache*>(glueGetTextMetricsCache(session_->glue()));
  ASSERT_NE(cache, nullptr);
  // 64 characters are too many for one entry. The text must be refused whole, not cut: a shortened
  // key would let different texts share the same metrics.
  const std::string text(64, 'x');
  textlayoutspec spec{};
  spec.text = text.c_str();
  spec.text_length = static_cast<int32_t>(text.size());
  spec.families = "Sans";
  const float metrics[3] = {1, 2, 3};
  {
    // The entry makes the session current, so the cache's error report reaches its failure
    // handler. The caller gets the same 22 as return value, and the count stays 0 because the
    // refused text leaves no entry behind.
    OstelRenderSessionEntry entry(session_.get());
    EXPECT_EQ(text_metrics_cache_add_entry(cache, &spec, metrics), 22);
  }
  EXPECT_EQ(cache->count, 0);
  EXPECT_EQ(failures_->codes, (std::vector<int>{22}));
  EXPECT_EQ(failures_->reasons, (std::vector<std::string>{""}));
}

TEST_F(OstelSessionTest, WithoutABoundingBoxThereIsNoDamageRegion) {
  StartSession();
  // The box is cleared before a render is asked for, so the missing region is due to the missing
  // box and not to there being nothing to draw.
  session_->clearBoundingBox();
  session_->setRenderNeeded();
  EXPECT_FALSE(session_->getDamageRegion().has_value());
}

// The default of -1 matches no index, so a table fails only where a test asks for it.
struct WidgetTable {
  std::vector<std::string> entries;
  int fail_at = -1;
};
WidgetTable* g_widgets = nullptr;
// The failing index is checked before the end of the list, so a failure can be placed anywhere.
// NotFound past the last entry is the normal end of the walk. snprintf cuts a long entry to the
// buffer and terminates it.
pw::Status Widgets(int index, char* buf, int len) {
  if (index == g_widgets->fail_at) return pw::Status::OutOfRange();
  if (index >= static_cast<int>(g_widgets->entries.size())) return pw::Status::NotFound();
  std::snprintf(buf, static_cast<size_t>(len), "%s", g_widgets->entries[index].c_str());
  return pw::OkStatus();
}

TEST(OstelRendererInfoTest, WidgetVersionsAreJoinedInBuffersOf1024Bytes) {
  std::vector<std::byte> heap(64 * 1024);
  pw::allocator::FirstFitAllocator allocator(pw::ByteSpan(heap.data(), heap.size()));
  WidgetTable table{{"a=1.0", "b=2.1", "c=0.3"}};
  g_widgets = &table;
  auto text = OstelRendererInfo::getWidgetVersionsString(allocator, Widgets);
  ASSERT_TRUE(text.has_value());
  EXPECT_STREQ(text->c_str(), "a=1.0, b=2.1, c=0.3");
  EXPECT_EQ(text->buffer.size(), 1024u);

  // Entries of 60 characters: 16 fit the first 1024 bytes, the 17th grows it
  // by exactly 1024, and the 18th still fits.
  table.entries.assign(18, std::string(60, 'w'));
  // g_widgets still points at `table`, so changing the table in place is enough. Sixteen entries
  // take 16 * 60 + 15 * 2 = 990 bytes, seventeen take 1052 and pass 1024, and all eighteen take
  // 1114, well within 2048.
  text = OstelRendererInfo::getWidgetVersionsString(allocator, Widgets);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->buffer.size(), 2048u);
  EXPECT_EQ(text->length, 18u * 60 + 17 * 2);

  pw::log_host::ScopedCapture log;
  // An empty list and a failed lookup both give no text, but only the failure is logged. The empty
  // case therefore runs first, while the capture holds no such message.
  table.entries.clear();
  EXPECT_FALSE(OstelRendererInfo::getWidgetVersionsString(allocator, Widgets).has_value());
  EXPECT_FALSE(log.Contains("Cannot set"));
  // The lookup fails at index 1, after "a=1.0" has been read. The partial text is given up: a
  // description holds the full list or none.
  table = WidgetTable{{"a=1.0", "b=2.1"}, 1};
  EXPECT_FALSE(OstelRendererInfo::getWidgetVersionsString(allocator, Widgets).has_value());
  EXPECT_TRUE(log.Contains(
      "OstelRendererInfo: Cannot set Tivro/Ostel capabilities: widgetVersions: OUT_OF_RANGE"));
  // The table is local to this test, so the global must not keep pointing at it.
  g_widgets = nullptr;
}

}  // namespace
}  // namespace display_offload::render_session_manager::ostel
