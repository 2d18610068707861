#pragma once

// Watches a digital-key client's process through its callback; at its death
// runs the action once. The platform's cookie is the recipient's number in a
// registry, not its address: one death can end several registrations of the
// client, and so free recipients whose notifications are still to come.

#include <android/binder_ibinder.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::extensions::ccc {

template <typename Callback>
class CallbackDeathRecipient
    : public std::enable_shared_from_this<CallbackDeathRecipient<Callback>> {
 public:
  // `log_tag` names the service in the death's warning line.
  CallbackDeathRecipient(const char* log_tag, std::function<void()> on_death)
      : log_tag_(log_tag), on_death_(std::move(on_death)) {}
  ~CallbackDeathRecipient() {
    UnlinkToDeath();
    std::lock_guard lock(RegistryMutex());
    Registry().erase(id_);
  }
  CallbackDeathRecipient(const CallbackDeathRecipient&) = delete;
  CallbackDeathRecipient& operator=(const CallbackDeathRecipient&) = delete;

  void LinkToDeath(const std::shared_ptr<Callback>& callback) {
    callback_ = callback;
    {
      std::lock_guard lock(RegistryMutex());
      id_ = ++NextId();
      Registry()[id_] = this->weak_from_this();
    }
    handle_ = AIBinder_DeathRecipient_new(&CallbackDeathRecipient::OnDied);
    // A local callback cannot die; a dead one is gone already: the
    // registration then lives until its end or a disable.
    (void)AIBinder_linkToDeath(callback->asBinder().get(), handle_, Cookie());
  }
  void UnlinkToDeath() {
    if (handle_ == nullptr) return;
    if (!died_ && callback_) {
      (void)AIBinder_unlinkToDeath(callback_->asBinder().get(), handle_, Cookie());
    }
    AIBinder_DeathRecipient_delete(handle_);
    handle_ = nullptr;
  }

 private:
  static std::mutex& RegistryMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
  }
  static std::map<uintptr_t, std::weak_ptr<CallbackDeathRecipient>>& Registry() {
    static auto* registry = new std::map<uintptr_t, std::weak_ptr<CallbackDeathRecipient>>();
    return *registry;
  }
  static uintptr_t& NextId() {
    static uintptr_t next = 0;
    return next;
  }
  void* Cookie() const { return reinterpret_cast<void*>(id_); }

  static void OnDied(void* cookie) {
    std::shared_ptr<CallbackDeathRecipient> recipient;
    {
      std::lock_guard lock(RegistryMutex());
      auto it = Registry().find(reinterpret_cast<uintptr_t>(cookie));
      if (it != Registry().end()) recipient = it->second.lock();
    }
    if (recipient == nullptr) return;  // its registration ended meanwhile
    util::Log(util::LogSeverity::kWarning, recipient->log_tag_,
              "ServiceDied: BluetoothCccDeathRecipient::serviceDied");
    recipient->died_ = true;
    recipient->on_death_();
  }

  const char* log_tag_;
  std::function<void()> on_death_;
  std::shared_ptr<Callback> callback_;
  AIBinder_DeathRecipient* handle_ = nullptr;
  std::atomic<bool> died_{false};
  uintptr_t id_ = 0;
};

}  // namespace bluetooth_hal::extensions::ccc
