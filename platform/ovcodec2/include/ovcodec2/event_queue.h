#pragma once

// Event queues of the codec framework. A queue owns one thread (started by
// `start`, joined by `stop`) that hands its events, one at a time and in
// posting order, to the handler each event was posted through. A handler is
// attached to one queue; posting through a handler that is not attached, or
// to a queue that is not running, is refused with -ENODEV and the event is
// dropped. Events still queued when `stop` runs are dropped.
//
// `postSync` waits until the handler has returned and gives its result; from
// the queue's own thread it runs the handler in place instead of waiting on
// itself.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace ovcodec2 {

// Base of the objects an event can carry.
class BundleObject {
 public:
  virtual ~BundleObject() = default;
};

// Named, typed items of an event.
class Bundle {
 public:
  using Item = std::variant<uint32_t, uint64_t, std::string, std::shared_ptr<BundleObject>>;
  // Most items one bundle holds; a put beyond it is refused.
  static constexpr size_t kMaxItems = 32;

  // Stores or replaces the item; false when the bundle is full.
  bool put(const std::string& name, Item value);
  // The item of that name, or null.
  const Item* find(const std::string& name) const;
  size_t size() const { return items_.size(); }

 private:
  std::vector<std::pair<std::string, Item>> items_;
};

class Event {
 public:
  explicit Event(uint32_t id) : id_(id) {}
  uint32_t id() const { return id_; }
  Bundle& info() { return info_; }
  const Bundle& info() const { return info_; }

 private:
  uint32_t id_;
  Bundle info_;
};

class EventQueue;

class EventHandler : public std::enable_shared_from_this<EventHandler> {
 public:
  virtual ~EventHandler() = default;
  // Runs on the queue's thread.
  virtual int onEvent(const std::shared_ptr<Event>& event) = 0;

  int postAsync(std::shared_ptr<Event> event);
  int postSync(std::shared_ptr<Event> event);

 private:
  friend class EventQueue;
  std::mutex mutex_;
  std::weak_ptr<EventQueue> queue_;
};

class EventQueue : public std::enable_shared_from_this<EventQueue> {
 public:
  static std::shared_ptr<EventQueue> Create(std::string name);
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  const std::string& name() const { return name_; }
  // Starts the thread; 0, also when it already runs.
  int start();
  // Drops what is queued, lets a running handler return and joins the
  // thread; 0, also when it is not running.
  int stop();
  bool running() const;
  // Attaches the handler to this queue (it leaves any earlier queue).
  int attachHandler(const std::shared_ptr<EventHandler>& handler);

  int postAsync(const std::shared_ptr<EventHandler>& handler, std::shared_ptr<Event> event);
  int postSync(const std::shared_ptr<EventHandler>& handler, std::shared_ptr<Event> event);

 private:
  struct Pending {
    std::weak_ptr<EventHandler> handler;
    std::shared_ptr<Event> event;
    // Set for a synchronous post: where the result goes.
    std::shared_ptr<struct SyncSlot> sync;
  };

  explicit EventQueue(std::string name) : name_(std::move(name)) {}
  void Loop();

  const std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Pending> pending_;
  bool running_ = false;
  std::thread thread_;
};

}  // namespace ovcodec2
