/*
 * Connects one callback interface to the NDK binder runtime in both directions. The proxy packs
 * the event and sends it as a transaction; on the serving side OnTransact finds the C++ object
 * behind the binder and hands it the call chosen by the transaction code. Both sides use the one
 * AIBinder_Class from Class(), which ties the descriptor, the handler and the method names
 * together.
 */
#include "aidl/com/norvale/android/wearable/zandrel/vek/aidl/IVekSkorvelEventListener.h"

#include <android/binder_stability.h>
#include <aidl_support/aidl_support.h>

#include <iterator>
#include <mutex>
#include <string>

namespace aidl::com::norvale::android::wearable::zandrel::vek::aidl {
namespace {

using I = IVekSkorvelEventListener;

// Looked up by transaction code counted from the first call code, so a new method's name has to
// stand at the position of its code.
const char* kMethodNames[] = {
    "onVekSkorvelEvent",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  // Holding a shared_ptr keeps the object alive until the call returns, even if its last other
  // owner lets go meanwhile.
  std::shared_ptr<BnVekSkorvelEventListener> impl =
      aidl_support::Implementation<BnVekSkorvelEventListener>(binder);
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    case I::TRANSACTION_onVekSkorvelEvent:
      return aidl_support::ServeTwoWay(impl.get(), &I::onVekSkorvelEvent, in, out);
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, I::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, I::hash);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

AIBinder_Class* Class() {
  // A local static is initialized once even when several threads arrive together. The binder
  // library compares classes by pointer, so there must be a single one.
  static AIBinder_Class* clazz =
      ndk::ICInterface::defineClass(I::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* IVekSkorvelEventListener::descriptor =
    "com.norvale.android.wearable.zandrel.vek.aidl.IVekSkorvelEventListener";

IVekSkorvelEventListener::IVekSkorvelEventListener() = default;
IVekSkorvelEventListener::~IVekSkorvelEventListener() = default;

std::shared_ptr<IVekSkorvelEventListener> IVekSkorvelEventListener::fromBinder(
    const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<IVekSkorvelEventListener, BpVekSkorvelEventListener>(binder, Class());
}

binder_status_t IVekSkorvelEventListener::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IVekSkorvelEventListener>& instance) {
  return aidl_support::WriteInterface(parcel, instance);
}

binder_status_t IVekSkorvelEventListener::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IVekSkorvelEventListener>* instance) {
  return aidl_support::ReadInterface(parcel, instance);
}

BpVekSkorvelEventListener::BpVekSkorvelEventListener(const ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpVekSkorvelEventListener::~BpVekSkorvelEventListener() = default;

ndk::ScopedAStatus BpVekSkorvelEventListener::onVekSkorvelEvent(
    const VekSkorvelEventPii& in_event) {
  // Two-way although nothing is returned: the caller blocks until the listener has handled the
  // event, and gets its status.
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_onVekSkorvelEvent, nullptr,
                                        in_event);
}

ndk::ScopedAStatus BpVekSkorvelEventListener::getInterfaceVersion(int32_t* result) {
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpVekSkorvelEventListener::getInterfaceHash(std::string* result) {
  // The cached hash is a string, so a mutex goes with it; the version above is an integer and is
  // passed without one.
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnVekSkorvelEventListener::BnVekSkorvelEventListener() = default;
BnVekSkorvelEventListener::~BnVekSkorvelEventListener() = default;

ndk::SpAIBinder BnVekSkorvelEventListener::createBinder() {
  // AIBinder_new takes a void pointer, so the cast settles which base address is stored; it can
  // differ from this.
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  // Stability has to be settled before another process sees the binder, hence here, ahead of the
  // return.
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  // SpAIBinder takes over the reference that AIBinder_new returned, so nothing is released by
  // hand.
  return ndk::SpAIBinder(binder);
}

// Serves callers holding the local object; a remote query is answered in OnTransact from the same
// constant.
ndk::ScopedAStatus BnVekSkorvelEventListener::getInterfaceVersion(int32_t* result) {
  *result = IVekSkorvelEventListener::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnVekSkorvelEventListener::getInterfaceHash(std::string* result) {
  *result = IVekSkorvelEventListener::hash;
  return ndk::ScopedAStatus::ok();
}

}  // namespace aidl::com::norvale::android::wearable::zandrel::vek::aidl
