/*
 * Carries INetd calls over binder in both directions. A BpNetd method packs its arguments into a
 * transaction with the method's code; in the serving process OnTransact picks the case for that
 * code, runs the implementation and writes the reply. Class() ties the descriptor to OnTransact
 * and is used both to create local binders and to wrap received ones. Packing and unpacking are
 * left to the aidl_support helpers.
 */
#include "aidl/android/system/net/netd/INetd.h"

#include <android/binder_stability.h>

#include <aidl_support/aidl_support.h>

#include <iterator>
#include <tuple>

namespace aidl::android::system::net::netd {
namespace {

// In the order of the transaction codes: index 0 is createNetwork, at FIRST_CALL_TRANSACTION + 0,
// and index 4 is setIpForwardEnable, at + 4. A new method must be added at the matching place.
const char* kMethodNames[] = {
    "createNetwork",      "destroyNetwork", "addInterfaceToNetwork", "removeInterfaceFromNetwork",
    "setIpForwardEnable",
};

binder_status_t OnTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out) {
  std::shared_ptr<BnNetd> impl = aidl_support::Implementation<BnNetd>(binder);
  // The binder can outlive its implementation, and a call that arrives then is answered as one to
  // a dead object. The shared pointer keeps the implementation alive while the call runs.
  if (impl == nullptr) return STATUS_DEAD_OBJECT;
  switch (code) {
    // Written out by hand because it has two results and no arguments. The order handle, then
    // mark, must match the outputs in BpNetd::createNetwork.
    case INetd::TRANSACTION_createNetwork: {
      int64_t handle = 0;
      int32_t mark = 0;
      ndk::ScopedAStatus call = impl->createNetwork(&handle, &mark);
      return aidl_support::WriteReply(out, call, handle, mark);
    }
    case INetd::TRANSACTION_destroyNetwork:
      // The argument types come from the member pointer, so a changed signature in INetd changes
      // what is read here.
      return aidl_support::ServeTwoWay(impl.get(), &INetd::destroyNetwork, in, out);
    case INetd::TRANSACTION_addInterfaceToNetwork:
      return aidl_support::ServeTwoWay(impl.get(), &INetd::addInterfaceToNetwork, in, out);
    case INetd::TRANSACTION_removeInterfaceFromNetwork:
      return aidl_support::ServeTwoWay(impl.get(), &INetd::removeInterfaceFromNetwork, in, out);
    case INetd::TRANSACTION_setIpForwardEnable:
      return aidl_support::ServeTwoWay(impl.get(), &INetd::setIpForwardEnable, in, out);
    // Version and hash are answered from the constants, without calling the implementation.
    case aidl_support::kGetInterfaceVersion:
      return aidl_support::ServeInterfaceVersion(out, INetd::version);
    case aidl_support::kGetInterfaceHash:
      return aidl_support::ServeInterfaceHash(out, INetd::hash);
    default:
      // Tells a newer caller that this side does not have the method.
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

// Defined once, on first use. The static makes every binder and proxy in the process share one
// class object, and its initialization is thread-safe.
AIBinder_Class* Class() {
  static AIBinder_Class* clazz = ndk::ICInterface::defineClass(
      INetd::descriptor, OnTransact, kMethodNames, std::size(kMethodNames));
  return clazz;
}

}  // namespace

const char* INetd::descriptor = "android.system.net.netd.INetd";

INetd::INetd() = default;
INetd::~INetd() = default;

std::shared_ptr<INetd> INetd::fromBinder(const ndk::SpAIBinder& binder) {
  return aidl_support::FromBinder<INetd, BpNetd>(binder, Class());
}

BpNetd::BpNetd(const ndk::SpAIBinder& binder) : BpCInterface(binder) {}
BpNetd::~BpNetd() = default;

ndk::ScopedAStatus BpNetd::createNetwork(int64_t* handle, int32_t* mark) {
  // The empty tuple stands for no inputs; the two pointers after it receive the results in reply
  // order.
  return aidl_support::CallTwoWay(aidl_support::kVendorFlags, asBinder(), TRANSACTION_createNetwork,
                                  std::tuple<>(), handle, mark);
}

ndk::ScopedAStatus BpNetd::destroyNetwork(int64_t handle) {
  // The void form has no result to read, hence the null pointer; the arguments after it are sent
  // in order.
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_destroyNetwork, nullptr, handle);
}

ndk::ScopedAStatus BpNetd::addInterfaceToNetwork(int64_t handle, const std::string& iface) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_addInterfaceToNetwork, nullptr,
                                        handle, iface);
}

ndk::ScopedAStatus BpNetd::removeInterfaceFromNetwork(int64_t handle, const std::string& iface) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_removeInterfaceFromNetwork, nullptr,
                                        handle, iface);
}

ndk::ScopedAStatus BpNetd::setIpForwardEnable(bool enable) {
  return aidl_support::CallTwoWay<void>(asBinder(), TRANSACTION_setIpForwardEnable, nullptr,
                                        enable);
}

ndk::ScopedAStatus BpNetd::getInterfaceVersion(int32_t* result) {
  // The proxy's cache is passed along so that the answer can be kept between calls.
  return aidl_support::CachedInterfaceVersion(asBinder(), &cached_version_, result);
}

ndk::ScopedAStatus BpNetd::getInterfaceHash(std::string* result) {
  return aidl_support::CachedInterfaceHash(asBinder(), &cached_hash_mutex_, &cached_hash_, result);
}

BnNetd::BnNetd() = default;
BnNetd::~BnNetd() = default;

ndk::SpAIBinder BnNetd::createBinder() {
  // The binder stores this as an untyped pointer, so it is cast to ICInterface first: whoever
  // casts it back has to name that same type.
  AIBinder* binder = AIBinder_new(Class(), static_cast<ndk::ICInterface*>(this));
  // The mark is set before the binder is handed out, as its stability must be settled before it is
  // sent to another process.
  if (binder != nullptr) AIBinder_markVintfStability(binder);
  return ndk::SpAIBinder(binder);
}

ndk::ScopedAStatus BnNetd::getInterfaceVersion(int32_t* result) {
  *result = INetd::version;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BnNetd::getInterfaceHash(std::string* result) {
  *result = INetd::hash;
  return ndk::ScopedAStatus::ok();
}

}  // namespace aidl::android::system::net::netd
