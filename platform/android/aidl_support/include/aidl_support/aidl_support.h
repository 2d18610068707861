#pragma once

// The fixed shape of interface code on the Binder NDK, written once:
//
// Parcelables are framed by a size word: the byte size of the whole
// parcelable (size word included), then the fields in declaration order. A
// reader stops at the size (fields it lacks keep their values) and skips
// what lies beyond the fields it knows.
//
// Proxies send the arguments in declaration order; a two-way reply starts
// with the status header, and the result follows only when it is OK. Stubs
// read every argument before they call the implementation.

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>
#include <android/log.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace aidl_support {

constexpr binder_flags_t kOneway = FLAG_ONEWAY | FLAG_PRIVATE_LOCAL;
constexpr binder_flags_t kTwoWay = FLAG_PRIVATE_LOCAL;
// The flags a package's proxies pass to the driver: the private vendor flag
// on both (kTwoWay, kOneway above), or none for a package built outside the
// vendor partition.
struct Flags {
  binder_flags_t two_way;
  binder_flags_t oneway;
};
constexpr Flags kVendorFlags{kTwoWay, kOneway};
constexpr Flags kPlainFlags{0, FLAG_ONEWAY};
constexpr transaction_code_t kGetInterfaceVersion = 16777215;
constexpr transaction_code_t kGetInterfaceHash = 16777214;

// ---- values ----

// The largest out-array length a stub sizes for its implementation.
constexpr int32_t kMaxOutArrayLength = 1000000;

// What a proxy sends for an out array: the caller's current length.
template <typename V>
struct OutArrayLength {
  const V* array;
};
template <typename V>
OutArrayLength<V> LengthOf(const V* array) {
  return OutArrayLength<V>{array};
}

// Every value goes through the platform's readers and writers but for the
// forms they lack: fixed-size arrays and out-array lengths.
template <typename T>
binder_status_t Write(AParcel* parcel, const T& value) {
  return ndk::AParcel_writeData(parcel, value);
}
template <typename T>
binder_status_t Read(const AParcel* parcel, T* value) {
  return ndk::AParcel_readData(parcel, value);
}

template <typename V>
binder_status_t Write(AParcel* parcel, const OutArrayLength<V>& length) {
  if (length.array == nullptr) return AParcel_writeInt32(parcel, 0);
  if (length.array->size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return STATUS_BAD_VALUE;
  }
  return AParcel_writeInt32(parcel, static_cast<int32_t>(length.array->size()));
}

// A stub's out array: sized to the length the client sent.
template <typename V>
binder_status_t ReadOutArrayLength(const AParcel* parcel, V* array) {
  int32_t length = 0;
  binder_status_t status = AParcel_readInt32(parcel, &length);
  if (status != STATUS_OK) return status;
  if (length < 0) return STATUS_UNEXPECTED_NULL;
  if (length > kMaxOutArrayLength) {
    __android_log_write(ANDROID_LOG_ERROR, "aidl_support", "Parcel vector size too large");
    return STATUS_NO_MEMORY;
  }
  array->resize(static_cast<size_t>(length));
  return STATUS_OK;
}

// A fixed-size array of int32 values: written with its length, read back
// only when the length is exactly N.
template <size_t N>
binder_status_t Write(AParcel* parcel, const std::array<int32_t, N>& value) {
  return AParcel_writeInt32Array(parcel, value.data(), static_cast<int32_t>(N));
}
template <size_t N>
binder_status_t Read(const AParcel* parcel, std::array<int32_t, N>* value) {
  return AParcel_readInt32Array(parcel, value, [](void* data, int32_t length, int32_t** buffer) {
    if (length != static_cast<int32_t>(N)) return false;
    *buffer = static_cast<std::array<int32_t, N>*>(data)->data();
    return true;
  });
}

// ---- parcelables ----

template <typename... Fields>
binder_status_t WriteParcelable(AParcel* parcel, const Fields&... fields) {
  int32_t start = AParcel_getDataPosition(parcel);
  binder_status_t status = AParcel_writeInt32(parcel, 0);
  // The first failure is returned at once; the size word then stays 0.
  ((status = status == STATUS_OK ? Write(parcel, fields) : status), ...);
  if (status != STATUS_OK) return status;
  int32_t end = AParcel_getDataPosition(parcel);
  AParcel_setDataPosition(parcel, start);
  status = AParcel_writeInt32(parcel, end - start);
  AParcel_setDataPosition(parcel, end);
  return status;
}

template <typename... Fields>
binder_status_t ReadParcelable(const AParcel* parcel, Fields*... fields) {
  int32_t start = AParcel_getDataPosition(parcel);
  int32_t size = 0;
  binder_status_t status = AParcel_readInt32(parcel, &size);
  if (status != STATUS_OK) return status;
  if (size < 4 || start > std::numeric_limits<int32_t>::max() - size) return STATUS_BAD_VALUE;
  bool more = true;
  [[maybe_unused]] auto read = [&](auto* field) {  // unused by a parcelable without fields
    if (!more || status != STATUS_OK) return;
    if (AParcel_getDataPosition(parcel) - start >= size) {
      more = false;  // a sender with fewer fields
      return;
    }
    status = Read(parcel, field);
  };
  (read(fields), ...);
  if (status != STATUS_OK) return status;
  AParcel_setDataPosition(parcel, start + size);
  return STATUS_OK;
}

// A union written with a tag outside its members: an internal error.
[[noreturn]] inline void CannotReachHere() {
  std::fputs("can't reach here\n", stderr);
  std::abort();
}

// ---- proxies ----

template <typename... Args>
binder_status_t Send(const ndk::SpAIBinder& binder, transaction_code_t code, binder_flags_t flags,
                     ndk::ScopedAParcel* reply, const Args&... args) {
  ndk::ScopedAParcel in;
  binder_status_t status = AIBinder_prepareTransaction(binder.get(), in.getR());
  ((status = status == STATUS_OK ? Write(in.get(), args) : status), ...);
  if (status != STATUS_OK) return status;
  AParcel* request = in.release();
  return AIBinder_transact(binder.get(), code, &request, reply->getR(), flags);
}

// A one-way call: only the transport's status comes back.
template <typename... Args>
ndk::ScopedAStatus CallOneway(const ndk::SpAIBinder& binder, transaction_code_t code,
                              const Args&... args) {
  ndk::ScopedAParcel reply;
  return ndk::ScopedAStatus::fromStatus(Send(binder, code, kOneway, &reply, args...));
}

// A two-way call; 'result' (null for none) is filled only when the reply's
// status is OK.
template <typename Result, typename... Args>
ndk::ScopedAStatus CallTwoWay(const ndk::SpAIBinder& binder, transaction_code_t code,
                              Result* result, const Args&... args) {
  ndk::ScopedAParcel reply;
  binder_status_t status = Send(binder, code, kTwoWay, &reply, args...);
  if (status != STATUS_OK) return ndk::ScopedAStatus::fromStatus(status);
  AStatus* remote = nullptr;
  status = AParcel_readStatusHeader(reply.get(), &remote);
  if (status != STATUS_OK) return ndk::ScopedAStatus::fromStatus(status);
  ndk::ScopedAStatus remote_status(remote);
  if (!remote_status.isOk()) return remote_status;
  if constexpr (!std::is_void_v<Result>) {
    status = ndk::AParcel_readData(reply.get(), result);
    if (status != STATUS_OK) return ndk::ScopedAStatus::fromStatus(status);
  }
  return remote_status;
}

// The same calls with the package's flags.
template <typename... Args>
ndk::ScopedAStatus CallOneway(const Flags& flags, const ndk::SpAIBinder& binder,
                              transaction_code_t code, const Args&... args) {
  ndk::ScopedAParcel reply;
  return ndk::ScopedAStatus::fromStatus(Send(binder, code, flags.oneway, &reply, args...));
}

// A two-way call whose reply holds several values after the status (the
// result, then the out values): 'request' holds what is sent (out arrays as
// LengthOf), 'outputs' where the reply's values go, in order.
template <typename Request, typename... Outs>
ndk::ScopedAStatus CallTwoWay(const Flags& flags, const ndk::SpAIBinder& binder,
                              transaction_code_t code, const Request& request, Outs*... outputs) {
  ndk::ScopedAParcel reply;
  binder_status_t status = std::apply(
      [&](const auto&... args) { return Send(binder, code, flags.two_way, &reply, args...); },
      request);
  if (status != STATUS_OK) return ndk::ScopedAStatus::fromStatus(status);
  AStatus* remote = nullptr;
  status = AParcel_readStatusHeader(reply.get(), &remote);
  if (status != STATUS_OK) return ndk::ScopedAStatus::fromStatus(status);
  ndk::ScopedAStatus remote_status(remote);
  if (!remote_status.isOk()) return remote_status;
  ((status = status == STATUS_OK ? Read(reply.get(), outputs) : status), ...);
  if (status != STATUS_OK) return ndk::ScopedAStatus::fromStatus(status);
  return remote_status;
}

// A proxy's getInterfaceVersion: asked once, then answered from the cache
// (-1 until known; a failure is not cached).
inline ndk::ScopedAStatus CachedInterfaceVersion(const ndk::SpAIBinder& binder,
                                                 std::atomic<int32_t>* cache, int32_t* result,
                                                 const Flags& flags = kVendorFlags) {
  int32_t cached = cache->load(std::memory_order_relaxed);
  if (cached != -1) {
    *result = cached;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus status =
      CallTwoWay(flags, binder, kGetInterfaceVersion, std::tuple<>(), result);
  if (status.isOk()) cache->store(*result, std::memory_order_relaxed);
  return status;
}

// A proxy's getInterfaceHash: likewise, with "-1" until known.
inline ndk::ScopedAStatus CachedInterfaceHash(const ndk::SpAIBinder& binder, std::mutex* mutex,
                                              std::string* cache, std::string* result,
                                              const Flags& flags = kVendorFlags) {
  std::lock_guard lock(*mutex);
  if (*cache == "-1") {
    std::string hash;
    ndk::ScopedAStatus status = CallTwoWay(flags, binder, kGetInterfaceHash, std::tuple<>(), &hash);
    if (!status.isOk()) return status;
    *cache = hash;
  }
  *result = *cache;
  return ndk::ScopedAStatus::ok();
}

// ---- stubs ----

// The implementation behind a stub's binder, held for the call's duration.
template <typename Stub>
std::shared_ptr<Stub> Implementation(AIBinder* binder) {
  return std::static_pointer_cast<Stub>(ndk::ICInterface::asInterface(binder));
}

template <typename T>
using Local = std::remove_cvref_t<T>;

// Reads the arguments of 'method' into local values, stopping at the first
// failure, then calls it. One-way: its status is dropped and the
// transaction's result is OK.
template <typename Impl, typename I, typename... Params>
binder_status_t ServeOneway(Impl* impl, ndk::ScopedAStatus (I::*method)(Params...),
                            const AParcel* in) {
  std::tuple<Local<Params>...> args;
  binder_status_t status = STATUS_OK;
  std::apply(
      [&](auto&... arg) {
        ((status = status == STATUS_OK ? ndk::AParcel_readData(in, &arg) : status), ...);
      },
      args);
  if (status != STATUS_OK) return status;
  std::apply([&](auto&... arg) { (impl->*method)(arg...); }, args);
  return STATUS_OK;
}

template <typename... Params>
struct LastParam {
  using type = typename std::tuple_element<sizeof...(Params) - 1, std::tuple<Params...>>::type;
};
template <>
struct LastParam<> {
  using type = void;
};

template <typename T>
constexpr bool kIsResult = std::is_pointer_v<T> && !std::is_const_v<std::remove_pointer_t<T>>;

// Two-way: the method's status goes into the reply's header, its result
// (the last parameter when that is a pointer) after it when OK.
template <typename Impl, typename I, typename... Params>
binder_status_t ServeTwoWay(Impl* impl, ndk::ScopedAStatus (I::*method)(Params...),
                            const AParcel* in, AParcel* out) {
  constexpr bool kHasResult = kIsResult<typename LastParam<Params...>::type>;
  constexpr size_t kArgs = sizeof...(Params) - (kHasResult ? 1 : 0);
  using Tuple = std::tuple<Local<Params>...>;
  return [&]<size_t... Index>(std::index_sequence<Index...>)->binder_status_t {
    std::tuple<Local<std::tuple_element_t<Index, std::tuple<Params...>>>...> args;
    binder_status_t status = STATUS_OK;
    ((status = status == STATUS_OK ? ndk::AParcel_readData(in, &std::get<Index>(args)) : status),
     ...);
    if (status != STATUS_OK) return status;
    if constexpr (kHasResult) {
      std::remove_pointer_t<std::tuple_element_t<kArgs, Tuple>> result{};
      ndk::ScopedAStatus call = (impl->*method)(std::get<Index>(args)..., &result);
      status = AParcel_writeStatusHeader(out, call.get());
      if (status != STATUS_OK || !call.isOk()) return status;
      return ndk::AParcel_writeData(out, result);
    } else {
      ndk::ScopedAStatus call = (impl->*method)(std::get<Index>(args)...);
      return AParcel_writeStatusHeader(out, call.get());
    }
  }
  (std::make_index_sequence<kArgs>());
}

// A two-way reply with several values: the status header, then (when OK)
// every value in order.
template <typename... Outs>
binder_status_t WriteReply(AParcel* out, const ndk::ScopedAStatus& call, const Outs&... outputs) {
  binder_status_t status = AParcel_writeStatusHeader(out, call.get());
  if (status != STATUS_OK || !call.isOk()) return status;
  ((status = status == STATUS_OK ? Write(out, outputs) : status), ...);
  return status;
}

// Reads a stub's arguments in order, stopping at the first failure.
template <typename... Args>
binder_status_t ReadAll(const AParcel* in, Args*... args) {
  binder_status_t status = STATUS_OK;
  ((status = status == STATUS_OK ? Read(in, args) : status), ...);
  return status;
}

// The version and hash codes of a versioned interface, answered without the
// implementation.
inline binder_status_t ServeInterfaceVersion(AParcel* out, int32_t version) {
  ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
  binder_status_t status = AParcel_writeStatusHeader(out, ok.get());
  return status == STATUS_OK ? AParcel_writeInt32(out, version) : status;
}

inline binder_status_t ServeInterfaceHash(AParcel* out, const std::string& hash) {
  ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
  binder_status_t status = AParcel_writeStatusHeader(out, ok.get());
  return status == STATUS_OK ? ndk::AParcel_writeData(out, hash) : status;
}

// ---- interface references ----

// The interface object for a binder: the local object itself, a new proxy
// for a remote binder of this interface (or of a class defined twice under
// the same descriptor), else null.
template <typename I, typename Proxy>
std::shared_ptr<I> FromBinder(const ndk::SpAIBinder& binder, const AIBinder_Class* clazz) {
  if (binder.get() == nullptr) return nullptr;
  if (!AIBinder_associateClass(binder.get(), clazz)) {
    const AIBinder_Class* own = AIBinder_getClass(binder.get());
    if (own != nullptr && std::string_view(AIBinder_Class_getDescriptor(own)) == I::descriptor) {
      return ndk::SharedRefBase::make<Proxy>(binder);
    }
    return nullptr;
  }
  if (std::shared_ptr<ndk::ICInterface> local = ndk::ICInterface::asInterface(binder.get())) {
    return std::static_pointer_cast<I>(local);
  }
  return ndk::SharedRefBase::make<Proxy>(binder);
}

template <typename I>
binder_status_t WriteInterface(AParcel* parcel, const std::shared_ptr<I>& instance) {
  return AParcel_writeStrongBinder(parcel, instance ? instance->asBinder().get() : nullptr);
}

template <typename I>
binder_status_t ReadInterface(const AParcel* parcel, std::shared_ptr<I>* instance) {
  ndk::SpAIBinder binder;
  binder_status_t status = AParcel_readStrongBinder(parcel, binder.getR());
  if (status != STATUS_OK) return status;
  *instance = I::fromBinder(binder);
  return STATUS_OK;
}

}  // namespace aidl_support
