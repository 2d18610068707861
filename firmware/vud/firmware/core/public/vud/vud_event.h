#pragma once

// Events, listeners and preconditions. A component publishes state changes
// as events of an event type; listeners run either at once on the
// publishing thread (direct) or later as work items on a chosen worker. A
// precondition is a named one-shot latch: once met it stays met, and it can
// be polled, waited on or listened to.

#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_stat.h"

namespace vud {

class VudEventType;
class VudWorker;

class VudEvent : public VudRefCounted {
 public:
  VudEvent() = default;
  // The event type that last dispatched this event.
  VudEventType* type() const { return type_; }

 private:
  friend class VudEventType;
  VudEventType* type_ = nullptr;
};

// A direct listener; the base of the worker listener kinds. Each listener
// is linked into exactly one event type.
class VudEventListener : public VudBase {
 public:
  using Callback = void (*)(void* ctx, VudEvent* event);

  VudEventListener() = default;
  VudEventListener(const VudEventListener&) = delete;
  VudEventListener& operator=(const VudEventListener&) = delete;
  virtual ~VudEventListener() = default;

  // Delivers `event`: direct listeners call back at once.
  virtual void Dispatch(VudEvent* event);

  bool registered() const { return registered_; }

 protected:
  friend class VudEventType;

  refcount::reffed_ptr<VudEventType> type_;
  VudEventListener* prev_ = nullptr;
  VudEventListener* next_ = nullptr;
  bool registered_ = false;
  Callback fn_ = nullptr;
  void* ctx_ = nullptr;
};

// Calls back on a worker; the work item holds a reference on the event.
class VudEventWorkerListener : public VudEventListener {
 public:
  void Dispatch(VudEvent* event) override;

 protected:
  friend class VudEventType;
  refcount::reffed_ptr<VudWorker> worker_;
};

// Calls back on a worker; its context is reference counted and the work item
// holds a reference on it as well as on the event.
class VudEventWorkerRcCtxListener : public VudEventWorkerListener {
 public:
  void Dispatch(VudEvent* event) override;
};

class VudEventType : public VudRefCounted {
 public:
  // Null when the object or its mutex cannot be made.
  static VudEventType* Create(VudHeapEnum heap);
  ~VudEventType() override;

  // Delivers `event` to every listener, newest listener first. A direct
  // callback may add or remove listeners of this type, itself included.
  void Dispatch(VudEvent* event);

  VudErr AddListener(VudEventListener::Callback fn, void* ctx, VudEventListener** out);
  // With a null worker the listener is direct.
  VudErr AddListener(VudWorker* worker, VudEventListener::Callback fn, void* ctx,
                     VudEventListener** out);
  // With a null worker the listener is direct and `ctx` a plain pointer.
  VudErr AddListenerRcCtx(VudWorker* worker, VudEventListener::Callback fn, VudRefCounted* ctx,
                          VudEventListener** out);
  // Registers a listener object owned by the caller.
  VudErr RegisterListenerRcCtx(VudWorker* worker, VudEventListener::Callback fn, VudRefCounted* ctx,
                               VudEventWorkerRcCtxListener* listener);

  // Unlinks and deletes a listener made by AddListener.
  void RemoveListener(VudEventListener* listener);
  // Unlinks a listener without deleting it and clears it.
  void UnregisterListener(VudEventListener* listener);
  void UnregisterWorkerListener(VudEventWorkerListener* listener);

  uint32_t ListenerCount();

 private:
  // Where an ongoing walk over the listeners continues; kept up to date when
  // a listener is unlinked during the walk.
  struct DispatchCursor {
    VudEventListener* next;
    DispatchCursor* outer;
  };

  VudEventType() = default;
  void Attach(VudEventListener* listener, VudEventListener::Callback fn, void* ctx);
  template <typename Listener>
  VudErr AddNewListener(VudWorker* worker, VudEventListener::Callback fn, void* ctx,
                        VudEventListener** out);
  void Link(VudEventListener* listener);
  // Under the mutex.
  bool Unlink(VudEventListener* listener);

  VudEventListener* head_ = nullptr;
  VudMutex* mutex_ = nullptr;
  DispatchCursor* cursors_ = nullptr;
};

// A row of "precondition_stat".
struct VudPreconditionStat {
  char name[32];
  uint32_t is_met;
};

class VudPrecondition : public VudRefCounted {
 public:
  static VudErr Create(const char* name, refcount::reffed_ptr<VudPrecondition>* out);
  // For subclasses: `object` comes from `new`; null reports kErrNoMem.
  static VudErr Create(VudPrecondition* object, const char* name,
                       refcount::reffed_ptr<VudPrecondition>* out);

  VudPrecondition() = default;
  ~VudPrecondition() override = default;

  void Deinit() override;
  virtual VudErr Init();

  // Marks the precondition met (for good) and dispatches one met event.
  void SetIsMet();
  bool GetIsMet();
  // Atomically: reports whether it is met and, only when it is not, adds a
  // direct listener to the met event type.
  VudErr AddListenerIfNotMet(VudEventListener::Callback fn, void* ctx, bool& was_met,
                             VudEventListener** out);
  // Waits until met: kErrNone, or kErrTimeout once `timeout_ns` passed
  // (0 waits without a limit).
  VudErr Wait(uint64_t timeout_ns);

  VudEventType* met_event_type() const { return met_type_.get(); }
  const char* name() const { return stat_.name; }

 private:
  VudMutex mutex_;
  bool met_ = false;
  refcount::reffed_ptr<VudEventType> met_type_;
  // The met event, made ahead so that meeting the precondition cannot fail.
  refcount::reffed_ptr<VudEvent> met_event_;
  refcount::reffed_ptr<VudStatRow> stat_row_;
  VudPreconditionStat stat_{};
};

class VudPreconditionMgr : public VudBase {
 public:
  static VudErr Init();
  static void Deinit();
  static VudPreconditionMgr* Instance();

  VudStatTable* table() const { return table_.get(); }

 private:
  VudPreconditionMgr() = default;
  refcount::reffed_ptr<VudStatTable> table_;
};

extern const VudStatRecDesc kVudPreconditionStatDesc;

}  // namespace vud
