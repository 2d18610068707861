// Proxies, stubs and default implementations of the display-offload
// interfaces within one process.

#include <aidl/vendor/norvale_hathwick/displayoffload3/BnGetFramebufferCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionFailure.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionMessageReceiver.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionRequestCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BpDisplayOffload.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BpGetFramebufferCallback.h>
#include <aidl/vendor/norvale_hathwick/displayoffload3/BpRenderSession.h>
#include <android/binder_manager.h>
#include <android/binder_stability.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binder_ndk/testing.h"
#include "test_display_offload.h"

namespace {

using namespace displayoffload3_test;
using d3::IDisplayOffload;

constexpr char kHash[] = "c3b06c14a9bc9745b1f44956b116b6ba72a87d7b";

class RequestCallback : public d3::BnRenderSessionRequestCallback {
 public:
  ndk::ScopedAStatus onOpened(const d3::RenderSessionProperties&,
                              const std::shared_ptr<d3::IRenderSession>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onOpenFailed(const std::string& text, bool retriable) override {
    message = text;
    flag = retriable;
    return ndk::ScopedAStatus::ok();
  }
  std::string message;
  bool flag = false;
};

class Failure : public d3::BnRenderSessionFailure {
 public:
  ndk::ScopedAStatus onFailed(const std::string&) override { return ndk::ScopedAStatus::ok(); }
};

// Counts this process's transactions and their flags.
class Transactions {
 public:
  Transactions() {
    vek::binder_ndk::SetTransactionObserver(
        [this](AIBinder*, transaction_code_t code, binder_flags_t flags) {
          seen.emplace_back(code, flags);
        });
  }
  ~Transactions() { vek::binder_ndk::SetTransactionObserver(nullptr); }
  std::vector<std::pair<transaction_code_t, binder_flags_t>> seen;
};

IDisplayOffload::RenderSessionParams FullParams() {
  IDisplayOffload::RenderSessionParams params;
  params.rendererType = d3::RendererType::TESTING;
  params.reserved = 7;
  params.sessionId = 42;
  params.zOrder = -3;
  params.boundingBox = {1.5f, 2.0f, 3.0f, 4.0f};
  params.failureListener = ndk::SharedRefBase::make<Failure>();
  params.authorizedBindings = std::vector<std::optional<std::string>>{"a", std::nullopt};
  params.prohibitedBindings = std::vector<std::optional<std::string>>{};
  return params;
}

TEST(DisplayOffloadInterfaceTest, ServiceUnderDefaultNameAndProxyCallCarriesEveryField) {
  auto service = ndk::SharedRefBase::make<TestDisplayOffload>();
  std::string name = std::string(IDisplayOffload::descriptor) + "/default";
  EXPECT_EQ(name, "vendor.norvale_hathwick.displayoffload3.IDisplayOffload/default");
  ASSERT_EQ(AServiceManager_addService(service->asBinder().get(), name.c_str()), EX_NONE);
  ndk::SpAIBinder found(AServiceManager_checkService(name.c_str()));
  ASSERT_EQ(found, service->asBinder());
  // Within the process fromBinder gives the object itself.
  EXPECT_EQ(IDisplayOffload::fromBinder(found), service);

  // A proxy around the same binder goes through parcels and the stub.
  auto proxy = ndk::SharedRefBase::make<d3::BpDisplayOffload>(found);
  auto callback = ndk::SharedRefBase::make<RequestCallback>();
  Transactions transactions;
  EXPECT_TRUE(proxy->requestRenderSession(FullParams(), callback).isOk());
  EXPECT_EQ(callback->message, "3 7 42 -3 1.5,2,3,4 binder null [a;-;] []");
  EXPECT_TRUE(callback->flag);
  // The answer goes straight to the local callback object.
  ASSERT_EQ(transactions.seen.size(), 1u);
  EXPECT_EQ(transactions.seen[0], std::make_pair(1u, 0x10000001u));

  // A null callback reaches the implementation as null.
  EXPECT_TRUE(proxy->requestRenderSession(FullParams(), nullptr).isOk());
  EXPECT_TRUE(proxy->setSelectedRenderSessions({4, 2}).isOk());
  EXPECT_EQ(service->selected, (std::vector<int32_t>{4, 2}));
  EXPECT_EQ(service->calls.size(), 3u);

  // Every method goes out as its transaction code, one-way.
  Transactions codes;
  proxy->registerDisplayOffloadCapabilitiesChangedListener(nullptr);
  proxy->unregisterDisplayOffloadCapabilitiesChangedListener(nullptr);
  proxy->beginLowPowerDisplayControl(nullptr, {});
  proxy->beginLowPowerDisplayUpdates(nullptr);
  proxy->endLowPowerDisplayUpdates(nullptr);
  proxy->endLowPowerDisplayControl(nullptr);
  proxy->getOffloadCycleStats(nullptr);
  proxy->setLocaleConfig({}, nullptr);
  proxy->setBrightnessConfig({}, nullptr);
  proxy->setGestureConfig({}, nullptr);
  proxy->getFramebuffer(nullptr);
  proxy->reset(nullptr);
  std::vector<transaction_code_t> expected_codes = {2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  ASSERT_EQ(codes.seen.size(), expected_codes.size());
  for (size_t i = 0; i < codes.seen.size(); ++i) {
    EXPECT_EQ(codes.seen[i], std::make_pair(expected_codes[i], 0x10000001u));
  }
  std::vector<std::string> expected = {"registerDisplayOffloadCapabilitiesChangedListener",
                                       "unregisterDisplayOffloadCapabilitiesChangedListener",
                                       "beginLowPowerDisplayControl",
                                       "beginLowPowerDisplayUpdates",
                                       "endLowPowerDisplayUpdates",
                                       "endLowPowerDisplayControl",
                                       "getOffloadCycleStats",
                                       "setLocaleConfig",
                                       "setBrightnessConfig",
                                       "setGestureConfig",
                                       "getFramebuffer",
                                       "reset"};
  EXPECT_EQ(std::vector<std::string>(service->calls.begin() + 3, service->calls.end()), expected);
}

TEST(DisplayOffloadInterfaceTest, VersionAndHashAreTwoWayAndCached) {
  auto service = ndk::SharedRefBase::make<TestDisplayOffload>();
  auto proxy = ndk::SharedRefBase::make<d3::BpDisplayOffload>(service->asBinder());
  Transactions transactions;
  std::string hash;
  int32_t version = 0;
  ASSERT_TRUE(proxy->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(hash, kHash);
  ASSERT_TRUE(proxy->getInterfaceHash(&hash).isOk());
  ASSERT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  ASSERT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, 1);
  ASSERT_EQ(transactions.seen.size(), 2u);
  EXPECT_EQ(transactions.seen[0], std::make_pair(16777214u, 0x10000000u));
  EXPECT_EQ(transactions.seen[1], std::make_pair(16777215u, 0x10000000u));
  EXPECT_TRUE(service->calls.empty());  // answered without the implementation

  // Every interface of the package carries the same hash.
  for (const std::string& h : {d3::IRenderSession::hash, d3::IResetCallback::hash,
                               d3::IDisplayOffloadCycleStatsCallback::hash}) {
    EXPECT_EQ(h, kHash);
  }
}

TEST(DisplayOffloadInterfaceTest, VersionIsAskedAgainAfterAFailure) {
  // A peer that fails the first version request and answers the next.
  static int requests;
  requests = 0;
  static AIBinder_Class* clazz = AIBinder_Class_define(
      d3::IRenderSession::descriptor, [](void*) -> void* { return nullptr; }, [](void*) {},
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel* out) -> binder_status_t {
        if (++requests == 1) return STATUS_FAILED_TRANSACTION;
        AParcel_writeInt32(out, 0);  // OK status header
        return AParcel_writeInt32(out, 1);
      });
  ndk::SpAIBinder binder(AIBinder_new(clazz, nullptr));
  auto proxy = ndk::SharedRefBase::make<d3::BpRenderSession>(binder);
  int32_t version = 0;
  EXPECT_EQ(proxy->getInterfaceVersion(&version).getStatus(), STATUS_FAILED_TRANSACTION);
  EXPECT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  EXPECT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, 1);
  EXPECT_EQ(requests, 2);
  // Another library's class of the same descriptor: fromBinder makes a proxy.
  std::shared_ptr<d3::IRenderSession> session = d3::IRenderSession::fromBinder(binder);
  ASSERT_NE(session, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<d3::BpRenderSession>(session), nullptr);
}

TEST(DisplayOffloadInterfaceTest, StubRefusals) {
  auto service = ndk::SharedRefBase::make<TestDisplayOffload>();
  ndk::SpAIBinder binder = service->asBinder();
  auto send = [&](transaction_code_t code, auto&&... args) {
    ndk::ScopedAParcel in;
    EXPECT_EQ(AIBinder_prepareTransaction(binder.get(), in.getR()), STATUS_OK);
    (AParcel_writeInt32(in.get(), args), ...);
    AParcel* request = in.release();
    ndk::ScopedAParcel out;
    return AIBinder_transact(binder.get(), code, &request, out.getR(), FLAG_PRIVATE_LOCAL);
  };
  // One past the last method, and far above it.
  EXPECT_EQ(send(15), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(send(16777213), STATUS_UNKNOWN_TRANSACTION);
  // RenderSessionParams sent as absent: refused before the implementation.
  EXPECT_EQ(send(1, 0), STATUS_UNEXPECTED_NULL);
  // A parcelable whose size word is 3.
  EXPECT_EQ(send(1, 1, 3), STATUS_BAD_VALUE);
  // Arguments cut short.
  EXPECT_EQ(send(4), STATUS_NOT_ENOUGH_DATA);
  EXPECT_TRUE(service->calls.empty());
  // The stub's binder is stable across the vendor interface.
  ndk::ScopedAParcel parcel(AParcel_create());
  AParcel_writeStrongBinder(parcel.get(), binder.get());
  AParcel_setDataPosition(parcel.get(), 4);
  int32_t stability = 0;
  AParcel_readInt32(parcel.get(), &stability);
  EXPECT_EQ(stability, BINDER_STABILITY_VINTF);
}

TEST(DisplayOffloadInterfaceTest, OneWayCallerSeesOkWhateverTheImplementationReturns) {
  auto service = ndk::SharedRefBase::make<TestDisplayOffload>();
  service->result = STATUS_BAD_VALUE;
  auto proxy = ndk::SharedRefBase::make<d3::BpDisplayOffload>(service->asBinder());
  EXPECT_TRUE(proxy->reset(nullptr).isOk());
  EXPECT_EQ(service->calls.size(), 1u);
}

TEST(DisplayOffloadInterfaceTest, DefaultImplementation) {
  d3::IDisplayOffloadDefault fallback;
  EXPECT_EQ(fallback.reset(nullptr).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(fallback.requestRenderSession({}, nullptr).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  int32_t version = -1;
  std::string hash = "x";
  EXPECT_TRUE(fallback.getInterfaceVersion(&version).isOk());
  EXPECT_TRUE(fallback.getInterfaceHash(&hash).isOk());
  EXPECT_EQ(version, 0);
  EXPECT_EQ(hash, "");
  EXPECT_EQ(fallback.asBinder().get(), nullptr);
  EXPECT_FALSE(fallback.isRemote());
}

TEST(DisplayOffloadInterfaceTest, StubKeepsOneBinderAndLivesWhileItIsHeld) {
  std::weak_ptr<TestDisplayOffload> weak;
  ndk::SpAIBinder binder;
  {
    auto service = ndk::SharedRefBase::make<TestDisplayOffload>();
    weak = service;
    binder = service->asBinder();
    EXPECT_EQ(service->asBinder(), binder);
    EXPECT_FALSE(service->isRemote());
  }
  EXPECT_FALSE(weak.expired());  // the binder holds the object
  // fromBinder of another interface finds nothing.
  EXPECT_EQ(d3::IRenderSession::fromBinder(binder), nullptr);
  EXPECT_EQ(d3::IRenderSession::fromBinder(ndk::SpAIBinder()), nullptr);
  binder.set(nullptr);
  EXPECT_TRUE(weak.expired());
}

class FramebufferCallback : public d3::BnGetFramebufferCallback {
 public:
  ndk::ScopedAStatus onGetFramebufferResponse(
      d3::IGetFramebufferCallback::Response,
      const aidl::android::hardware::HardwareBuffer& b) override {
    called = true;
    AHardwareBuffer_Desc desc{};
    AHardwareBuffer_describe(b.get(), &desc);
    width = desc.width;
    return ndk::ScopedAStatus::ok();
  }
  bool called = false;
  uint32_t width = 0;
};

TEST(DisplayOffloadInterfaceTest, FramebufferAnswerNeedsABuffer) {
  auto callback = ndk::SharedRefBase::make<FramebufferCallback>();
  auto proxy = ndk::SharedRefBase::make<d3::BpGetFramebufferCallback>(callback->asBinder());
  Transactions transactions;
  aidl::android::hardware::HardwareBuffer empty;
  EXPECT_EQ(proxy->onGetFramebufferResponse(d3::IGetFramebufferCallback::Response::FAILURE, empty)
                .getStatus(),
            STATUS_BAD_VALUE);
  EXPECT_TRUE(transactions.seen.empty());
  EXPECT_FALSE(callback->called);

  AHardwareBuffer_Desc desc{};
  desc.width = 8;
  desc.height = 4;
  desc.layers = 1;
  desc.format = AHARDWAREBUFFER_FORMAT_R8G8B8_UNORM;
  desc.usage = AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN | AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN;
  AHardwareBuffer* raw = nullptr;
  ASSERT_EQ(AHardwareBuffer_allocate(&desc, &raw), 0);
  aidl::android::hardware::HardwareBuffer buffer(raw);
  EXPECT_TRUE(
      proxy->onGetFramebufferResponse(d3::IGetFramebufferCallback::Response::SUCCESS, buffer)
          .isOk());
  EXPECT_TRUE(callback->called);
  EXPECT_EQ(callback->width, 8u);
}

}  // namespace
