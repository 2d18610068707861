// Implements message queues over one static element pool. A post takes an element, copies the
// message in, links it at the tail and signals the consumer. The consumer unlinks the head, copies
// the message out and keeps that element until its next wait call, which returns it to the free
// list. One interrupt spin lock guards the pool, the free list, the list of queues and the links
// and counters of the queues. It is not recursive, so methods ending in Locked rely on the caller
// holding it.
#define PW_LOG_MODULE_NAME "MF"

#include <atomic>
#include <mutex>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_metric/metric.h"
#include "vek/msgframework/queue.h"
#include "vek/stats/stat_variable.h"

namespace vek::msgframework {
namespace {

QueueLList::Element g_pool[QueueLList::kPoolSize];
// Counts down as fresh elements are taken from the end of the pool, so indices below it have not
// been handed out yet. Freeing goes to the free list and does not raise it.
size_t g_pool_count = QueueLList::kPoolSize;
QueueLList::Element* g_free_head = nullptr;
QueueLList* g_queue_list = nullptr;
std::atomic<uint16_t> g_sequence{0};

// The pool's high-water mark (elements ever handed out, as the free list is
// used first), brought up to date when the statistics variables are read
// (the debug shell's PrintStatVars).
vek::stats::StatVariable<uint32_t> g_pool_peak_stat("mf_pool_peak", "%u");
void UpdatePoolPeakStat(void*) {
  g_pool_peak_stat.Set(static_cast<uint32_t>(QueueLList::kPoolSize - QueueLList::PoolRemaining()));
}
vek::stats::RegisteredLazyStat g_pool_peak_lazy_stat(&UpdatePoolPeakStat);

PW_METRIC_GROUP_GLOBAL(g_mf_group, "mf");
PW_METRIC(g_mf_group, g_global_queue_depth, "global_queue_depth", 0u);

// The most frequent key among `count` elements and how often it occurs; ties
// go to the key met first.
template <typename Key, typename KeyFn>
std::pair<Key, int> FindModeValueCount(const QueueLList::Element* elements, size_t count,
                                       KeyFn key) {
  Key best{};
  int best_count = 0;
  for (size_t i = 0; i < count; ++i) {
    const Key k = key(elements[i]);
    int n = 0;
    // Counting from i is enough: a key's first occurrence sees all of them, and later ones see
    // fewer and cannot win. Keys 4, 7, 7, 4 give 2 at i = 0 and 2 at i = 1, so the result is {4,
    // 2}.
    for (size_t j = i; j < count; ++j) {
      if (key(elements[j]) == k) ++n;
    }
    if (n > best_count) {
      best = k;
      best_count = n;
    }
  }
  return {best, best_count};
}

}  // namespace

pw::sync::InterruptSpinLock QueueLList::interrupt_lock_;

QueueLList::QueueLList(ServiceRegistry& registry, const char* name)
    : registry_(&registry), name_(name) {
  std::lock_guard lock(interrupt_lock_);
  next_queue_ = g_queue_list;
  g_queue_list = this;
}

QueueLList::~QueueLList() {
  std::lock_guard lock(interrupt_lock_);
  while (Element* element = DequeueLocked()) FreeLocked(element);
  // The element delivered last is no longer linked in the queue, so the drain above misses it;
  // without this step the pool would lose it for good.
  if (current_ != nullptr) {
    FreeLocked(current_);
    current_ = nullptr;
  }
  for (QueueLList** link = &g_queue_list; *link != nullptr; link = &(*link)->next_queue_) {
    if (*link == this) {
      *link = next_queue_;
      break;
    }
  }
}

QueueLList::List::Iterator QueueLList::List::begin() const { return Iterator(g_queue_list); }

uint16_t QueueLList::NewSequenceNumber() {
  return g_sequence.fetch_add(1, std::memory_order_relaxed);
}

QueueLList::Element* QueueLList::Alloc() {
  {
    std::lock_guard lock(interrupt_lock_);
    if (g_free_head != nullptr) {
      Element* element = g_free_head;
      g_free_head = element->next;
      element->next = nullptr;
      return element;
    }
  }
  {
    std::lock_guard lock(interrupt_lock_);
    if (g_pool_count > 0) {
      Element* element = &g_pool[--g_pool_count];
      element->next = nullptr;
      element->message = Message();
      return element;
    }
  }
  CrashPoolExhausted();
}

// The three modes are computed independently, so the reported source, destination and type need
// not come from the same message.
void QueueLList::CrashPoolExhausted() {
  const auto source = FindModeValueCount<ServiceId>(
      g_pool, kPoolSize, [](const Element& e) { return e.message.SourceId(); });
  const auto destination = FindModeValueCount<ServiceId>(
      g_pool, kPoolSize, [](const Element& e) { return e.message.DestinationId(); });
  const auto type = FindModeValueCount<MessageType>(
      g_pool, kPoolSize, [](const Element& e) { return e.message.Type(); });
  PW_CRASH("Message queue memory pool exhausted, S=%s(%d) D=%s(%d) M=0x%hx(%d)",
           registry_->GetServiceName(source.first), source.second,
           registry_->GetServiceName(destination.first), destination.second, type.first,
           type.second);
}

// Has no failure return: when no element is left, Alloc crashes instead of returning null.
pw::Status QueueLList::DoPost(Message* message) {
  Element* element = Alloc();
  element->message = *message;
  // Stamps the pool's copy, not the caller's message. The 16-bit counter is shared by all queues
  // and wraps from 65535 to 0.
  element->message.Sequence(NewSequenceNumber());
  Enqueue(element);
  // Signals only after linking, so a consumer woken by this finds the element.
  notification_.release();
  return pw::OkStatus();
}

void QueueLList::Enqueue(Element* element) {
  std::lock_guard lock(interrupt_lock_);
  element->next = nullptr;
  if (tail_ == nullptr) {
    head_ = element;
  } else {
    tail_->next = element;
  }
  tail_ = element;
  ++statistics_.depth;
  if (statistics_.depth > statistics_.max_depth) statistics_.max_depth = statistics_.depth;
  ++statistics_.total_count;
  g_global_queue_depth.Increment();
}

QueueLList::Element* QueueLList::DequeueLocked() {
  Element* element = head_;
  if (element == nullptr) return nullptr;
  head_ = element->next;
  // Removing the last element must clear the tail too, or the next Enqueue would append to an
  // element that has left the queue.
  if (head_ == nullptr) tail_ = nullptr;
  element->next = nullptr;
  --statistics_.depth;
  g_global_queue_depth.Decrement();
  return element;
}

void QueueLList::FreeLocked(Element* element) {
  element->next = g_free_head;
  g_free_head = element;
}

void QueueLList::DoWaitNextMessage(Message* message) {
  Element* element = nullptr;
  {
    std::lock_guard lock(interrupt_lock_);
    // The previous message's element is freed only now. Until then it occupies the pool although
    // depth no longer counts it.
    if (current_ != nullptr) {
      FreeLocked(current_);
      current_ = nullptr;
    }
  }
  // The notification is a single flag, so three posts may leave just one signal. The list is
  // therefore checked before each wait, and a leftover signal merely costs one empty pass.
  for (;;) {
    {
      std::lock_guard lock(interrupt_lock_);
      element = DequeueLocked();
    }
    if (element != nullptr) break;
    notification_.acquire();
  }
  *message = element->message;
  element->message.Sanitize();
  current_ = element;
}

void QueueLList::GetStatistics(Statistics* statistics) const {
  if (statistics == nullptr) return;
  std::lock_guard lock(interrupt_lock_);
  *statistics = statistics_;
}

QueueLList::Statistics* QueueLList::GetSystemStatistics(Statistics* statistics) {
  if (statistics == nullptr) return nullptr;
  std::lock_guard lock(interrupt_lock_);
  Statistics sum;
  for (QueueLList* queue = g_queue_list; queue != nullptr; queue = queue->next_queue_) {
    sum.depth += queue->statistics_.depth;
    sum.total_count += queue->statistics_.total_count;
  }
  // Fresh elements are taken only when the free list is empty, so this is a system-wide peak: 380
  // left of 500 gives 120. Adding up the queues' own maxima would mix peaks from different times.
  sum.max_depth = static_cast<uint32_t>(kPoolSize - g_pool_count);
  *statistics = sum;
  return statistics;
}

uint32_t QueueLList::GlobalQueueDepth() { return g_global_queue_depth.value(); }

size_t QueueLList::PoolRemaining() {
  std::lock_guard lock(interrupt_lock_);
  return g_pool_count;
}

void QueueLList::ResetPoolForTest() {
  std::lock_guard lock(interrupt_lock_);
  for (auto& element : g_pool) element = Element();
  g_pool_count = kPoolSize;
  g_free_head = nullptr;
  g_sequence = 0;
}

}  // namespace vek::msgframework
