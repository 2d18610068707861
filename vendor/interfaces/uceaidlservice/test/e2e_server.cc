// The server of the cross-process test: every interface of the package
// registered under "<descriptor>/default"; every method compares what
// arrives with the values the client was to send (e2e_fixtures.h) and
// answers with the values the client expects back. Exits, once its input
// closes and every method has been called once, with the number of calls
// whose values differed.

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <aidl/vendor/ovt/ims/uceaidlservice/BnOptionsListener.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BnOptionsService.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BnPresenceListener.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BnPresenceService.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BnUceListener.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BnUceService.h>
#include "e2e_counter.h"
#include "e2e_fixtures.h"

namespace {

using namespace e2e;  // NOLINT: the fixtures

// This class sets the pattern for the six servers: an override compares its arguments with
// fixtures built from numbered seeds, then passes the verdict and an "Interface.method" name to
// the Counter singleton. None of the classes has a field, so the only thing carried from one call
// to the next is what Counter keeps.
class UceListenerServer : public BnUceListener {
 public:
  // A seed is ten times the method's place in its interface plus the argument's position counted
  // from zero, so this first method uses 10 for in_status and 11 for in_iccId. The client builds
  // its arguments from the same pairs of type and seed, so a change here needs the same change in
  // e2e_test.cc.
  ndk::ScopedAStatus onStatusChange(const UceStatus& in_status,
                                    const std::string& in_iccId) override {
    // Starting from true gives each comparison line the same form, so lines can be added or
    // removed independently. The && stops at the first difference: later Same calls are skipped,
    // and a call with two wrong arguments still reports a single false.
    bool same = true;
    same = same && Same(in_status, Expect<UceStatus>(10));
    same = same && Same(in_iccId, Expect<std::string>(11));
    // The client sends this call as oneway and gets no reply from it, so a mismatch can reach the
    // test only through the number this process exits with.
    return Counter::Get().Call("IUceListener.onStatusChange", same);
  }
};

// The methods stand in the order of the transaction codes that the client expects, 1 for cmdStatus
// up to 6 for sipResponseReceived. The tens digit of a seed is therefore also the transaction code
// of its method.
class OptionsListenerServer : public BnOptionsListener {
 public:
  // PresenceListenerServer has a cmdStatus too, also with seed 10 but with another parcelable
  // type. The interface prefix in the name given to Counter is what tells the two apart.
  ndk::ScopedAStatus cmdStatus(const OptionsCmdStatus& in_status) override {
    bool same = true;
    same = same && Same(in_status, Expect<OptionsCmdStatus>(10));
    return Counter::Get().Call("IOptionsListener.cmdStatus", same);
  }
  ndk::ScopedAStatus incomingOptions(const std::string& in_uri,
                                     const OptionsCapabilityInfo& in_capInfo,
                                     char16_t in_tId) override {
    bool same = true;
    same = same && Same(in_uri, Expect<std::string>(20));
    same = same && Same(in_capInfo, Expect<OptionsCapabilityInfo>(21));
    // The identifier is a char16_t here but an int32_t in IOptionsService.responseIncomingOptions.
    // The type given to Expect has to follow the parameter of the method at hand, not the
    // parameter's name.
    same = same && Same(in_tId, Expect<char16_t>(22));
    return Counter::Get().Call("IOptionsListener.incomingOptions", same);
  }
  // The handle is only compared with the fixture for seed 30. Nothing is looked up or stored under
  // it, so it does not have to agree with handles used by other methods.
  ndk::ScopedAStatus onOptionsCreated(int64_t in_serviceHandle) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(30));
    return Counter::Get().Call("IOptionsListener.onOptionsCreated", same);
  }
  // The signature is identical to that of serviceUnAvailable, so the compiler would accept the two
  // bodies swapped. The seed, 40 here and 50 there, and the name for Counter have to be kept right
  // by hand.
  ndk::ScopedAStatus serviceAvailable(UceStatusCode in_status) override {
    bool same = true;
    same = same && Same(in_status, Expect<UceStatusCode>(40));
    return Counter::Get().Call("IOptionsListener.serviceAvailable", same);
  }
  ndk::ScopedAStatus serviceUnAvailable(UceStatusCode in_status) override {
    bool same = true;
    same = same && Same(in_status, Expect<UceStatusCode>(50));
    return Counter::Get().Call("IOptionsListener.serviceUnAvailable", same);
  }
  // OptionsCapabilityInfo is checked in incomingOptions as well, there with seed 21 and here with
  // 62: the seed belongs to the argument's place, not to its type.
  ndk::ScopedAStatus sipResponseReceived(const std::string& in_uri,
                                         const OptionsSipResponse& in_response,
                                         const OptionsCapabilityInfo& in_capInfo) override {
    bool same = true;
    same = same && Same(in_uri, Expect<std::string>(60));
    same = same && Same(in_response, Expect<OptionsSipResponse>(61));
    same = same && Same(in_capInfo, Expect<OptionsCapabilityInfo>(62));
    return Counter::Get().Call("IOptionsListener.sipResponseReceived", same);
  }
};

// This is the largest of the interfaces, with nine methods and codes 1 to 9. Seeds run from 10 to
// 90, with 70 left out because the seventh method takes no argument.
class PresenceListenerServer : public BnPresenceListener {
 public:
  ndk::ScopedAStatus cmdStatus(const PresCmdStatus& in_status) override {
    bool same = true;
    same = same && Same(in_status, Expect<PresCmdStatus>(10));
    return Counter::Get().Call("IPresenceListener.cmdStatus", same);
  }
  ndk::ScopedAStatus onCapInfoReceived(const std::string& in_uri,
                                       const std::vector<PresTupleInfo>& in_tupleInfo) override {
    bool same = true;
    same = same && Same(in_uri, Expect<std::string>(20));
    // One seed describes the whole list. The elements have no seeds of their own here, so the
    // number of tuples and their content are settled entirely by the fixture.
    same = same && Same(in_tupleInfo, Expect<std::vector<PresTupleInfo>>(21));
    return Counter::Get().Call("IPresenceListener.onCapInfoReceived", same);
  }
  ndk::ScopedAStatus onListCapInfoReceived(const PresRlmiInfo& in_rlmiInfo,
                                           const std::vector<PresResInfo>& in_resInfo) override {
    bool same = true;
    same = same && Same(in_rlmiInfo, Expect<PresRlmiInfo>(30));
    same = same && Same(in_resInfo, Expect<std::vector<PresResInfo>>(31));
    return Counter::Get().Call("IPresenceListener.onListCapInfoReceived", same);
  }
  ndk::ScopedAStatus onPresenceCreated(int64_t in_serviceHandle) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(40));
    return Counter::Get().Call("IPresenceListener.onPresenceCreated", same);
  }
  ndk::ScopedAStatus onPublishTrigger(PresPublishTriggerType in_trigger) override {
    bool same = true;
    same = same && Same(in_trigger, Expect<PresPublishTriggerType>(50));
    return Counter::Get().Call("IPresenceListener.onPublishTrigger", same);
  }
  ndk::ScopedAStatus onSipResponseReceived(const PresSipResponse& in_response) override {
    bool same = true;
    same = same && Same(in_response, Expect<PresSipResponse>(60));
    return Counter::Get().Call("IPresenceListener.onSipResponseReceived", same);
  }
  // With nothing to compare, same stays true and only the arrival of the call matters. It still
  // has to go through Counter, because it is one of the calls that kMethods includes.
  ndk::ScopedAStatus onUnpublishSent() override {
    bool same = true;
    return Counter::Get().Call("IPresenceListener.onUnpublishSent", same);
  }
  ndk::ScopedAStatus serviceAvailable(UceStatusCode in_status) override {
    bool same = true;
    same = same && Same(in_status, Expect<UceStatusCode>(80));
    return Counter::Get().Call("IPresenceListener.serviceAvailable", same);
  }
  ndk::ScopedAStatus serviceUnAvailable(UceStatusCode in_status) override {
    bool same = true;
    same = same && Same(in_status, Expect<UceStatusCode>(90));
    return Counter::Get().Call("IPresenceListener.serviceUnAvailable", same);
  }
};

// From here on methods also return a value, whose seed is the method's base plus 9: addListener
// checks 10, 11 and 12 and answers with 19. That leaves room for nine arguments, of which the
// longest method, responseIncomingOptions, uses seven (60 to 66). Seeds start again at 10 in each
// class, so they identify a value only together with the interface.
class OptionsServiceServer : public BnOptionsService {
 public:
  ndk::ScopedAStatus addListener(int64_t in_serviceHandle,
                                 const std::shared_ptr<IOptionsListener>& in_listener,
                                 int64_t in_clientHandle, UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(10));
    same = same && Same(in_listener, Expect<std::shared_ptr<IOptionsListener>>(11));
    same = same && Same(in_clientHandle, Expect<int64_t>(12));
    // The result is filled whether or not the arguments matched. The client's check of the result
    // therefore speaks for the reply alone, while a wrong argument shows up in the count of
    // mismatches.
    Fill(_aidl_return, 19);
    return Counter::Get().Call("IOptionsService.addListener", same);
  }
  ndk::ScopedAStatus getCapabilityInfo(int64_t in_serviceHandle, int64_t in_userData,
                                       UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(20));
    same = same && Same(in_userData, Expect<int64_t>(21));
    Fill(_aidl_return, 29);
    return Counter::Get().Call("IOptionsService.getCapabilityInfo", same);
  }
  ndk::ScopedAStatus getContactCapability(int64_t in_serviceHandle, const std::string& in_remoteUri,
                                          int64_t in_userData, UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(30));
    same = same && Same(in_remoteUri, Expect<std::string>(31));
    same = same && Same(in_userData, Expect<int64_t>(32));
    Fill(_aidl_return, 39);
    return Counter::Get().Call("IOptionsService.getContactCapability", same);
  }
  ndk::ScopedAStatus getContactListCapability(int64_t in_serviceHandle,
                                              const std::vector<std::string>& in_remoteUriList,
                                              int64_t in_userData,
                                              UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(40));
    // The list of URIs is compared as one value from a single seed, as the vectors of parcelables
    // in PresenceListenerServer are.
    same = same && Same(in_remoteUriList, Expect<std::vector<std::string>>(41));
    same = same && Same(in_userData, Expect<int64_t>(42));
    Fill(_aidl_return, 49);
    return Counter::Get().Call("IOptionsService.getContactListCapability", same);
  }
  // addListener keeps no listener, so there is nothing to remove here and the call succeeds or
  // fails on its two handles alone. The methods of this class can be called in any order.
  ndk::ScopedAStatus removeListener(int64_t in_serviceHandle, int64_t in_clientHandle,
                                    UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(50));
    same = same && Same(in_clientHandle, Expect<int64_t>(51));
    Fill(_aidl_return, 59);
    return Counter::Get().Call("IOptionsService.removeListener", same);
  }
  ndk::ScopedAStatus responseIncomingOptions(int64_t in_serviceHandle, int32_t in_tId,
                                             char16_t in_sipResponseCode,
                                             const std::string& in_reasonPhrase,
                                             const std::string& in_reasonHeader,
                                             const OptionsCapabilityInfo& in_capInfo,
                                             int8_t in_isContactInBlackList,
                                             UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(60));
    same = same && Same(in_tId, Expect<int32_t>(61));
    same = same && Same(in_sipResponseCode, Expect<char16_t>(62));
    // The phrase and the header are both strings, so the compiler accepts them in either order.
    // Their separate seeds, 63 and 64, let the comparison notice a swap, provided that Expect
    // gives different strings for them.
    same = same && Same(in_reasonPhrase, Expect<std::string>(63));
    same = same && Same(in_reasonHeader, Expect<std::string>(64));
    same = same && Same(in_capInfo, Expect<OptionsCapabilityInfo>(65));
    // The flag travels as an int8_t and not as a bool, so the fixture has to be asked for with
    // that same type.
    same = same && Same(in_isContactInBlackList, Expect<int8_t>(66));
    Fill(_aidl_return, 69);
    return Counter::Get().Call("IOptionsService.responseIncomingOptions", same);
  }
  ndk::ScopedAStatus setCapabilityInfo(int64_t in_serviceHandle, const CapabilityInfo& in_capInfo,
                                       int64_t in_userData, UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(70));
    // CapabilityInfo is a different type from the OptionsCapabilityInfo that
    // responseIncomingOptions takes, although both parameters are called in_capInfo.
    same = same && Same(in_capInfo, Expect<CapabilityInfo>(71));
    same = same && Same(in_userData, Expect<int64_t>(72));
    Fill(_aidl_return, 79);
    return Counter::Get().Call("IOptionsService.setCapabilityInfo", same);
  }
};

// Several method names are shared with OptionsServiceServer, but their places differ:
// getContactCapability is third there (30 to 32, answer 39) and second here (20 to 22, answer 29).
// A body copied from one class to the other needs new seeds and a new name for Counter.
class PresenceServiceServer : public BnPresenceService {
 public:
  ndk::ScopedAStatus addListener(int64_t in_serviceHandle,
                                 const std::shared_ptr<IPresenceListener>& in_listener,
                                 int64_t in_clientHandle, UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(10));
    same = same && Same(in_listener, Expect<std::shared_ptr<IPresenceListener>>(11));
    same = same && Same(in_clientHandle, Expect<int64_t>(12));
    Fill(_aidl_return, 19);
    return Counter::Get().Call("IPresenceService.addListener", same);
  }
  ndk::ScopedAStatus getContactCapability(int64_t in_serviceHandle, const std::string& in_remoteUri,
                                          int64_t in_userData, UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(20));
    same = same && Same(in_remoteUri, Expect<std::string>(21));
    same = same && Same(in_userData, Expect<int64_t>(22));
    Fill(_aidl_return, 29);
    return Counter::Get().Call("IPresenceService.getContactCapability", same);
  }
  ndk::ScopedAStatus getContactListCapability(int64_t in_serviceHandle,
                                              const std::vector<std::string>& in_remoteUriList,
                                              int64_t in_userData,
                                              UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(30));
    same = same && Same(in_remoteUriList, Expect<std::vector<std::string>>(31));
    same = same && Same(in_userData, Expect<int64_t>(32));
    Fill(_aidl_return, 39);
    return Counter::Get().Call("IPresenceService.getContactListCapability", same);
  }
  // A full round looks like this: the client sends the fixtures 40, 41 and 42, this method
  // compares them and fills in the one for 49, and the client compares the reply with its own
  // fixture for 49.
  ndk::ScopedAStatus publishCapability(int64_t in_serviceHandle,
                                       const PresenceCapabilityInfo& in_capInfo,
                                       int64_t in_userData, UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(40));
    same = same && Same(in_capInfo, Expect<PresenceCapabilityInfo>(41));
    same = same && Same(in_userData, Expect<int64_t>(42));
    Fill(_aidl_return, 49);
    return Counter::Get().Call("IPresenceService.publishCapability", same);
  }
  ndk::ScopedAStatus reEnableService(int64_t in_serviceHandle, int64_t in_userData,
                                     UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(50));
    same = same && Same(in_userData, Expect<int64_t>(51));
    Fill(_aidl_return, 59);
    return Counter::Get().Call("IPresenceService.reEnableService", same);
  }
  ndk::ScopedAStatus removeListener(int64_t in_serviceHandle, int64_t in_clientHandle,
                                    UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(60));
    same = same && Same(in_clientHandle, Expect<int64_t>(61));
    Fill(_aidl_return, 69);
    return Counter::Get().Call("IPresenceService.removeListener", same);
  }
  ndk::ScopedAStatus setNewFeatureTag(int64_t in_serviceHandle, const FeatureDesc& in_featureDesc,
                                      const PresServiceInfo& in_serviceInfo, int64_t in_userData,
                                      UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(70));
    same = same && Same(in_featureDesc, Expect<FeatureDesc>(71));
    same = same && Same(in_serviceInfo, Expect<PresServiceInfo>(72));
    // With two parcelables before it, the user data is the fourth argument and takes 73, where the
    // three-argument methods of this class have it on a seed ending in 2.
    same = same && Same(in_userData, Expect<int64_t>(73));
    Fill(_aidl_return, 79);
    return Counter::Get().Call("IPresenceService.setNewFeatureTag", same);
  }
};

// Three kinds of method meet in this class: some answer with a UceStatus, the two destroy methods
// answer with no value, and the last two hand back an interface.
class UceServiceServer : public BnUceService {
 public:
  ndk::ScopedAStatus addUceListener(const std::shared_ptr<IUceListener>& in_listener,
                                    UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_listener, Expect<std::shared_ptr<IUceListener>>(10));
    Fill(_aidl_return, 19);
    return Counter::Get().Call("IUceService.addUceListener", same);
  }
  // No service is created and no onOptionsCreated call is made from here. The client calls that
  // listener method itself, on the listener that main registers.
  ndk::ScopedAStatus createOptionsService(const std::shared_ptr<IOptionsListener>& in_listener,
                                          int64_t in_clientHandle, const std::string& in_iccId,
                                          UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_listener, Expect<std::shared_ptr<IOptionsListener>>(20));
    same = same && Same(in_clientHandle, Expect<int64_t>(21));
    same = same && Same(in_iccId, Expect<std::string>(22));
    Fill(_aidl_return, 29);
    return Counter::Get().Call("IUceService.createOptionsService", same);
  }
  ndk::ScopedAStatus createPresenceService(const std::shared_ptr<IPresenceListener>& in_listener,
                                           int64_t in_clientHandle, const std::string& in_iccId,
                                           UceStatus* _aidl_return) override {
    bool same = true;
    same = same && Same(in_listener, Expect<std::shared_ptr<IPresenceListener>>(30));
    same = same && Same(in_clientHandle, Expect<int64_t>(31));
    same = same && Same(in_iccId, Expect<std::string>(32));
    Fill(_aidl_return, 39);
    return Counter::Get().Call("IUceService.createPresenceService", same);
  }
  // There is no output parameter, so no result seed is used. The client still expects flags of 0
  // for it, which makes it a two-way call that returns only after this body has run.
  ndk::ScopedAStatus destroyOptionsService(int64_t in_serviceHandle) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(40));
    return Counter::Get().Call("IUceService.destroyOptionsService", same);
  }
  ndk::ScopedAStatus destroyPresenceService(int64_t in_serviceHandle) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(50));
    return Counter::Get().Call("IUceService.destroyPresenceService", same);
  }
  ndk::ScopedAStatus getOptionsService(int64_t in_serviceHandle,
                                       std::shared_ptr<IOptionsService>* _aidl_return) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(60));
    // The interface handed back is the one Fill produces for seed 69, and the client compares it
    // with its own fixture for 69. The optionsservice object that main registers plays no part in
    // it.
    Fill(_aidl_return, 69);
    return Counter::Get().Call("IUceService.getOptionsService", same);
  }
  ndk::ScopedAStatus getPresenceService(int64_t in_serviceHandle,
                                        std::shared_ptr<IPresenceService>* _aidl_return) override {
    bool same = true;
    same = same && Same(in_serviceHandle, Expect<int64_t>(70));
    Fill(_aidl_return, 79);
    return Counter::Get().Call("IUceService.getPresenceService", same);
  }
};

// The sum of the overrides above: 1 + 6 + 9 + 7 + 7 + 7 = 37. getInterfaceVersion and
// getInterfaceHash are answered by the generated base classes and never reach Counter, so they are
// not included. A method added to an interface needs this number raised along with a call in
// e2e_test.cc; a number too high leaves the process waiting for a call that does not come.
constexpr int kMethods = 37;

}  // namespace

// The alarm comes first because both waits below, for the end of input and for the remaining
// calls, have no limit of their own. No handler is installed here, and by default SIGALRM ends the
// process, so a client that hangs cannot keep this one alive for more than 120 seconds.
int main() {
  ::alarm(120);
  // The target is set before any service is registered, so it is in place before the first call
  // can arrive. This Expect is a member of Counter that takes a number of calls, not the fixture
  // template of the same name that takes a seed.
  Counter::Get().Expect(kMethods);
  // NDK interface objects have to be created through SharedRefBase::make, since they keep a weak
  // reference to themselves that asBinder relies on. The local pointer holds the object until the
  // process ends.
  auto ucelistener = ndk::SharedRefBase::make<UceListenerServer>();
  // The binder returned by asBinder and the concatenated string are temporaries that live until
  // the whole condition has been evaluated. Taking get() or c_str() from them in an earlier
  // statement would leave dangling pointers.
  if (AServiceManager_addService(ucelistener->asBinder().get(),
                                 (std::string(IUceListener::descriptor) + "/default").c_str()) !=
      EX_NONE) {
    // 100 cannot be mistaken for a number of mismatches, because the client makes 37 counted calls
    // at most.
    return 100;
  }
  auto optionslistener = ndk::SharedRefBase::make<OptionsListenerServer>();
  // The name is built just as Remote builds it in e2e_test.cc, from the descriptor and "/default".
  // If the two differ, the client waits for a name that is never registered.
  if (AServiceManager_addService(
          optionslistener->asBinder().get(),
          (std::string(IOptionsListener::descriptor) + "/default").c_str()) != EX_NONE) {
    return 100;
  }
  auto presencelistener = ndk::SharedRefBase::make<PresenceListenerServer>();
  if (AServiceManager_addService(
          presencelistener->asBinder().get(),
          (std::string(IPresenceListener::descriptor) + "/default").c_str()) != EX_NONE) {
    return 100;
  }
  // The order of the registrations does not matter to the client, which waits for each name
  // separately.
  auto optionsservice = ndk::SharedRefBase::make<OptionsServiceServer>();
  if (AServiceManager_addService(optionsservice->asBinder().get(),
                                 (std::string(IOptionsService::descriptor) + "/default").c_str()) !=
      EX_NONE) {
    return 100;
  }
  auto presenceservice = ndk::SharedRefBase::make<PresenceServiceServer>();
  if (AServiceManager_addService(
          presenceservice->asBinder().get(),
          (std::string(IPresenceService::descriptor) + "/default").c_str()) != EX_NONE) {
    return 100;
  }
  auto uceservice = ndk::SharedRefBase::make<UceServiceServer>();
  if (AServiceManager_addService(uceservice->asBinder().get(),
                                 (std::string(IUceService::descriptor) + "/default").c_str()) !=
      EX_NONE) {
    return 100;
  }
  // From here on pool threads run the overrides above, possibly several at once. Without the pool
  // nothing would serve incoming calls, because the main thread goes on to block in read.
  ABinderProcess_startThreadPool();
  char byte;
  // The bytes themselves are ignored; only the end of the input counts. read returns 0 once the
  // writing end is closed and -1 on an error, and either ends the loop.
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  // Oneway calls may still be on their way when the input closes, hence the wait before the result
  // is taken. _Exit skips static destructors and exit handlers, which could otherwise pull objects
  // away from pool threads that are still running.
  std::_Exit(Counter::Get().WaitAll());
}
