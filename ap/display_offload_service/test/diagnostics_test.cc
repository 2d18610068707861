// The diagnostics exchange of the service object (fake links, a clock the
// test moves), its registration, the diagnostics interface and the
// per-session objects (a scripted MCU answerer), and the message set.

#include <android/binder_ibinder.h>
#include <android/log_capture.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnResetCallback.h"
#include "android-base/properties.h"
#include "display_offload_service/display_offload.h"
#include "display_offload_service/display_offload_diagnostics.h"
#include "fake_transport.h"
#include "gtest/gtest.h"
#include "manual_runner.h"
#include "pathroot/pathroot.h"

namespace vendor::norvale_hathwick::displayoffload3 {
namespace {

namespace hal = ::display_offload::render_session_manager::diagnostic_hal;
namespace diag = ::aidl::vendor::norvale::diagnostic_display_offload;
namespace diag_proto = ::com::norvale::display_offload::diagnostics;
using std::chrono::milliseconds;
using testing::AdvanceWait;
using testing::Deliver;
using testing::FakeTransport;
using testing::ManualRunner;

// A message with nothing set gives no bytes, which the objects under test take as no answer. A
// scripted success therefore has to set its status at least.
std::vector<uint8_t> Bytes(const google::protobuf::MessageLite& message) {
  const std::string wire = message.SerializeAsString();
  return std::vector<uint8_t>(wire.begin(), wire.end());
}

// The loop variable is unsigned so that bytes from 0x80 up index the table correctly: 0xff gives
// 15 and 15, "ff". Leading zeros are kept, two digits a byte.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Builds what the MCU sends back: the common response travels as serialized bytes inside the link
// message, next to the request id. The service hands it to the waiting call only if that id is the
// call's own.
Halv3McuMessage DiagnosticAnswer(uint32_t request_id, const diag_proto::Response& response) {
  Halv3McuMessage message;
  message.set_message_type(halv3::RENDER_SESSION_DIAGNOSTIC_RESPONSE);
  halv3::RenderSessionDiagnosticData* data = message.mutable_render_session_diagnostic_data();
  data->set_serialized_diagnostic_message(response.SerializeAsString());
  data->set_diagnostic_request_id(request_id);
  return message;
}

// The ids keep their order. With an empty list the loop never touches selected_sessions, so the
// response carries a success status and no case at all; the concrete session test relies on that.
diag_proto::Response SelectedSessions(std::vector<int32_t> ids) {
  diag_proto::Response response;
  response.set_status(diag_proto::STATUS_SUCCESS);
  for (int32_t id : ids) response.mutable_selected_sessions()->add_session_ids(id);
  return response;
}

// ------------------------------------------------- the exchange, end to end

class DiagnosticsExchangeTest : public ::testing::Test {
 protected:
  // The service gets two fake links, display first and render second, and a runner whose clock
  // moves only when a test moves it. The diagnostics object reaches the service through the
  // sender, as it does outside the tests.
  DiagnosticsExchangeTest()
      : service_(ndk::SharedRefBase::make<DisplayOffload>(
            std::make_unique<FakeTransport>(display_), std::make_unique<FakeTransport>(render_),
            nullptr, std::make_unique<ManualRunner>(clock_))),
        diagnostics_(ndk::SharedRefBase::make<DisplayOffloadDiagnostics>(
            service_, [service = service_](std::vector<uint8_t>& request) {
              // Blocks until an answer, the timeout or a reset, so the tests call the diagnostics
              // object on a second thread and play the MCU on their own. The lambda holds its own
              // reference to the service.
              return service->diagnosticsMessageSender(request);
            })) {}

  // The diagnostics requests written so far.
  std::vector<Halv3McuMessage> Sent() {
    // The calling thread writes while the test thread polls, so the list is read under the link's
    // lock and handed out as a copy.
    std::lock_guard lock(render_.mutex);
    std::vector<Halv3McuMessage> sent;
    // Other traffic on the render link is left out, so that a count of these messages is a count
    // of diagnostics requests.
    for (const Halv3McuMessage& message : render_.written) {
      if (message.message_type() == halv3::RENDER_SESSION_DIAGNOSTIC) sent.push_back(message);
    }
    return sent;
  }
  // Waits until `count` requests have been written (a caller on another
  // thread is about to write one).
  void AwaitSent(size_t count) {
    while (Sent().size() < count) std::this_thread::yield();
  }

  // Declared first, so that the capture is running before the service is built and ends after it
  // is gone.
  vek::android_log::ScopedCapture log_;
  // The fake links and the runner refer to these three states, so they are declared ahead of the
  // service and outlive it.
  FakeTransport::State display_;
  FakeTransport::State render_;
  ManualRunner::State clock_;
  std::shared_ptr<DisplayOffload> service_;
  std::shared_ptr<DisplayOffloadDiagnostics> diagnostics_;
};

// The order matters: the answer is delivered only after the request was seen, since one that comes
// earlier would find no call waiting. The results are read after the join, when the other thread
// no longer writes them.
TEST_F(DiagnosticsExchangeTest, RequestGoesOutAndTheAnswerComesBack) {
  std::vector<int32_t> ids;
  ndk::ScopedAStatus status = ndk::ScopedAStatus::ok();
  std::thread caller([&] { status = diagnostics_->getSelectedSessionIds(&ids); });
  AwaitSent(1);
  const Halv3McuMessage sent = Sent()[0];
  // No session id on the wire.
  EXPECT_EQ(sent.session_id(), 0);
  // A fresh service numbers its requests from 1.
  EXPECT_EQ(sent.render_session_diagnostic_data().diagnostic_request_id(), 1u);
  diag_proto::Request request;
  ASSERT_TRUE(request.ParseFromString(
      sent.render_session_diagnostic_data().serialized_diagnostic_message()));
  EXPECT_EQ(request.inner_case(), diag_proto::Request::kGetSelectedSessionIds);
  // Unsorted ids, to show that the order of the answer is kept.
  Deliver(render_, DiagnosticAnswer(1, SelectedSessions({4, 2, 9})));
  caller.join();
  EXPECT_TRUE(status.isOk());
  EXPECT_EQ(ids, (std::vector<int32_t>{4, 2, 9}));
  // The two bytes are the request's tag and a zero length, 22 00, as the wire format test spells
  // out.
  EXPECT_TRUE(log_.Contains("Diagnostics message sender called with message size: 2"));
  EXPECT_TRUE(log_.Contains("Diagnostic message sent to data link"));
  EXPECT_TRUE(log_.Contains("diagnosticsMessageSender: response received"));
}

TEST_F(DiagnosticsExchangeTest, SilentMcuFailsAfterOneSecondAndTheLateAnswerIsDropped) {
  // Filled beforehand, so that the check below can tell an untouched result from a cleared one.
  std::vector<int32_t> ids = {77};
  ndk::ScopedAStatus status = ndk::ScopedAStatus::ok();
  std::thread caller([&] { status = diagnostics_->getSelectedSessionIds(&ids); });
  AwaitSent(1);
  // The two steps bring the clock to exactly 1000 ms. No answer has been delivered, so the join
  // below returns only because the call gave up.
  AdvanceWait(clock_, milliseconds(999));
  AdvanceWait(clock_, milliseconds(1));
  caller.join();
  EXPECT_EQ(status.getExceptionCode(), EX_ILLEGAL_STATE);
  EXPECT_EQ(ids, std::vector<int32_t>{77});
  EXPECT_TRUE(log_.Contains("diagnosticsMessageSender: Timeout waiting for response"));
  // The id is the right one, but the call has already returned. The answer is logged and dropped
  // instead of being kept for the next call.
  Deliver(render_, DiagnosticAnswer(1, SelectedSessions({1})));
  EXPECT_TRUE(log_.Contains("Received diagnostic response with no pending promise"));
}

TEST_F(DiagnosticsExchangeTest, SecondCallerFailsAtOnceAndTheFirstCompletes) {
  std::vector<int32_t> ids;
  ndk::ScopedAStatus status = ndk::ScopedAStatus::ok();
  std::thread caller([&] { status = diagnostics_->getSelectedSessionIds(&ids); });
  AwaitSent(1);
  // Made on the test's own thread on purpose: the clock stands still and nothing has been
  // delivered, so a call that waited would hang the test here.
  EXPECT_EQ(diagnostics_->injectOnFailure(1, 2, "x").getExceptionCode(), EX_ILLEGAL_STATE);
  EXPECT_TRUE(log_.Contains("Diagnostic request already in progress"));
  // The refused call wrote nothing, and it did not use up the pending request: the answer with id
  // 1 still completes the first one.
  EXPECT_EQ(Sent().size(), 1u);
  Deliver(render_, DiagnosticAnswer(1, SelectedSessions({3})));
  caller.join();
  EXPECT_TRUE(status.isOk());
  EXPECT_EQ(ids, std::vector<int32_t>{3});
}

TEST_F(DiagnosticsExchangeTest, AnswersForOtherRequestsAreDropped) {
  // A first request times out, so the second has id 2.
  std::vector<int32_t> ids;
  std::thread first([&] { diagnostics_->getSelectedSessionIds(&ids); });
  AwaitSent(1);
  // The timeout is the quickest way to use up id 1 without an answer. The join makes sure that the
  // first call is over before the second starts, which would otherwise be refused as already in
  // progress.
  AdvanceWait(clock_, milliseconds(1000));
  first.join();

  ndk::ScopedAStatus status = ndk::ScopedAStatus::ok();
  std::thread caller([&] { status = diagnostics_->getSelectedSessionIds(&ids); });
  AwaitSent(2);
  EXPECT_EQ(Sent()[1].render_session_diagnostic_data().diagnostic_request_id(), 2u);
  // A late answer to the first request, arriving while the second one waits. It must neither
  // complete that call nor end its wait.
  Deliver(render_, DiagnosticAnswer(1, SelectedSessions({1})));
  EXPECT_TRUE(log_.Contains("Received diagnostic response for an old request (1 != 2)"));
  // Another field than 17 reads request id 0.
  Halv3McuMessage bare;
  bare.set_message_type(halv3::RENDER_SESSION_DIAGNOSTIC_RESPONSE);
  // Id 0 belongs to no call, as the numbering starts at 1, so this answer is dropped as well.
  Deliver(render_, bare);
  EXPECT_TRUE(log_.Contains("Received diagnostic response for an old request (0 != 2)"));
  // The right answer within the second still completes the call.
  Deliver(render_, DiagnosticAnswer(2, SelectedSessions({2, 5})));
  caller.join();
  EXPECT_TRUE(status.isOk());
  // Had one of the dropped answers been accepted, the list would be {1}, or the call would have
  // failed.
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 5}));
}

// A reset takes a callback; this one accepts the response and does nothing with it.
class NoReset : public aidl_do::BnResetCallback {
 public:
  ndk::ScopedAStatus onResetResponse(aidl_do::IResetCallback::Response) override {
    return ndk::ScopedAStatus::ok();
  }
};

// The clock is not moved, so only the reset can wake the caller. It does so with an empty answer:
// the log reports a response and no timeout, while the diagnostics object turns the empty bytes
// into an illegal state.
TEST_F(DiagnosticsExchangeTest, ResetAnswersTheWaitingCallEmpty) {
  ndk::ScopedAStatus status = ndk::ScopedAStatus::ok();
  std::thread caller([&] { status = diagnostics_->injectAmbientTransitionEvent({}); });
  AwaitSent(1);
  service_->reset(ndk::SharedRefBase::make<NoReset>());
  caller.join();
  EXPECT_EQ(status.getExceptionCode(), EX_ILLEGAL_STATE);
  EXPECT_TRUE(log_.Contains("diagnosticsMessageSender: response received"));
}

TEST_F(DiagnosticsExchangeTest, SurfaceQuestionGoesToTheDisplayLink) {
  bool shown = false;
  ndk::ScopedAStatus status = ndk::ScopedAStatus::ok();
  std::thread caller([&] { status = diagnostics_->isSurfaceShown(&shown); });
  // AwaitSent looks at the render link alone, so the display link is polled here. The lock is
  // released at the end of each round, which lets the caller get in to write.
  while (true) {
    std::lock_guard lock(display_.mutex);
    if (!display_.written.empty()) break;
  }
  Halv3McuMessage answer;
  // This answer carries no request id and no serialized diagnostics message; the question is an
  // ordinary display message.
  answer.set_message_type(halv3::GET_IS_SURFACE_SHOWN_RESPONSE);
  answer.mutable_is_surface_shown_response()->set_is_surface_shown(true);
  Deliver(display_, answer);
  caller.join();
  EXPECT_TRUE(status.isOk());
  EXPECT_TRUE(shown);
  // Confirms that no diagnostics request went out on the render link beside the display question.
  EXPECT_TRUE(Sent().empty());
}

// ------------------------------------------------------------ registration

class RegistrationTest : public ::testing::Test {
 protected:
  // Points the property files at a private directory, so that the test sets the build type without
  // touching the machine's own. The process id keeps parallel runs apart. SetRoot returns the
  // earlier root, which the destructor needs.
  RegistrationTest()
      : root_(std::filesystem::temp_directory_path() /
              ("display_offload_diag_test_" + std::to_string(::getpid()))),
        old_root_(vek::pathroot::SetRoot(root_.string())) {
    // The directory has to exist before a property can be stored in it.
    std::filesystem::create_directories(root_ / "dev/__properties__");
  }
  // The old root is put back before the directory goes, so that nothing looks up properties in a
  // deleted tree.
  ~RegistrationTest() override {
    vek::pathroot::SetRoot(old_root_);
    std::filesystem::remove_all(root_);
  }
  // The extension set on a fresh service's Binder for this build type
  // (none: the property is not there).
  bool Registers(const char* build_type) {
    // Clears what an earlier call in the same test left behind. Without it, the case with no build
    // type would still read "user".
    std::filesystem::remove(root_ / "dev/__properties__/ro.build.type");
    if (build_type != nullptr) android::base::SetProperty("ro.build.type", build_type);
    // Declared before the service, so they are destroyed after it. Each call builds a new service,
    // because an extension set by one case must not be seen by the next.
    FakeTransport::State display, render;
    auto service = ndk::SharedRefBase::make<DisplayOffload>(
        std::make_unique<FakeTransport>(display), std::make_unique<FakeTransport>(render));
    ndk::SpAIBinder binder = service->asBinder();
    std::shared_ptr<DisplayOffloadDiagnostics> diagnostics = RegisterDiagnostics(service, binder);
    // Stays null when the Binder has no extension; the query itself succeeds in both cases.
    AIBinder* extension = nullptr;
    EXPECT_EQ(AIBinder_getExtension(binder.get(), &extension), STATUS_OK);
    const bool set = extension != nullptr;
    // The returned object and the extension have to agree: either both are there or neither is.
    EXPECT_EQ(set, diagnostics != nullptr);
    if (set) {
      EXPECT_EQ(extension, diagnostics->asBinder().get());
      // AIBinder_getExtension hands out a strong reference, which the caller has to give back.
      AIBinder_decStrong(extension);
    }
    // The extension refers to the service: undone so that both go.
    AIBinder_setExtension(binder.get(), nullptr);
    return set;
  }

  vek::android_log::ScopedCapture log_;
  // Declared before old_root_, whose initializer already uses the path.
  std::filesystem::path root_;
  std::string old_root_;
};

TEST_F(RegistrationTest, OnlyNonUserBuildsGetTheExtension) {
  EXPECT_FALSE(Registers("user"));
  EXPECT_FALSE(Registers(nullptr));
  // Has to come before the first build that registers, because the capture spans the whole test
  // and the line would stay in it.
  EXPECT_FALSE(log_.Contains("Register diagnostics HAL"));
  EXPECT_TRUE(Registers("userdebug"));
  EXPECT_TRUE(log_.Contains("Register diagnostics HAL"));
  EXPECT_TRUE(Registers("eng"));
}

// -------------------------------------------- interface and session objects

// Answers each request with what the test scripts, and keeps the requests.
struct ScriptedMcu {
  // Grows by one for each call, so back() is the latest request and the size tells whether
  // anything was sent.
  std::vector<diag_proto::Request> requests;
  // Until a test scripts something, each request gets an empty vector, which stands for no answer.
  std::function<std::vector<uint8_t>(const diag_proto::Request&)> answer =
      [](const diag_proto::Request&) { return std::vector<uint8_t>(); };

  // The script is looked up at each call, so a test can change `answer` after the objects were
  // built. The lambda holds a pointer to this struct, which therefore must outlive the objects and
  // stay where it is.
  hal::MessageSender Sender() {
    return [this](std::vector<uint8_t>& bytes) {
      diag_proto::Request request;
      // Checked for each request of each test, so an object that sends malformed bytes fails
      // wherever it does so.
      EXPECT_TRUE(request.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
      requests.push_back(request);
      return answer(request);
    };
  }
  // Serializes at once and keeps the bytes, so later changes to `response` have no effect until
  // Answer is called again. The same answer then goes to every request until it is replaced.
  void Answer(const diag_proto::Response& response) {
    const std::vector<uint8_t> bytes = Bytes(response);
    answer = [bytes](const diag_proto::Request&) { return bytes; };
  }
  // A successful common response carrying `renderer` as its renderer bytes.
  void AnswerRenderer(const google::protobuf::MessageLite& renderer,
                      diag_proto::Status status = diag_proto::STATUS_SUCCESS) {
    diag_proto::Response response;
    response.set_status(status);
    response.set_renderer_specific_message(renderer.SerializeAsString());
    Answer(response);
  }
};

// Takes plain numbers and casts them, so that a test can send values outside the enums, such as
// renderer type 6. The z order is negative to show that the sign survives, and without `box` the
// field is absent instead of zero.
diag_proto::Response SessionAnswer(int id, int renderer_type, int eligibility, bool box = false) {
  diag_proto::Response response;
  response.set_status(diag_proto::STATUS_SUCCESS);
  diag_proto::DiagnosticRenderSession* session = response.mutable_get_session_by_id();
  session->set_id(id);
  session->set_renderer_type(static_cast<diag_proto::RendererType>(renderer_type));
  session->set_eligibility(static_cast<diag_proto::Eligibility>(eligibility));
  session->set_z_order(-3);
  if (box) {
    // Four different numbers, so that swapped edges would show.
    session->mutable_bounding_box()->set_left(1);
    session->mutable_bounding_box()->set_top(2);
    session->mutable_bounding_box()->set_right(3);
    session->mutable_bounding_box()->set_bottom(4);
  }
  return response;
}

class DiagnosticsObjectsTest : public ::testing::Test {
 protected:
  DiagnosticsObjectsTest()
      : diagnostics_(
            ndk::SharedRefBase::make<hal::IDisplayOffloadDiagnosticsProto>(mcu_.Sender())) {}

  vek::android_log::ScopedCapture log_;
  // Declared before diagnostics_, whose initializer already asks it for a sender.
  ScriptedMcu mcu_;
  std::shared_ptr<hal::IDisplayOffloadDiagnosticsProto> diagnostics_;
};

// Each row is one answer. The wire numbers start at 1, with 0 and the first number past the end
// refused: renderer types 1 to 5 and eligibilities 1 to 3 are accepted. The snapshot is asked for
// id 11 and answered with 12, to tell the two apart.
TEST_F(DiagnosticsObjectsTest, SnapshotConvertsTheMcuNumbers) {
  struct Case {
    int renderer_type;
    int eligibility;
    bool ok;
    aidl_do::RendererType type;
  };
  const std::vector<Case> cases = {
      {1, 1, true, aidl_do::RendererType::OSTEL},
      {2, 2, true, aidl_do::RendererType::REMOVISTA},
      {3, 3, true, aidl_do::RendererType::TESTING},
      {4, 1, true, aidl_do::RendererType::UNSUPPORTED},
      {5, 1, true, aidl_do::RendererType::BRIGHTNESS},
      {0, 1, false, {}},
      {6, 1, false, {}},
      {1, 0, false, {}},
      {1, 4, false, {}},
  };
  for (const Case& c : cases) {
    mcu_.Answer(SessionAnswer(12, c.renderer_type, c.eligibility));
    std::shared_ptr<diag::IDiagnosticRenderSession> session;
    const ndk::ScopedAStatus status = diagnostics_->getRenderSessionById(11, &session);
    EXPECT_EQ(mcu_.requests.back().get_session_by_id(), 11);
    if (!c.ok) {
      EXPECT_EQ(status.getExceptionCode(), EX_ILLEGAL_STATE) << c.renderer_type << c.eligibility;
      // The pointer is new in each round, so null here means that a refused answer produced no
      // half-filled snapshot.
      EXPECT_EQ(session, nullptr);
      continue;
    }
    ASSERT_TRUE(status.isOk()) << c.renderer_type;
    aidl_do::RendererType type;
    int32_t id = 0, eligibility = -1, z_order = 0;
    EXPECT_TRUE(session->getRendererType(&type).isOk());
    EXPECT_EQ(type, c.type);
    session->getId(&id);
    EXPECT_EQ(id, 12);  // the answered id
    session->getEligibility(&eligibility);
    // The interface counts from 0: wire value 1 reads as 0 and 3 as 2.
    EXPECT_EQ(eligibility, c.eligibility - 1);
    session->getZOrder(&z_order);
    EXPECT_EQ(z_order, -3);
    // Starts out with a box, so that the check below shows the getter clearing it.
    std::optional<aidl_do::RectF> box = aidl_do::RectF{};
    EXPECT_TRUE(session->getBoundingBox(&box).isOk());
    EXPECT_FALSE(box.has_value());
  }
  mcu_.Answer(SessionAnswer(12, 1, 1, true));
  std::shared_ptr<diag::IDiagnosticRenderSession> session;
  ASSERT_TRUE(diagnostics_->getRenderSessionById(12, &session).isOk());
  std::optional<aidl_do::RectF> box;
  session->getBoundingBox(&box);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->left, 1);
  EXPECT_EQ(box->top, 2);
  EXPECT_EQ(box->right, 3);
  EXPECT_EQ(box->bottom, 4);
}

// The same pointer is passed to each of the failing calls and has to stay null.
TEST_F(DiagnosticsObjectsTest, FailedAnswersGiveIllegalState) {
  std::shared_ptr<diag::IDiagnosticRenderSession> session;
  // No answer; an answer that does not parse; MCU status 2; a success with
  // the wrong case.
  EXPECT_EQ(diagnostics_->getRenderSessionById(1, &session).getExceptionCode(), EX_ILLEGAL_STATE);
  // The byte 0xFF announces a further byte of a varint that never comes, so the parser stops
  // inside the first tag.
  mcu_.answer = [](const diag_proto::Request&) { return std::vector<uint8_t>{0xFF}; };
  EXPECT_EQ(diagnostics_->getRenderSessionById(1, &session).getExceptionCode(), EX_ILLEGAL_STATE);
  // A complete session, so that the status alone is what makes the call fail.
  diag_proto::Response no_session = SessionAnswer(1, 1, 1);
  no_session.set_status(diag_proto::STATUS_NO_SESSION);
  mcu_.Answer(no_session);
  EXPECT_EQ(diagnostics_->getRenderSessionById(1, &session).getExceptionCode(), EX_ILLEGAL_STATE);
  EXPECT_EQ(session, nullptr);
  mcu_.Answer(SelectedSessions({1}));
  EXPECT_EQ(diagnostics_->getRenderSessionById(1, &session).getExceptionCode(), EX_ILLEGAL_STATE);
  std::vector<int32_t> ids = {5};
  // The same mismatch the other way round, a session where a list is expected. The ids given by
  // the caller stay as they were.
  mcu_.Answer(SessionAnswer(1, 1, 1));
  EXPECT_EQ(diagnostics_->getSelectedSessionIds(&ids).getExceptionCode(), EX_ILLEGAL_STATE);
  EXPECT_EQ(ids, std::vector<int32_t>{5});
  bool shown = true;
  // This object has nothing but the diagnostics sender, and the question belongs to the display
  // link. The exchange test above gets its answer from the class that also has the service.
  EXPECT_EQ(diagnostics_->isSurfaceShown(&shown).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
}

// The renderer number in the answer picks the member of the union: 1, 2 and 3 have an object each.
TEST_F(DiagnosticsObjectsTest, ConcreteSessionOfEachRendererKind) {
  using Tag = diag::ConcreteRenderSession::Tag;
  const std::vector<std::pair<int, Tag>> kinds = {
      {1, Tag::ostelSession}, {2, Tag::removistaSession}, {3, Tag::testingSession}};
  for (const auto& [type, tag] : kinds) {
    mcu_.Answer(SessionAnswer(30, type, 1));
    std::optional<diag::ConcreteRenderSession> concrete;
    ASSERT_TRUE(diagnostics_->getConcreteRenderSessionById(7, &concrete).isOk());
    ASSERT_TRUE(concrete.has_value());
    EXPECT_EQ(concrete->getTag(), tag);
  }
  // The renderer object asks for the requested id, not the answered one.
  mcu_.Answer(SessionAnswer(30, 3, 1));
  std::optional<diag::ConcreteRenderSession> concrete;
  ASSERT_TRUE(diagnostics_->getConcreteRenderSessionById(7, &concrete).isOk());
  bool echoed = false;
  // Any call would do: it is made for the request it sends, whose session id is checked next. The
  // scripted answer still holds id 30.
  concrete->get<Tag::testingSession>()->hasIncomingMessageQueue(&echoed);
  EXPECT_EQ(mcu_.requests.back().renderer_specific_message().session_id(), 7);

  // Brightness: a snapshot, but no renderer object.
  mcu_.Answer(SessionAnswer(8, 5, 1));
  std::optional<diag::ConcreteRenderSession> none;
  // A well-formed answer of a kind without an object is an illegal argument, whereas a missing
  // session further down is an illegal state.
  EXPECT_EQ(diagnostics_->getConcreteRenderSessionById(8, &none).getExceptionCode(),
            EX_ILLEGAL_ARGUMENT);
  // The log shows the interface's number, one less than the 5 on the wire.
  EXPECT_TRUE(log_.Contains("Unknown renderer type 4"));
  EXPECT_FALSE(none.has_value());
  // Success with no session in it, as the empty list sets no case.
  mcu_.Answer(SelectedSessions({}));
  EXPECT_EQ(diagnostics_->getConcreteRenderSessionById(8, &none).getExceptionCode(),
            EX_ILLEGAL_STATE);
}

TEST_F(DiagnosticsObjectsTest, InjectedEventsAndFailures) {
  // Commands need no case in the answer, the status alone decides.
  diag_proto::Response ok;
  ok.set_status(diag_proto::STATUS_SUCCESS);
  mcu_.Answer(ok);
  using Event = diag::IDisplayOffloadDiagnostics::AmbientTransitionEventType;
  // Pairs of interface value and wire value. The wire is one higher, 0 becoming 1, and an unknown
  // value such as 7 is sent as 0 instead of being refused.
  const std::vector<std::pair<int, int>> events = {{0, 1}, {1, 2}, {7, 0}};
  for (const auto& [value, sent] : events) {
    EXPECT_TRUE(diagnostics_->injectAmbientTransitionEvent(static_cast<Event>(value)).isOk());
    EXPECT_EQ(mcu_.requests.back().inner_case(), diag_proto::Request::kInjectAmbientTransition);
    EXPECT_EQ(mcu_.requests.back().inject_ambient_transition(), sent) << value;
  }
  EXPECT_TRUE(diagnostics_->injectOnFailure(4, 9, "boom").isOk());
  const diag_proto::OnFailureParams& params = mcu_.requests.back().inject_on_failure();
  EXPECT_EQ(params.id(), 4);
  EXPECT_EQ(params.reason(), 9);
  EXPECT_EQ(params.message_string(), "boom");
  diag_proto::Response invalid;
  invalid.set_status(diag_proto::STATUS_INVALID_REQUEST);
  mcu_.Answer(invalid);
  EXPECT_EQ(diagnostics_->injectOnFailure(4, 9, "boom").getExceptionCode(), EX_ILLEGAL_STATE);
}

namespace ostel = diag_proto::ostel;
namespace removista = diag_proto::removista;
namespace testing_proto = diag_proto::testing;

// Each answer stays scripted until the next one replaces it, and several checks depend on that by
// calling a method while another method's answer is still in place.
TEST_F(DiagnosticsObjectsTest, OstelSession) {
  auto session = ndk::SharedRefBase::make<hal::DiagnosticOstelRenderSession>(5, mcu_.Sender());
  // The request travels wrapped for session 5.
  ostel::Response attribute;
  attribute.mutable_get_attribute()->set_value("red");
  mcu_.AnswerRenderer(attribute);
  std::string value;
  ASSERT_TRUE(session->getAttribute("main", "hand", "color", &value).isOk());
  EXPECT_EQ(value, "red");
  // Two layers are unpacked: the common request names the session and carries bytes, which are
  // then parsed as the Ostel request.
  ASSERT_EQ(mcu_.requests.back().inner_case(), diag_proto::Request::kRendererSpecificMessage);
  EXPECT_EQ(mcu_.requests.back().renderer_specific_message().session_id(), 5);
  ostel::Request sent;
  ASSERT_TRUE(sent.ParseFromString(mcu_.requests.back().renderer_specific_message().payload()));
  EXPECT_EQ(sent.get_attribute().view_path(), "main");
  EXPECT_EQ(sent.get_attribute().element_id(), "hand");
  EXPECT_EQ(sent.get_attribute().attribute_name(), "color");

  // A reading call needs its own case; a setting call any.
  ostel::Response other;
  other.mutable_set_attribute();
  mcu_.AnswerRenderer(other);
  // Marks the result, so that a failed call which wrote to it would be noticed.
  value = "kept";
  EXPECT_EQ(session->getAttribute("a", "b", "c", &value).getExceptionCode(), EX_ILLEGAL_STATE);
  EXPECT_EQ(value, "kept");
  // Both setters succeed on the one set_attribute answer, although only the second asked for it.
  EXPECT_TRUE(session->setDebugTimeDirect(123).isOk());
  EXPECT_TRUE(session->setAttribute("a", "b", "c", "d").isOk());
  // The same renderer bytes under a failed status: a setter overlooks the case but not the status.
  mcu_.AnswerRenderer(other, diag_proto::STATUS_NO_SESSION);
  EXPECT_EQ(session->setDebugTimeDirect(1).getExceptionCode(), EX_ILLEGAL_STATE);

  ostel::Response cache;
  ostel::CacheItem* item = cache.mutable_get_cache_info()->add_items();
  item->set_index(2);
  // The wire hash is unsigned and the interface's is signed, with the bits kept: 4294967294 reads
  // as -2.
  item->set_path_hash(0xFFFFFFFEu);
  item->set_format(3);
  item->set_size(4096);
  // A second item shows that all of them are converted, in order, and not just the first.
  cache.mutable_get_cache_info()->add_items()->set_index(3);
  mcu_.AnswerRenderer(cache);
  std::vector<diag::CacheItem> items;
  ASSERT_TRUE(session->getCacheInfo(&items).isOk());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].index, 2);
  EXPECT_EQ(items[0].pathHash, -2);
  EXPECT_EQ(items[0].format, 3);
  EXPECT_EQ(items[0].size, 4096);
  EXPECT_EQ(items[1].index, 3);

  ostel::Response state;
  // 0x102 is 258, of which the low byte remains, 2. A larger number is cut down, not refused.
  state.mutable_get_offload_state()->set_state(0x102);
  mcu_.AnswerRenderer(state);
  diag::OffloadState offload{};
  ASSERT_TRUE(session->getOffloadState(&offload).isOk());
  EXPECT_EQ(static_cast<int>(offload), 2);

  ostel::Response count;
  count.set_count_resources_by_hash(6);
  mcu_.AnswerRenderer(count);
  int32_t found = 0;
  ASSERT_TRUE(session->countResourcesByHash(-1, &found).isOk());
  EXPECT_EQ(found, 6);
  // fixed32 (field 6, wire type 5): the hash's 32 bits.
  EXPECT_EQ(Hex(mcu_.requests.back().renderer_specific_message().payload()), "35ffffffff");

  ostel::Response time;
  // A negative time, to show that the sign passes through.
  time.set_get_debug_time(-5);
  mcu_.AnswerRenderer(time);
  int64_t debug_time = 0;
  ASSERT_TRUE(session->getDebugTime(&debug_time).isOk());
  EXPECT_EQ(debug_time, -5);
  bool ready = true;
  // The debug time is still the scripted answer, so this reading call misses its own case.
  EXPECT_EQ(session->isReadyToRender(&ready).getExceptionCode(), EX_ILLEGAL_STATE);
}

TEST_F(DiagnosticsObjectsTest, RemovistaSession) {
  auto session = ndk::SharedRefBase::make<hal::DiagnosticRemovistaRenderSession>(6, mcu_.Sender());
  using Visibility = diag::IDiagnosticRemovistaRenderSession::Visibility;
  // Pairs of wire value and interface value. 2 and 3 stay as they are and an unknown 7 becomes 0
  // with ok, unlike the ambient state of the testing session, which refuses unknown numbers.
  for (const auto& [mcu, expected] : std::vector<std::pair<int, int>>{{2, 2}, {3, 3}, {7, 0}}) {
    removista::Response response;
    response.set_get_component_visibility(static_cast<removista::Visibility>(mcu));
    mcu_.AnswerRenderer(response);
    Visibility visibility{};
    ASSERT_TRUE(session->getComponentVisibility(12, &visibility).isOk());
    EXPECT_EQ(static_cast<int>(visibility), expected) << mcu;
  }
  // Another case gives the default value with ok.
  removista::Response other;
  other.set_get_named_float(2.5f);
  mcu_.AnswerRenderer(other);
  // Not 0, so that the default written by the call can be told from a result left alone. An Ostel
  // getter would fail on such an answer.
  int32_t named = 9;
  ASSERT_TRUE(session->getNamedInt("steps", &named).isOk());
  EXPECT_EQ(named, 0);
  float number = 0;
  ASSERT_TRUE(session->getNamedFloat("steps", &number).isOk());
  // 2.5 is exact in binary, so plain equality is enough.
  EXPECT_EQ(number, 2.5f);
  removista::Request sent;
  ASSERT_TRUE(sent.ParseFromString(mcu_.requests.back().renderer_specific_message().payload()));
  EXPECT_EQ(sent.get_named_float(), "steps");

  // Does not fit in 32 bits, so a value cut short on the way would show. The float answer is still
  // scripted, which the setter accepts.
  EXPECT_TRUE(session->setNamedLong("n", 1LL << 40).isOk());
  ASSERT_TRUE(sent.ParseFromString(mcu_.requests.back().renderer_specific_message().payload()));
  EXPECT_EQ(sent.set_named_long().value(), 1LL << 40);
  // Renderer bytes that do not parse, no answer, or a failed status.
  diag_proto::Response broken;
  broken.set_status(diag_proto::STATUS_SUCCESS);
  // The common response parses and reports success; the failure lies one layer down, in a tag that
  // breaks off after its first byte.
  broken.set_renderer_specific_message(std::string("\xFF", 1));
  mcu_.Answer(broken);
  std::string text = "kept";
  EXPECT_EQ(session->getTextLayoutText(1, &text).getExceptionCode(), EX_ILLEGAL_STATE);
  mcu_.answer = [](const diag_proto::Request&) { return std::vector<uint8_t>(); };
  EXPECT_EQ(session->getNamedString("x", &text).getExceptionCode(), EX_ILLEGAL_STATE);
  EXPECT_EQ(text, "kept");
}

TEST_F(DiagnosticsObjectsTest, TestingSession) {
  auto session = ndk::SharedRefBase::make<hal::DiagnosticTestingRenderSession>(7, mcu_.Sender());
  using Ambient = diag::IDiagnosticTestingRenderSession::AmbientStateType;
  struct Case {
    int mcu;
    bool ok;
    int result;
  };
  // Wire values 1 and 2 become 0 and 1. The numbers on either side, 0 and 3, are errors and have
  // no default.
  for (const Case& c :
       std::vector<Case>{{1, true, 0}, {2, true, 1}, {0, false, 0}, {3, false, 0}}) {
    testing_proto::Response response;
    response.set_get_ambient_state(static_cast<testing_proto::AmbientState>(c.mcu));
    mcu_.AnswerRenderer(response);
    // Starts at 9, which is none of the expected results, so a call that reported ok without
    // storing a state would fail the check.
    Ambient state = static_cast<Ambient>(9);
    const ndk::ScopedAStatus status = session->getAmbientState(&state);
    EXPECT_EQ(status.isOk(), c.ok) << c.mcu;
    if (c.ok) {
      EXPECT_EQ(static_cast<int>(state), c.result) << c.mcu;
    }
  }
  testing_proto::Response wrong_case;
  // Serves three calls: the ambient state fails on it, the queue question finds its own case, and
  // the sender question reads another case as false with ok.
  wrong_case.set_has_incoming_message_queue(true);
  mcu_.AnswerRenderer(wrong_case);
  Ambient state{};
  EXPECT_EQ(session->getAmbientState(&state).getExceptionCode(), EX_ILLEGAL_STATE);
  bool flag = false;
  ASSERT_TRUE(session->hasIncomingMessageQueue(&flag).isOk());
  EXPECT_TRUE(flag);
  ASSERT_TRUE(session->hasOutgoingMessageSender(&flag).isOk());
  EXPECT_FALSE(flag);  // another case

  // A popped message with an empty payload has none.
  testing_proto::Response popped;
  popped.mutable_pop_incoming_message_from_queue()->set_header("hd");
  mcu_.AnswerRenderer(popped);
  aidl_do::RenderSessionMessage message;
  ASSERT_TRUE(session->popIncomingMessageFromQueue(&message).isOk());
  EXPECT_EQ(message.header, (std::vector<uint8_t>{'h', 'd'}));
  EXPECT_FALSE(message.payload.has_value());
  // Changes the message that was scripted above, which takes effect only with the next
  // AnswerRenderer because the earlier one kept its own bytes.
  popped.mutable_pop_incoming_message_from_queue()->set_payload("pl");
  mcu_.AnswerRenderer(popped);
  ASSERT_TRUE(session->popIncomingMessageFromQueue(&message).isOk());
  ASSERT_TRUE(message.payload.has_value());
  EXPECT_EQ(message.payload->get<aidl_do::RenderSessionMessage::Payload::Tag::data>(),
            (std::vector<uint8_t>{'p', 'l'}));

  // Shared memory is refused before anything is sent; no payload sends the
  // header alone.
  const size_t before = mcu_.requests.size();
  aidl_do::RenderSessionMessage outgoing;
  outgoing.header = {1, 2};
  outgoing.payload = aidl_do::RenderSessionMessage::Payload::make<
      aidl_do::RenderSessionMessage::Payload::Tag::sharedMemory>();
  EXPECT_EQ(session->sendOutgoingMessage(outgoing).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  // An unchanged count shows that the refusal came before the sender was called.
  EXPECT_EQ(mcu_.requests.size(), before);
  outgoing.payload.reset();
  // The popped message is still the scripted answer, so sending also accepts a case that is not
  // its own.
  EXPECT_TRUE(session->sendOutgoingMessage(outgoing).isOk());
  testing_proto::Request sent;
  ASSERT_TRUE(sent.ParseFromString(mcu_.requests.back().renderer_specific_message().payload()));
  // The header is raw bytes, not text, so the expected string is given with its length.
  EXPECT_EQ(sent.send_outgoing_message().header(), std::string("\x01\x02", 2));
  EXPECT_TRUE(sent.send_outgoing_message().payload().empty());

  mcu_.answer = [](const diag_proto::Request&) { return std::vector<uint8_t>(); };
  EXPECT_EQ(session->echoIncomingMessage().getExceptionCode(), EX_ILLEGAL_STATE);
}

// ------------------------------------------------------------ message set

TEST(DiagnosticsMessagesTest, WireFormat) {
  // Compares exact bytes, because serializing and parsing with the same definitions would still
  // agree if a field number changed.
  diag_proto::Request request;
  request.mutable_get_selected_session_ids();
  // 22 is field 4 with a length (4 * 8 + 2), and 00 says that the message inside is empty. It is
  // written even so, as it tells which request this is.
  EXPECT_EQ(Hex(request.SerializeAsString()), "2200");
  // Replaces the case set above, as both belong to one oneof. Id 0 still goes on the wire, since a
  // chosen case is written even with a zero value.
  request.set_get_session_by_id(0);
  EXPECT_EQ(Hex(request.SerializeAsString()), "0800");

  diag_proto::SelectedSessionList list;
  list.add_session_ids(1);
  list.add_session_ids(2);
  // One tag, the length 2 and then both ids.
  EXPECT_EQ(Hex(list.SerializeAsString()), "0a020102");  // packed
  halv3::SetSelectedRenderSessionsParams params;
  params.add_session_id(1);
  params.add_session_id(2);
  // Here the tag 08 is repeated in front of each id. The MCU link uses the other form of a
  // repeated field, so the two lists are not interchangeable.
  EXPECT_EQ(Hex(params.SerializeAsString()), "08010802");  // unpacked

  diag_proto::Response empty;
  // No bytes at all are a valid message, so parsing alone cannot tell a missing answer. What gives
  // it away is the status, which is unset and so not a success.
  ASSERT_TRUE(empty.ParseFromArray(nullptr, 0));
  EXPECT_EQ(empty.status(), diag_proto::STATUS_UNSET);
  EXPECT_EQ(empty.inner_case(), diag_proto::Response::INNER_NOT_SET);
  // Renderer bytes absent from a response: an empty renderer response.
  ostel::Response renderer;
  // The same holds one layer down: the parse succeeds without a case, which is why the Ostel
  // getters have to check for theirs.
  EXPECT_TRUE(renderer.ParseFromString(empty.renderer_specific_message()));
  EXPECT_EQ(renderer.inner_case(), ostel::Response::INNER_NOT_SET);
}

}  // namespace
}  // namespace vendor::norvale_hathwick::displayoffload3
