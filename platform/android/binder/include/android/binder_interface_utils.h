#pragma once

// Base classes of interfaces written on the Binder NDK: shared ownership,
// the interface base with its binder class hooks, and the proxy and stub
// bases.

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>

#include <memory>
#include <mutex>

namespace ndk {

// Objects always owned through std::shared_ptr, made with make<T>().
class SharedRefBase {
 public:
  virtual ~SharedRefBase() = default;

  template <typename T, typename... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    std::shared_ptr<T> object(new T(std::forward<Args>(args)...));
    object->this_ = object;
    return object;
  }

  // A shared reference to this object (which make<T>() created).
  template <typename T = SharedRefBase>
  std::shared_ptr<T> ref() {
    return std::static_pointer_cast<T>(this_.lock());
  }
  template <typename T = SharedRefBase>
  std::shared_ptr<const T> ref() const {
    return std::static_pointer_cast<const T>(this_.lock());
  }

 protected:
  SharedRefBase() = default;

 private:
  std::weak_ptr<SharedRefBase> this_;
};

// The base of every interface class.
class ICInterface : public SharedRefBase {
 public:
  ICInterface() = default;
  ~ICInterface() override = default;

  // The binder that represents this object (a stub's own, a proxy's remote).
  virtual SpAIBinder asBinder() = 0;
  virtual bool isRemote() = 0;
  virtual binder_status_t dump(int fd, const char** args, uint32_t numArgs);
  virtual binder_status_t handleShellCommand(int in, int out, int err, const char** argv,
                                             uint32_t argc);

  // Defines the binder class of an interface: its binders hold a shared
  // reference to their object as user data, transactions go to onTransact,
  // dump and shell requests to the object, and the class carries the
  // method names. NULL when the platform refuses the class.
  static AIBinder_Class* defineClass(const char* interfaceDescriptor,
                                     AIBinder_Class_onTransact onTransact,
                                     const char** functionNames, size_t functionCount);
  // The object of a local binder of such a class (null for any other).
  static std::shared_ptr<ICInterface> asInterface(AIBinder* binder);
};

// Proxy base: holds the remote binder.
template <typename INTERFACE>
class BpCInterface : public INTERFACE {
 public:
  explicit BpCInterface(const SpAIBinder& binder) : binder_(binder) {}
  ~BpCInterface() override = default;

  SpAIBinder asBinder() override;
  bool isRemote() override { return AIBinder_isRemote(binder_.get()); }
  binder_status_t dump(int fd, const char** args, uint32_t numArgs) override {
    return AIBinder_dump(asBinder().get(), fd, args, numArgs);
  }

 private:
  SpAIBinder binder_;
};

template <typename INTERFACE>
SpAIBinder BpCInterface<INTERFACE>::asBinder() {
  return binder_;
}

// Stub base: one binder at a time represents the object; it is made on
// demand and remembered weakly.
template <typename INTERFACE>
class BnCInterface : public INTERFACE {
 public:
  BnCInterface() = default;
  ~BnCInterface() override = default;

  SpAIBinder asBinder() final;
  bool isRemote() final { return false; }

 protected:
  virtual SpAIBinder createBinder() = 0;

 private:
  std::mutex mutex_;
  ScopedAIBinder_Weak weak_binder_;
};

template <typename INTERFACE>
SpAIBinder BnCInterface<INTERFACE>::asBinder() {
  std::lock_guard lock(mutex_);
  SpAIBinder binder = weak_binder_.promote();
  if (binder.get() == nullptr) {
    binder = createBinder();
    weak_binder_.set(binder.get() == nullptr ? nullptr : AIBinder_Weak_new(binder.get()));
  }
  return binder;
}

}  // namespace ndk
