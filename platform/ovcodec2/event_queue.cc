#include "ovcodec2/event_queue.h"

#include <cerrno>

namespace ovcodec2 {

struct SyncSlot {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  int result = 0;

  void Finish(int value) {
    std::lock_guard<std::mutex> lock(mutex);
    result = value;
    done = true;
    done_cv.notify_all();
  }
};

bool Bundle::put(const std::string& name, Item value) {
  for (auto& [key, item] : items_) {
    if (key == name) {
      item = std::move(value);
      return true;
    }
  }
  if (items_.size() >= kMaxItems) {
    return false;
  }
  items_.emplace_back(name, std::move(value));
  return true;
}

const Bundle::Item* Bundle::find(const std::string& name) const {
  for (const auto& [key, item] : items_) {
    if (key == name) {
      return &item;
    }
  }
  return nullptr;
}

int EventHandler::postAsync(std::shared_ptr<Event> event) {
  std::shared_ptr<EventQueue> queue;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue = queue_.lock();
  }
  if (!queue) {
    return -ENODEV;
  }
  return queue->postAsync(shared_from_this(), std::move(event));
}

int EventHandler::postSync(std::shared_ptr<Event> event) {
  std::shared_ptr<EventQueue> queue;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue = queue_.lock();
  }
  if (!queue) {
    return -ENODEV;
  }
  return queue->postSync(shared_from_this(), std::move(event));
}

std::shared_ptr<EventQueue> EventQueue::Create(std::string name) {
  return std::shared_ptr<EventQueue>(new EventQueue(std::move(name)));
}

EventQueue::~EventQueue() { stop(); }

int EventQueue::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) {
    return 0;
  }
  if (thread_.joinable()) {
    // A queue stopped from its own thread left it detached-to-be; join it now.
    thread_.join();
  }
  running_ = true;
  thread_ = std::thread([this] { Loop(); });
  return 0;
}

int EventQueue::stop() {
  std::deque<Pending> dropped;
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    dropped.swap(pending_);
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        // Stopped by one of its own handlers: the loop ends after it returns.
        thread_.detach();
      } else {
        thread = std::move(thread_);
      }
    }
  }
  wake_.notify_all();
  for (auto& p : dropped) {
    if (p.sync) {
      p.sync->Finish(-ENODEV);
    }
  }
  if (thread.joinable()) {
    thread.join();
  }
  return 0;
}

bool EventQueue::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

int EventQueue::attachHandler(const std::shared_ptr<EventHandler>& handler) {
  if (!handler) {
    return -EINVAL;
  }
  std::lock_guard<std::mutex> lock(handler->mutex_);
  handler->queue_ = weak_from_this();
  return 0;
}

int EventQueue::postAsync(const std::shared_ptr<EventHandler>& handler,
                          std::shared_ptr<Event> event) {
  if (!handler || !event) {
    return -EINVAL;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) {
      return -ENODEV;
    }
    pending_.push_back(Pending{handler, std::move(event), nullptr});
  }
  wake_.notify_one();
  return 0;
}

int EventQueue::postSync(const std::shared_ptr<EventHandler>& handler,
                         std::shared_ptr<Event> event) {
  if (!handler || !event) {
    return -EINVAL;
  }
  auto slot = std::make_shared<SyncSlot>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) {
      return -ENODEV;
    }
    if (thread_.get_id() == std::this_thread::get_id()) {
      // Waiting on our own thread would never end: handle it in place.
      return handler->onEvent(event);
    }
    pending_.push_back(Pending{handler, std::move(event), slot});
  }
  wake_.notify_one();
  std::unique_lock<std::mutex> lock(slot->mutex);
  slot->done_cv.wait(lock, [&] { return slot->done; });
  return slot->result;
}

void EventQueue::Loop() {
  for (;;) {
    Pending next;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return !running_ || !pending_.empty(); });
      if (!running_) {
        return;
      }
      next = std::move(pending_.front());
      pending_.pop_front();
    }
    // Holds the queue while its handler runs, so a handler may drop the
    // last reference to it (the queue then ends here).
    std::shared_ptr<EventQueue> self = weak_from_this().lock();
    int result = -ENODEV;
    if (auto handler = next.handler.lock()) {
      result = handler->onEvent(next.event);
    }
    if (next.sync) {
      next.sync->Finish(result);
    }
    next = Pending{};
    if (self && self.use_count() == 1) {
      return;
    }
  }
}

}  // namespace ovcodec2
