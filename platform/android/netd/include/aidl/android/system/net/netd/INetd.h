/*
 * Declares one binder interface in three roles: INetd is the abstract contract, BpNetd the proxy
 * that sends each call to a remote object, and BnNetd the base that a local implementation derives
 * from. Callers get an INetd from fromBinder and need not know which side they hold. Both sides
 * rely on the same transaction codes, descriptor and argument order.
 */
#pragma once

// The network daemon's vendor interface, with the calls the data-services
// module makes: a network of its own (created, destroyed, interfaces added
// and removed) and the IP forwarding switch.

#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel_utils.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace aidl::android::system::net::netd {

class INetd : public ndk::ICInterface {
 public:
  static const char* descriptor;
  static inline const int32_t version = 1;
  static inline const std::string hash = "8f6a0a2c5a4d8e5b6c1f3e2d7a9b0c4d5e6f7a8b";

  // The codes are the wire format: both processes must agree on them, so a new method takes the
  // next free number and existing ones keep theirs.
  static constexpr transaction_code_t TRANSACTION_createNetwork = FIRST_CALL_TRANSACTION + 0;
  static constexpr transaction_code_t TRANSACTION_destroyNetwork = FIRST_CALL_TRANSACTION + 1;
  static constexpr transaction_code_t TRANSACTION_addInterfaceToNetwork =
      FIRST_CALL_TRANSACTION + 2;
  static constexpr transaction_code_t TRANSACTION_removeInterfaceFromNetwork =
      FIRST_CALL_TRANSACTION + 3;
  static constexpr transaction_code_t TRANSACTION_setIpForwardEnable = FIRST_CALL_TRANSACTION + 4;

  INetd();
  ~INetd() override;

  static std::shared_ptr<INetd> fromBinder(const ndk::SpAIBinder& binder);

  // The new network's handle and packet mark.
  virtual ndk::ScopedAStatus createNetwork(int64_t* handle, int32_t* mark) = 0;
  // Takes the handle that createNetwork returned, as do the two interface calls below.
  virtual ndk::ScopedAStatus destroyNetwork(int64_t handle) = 0;
  virtual ndk::ScopedAStatus addInterfaceToNetwork(int64_t handle, const std::string& iface) = 0;
  virtual ndk::ScopedAStatus removeInterfaceFromNetwork(int64_t handle,
                                                        const std::string& iface) = 0;
  virtual ndk::ScopedAStatus setIpForwardEnable(bool enable) = 0;
  virtual ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

class BpNetd : public ndk::BpCInterface<INetd> {
 public:
  explicit BpNetd(const ndk::SpAIBinder& binder);
  ~BpNetd() override;

  ndk::ScopedAStatus createNetwork(int64_t* handle, int32_t* mark) override;
  ndk::ScopedAStatus destroyNetwork(int64_t handle) override;
  ndk::ScopedAStatus addInterfaceToNetwork(int64_t handle, const std::string& iface) override;
  ndk::ScopedAStatus removeInterfaceFromNetwork(int64_t handle, const std::string& iface) override;
  ndk::ScopedAStatus setIpForwardEnable(bool enable) override;
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) override;

 private:
  // Starts at -1, a value that differs from the real version 1. Atomic, since several threads may
  // share one proxy.
  std::atomic<int32_t> cached_version_{-1};
  // A string cannot be swapped atomically, so the cached hash has a lock where the version needs
  // none.
  std::mutex cached_hash_mutex_;
  std::string cached_hash_ = "-1";
};

class BnNetd : public ndk::BnCInterface<INetd> {
 public:
  BnNetd();
  ~BnNetd() override;

  // Final, so an implementation cannot report a version or hash other than the constants above.
  ndk::ScopedAStatus getInterfaceVersion(int32_t* result) final;
  ndk::ScopedAStatus getInterfaceHash(std::string* result) final;

 protected:
  ndk::SpAIBinder createBinder() override;
};

}  // namespace aidl::android::system::net::netd
