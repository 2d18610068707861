// Two processes on the Binder stand-in: the server (e2e_server.cc) and this
// client, which calls every method of every interface with populated values
// (e2e_fixtures.h) and checks the values that come back, the codes and flags
// each call sends and the version and hash of every interface.

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>

#include <string>

#include <aidl/vendor/ovt/hardware/vexlp/IVexlp.h>
#include <aidl/vendor/ovt/hardware/vexlp/IVexlpCallbacks.h>
#include <aidl/vendor/ovt/hardware/vexlp/IVexlpCallbacksV2.h>
#include <aidl/vendor/ovt/hardware/vexlp/IVexlpService.h>
#include <aidl/vendor/ovt/hardware/vexlp/IVexlpV2.h>
#include "e2e_fixtures.h"
#include "parcel_words.h"
#include "test_util.h"

namespace {

using namespace e2e;  // NOLINT: the fixtures
using vendor_aidl_test::TransactionLog;

// Looks up the default instance of I, named by its descriptor plus /default, and returns it as a
// typed interface. waitForService blocks until that name is registered, so the test can start the
// server and ask for its services at once, with no other handshake. The ASSERT macros need a
// function that returns void, so this one uses EXPECT and leaves the null check to its caller.
template <typename I>
std::shared_ptr<I> Remote() {
  std::string name = std::string(I::descriptor) + "/default";
  // SpAIBinder takes over the reference that waitForService returns and releases it at the end of
  // the scope; the proxy made below holds its own.
  ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
  // With a local binder the calls would not leave the process and the test would show nothing
  // about two of them. A failure here is recorded but does not stop the lookup.
  EXPECT_TRUE(AIBinder_isRemote(binder.get())) << name;
  // fromBinder gives null when the binder's class does not match I, hence the ASSERT_NE after the
  // lookups in the test.
  return I::fromBinder(binder);
}

// Checks that the call just made sent exactly one transaction, with this code and these flags. It
// has to run after a method call and before the next one: Take hands over what has gathered since
// the last Take, so two calls in a row would show up as two entries and fail the size check. The
// method name serves to label a failure.
void ExpectSent(TransactionLog* log, transaction_code_t code, binder_flags_t flags,
                const char* method) {
  auto entries = log->Take();
  // A failed ASSERT leaves this helper but not the test: entries[0] is not read from an empty log,
  // and the later methods are still called.
  ASSERT_EQ(entries.size(), 1u) << method;
  EXPECT_EQ(entries[0].code, code) << method;
  EXPECT_EQ(entries[0].flags, flags) << method;
}

// The fixture seeds follow the transaction codes and start again for each interface. Arguments and
// out values take ten times the code plus their position, a return value takes ten times the code
// plus nine. OpenSession of IVexlp has code 5: it sends 50 and 51, expects 52 in out_response and
// 59 as its result. The server has to build its answers from the same seeds, so a new or moved
// method changes both sides.
TEST(VexlpCrossProcessTest, EveryMethodAcrossTwoProcesses) {
  vek::binder_ndk::testing::TestRoot();
  // Gives this process threads that can answer transactions on binder objects of its own, such as
  // one passed inside an argument, while the main thread is blocked in a call.
  ABinderProcess_startThreadPool();
  // Has to come before the Remote calls, which would otherwise wait for names that nobody
  // registers. Being declared before the proxies, server is also destroyed after them.
  vek::binder_ndk::testing::ChildProcess server({VEXLP_E2E_SERVER});
  std::shared_ptr<IVexlpCallbacks> vexlpCallbacks = Remote<IVexlpCallbacks>();
  // ASSERT and not EXPECT, here and for the other proxies, because the blocks below dereference
  // them without a further check.
  ASSERT_NE(vexlpCallbacks, nullptr);
  std::shared_ptr<IVexlpCallbacksV2> vexlpCallbacksV2 = Remote<IVexlpCallbacksV2>();
  ASSERT_NE(vexlpCallbacksV2, nullptr);
  std::shared_ptr<IVexlp> vexlp = Remote<IVexlp>();
  ASSERT_NE(vexlp, nullptr);
  std::shared_ptr<IVexlpV2> vexlpV2 = Remote<IVexlpV2>();
  ASSERT_NE(vexlpV2, nullptr);
  std::shared_ptr<IVexlpService> vexlpService = Remote<IVexlpService>();
  ASSERT_NE(vexlpService, nullptr);
  // Declared after the lookups: the first ExpectSent accepts a single entry, so traffic from
  // finding the services must not be in the log.
  TransactionLog log;

  // IVexlpCallbacks
  {
    // The lowest flag bit marks a one-way call, and the callback methods of both generations carry
    // it. The caller does not wait for the server, so isOk shows that the request was sent, not
    // that the server accepted it.
    ndk::ScopedAStatus call = vexlpCallbacks->OnDrainDone(Expect<VexlpError>(10));
    EXPECT_TRUE(call.isOk()) << "OnDrainDone: " << call.getDescription();
    ExpectSent(&log, 1, 0x10000001u, "IVexlpCallbacks.OnDrainDone");
  }
  {
    ndk::ScopedAStatus call = vexlpCallbacks->OnError(Expect<VexlpError>(20));
    EXPECT_TRUE(call.isOk()) << "OnError: " << call.getDescription();
    ExpectSent(&log, 2, 0x10000001u, "IVexlpCallbacks.OnError");
  }
  {
    ndk::ScopedAStatus call = vexlpCallbacks->OnFlushDone(Expect<VexlpError>(30));
    EXPECT_TRUE(call.isOk()) << "OnFlushDone: " << call.getDescription();
    ExpectSent(&log, 3, 0x10000001u, "IVexlpCallbacks.OnFlushDone");
  }
  {
    // Two arguments, so two seeds: 40 for the error and 41 for the response.
    ndk::ScopedAStatus call =
        vexlpCallbacks->OnReconfigDone(Expect<VexlpError>(40), Expect<VexlpSessionResponse>(41));
    EXPECT_TRUE(call.isOk()) << "OnReconfigDone: " << call.getDescription();
    ExpectSent(&log, 4, 0x10000001u, "IVexlpCallbacks.OnReconfigDone");
  }
  {
    // Takes the same argument type as OnInputBuffersDone below, so the code, 5 against 6, is what
    // tells the two apart. Swapping them in the interface would still compile and would be caught
    // by ExpectSent.
    ndk::ScopedAStatus call =
        vexlpCallbacks->OnInputBufferDone(Expect<std::vector<VexlpReturnedBufferInfo>>(50));
    EXPECT_TRUE(call.isOk()) << "OnInputBufferDone: " << call.getDescription();
    ExpectSent(&log, 5, 0x10000001u, "IVexlpCallbacks.OnInputBufferDone");
  }
  {
    ndk::ScopedAStatus call =
        vexlpCallbacks->OnInputBuffersDone(Expect<std::vector<VexlpReturnedBufferInfo>>(60));
    EXPECT_TRUE(call.isOk()) << "OnInputBuffersDone: " << call.getDescription();
    ExpectSent(&log, 6, 0x10000001u, "IVexlpCallbacks.OnInputBuffersDone");
  }
  {
    // Unlike the input pair, the output pair differs in type: one VexlpOBDInfo under code 7, a
    // vector of them under code 8.
    ndk::ScopedAStatus call = vexlpCallbacks->OnOutputBufferDone(Expect<VexlpOBDInfo>(70));
    EXPECT_TRUE(call.isOk()) << "OnOutputBufferDone: " << call.getDescription();
    ExpectSent(&log, 7, 0x10000001u, "IVexlpCallbacks.OnOutputBufferDone");
  }
  {
    ndk::ScopedAStatus call =
        vexlpCallbacks->OnOutputBuffersDone(Expect<std::vector<VexlpOBDInfo>>(80));
    EXPECT_TRUE(call.isOk()) << "OnOutputBuffersDone: " << call.getDescription();
    ExpectSent(&log, 8, 0x10000001u, "IVexlpCallbacks.OnOutputBuffersDone");
  }
  {
    ndk::ScopedAStatus call = vexlpCallbacks->OnSPPCustomResponse(Expect<VexlpCustomElements>(90));
    EXPECT_TRUE(call.isOk()) << "OnSPPCustomResponse: " << call.getDescription();
    ExpectSent(&log, 9, 0x10000001u, "IVexlpCallbacks.OnSPPCustomResponse");
  }
  {
    int32_t version = 0;
    std::string hash;
    ASSERT_TRUE(vexlpCallbacks->getInterfaceVersion(&version).isOk());
    // The second query is answered from the version the proxy kept after the first, so the three
    // queries of this block leave two entries in the log: version, then hash.
    ASSERT_TRUE(vexlpCallbacks->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(vexlpCallbacks->getInterfaceHash(&hash).isOk());
    // The constants are compiled into this client while the values come from the server process,
    // so the test fails when the two sides are built from different versions of the interface.
    EXPECT_EQ(version, IVexlpCallbacks::version);
    EXPECT_EQ(hash, IVexlpCallbacks::hash);
    auto entries = log.Take();
    ASSERT_EQ(entries.size(), 2u);
    // 16777215 is 0x00ffffff, the last code open to an interface, and the hash query sits one
    // below it. Method codes count up from 1, so the two ranges stay far apart.
    EXPECT_EQ(entries[0].code, 16777215u);
    // A query needs an answer, so even on a callback interface it goes out two-way: 0x10000000,
    // without the one-way bit.
    EXPECT_EQ(entries[0].flags, 0x10000000u);
    EXPECT_EQ(entries[1].code, 16777214u);
    EXPECT_EQ(entries[1].flags, 0x10000000u);
  }

  // IVexlpCallbacksV2
  {
    // The codes follow this interface's own order and cannot be carried over from the first
    // generation: OnFlushDone is 2 here and 3 there, OnDrainDone 3 against 1, OnError 5 against 2.
    ndk::ScopedAStatus call = vexlpCallbacksV2->OnSPPDone(Expect<VexlpSPPDoneInfoV2>(10));
    EXPECT_TRUE(call.isOk()) << "OnSPPDone: " << call.getDescription();
    ExpectSent(&log, 1, 0x10000001u, "IVexlpCallbacksV2.OnSPPDone");
  }
  {
    ndk::ScopedAStatus call = vexlpCallbacksV2->OnFlushDone(Expect<VexlpError>(20));
    EXPECT_TRUE(call.isOk()) << "OnFlushDone: " << call.getDescription();
    ExpectSent(&log, 2, 0x10000001u, "IVexlpCallbacksV2.OnFlushDone");
  }
  {
    ndk::ScopedAStatus call = vexlpCallbacksV2->OnDrainDone(Expect<VexlpError>(30));
    EXPECT_TRUE(call.isOk()) << "OnDrainDone: " << call.getDescription();
    ExpectSent(&log, 3, 0x10000001u, "IVexlpCallbacksV2.OnDrainDone");
  }
  {
    // One argument where the first generation has two: no separate VexlpError goes with the
    // response.
    ndk::ScopedAStatus call = vexlpCallbacksV2->OnReconfigDone(Expect<VexlpSessionResponseV2>(40));
    EXPECT_TRUE(call.isOk()) << "OnReconfigDone: " << call.getDescription();
    ExpectSent(&log, 4, 0x10000001u, "IVexlpCallbacksV2.OnReconfigDone");
  }
  {
    ndk::ScopedAStatus call = vexlpCallbacksV2->OnError(Expect<VexlpError>(50));
    EXPECT_TRUE(call.isOk()) << "OnError: " << call.getDescription();
    ExpectSent(&log, 5, 0x10000001u, "IVexlpCallbacksV2.OnError");
  }
  {
    int32_t version = 0;
    std::string hash;
    ASSERT_TRUE(vexlpCallbacksV2->getInterfaceVersion(&version).isOk());
    // The kept version belongs to the proxy object, so this proxy sends one query of its own
    // before it can answer from memory.
    ASSERT_TRUE(vexlpCallbacksV2->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(vexlpCallbacksV2->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(version, IVexlpCallbacksV2::version);
    EXPECT_EQ(hash, IVexlpCallbacksV2::hash);
    auto entries = log.Take();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, 16777215u);
    EXPECT_EQ(entries[0].flags, 0x10000000u);
    EXPECT_EQ(entries[1].code, 16777214u);
    EXPECT_EQ(entries[1].flags, 0x10000000u);
  }

  // IVexlp
  {
    // For an out array the caller's length travels in the request and tells the server how many
    // elements to prepare, so the vector is sized before the call.
    std::vector<int32_t> out_ids(2);
    // The return value comes back through the last pointer and is separate from the call status:
    // isOk says that the transaction worked, result holds the VexlpError that the server chose.
    // Both are checked.
    VexlpError result{};
    ndk::ScopedAStatus call =
        vexlp->LoadExtensions(Expect<std::vector<std::string>>(10), &out_ids, &result);
    EXPECT_TRUE(call.isOk()) << "LoadExtensions: " << call.getDescription();
    // Methods of IVexlp wait for their reply, so the flags lack the one-way bit that the callbacks
    // have.
    ExpectSent(&log, 1, 0x10000000u, "IVexlp.LoadExtensions");
    EXPECT_TRUE(Same(out_ids, Expect<std::vector<int32_t>>(11))) << "LoadExtensions";
    EXPECT_TRUE(Same(result, Expect<VexlpError>(19))) << "LoadExtensions";
  }
  {
    std::vector<int32_t> out_ids(2);
    VexlpError result{};
    ndk::ScopedAStatus call =
        vexlp->UnloadExtensions(Expect<std::vector<std::string>>(20), &out_ids, &result);
    EXPECT_TRUE(call.isOk()) << "UnloadExtensions: " << call.getDescription();
    ExpectSent(&log, 2, 0x10000000u, "IVexlp.UnloadExtensions");
    EXPECT_TRUE(Same(out_ids, Expect<std::vector<int32_t>>(21))) << "UnloadExtensions";
    EXPECT_TRUE(Same(result, Expect<VexlpError>(29))) << "UnloadExtensions";
  }
  {
    // The custom elements are nullable here and the fixture type has to say so with std::optional;
    // OpenSession below takes the same record as a required argument.
    VexlpError result{};
    ndk::ScopedAStatus call =
        vexlp->CreateSession(Expect<VexlpCreateSessionParams>(30),
                             Expect<std::optional<VexlpCustomElements>>(31), &result);
    EXPECT_TRUE(call.isOk()) << "CreateSession: " << call.getDescription();
    ExpectSent(&log, 3, 0x10000000u, "IVexlp.CreateSession");
    EXPECT_TRUE(Same(result, Expect<VexlpError>(39))) << "CreateSession";
  }
  {
    VexlpError result{};
    // No arguments, so seed 40 stays unused, yet the result keeps its place at 49.
    ndk::ScopedAStatus call = vexlp->DestroySession(&result);
    EXPECT_TRUE(call.isOk()) << "DestroySession: " << call.getDescription();
    ExpectSent(&log, 4, 0x10000000u, "IVexlp.DestroySession");
    EXPECT_TRUE(Same(result, Expect<VexlpError>(49))) << "DestroySession";
  }
  {
    // A record as out value needs no length beforehand, unlike the out arrays; the reply fills it
    // in.
    VexlpSessionResponse out_response{};
    VexlpError result{};
    ndk::ScopedAStatus call =
        vexlp->OpenSession(Expect<VexlpSessionDescriptionParams>(50),
                           Expect<VexlpCustomElements>(51), &out_response, &result);
    EXPECT_TRUE(call.isOk()) << "OpenSession: " << call.getDescription();
    ExpectSent(&log, 5, 0x10000000u, "IVexlp.OpenSession");
    EXPECT_TRUE(Same(out_response, Expect<VexlpSessionResponse>(52))) << "OpenSession";
    EXPECT_TRUE(Same(result, Expect<VexlpError>(59))) << "OpenSession";
  }
  {
    VexlpError result{};
    ndk::ScopedAStatus call = vexlp->CloseSession(&result);
    EXPECT_TRUE(call.isOk()) << "CloseSession: " << call.getDescription();
    ExpectSent(&log, 6, 0x10000000u, "IVexlp.CloseSession");
    EXPECT_TRUE(Same(result, Expect<VexlpError>(69))) << "CloseSession";
  }
  {
    VexlpError result{};
    ndk::ScopedAStatus call = vexlp->SendProcessingParameters(
        Expect<VexlpSPPBuffer>(70), Expect<std::optional<VexlpCustomElements>>(71), &result);
    EXPECT_TRUE(call.isOk()) << "SendProcessingParameters: " << call.getDescription();
    ExpectSent(&log, 7, 0x10000000u, "IVexlp.SendProcessingParameters");
    EXPECT_TRUE(Same(result, Expect<VexlpError>(79))) << "SendProcessingParameters";
  }
  {
    // Takes a vector of the buffers that code 7 sends singly, still with one set of custom
    // elements for the whole call.
    VexlpError result{};
    ndk::ScopedAStatus call = vexlp->SendMultipleProcessingParameters(
        Expect<std::vector<VexlpSPPBuffer>>(80), Expect<std::optional<VexlpCustomElements>>(81),
        &result);
    EXPECT_TRUE(call.isOk()) << "SendMultipleProcessingParameters: " << call.getDescription();
    ExpectSent(&log, 8, 0x10000000u, "IVexlp.SendMultipleProcessingParameters");
    EXPECT_TRUE(Same(result, Expect<VexlpError>(89))) << "SendMultipleProcessingParameters";
  }
  {
    // Sends the same description type as OpenSession but has no out_response: the VexlpError is
    // all that comes back.
    VexlpError result{};
    ndk::ScopedAStatus call =
        vexlp->ReconfigureSession(Expect<VexlpSessionDescriptionParams>(90),
                                  Expect<std::optional<VexlpCustomElements>>(91), &result);
    EXPECT_TRUE(call.isOk()) << "ReconfigureSession: " << call.getDescription();
    ExpectSent(&log, 9, 0x10000000u, "IVexlp.ReconfigureSession");
    EXPECT_TRUE(Same(result, Expect<VexlpError>(99))) << "ReconfigureSession";
  }
  {
    VexlpError result{};
    ndk::ScopedAStatus call = vexlp->FlushSession(&result);
    EXPECT_TRUE(call.isOk()) << "FlushSession: " << call.getDescription();
    ExpectSent(&log, 10, 0x10000000u, "IVexlp.FlushSession");
    EXPECT_TRUE(Same(result, Expect<VexlpError>(109))) << "FlushSession";
  }
  {
    VexlpError result{};
    ndk::ScopedAStatus call = vexlp->DrainSession(&result);
    EXPECT_TRUE(call.isOk()) << "DrainSession: " << call.getDescription();
    ExpectSent(&log, 11, 0x10000000u, "IVexlp.DrainSession");
    EXPECT_TRUE(Same(result, Expect<VexlpError>(119))) << "DrainSession";
  }
  {
    std::vector<int32_t> out_ids(2);
    VexlpError result{};
    ndk::ScopedAStatus call =
        vexlp->PreMapBuffers(Expect<std::vector<VexlpMemBuffer>>(120), &out_ids, &result);
    EXPECT_TRUE(call.isOk()) << "PreMapBuffers: " << call.getDescription();
    ExpectSent(&log, 12, 0x10000000u, "IVexlp.PreMapBuffers");
    EXPECT_TRUE(Same(out_ids, Expect<std::vector<int32_t>>(121))) << "PreMapBuffers";
    EXPECT_TRUE(Same(result, Expect<VexlpError>(129))) << "PreMapBuffers";
  }
  {
    // Arrays of int32 travel both ways here, so the seeds 130 and 131 keep the request and the
    // answer apart.
    std::vector<int32_t> out_results(2);
    VexlpError result{};
    ndk::ScopedAStatus call =
        vexlp->UnMapBuffers(Expect<std::vector<int32_t>>(130), &out_results, &result);
    EXPECT_TRUE(call.isOk()) << "UnMapBuffers: " << call.getDescription();
    ExpectSent(&log, 13, 0x10000000u, "IVexlp.UnMapBuffers");
    EXPECT_TRUE(Same(out_results, Expect<std::vector<int32_t>>(131))) << "UnMapBuffers";
    EXPECT_TRUE(Same(result, Expect<VexlpError>(139))) << "UnMapBuffers";
  }
  {
    int32_t version = 0;
    std::string hash;
    ASSERT_TRUE(vexlp->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(vexlp->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(vexlp->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(version, IVexlp::version);
    EXPECT_EQ(hash, IVexlp::hash);
    auto entries = log.Take();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, 16777215u);
    EXPECT_EQ(entries[0].flags, 0x10000000u);
    EXPECT_EQ(entries[1].code, 16777214u);
    EXPECT_EQ(entries[1].flags, 0x10000000u);
  }

  // IVexlpV2
  {
    // This method has no VexlpError to return, so the call status is the whole outcome that the
    // client can check. The same holds for the other methods of this interface that have no result
    // variable.
    ndk::ScopedAStatus call = vexlpV2->CreateSession(Expect<VexlpCreateSessionParamsV2>(10));
    EXPECT_TRUE(call.isOk()) << "CreateSession: " << call.getDescription();
    ExpectSent(&log, 1, 0x10000000u, "IVexlpV2.CreateSession");
  }
  {
    ndk::ScopedAStatus call = vexlpV2->DestroySession();
    EXPECT_TRUE(call.isOk()) << "DestroySession: " << call.getDescription();
    ExpectSent(&log, 2, 0x10000000u, "IVexlpV2.DestroySession");
  }
  {
    // The response is the return value in this generation and not an out value, so its seed is 39,
    // where IVexlp.OpenSession uses 52 for the response and 59 for the error.
    VexlpSessionResponseV2 result{};
    ndk::ScopedAStatus call =
        vexlpV2->OpenSession(Expect<VexlpSessionDescriptionParamsV2>(30), &result);
    EXPECT_TRUE(call.isOk()) << "OpenSession: " << call.getDescription();
    ExpectSent(&log, 3, 0x10000000u, "IVexlpV2.OpenSession");
    EXPECT_TRUE(Same(result, Expect<VexlpSessionResponseV2>(39))) << "OpenSession";
  }
  {
    ndk::ScopedAStatus call = vexlpV2->CloseSession();
    EXPECT_TRUE(call.isOk()) << "CloseSession: " << call.getDescription();
    ExpectSent(&log, 4, 0x10000000u, "IVexlpV2.CloseSession");
  }
  {
    // A nullable return value. It starts empty, so whatever is compared with fixture 59 has come
    // from the reply.
    std::optional<VexlpSPPReturnedInfoV2> result{};
    ndk::ScopedAStatus call =
        vexlpV2->SendProcessingParameters(Expect<VexlpSPPBufferV2>(50), &result);
    EXPECT_TRUE(call.isOk()) << "SendProcessingParameters: " << call.getDescription();
    ExpectSent(&log, 5, 0x10000000u, "IVexlpV2.SendProcessingParameters");
    EXPECT_TRUE(Same(result, Expect<std::optional<VexlpSPPReturnedInfoV2>>(59)))
        << "SendProcessingParameters";
  }
  {
    ndk::ScopedAStatus call =
        vexlpV2->ReconfigureSession(Expect<VexlpSessionDescriptionParamsV2>(60));
    EXPECT_TRUE(call.isOk()) << "ReconfigureSession: " << call.getDescription();
    ExpectSent(&log, 6, 0x10000000u, "IVexlpV2.ReconfigureSession");
  }
  {
    ndk::ScopedAStatus call = vexlpV2->FlushSession();
    EXPECT_TRUE(call.isOk()) << "FlushSession: " << call.getDescription();
    ExpectSent(&log, 7, 0x10000000u, "IVexlpV2.FlushSession");
  }
  {
    ndk::ScopedAStatus call = vexlpV2->DrainSession();
    EXPECT_TRUE(call.isOk()) << "DrainSession: " << call.getDescription();
    ExpectSent(&log, 8, 0x10000000u, "IVexlpV2.DrainSession");
  }
  {
    ndk::ScopedAStatus call = vexlpV2->PreMapBuffers(Expect<std::vector<VexlpMemBufferV2>>(90));
    EXPECT_TRUE(call.isOk()) << "PreMapBuffers: " << call.getDescription();
    ExpectSent(&log, 9, 0x10000000u, "IVexlpV2.PreMapBuffers");
  }
  {
    // The array holds int64 values, where UnMapBuffers of IVexlp sends int32, and no per-element
    // results come back.
    ndk::ScopedAStatus call = vexlpV2->UnMapBuffers(Expect<std::vector<int64_t>>(100));
    EXPECT_TRUE(call.isOk()) << "UnMapBuffers: " << call.getDescription();
    ExpectSent(&log, 10, 0x10000000u, "IVexlpV2.UnMapBuffers");
  }
  {
    int32_t version = 0;
    std::string hash;
    ASSERT_TRUE(vexlpV2->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(vexlpV2->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(vexlpV2->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(version, IVexlpV2::version);
    EXPECT_EQ(hash, IVexlpV2::hash);
    auto entries = log.Take();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, 16777215u);
    EXPECT_EQ(entries[0].flags, 0x10000000u);
    EXPECT_EQ(entries[1].code, 16777214u);
    EXPECT_EQ(entries[1].flags, 0x10000000u);
  }

  // IVexlpService
  {
    // Starts null, so the session compared below was put there by the reply, in which an interface
    // crosses as a binder object.
    std::shared_ptr<IVexlp> result{};
    ndk::ScopedAStatus call = vexlpService->AcquireVexlpSession(Expect<int32_t>(10), &result);
    EXPECT_TRUE(call.isOk()) << "AcquireVexlpSession: " << call.getDescription();
    ExpectSent(&log, 1, 0x10000000u, "IVexlpService.AcquireVexlpSession");
    EXPECT_TRUE(Same(result, Expect<std::shared_ptr<IVexlp>>(19))) << "AcquireVexlpSession";
  }
  {
    std::shared_ptr<IVexlpV2> result{};
    // Seed 21 fills a nullable string; the session returned is of the second generation and takes
    // seed 29.
    ndk::ScopedAStatus call = vexlpService->AcquireVexlpSessionV2(
        Expect<int32_t>(20), Expect<std::optional<std::string>>(21), &result);
    EXPECT_TRUE(call.isOk()) << "AcquireVexlpSessionV2: " << call.getDescription();
    ExpectSent(&log, 2, 0x10000000u, "IVexlpService.AcquireVexlpSessionV2");
    EXPECT_TRUE(Same(result, Expect<std::shared_ptr<IVexlpV2>>(29))) << "AcquireVexlpSessionV2";
  }
  {
    // The list is an out value and the method returns nothing else, so the seed is 31 and there is
    // no 39. As an out array it gets its length here, before the call.
    std::vector<VexlpInfoV2> out_infos(2);
    ndk::ScopedAStatus call = vexlpService->QueryVexlpInfo(Expect<std::string>(30), &out_infos);
    EXPECT_TRUE(call.isOk()) << "QueryVexlpInfo: " << call.getDescription();
    ExpectSent(&log, 3, 0x10000000u, "IVexlpService.QueryVexlpInfo");
    EXPECT_TRUE(Same(out_infos, Expect<std::vector<VexlpInfoV2>>(31))) << "QueryVexlpInfo";
  }
  {
    std::vector<VexlpUsecaseInfoV2> out_usecases(2);
    ndk::ScopedAStatus call =
        vexlpService->QueryVexlpUsecaseInfo(Expect<std::string>(40), &out_usecases);
    EXPECT_TRUE(call.isOk()) << "QueryVexlpUsecaseInfo: " << call.getDescription();
    ExpectSent(&log, 4, 0x10000000u, "IVexlpService.QueryVexlpUsecaseInfo");
    EXPECT_TRUE(Same(out_usecases, Expect<std::vector<VexlpUsecaseInfoV2>>(41)))
        << "QueryVexlpUsecaseInfo";
  }
  {
    int32_t version = 0;
    std::string hash;
    ASSERT_TRUE(vexlpService->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(vexlpService->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(vexlpService->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(version, IVexlpService::version);
    EXPECT_EQ(hash, IVexlpService::hash);
    auto entries = log.Take();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, 16777215u);
    EXPECT_EQ(entries[0].flags, 0x10000000u);
    EXPECT_EQ(entries[1].code, 16777214u);
    EXPECT_EQ(entries[1].flags, 0x10000000u);
  }
  // The server's own outcome counts too: Stop has to give 0 after the last call. A failed ASSERT
  // in the test body returns before this check.
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
