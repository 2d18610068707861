// The display-offload interfaces between two processes: a service process
// registered under "<descriptor>/default" and this process as its client.

#include <aidl/vendor/norvale/diagnostic_display_offload/IDisplayOffloadDiagnostics.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionFailure.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionRequestCallback.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "test_display_offload.h"
#include "test_util.h"

namespace {

using namespace displayoffload3_test;
using vek::binder_ndk::testing::ChildProcess;

class RequestCallback : public d3::BnRenderSessionRequestCallback {
 public:
  ndk::ScopedAStatus onOpened(const d3::RenderSessionProperties&,
                              const std::shared_ptr<d3::IRenderSession>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onOpenFailed(const std::string& text, bool retriable) override {
    std::lock_guard lock(mutex);
    message = text;
    flag = retriable;
    answered = true;
    cv.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool answered = false;
  std::string message;
  bool flag = false;
};

class Failure : public d3::BnRenderSessionFailure {
 public:
  ndk::ScopedAStatus onFailed(const std::string&) override { return ndk::ScopedAStatus::ok(); }
};

TEST(DisplayOffloadCrossProcessTest, SameCallsAcrossTwoProcesses) {
  vek::binder_ndk::testing::TestRoot();
  ABinderProcess_startThreadPool();  // callbacks arrive on this process's pool
  ChildProcess server({DISPLAY_OFFLOAD_TEST_SERVER});
  std::string name = std::string(d3::IDisplayOffload::descriptor) + "/default";
  ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
  ASSERT_NE(binder.get(), nullptr);
  EXPECT_TRUE(AIBinder_isRemote(binder.get()));
  std::shared_ptr<d3::IDisplayOffload> service = d3::IDisplayOffload::fromBinder(binder);
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(service->isRemote());

  std::string hash;
  int32_t version = 0;
  ASSERT_TRUE(service->getInterfaceHash(&hash).isOk());
  ASSERT_TRUE(service->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(hash, "c3b06c14a9bc9745b1f44956b116b6ba72a87d7b");
  EXPECT_EQ(version, 1);

  d3::IDisplayOffload::RenderSessionParams params;
  params.rendererType = d3::RendererType::OSTEL;
  params.reserved = 7;
  params.sessionId = 42;
  params.zOrder = 2;
  params.boundingBox = {480.0f, 0.0f, 480.0f, 0.0f};
  params.failureListener = ndk::SharedRefBase::make<Failure>();
  params.prohibitedBindings = std::vector<std::optional<std::string>>{"x", std::nullopt};
  auto callback = ndk::SharedRefBase::make<RequestCallback>();
  ASSERT_TRUE(service->requestRenderSession(params, callback).isOk());
  {
    std::unique_lock lock(callback->mutex);
    callback->cv.wait(lock, [&] { return callback->answered; });
  }
  EXPECT_EQ(callback->message, Describe(params));
  EXPECT_EQ(callback->message, "1 7 42 2 480,0,480,0 binder null - [x;-;]");
  EXPECT_TRUE(callback->flag);

  // The diagnostics interface is the service binder's extension.
  ndk::SpAIBinder extension;
  ASSERT_EQ(AIBinder_getExtension(binder.get(), extension.getR()), STATUS_OK);
  namespace diag = ::aidl::vendor::norvale::diagnostic_display_offload;
  std::shared_ptr<diag::IDisplayOffloadDiagnostics> diagnostics =
      diag::IDisplayOffloadDiagnostics::fromBinder(extension);
  ASSERT_NE(diagnostics, nullptr);
  std::vector<int32_t> ids;
  ASSERT_TRUE(diagnostics->getSelectedSessionIds(&ids).isOk());
  EXPECT_EQ(ids, (std::vector<int32_t>{3, 1}));
  std::optional<diag::ConcreteRenderSession> concrete;
  ndk::ScopedAStatus refused = diagnostics->getConcreteRenderSessionById(5, &concrete);
  EXPECT_EQ(refused.getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_STREQ(refused.getMessage(), "Unknown renderer type 2");

  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
