// The Ostel renderer's diagnostics through the manager's dispatcher, over a
// running engine of the firmware configuration, as the application
// processor's protobuf writes the requests and reads the answers.

#include "display_offload/render_session_manager/ostel/ostel_render_session_diagnostics.h"

#include <string>
#include <vector>

#include "cache/cache.h"
#include "display_offload/render_session_manager/render_session_manager.h"
#include "display_offload/render_session_manager/testing_render_session.h"
#include "glue/glue.h"
#include "gtest/gtest.h"
#include "ostel_diagnostics.pb.h"
#include "prulilib/prulilib.h"
#include "pw_allocator/first_fit.h"
#include "pw_log/host_sink.h"
#include "render_session_diagnostics.pb.h"
#include "vek/graphics/tivro/vek_ostel_context.h"

namespace display_offload::render_session_manager::ostel::diagnostics {
namespace {

namespace diag = ::com::norvale::display_offload::diagnostics;
namespace odiag = ::com::norvale::display_offload::diagnostics::ostel;
using render_session_manager::diagnostics::RenderSessionManagerDiagnostics;

// OstelRenderSessionFactory makes no session without a message sender, so the fixture supplies
// this one. Both buffers arrive by value and end with the call; nothing is kept.
class NullSender final : public platform::MessageSender {
 public:
  void sendMessage(OwnedBuffer, size_t, OwnedBuffer, size_t) override {}
};

class ContextFactory final : public OstelContextFactory {
 public:
  explicit ContextFactory(pw::Allocator& allocator) : allocator_(allocator) {}
  Owned<OstelContext> createContext(OstelRenderSession* session) override {
    // The context is made as the derived type, then released and wrapped again as the base type.
    // The new deleter must name the same allocator, or the memory would go back to a heap it did
    // not come from.
    Owned<vek::graphics::VEKOstelContext> context = New<vek::graphics::VEKOstelContext>(
        allocator_, session, vek::graphics::TivroRendererAllocators{}, nullptr, nullptr);
    return Owned<OstelContext>(context.release(), AllocatorDeleter{&allocator_});
  }

 private:
  pw::Allocator& allocator_;
};

// NotFound already at index 0 means an empty widget list, which the renderer description treats as
// no widgets and not as a failure.
pw::Status NoWidgets(int, char*, int) { return pw::Status::NotFound(); }

class OstelDiagnosticsTest : public ::testing::Test {
 protected:
  // The Ostel session is requested through the manager and not from the factory directly, because
  // the dispatcher under test looks sessions up in that manager by id. Id 5 is therefore also the
  // default id in Ask(). The Testing factory is registered for the last test, which needs a
  // session of another type.
  void SetUp() override {
    ASSERT_TRUE(manager_.addRenderSessionFactory(factory_).ok());
    ASSERT_TRUE(manager_.addRenderSessionFactory(testing_).ok());
    RenderSessionParams params;
    params.renderer_type = RendererType::kOstel;
    params.id = 5;
    params.bounds = {0, 0, 480, 480};
    Owned<NullSender> sender = New<NullSender>(allocator_);
    params.message_sender =
        Owned<platform::MessageSender>(sender.release(), AllocatorDeleter{&allocator_});
    std::shared_ptr<RenderSession> made = manager_.requestRenderSession(std::move(params)).session;
    ASSERT_NE(made, nullptr);
    // The static cast relies on the renderer type asked for above: the manager picks the factory
    // by it, and kOstel belongs to factory_. The glue check then proves that the engine runs,
    // though the fixture never calls start() itself.
    session_ = std::static_pointer_cast<OstelRenderSession>(made);
    ASSERT_NE(session_->glue(), nullptr);
  }
  // GoogleTest runs this even when an assertion in SetUp failed, so session_ may still be null.
  // The glue is checked too, because destroy() is meant for a session whose engine still exists.
  void TearDown() override {
    if (session_ != nullptr && session_->glue() != nullptr) session_->destroy();
    session_.reset();
  }

  // The common Response to the Ostel request `payload` for session `id`,
  // with the Ostel Response it carries in `inner`.
  diag::Response Ask(const std::string& payload, odiag::Response* inner = nullptr, int id = 5) {
    // Two layers are packed here: the Ostel request travels as opaque bytes inside the common
    // request, next to the id that selects the session. The payload is taken as raw bytes so that
    // tests can also send malformed ones.
    diag::Request request;
    request.mutable_renderer_specific_message()->set_session_id(id);
    request.mutable_renderer_specific_message()->set_payload(payload);
    const std::string wire = request.SerializeAsString();
    pw::Result<OwnedBuffer> answer =
        diagnostics_.handleDiagnosticMessage(pw::as_bytes(pw::span(wire.data(), wire.size())));
    EXPECT_TRUE(answer.ok());
    diag::Response response;
    if (answer.ok()) {
      EXPECT_TRUE(response.ParseFromArray(answer->data(), static_cast<int>(answer->size())));
    }
    // Parsing clears `inner` first, so a test can use one object for several requests without
    // seeing an earlier answer. An empty inner message parses well and leaves no field set.
    if (inner != nullptr) {
      EXPECT_TRUE(inner->ParseFromString(response.renderer_specific_message()));
    }
    return response;
  }
  diag::Response Ask(const odiag::Request& request, odiag::Response* inner = nullptr) {
    return Ask(request.SerializeAsString(), inner);
  }

  // Members are built in this order and destroyed in reverse. The heap must stay ahead of the
  // allocator, and the allocator ahead of whatever takes memory from it, so that each outlives its
  // users.
  std::vector<std::byte> heap_ = std::vector<std::byte>(8 * 1024 * 1024);
  pw::allocator::FirstFitAllocator allocator_{pw::ByteSpan(heap_.data(), heap_.size())};
  ContextFactory contexts_{allocator_};
  OstelRenderSessionFactory factory_{allocator_, contexts_, NoWidgets};
  testing::TestingRenderSessionFactory testing_{allocator_};
  RenderSessionManager manager_;
  std::shared_ptr<OstelRenderSession> session_;
  DiagnosticOstelRenderSession handler_{allocator_};
  // Only kOstel has a handler. A null entry stands for a renderer type without diagnostics of its
  // own.
  RenderSessionManagerDiagnostics diagnostics_{
      allocator_,
      manager_,
      {RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kTesting, nullptr},
       RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kOstel, &handler_},
       RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kRemote, nullptr},
       RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kRemote, nullptr}}};
};

TEST_F(OstelDiagnosticsTest, DebugTimeIsSetAndReadBack) {
  odiag::Request set;
  // The value does not fit in 32 bits (the largest there is 4294967295), so a time cut short
  // anywhere on the way in or out would fail the comparison below.
  set.set_set_debug_time_direct(123456789012);
  odiag::Response inner;
  ASSERT_EQ(Ask(set, &inner).status(), diag::STATUS_SUCCESS);
  EXPECT_EQ(inner.inner_case(), odiag::Response::kSetDebugTimeDirect);
  odiag::Request get;
  get.mutable_get_debug_time();
  ASSERT_EQ(Ask(get, &inner).status(), diag::STATUS_SUCCESS);
  EXPECT_EQ(inner.get_debug_time(), 123456789012);
  // A debug time of the wrong wire type is no answer.
  EXPECT_EQ(Ask(std::string("\x0d\x01\x02\x03\x04", 5)).status(), diag::STATUS_INVALID_REQUEST);
}

TEST_F(OstelDiagnosticsTest, EngineStateNeedsTheEnginesCallbacks) {
  odiag::Request state;
  state.mutable_get_offload_state();
  odiag::Request ready;
  ready.mutable_is_ready_to_render();
  odiag::Response inner;
  // A started engine has both.
  ASSERT_NE(glueGetOffloadGetStateCallback(session_->glue()), nullptr);
  ASSERT_EQ(Ask(state, &inner).status(), diag::STATUS_SUCCESS);
  EXPECT_EQ(inner.get_offload_state().state(), session_->getOffloadState());
  ASSERT_NE(glueGetOffloadRenderStatusCallback(session_->glue()), nullptr);
  ASSERT_EQ(Ask(ready, &inner).status(), diag::STATUS_SUCCESS);
  EXPECT_EQ(inner.is_ready_to_render().ready(), *session_->isReadyToRender());
  // The callbacks are taken away only after both requests have succeeded, since nothing puts them
  // back on this engine. With them gone the same two requests must change from success to status
  // 3, which ties the refusal to the missing callback.
  glueSetOffloadGetStateCallback(session_->glue(), nullptr);
  glueSetOffloadRenderStatusCallback(session_->glue(), nullptr);
  EXPECT_EQ(Ask(state).status(), diag::STATUS_INVALID_REQUEST);
  EXPECT_EQ(Ask(ready).status(), diag::STATUS_INVALID_REQUEST);
}

// A refused access and a missing field give the same status, so only the log text tells which path
// the handler took. The request is first complete, then sent again without its element id.
TEST_F(OstelDiagnosticsTest, AttributeAccessIsRefusedOnThisFirmware) {
  pw::log_host::ScopedCapture log;
  odiag::Request get;
  get.mutable_get_attribute()->set_view_path("/face");
  get.mutable_get_attribute()->set_element_id("hand");
  get.mutable_get_attribute()->set_attribute_name("angle");
  EXPECT_EQ(Ask(get).status(), diag::STATUS_INVALID_REQUEST);
  EXPECT_TRUE(
      log.Contains("DiagnosticOstelRenderSession::handleGetAttribute Failed to get attribute."));
  get.mutable_get_attribute()->clear_element_id();
  EXPECT_EQ(Ask(get).status(), diag::STATUS_INVALID_REQUEST);
  EXPECT_TRUE(log.Contains(
      "DiagnosticOstelRenderSession::handleGetAttribute Missing fields in GetAttribute request."));

  odiag::Request set;
  set.mutable_set_attribute()->set_view_path("/face");
  set.mutable_set_attribute()->set_element_id("hand");
  set.mutable_set_attribute()->set_attribute_name("angle");
  set.mutable_set_attribute()->set_value("90");
  EXPECT_EQ(Ask(set).status(), diag::STATUS_INVALID_REQUEST);
  EXPECT_TRUE(
      log.Contains("DiagnosticOstelRenderSession::handleSetAttribute Failed to set attribute."));
}

TEST_F(OstelDiagnosticsTest, CacheFilesInUseAreCountedAndListed) {
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(session_->glue()));
  ASSERT_NE(cache, nullptr);
  const char kPath[] = "/assets/dial.png";
  cachefile* file = create_cache_entry(cache, kPath);
  ASSERT_NE(file, nullptr);
  // The hash is taken over the path without its terminator: sizeof(kPath) is 17, the hashed length
  // 16. Counting the terminator would give a hash that matches no cache entry.
  const uint32_t hash = pruli_hash(kPath, static_cast<int>(sizeof(kPath) - 1));

  odiag::Request count;
  count.set_count_resources_by_hash(hash);
  odiag::Response inner;
  ASSERT_EQ(Ask(count, &inner).status(), diag::STATUS_SUCCESS);
  EXPECT_EQ(inner.count_resources_by_hash(), 1);
  // A neighbouring hash has no file, and the answer is still a success with count 0: finding
  // nothing is not a failed step.
  count.set_count_resources_by_hash(hash + 1);
  ASSERT_EQ(Ask(count, &inner).status(), diag::STATUS_SUCCESS);
  EXPECT_EQ(inner.count_resources_by_hash(), 0);

  odiag::Request list;
  list.mutable_get_cache_info();
  ASSERT_EQ(Ask(list, &inner).status(), diag::STATUS_SUCCESS);
  ASSERT_EQ(inner.get_cache_info().items_size(), 1);
  EXPECT_EQ(inner.get_cache_info().items(0).path_hash(), hash);
  EXPECT_GE(inner.get_cache_info().items(0).index(), 1);
  EXPECT_EQ(inner.get_cache_info().items(0).format(), get_cache_format(file));

  // A file no longer in use is neither counted nor listed.
  ASSERT_EQ(set_cache_file_used(file, 0), 0);
  // The entry itself still exists; only its used mark was cleared. The same hash that counted 1
  // before must now count 0, and the list must be empty, so both requests have to apply the same
  // filter.
  count.set_count_resources_by_hash(hash);
  ASSERT_EQ(Ask(count, &inner).status(), diag::STATUS_SUCCESS);
  EXPECT_EQ(inner.count_resources_by_hash(), 0);
  ASSERT_EQ(Ask(list, &inner).status(), diag::STATUS_SUCCESS);
  EXPECT_EQ(inner.get_cache_info().items_size(), 0);
}

TEST_F(OstelDiagnosticsTest, UnknownOrEmptyRequestsAndOtherSessionsAreNotAnswered) {
  EXPECT_EQ(Ask(std::string()).status(), diag::STATUS_INVALID_REQUEST);
  EXPECT_EQ(Ask(std::string("\x4a\x00", 2)).status(), diag::STATUS_INVALID_REQUEST);  // field 9
  // The handler answers Ostel sessions only.
  RenderSessionParams params;
  params.renderer_type = RendererType::kTesting;
  params.id = 6;
  std::shared_ptr<RenderSession> testing = manager_.requestRenderSession(std::move(params)).session;
  ASSERT_NE(testing, nullptr);
  const std::string get_time("\x12\x00", 2);
  // The handler is called directly, because the dispatcher has no handler for kTesting and would
  // not reach this one. The request is a valid read of the debug time, so the refusal can only
  // come from the session's type. It arrives as a Response with a status, inside a result that is
  // itself ok.
  pw::Result<OwnedBuffer> answer = handler_.handleDiagnosticMessage(
      *testing, pw::as_bytes(pw::span(get_time.data(), get_time.size())));
  ASSERT_TRUE(answer.ok());
  diag::Response response;
  ASSERT_TRUE(response.ParseFromArray(answer->data(), static_cast<int>(answer->size())));
  EXPECT_EQ(response.status(), diag::STATUS_INVALID_REQUEST);
}

}  // namespace
}  // namespace display_offload::render_session_manager::ostel::diagnostics
