// The manager's diagnostics as the application processor's protobuf writes
// the requests and reads the answers.
#include "display_offload/render_session_manager/render_session_manager_diagnostics.h"

#include <array>
#include <string>
#include <vector>

#include "display_offload/render_session_manager/testing_render_session.h"
#include "gtest/gtest.h"
#include "pw_allocator/first_fit.h"
#include "render_session_diagnostics.pb.h"

namespace display_offload::render_session_manager::diagnostics {
namespace {

namespace diag = ::com::norvale::display_offload::diagnostics;

// Keeps one entry in codes and one in reasons for each call, so the same index in both vectors
// describes the same failure.
class CountingFailures final : public platform::FailureHandler {
 public:
  void onFailure(int error_code, std::string_view reason) override {
    codes.push_back(error_code);
    // A string_view does not own its characters, so the text is copied into a string that stays
    // valid after the call returns.
    reasons.emplace_back(reason);
  }
  std::vector<int> codes;
  std::vector<std::string> reasons;
};

// Answers every renderer request with status 1 and its own bytes.
class EchoHandler final : public RenderSessionDiagnosticHandler {
 public:
  explicit EchoHandler(pw::Allocator& allocator) : allocator_(allocator) {}
  pw::Result<OwnedBuffer> handleDiagnosticMessage(RenderSession& session,
                                                  pw::ConstByteSpan request) override {
    // Shows which session the dispatcher looked up for the request; 0 stays there until the first
    // call, as the fixture opens 7 and 9.
    last_session = session.id();
    diag::Response response;
    response.set_status(diag::STATUS_SUCCESS);
    // Built from pointer and length, so a zero byte in the request does not cut the echo short.
    response.set_renderer_specific_message(
        std::string(reinterpret_cast<const char*>(request.data()), request.size()));
    const std::string wire = response.SerializeAsString();
    // wire dies with this call, so the answer has to own a copy of its bytes, taken from the
    // handler's allocator.
    return OwnedBuffer::CopyOf(allocator_, pw::as_bytes(pw::span(wire.data(), wire.size())));
  }
  int last_session = 0;

 private:
  pw::Allocator& allocator_;
};

// Opens two sessions that differ on purpose: 7 is a testing session with a failure handler and a
// renderer handler and is selected, while 9 is a brightness session with none of these. The tests
// use 9 for the refusals that concern a session that exists.
class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager_.addRenderSessionFactory(testing_).ok());
    ASSERT_TRUE(manager_.addRenderSessionFactory(brightness_).ok());
    RenderSessionParams params;
    params.renderer_type = RendererType::kTesting;
    params.id = 7;
    params.z_order = 4;
    params.bounds = {10, 20, 110, 220};
    params.failure_handler = failures_;
    ASSERT_NE(manager_.requestRenderSession(std::move(params)).session, nullptr);
    RenderSessionParams bright;
    bright.renderer_type = RendererType::kBrightness;
    bright.id = 9;
    ASSERT_NE(manager_.requestRenderSession(std::move(bright)).session, nullptr);
    const int32_t selected[] = {7};
    manager_.setSelectedRenderSessions(selected);
  }

  // Takes raw bytes so that a test can send requests the protobuf classes would not write. The
  // checks are EXPECT, since gtest's ASSERT macros need a function returning void; if there is no
  // answer, the caller gets a default response.
  diag::Response Ask(const std::string& request) {
    pw::Result<OwnedBuffer> answer = diagnostics_.handleDiagnosticMessage(
        pw::as_bytes(pw::span(request.data(), request.size())));
    EXPECT_TRUE(answer.ok());
    diag::Response response;
    if (answer.ok()) {
      EXPECT_TRUE(response.ParseFromArray(answer->data(), static_cast<int>(answer->size())));
    }
    return response;
  }
  diag::Response Ask(const diag::Request& request) { return Ask(request.SerializeAsString()); }

  // Members are destroyed in reverse order, so the manager goes before the factories, the
  // allocator and this memory. Moving heap_ or allocator_ below manager_ would break that.
  std::array<std::byte, 32 * 1024> heap_{};
  pw::allocator::FirstFitAllocator allocator_{pw::ByteSpan(heap_)};
  testing::TestingRenderSessionFactory testing_{allocator_};
  brightness::BrightnessRenderSessionFactory brightness_{allocator_};
  RenderSessionManager manager_;
  std::shared_ptr<CountingFailures> failures_ = std::make_shared<CountingFailures>();
  EchoHandler echo_{allocator_};
  // Brightness has no entry here and testing is the one type with a non-null handler;
  // RendererRequestsGoToTheirHandler depends on both.
  RenderSessionManagerDiagnostics diagnostics_{
      allocator_,
      manager_,
      {RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kTesting, &echo_},
       RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kOstel, nullptr},
       RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kRemote, nullptr},
       RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kRemote, nullptr}}};
};

TEST_F(DiagnosticsTest, MalformedAndUnknownRequestsAreRefused) {
  EXPECT_EQ(Ask(std::string()).status(), diag::STATUS_INVALID_REQUEST);
  // The explicit length 2 keeps the zero byte, at which a string built from the bare literal would
  // end.
  EXPECT_EQ(Ask(std::string("\x4a\x00", 2)).status(), diag::STATUS_INVALID_REQUEST);  // field 9
  EXPECT_EQ(Ask(std::string("\x0a\x05", 2)).status(), diag::STATUS_INVALID_REQUEST);  // cut short
}

TEST_F(DiagnosticsTest, ReadsSessions) {
  diag::Request request;
  request.set_get_session_by_id(7);
  const diag::Response found = Ask(request);
  EXPECT_EQ(found.status(), diag::STATUS_SUCCESS);
  EXPECT_EQ(found.get_session_by_id().id(), 7);
  EXPECT_EQ(found.get_session_by_id().renderer_type(), diag::RENDERER_TYPE_TESTING);
  EXPECT_EQ(found.get_session_by_id().eligibility(), diag::ELIGIBILITY_0);
  EXPECT_EQ(found.get_session_by_id().z_order(), 4);
  EXPECT_EQ(found.get_session_by_id().bounding_box().left(), 10);
  // Left and bottom are the first and last of the bounds {10, 20, 110, 220}, so a swapped order of
  // the edges would show.
  EXPECT_EQ(found.get_session_by_id().bounding_box().bottom(), 220);

  request.set_get_session_by_id(9);
  EXPECT_EQ(Ask(request).get_session_by_id().renderer_type(), diag::RENDERER_TYPE_BRIGHTNESS);
  request.set_get_session_by_id(5);
  // An id that is not registered still yields a readable answer; the refusal is in its status, and
  // Ask has already checked that the call itself succeeded.
  EXPECT_EQ(Ask(request).status(), diag::STATUS_NO_SESSION);

  diag::Request selected;
  // Calling the mutable accessor marks the field as present although its body stays empty. Without
  // this the request would serialize to nothing and be refused like the empty one above.
  selected.mutable_get_selected_session_ids();
  const diag::Response list = Ask(selected);
  EXPECT_EQ(list.status(), diag::STATUS_SUCCESS);
  ASSERT_EQ(list.selected_sessions().session_ids_size(), 1);
  EXPECT_EQ(list.selected_sessions().session_ids(0), 7);
}

TEST_F(DiagnosticsTest, RendererRequestsGoToTheirHandler) {
  diag::Request request;
  request.mutable_renderer_specific_message()->set_session_id(7);
  request.mutable_renderer_specific_message()->set_payload("\x08\x01");
  const diag::Response answer = Ask(request);
  EXPECT_EQ(answer.status(), diag::STATUS_SUCCESS);
  EXPECT_EQ(answer.renderer_specific_message(), "\x08\x01");
  EXPECT_EQ(echo_.last_session, 7);
  // The brightness renderer has no handler, an unknown session is none.
  request.mutable_renderer_specific_message()->set_session_id(9);
  EXPECT_EQ(Ask(request).status(), diag::STATUS_INVALID_REQUEST);
  request.mutable_renderer_specific_message()->set_session_id(3);
  EXPECT_EQ(Ask(request).status(), diag::STATUS_NO_SESSION);
}

TEST_F(DiagnosticsTest, InjectsTransitionsAndFailures) {
  // 1 is TO_AMBIENT, 2 and above TO_INTERACTIVE, 0 (unknown) TO_AMBIENT;
  // the sessions hear of it while the MCU draws.
  manager_.beginLowPowerDisplayUpdates();
  // The cast holds because the testing factory made session 7, and the raw pointer stays valid
  // because the manager keeps the session for the whole test.
  auto* session = static_cast<testing::TestingRenderSession*>(manager_.getRenderSession(7).get());
  // The expected state flips from one pair to the next, so an event that was ignored would leave
  // the previous state and fail the check.
  for (const auto& [event, interactive] :
       std::vector<std::pair<int, bool>>{{2, true}, {0, false}, {7, true}, {1, false}}) {
    diag::Request request;
    request.set_inject_ambient_transition(static_cast<diag::AmbientTransitionEvent>(event));
    EXPECT_EQ(Ask(request).status(), diag::STATUS_SUCCESS) << event;
    EXPECT_EQ(session->isInteractive(), interactive) << event;
  }
  diag::Request failure;
  failure.mutable_inject_on_failure()->set_id(7);
  failure.mutable_inject_on_failure()->set_reason(12);
  failure.mutable_inject_on_failure()->set_message_string("injected");
  EXPECT_EQ(Ask(failure).status(), diag::STATUS_SUCCESS);
  // ASSERT ends the test here if nothing was recorded, which keeps the two index reads below in
  // range.
  ASSERT_EQ(failures_->codes.size(), 1u);
  EXPECT_EQ(failures_->codes[0], 12);
  EXPECT_EQ(failures_->reasons[0], "injected");
  // No failure handler, no session: status 2.
  failure.mutable_inject_on_failure()->set_id(9);
  EXPECT_EQ(Ask(failure).status(), diag::STATUS_NO_SESSION);
  failure.mutable_inject_on_failure()->set_id(4);
  EXPECT_EQ(Ask(failure).status(), diag::STATUS_NO_SESSION);
}

}  // namespace
}  // namespace display_offload::render_session_manager::diagnostics
