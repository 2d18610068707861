// Converts between sensor-core time and Android time, does arithmetic on durations held in
// nanoseconds or ticks, and delivers timer callbacks. SyncAndroidTime turns each pair of clock
// readings into a line, an offset plus a slope, and stores it in a bounded history; the conversion
// calls search that history for the line that covers their time. An expiring timer calls its
// callback directly or queues it to a worker, which looks the callback up again. Timers use a
// mutex of the time manager, so VudTimeMgr::Init must run before a timer is added.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_time.h"

#include "pw_log/log.h"
#include "vud/vud_critical_section.h"
#include "vud/vud_work.h"

namespace vud {
namespace {

constexpr VudStatFieldDesc kTimeMgrFields[] = {
    VUD_STAT_FIELD(VudTimeMgrStat, sync_android_time_ns, "sync_android_time_ns", kVudStatTypeU64,
                   kVudStatValue),
    VUD_STAT_FIELD(VudTimeMgrStat, sync_sensor_core_time_ns, "sync_sensor_core_time_ns",
                   kVudStatTypeU64, kVudStatValue),
    VUD_STAT_FIELD(VudTimeMgrStat, android_time_offset_ns, "android_time_offset_ns",
                   kVudStatTypeI64, kVudStatValue),
    VUD_STAT_FIELD(VudTimeMgrStat, base_offset_ns, "base_offset_ns", kVudStatTypeI64,
                   kVudStatValue),
    VUD_STAT_FIELD(VudTimeMgrStat, slope, "slope", kVudStatTypeI64, kVudStatValue),
    VUD_STAT_FIELD(VudTimeMgrStat, curr_time_ns_calls, "curr_time_ns_calls", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudTimeMgrStat, curr_time_ticks_calls, "curr_time_ticks_calls", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudTimeMgrStat, ns_to_tick, "ns_to_tick", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudTimeMgrStat, tick_to_ns, "tick_to_ns", kVudStatTypeU64, kVudStatCounter),
};

struct TimeMgrState {
  bool initialized = false;
  VudMutex* timer_mutex = nullptr;
  VudMutex* sync_mutex = nullptr;
  VudList history;  // newest first
  std::atomic<bool> android_time_synced{false};
  refcount::reffed_ptr<VudPrecondition> synced_precondition;
  refcount::reffed_ptr<VudStatTable> table;
  refcount::reffed_ptr<VudStatRow> row;
  VudTimeMgrStat stat{};
};

TimeMgrState g_time;

TimeSyncInfo* InfoOf(VudListEntry* entry) { return static_cast<TimeSyncInfo*>(entry->owner()); }

// 9.2e18 lies just under 2^63, about 9.223e18. Larger values are cut off before the cast, which is
// undefined for a double outside the int64_t range.
int64_t SaturateToInt64(double value) {
  if (value >= 9.2e18) return INT64_MAX;
  if (value <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(value);
}

// a x b / c, exact when a x b fits in 64 bits, else computed in floating
// point and saturated.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  int64_t product;
  // A slope of 5x10^8 times a dt of 10^10 is 5x10^18 and still fits; 10^9 times 10^10 is 10^19 and
  // takes the floating point path.
  if (!__builtin_mul_overflow(a, b, &product)) return product / c;
  return SaturateToInt64(static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c));
}

// slope x dt / 10^10.
int64_t ScaleBySlope(int64_t slope, int64_t dt) {
  return MulDiv(slope, dt, VudTimeMgr::kSlopeScaleNs);
}

}  // namespace

const VudStatRecDesc kVudTimeMgrStatDesc = VUD_STAT_REC_DESC(VudTimeMgrStat, kTimeMgrFields);

uint64_t VudGetCurrentTimeNs() { return VudTicksToNs(VudGetCurrentTimeTicks()); }

VudTimestamp VudGetCurrentVudTimestamp() { return VudMakeTickTimestamp(VudGetCurrentTimeTicks()); }

// --- Durations ---

VudChrono VudChrono::Now() { return FromTicks(VudGetCurrentTimeTicks()); }

// Converts on first use and keeps the result. Zero marks a missing form, so a conversion that
// yields 0 is repeated on the next call.
uint64_t VudChrono::Ns() const {
  if (ns_ == 0 && ticks_ != 0) ns_ = VudTicksToNs(ticks_);
  return ns_;
}

uint64_t VudChrono::Ticks() const {
  if (ticks_ == 0 && ns_ != 0) ticks_ = VudNsToTicks(ns_);
  return ticks_;
}

// Nanoseconds are used when one side has only nanoseconds and the other is not tick-only. A mix of
// ns-only and tick-only, or two tick-only values, goes through ticks.
bool VudChrono::UseNsFor(const VudChrono& other) const {
  return (IsNsOnly() && !other.IsTickOnly()) || (other.IsNsOnly() && !IsTickOnly());
}

VudChrono VudChrono::operator+(const VudChrono& other) const {
  if (UseNsFor(other)) return FromNs(Ns() + other.Ns());
  return FromTicks(Ticks() + other.Ticks());
}

// The subtraction is unsigned, so the other operand must not be larger: 3 - 5 wraps to 2^64 - 2.
VudChrono VudChrono::operator-(const VudChrono& other) const {
  if (UseNsFor(other)) return FromNs(Ns() - other.Ns());
  return FromTicks(Ticks() - other.Ticks());
}

// Both forms are scaled, so a form that is still missing stays 0 and is converted later from the
// scaled one.
VudChrono VudChrono::operator*(uint64_t k) const { return VudChrono(ns_ * k, ticks_ * k); }

bool VudChrono::operator>(const VudChrono& other) const {
  if (IsTickOnly() || other.IsTickOnly()) return Ticks() > other.Ticks();
  return Ns() > other.Ns();
}

bool VudChrono::operator<(const VudChrono& other) const {
  if (IsTickOnly() || other.IsTickOnly()) return Ticks() < other.Ticks();
  return Ns() < other.Ns();
}

VudTimestamp VudChrono::ToVudTimestamp(bool use_platform) const {
  const bool ns = use_platform ? VudPlatformUsesNsTimestamps() : !(IsTickOnly() || IsZero());
  return ns ? VudMakeNsTimestamp(Ns()) : VudMakeTickTimestamp(Ticks());
}

// --- Timers ---

class VudTimer::InvokeCallbackWorkData : public VudWorkDataImpl<InvokeCallbackWorkData> {
 public:
  // The queued item holds a reference, so the timer stays alive until the item is freed, even if
  // its owner lets go of it first.
  explicit InvokeCallbackWorkData(VudTimer* timer) : timer_(timer, refcount::kAddRef) {}
  VudTimer* timer() const { return timer_.get(); }

 private:
  refcount::reffed_ptr<VudTimer> timer_;
};

VudTimer::VudTimer() = default;
VudTimer::~VudTimer() = default;

VudErr VudTimer::AddTimer(uint64_t ns, Type type, Callback fn, void* ctx,
                          refcount::reffed_ptr<VudTimer>* timer, VudHeapEnum heap) {
  (void)heap;
  return AddTimerImpl(VudChrono::FromNs(ns), type, nullptr, fn, ctx, nullptr, timer);
}

VudErr VudTimer::AddTimer(uint64_t ns, Type type, VudWorker* worker, Callback fn, void* ctx,
                          refcount::reffed_ptr<VudTimer>* timer, VudHeapEnum heap) {
  (void)heap;
  return AddTimerImpl(VudChrono::FromNs(ns), type, worker, fn, ctx, nullptr, timer);
}

VudErr VudTimer::AddTimer(const VudChrono& duration, Type type, VudWorker* worker, Callback fn,
                          void* ctx, refcount::reffed_ptr<VudTimer>* timer, VudHeapEnum heap) {
  (void)heap;
  return AddTimerImpl(duration, type, worker, fn, ctx, nullptr, timer);
}

// ctx goes in twice, as the callback's argument and as the reference the timer holds until Cancel.
// The argument is the address of the VudRefCounted base, so the callback must cast the void
// pointer back to VudRefCounted before going on to a derived type.
VudErr VudTimer::AddTimerRcCtx(uint64_t ns, Type type, VudWorker* worker, Callback fn,
                               VudRefCounted* ctx, refcount::reffed_ptr<VudTimer>* timer,
                               VudHeapEnum heap) {
  (void)heap;
  return AddTimerImpl(VudChrono::FromNs(ns), type, worker, fn, ctx, ctx, timer);
}

VudErr VudTimer::AddTimerRcCtx(const VudChrono& duration, Type type, VudWorker* worker, Callback fn,
                               VudRefCounted* ctx, refcount::reffed_ptr<VudTimer>* timer,
                               VudHeapEnum heap) {
  (void)heap;
  return AddTimerImpl(duration, type, worker, fn, ctx, ctx, timer);
}

// Sets up a new timer or, when the caller's handle already holds one, cancels and reuses that one.
// If Start fails the handle ends up empty, even if it held a timer before the call.
VudErr VudTimer::AddTimerImpl(const VudChrono& duration, Type type, VudWorker* worker, Callback fn,
                              void* ctx, VudRefCounted* rc_ctx,
                              refcount::reffed_ptr<VudTimer>* timer) {
  refcount::reffed_ptr<VudTimer> t;
  const bool reused = static_cast<bool>(*timer);
  if (reused) {
    t = *timer;
    t->Cancel();
  } else {
    const VudErr err = CreateTimer(&t, kVudHeapLowPower);
    if (err != kErrNone) return err;
  }
  // The references are taken before the lock, and inside it only pointers move. worker_ and
  // rc_ctx_ are empty by then, through Cancel or because the timer is new, so the resets release
  // nothing while interrupts are masked.
  refcount::reffed_ptr<VudWorker> new_worker(worker, refcount::kAddRef);
  refcount::reffed_ptr<VudRefCounted> new_ctx(rc_ctx, refcount::kAddRef);
  {
    // Writers take both the mutex and the critical section. Thread code can therefore read these
    // fields under the mutex alone, and HandleExpiry, which runs in an interrupt and cannot wait
    // for a mutex, under the critical section alone.
    VudLockGuard guard(VudTimeMgr::TimerMutex());
    VudCriticalSection cs;
    t->duration_ = duration;
    t->type_ = type;
    t->worker_.reset(new_worker.release(), refcount::kAdoptRef);
    t->fn_ = fn;
    t->ctx_ = ctx;
    t->rc_ctx_.reset(new_ctx.release(), refcount::kAdoptRef);
  }
  if (!reused) *timer = t;
  const VudErr err = t->Start();
  if (err != kErrNone) {
    t->Cancel();
    timer->reset();
  }
  return err;
}

// Clears the callback and moves the references into locals, which drop them only after both guards
// are gone, because a last release can run a destructor. An expiry that is already queued then
// finds fn_ null in InvokeCallback and calls nothing.
void VudTimer::Cancel() {
  refcount::reffed_ptr<VudWorker> worker;
  refcount::reffed_ptr<VudRefCounted> ctx;
  {
    VudLockGuard guard(VudTimeMgr::TimerMutex());
    VudCriticalSection cs;
    fn_ = nullptr;
    worker.reset(worker_.release(), refcount::kAdoptRef);
    ctx.reset(rc_ctx_.release(), refcount::kAdoptRef);
  }
}

bool VudTimer::HasCallback() {
  VudLockGuard guard(VudTimeMgr::TimerMutex());
  return fn_ != nullptr;
}

void VudTimer::HandleExpiry() {
  VudWorker* worker;
  Callback fn;
  void* ctx;
  {
    // The worker and callback change only with interrupts masked, so they
    // stay valid for the rest of this interrupt.
    VudCriticalSection cs;
    worker = worker_.get();
    fn = fn_;
    ctx = ctx_;
  }
  if (fn == nullptr) return;
  // Passing a VudWorkData pointer selects the Enqueue overload that calls Clone, not the one that
  // copies raw bytes; a byte copy would not count a reference on the timer.
  if (worker != nullptr) {
    // A full work pool drops this expiry; the work statistics count it.
    const InvokeCallbackWorkData data(this);
    (void)worker->Enqueue(&VudTimer::InvokeCallback, &data, sizeof(data));
  } else {
    fn(ctx);
  }
}

// Reads the fields again instead of using those seen at expiry, so a timer cancelled or set up
// anew in between goes by its present callback. The callback runs without the mutex, so it can
// itself call Cancel or AddTimer.
void VudTimer::InvokeCallback(void* data) {
  VudTimer* timer = static_cast<InvokeCallbackWorkData*>(data)->timer();
  Callback fn;
  void* ctx;
  {
    VudLockGuard guard(VudTimeMgr::TimerMutex());
    fn = timer->fn_;
    ctx = timer->ctx_;
  }
  if (fn != nullptr) fn(ctx);
}

// --- Time manager ---

VudErr VudTimeMgr::Init() {
  if (g_time.initialized) return kErrAlreadyExists;
  VudErr err = VudMutex::Create(kVudHeapLowPower, &g_time.timer_mutex);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create VUD timer mutex with error %d.", err);
    Deinit();
    return err;
  }
  err = VudMutex::Create(kVudHeapLowPower, &g_time.sync_mutex);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create VUD sync time mutex with error %d.", err);
    Deinit();
    return err;
  }
  g_time.stat.sync_android_time_ns = 0;
  g_time.stat.sync_sensor_core_time_ns = 0;
  g_time.stat.android_time_offset_ns = 0;
  g_time.stat.base_offset_ns = 0;
  g_time.stat.slope = 0;
  g_time.stat.curr_time_ns_calls = 0;
  g_time.stat.curr_time_ticks_calls = 0;
  g_time.stat.ns_to_tick = 0;
  g_time.stat.tick_to_ns = 0;
  err = VudStatMgr::AddTable("time_mgr_stat", &kVudTimeMgrStatDesc, &g_time.table);
  if (err == kErrNone) err = g_time.table->AddRow(&g_time.stat, &g_time.row);
  if (err == kErrNone)
    err = VudPrecondition::Create("Android Time Synced", &g_time.synced_precondition);
  if (err != kErrNone) {
    Deinit();
    return err;
  }
  g_time.android_time_synced = false;
  g_time.initialized = true;
  return kErrNone;
}

// Also serves as the error path of Init, so the row, the table and the history may be missing
// here. An entry is unlinked before its TimeSyncInfo is deleted, since the link lives inside that
// object.
void VudTimeMgr::Deinit() {
  g_time.initialized = false;
  while (VudListEntry* entry = g_time.history.head()) {
    g_time.history.Remove(entry);
    delete InfoOf(entry);
  }
  g_time.synced_precondition.reset();
  g_time.android_time_synced = false;
  if (g_time.row && g_time.table) g_time.table->RemoveRow(g_time.row.get());
  g_time.row.reset();
  if (g_time.table) VudStatMgr::RemoveTable(g_time.table.get());
  g_time.table.reset();
  VudMutex::Destroy(&g_time.timer_mutex);
  VudMutex::Destroy(&g_time.sync_mutex);
}

bool VudTimeMgr::IsInitialized() { return g_time.initialized; }

void VudTimeMgr::Lock() { g_time.sync_mutex->lock(); }
void VudTimeMgr::Unlock() { g_time.sync_mutex->unlock(); }

VudMutex* VudTimeMgr::TimerMutex() {
  PW_CHECK(g_time.timer_mutex != nullptr, "Timers need the time manager");
  return g_time.timer_mutex;
}

// Adds a line to the history. The new base is where the previous line stands at core_ns, not the
// measured offset, so converted time does not jump at a sync; the slope then makes up the error
// over time. With an old base of 1000 and slope of 0, 10^9 ns elapsed and a measured offset of
// 1,001,000, the error is 10^6, the new slope 10^7 and the new base 1000.
void VudTimeMgr::SyncAndroidTime(uint64_t android_ns, uint64_t core_ns) {
  if (!g_time.initialized) return;
  int64_t base;
  int64_t slope;
  const int64_t measured = VudGetAndroidTimeOffsetNs(android_ns, core_ns);
  {
    VudLockGuard guard(g_time.sync_mutex);
    VudListEntry* newest = g_time.history.head();
    if (newest != nullptr) {
      const TimeSyncInfo* e = InfoOf(newest);
      // An interval of zero would become a division by zero below.
      if (core_ns == e->core_time) {
        PW_LOG_INFO("Zero interval time sync ignored");
        return;
      }
      int64_t elapsed = static_cast<int64_t>(core_ns - e->core_time);
      // GetTimeOffsetInLock caps dt at the same value. Past it a line stays flat, which bounds how
      // far an old slope is carried.
      if (elapsed > kSlopeScaleNs) elapsed = kSlopeScaleNs;
      const int64_t predicted = e->base_offset + ScaleBySlope(e->slope, elapsed);
      const int64_t error = measured - predicted;
      // An error larger than the time it built up over, either way, gives
      // the capped slope: a jump back of the AP's clock must not model an
      // offset that moves faster than time itself.
      if (error <= elapsed && error >= -elapsed) {
        slope = MulDiv(error, kSlopeScaleNs, elapsed);
      } else {
        const int64_t q = error / elapsed;
        slope = q > 0 ? 500000000 : (q < 0 ? -500000000 : 0);
      }
      base = predicted;
    } else {
      base = measured;
      slope = 0;
    }
    // Trimming before the insert keeps the history at kMaxSyncPoints entries at most; the list is
    // newest first, so the oldest is its tail.
    if (g_time.history.size() >= static_cast<size_t>(kMaxSyncPoints)) {
      VudListEntry* oldest = g_time.history.head();
      while (oldest->next() != nullptr) oldest = oldest->next();
      g_time.history.Remove(oldest);
      delete InfoOf(oldest);
    }
    TimeSyncInfo* info = new (kVudHeapLowPower) TimeSyncInfo();
    if (info == nullptr) {
      PW_LOG_ERROR("Failed to create a new_time_sync_info.");
    } else {
      info->base_offset = base;
      info->slope = slope;
      info->android_time = android_ns;
      info->core_time = core_ns;
      g_time.history.Add(&info->entry);
    }
  }
  // The exchange signals the precondition once, on the first sync after Init.
  if (!g_time.android_time_synced.exchange(true)) g_time.synced_precondition->SetIsMet();
  g_time.stat.sync_android_time_ns.store(android_ns);
  g_time.stat.sync_sensor_core_time_ns.store(core_ns);
  g_time.stat.android_time_offset_ns.store(measured);
  g_time.stat.base_offset_ns.store(base);
  g_time.stat.slope.store(slope);
}

int64_t VudTimeMgr::GetTimeOffset(uint64_t t, bool t_is_android) {
  if (g_time.sync_mutex == nullptr) return 0;
  VudLockGuard guard(g_time.sync_mutex);
  return GetTimeOffsetInLock(t, t_is_android);
}

// The caller must hold sync_mutex. Walks from the newest line and takes the first whose reference
// time is before t, so an old time uses the line that was current then. A t at or before all
// stored points gets the oldest base without a slope, and an empty history gives 0.
int64_t VudTimeMgr::GetTimeOffsetInLock(uint64_t t, bool t_is_android) {
  const TimeSyncInfo* oldest = nullptr;
  for (VudListEntry* entry = g_time.history.head(); entry != nullptr; entry = entry->next()) {
    const TimeSyncInfo* info = InfoOf(entry);
    const uint64_t reference = t_is_android ? info->android_time : info->core_time;
    if (reference < t) {
      uint64_t dt = t - reference;
      if (dt > static_cast<uint64_t>(kSlopeScaleNs)) dt = kSlopeScaleNs;
      return info->base_offset + ScaleBySlope(info->slope, static_cast<int64_t>(dt));
    }
    oldest = info;
  }
  return oldest != nullptr ? oldest->base_offset : 0;
}

// The offset is core time minus Android time. It is signed but subtracted as uint64_t: an offset
// of -500 becomes 2^64 - 500, and taking that from 2000 wraps round to 2500.
VudErr VudTimeMgr::GetAndroidTimeNs(uint64_t core_ns, uint64_t* out) {
  if (!g_time.android_time_synced.load()) return kErrInvalidState;
  *out = core_ns - static_cast<uint64_t>(GetTimeOffset(core_ns, false));
  return kErrNone;
}

// Lets a caller between Lock and Unlock do several conversions against one state of the history.
VudErr VudTimeMgr::GetAndroidTimeNsInLock(uint64_t core_ns, uint64_t* out) {
  if (!g_time.android_time_synced.load()) return kErrInvalidState;
  *out = core_ns - static_cast<uint64_t>(GetTimeOffsetInLock(core_ns, false));
  return kErrNone;
}

VudErr VudTimeMgr::GetAndroidTimeNs(uint64_t* out) {
  return GetAndroidTimeNs(VudGetCurrentTimeNs(), out);
}

VudErr VudTimeMgr::GetCoreTimeNs(uint64_t android_ns, uint64_t* out) {
  if (!g_time.android_time_synced.load()) return kErrInvalidState;
  *out = android_ns + static_cast<uint64_t>(GetTimeOffset(android_ns, true));
  return kErrNone;
}

bool VudTimeMgr::IsAndroidTimeSynced() { return g_time.android_time_synced.load(); }

VudPrecondition* VudTimeMgr::AndroidTimeSynced() { return g_time.synced_precondition.get(); }

const VudTimeMgrStat& VudTimeMgr::stat() { return g_time.stat; }

}  // namespace vud
