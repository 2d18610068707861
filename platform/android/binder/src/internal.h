#pragma once

// Objects behind the Binder NDK's opaque C types, shared by the stand-in's
// sources.

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_stability.h>
#include <android/binder_status.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct AStatus {
  binder_exception_t exception = EX_NONE;
  int32_t service_specific = 0;
  binder_status_t status = STATUS_OK;
  std::string message;
};

struct AIBinder_Class {
  std::string descriptor;
  AIBinder_Class_onCreate on_create = nullptr;
  AIBinder_Class_onDestroy on_destroy = nullptr;
  AIBinder_Class_onTransact on_transact = nullptr;
  AIBinder_onDump on_dump = nullptr;
  AIBinder_handleShellCommand handle_shell_command = nullptr;
  const char** function_names = nullptr;
  size_t function_count = 0;
};

// Reference counts: 'strong' keeps the object usable; 'weak' (which counts
// one for all strong references together) keeps its memory.
struct AIBinder {
  explicit AIBinder(bool is_remote) : remote(is_remote) {}
  virtual ~AIBinder() = default;
  // Runs once when the last strong reference goes.
  virtual void OnLastStrongRef() = 0;

  void IncStrong() { strong.fetch_add(1, std::memory_order_relaxed); }
  void DecStrong();
  void IncWeak() { weak.fetch_add(1, std::memory_order_relaxed); }
  void DecWeak() {
    if (weak.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // A strong reference if the object still has one.
  bool TryIncStrong();

  std::atomic<int32_t> strong{1};
  std::atomic<int32_t> weak{1};
  const bool remote;
  std::atomic<const AIBinder_Class*> clazz{nullptr};
};

namespace vek::binder_ndk {

struct LocalBinder final : AIBinder {
  LocalBinder(const AIBinder_Class* cls, void* data) : AIBinder(false), user_data(data) {
    clazz.store(cls);
  }
  void OnLastStrongRef() override;

  void* user_data;
  std::atomic<int32_t> stability{BINDER_STABILITY_UNDECLARED};
  // Whether calls run at the caller's real-time priority (recorded only: the
  // host's threads have no such priorities).
  std::atomic<bool> inherit_rt{true};
  std::mutex extension_mutex;
  AIBinder* extension = nullptr;  // strong
  // Id of the object towards other processes (0 until first sent); guarded by
  // the transport's lock.
  uint64_t export_id = 0;
};

struct DeathLink {
  AIBinder_DeathRecipient* recipient;
  void* cookie;
};

struct RemoteBinder final : AIBinder {
  RemoteBinder(pid_t owner_pid, uint64_t object_id, std::string desc, int32_t stab)
      : AIBinder(true),
        owner(owner_pid),
        id(object_id),
        descriptor(std::move(desc)),
        stability(stab) {}
  void OnLastStrongRef() override;

  const pid_t owner;
  const uint64_t id;
  const std::string descriptor;
  const int32_t stability;
  // Guarded by the transport's lock: how many times the owner handed this
  // process the object (returned with one release when the proxy goes).
  int64_t receipts = 0;
  // Set once the owner is gone.
  std::atomic<bool> dead{false};
  // Guarded by DeathMutex().
  std::vector<DeathLink> links;
};

std::mutex& DeathMutex();
// Tells every recipient linked to the binder that it died.
void SendDeathNotifications(RemoteBinder* binder);

// Serves a transaction on a local binder (system codes, the interface
// token check, then the class's handler). 'in' is positioned at its start.
binder_status_t Dispatch(LocalBinder* binder, transaction_code_t code, const AParcel* in,
                         AParcel* out);

// Calling identity of the transaction being served on this thread.
void SetCallingIdentity(pid_t pid, uid_t uid);
void ClearCallingIdentity();

// System transaction codes (above the user range).
constexpr transaction_code_t PackChars(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) |
         (static_cast<uint32_t>(c) << 8) | static_cast<uint32_t>(d);
}
constexpr transaction_code_t kPingTransaction = PackChars('_', 'P', 'N', 'G');
constexpr transaction_code_t kDumpTransaction = PackChars('_', 'D', 'M', 'P');
constexpr transaction_code_t kExtensionTransaction = PackChars('_', 'E', 'X', 'T');

// Parcel objects: a binder or a file descriptor at a data offset.
struct ParcelObject {
  enum class Kind : int32_t { kBinder = 1, kFd = 2 };
  uint32_t offset = 0;
  Kind kind = Kind::kBinder;
  AIBinder* binder = nullptr;  // strong (may be null for a binder that is gone)
  int fd = -1;                 // owned
};

// Parcel: the bytes and the objects among them.
constexpr size_t kMaxParcelSize = 16u << 20;

// Interface token written first into every transaction parcel.
constexpr int32_t kTokenHeader = 0x56454b42;  // "VEKB"

}  // namespace vek::binder_ndk

struct AParcel {
  AParcel() = default;
  AParcel(const AParcel&) = delete;
  AParcel& operator=(const AParcel&) = delete;
  ~AParcel();
  void ClearObjects();

  std::vector<uint8_t> data;
  mutable size_t pos = 0;                              // reads move it on a const parcel
  std::vector<vek::binder_ndk::ParcelObject> objects;  // ascending offsets
  AIBinder* target = nullptr;  // strong: the binder a transaction parcel is for
};

namespace vek::binder_ndk {

// Writes the interface token of 'descriptor'; checks it on reading.
binder_status_t WriteInterfaceToken(AParcel* parcel, const std::string& descriptor);
bool CheckInterfaceToken(const AParcel* parcel, const std::string& descriptor);
// Adds an object at the current position (the kind and stability words are
// written by the caller). Takes over the binder reference / descriptor.
void AddObject(AParcel* parcel, ParcelObject object);

}  // namespace vek::binder_ndk
