// The satellite service's interfaces on the Binder stand-in: what goes into
// the parcels and what the proxies and defaults answer.

#include <aidl/vendor/ovt/data/ntn/BnOvmsSatelliteService.h>
#include <aidl/vendor/ovt/data/ntn/BpOvmsSatelliteService.h>
#include <aidl/vendor/ovt/data/ntn/IOvmsSatelliteServiceCallback.h>
#include <android/binder_ibinder.h>
#include <binder_ndk/testing.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

using namespace aidl::vendor::ovt::data::ntn;

// A raw server of the service's descriptor: shows the request parcels.
struct Seen {
  // Guards calls, which the transaction handler appends to while a test may be reading it.
  std::mutex mutex;
  std::vector<std::pair<transaction_code_t, int32_t>> calls;  // code, first int32
} g_seen;

// Logs the transaction code with the first int32 of the request. For sendBlob that int32 is the
// array length, and the start value -12345 can be mistaken neither for a length nor for the -1 of
// a null array.
binder_status_t RawTransact(AIBinder*, transaction_code_t code, const AParcel* in, AParcel* out) {
  int32_t first = -12345;
  AParcel_readInt32(in, &first);
  std::lock_guard lock(g_seen.mutex);
  g_seen.calls.emplace_back(code, first);
  // The version query is the one code here that needs a reply. The status header has to be written
  // before the value, because the proxy reads the status first and the result after it.
  if (code == 16777215) {
    ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
    AParcel_writeStatusHeader(out, ok.get());
    return AParcel_writeInt32(out, 1);
  }
  return STATUS_OK;
}

// The class is static so that its descriptor is defined once and shared by the tests that call
// this. Its objects carry no user data, which is why the handler records into the global g_seen.
ndk::SpAIBinder RawService() {
  static AIBinder_Class* clazz = AIBinder_Class_define(
      "vendor.ovt.data.ntn.IOvmsSatelliteService", [](void*) -> void* { return nullptr; },
      [](void*) {}, RawTransact);
  return ndk::SpAIBinder(AIBinder_new(clazz, nullptr));
}

// An empty vector must be written as length 0, since -1 would mean a null array. The blobs {} and
// {7, 8, 9} therefore show up as code 2 with 0 and code 2 with 3.
TEST(NtnInterfaceTest, AnEmptyBlobTravelsAsLengthZeroNotNull) {
  g_seen.calls.clear();
  std::shared_ptr<IOvmsSatelliteService> proxy = IOvmsSatelliteService::fromBinder(RawService());
  ASSERT_NE(proxy, nullptr);
  EXPECT_TRUE(proxy->sendBlob({}).isOk());
  EXPECT_TRUE(proxy->sendBlob({7, 8, 9}).isOk());
  EXPECT_TRUE(proxy->registerCallback(nullptr).isOk());
  std::lock_guard lock(g_seen.mutex);
  ASSERT_EQ(g_seen.calls.size(), 3u);
  EXPECT_EQ(g_seen.calls[0], std::make_pair(transaction_code_t{2}, int32_t{0}));
  EXPECT_EQ(g_seen.calls[1], std::make_pair(transaction_code_t{2}, int32_t{3}));
  // Only the code is compared here: what follows it is a binder object, not a length.
  EXPECT_EQ(g_seen.calls[2].first, 1u);
}

// The first version query goes to the server and the second is answered from the proxy's own copy,
// so two calls leave one transaction.
TEST(NtnInterfaceTest, TheProxyAsksForTheVersionOnceAndSendsOneWay) {
  std::atomic<int> version_asks{0};
  std::atomic<int> oneway_sends{0};
  vek::binder_ndk::SetTransactionObserver(
      [&](AIBinder*, transaction_code_t code, binder_flags_t flags) {
        if (code == 16777215) ++version_asks;
        if (code == 2 && (flags & FLAG_ONEWAY) != 0) ++oneway_sends;
      });
  auto proxy = ndk::SharedRefBase::make<BpOvmsSatelliteService>(RawService());
  int32_t version = 0;
  EXPECT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, 1);
  // Reset so that the second 1 has to come from the second call.
  version = 0;
  EXPECT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, 1);
  EXPECT_TRUE(proxy->sendBlob({1}).isOk());
  // The observer refers to the two local counters, so it must be removed before they go out of
  // scope.
  vek::binder_ndk::SetTransactionObserver({});
  EXPECT_EQ(version_asks.load(), 1);
  EXPECT_EQ(oneway_sends.load(), 1);
}

// Keeps what it is handed without a lock, so calls must not overlap.
class Service : public BnOvmsSatelliteService {
 public:
  ndk::ScopedAStatus registerCallback(
      const std::shared_ptr<IOvmsSatelliteServiceCallback>& cb) override {
    callback = cb;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus sendBlob(const std::vector<uint8_t>& blob) override {
    blobs.push_back(blob);
    return ndk::ScopedAStatus::ok();
  }
  std::shared_ptr<IOvmsSatelliteServiceCallback> callback;
  std::vector<std::vector<uint8_t>> blobs;
};

TEST(NtnInterfaceTest, TheStubServesItsCodesAndRefusesOthers) {
  auto service = ndk::SharedRefBase::make<Service>();
  ndk::SpAIBinder binder = service->asBinder();
  EXPECT_EQ(IOvmsSatelliteService::fromBinder(binder), service);  // the local object

  // Sends a hand-written request past the proxy. Preparing the transaction comes first, as it
  // starts the parcel with the interface's header; release() then gives up the parcel because
  // AIBinder_transact takes ownership of it.
  auto transact = [&](transaction_code_t code, auto write) {
    ndk::ScopedAParcel in, out;
    EXPECT_EQ(AIBinder_prepareTransaction(binder.get(), in.getR()), STATUS_OK);
    write(in.get());
    AParcel* request = in.release();
    return AIBinder_transact(binder.get(), code, &request, out.getR(), 0);
  };
  // Length -1 encodes a null array. The parameter is not nullable, so the stub fails while reading
  // it and sendBlob is never entered.
  EXPECT_EQ(transact(2, [](AParcel* p) { AParcel_writeByteArray(p, nullptr, -1); }),
            STATUS_UNEXPECTED_NULL);
  EXPECT_TRUE(service->blobs.empty());  // a null array is not a call
  const int8_t bytes[] = {4, 5};
  EXPECT_EQ(transact(2, [&](AParcel* p) { AParcel_writeByteArray(p, bytes, 2); }), STATUS_OK);
  ASSERT_EQ(service->blobs.size(), 1u);
  EXPECT_EQ(service->blobs[0], (std::vector<uint8_t>{4, 5}));
  // Codes 1 and 2 are the interface's two methods, so 3 is the first one past them.
  EXPECT_EQ(transact(3, [](AParcel*) {}), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(STATUS_UNKNOWN_TRANSACTION, -74);

  std::string hash;
  EXPECT_TRUE(service->getInterfaceHash(&hash).isOk());
  // The service and its callback carry the same 40-character hash, so a change to one that leaves
  // the other behind fails here.
  EXPECT_EQ(hash.size(), 40u);
  EXPECT_EQ(hash, IOvmsSatelliteServiceCallback::hash);
}

// The default classes have no binder behind them: calls return an error status instead of
// crashing, asBinder() is null and the object does not count as remote.
TEST(NtnInterfaceTest, DefaultsAnswerUnknownTransaction) {
  IOvmsSatelliteServiceDefault service;
  EXPECT_EQ(service.sendBlob({}).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(service.registerCallback(nullptr).getStatus(), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(service.asBinder().get(), nullptr);
  EXPECT_FALSE(service.isRemote());
  IOvmsSatelliteServiceCallbackDefault callback;
  EXPECT_EQ(callback.sendBlob({1}).getStatus(), STATUS_UNKNOWN_TRANSACTION);
}

}  // namespace
