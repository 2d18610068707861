// The context's deadline timers and the engine's notions of time.
#include "glue/glue_context.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "offload/offload.h"

extern "C" void glue_timer_function(void) {}

// One slot of the context's fixed table. `next` links it into either the armed list, sorted by
// deadline, or the free list, never both. `callback` and `value` together identify an armed timer.
struct glue_timer {
  glue_timer* next;
  int64_t deadline;
  glue_timer_callback callback;
  uint64_t value;
  // Set only by glueDispatchTimerEvents, for timers that had expired when the pass began; cleared
  // when the timer runs, is cancelled or is armed again.
  uint8_t due;
};

namespace {

constexpr int kTimerCount = 32;

// Puts all slots back on the free list, 0 to 31 in order. Armed timers are forgotten without their
// callbacks being run.
void BuildFreeList(gluecontext* ctx) {
  // Has to come before the linking; it also gives the last slot the null `next` that ends the
  // list.
  pruli_memset(ctx->timer_table, 0, static_cast<int>(sizeof(glue_timer) * kTimerCount));
  for (int i = 0; i < kTimerCount - 1; ++i) ctx->timer_table[i].next = &ctx->timer_table[i + 1];
  ctx->free_timers = &ctx->timer_table[0];
  ctx->active_timers = nullptr;
}

// Unlinks the armed timer (callback, value); null when none.
glue_timer* Unlink(gluecontext* ctx, glue_timer_callback callback, uint64_t value) {
  // Walks the addresses of the links rather than the timers, so removing the first one needs no
  // special case. The caller has to put the slot on a list again.
  for (glue_timer** link = &ctx->active_timers; *link != nullptr; link = &(*link)->next) {
    glue_timer* t = *link;
    if (t->callback == callback && t->value == value) {
      *link = t->next;
      t->next = nullptr;
      return t;
    }
  }
  return nullptr;
}

int CountList(const glue_timer* t) {
  int n = 0;
  for (; t != nullptr; t = t->next) ++n;
  return n;
}

// Arms a timer; *head tells whether it became the earliest one.
int AddTimer(gluecontext* ctx, int64_t deadline, glue_timer_callback callback, uint64_t value, bool* head) {
  *head = false;
  if (ctx->timer_table == nullptr || callback == nullptr) return PRULI_REPORT(kPruliInvalid);
  // A pair that is already armed is moved to the new deadline in its own slot, so it is never
  // armed twice and can be re-armed even when no slot is free.
  glue_timer* t = Unlink(ctx, callback, value);
  if (t == nullptr) {
    t = ctx->free_timers;
    if (t == nullptr) {
      glueWriteLogEntry(__FILE__, __LINE__, kPruliNotFound, "Can not reserve timer", nullptr, nullptr);
      glueDumpUsedTimers(ctx);
      return kPruliNotFound;
    }
    ctx->free_timers = t->next;
    t->callback = callback;
    t->value = value;
  }
  // With `due` cleared, a timer armed from within a callback waits for the next dispatch, even if
  // its deadline has passed.
  t->deadline = deadline;
  t->due = 0;
  // Equal deadlines keep the order in which they were armed. With 100 and 200 in the list, a new
  // 100 goes between them and is not the head; a new 50 goes first and sets *head.
  glue_timer** link = &ctx->active_timers;
  while (*link != nullptr && (*link)->deadline <= deadline) link = &(*link)->next;
  t->next = *link;
  *link = t;
  *head = link == &ctx->active_timers;
  return 0;
}

}  // namespace

extern "C" {

// Allocates the table only once; calling it again keeps the block but drops the timers that are
// armed.
int glueInitTimers(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (ctx->timer_table == nullptr) {
    ctx->timer_table =
        static_cast<glue_timer*>(glueAllocMemory(ctx, kGlueAllocContext, sizeof(glue_timer) * kTimerCount));
    if (ctx->timer_table == nullptr) return kPruliNoMemory;
  }
  BuildFreeList(ctx);
  return 0;
}

int glueResetTimers(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (ctx->timer_table != nullptr) BuildFreeList(ctx);
  return 0;
}

void glueReleaseTimers(gluecontext* ctx) {
  if (ctx == nullptr) return;
  if (ctx->timer_table != nullptr) glueFreeMemory(ctx, ctx->timer_table);
  ctx->timer_table = nullptr;
  ctx->active_timers = nullptr;
  ctx->free_timers = nullptr;
}

// *out_earliest gets the deadline only if this timer became the first one; otherwise, and on
// failure, it is 0.
int add_timer(gluecontext* ctx, int64_t deadline, glue_timer_callback callback, uint64_t value, int64_t* out_earliest) {
  if (out_earliest != nullptr) *out_earliest = 0;
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  bool head;
  int result = AddTimer(ctx, deadline, callback, value, &head);
  if (result == 0 && head && out_earliest != nullptr) *out_earliest = deadline;
  return result;
}

// Takes a delay from now and asks the host for a wake-up, but only when this timer is the
// earliest. Otherwise an earlier timer is still ahead of it.
int glueStartTimer(gluecontext* ctx, uint32_t delay, glue_timer_callback callback, uint64_t value) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  // The sum is made in 64 bits, so the largest 32-bit delay does not wrap.
  int64_t deadline = glueMonotonicTime(ctx) + delay;
  bool head;
  if (AddTimer(ctx, deadline, callback, value, &head) != 0) return PRULI_REPORT(kPruliInvalid);
  if (head) glueRequestTimer(ctx, deadline);
  return 0;
}

// Takes an absolute deadline and, unlike glueStartTimer, asks the host for no wake-up. A full
// table also comes back as kPruliInvalid.
int glueAddTimer(gluecontext* ctx, int64_t deadline, glue_timer_callback callback, uint64_t value) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  bool head;
  if (AddTimer(ctx, deadline, callback, value, &head) != 0) return PRULI_REPORT(kPruliInvalid);
  return 0;
}

// Cancelling a timer that is not armed, or has already run, succeeds and changes nothing.
int glueCancelTimer(gluecontext* ctx, glue_timer_callback callback, uint64_t value) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  glue_timer* t = Unlink(ctx, callback, value);
  if (t != nullptr) {
    t->due = 0;
    t->next = ctx->free_timers;
    ctx->free_timers = t;
  }
  return 0;
}

// Tests the context by hand, without GLUE_CHECK, and gives 0 for a wrong context as well as for no
// armed timer. The list is sorted, so its first entry is the earliest.
int64_t glueGetNextTimerDeadline(gluecontext* ctx) {
  if (ctx == nullptr || ctx->tag != GLUE_CONTEXT_TAG || ctx->active_timers == nullptr) return 0;
  return ctx->active_timers->deadline;
}

// Runs the timers that had expired at one moment, `now`, and passes that same time to each
// callback. Marking first and running afterwards keeps a callback that arms an expired timer from
// extending the pass forever.
int glueDispatchTimerEvents(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  int64_t now = glueMonotonicTime(ctx);
  if (ctx->active_timers == nullptr) return 0;
  for (glue_timer* t = ctx->active_timers; t != nullptr && t->deadline <= now; t = t->next) t->due = 1;
  // Starts again from the head each round, since a callback may have armed or cancelled timers.
  // Say 100 and 110 are due at 120 and the first callback arms 105: the search steps over 105,
  // which is not marked, runs 110, then finds no mark and ends. 105 stays for the next call.
  for (;;) {
    glue_timer* head = ctx->active_timers;
    if (head == nullptr || head->deadline > now) break;
    glue_timer** link = &ctx->active_timers;
    while (*link != nullptr && !(*link)->due) link = &(*link)->next;
    glue_timer* t = *link;
    if (t == nullptr) break;
    *link = t->next;
    t->due = 0;
    // The slot is free before its callback runs, so the callback can arm a timer even if the table
    // was full.
    t->next = ctx->free_timers;
    ctx->free_timers = t;
    t->callback(ctx, now, t->value);
  }
  return 0;
}

void glueDumpUsedTimers(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return;
  int used = CountList(ctx->active_timers);
  int free_count = CountList(ctx->free_timers);
  console_puts("");
  console_puts("PRULI: Timer usage:");
  // Used and free add up to the configured 32 as long as each slot is on one of the two lists.
  console_printf("      Glue timers: used %d, free %d, total %d (configured %d)\n", used, free_count, used + free_count,
                 kTimerCount);
  console_puts("    index   task   deadline (ms)      now+     callback          value");
  int64_t now = glueMonotonicTime(ctx);
  for (const glue_timer* t = ctx->active_timers; t != nullptr; t = t->next) {
    // The index is the slot's place in the table, while the rows follow the order of deadlines.
    console_printf("%9d  %5u   %lld  %+8d  %p  %13lld", static_cast<int>(t - ctx->timer_table),
                   static_cast<unsigned>(ctx->instance_id), static_cast<long long>(t->deadline),
                   static_cast<int>(static_cast<int32_t>(t->deadline - now)), reinterpret_cast<void*>(t->callback),
                   static_cast<long long>(t->value));
  }
}

int64_t glueGetTime(gluecontext* ctx) {
  // This marker is compared by address before GLUE_CHECK, which expects a real context.
  if (ctx == GLUE_WALL_CLOCK_CONTEXT) return get_system_time();
  if (!GLUE_CHECK(ctx)) return 0;
  // A test time other than 0 stops the clock at that value and overrides the offset. It is kept in
  // seconds: 5 is returned as 5000.
  if (ctx->test_time != 0) return ctx->test_time * 1000;
  return glueEpochTime(ctx) + ctx->time_offset;
}

int glueSetTime(gluecontext* ctx, int64_t time) {
  if (ctx == GLUE_WALL_CLOCK_CONTEXT) return PRULI_REPORT(kPruliInvalid);
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  // Keeps the distance to the host's clock, not the time itself, so the clock runs on. Set to 5000
  // at epoch 1000, the offset is 4000, and glueGetTime gives 5200 at epoch 1200.
  ctx->time_offset = time - glueEpochTime(ctx);
  auto* offload = static_cast<offload_context*>(ctx->offload);
  if (offload != nullptr && offload->time_change_callback != nullptr) {
    // Called after the offset is stored, so a listener that reads the time gets the new one.
    offload->time_change_callback(offload->time_change_user);
  }
  return 0;
}

// Ignores both the offset and the test time.
int64_t glueSystemTime(gluecontext* ctx) { return glueEpochTime(ctx); }

int glueSynchronizeClock(gluecontext* ctx) {
  (void)ctx;
  return 0;
}

int glueIsClockSynchronized(gluecontext* ctx) {
  (void)ctx;
  return 1;
}

int64_t glueGetTestTime(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->test_time : 0; }

// 0 switches the test time off, which is how glueResetTestTime works; time 0 itself can't be
// simulated.
int glueSetTestTime(gluecontext* ctx, int64_t seconds) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  ctx->test_time = seconds;
  return 0;
}

int glueResetTestTime(gluecontext* ctx) { return glueSetTestTime(ctx, 0); }

int64_t glueGetDebugTime(gluecontext* ctx) { return GLUE_CHECK(ctx) ? ctx->debug_time : 0; }

int glueSetDebugTimeDirect(gluecontext* ctx, int64_t time) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  ctx->debug_time = time;
  return 0;
}

// Moves the debug time by 10 for each step, backwards for negative ones, and returns the result.
// The first move starts from the monotonic time: at 5000, 3 steps give 5030, and -1 after that
// gives 5020. 0 steps reset it to 0, which stands for unset.
int64_t glueSetDebugTime(gluecontext* ctx, int steps) {
  if (!GLUE_CHECK(ctx)) return 0;
  if (steps == 0) {
    ctx->debug_time = 0;
  } else {
    int64_t base = ctx->debug_time != 0 ? ctx->debug_time : glueMonotonicTime(ctx);
    ctx->debug_time = base + static_cast<int64_t>(steps) * 10;
  }
  return ctx->debug_time;
}

}  // extern "C"
