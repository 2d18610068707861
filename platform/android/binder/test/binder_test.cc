// Local binders: classes, reference counts, transactions on this process's
// objects, extensions and the service manager within the process.

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_manager.h>
#include <android/binder_stability.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "binder_ndk/statistics.h"
#include "binder_ndk/testing.h"

namespace {

using ndk::ScopedAParcel;
using ndk::SpAIBinder;

// The tests drive the NDK binder API on objects of this process. An Object is the user data behind
// each local binder: Transact counts the calls that reach it and answers with the sent value plus
// the code, or with the status the test put in result, and Destroy marks it destroyed. Call makes
// one round trip around that handler, from preparing the parcel to reading the reply. The test
// owns its Object and must declare it before the binder, because Destroy writes to it when the
// last strong reference goes.
struct Object {
  int transactions = 0;
  bool destroyed = false;
  binder_status_t result = STATUS_OK;
};

// Passes the pointer given to AIBinder_new through as the user data, so the binder works on the
// test's own Object and Destroy has nothing to free.
void* Create(void* args) { return args; }
void Destroy(void* data) { static_cast<Object*>(data)->destroyed = true; }
binder_status_t Transact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                         AParcel* out) {
  auto* object = static_cast<Object*>(AIBinder_getUserData(binder));
  // Counted before anything can fail, so transactions tells whether the handler was entered, not
  // whether it succeeded.
  ++object->transactions;
  int32_t value = 0;
  binder_status_t status = AParcel_readInt32(in, &value);
  if (status != STATUS_OK) return status;
  if (object->result != STATUS_OK) return object->result;
  return AParcel_writeInt32(out, value + static_cast<int32_t>(code));
}

// The function-local static defines the class once, on first use, and the tests then share one
// class pointer.
AIBinder_Class* TestClass() {
  static AIBinder_Class* clazz =
      AIBinder_Class_define("vek.test.ILocal", Create, Destroy, Transact);
  return clazz;
}
// Has the same handlers as TestClass, so only the descriptor tells the two apart.
AIBinder_Class* OtherClass() {
  static AIBinder_Class* clazz =
      AIBinder_Class_define("vek.test.IOther", Create, Destroy, Transact);
  return clazz;
}

// Sends code with one int32; returns the status and the reply's int32.
binder_status_t Call(AIBinder* binder, transaction_code_t code, int32_t value, int32_t* result,
                     binder_flags_t flags = 0) {
  AParcel* in = nullptr;
  // Preparing binds the parcel to this binder and writes the interface token, so the value written
  // next lies behind the token, where the handler starts to read.
  binder_status_t status = AIBinder_prepareTransaction(binder, &in);
  if (status != STATUS_OK) return status;
  AParcel_writeInt32(in, value);
  ScopedAParcel out;
  // Takes the parcel over through its address, so there is nothing to delete afterwards, whatever
  // the status.
  status = AIBinder_transact(binder, code, &in, out.getR(), flags);
  // Callers that expect an error or send one-way pass a null result, as there is no int32 to read
  // from the reply then.
  if (status == STATUS_OK && result != nullptr) status = AParcel_readInt32(out.get(), result);
  return status;
}

TEST(BinderTest, LocalObjectLivesWhileReferenced) {
  Object object;
  AIBinder* binder = AIBinder_new(TestClass(), &object);
  ASSERT_NE(binder, nullptr);
  EXPECT_FALSE(AIBinder_isRemote(binder));
  EXPECT_TRUE(AIBinder_isAlive(binder));
  EXPECT_EQ(AIBinder_getUserData(binder), &object);
  EXPECT_STREQ(AIBinder_Class_getDescriptor(AIBinder_getClass(binder)), "vek.test.ILocal");
  AIBinder_Weak* weak = AIBinder_Weak_new(binder);
  {
    // Promoting adds a strong reference to the one from AIBinder_new, hence the count of 2. After
    // the decStrong below, second holds the last one, and the end of the block destroys the object
    // while the weak reference still exists.
    SpAIBinder second(AIBinder_Weak_promote(weak));
    EXPECT_EQ(AIBinder_debugGetRefCount(binder), 2);
    AIBinder_decStrong(binder);
    EXPECT_FALSE(object.destroyed);
  }
  EXPECT_TRUE(object.destroyed);
  // A weak reference outlives its object and then promotes to null, but it must still be deleted.
  EXPECT_EQ(AIBinder_Weak_promote(weak), nullptr);
  AIBinder_Weak_delete(weak);
}

TEST(BinderTest, TransactionsOnLocalBinders) {
  Object object;
  SpAIBinder binder(AIBinder_new(TestClass(), &object));
  int32_t result = 0;
  EXPECT_EQ(Call(binder.get(), 5, 10, &result), STATUS_OK);
  EXPECT_EQ(result, 15);

  // Codes outside the user range never reach the handler.
  EXPECT_EQ(Call(binder.get(), LAST_CALL_TRANSACTION + 1, 0, nullptr), STATUS_UNKNOWN_TRANSACTION);
  // Only the call with code 5 was counted; the refused one did not enter the handler.
  EXPECT_EQ(object.transactions, 1);

  // Unknown flags are refused.
  EXPECT_EQ(Call(binder.get(), 1, 0, nullptr, 0x4), STATUS_BAD_VALUE);

  // A one-way caller never sees the handler's result.
  object.result = STATUS_BAD_VALUE;
  EXPECT_EQ(Call(binder.get(), 1, 0, nullptr, FLAG_ONEWAY | FLAG_PRIVATE_LOCAL), STATUS_OK);
  EXPECT_EQ(Call(binder.get(), 1, 0, nullptr), STATUS_BAD_VALUE);
  // Code 5, the one-way call and the last two-way call make 3. The call with flag 0x4 was turned
  // away before the handler.
  EXPECT_EQ(object.transactions, 3);
}

TEST(BinderTest, InterfaceTokenIsCheckedBeforeTheHandler) {
  Object object;
  SpAIBinder binder(AIBinder_new(TestClass(), &object));
  AParcel* in = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(binder.get(), &in), STATUS_OK);
  // Replace the token with another interface's.
  AParcel_setDataPosition(in, 12);
  // Both descriptors have 15 characters, so the new string covers the old one exactly and the
  // int32 after it lands where the argument belongs.
  AParcel_writeString(in, "vek.test.IOther", 15);
  AParcel_writeInt32(in, 1);
  ScopedAParcel out;
  // The counter spans the process and other tests may have raised it, so the test compares with
  // the value before the call.
  const uint32_t refused = vek::binder_ndk::RefusedTransactionCount();
  EXPECT_EQ(AIBinder_transact(binder.get(), 1, &in, out.getR(), 0), STATUS_BAD_TYPE);
  EXPECT_EQ(in, nullptr);  // consumed
  EXPECT_EQ(object.transactions, 0);
  EXPECT_EQ(vek::binder_ndk::RefusedTransactionCount(), refused + 1);

  // A parcel made for one binder cannot be sent to another.
  SpAIBinder other(AIBinder_new(OtherClass(), &object));
  ASSERT_EQ(AIBinder_prepareTransaction(other.get(), &in), STATUS_OK);
  EXPECT_EQ(AIBinder_transact(binder.get(), 1, &in, out.getR(), 0), STATUS_BAD_VALUE);
}

TEST(BinderTest, ClassAssociation) {
  Object object;
  SpAIBinder binder(AIBinder_new(TestClass(), &object));
  EXPECT_TRUE(AIBinder_associateClass(binder.get(), TestClass()));
  // A binder keeps the class it was created with: naming that class again succeeds, naming another
  // fails.
  EXPECT_FALSE(AIBinder_associateClass(binder.get(), OtherClass()));
  EXPECT_FALSE(AIBinder_associateClass(nullptr, TestClass()));
}

TEST(BinderTest, ObserverSeesCodesAndFlags) {
  Object object;
  SpAIBinder binder(AIBinder_new(TestClass(), &object));
  std::vector<std::pair<transaction_code_t, binder_flags_t>> seen;
  // The lambda refers to seen and binder on this stack frame, so the observer has to be removed
  // before the test returns.
  vek::binder_ndk::SetTransactionObserver(
      [&](AIBinder* b, transaction_code_t code, binder_flags_t flags) {
        if (b == binder.get()) seen.emplace_back(code, flags);
      });
  Call(binder.get(), 3, 0, nullptr, FLAG_ONEWAY | FLAG_PRIVATE_LOCAL);
  Call(binder.get(), 4, 0, nullptr, FLAG_PRIVATE_LOCAL);
  vek::binder_ndk::SetTransactionObserver(nullptr);
  Call(binder.get(), 5, 0, nullptr);
  // Code 5 was sent after the observer was removed, so only codes 3 and 4 are recorded.
  ASSERT_EQ(seen.size(), 2u);
  // 0x10000001 is FLAG_PRIVATE_LOCAL (0x10000000) with FLAG_ONEWAY (1): the observer gets the
  // flags just as the caller passed them.
  EXPECT_EQ(seen[0], std::make_pair(3u, 0x10000001u));
  EXPECT_EQ(seen[1], std::make_pair(4u, 0x10000000u));
}

TEST(BinderTest, ExtensionsStabilityAndDeathOnLocalBinders) {
  Object object;
  Object ext_object;
  SpAIBinder binder(AIBinder_new(TestClass(), &object));
  SpAIBinder extension(AIBinder_new(OtherClass(), &ext_object));
  SpAIBinder got;
  // Having no extension is not an error: the call succeeds and yields null. got therefore holds no
  // reference that the second getR below could overwrite.
  ASSERT_EQ(AIBinder_getExtension(binder.get(), got.getR()), STATUS_OK);
  EXPECT_EQ(got.get(), nullptr);
  ASSERT_EQ(AIBinder_setExtension(binder.get(), extension.get()), STATUS_OK);
  ASSERT_EQ(AIBinder_getExtension(binder.get(), got.getR()), STATUS_OK);
  EXPECT_EQ(got.get(), extension.get());

  // The stability level travels with the binder.
  AIBinder_markVendorStability(binder.get());
  ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(AParcel_writeStrongBinder(parcel.get(), binder.get()), STATUS_OK);
  // The stability level is the second int32 of a written binder, so it starts at byte 4.
  AParcel_setDataPosition(parcel.get(), 4);
  int32_t stability = 0;
  ASSERT_EQ(AParcel_readInt32(parcel.get(), &stability), STATUS_OK);
  EXPECT_EQ(stability, BINDER_STABILITY_VENDOR);
  AParcel_setDataPosition(parcel.get(), 0);
  SpAIBinder back;
  ASSERT_EQ(AParcel_readStrongBinder(parcel.get(), back.getR()), STATUS_OK);
  // Within one process the reader gets the same AIBinder back, not a proxy for it.
  EXPECT_EQ(back.get(), binder.get());

  // Real-time priority inheritance: on until turned off, recorded only.
  EXPECT_TRUE(AIBinder_getInheritRt(binder.get()));
  AIBinder_setInheritRt(binder.get(), false);
  EXPECT_FALSE(AIBinder_getInheritRt(binder.get()));

  ndk::ScopedAIBinder_DeathRecipient recipient(AIBinder_DeathRecipient_new([](void*) {}));
  // A local binder cannot die before the process that would be notified, so linking to its death
  // is refused.
  EXPECT_EQ(AIBinder_linkToDeath(binder.get(), recipient.get(), nullptr), STATUS_INVALID_OPERATION);
  // Outside a transaction there is no remote caller, and the calling ids are the process's own.
  EXPECT_EQ(AIBinder_getCallingPid(), ::getpid());
  EXPECT_EQ(AIBinder_getCallingUid(), ::getuid());
}

TEST(BinderTest, ServiceManagerWithinTheProcess) {
  static Object object;  // registered services live as long as the process
  SpAIBinder binder(AIBinder_new(TestClass(), &object));
  EXPECT_EQ(AServiceManager_addService(nullptr, "vek.test.ILocal/none"), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(AServiceManager_addService(binder.get(), ""), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(AServiceManager_checkService("vek.test.ILocal/missing"), nullptr);

  SpAIBinder waited;
  // The waiter may ask before or after the service is added, and both orders must deliver the
  // binder. The join comes before waited is read, so the two threads never touch it at once.
  std::thread waiter([&] { waited.set(AServiceManager_waitForService("vek.test.ILocal/late")); });
  ASSERT_EQ(AServiceManager_addService(binder.get(), "vek.test.ILocal/late"), EX_NONE);
  waiter.join();
  EXPECT_EQ(waited.get(), binder.get());
  SpAIBinder found(AServiceManager_checkService("vek.test.ILocal/late"));
  EXPECT_EQ(found.get(), binder.get());
}

TEST(BinderTest, LazyServiceIsRegisteredAsAddServiceDoes) {
  static Object object;
  SpAIBinder binder(AIBinder_new(TestClass(), &object));
  // Errors come back here as binder_status_t, with null told apart from an empty name, whereas
  // addService reports both as EX_ILLEGAL_ARGUMENT.
  EXPECT_EQ(AServiceManager_registerLazyService(nullptr, "vek.test.ILazy/none"),
            STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AServiceManager_registerLazyService(binder.get(), nullptr), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AServiceManager_registerLazyService(binder.get(), ""), STATUS_BAD_VALUE);
  // The name differs from those of the test above, as registrations last beyond a test.
  // checkService returns null at once instead of waiting.
  EXPECT_EQ(AServiceManager_checkService("vek.test.ILazy/default"), nullptr);
  ASSERT_EQ(AServiceManager_registerLazyService(binder.get(), "vek.test.ILazy/default"), STATUS_OK);
  SpAIBinder found(AServiceManager_checkService("vek.test.ILazy/default"));
  EXPECT_EQ(found.get(), binder.get());
}

}  // namespace
