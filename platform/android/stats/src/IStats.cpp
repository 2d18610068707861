/*
 * Connects the statistics interface to binder in both directions. A proxy call is packed by the
 * aidl_support helpers and sent to the remote binder; on the serving side OnTransact picks the
 * method by transaction code and calls the implementation. Both directions use the one binder
 * class from Class(), which ties a binder to the interface descriptor.
 */
#include "aidl/android/frameworks/stats/IStats.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

#include "aidl/android/frameworks/stats/BnStats.h"
#include "aidl/android/frameworks/stats/BpStats.h"

namespace aidl::android::frameworks::stats {
namespace {

// Indexed by transaction code minus FIRST_CALL_TRANSACTION, so the order must follow the
// TRANSACTION_ constants.
const char* kMethodNames[] = {
    "reportVendorAtom",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  // The shared_ptr keeps the implementation alive until the call has been served.
  std::shared_ptr<BnStats> impl = aidl_support::Implementation<BnStats>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case IStats::TRANSACTION_reportVendorAtom:
      return aidl_support::ServeOneway(impl.get(), &IStats::reportVendorAtom, in);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, IStats::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, IStats::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

// The local static defines the class once, even when several threads ask first; binder compares
// classes by pointer, so stub and proxy must get the same one.
AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      IStats::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IStats::descriptor = "android.frameworks.stats.IStats";

IStats::IStats() = default;
IStats::~IStats() = default;

std::shared_ptr<IStats> IStats::fromBinder(const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IStats, BpStats>(binder, Class());
}

BpStats::BpStats(const ndk::SpAIBinder& binder) : BpCInterface(binder) {}
BpStats::~BpStats() = default;

ndk::ScopedAStatus BpStats::reportVendorAtom(const VendorAtom& in_vendorAtom) {
  return aidl_support::CallOneway(asBinder(), TRANSACTION_reportVendorAtom, in_vendorAtom);
}

ndk::ScopedAStatus BpStats::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpStats::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnStats::BnStats() = default;
BnStats::~BnStats() = default;

ndk::SpAIBinder BnStats::createBinder() {
  // The user data is an untyped pointer that the NDK reads back as ICInterface*, so the cast has
  // to happen before the type is lost.
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  // Stability has to be set before the binder is handed to anyone, so it is done right after
  // creation.
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  // Takes over the reference that AIBinder_new returned; a null binder gives an empty holder.
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnStats::getInterfaceVersion(int32_t* result) {
  *result = IStats::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnStats::getInterfaceHash(std::string* result) {
  *result = IStats::hash;
  return ndk::ScopedAStatus::ok();
}

}  // namespace aidl::android::frameworks::stats
