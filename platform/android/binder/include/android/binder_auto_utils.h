/*
 * Ties the lifetime of binder references, parcels, statuses and file descriptors to C++ objects.
 * Destructors and move assignments go through set(), which stores the new handle and then releases
 * the old one, with null or -1 standing for no handle. Only the strong binder reference can be
 * copied, by raising the count; the other owners can only be moved. Where getR() exists, it lends
 * the internal slot to C functions that return a handle through a pointer.
 */
#pragma once

// Owners of the Binder NDK's C objects.

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace ndk {

// A strong reference to a binder.
class SpAIBinder {
 public:
  SpAIBinder() = default;
  // Takes over one strong reference.
  explicit SpAIBinder(AIBinder* binder) : binder_(binder) {}
  SpAIBinder(const SpAIBinder& other) : binder_(other.binder_) {
    if (binder_ != nullptr) AIBinder_incStrong(binder_);
  }
  SpAIBinder(SpAIBinder&& other) noexcept : binder_(std::exchange(other.binder_, nullptr)) {}
  SpAIBinder& operator=(const SpAIBinder& other) {
    if (this != &other) {
      // The new reference is taken before set() drops the old one, whose release could destroy
      // whatever keeps the other binder alive. With both owners on one binder at count 2, the
      // count goes to 3 and back to 2.
      if (other.binder_ != nullptr) AIBinder_incStrong(other.binder_);
      set(other.binder_);
    }
    return *this;
  }
  SpAIBinder& operator=(SpAIBinder&& other) noexcept {
    // The reference changes hands without touching its count: the source becomes null and only the
    // binder held here before is released.
    if (this != &other) set(std::exchange(other.binder_, nullptr));
    return *this;
  }
  ~SpAIBinder() { set(nullptr); }

  AIBinder* get() const { return binder_; }
  // Drops the reference held and takes over 'binder'.
  void set(AIBinder* binder) {
    // The member already holds the new pointer when the old reference is dropped, so code run by a
    // last release finds this owner in its new state. No reference is added for the argument; the
    // caller must bring one.
    AIBinder* old = std::exchange(binder_, binder);
    if (old != nullptr) AIBinder_decStrong(old);
  }
  // Writing through this pointer bypasses set(), so a reference still held would not be dropped;
  // use it on an empty owner, as ReadInterface does.
  AIBinder** getR() { return &binder_; }

  // Comparisons go by the address of the binder object, so two owners of one binder are equal.
  bool operator==(const SpAIBinder& rhs) const { return binder_ == rhs.binder_; }
  bool operator!=(const SpAIBinder& rhs) const { return binder_ != rhs.binder_; }
  bool operator<(const SpAIBinder& rhs) const { return binder_ < rhs.binder_; }

 private:
  AIBinder* binder_ = nullptr;
};

namespace impl {

// Owner of one C object freed by Destroy.
template <typename T, void (*Destroy)(T*)>
class ScopedAResource {
 public:
  ScopedAResource() = default;
  explicit ScopedAResource(T* t) : t_(t) {}
  ScopedAResource(const ScopedAResource&) = delete;
  ScopedAResource& operator=(const ScopedAResource&) = delete;
  ScopedAResource(ScopedAResource&& other) noexcept : t_(std::exchange(other.t_, nullptr)) {}
  ScopedAResource& operator=(ScopedAResource&& other) noexcept {
    if (this != &other) set(std::exchange(other.t_, nullptr));
    return *this;
  }
  ~ScopedAResource() { set(nullptr); }

  T* get() const { return t_; }
  // A C function fills the slot directly and nothing held before is destroyed, so the owner should
  // be empty at that point.
  T** getR() { return &t_; }
  void set(T* t) {
    T* old = std::exchange(t_, t);
    if (old != nullptr) Destroy(old);
  }
  // Gives up ownership without calling Destroy. Send needs this for its request parcel, which
  // AIBinder_transact consumes even on failure; keeping it here would free it twice.
  T* release() { return std::exchange(t_, nullptr); }

 private:
  T* t_ = nullptr;
};

}  // namespace impl

class ScopedAParcel : public impl::ScopedAResource<AParcel, AParcel_delete> {
 public:
  using ScopedAResource::ScopedAResource;
};

class ScopedAIBinder_Weak : public impl::ScopedAResource<AIBinder_Weak, AIBinder_Weak_delete> {
 public:
  using ScopedAResource::ScopedAResource;
  SpAIBinder promote() const {
    // Promotion already yields a strong reference, which the SpAIBinder constructor adopts without
    // raising the count again. The result is empty when no weak reference is held or the binder is
    // gone.
    return SpAIBinder(get() == nullptr ? nullptr : AIBinder_Weak_promote(get()));
  }
};

// Deleting the recipient also unlinks its links, so this owner must live as long as death notices
// are wanted.
class ScopedAIBinder_DeathRecipient
    : public impl::ScopedAResource<AIBinder_DeathRecipient, AIBinder_DeathRecipient_delete> {
 public:
  using ScopedAResource::ScopedAResource;
};

class ScopedAStatus : public impl::ScopedAResource<AStatus, AStatus_delete> {
 public:
  // A default status is a real OK object, so get() is not null unless it is later moved from,
  // released or set to null.
  ScopedAStatus() : ScopedAResource(AStatus_newOk()) {}
  explicit ScopedAStatus(AStatus* status) : ScopedAResource(status) {}

  // A null status counts as OK here and in the accessors below, which covers a moved-from owner.
  bool isOk() const { return get() == nullptr || AStatus_isOk(get()); }
  binder_exception_t getExceptionCode() const {
    return get() == nullptr ? EX_NONE : AStatus_getExceptionCode(get());
  }
  int32_t getServiceSpecificError() const {
    return get() == nullptr ? 0 : AStatus_getServiceSpecificError(get());
  }
  binder_status_t getStatus() const {
    return get() == nullptr ? STATUS_OK : AStatus_getStatus(get());
  }
  const char* getMessage() const { return get() == nullptr ? "" : AStatus_getMessage(get()); }
  std::string getDescription() const {
    if (get() == nullptr) return "Status(OK)";
    const char* text = AStatus_getDescription(get());
    // The text is copied before the C string is freed, so the returned value does not depend on
    // it.
    std::string description(text);
    AStatus_deleteDescription(text);
    return description;
  }

  static ScopedAStatus ok() { return ScopedAStatus(AStatus_newOk()); }
  static ScopedAStatus fromStatus(binder_status_t status) {
    return ScopedAStatus(AStatus_fromStatus(status));
  }
  static ScopedAStatus fromExceptionCode(binder_exception_t exception) {
    return ScopedAStatus(AStatus_fromExceptionCode(exception));
  }
  static ScopedAStatus fromExceptionCodeWithMessage(binder_exception_t exception,
                                                    const char* message) {
    return ScopedAStatus(AStatus_fromExceptionCodeWithMessage(exception, message));
  }
  static ScopedAStatus fromServiceSpecificError(int32_t code) {
    return ScopedAStatus(AStatus_fromServiceSpecificError(code));
  }
  static ScopedAStatus fromServiceSpecificErrorWithMessage(int32_t code, const char* message) {
    return ScopedAStatus(AStatus_fromServiceSpecificErrorWithMessage(code, message));
  }
};

// An owned file descriptor.
class ScopedFileDescriptor {
 public:
  ScopedFileDescriptor() = default;
  explicit ScopedFileDescriptor(int fd) : fd_(fd) {}
  ScopedFileDescriptor(const ScopedFileDescriptor&) = delete;
  ScopedFileDescriptor& operator=(const ScopedFileDescriptor&) = delete;
  ScopedFileDescriptor(ScopedFileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ScopedFileDescriptor& operator=(ScopedFileDescriptor&& other) noexcept {
    if (this != &other) set(std::exchange(other.fd_, -1));
    return *this;
  }
  ~ScopedFileDescriptor() { set(-1); }

  int get() const { return fd_; }
  void set(int fd) {
    int old = std::exchange(fd_, fd);
    // Descriptor 0 is valid and gets closed too; only negative values mean none. Holding 5, set(7)
    // stores 7 and closes 5.
    if (old >= 0) ::close(old);
  }
  int release() { return std::exchange(fd_, -1); }
  // A new owner of a duplicate (-1 when this holds none or dup fails).
  ScopedFileDescriptor dup() const { return ScopedFileDescriptor(fd_ < 0 ? -1 : ::dup(fd_)); }

  // Compares descriptor numbers, so a successful dup() is unequal to its source although both
  // refer to the same open file.
  bool operator==(const ScopedFileDescriptor& rhs) const { return fd_ == rhs.fd_; }

 private:
  int fd_ = -1;
};

}  // namespace ndk
