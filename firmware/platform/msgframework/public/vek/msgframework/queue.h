#pragma once

#include <cstddef>
#include <cstdint>

#include "pw_status/status.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "pw_sync/thread_notification.h"
#include "vek/msgframework/message.h"
#include "vek/msgframework/service.h"

namespace vek::msgframework {

class Queue {
 public:
  virtual ~Queue() = default;
  virtual pw::Status DoPost(Message* message) = 0;
  // Blocks until a message is queued and copies it into `message`.
  virtual void DoWaitNextMessage(Message* message) = 0;
};

// A FIFO of messages with one consumer. Elements come from one static pool
// of 500 shared by every queue; the pool running out stops the firmware.
class QueueLList final : public Queue {
 public:
  static constexpr size_t kPoolSize = 500;

  struct Statistics {
    uint32_t depth = 0;
    uint32_t max_depth = 0;
    uint32_t total_count = 0;
  };

  struct Element {
    Element* next = nullptr;
    Message message;
  };

  QueueLList(ServiceRegistry& registry, const char* name);
  ~QueueLList() override;
  QueueLList(const QueueLList&) = delete;
  QueueLList& operator=(const QueueLList&) = delete;

  pw::Status DoPost(Message* message) override;
  void DoWaitNextMessage(Message* message) override;

  const char* name() const { return name_; }
  void GetStatistics(Statistics* statistics) const;
  // Sums over every queue; max depth holds the pool elements ever handed out.
  static Statistics* GetSystemStatistics(Statistics* statistics);

  // Every queue, newest first.
  class List {
   public:
    class Iterator {
     public:
      explicit Iterator(QueueLList* queue) : queue_(queue) {}
      QueueLList& operator*() const { return *queue_; }
      QueueLList* operator->() const { return queue_; }
      Iterator& operator++() {
        queue_ = queue_->next_queue_;
        return *this;
      }
      bool operator!=(const Iterator& other) const { return queue_ != other.queue_; }

     private:
      QueueLList* queue_;
    };
    Iterator begin() const;
    Iterator end() const { return Iterator(nullptr); }
  };
  static List GetList() { return List(); }

  // Counts messages queued in all queues together.
  static uint32_t GlobalQueueDepth();
  // Returns the pool to its power-on state. Only for tests, with no queue
  // holding elements.
  static void ResetPoolForTest();
  // Elements never handed out yet.
  static size_t PoolRemaining();

 private:
  Element* Alloc();
  void Enqueue(Element* element);
  Element* DequeueLocked();
  static void FreeLocked(Element* element);
  static uint16_t NewSequenceNumber();
  [[noreturn]] void CrashPoolExhausted();

  static pw::sync::InterruptSpinLock interrupt_lock_;

  QueueLList* next_queue_ = nullptr;
  Element* head_ = nullptr;
  Element* tail_ = nullptr;
  Element* current_ = nullptr;
  pw::sync::ThreadNotification notification_;
  ServiceRegistry* registry_;
  const char* name_;
  Statistics statistics_;
};

}  // namespace vek::msgframework
