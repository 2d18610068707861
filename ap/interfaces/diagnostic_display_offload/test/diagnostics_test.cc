// The diagnostics interfaces: two-way results behind the status header, the
// two one-way methods, the unversioned codes and the concrete-session union.

#include <aidl/vendor/norvale/diagnostic_display_offload/BnDiagnosticOstelRenderSession.h>
#include <aidl/vendor/norvale/diagnostic_display_offload/BnDiagnosticRenderSession.h>
#include <aidl/vendor/norvale/diagnostic_display_offload/BnDiagnosticTestingRenderSession.h>
#include <aidl/vendor/norvale/diagnostic_display_offload/BpDiagnosticOstelRenderSession.h>
#include <aidl/vendor/norvale/diagnostic_display_offload/BpDiagnosticRenderSession.h>
#include <aidl/vendor/norvale/diagnostic_display_offload/BpDiagnosticTestingRenderSession.h>
#include <aidl/vendor/norvale/diagnostic_display_offload/ConcreteRenderSession.h>
#include <android/binder_stability.h>
#include <gtest/gtest.h>

#include <vector>

#include "binder_ndk/testing.h"

namespace {

namespace diag = ::aidl::vendor::norvale::diagnostic_display_offload;
namespace d3 = ::aidl::vendor::norvale_hathwick::displayoffload3;

class Session : public diag::BnDiagnosticRenderSession {
 public:
  ndk::ScopedAStatus getId(int32_t* result) override {
    *result = 12;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getRendererType(d3::RendererType* result) override {
    *result = d3::RendererType::TESTING;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getEligibility(int32_t* result) override {
    return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_STATE, "no answer");
  }
  ndk::ScopedAStatus getZOrder(int32_t* result) override {
    *result = -1;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getBoundingBox(std::optional<d3::RectF>* result) override {
    *result = box;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getExperienceType(int32_t* result) override {
    *result = 0;
    return ndk::ScopedAStatus::ok();
  }
  std::optional<d3::RectF> box;
};

class Ostel : public diag::BnDiagnosticOstelRenderSession {
 public:
  ndk::ScopedAStatus getAttribute(const std::string& view, const std::string& element,
                                  const std::string& name, std::string* result) override {
    *result = view + "/" + element + "/" + name;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getCacheInfo(std::vector<diag::CacheItem>* result) override {
    *result = cache;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus setAttribute(const std::string&, const std::string&, const std::string&,
                                  const std::string&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus setDebugTimeDirect(int64_t time) override {
    debug_time = time;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getDebugTime(int64_t* result) override {
    *result = debug_time;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus getOffloadState(diag::OffloadState* result) override {
    *result = static_cast<diag::OffloadState>(3);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus isReadyToRender(bool* result) override {
    *result = true;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus countResourcesByHash(int32_t hash, int32_t* result) override {
    *result = hash + 1;
    return ndk::ScopedAStatus::ok();
  }
  std::vector<diag::CacheItem> cache;
  int64_t debug_time = 0;
};

class Testing : public diag::BnDiagnosticTestingRenderSession {
 public:
  ndk::ScopedAStatus hasIncomingMessageQueue(bool* result) override {
    *result = true;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus hasIncomingMessageInQueue(bool* result) override {
    *result = false;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus popIncomingMessageFromQueue(d3::RenderSessionMessage* result) override {
    result->header = {1, 2, 3};
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus hasOutgoingMessageSender(bool* result) override {
    *result = false;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus sendOutgoingMessage(const d3::RenderSessionMessage& message) override {
    sent = message.header;
    return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
  }
  ndk::ScopedAStatus echoIncomingMessage() override { return ndk::ScopedAStatus::ok(); }
  ndk::ScopedAStatus getAmbientState(
      diag::IDiagnosticTestingRenderSession::AmbientStateType* result) override {
    *result = diag::IDiagnosticTestingRenderSession::AmbientStateType::INTERACTIVE;
    return ndk::ScopedAStatus::ok();
  }
  std::vector<uint8_t> sent;
};

// Sends a code without arguments (two-way) and returns the reply's words.
binder_status_t RawCall(AIBinder* binder, transaction_code_t code, std::vector<int32_t>* words) {
  ndk::ScopedAParcel in;
  binder_status_t status = AIBinder_prepareTransaction(binder, in.getR());
  if (status != STATUS_OK) return status;
  AParcel* request = in.release();
  ndk::ScopedAParcel out;
  status = AIBinder_transact(binder, code, &request, out.getR(), FLAG_PRIVATE_LOCAL);
  if (status != STATUS_OK) return status;
  words->resize(static_cast<size_t>(AParcel_getDataSize(out.get())) / 4);
  return AParcel_marshal(out.get(), reinterpret_cast<uint8_t*>(words->data()), 0,
                         words->size() * 4);
}

TEST(DiagnosticsTest, TwoWayResultsFollowTheStatusHeader) {
  auto session = ndk::SharedRefBase::make<Session>();
  ndk::SpAIBinder binder = session->asBinder();
  std::vector<int32_t> words;
  // No bounding box: the OK header and a single 0.
  ASSERT_EQ(RawCall(binder.get(), 5, &words), STATUS_OK);
  EXPECT_EQ(words, (std::vector<int32_t>{0, 0}));
  // Unversioned: the version and hash codes are unknown.
  EXPECT_EQ(RawCall(binder.get(), 16777215, &words), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(RawCall(binder.get(), 16777214, &words), STATUS_UNKNOWN_TRANSACTION);

  auto proxy = ndk::SharedRefBase::make<diag::BpDiagnosticRenderSession>(binder);
  std::vector<std::pair<transaction_code_t, binder_flags_t>> seen;
  vek::binder_ndk::SetTransactionObserver(
      [&](AIBinder*, transaction_code_t code, binder_flags_t flags) {
        seen.emplace_back(code, flags);
      });
  std::optional<d3::RectF> box = d3::RectF{};
  ASSERT_TRUE(proxy->getBoundingBox(&box).isOk());
  EXPECT_FALSE(box.has_value());
  session->box = d3::RectF{4, 1, 3, 2};
  ASSERT_TRUE(proxy->getBoundingBox(&box).isOk());
  EXPECT_EQ(box, session->box);
  d3::RendererType type{};
  ASSERT_TRUE(proxy->getRendererType(&type).isOk());
  EXPECT_EQ(type, d3::RendererType::TESTING);
  // A failing call returns its status and leaves the result alone.
  int32_t eligibility = 99;
  ndk::ScopedAStatus failed = proxy->getEligibility(&eligibility);
  EXPECT_EQ(failed.getExceptionCode(), EX_ILLEGAL_STATE);
  EXPECT_STREQ(failed.getMessage(), "no answer");
  EXPECT_EQ(eligibility, 99);
  vek::binder_ndk::SetTransactionObserver(nullptr);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], std::make_pair(5u, 0x10000000u));

  // Diagnostics binders are vendor-stable.
  ndk::ScopedAParcel parcel(AParcel_create());
  AParcel_writeStrongBinder(parcel.get(), binder.get());
  AParcel_setDataPosition(parcel.get(), 4);
  int32_t stability = 0;
  AParcel_readInt32(parcel.get(), &stability);
  EXPECT_EQ(stability, BINDER_STABILITY_VENDOR);
}

TEST(DiagnosticsTest, ArraysOfResults) {
  auto ostel = ndk::SharedRefBase::make<Ostel>();
  ndk::SpAIBinder binder = ostel->asBinder();
  std::vector<int32_t> words;
  ASSERT_EQ(RawCall(binder.get(), 2, &words), STATUS_OK);  // getCacheInfo, empty
  EXPECT_EQ(words, (std::vector<int32_t>{0, 0}));
  ostel->cache = {{1, 2, 3, 4}};
  ASSERT_EQ(RawCall(binder.get(), 2, &words), STATUS_OK);
  EXPECT_EQ(words, (std::vector<int32_t>{0, 1, 1, 20, 1, 2, 3, 4}));  // marker 1 per element

  auto proxy = ndk::SharedRefBase::make<diag::BpDiagnosticOstelRenderSession>(binder);
  std::vector<diag::CacheItem> items;
  ASSERT_TRUE(proxy->getCacheInfo(&items).isOk());
  EXPECT_EQ(items, ostel->cache);
  std::string value;
  ASSERT_TRUE(proxy->getAttribute("v", "e", "a", &value).isOk());
  EXPECT_EQ(value, "v/e/a");
  ASSERT_TRUE(proxy->setDebugTimeDirect(1234567890123).isOk());
  int64_t time = 0;
  ASSERT_TRUE(proxy->getDebugTime(&time).isOk());
  EXPECT_EQ(time, 1234567890123);
  diag::OffloadState state{};
  ASSERT_TRUE(proxy->getOffloadState(&state).isOk());
  EXPECT_EQ(static_cast<int>(state), 3);
}

TEST(DiagnosticsTest, TestingSessionMessages) {
  auto testing = ndk::SharedRefBase::make<Testing>();
  auto proxy =
      ndk::SharedRefBase::make<diag::BpDiagnosticTestingRenderSession>(testing->asBinder());
  d3::RenderSessionMessage message;
  ASSERT_TRUE(proxy->popIncomingMessageFromQueue(&message).isOk());
  EXPECT_EQ(message.header, (std::vector<uint8_t>{1, 2, 3}));
  // One-way: OK although the implementation fails.
  message.header = {7};
  EXPECT_TRUE(proxy->sendOutgoingMessage(message).isOk());
  EXPECT_EQ(testing->sent, std::vector<uint8_t>{7});

  // A reply whose message carries a 0 marker fails in the proxy.
  static AIBinder_Class* clazz = AIBinder_Class_define(
      diag::IDiagnosticTestingRenderSession::descriptor, [](void*) -> void* { return nullptr; },
      [](void*) {},
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel* out) -> binder_status_t {
        AParcel_writeInt32(out, 0);  // OK status header
        return AParcel_writeInt32(out, 0);
      });
  ndk::SpAIBinder peer(AIBinder_new(clazz, nullptr));
  auto broken = ndk::SharedRefBase::make<diag::BpDiagnosticTestingRenderSession>(peer);
  EXPECT_EQ(broken->popIncomingMessageFromQueue(&message).getStatus(), STATUS_UNEXPECTED_NULL);
}

TEST(DiagnosticsTest, ConcreteSessionUnion) {
  auto testing = ndk::SharedRefBase::make<Testing>();
  diag::ConcreteRenderSession concrete;
  EXPECT_EQ(concrete.getTag(), diag::ConcreteRenderSession::Tag::ostelSession);
  concrete.set<diag::ConcreteRenderSession::Tag::testingSession>(testing);
  ndk::ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(concrete.writeToParcel(parcel.get()), STATUS_OK);
  AParcel_setDataPosition(parcel.get(), 0);
  diag::ConcreteRenderSession back;
  ASSERT_EQ(back.readFromParcel(parcel.get()), STATUS_OK);
  EXPECT_EQ(back.get<diag::ConcreteRenderSession::Tag::testingSession>(), testing);

  // Tag 3 is one past the members.
  std::vector<int32_t> words = {3, 0, 0};
  ndk::ScopedAParcel bad(AParcel_create());
  AParcel_unmarshal(bad.get(), reinterpret_cast<const uint8_t*>(words.data()), 12);
  EXPECT_EQ(back.readFromParcel(bad.get()), STATUS_BAD_VALUE);
  EXPECT_EQ(back.getTag(), diag::ConcreteRenderSession::Tag::testingSession);
}

TEST(DiagnosticsTest, DefaultImplementation) {
  diag::IDiagnosticOstelRenderSessionDefault fallback;
  int32_t count = 5;
  EXPECT_EQ(fallback.countResourcesByHash(1, &count).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(fallback.asBinder().get(), nullptr);
}

}  // namespace
