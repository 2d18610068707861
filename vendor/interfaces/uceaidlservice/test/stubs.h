/*
 * Answers calls through one inline helper, so the refusal is decided in a single place and the six
 * classes, one for each Bn class included above, only supply signatures. They hold no state and
 * read no argument, which is why the parameters have no names. A call over binder first passes the
 * generated Bn code, which unpacks the arguments and then reaches the override, so a parcel that
 * cannot be read fails before any method here runs. Interface methods are pure virtual, so a stub
 * that leaves one out stays abstract and cannot be created.
 */
#pragma once

// Stubs of every interface of the package whose every method answers
// STATUS_UNKNOWN_TRANSACTION: what the fuzz target and the tests' services
// start from (a service overrides the methods it serves).

#include <aidl/vendor/ovt/ims/uceaidlservice/BnOptionsListener.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BnOptionsService.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BnPresenceListener.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BnPresenceService.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BnUceListener.h>
#include <aidl/vendor/ovt/ims/uceaidlservice/BnUceService.h>

namespace uce_test {

using namespace aidl::vendor::ovt::ims::uceaidlservice;  // NOLINT: the record names

// The status is a binder transport error and not a service-specific one: isOk() is false and
// getStatus() gives STATUS_UNKNOWN_TRANSACTION. For a two-way call the sender sees the same result
// as for a code past the last method. The function must stay inline, as several sources may
// include this header.
inline ndk::ScopedAStatus Unimplemented() {
  return ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
}

// A derived class that overrides, say, addUceListener alone still refuses the other six calls.
// Keep the override keyword on each method: a signature that drifts from the interface then fails
// to compile instead of adding an unrelated overload.
class UceServiceStub : public BnUceService {
 public:
  ndk::ScopedAStatus addUceListener(const std::shared_ptr<IUceListener>&, UceStatus*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus createOptionsService(const std::shared_ptr<IOptionsListener>&, int64_t,
                                          const std::string&, UceStatus*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus createPresenceService(const std::shared_ptr<IPresenceListener>&, int64_t,
                                           const std::string&, UceStatus*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus destroyOptionsService(int64_t) override { return Unimplemented(); }
  ndk::ScopedAStatus destroyPresenceService(int64_t) override { return Unimplemented(); }
  // The output pointer is left untouched, so a caller must look at the returned status before it
  // uses the service pointer.
  ndk::ScopedAStatus getOptionsService(int64_t, std::shared_ptr<IOptionsService>*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus getPresenceService(int64_t, std::shared_ptr<IPresenceService>*) override {
    return Unimplemented();
  }
};

class UceListenerStub : public BnUceListener {
 public:
  ndk::ScopedAStatus onStatusChange(const UceStatus&, const std::string&) override {
    return Unimplemented();
  }
};

// Each method ends in a UceStatus output that is not written here. The refusal travels in the
// returned ScopedAStatus alone, and the UceStatus keeps what the caller had in it.
class OptionsServiceStub : public BnOptionsService {
 public:
  ndk::ScopedAStatus addListener(int64_t, const std::shared_ptr<IOptionsListener>&, int64_t,
                                 UceStatus*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus getCapabilityInfo(int64_t, int64_t, UceStatus*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus getContactCapability(int64_t, const std::string&, int64_t,
                                          UceStatus*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus getContactListCapability(int64_t, const std::vector<std::string>&, int64_t,
                                              UceStatus*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus removeListener(int64_t, int64_t, UceStatus*) override {
    return Unimplemented();
  }
  // The types follow the AIDL mapping, char to char16_t and byte to int8_t, and have to match it
  // exactly for override to hold.
  ndk::ScopedAStatus responseIncomingOptions(int64_t, int32_t, char16_t, const std::string&,
                                             const std::string&, const OptionsCapabilityInfo&,
                                             int8_t, UceStatus*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus setCapabilityInfo(int64_t, const CapabilityInfo&, int64_t,
                                       UceStatus*) override {
    return Unimplemented();
  }
};

// No method here has an output parameter, so the returned status is all that a direct caller can
// observe.
class OptionsListenerStub : public BnOptionsListener {
 public:
  ndk::ScopedAStatus cmdStatus(const OptionsCmdStatus&) override { return Unimplemented(); }
  ndk::ScopedAStatus incomingOptions(const std::string&, const OptionsCapabilityInfo&,
                                     char16_t) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus onOptionsCreated(int64_t) override { return Unimplemented(); }
  ndk::ScopedAStatus serviceAvailable(UceStatusCode) override { return Unimplemented(); }
  ndk::ScopedAStatus serviceUnAvailable(UceStatusCode) override { return Unimplemented(); }
  // Its proxy sends this call one-way, and a one-way call brings no reply, so a sender in another
  // process does not learn of the refusal.
  ndk::ScopedAStatus sipResponseReceived(const std::string&, const OptionsSipResponse&,
                                         const OptionsCapabilityInfo&) override {
    return Unimplemented();
  }
};

// addListener differs from the one in OptionsServiceStub only in its listener type, so the two
// classes cannot stand in for each other.
class PresenceServiceStub : public BnPresenceService {
 public:
  ndk::ScopedAStatus addListener(int64_t, const std::shared_ptr<IPresenceListener>&, int64_t,
                                 UceStatus*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus getContactCapability(int64_t, const std::string&, int64_t,
                                          UceStatus*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus getContactListCapability(int64_t, const std::vector<std::string>&, int64_t,
                                              UceStatus*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus publishCapability(int64_t, const PresenceCapabilityInfo&, int64_t,
                                       UceStatus*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus reEnableService(int64_t, int64_t, UceStatus*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus removeListener(int64_t, int64_t, UceStatus*) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus setNewFeatureTag(int64_t, const FeatureDesc&, const PresServiceInfo&, int64_t,
                                      UceStatus*) override {
    return Unimplemented();
  }
};

class PresenceListenerStub : public BnPresenceListener {
 public:
  ndk::ScopedAStatus cmdStatus(const PresCmdStatus&) override { return Unimplemented(); }
  ndk::ScopedAStatus onCapInfoReceived(const std::string&,
                                       const std::vector<PresTupleInfo>&) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus onListCapInfoReceived(const PresRlmiInfo&,
                                           const std::vector<PresResInfo>&) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus onPresenceCreated(int64_t) override { return Unimplemented(); }
  ndk::ScopedAStatus onPublishTrigger(PresPublishTriggerType) override { return Unimplemented(); }
  ndk::ScopedAStatus onSipResponseReceived(const PresSipResponse&) override {
    return Unimplemented();
  }
  ndk::ScopedAStatus onUnpublishSent() override { return Unimplemented(); }
  ndk::ScopedAStatus serviceAvailable(UceStatusCode) override { return Unimplemented(); }
  ndk::ScopedAStatus serviceUnAvailable(UceStatusCode) override { return Unimplemented(); }
};

}  // namespace uce_test
