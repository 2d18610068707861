// Two processes on the Binder stand-in: the server (e2e_server.cc) and this
// client, which calls every method of every interface with populated values
// (e2e_fixtures.h) and checks the values that come back, the codes and flags
// each call sends and the version and hash of every interface.

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>

#include <string>

#include <aidl/vendor/ovt/ims/uceaidlservice/IOptionsListener.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/IOptionsService.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/IPresenceListener.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/IPresenceService.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/IUceListener.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/IUceService.h>
#include "e2e_fixtures.h"
#include "parcel_words.h"
#include "test_util.h"

namespace {

using namespace e2e;  // NOLINT: the fixtures
using vendor_aidl_test::TransactionLog;

template <typename I>
std::shared_ptr<I> Remote() {
  std::string name = std::string(I::descriptor) + "/default";
  // The call blocks until the name is registered, so the test needs no other synchronisation with
  // the start of the server. It returns a reference that the caller owns, and SpAIBinder takes it
  // over and releases it.
  ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
  // A binder that lived in this process would be called directly, without a parcel or a
  // transaction. The test would then say nothing about how values travel between processes.
  EXPECT_TRUE(AIBinder_isRemote(binder.get())) << name;
  // fromBinder gives null if the binder does not belong to interface I, which the ASSERT_NE after
  // each lookup catches.
  return I::fromBinder(binder);
}

// Checks that the call just made caused exactly one transaction, with the given code and flags.
// The method name serves only to label failures, since cmdStatus or addListener alone would not
// say which interface is meant.
void ExpectSent(TransactionLog* log, transaction_code_t code, binder_flags_t flags,
                const char* method) {
  // Taking the entries has to leave the log empty, because the next block again expects to find
  // only its own. A call without a check after it would make the following check see two entries.
  auto entries = log->Take();
  // This keeps entries[0] from being read when nothing was logged. An ASSERT in a helper leaves
  // only the helper, so the test goes on with its next step.
  ASSERT_EQ(entries.size(), 1u) << method;
  EXPECT_EQ(entries[0].code, code) << method;
  EXPECT_EQ(entries[0].flags, flags) << method;
}

// All interfaces are covered by a single test because the server reports its result only after
// each of its 37 methods has been called. Dropping a block, or moving it into a test with its own
// server, would leave the count short. The braces around each step let call and result be declared
// afresh.
TEST(UceCrossProcessTest, EveryMethodAcrossTwoProcesses) {
  vek::binder_ndk::testing::TestRoot();
  // Some arguments below are interface pointers, such as the listener given to addListener. Calls
  // made to a binder object hosted in this process are served by its pool threads.
  ABinderProcess_startThreadPool();
  // The server has to be started before the first lookup, which would otherwise wait for a name
  // that nobody registers.
  vek::binder_ndk::testing::ChildProcess server({UCE_E2E_SERVER});
  std::shared_ptr<IUceListener> uceListener = Remote<IUceListener>();
  // A null proxy ends the test here instead of crashing in one of the calls below; the same goes
  // for the five lookups that follow.
  ASSERT_NE(uceListener, nullptr);
  std::shared_ptr<IOptionsListener> optionsListener = Remote<IOptionsListener>();
  ASSERT_NE(optionsListener, nullptr);
  std::shared_ptr<IPresenceListener> presenceListener = Remote<IPresenceListener>();
  ASSERT_NE(presenceListener, nullptr);
  std::shared_ptr<IOptionsService> optionsService = Remote<IOptionsService>();
  ASSERT_NE(optionsService, nullptr);
  std::shared_ptr<IPresenceService> presenceService = Remote<IPresenceService>();
  ASSERT_NE(presenceService, nullptr);
  std::shared_ptr<IUceService> uceService = Remote<IUceService>();
  ASSERT_NE(uceService, nullptr);
  // The log is declared after the six lookups and before the first call. The first ExpectSent
  // wants a single entry, so traffic caused by the lookups must not be in the log.
  TransactionLog log;

  // IUceListener
  {
    // The method is oneway, so isOk says only that the transaction was sent without an error.
    // Whether the server received the right UceStatus and string becomes known at the end, from
    // its exit status.
    ndk::ScopedAStatus call =
        uceListener->onStatusChange(Expect<UceStatus>(10), Expect<std::string>(11));
    EXPECT_TRUE(call.isOk()) << "onStatusChange: " << call.getDescription();
    // Method codes count up from 1 in the order of the interface, and the flag value 1 is Binder's
    // oneway bit. The sixteen listener methods are expected with it, the service methods with 0.
    ExpectSent(&log, 1, 1u, "IUceListener.onStatusChange");
  }
  {
    int32_t version = 0;
    std::string hash;
    ASSERT_TRUE(uceListener->getInterfaceVersion(&version).isOk());
    // The repeated call is deliberate: three calls are made in this block but two entries are
    // expected below. The proxy remembers the version after the first call and answers the second
    // one without a transaction.
    ASSERT_TRUE(uceListener->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(uceListener->getInterfaceHash(&hash).isOk());
    // The left side came from the server process, the right side is the constant built into this
    // client. A difference means that the two were built from different versions of the interface.
    EXPECT_EQ(version, IUceListener::version);
    EXPECT_EQ(hash, IUceListener::hash);
    auto entries = log.Take();
    // Both entries are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(entries.size(), 2u);
    // 16777215 is 0xFFFFFF, the highest code Binder leaves to interfaces, and the hash uses the
    // one just below it. Methods numbered from 1 stay far away from both.
    EXPECT_EQ(entries[0].code, 16777215u);
    // Even on an interface whose methods are oneway, these two calls carry flags of 0, since they
    // have to wait for an answer.
    EXPECT_EQ(entries[0].flags, 0u);
    EXPECT_EQ(entries[1].code, 16777214u);
    EXPECT_EQ(entries[1].flags, 0u);
  }

  // IOptionsListener
  {
    // The codes start again at 1 for each interface. A code has a meaning only together with the
    // binder it is sent to, which is why the labels name the interface.
    ndk::ScopedAStatus call = optionsListener->cmdStatus(Expect<OptionsCmdStatus>(10));
    EXPECT_TRUE(call.isOk()) << "cmdStatus: " << call.getDescription();
    ExpectSent(&log, 1, 1u, "IOptionsListener.cmdStatus");
  }
  {
    ndk::ScopedAStatus call = optionsListener->incomingOptions(
        Expect<std::string>(20), Expect<OptionsCapabilityInfo>(21), Expect<char16_t>(22));
    EXPECT_TRUE(call.isOk()) << "incomingOptions: " << call.getDescription();
    ExpectSent(&log, 2, 1u, "IOptionsListener.incomingOptions");
  }
  {
    // The listeners live in the server process here, and the test takes the part of their caller.
    // No options service has to exist before this call, because the server only compares the
    // handle.
    ndk::ScopedAStatus call = optionsListener->onOptionsCreated(Expect<int64_t>(30));
    EXPECT_TRUE(call.isOk()) << "onOptionsCreated: " << call.getDescription();
    ExpectSent(&log, 3, 1u, "IOptionsListener.onOptionsCreated");
  }
  {
    ndk::ScopedAStatus call = optionsListener->serviceAvailable(Expect<UceStatusCode>(40));
    EXPECT_TRUE(call.isOk()) << "serviceAvailable: " << call.getDescription();
    ExpectSent(&log, 4, 1u, "IOptionsListener.serviceAvailable");
  }
  {
    ndk::ScopedAStatus call = optionsListener->serviceUnAvailable(Expect<UceStatusCode>(50));
    EXPECT_TRUE(call.isOk()) << "serviceUnAvailable: " << call.getDescription();
    ExpectSent(&log, 5, 1u, "IOptionsListener.serviceUnAvailable");
  }
  {
    ndk::ScopedAStatus call = optionsListener->sipResponseReceived(
        Expect<std::string>(60), Expect<OptionsSipResponse>(61), Expect<OptionsCapabilityInfo>(62));
    EXPECT_TRUE(call.isOk()) << "sipResponseReceived: " << call.getDescription();
    ExpectSent(&log, 6, 1u, "IOptionsListener.sipResponseReceived");
  }
  {
    // The remembered version belongs to one proxy. This is the first version request on
    // optionsListener, so it goes out as a transaction although uceListener has already asked for
    // its own.
    int32_t version = 0;
    std::string hash;
    ASSERT_TRUE(optionsListener->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(optionsListener->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(optionsListener->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(version, IOptionsListener::version);
    EXPECT_EQ(hash, IOptionsListener::hash);
    auto entries = log.Take();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, 16777215u);
    EXPECT_EQ(entries[0].flags, 0u);
    EXPECT_EQ(entries[1].code, 16777214u);
    EXPECT_EQ(entries[1].flags, 0u);
  }

  // IPresenceListener
  {
    ndk::ScopedAStatus call = presenceListener->cmdStatus(Expect<PresCmdStatus>(10));
    EXPECT_TRUE(call.isOk()) << "cmdStatus: " << call.getDescription();
    ExpectSent(&log, 1, 1u, "IPresenceListener.cmdStatus");
  }
  {
    ndk::ScopedAStatus call = presenceListener->onCapInfoReceived(
        Expect<std::string>(20), Expect<std::vector<PresTupleInfo>>(21));
    EXPECT_TRUE(call.isOk()) << "onCapInfoReceived: " << call.getDescription();
    ExpectSent(&log, 2, 1u, "IPresenceListener.onCapInfoReceived");
  }
  {
    // The seeds 30 and 31 go with code 3: dividing a seed by ten gives the code that ExpectSent
    // should be given, which helps to find a block that was numbered wrongly.
    ndk::ScopedAStatus call = presenceListener->onListCapInfoReceived(
        Expect<PresRlmiInfo>(30), Expect<std::vector<PresResInfo>>(31));
    EXPECT_TRUE(call.isOk()) << "onListCapInfoReceived: " << call.getDescription();
    ExpectSent(&log, 3, 1u, "IPresenceListener.onListCapInfoReceived");
  }
  {
    ndk::ScopedAStatus call = presenceListener->onPresenceCreated(Expect<int64_t>(40));
    EXPECT_TRUE(call.isOk()) << "onPresenceCreated: " << call.getDescription();
    ExpectSent(&log, 4, 1u, "IPresenceListener.onPresenceCreated");
  }
  {
    ndk::ScopedAStatus call =
        presenceListener->onPublishTrigger(Expect<PresPublishTriggerType>(50));
    EXPECT_TRUE(call.isOk()) << "onPublishTrigger: " << call.getDescription();
    ExpectSent(&log, 5, 1u, "IPresenceListener.onPublishTrigger");
  }
  {
    ndk::ScopedAStatus call = presenceListener->onSipResponseReceived(Expect<PresSipResponse>(60));
    EXPECT_TRUE(call.isOk()) << "onSipResponseReceived: " << call.getDescription();
    ExpectSent(&log, 6, 1u, "IPresenceListener.onSipResponseReceived");
  }
  {
    // A call without arguments still makes a transaction, here with code 7. No seed is used for
    // it, so the fixtures go from 60 in the block above to 80 in the one below, while the codes
    // run on without a gap.
    ndk::ScopedAStatus call = presenceListener->onUnpublishSent();
    EXPECT_TRUE(call.isOk()) << "onUnpublishSent: " << call.getDescription();
    ExpectSent(&log, 7, 1u, "IPresenceListener.onUnpublishSent");
  }
  {
    ndk::ScopedAStatus call = presenceListener->serviceAvailable(Expect<UceStatusCode>(80));
    EXPECT_TRUE(call.isOk()) << "serviceAvailable: " << call.getDescription();
    ExpectSent(&log, 8, 1u, "IPresenceListener.serviceAvailable");
  }
  {
    ndk::ScopedAStatus call = presenceListener->serviceUnAvailable(Expect<UceStatusCode>(90));
    EXPECT_TRUE(call.isOk()) << "serviceUnAvailable: " << call.getDescription();
    ExpectSent(&log, 9, 1u, "IPresenceListener.serviceUnAvailable");
  }
  {
    // The nine blocks above have each emptied the log through ExpectSent, so the two entries
    // counted here can come only from this block.
    int32_t version = 0;
    std::string hash;
    ASSERT_TRUE(presenceListener->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(presenceListener->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(presenceListener->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(version, IPresenceListener::version);
    EXPECT_EQ(hash, IPresenceListener::hash);
    auto entries = log.Take();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, 16777215u);
    EXPECT_EQ(entries[0].flags, 0u);
    EXPECT_EQ(entries[1].code, 16777214u);
    EXPECT_EQ(entries[1].flags, 0u);
  }

  // IOptionsService
  {
    // The braces give result defined initial values. If the reply did not write to it, the
    // comparison below would work on defaults and not on indeterminate data.
    UceStatus result{};
    ndk::ScopedAStatus call = optionsService->addListener(
        Expect<int64_t>(10), Expect<std::shared_ptr<IOptionsListener>>(11), Expect<int64_t>(12),
        &result);
    EXPECT_TRUE(call.isOk()) << "addListener: " << call.getDescription();
    // Flags of 0 mean a two-way call: it returns after the server has run the method and replied.
    // The result can therefore be compared straight away.
    ExpectSent(&log, 1, 0u, "IOptionsService.addListener");
    // 19 is the seed the server passes to Fill in its addListener. This checks the way back, while
    // the three arguments are checked on the server's side.
    EXPECT_TRUE(Same(result, Expect<UceStatus>(19))) << "addListener";
  }
  {
    UceStatus result{};
    ndk::ScopedAStatus call =
        optionsService->getCapabilityInfo(Expect<int64_t>(20), Expect<int64_t>(21), &result);
    EXPECT_TRUE(call.isOk()) << "getCapabilityInfo: " << call.getDescription();
    ExpectSent(&log, 2, 0u, "IOptionsService.getCapabilityInfo");
    EXPECT_TRUE(Same(result, Expect<UceStatus>(29))) << "getCapabilityInfo";
  }
  {
    UceStatus result{};
    ndk::ScopedAStatus call = optionsService->getContactCapability(
        Expect<int64_t>(30), Expect<std::string>(31), Expect<int64_t>(32), &result);
    EXPECT_TRUE(call.isOk()) << "getContactCapability: " << call.getDescription();
    ExpectSent(&log, 3, 0u, "IOptionsService.getContactCapability");
    EXPECT_TRUE(Same(result, Expect<UceStatus>(39))) << "getContactCapability";
  }
  {
    UceStatus result{};
    ndk::ScopedAStatus call = optionsService->getContactListCapability(
        Expect<int64_t>(40), Expect<std::vector<std::string>>(41), Expect<int64_t>(42), &result);
    EXPECT_TRUE(call.isOk()) << "getContactListCapability: " << call.getDescription();
    ExpectSent(&log, 4, 0u, "IOptionsService.getContactListCapability");
    EXPECT_TRUE(Same(result, Expect<UceStatus>(49))) << "getContactListCapability";
  }
  {
    // This works without regard to the addListener call above, since the server keeps no
    // listeners; the handles are fixtures for 50 and 51, not the values registered earlier.
    UceStatus result{};
    ndk::ScopedAStatus call =
        optionsService->removeListener(Expect<int64_t>(50), Expect<int64_t>(51), &result);
    EXPECT_TRUE(call.isOk()) << "removeListener: " << call.getDescription();
    ExpectSent(&log, 5, 0u, "IOptionsService.removeListener");
    EXPECT_TRUE(Same(result, Expect<UceStatus>(59))) << "removeListener";
  }
  {
    UceStatus result{};
    // C++ leaves the order in which arguments are evaluated open, so with seven fixtures in one
    // call the values must depend on their seeds alone. A fixture that counted its uses could
    // differ from what the server builds.
    ndk::ScopedAStatus call = optionsService->responseIncomingOptions(
        Expect<int64_t>(60), Expect<int32_t>(61), Expect<char16_t>(62), Expect<std::string>(63),
        Expect<std::string>(64), Expect<OptionsCapabilityInfo>(65), Expect<int8_t>(66), &result);
    EXPECT_TRUE(call.isOk()) << "responseIncomingOptions: " << call.getDescription();
    ExpectSent(&log, 6, 0u, "IOptionsService.responseIncomingOptions");
    EXPECT_TRUE(Same(result, Expect<UceStatus>(69))) << "responseIncomingOptions";
  }
  {
    UceStatus result{};
    ndk::ScopedAStatus call = optionsService->setCapabilityInfo(
        Expect<int64_t>(70), Expect<CapabilityInfo>(71), Expect<int64_t>(72), &result);
    EXPECT_TRUE(call.isOk()) << "setCapabilityInfo: " << call.getDescription();
    ExpectSent(&log, 7, 0u, "IOptionsService.setCapabilityInfo");
    EXPECT_TRUE(Same(result, Expect<UceStatus>(79))) << "setCapabilityInfo";
  }
  {
    int32_t version = 0;
    std::string hash;
    ASSERT_TRUE(optionsService->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(optionsService->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(optionsService->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(version, IOptionsService::version);
    EXPECT_EQ(hash, IOptionsService::hash);
    auto entries = log.Take();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, 16777215u);
    EXPECT_EQ(entries[0].flags, 0u);
    EXPECT_EQ(entries[1].code, 16777214u);
    EXPECT_EQ(entries[1].flags, 0u);
  }

  // IPresenceService
  {
    // The seeds match those of IOptionsService.addListener, and only the type of the listener at
    // 11 differs. A call that reached the wrong service would not be noticed by the numbers alone.
    UceStatus result{};
    ndk::ScopedAStatus call = presenceService->addListener(
        Expect<int64_t>(10), Expect<std::shared_ptr<IPresenceListener>>(11), Expect<int64_t>(12),
        &result);
    EXPECT_TRUE(call.isOk()) << "addListener: " << call.getDescription();
    ExpectSent(&log, 1, 0u, "IPresenceService.addListener");
    EXPECT_TRUE(Same(result, Expect<UceStatus>(19))) << "addListener";
  }
  {
    UceStatus result{};
    // The same method has code 2 here and code 3 on IOptionsService, because each interface
    // numbers its own methods. The seeds move along with it, from 30 to 20.
    ndk::ScopedAStatus call = presenceService->getContactCapability(
        Expect<int64_t>(20), Expect<std::string>(21), Expect<int64_t>(22), &result);
    EXPECT_TRUE(call.isOk()) << "getContactCapability: " << call.getDescription();
    ExpectSent(&log, 2, 0u, "IPresenceService.getContactCapability");
    EXPECT_TRUE(Same(result, Expect<UceStatus>(29))) << "getContactCapability";
  }
  {
    UceStatus result{};
    ndk::ScopedAStatus call = presenceService->getContactListCapability(
        Expect<int64_t>(30), Expect<std::vector<std::string>>(31), Expect<int64_t>(32), &result);
    EXPECT_TRUE(call.isOk()) << "getContactListCapability: " << call.getDescription();
    ExpectSent(&log, 3, 0u, "IPresenceService.getContactListCapability");
    EXPECT_TRUE(Same(result, Expect<UceStatus>(39))) << "getContactListCapability";
  }
  {
    UceStatus result{};
    ndk::ScopedAStatus call = presenceService->publishCapability(
        Expect<int64_t>(40), Expect<PresenceCapabilityInfo>(41), Expect<int64_t>(42), &result);
    EXPECT_TRUE(call.isOk()) << "publishCapability: " << call.getDescription();
    ExpectSent(&log, 4, 0u, "IPresenceService.publishCapability");
    EXPECT_TRUE(Same(result, Expect<UceStatus>(49))) << "publishCapability";
  }
  {
    UceStatus result{};
    ndk::ScopedAStatus call =
        presenceService->reEnableService(Expect<int64_t>(50), Expect<int64_t>(51), &result);
    EXPECT_TRUE(call.isOk()) << "reEnableService: " << call.getDescription();
    ExpectSent(&log, 5, 0u, "IPresenceService.reEnableService");
    EXPECT_TRUE(Same(result, Expect<UceStatus>(59))) << "reEnableService";
  }
  {
    UceStatus result{};
    ndk::ScopedAStatus call =
        presenceService->removeListener(Expect<int64_t>(60), Expect<int64_t>(61), &result);
    EXPECT_TRUE(call.isOk()) << "removeListener: " << call.getDescription();
    ExpectSent(&log, 6, 0u, "IPresenceService.removeListener");
    EXPECT_TRUE(Same(result, Expect<UceStatus>(69))) << "removeListener";
  }
  {
    UceStatus result{};
    // The result seed stays at 79 although there is one argument more than in the neighbouring
    // calls: the arguments take 70 to 73 and the 9 is reserved for the answer.
    ndk::ScopedAStatus call = presenceService->setNewFeatureTag(
        Expect<int64_t>(70), Expect<FeatureDesc>(71), Expect<PresServiceInfo>(72),
        Expect<int64_t>(73), &result);
    EXPECT_TRUE(call.isOk()) << "setNewFeatureTag: " << call.getDescription();
    ExpectSent(&log, 7, 0u, "IPresenceService.setNewFeatureTag");
    EXPECT_TRUE(Same(result, Expect<UceStatus>(79))) << "setNewFeatureTag";
  }
  {
    int32_t version = 0;
    std::string hash;
    ASSERT_TRUE(presenceService->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(presenceService->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(presenceService->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(version, IPresenceService::version);
    EXPECT_EQ(hash, IPresenceService::hash);
    auto entries = log.Take();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, 16777215u);
    EXPECT_EQ(entries[0].flags, 0u);
    EXPECT_EQ(entries[1].code, 16777214u);
    EXPECT_EQ(entries[1].flags, 0u);
  }

  // IUceService
  {
    UceStatus result{};
    ndk::ScopedAStatus call =
        uceService->addUceListener(Expect<std::shared_ptr<IUceListener>>(10), &result);
    EXPECT_TRUE(call.isOk()) << "addUceListener: " << call.getDescription();
    ExpectSent(&log, 1, 0u, "IUceService.addUceListener");
    EXPECT_TRUE(Same(result, Expect<UceStatus>(19))) << "addUceListener";
  }
  {
    UceStatus result{};
    // The returned UceStatus is all that comes back. The service itself is requested separately
    // below, with getOptionsService and a handle that is unrelated to this call.
    ndk::ScopedAStatus call =
        uceService->createOptionsService(Expect<std::shared_ptr<IOptionsListener>>(20),
                                         Expect<int64_t>(21), Expect<std::string>(22), &result);
    EXPECT_TRUE(call.isOk()) << "createOptionsService: " << call.getDescription();
    ExpectSent(&log, 2, 0u, "IUceService.createOptionsService");
    EXPECT_TRUE(Same(result, Expect<UceStatus>(29))) << "createOptionsService";
  }
  {
    UceStatus result{};
    ndk::ScopedAStatus call =
        uceService->createPresenceService(Expect<std::shared_ptr<IPresenceListener>>(30),
                                          Expect<int64_t>(31), Expect<std::string>(32), &result);
    EXPECT_TRUE(call.isOk()) << "createPresenceService: " << call.getDescription();
    ExpectSent(&log, 3, 0u, "IUceService.createPresenceService");
    EXPECT_TRUE(Same(result, Expect<UceStatus>(39))) << "createPresenceService";
  }
  {
    // There is no result to compare, but the call is two-way, so isOk here covers the reply as
    // well as the sending.
    ndk::ScopedAStatus call = uceService->destroyOptionsService(Expect<int64_t>(40));
    EXPECT_TRUE(call.isOk()) << "destroyOptionsService: " << call.getDescription();
    ExpectSent(&log, 4, 0u, "IUceService.destroyOptionsService");
  }
  {
    ndk::ScopedAStatus call = uceService->destroyPresenceService(Expect<int64_t>(50));
    EXPECT_TRUE(call.isOk()) << "destroyPresenceService: " << call.getDescription();
    ExpectSent(&log, 5, 0u, "IUceService.destroyPresenceService");
  }
  {
    // The pointer starts out null, so a reply that sets nothing is compared with the fixture as
    // null.
    std::shared_ptr<IOptionsService> result{};
    ndk::ScopedAStatus call = uceService->getOptionsService(Expect<int64_t>(60), &result);
    EXPECT_TRUE(call.isOk()) << "getOptionsService: " << call.getDescription();
    ExpectSent(&log, 6, 0u, "IUceService.getOptionsService");
    // The comparison is with the fixture for 69, the seed the server fills in, and not with the
    // optionsService proxy obtained at the start of the test.
    EXPECT_TRUE(Same(result, Expect<std::shared_ptr<IOptionsService>>(69))) << "getOptionsService";
  }
  {
    std::shared_ptr<IPresenceService> result{};
    ndk::ScopedAStatus call = uceService->getPresenceService(Expect<int64_t>(70), &result);
    EXPECT_TRUE(call.isOk()) << "getPresenceService: " << call.getDescription();
    ExpectSent(&log, 7, 0u, "IUceService.getPresenceService");
    EXPECT_TRUE(Same(result, Expect<std::shared_ptr<IPresenceService>>(79)))
        << "getPresenceService";
  }
  {
    int32_t version = 0;
    std::string hash;
    ASSERT_TRUE(uceService->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(uceService->getInterfaceVersion(&version).isOk());
    ASSERT_TRUE(uceService->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(version, IUceService::version);
    EXPECT_EQ(hash, IUceService::hash);
    auto entries = log.Take();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].code, 16777215u);
    EXPECT_EQ(entries[0].flags, 0u);
    EXPECT_EQ(entries[1].code, 16777214u);
    EXPECT_EQ(entries[1].flags, 0u);
  }
  // This has to follow the last call, because the server waits for all 37 before it exits. A
  // status of 0 means that they arrived with matching values; 100 stands for a failed
  // registration, and another positive number up to 37 for the calls whose arguments differed. For
  // the oneway listener methods it is the only check of what the server received.
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
