// Events, listener kinds, dispatch and preconditions.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "task.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_event.h"
#include "vud/vud_work.h"

namespace vud {
namespace {

using testing::StatString;
using testing::StatU64;

// Owns one event type, created after the managers start and released before they stop.
class VudEventTest : public testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    type_ = refcount::AdoptRef(VudEventType::Create(kVudHeapMain));
    ASSERT_TRUE(type_);
  }
  void TearDown() override {
    type_.reset();
    VudTestEnv::TearDown();
  }

  refcount::reffed_ptr<VudEventType> type_;
};

// Ordered record of listener calls. Get returns a copy, so a comparison runs without holding the
// lock.
struct Calls {
  std::mutex mutex;
  std::vector<std::string> names;
  void Add(const std::string& name) {
    std::lock_guard lock(mutex);
    names.push_back(name);
  }
  std::vector<std::string> Get() {
    std::lock_guard lock(mutex);
    return names;
  }
};
// Points at the running test's record, because plain function listeners have no other way to reach
// it; null outside that test.
Calls* g_calls = nullptr;

// Context handed to a listener: the name to record, and for the removing listeners the type and
// the listeners involved.
struct Named {
  const char* name;
  VudEventType* type = nullptr;
  VudEventListener* self = nullptr;
  VudEventListener* victim = nullptr;
};

void Record(void* ctx, VudEvent*) { g_calls->Add(static_cast<Named*>(ctx)->name); }

// The context belongs to the test, not to the listener, so removing the listener leaves `named`
// valid.
void RecordAndRemoveSelf(void* ctx, VudEvent* event) {
  auto* named = static_cast<Named*>(ctx);
  Record(ctx, event);
  named->type->RemoveListener(named->self);
}

void RecordAndRemoveVictim(void* ctx, VudEvent* event) {
  auto* named = static_cast<Named*>(ctx);
  Record(ctx, event);
  if (named->victim != nullptr) named->type->RemoveListener(named->victim);
  // Cleared so that a later dispatch doesn't remove the same listener twice.
  named->victim = nullptr;
}

// Listeners are added as a, b, c, d and called from the newest back, so d can remove c before the
// walk gets there.
TEST_F(VudEventTest, NewerListenersRunFirstAndMayRemoveListenersDuringDispatch) {
  Calls calls;
  g_calls = &calls;
  Named a{"a"}, b{"b"}, c{"c", type_.get()}, d{"d", type_.get()};
  VudEventListener *la, *lb;
  ASSERT_EQ(type_->AddListener(&Record, &a, &la), kErrNone);
  ASSERT_EQ(type_->AddListener(&Record, &b, &lb), kErrNone);
  ASSERT_EQ(type_->AddListener(&RecordAndRemoveSelf, &c, &c.self), kErrNone);
  // "d" removes the listener that follows it in the walk ("c").
  ASSERT_EQ(type_->AddListener(&RecordAndRemoveVictim, &d, &d.self), kErrNone);
  d.victim = c.self;

  refcount::reffed_ptr<VudEvent> event = refcount::AdoptRef(new VudEvent());
  type_->Dispatch(event.get());
  // "c" is missing: d took it out during this very dispatch, and the walk still went on to b and
  // a.
  EXPECT_EQ(calls.Get(), (std::vector<std::string>{"d", "b", "a"}));
  EXPECT_EQ(event->type(), type_.get());

  // "c" removing itself while being called.
  calls.names.clear();
  // Added again, c is now the newest and runs first. It removes itself, yet d, b and a still
  // follow, which leaves three listeners.
  ASSERT_EQ(type_->AddListener(&RecordAndRemoveSelf, &c, &c.self), kErrNone);
  type_->Dispatch(event.get());
  EXPECT_EQ(calls.Get(), (std::vector<std::string>{"c", "d", "b", "a"}));
  EXPECT_EQ(type_->ListenerCount(), 3u);

  pw::log_host::ScopedCapture logs;
  // A null event is reported in the log instead of reaching the listeners.
  type_->Dispatch(nullptr);
  EXPECT_TRUE(logs.Contains("Empty event passed into Dispatch()."));
  type_->RemoveListener(la);
  type_->RemoveListener(lb);
  type_->RemoveListener(d.self);
  g_calls = nullptr;
}

// Reference-counted context used both with and without counting by the listener. The fields are
// atomic because the worker thread writes them while the test thread reads.
struct Context : VudRefCounted {
  std::atomic<int> calls{0};
  std::atomic<uint32_t> event_refs{0};
};

void CountOnWorker(void* ctx, VudEvent* event) {
  auto* context = static_cast<Context*>(ctx);
  context->event_refs = event->ref_count();
  ++context->calls;
}

// Compares a plain context with a counted one by looking at reference counts while the work is
// still queued.
TEST_F(VudEventTest, WorkerListenersRunOnTheirWorkerHoldingEventAndContext) {
  auto worker = NewWorker("listener");
  refcount::reffed_ptr<Context> plain = refcount::AdoptRef(new Context());
  refcount::reffed_ptr<Context> counted = refcount::AdoptRef(new Context());
  VudEventListener *l1, *l2;
  ASSERT_EQ(type_->AddListener(worker.get(), &CountOnWorker, plain.get(), &l1), kErrNone);
  ASSERT_EQ(type_->AddListenerRcCtx(worker.get(), &CountOnWorker, counted.get(), &l2), kErrNone);

  // Hold the worker so the items stay queued, then look at the references.
  pw::sync::BinarySemaphore gate;
  // This first item blocks the worker in acquire(), so the two listener items behind it can't run
  // before the gate opens.
  ASSERT_EQ(worker->Enqueue([](void* g) { static_cast<pw::sync::BinarySemaphore*>(g)->acquire(); },
                            static_cast<void*>(&gate)),
            kErrNone);
  {
    // The test's own reference ends with this scope, before the gate opens; from then on the
    // queued items keep the event alive for the handlers.
    refcount::reffed_ptr<VudEvent> event = refcount::AdoptRef(new VudEvent());
    type_->Dispatch(event.get());
    EXPECT_EQ(event->ref_count(), 3u);  // ours and one per queued item
    // The counted context has the test's reference plus one for its queued item. The plain one
    // gains none, so its owner must keep it alive until the worker has finished with it.
    EXPECT_EQ(counted->ref_count(), 2u);
    EXPECT_EQ(plain->ref_count(), 1u);
  }
  gate.release();
  Settle();
  EXPECT_EQ(plain->calls, 1);
  EXPECT_EQ(counted->calls, 1);
  EXPECT_EQ(counted->ref_count(), 1u);  // released with the work item
  type_->RemoveListener(l1);
  type_->RemoveListener(l2);
}

// The listener object lives on the test's stack, so it has to be unregistered before the function
// ends.
TEST_F(VudEventTest, CallerOwnedListenerCanBeRegisteredAndUnregistered) {
  auto worker = NewWorker("owned");
  refcount::reffed_ptr<Context> ctx = refcount::AdoptRef(new Context());
  VudEventWorkerRcCtxListener listener;
  ASSERT_EQ(type_->RegisterListenerRcCtx(worker.get(), &CountOnWorker, ctx.get(), &listener),
            kErrNone);
  EXPECT_EQ(worker->ref_count(), 3u);  // ours, the manager's list, the listener
  refcount::reffed_ptr<VudEvent> event = refcount::AdoptRef(new VudEvent());
  type_->Dispatch(event.get());
  Settle();
  EXPECT_EQ(ctx->calls, 1);
  // Drops the listener's worker reference, from 3 to 2, and the next dispatch leaves the call
  // count at 1.
  type_->UnregisterWorkerListener(&listener);
  EXPECT_FALSE(listener.registered());
  EXPECT_EQ(worker->ref_count(), 2u);
  type_->Dispatch(event.get());
  Settle();
  EXPECT_EQ(ctx->calls, 1);
}

// Row 0 of "precondition_stat" is the time manager's "Android Time Synced".
class VudPreconditionTest : public testing::VudTestEnv {};

TEST_F(VudPreconditionTest, MetOnceWithOneEventAndARow) {
  refcount::reffed_ptr<VudPrecondition> ready;
  ASSERT_EQ(VudPrecondition::Create("Sensors Ready", &ready), kErrNone);
  EXPECT_EQ(StatString("precondition_stat", 1, "name"), "Sensors Ready");
  EXPECT_EQ(StatU64("precondition_stat", 1, "is_met"), 0u);

  std::atomic<int> events{0};
  // Starts as true so that the false seen below must have been written by the call.
  bool was_met = true;
  VudEventListener* listener = nullptr;
  ASSERT_EQ(
      ready->AddListenerIfNotMet([](void* n, VudEvent*) { ++*static_cast<std::atomic<int>*>(n); },
                                 &events, was_met, &listener),
      kErrNone);
  EXPECT_FALSE(was_met);
  ASSERT_NE(listener, nullptr);
  // Only the change from unmet to met raises the event; the second call adds nothing. The count is
  // read without Settle because this listener has no worker and runs inside SetIsMet.
  ready->SetIsMet();
  ready->SetIsMet();
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(ready->GetIsMet());
  EXPECT_EQ(StatU64("precondition_stat", 1, "is_met"), 1u);

  // Once the condition is met the call still succeeds, but it adds no listener and tells the
  // caller through was_met.
  VudEventListener* none = nullptr;
  ASSERT_EQ(ready->AddListenerIfNotMet([](void*, VudEvent*) {}, nullptr, was_met, &none), kErrNone);
  EXPECT_TRUE(was_met);
  EXPECT_EQ(none, nullptr);
  // Returns at once because the condition is already met; on an unmet one, zero means waiting
  // without a time limit.
  EXPECT_EQ(ready->Wait(0), kErrNone);
  ready->met_event_type()->RemoveListener(listener);

  // Releasing the last reference takes the row out, leaving only the time manager's.
  ready.reset();
  EXPECT_EQ(testing::StatRowCount("precondition_stat"), 1u);
}

TEST_F(VudPreconditionTest, WaitEndsWhenMetOrWhenItsTimeIsUp) {
  refcount::reffed_ptr<VudPrecondition> ready;
  ASSERT_EQ(VudPrecondition::Create("Later", &ready), kErrNone);

  // -1 marks a wait that hasn't returned yet.
  std::atomic<int> result{-1};
  // Wait blocks its caller, so it runs on a host thread while the test thread moves time forward.
  std::thread timed([&] { result = ready->Wait(1000000); });  // 1 ms
  // The wait runs on the framework clock and the kernel's millisecond tick.
  while (result == -1) AdvanceMs(1);
  timed.join();
  EXPECT_EQ(result, kErrTimeout);

  result = -1;
  std::thread untimed([&] { result = ready->Wait(0); });
  // Five milliseconds, longer than the timed wait above needed, must not end a wait of zero.
  AdvanceMs(5);
  EXPECT_EQ(result, -1);
  ready->SetIsMet();
  untimed.join();
  EXPECT_EQ(result, kErrNone);
}

TEST_F(VudPreconditionTest, CreationFailuresAreReported) {
  pw::log_host::ScopedCapture logs;
  refcount::reffed_ptr<VudPrecondition> p;
  EXPECT_EQ(VudPrecondition::Create(nullptr, "x", &p), kErrNoMem);
  EXPECT_TRUE(logs.Contains("Failed to create VUD precondition object."));
  testing::FailAllocationsAfter(1);  // the object, then not its event type
  EXPECT_EQ(VudPrecondition::Create("x", &p), kErrNoMem);
  EXPECT_TRUE(logs.Contains("Failed to create VUD precondition event type."));
  EXPECT_FALSE(p);
  // Neither failed creation left a row behind. The allocation limit is still in force here;
  // TearDown lifts it.
  EXPECT_EQ(testing::StatRowCount("precondition_stat"), 1u);
}

}  // namespace
}  // namespace vud
