// The testing renderer's diagnostics through the manager's dispatcher, as
// the application processor's protobuf writes the requests and reads the
// answers; and the stream the renderers' answers grow in.
#include "display_offload/render_session_manager/testing_render_session_diagnostics.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "display_offload/render_session_manager/diagnostic_answer.h"
#include "gtest/gtest.h"
#include "pw_allocator/first_fit.h"
#include "render_session_diagnostics.pb.h"
#include "testing_diagnostics.pb.h"

namespace display_offload::render_session_manager::diagnostics {
namespace {

namespace diag = ::com::norvale::display_offload::diagnostics;
namespace tdiag = ::com::norvale::display_offload::diagnostics::testing;

// Copies by size, so zero bytes survive and the text stays valid after the buffer is released.
std::string Text(const OwnedBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

// Stores header and payload as a pair in the order sent, so one comparison with a list checks
// content, pairing and order together.
class RecordingSender final : public platform::MessageSender {
 public:
  explicit RecordingSender(std::vector<std::pair<std::string, std::string>>* sent) : sent_(sent) {}
  void sendMessage(OwnedBuffer header, size_t, OwnedBuffer payload, size_t) override {
    sent_->emplace_back(Text(header), Text(payload));
  }

 private:
  std::vector<std::pair<std::string, std::string>>* sent_;
};

// Sends testing requests through the whole chain: the common request, the manager's dispatcher,
// the testing handler and the session. Session 7 has a sender, 8 is the same without one, and 9 is
// a brightness session whose type has no handler.
class TestingDiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager_.addRenderSessionFactory(testing_).ok());
    ASSERT_TRUE(manager_.addRenderSessionFactory(brightness_).ok());
    Open(7, /*with_sender=*/true);
    Open(8, /*with_sender=*/false);
    RenderSessionParams bright;
    bright.renderer_type = RendererType::kBrightness;
    bright.id = 9;
    ASSERT_NE(manager_.requestRenderSession(std::move(bright)).session, nullptr);
  }

  void Open(int id, bool with_sender) {
    RenderSessionParams params;
    params.renderer_type = RendererType::kTesting;
    params.id = id;
    params.bounds = {0, 0, 480, 480};
    if (with_sender) {
      Owned<RecordingSender> sender = New<RecordingSender>(allocator_, &sent_);
      // Ownership moves by hand from the derived to the base type. release() stops the first owner
      // from freeing the object, and the new deleter uses the allocator the sender came from, so
      // its memory goes back to the right place.
      params.message_sender =
          Owned<platform::MessageSender>(sender.release(), AllocatorDeleter{&allocator_});
    }
    ASSERT_NE(manager_.requestRenderSession(std::move(params)).session, nullptr);
  }
  // Valid for the testing sessions 7 and 8 alone: 9 is of another type, and the result of the
  // lookup is dereferenced without a check.
  testing::TestingRenderSession& Session(int id) {
    return static_cast<testing::TestingRenderSession&>(*manager_.getRenderSession(id));
  }
  // Takes the two steps of a real delivery. beginReceiveMessage hands out a context with room for
  // the payload, the bytes are filled in, and receiveMessage then takes the context over and
  // queues it.
  void Deliver(int id, const std::string& header, const std::string& payload) {
    pw::Result<OwnedBuffer> head =
        OwnedBuffer::CopyOf(allocator_, pw::as_bytes(pw::span(header.data(), header.size())));
    ASSERT_TRUE(head.ok());
    pw::Result<MessageContext> context =
        Session(id).beginReceiveMessage(std::move(*head), payload.size());
    ASSERT_TRUE(context.ok());
    // An empty payload may have no memory behind it, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (!payload.empty()) std::memcpy(context->payload.data(), payload.data(), payload.size());
    ASSERT_TRUE(Session(id).receiveMessage(std::move(*context)).ok());
  }

  // The common Response to the testing request `payload` for session `id`,
  // with the testing Response it carries in `inner`.
  diag::Response Ask(int id, const std::string& payload, tdiag::Response* inner = nullptr) {
    diag::Request request;
    request.mutable_renderer_specific_message()->set_session_id(id);
    request.mutable_renderer_specific_message()->set_payload(payload);
    const std::string wire = request.SerializeAsString();
    pw::Result<OwnedBuffer> answer =
        diagnostics_.handleDiagnosticMessage(pw::as_bytes(pw::span(wire.data(), wire.size())));
    EXPECT_TRUE(answer.ok());
    diag::Response response;
    if (answer.ok()) {
      EXPECT_TRUE(response.ParseFromString(Text(*answer)));
    }
    // Tests that expect a refusal pass no inner, since a refused request carries no testing
    // response to check.
    if (inner != nullptr) {
      // Parsing clears the message first, so a test can reuse one inner for several questions
      // without old fields showing through.
      EXPECT_TRUE(inner->ParseFromString(response.renderer_specific_message()));
    }
    return response;
  }
  diag::Response Ask(int id, const tdiag::Request& request, tdiag::Response* inner = nullptr) {
    return Ask(id, request.SerializeAsString(), inner);
  }

  // The storage comes before the allocator, the factories and the manager, so it is destroyed
  // after them.
  std::vector<std::byte> heap_ = std::vector<std::byte>(64 * 1024);
  pw::allocator::FirstFitAllocator allocator_{pw::ByteSpan(heap_.data(), heap_.size())};
  testing::TestingRenderSessionFactory testing_{allocator_};
  brightness::BrightnessRenderSessionFactory brightness_{allocator_};
  RenderSessionManager manager_;
  std::vector<std::pair<std::string, std::string>> sent_;
  DiagnosticTestingRenderSession handler_{allocator_};
  RenderSessionManagerDiagnostics diagnostics_{
      allocator_,
      manager_,
      {RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kTesting, &handler_},
       RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kOstel, nullptr},
       RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kRemote, nullptr},
       RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kRemote, nullptr}}};
};

TEST_F(TestingDiagnosticsTest, TheLastRecognisedFieldDecidesTheAnswer) {
  // Fields 2 then 4 (Void bodies): field 4 only; 1 then 2: field 2 only.
  tdiag::Response inner;
  // The length 4 is given because the literal contains zero bytes, at which the string would
  // otherwise end.
  ASSERT_EQ(Ask(7, std::string("\x12\x00\x22\x00", 4), &inner).status(), diag::STATUS_SUCCESS);
  EXPECT_EQ(inner.inner_case(), tdiag::Response::kHasOutgoingMessageSender);
  EXPECT_TRUE(inner.has_outgoing_message_sender());
  ASSERT_EQ(Ask(7, std::string("\x0a\x00\x12\x00", 4), &inner).status(), diag::STATUS_SUCCESS);
  // An unset bool also reads as false, so the case has to be checked to tell a real answer of
  // false from no answer at all.
  EXPECT_EQ(inner.inner_case(), tdiag::Response::kHasIncomingMessageInQueue);
  EXPECT_FALSE(inner.has_incoming_message_in_queue());
  // An unknown field is passed over; nothing recognised is no answer.
  EXPECT_EQ(Ask(7, std::string("\x4a\x00", 2)).status(), diag::STATUS_INVALID_REQUEST);
  EXPECT_EQ(Ask(7, std::string()).status(), diag::STATUS_INVALID_REQUEST);
}

TEST_F(TestingDiagnosticsTest, SenderQuestionsFollowTheSessionsSender) {
  for (const auto& [id, has_sender] : std::vector<std::pair<int, bool>>{{7, true}, {8, false}}) {
    tdiag::Request queue;
    queue.mutable_has_incoming_message_queue();
    tdiag::Response inner;
    ASSERT_EQ(Ask(id, queue, &inner).status(), diag::STATUS_SUCCESS) << id;
    // The answer follows the sender, not the queue's contents: nothing has been delivered to
    // either session, yet 7 says true and 8 says false.
    EXPECT_EQ(inner.has_incoming_message_queue(), has_sender) << id;
    tdiag::Request sender;
    sender.mutable_has_outgoing_message_sender();
    ASSERT_EQ(Ask(id, sender, &inner).status(), diag::STATUS_SUCCESS) << id;
    EXPECT_EQ(inner.has_outgoing_message_sender(), has_sender) << id;
  }
}

TEST_F(TestingDiagnosticsTest, QueuedMessagesArePoppedOldestFirstThenNone) {
  const std::string long_payload(1000, 'p');  // grows the answer past its first block
  Deliver(7, "h1", long_payload);
  // The empty payload checks that a message without a body is still queued and popped as a message
  // of its own.
  Deliver(7, "h2", "");
  tdiag::Request in_queue;
  in_queue.mutable_has_incoming_message_in_queue();
  tdiag::Response inner;
  ASSERT_EQ(Ask(7, in_queue, &inner).status(), diag::STATUS_SUCCESS);
  EXPECT_TRUE(inner.has_incoming_message_in_queue());

  tdiag::Request pop;
  pop.mutable_pop_incoming_message_from_queue();
  ASSERT_EQ(Ask(7, pop, &inner).status(), diag::STATUS_SUCCESS);
  // Popping returns the oldest message and removes it, so the same request gives h2 the next time.
  EXPECT_EQ(inner.pop_incoming_message_from_queue().header(), "h1");
  EXPECT_EQ(inner.pop_incoming_message_from_queue().payload(), long_payload);
  ASSERT_EQ(Ask(7, pop, &inner).status(), diag::STATUS_SUCCESS);
  EXPECT_EQ(inner.pop_incoming_message_from_queue().header(), "h2");
  EXPECT_EQ(inner.pop_incoming_message_from_queue().payload(), "");
  // Both messages are gone, so there is nothing to return; the handler gives no answer and the
  // dispatcher reports an invalid request.
  EXPECT_EQ(Ask(7, pop).status(), diag::STATUS_INVALID_REQUEST);
  EXPECT_TRUE(Session(7).getReceivedMessageQueue().empty());
}

TEST_F(TestingDiagnosticsTest, SendsAndEchoesThroughTheSession) {
  tdiag::Request send;
  send.mutable_send_outgoing_message()->set_header("head");
  send.mutable_send_outgoing_message()->set_payload("body");
  tdiag::Response inner;
  ASSERT_EQ(Ask(7, send, &inner).status(), diag::STATUS_SUCCESS);
  EXPECT_EQ(inner.inner_case(), tdiag::Response::kSendOutgoingMessage);
  // Without a header nothing is sent and there is no answer.
  tdiag::Request headless;
  headless.mutable_send_outgoing_message()->set_payload("body");
  // A missing header is a refusal, unlike the empty payload delivered in the test before.
  EXPECT_EQ(Ask(7, headless).status(), diag::STATUS_INVALID_REQUEST);

  Deliver(7, "eh", "ep");
  tdiag::Request echo;
  echo.mutable_echo_incoming_message();
  ASSERT_EQ(Ask(7, echo, &inner).status(), diag::STATUS_SUCCESS);
  EXPECT_EQ(inner.inner_case(), tdiag::Response::kEchoIncomingMessage);
  // An empty queue still answers the echo, and sends nothing.
  ASSERT_EQ(Ask(7, echo).status(), diag::STATUS_SUCCESS);
  const std::vector<std::pair<std::string, std::string>> expected{{"head", "body"}, {"eh", "ep"}};
  // Exactly two entries: neither the request without a header nor the echo on the empty queue
  // reached the sender.
  EXPECT_EQ(sent_, expected);
}

TEST_F(TestingDiagnosticsTest, AmbientStateIsOneUntilTheSessionTurnsInteractive) {
  tdiag::Request state;
  state.mutable_get_ambient_state();
  tdiag::Response inner;
  ASSERT_EQ(Ask(7, state, &inner).status(), diag::STATUS_SUCCESS);
  // Asked before any transition, so this is the state a new session starts in.
  EXPECT_EQ(inner.get_ambient_state(), tdiag::AMBIENT_STATE_AMBIENT);
  // Goes straight to the session and not through the manager, so the test need not begin low-power
  // updates first.
  ASSERT_TRUE(Session(7).onAmbientTransitionEvent(AmbientTransitionEvent::kToInteractive).ok());
  ASSERT_EQ(Ask(7, state, &inner).status(), diag::STATUS_SUCCESS);
  EXPECT_EQ(inner.get_ambient_state(), tdiag::AMBIENT_STATE_INTERACTIVE);
}

TEST_F(TestingDiagnosticsTest, ABrightnessSessionHasNoRendererHandler) {
  tdiag::Request state;
  state.mutable_get_ambient_state();
  // Session 9 exists, so the status is not the one for an unknown session; what is lacking is a
  // handler for its type.
  EXPECT_EQ(Ask(9, state).status(), diag::STATUS_INVALID_REQUEST);
}

TEST(GrowableMemoryStreamTest, GrowsInWholeStepsAndHandsOverTheWrittenBytes) {
  std::array<std::byte, 1024> heap{};
  pw::allocator::FirstFitAllocator allocator{pw::ByteSpan(heap)};
  GrowableMemoryStream stream(allocator, 4, 4);
  const std::array<std::byte, 9> nine{};
  ASSERT_TRUE(stream.Write(nine).ok());
  // Nine bytes do not fit in 4 or 8, so the capacity grows in steps of 4 to 12.
  EXPECT_EQ(stream.capacity(), 12u);
  ASSERT_TRUE(stream.Write(pw::ConstByteSpan(nine).first(3)).ok());
  // 9 + 3 = 12 fills the stream exactly, and a write that just fits must not make it grow.
  EXPECT_EQ(stream.capacity(), 12u);
  const OwnedBuffer taken = stream.TakePayload();
  EXPECT_EQ(taken.size(), 12u);
  // The bytes now belong to taken, and the stream starts again from empty.
  EXPECT_EQ(stream.size(), 0u);

  GrowableMemoryStream none(allocator, 0, 4);
  // A stream made with 0 as its second argument refuses the write, although the heap has room for
  // nine bytes.
  EXPECT_EQ(none.Write(nine).code(), pw::Status::ResourceExhausted().code());
  // More than the allocator holds: the stream is emptied and stays failed.
  GrowableMemoryStream big(allocator, 16, 4096);
  EXPECT_TRUE(big.Write(nine).ok());
  // The first nine bytes fit in 16, but 18 need another step of 4096, more than the heap of 1024
  // can give.
  EXPECT_EQ(big.Write(nine).code(), pw::Status::ResourceExhausted().code());
  EXPECT_EQ(big.size(), 0u);
  // A single byte would have fitted in the first 16, so this refusal shows that the failure is
  // remembered.
  EXPECT_EQ(big.Write(pw::ConstByteSpan(nine).first(1)).code(),
            pw::Status::ResourceExhausted().code());
}

}  // namespace
}  // namespace display_offload::render_session_manager::diagnostics
