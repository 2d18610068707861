// Delivers events to registered listeners and builds one-way conditions, the preconditions, on top
// of that. An event type holds a linked list of listeners; Dispatch walks it under the type's
// mutex and either calls a listener's function on the same thread or queues work for a worker,
// with a reference that keeps the event alive. A precondition owns one event type and one event,
// which SetIsMet dispatches when the condition is first met. It also adds a row to the statistics
// table of VudPreconditionMgr, which therefore has to be initialized first.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_event.h"

#include <cstdio>
#include <type_traits>

#include "pw_log/log.h"
#include "vud/vud_time.h"
#include "vud/vud_work.h"

namespace vud {
namespace {

constexpr VudStatFieldDesc kPreconditionFields[] = {
    VUD_STAT_FIELD(VudPreconditionStat, name, "name", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(VudPreconditionStat, is_met, "is_met", kVudStatTypeU32, kVudStatValue),
};

VudPreconditionMgr* g_precondition_mgr = nullptr;

// Payload of a worker listener's call.
class EventWorkData : public VudWorkDataImpl<EventWorkData> {
 public:
  // ctx is kept as a bare pointer, so it must outlive calls already queued: removing the listener
  // does not take them back from the worker.
  EventWorkData(VudEventListener::Callback fn, void* ctx, VudEvent* event)
      : fn_(fn), ctx_(ctx), event_(event, refcount::kAddRef) {}
  static void Run(void* data) {
    auto* self = static_cast<EventWorkData*>(data);
    self->fn_(self->ctx_, self->event_.get());
  }

 private:
  VudEventListener::Callback fn_;
  void* ctx_;
  refcount::reffed_ptr<VudEvent> event_;
};

// Payload of a reference-holding worker listener's call.
class EventRcCtxWorkData : public VudWorkDataImpl<EventRcCtxWorkData> {
 public:
  // The reference keeps ctx alive for the queued call, even if its other holders let go. fn
  // receives the VudRefCounted pointer as a void pointer, so it has to cast back to that type
  // first.
  EventRcCtxWorkData(VudEventListener::Callback fn, VudRefCounted* ctx, VudEvent* event)
      : fn_(fn), ctx_(ctx, refcount::kAddRef), event_(event, refcount::kAddRef) {}
  static void Run(void* data) {
    auto* self = static_cast<EventRcCtxWorkData*>(data);
    self->fn_(self->ctx_.get(), self->event_.get());
  }

 private:
  VudEventListener::Callback fn_;
  refcount::reffed_ptr<VudRefCounted> ctx_;
  refcount::reffed_ptr<VudEvent> event_;
};

void SignalConditionVariable(void* ctx, VudEvent* event) {
  (void)event;
  static_cast<VudConditionVariable*>(ctx)->Signal();
}

}  // namespace

const VudStatRecDesc kVudPreconditionStatDesc =
    VUD_STAT_REC_DESC(VudPreconditionStat, kPreconditionFields);

// --- Listeners ---

void VudEventListener::Dispatch(VudEvent* event) {
  if (fn_ != nullptr) fn_(ctx_, event);
}

void VudEventWorkerListener::Dispatch(VudEvent* event) {
  if (fn_ == nullptr || !worker_) return;
  // An event that cannot be queued is not delivered to this listener; the
  // work statistics count the failed allocation.
  const EventWorkData data(fn_, ctx_, event);
  (void)worker_->Enqueue(&EventWorkData::Run, &data, sizeof(data));
}

void VudEventWorkerRcCtxListener::Dispatch(VudEvent* event) {
  if (fn_ == nullptr || !worker_) return;
  const EventRcCtxWorkData data(fn_, static_cast<VudRefCounted*>(ctx_), event);
  (void)worker_->Enqueue(&EventRcCtxWorkData::Run, &data, sizeof(data));
}

// --- Event types ---

VudEventType* VudEventType::Create(VudHeapEnum heap) {
  VudEventType* type = new (heap) VudEventType();
  if (type == nullptr) return nullptr;
  if (VudMutex::Create(heap, &type->mutex_) != kErrNone) {
    type->Unref();
    return nullptr;
  }
  return type;
}

VudEventType::~VudEventType() { VudMutex::Destroy(&mutex_); }

void VudEventType::Dispatch(VudEvent* event) {
  if (event == nullptr) {
    PW_LOG_ERROR("Empty event passed into Dispatch().");
    return;
  }
  // A listener may drop the last other reference on this type.
  refcount::reffed_ptr<VudEventType> self(this, refcount::kAddRef);
  // Declared after self, so the mutex is released before that reference is dropped and the type
  // can be destroyed. It stays held during the listener calls, so a listener that adds or removes
  // listeners on this type takes it again on the same thread.
  VudLockGuard guard(mutex_);
  if (head_ == nullptr) return;
  event->type_ = this;
  // Unlink finds this walk through cursors_ and can correct its next pointer. outer leads to the
  // enclosing walk when a listener dispatches the same type again.
  DispatchCursor cursor{nullptr, cursors_};
  cursors_ = &cursor;
  for (VudEventListener* listener = head_; listener != nullptr; listener = cursor.next) {
    cursor.next = listener->next_;
    listener->Dispatch(event);
  }
  cursors_ = cursor.outer;
}

// New listeners go to the head, so the latest is called first, and one added during a Dispatch is
// not reached by that walk.
void VudEventType::Link(VudEventListener* listener) {
  VudLockGuard guard(mutex_);
  listener->prev_ = nullptr;
  listener->next_ = head_;
  if (head_ != nullptr) head_->prev_ = listener;
  head_ = listener;
  listener->registered_ = true;
}

bool VudEventType::Unlink(VudEventListener* listener) {
  if (!listener->registered_) return false;
  // The caller holds the mutex. Running walks are moved past the listener being removed: with the
  // list C, B, A, if C removes B during its own call, next changes from B to A, so the walk does
  // not touch B after its deletion.
  for (DispatchCursor* cursor = cursors_; cursor != nullptr; cursor = cursor->outer) {
    if (cursor->next == listener) cursor->next = listener->next_;
  }
  if (listener->prev_ != nullptr) {
    listener->prev_->next_ = listener->next_;
  } else {
    head_ = listener->next_;
  }
  if (listener->next_ != nullptr) listener->next_->prev_ = listener->prev_;
  listener->prev_ = listener->next_ = nullptr;
  listener->registered_ = false;
  return true;
}

void VudEventType::Attach(VudEventListener* listener, VudEventListener::Callback fn, void* ctx) {
  listener->type_.reset(this, refcount::kAddRef);
  listener->fn_ = fn;
  listener->ctx_ = ctx;
  Link(listener);
}

template <typename Listener>
VudErr VudEventType::AddNewListener(VudWorker* worker, VudEventListener::Callback fn, void* ctx,
                                    VudEventListener** out) {
  Listener* listener = new (kVudHeapMain) Listener();
  if (listener == nullptr) {
    PW_LOG_ERROR("Failed to create VUD event listener.");
    return kErrNoMem;
  }
  if constexpr (std::is_base_of_v<VudEventWorkerListener, Listener>) {
    // Set before Attach links the listener, because an event dispatched right after that would be
    // dropped for want of a worker.
    listener->worker_.reset(worker, refcount::kAddRef);
  }
  Attach(listener, fn, ctx);
  *out = listener;
  return kErrNone;
}

VudErr VudEventType::AddListener(VudEventListener::Callback fn, void* ctx, VudEventListener** out) {
  return AddNewListener<VudEventListener>(nullptr, fn, ctx, out);
}

VudErr VudEventType::AddListener(VudWorker* worker, VudEventListener::Callback fn, void* ctx,
                                 VudEventListener** out) {
  if (worker == nullptr) return AddListener(fn, ctx, out);
  return AddNewListener<VudEventWorkerListener>(worker, fn, ctx, out);
}

VudErr VudEventType::AddListenerRcCtx(VudWorker* worker, VudEventListener::Callback fn,
                                      VudRefCounted* ctx, VudEventListener** out) {
  if (worker == nullptr) return AddListener(fn, ctx, out);
  return AddNewListener<VudEventWorkerRcCtxListener>(worker, fn, ctx, out);
}

// The caller owns this listener and must not pass one that is already registered, as Link
// overwrites its list pointers without a test. UnregisterWorkerListener is the counterpart.
VudErr VudEventType::RegisterListenerRcCtx(VudWorker* worker, VudEventListener::Callback fn,
                                           VudRefCounted* ctx,
                                           VudEventWorkerRcCtxListener* listener) {
  listener->worker_.reset(worker, refcount::kAddRef);
  Attach(listener, fn, ctx);
  return kErrNone;
}

// Meant for listeners made by the AddListener methods, since it deletes the object. Taking the
// mutex also waits for a Dispatch on another thread to end, so that walk is finished with the
// listener before it goes.
void VudEventType::RemoveListener(VudEventListener* listener) {
  if (listener == nullptr) return;
  {
    VudLockGuard guard(mutex_);
    Unlink(listener);
  }
  // The listener's reference may be the last one on this event type.
  delete listener;
}

void VudEventType::UnregisterListener(VudEventListener* listener) {
  if (listener == nullptr) return;
  // Declared outside the locked block, so the listener's reference on this type, perhaps the last
  // one, is dropped after the mutex is released.
  refcount::reffed_ptr<VudEventType> type;
  {
    VudLockGuard guard(mutex_);
    Unlink(listener);
    listener->fn_ = nullptr;
    listener->ctx_ = nullptr;
    type = std::move(listener->type_);
  }
}

void VudEventType::UnregisterWorkerListener(VudEventWorkerListener* listener) {
  if (listener == nullptr) return;
  UnregisterListener(listener);
  // Touches the listener alone, as this event type may already be gone.
  listener->worker_.reset();
}

uint32_t VudEventType::ListenerCount() {
  VudLockGuard guard(mutex_);
  uint32_t n = 0;
  for (VudEventListener* l = head_; l != nullptr; l = l->next_) ++n;
  return n;
}

// --- Preconditions ---

VudErr VudPrecondition::Create(const char* name, refcount::reffed_ptr<VudPrecondition>* out) {
  return Create(new (kVudHeapMain) VudPrecondition(), name, out);
}

VudErr VudPrecondition::Create(VudPrecondition* object, const char* name,
                               refcount::reffed_ptr<VudPrecondition>* out) {
  if (object == nullptr) {
    PW_LOG_ERROR("Failed to create VUD precondition object.");
    return kErrNoMem;
  }
  // Takes over the object, so a failing Init frees it as well and the caller must not.
  refcount::reffed_ptr<VudPrecondition> precondition(object, refcount::kAdoptRef);
  const VudErr err = precondition->Init();
  if (err != kErrNone) return err;
  // Written after Init, which clears stat_. A name too long for the field is cut.
  std::snprintf(precondition->stat_.name, sizeof(precondition->stat_.name), "%s", name);
  *out = std::move(precondition);
  return kErrNone;
}

VudErr VudPrecondition::Init() {
  mutex_.Init();
  met_type_.reset(VudEventType::Create(kVudHeapMain), refcount::kAdoptRef);
  if (!met_type_) {
    PW_LOG_ERROR("Failed to create VUD precondition event type.");
    Deinit();
    return kErrNoMem;
  }
  met_event_.reset(new (kVudHeapMain) VudEvent(), refcount::kAdoptRef);
  if (!met_event_) {
    PW_LOG_ERROR("Failed to create a VUD precondition met event.");
    Deinit();
    return kErrNoMem;
  }
  stat_ = VudPreconditionStat{};
  VudPreconditionMgr* mgr = VudPreconditionMgr::Instance();
  // Without a manager or its table, creation fails with kErrInvalidState.
  const VudErr err = mgr != nullptr && mgr->table() != nullptr
                         ? mgr->table()->AddRow(&stat_, &stat_row_)
                         : kErrInvalidState;
  if (err != kErrNone) Deinit();
  return err;
}

void VudPrecondition::Deinit() {
  // The row was added with the address of stat_, which lies in this object, so it has to leave the
  // table before the object goes.
  if (stat_row_) {
    if (VudStatTable* table = stat_row_->table()) table->RemoveRow(stat_row_.get());
    stat_row_.reset();
  }
  met_event_.reset();
  met_type_.reset();
}

void VudPrecondition::SetIsMet() {
  {
    VudLockGuard guard(mutex_);
    // A met condition is not reset, and a repeated call ends here without a second event.
    if (met_) return;
    met_ = true;
  }
  __atomic_store_n(&stat_.is_met, 1u, __ATOMIC_RELAXED);
  if (met_type_) met_type_->Dispatch(met_event_.get());
}

bool VudPrecondition::GetIsMet() {
  VudLockGuard guard(mutex_);
  return met_;
}

VudErr VudPrecondition::AddListenerIfNotMet(VudEventListener::Callback fn, void* ctx, bool& was_met,
                                            VudEventListener** out) {
  // The test and the registration share one hold of mutex_, which SetIsMet needs to set met_. So
  // either was_met is true and out is not written, or the listener is in place before the event is
  // dispatched.
  VudLockGuard guard(mutex_);
  was_met = met_;
  if (met_) return kErrNone;
  return met_type_->AddListener(fn, ctx, out);
}

VudErr VudPrecondition::Wait(uint64_t timeout_ns) {
  VudConditionVariable cv;
  VudEventListener* listener = nullptr;
  // Registered before met_ is tested, so a SetIsMet in between is seen by the test and a later one
  // signals cv.
  const VudErr err = met_type_->AddListener(&SignalConditionVariable, &cv, &listener);
  if (err != kErrNone) return err;
  bool met;
  {
    VudLockGuard guard(mutex_);
    if (!met_) {
      if (timeout_ns == 0) {
        while (!met_) cv.wait(mutex_);
      } else {
        // Early wake-ups wait only for the rest of the time: with 10 ms asked and a wake-up after
        // 4 ms, remaining becomes 6 ms. A timeout of 0 takes the branch above and waits without
        // limit.
        const uint64_t deadline = VudGetCurrentTimeNs() + timeout_ns;
        uint64_t remaining = timeout_ns;
        while (!met_ && remaining > 0) {
          (void)cv.wait_for(mutex_, remaining);
          const uint64_t now = VudGetCurrentTimeNs();
          remaining = now >= deadline ? 0 : deadline - now;
        }
      }
    }
    met = met_;
  }
  // cv lives on this stack, so the listener must be gone before the return. RemoveListener takes
  // the mutex that Dispatch holds, and so waits for a signal in progress.
  met_type_->RemoveListener(listener);
  return met ? kErrNone : kErrTimeout;
}

VudErr VudPreconditionMgr::Init() {
  if (g_precondition_mgr != nullptr) return kErrAlreadyExists;
  g_precondition_mgr = new (kVudHeapMain) VudPreconditionMgr();
  if (g_precondition_mgr == nullptr) {
    PW_LOG_ERROR("Failed to create VUD precondition manager instance.");
    return kErrNoMem;
  }
  const VudErr err = VudStatMgr::AddTable("precondition_stat", &kVudPreconditionStatDesc,
                                          &g_precondition_mgr->table_);
  if (err != kErrNone) Deinit();
  return err;
}

void VudPreconditionMgr::Deinit() {
  if (g_precondition_mgr == nullptr) return;
  // table_ may be empty here, as Init also calls this after a failed AddTable.
  if (g_precondition_mgr->table_) VudStatMgr::RemoveTable(g_precondition_mgr->table_.get());
  delete g_precondition_mgr;
  g_precondition_mgr = nullptr;
}

VudPreconditionMgr* VudPreconditionMgr::Instance() { return g_precondition_mgr; }

}  // namespace vud
