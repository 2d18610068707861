/*
 * Carries messages from senders to the modules subscribed to them, and runs timeouts. dispatch()
 * queues a message for the dispatcher thread, while dispatchSync() delivers on the caller's thread
 * without passing the queue; both end in deliver(). A second thread runs the timers. mutex_ guards
 * the queue, ids, handlers and responders, and timer_mutex_ the timers; modules, responders and
 * timer actions are called after the lock is released, so they may call back into the dispatcher.
 */
#include "framework/Dispatcher.h"

#include <algorithm>

#include "framework/Log.h"
#include "framework/Module.h"

Dispatcher& Dispatcher::getInstance() {
  static Dispatcher* dispatcher = new Dispatcher();  // lives as long as the process
  return *dispatcher;
}

Dispatcher::Dispatcher() {
  thread_ = std::thread([this] { run(); });
  thread_.detach();
  timer_thread_ = std::thread([this] { runTimers(); });
  timer_thread_.detach();
}

void LogFrameworkDebug(const std::string& text) {
  ovt::ril::logger::Logger::log(kRilLogDebug, "RILD", __FILE__, __LINE__, "%s", text.c_str());
}

message_id_ref Dispatcher::registerMessage(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto& slot = ids_[name];
  if (!slot) {
    // The lookup above has already inserted the empty slot, so size() counts it: the first name
    // gets 0, the second 1. The record lives on the heap so that its address, which is the
    // identity, stays put when ids_ grows.
    slot =
        std::make_unique<message_id_info>(message_id_info{name, static_cast<int>(ids_.size()) - 1});
  }
  return slot.get();
}

void Dispatcher::registerHandler(message_id_ref id, Module* module) {
  std::lock_guard lock(mutex_);
  auto& list = handlers_[id];
  // A module listed twice would get the message twice.
  if (std::find(list.begin(), list.end(), module) == list.end()) list.push_back(module);
}

void Dispatcher::unregisterModule(Module* module) {
  std::lock_guard lock(mutex_);
  for (auto& [id, list] : handlers_)
    list.erase(std::remove(list.begin(), list.end(), module), list.end());
}

void Dispatcher::setResponder(const std::string& name, Responder responder) {
  std::lock_guard lock(mutex_);
  if (responder) {
    responders_[name] = std::move(responder);
  } else {
    responders_.erase(name);
  }
}

void Dispatcher::deliver(const std::shared_ptr<Message>& msg, bool sync) {
  std::vector<Module*> modules;
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(msg->get_message_id());
    if (it != handlers_.end()) modules = it->second;
    auto r = responders_.find(msg->get_message_name());
    if (r != responders_.end()) responder = r->second;
  }
  for (Module* module : modules) {
    if (sync) {
      module->handleMessageSync(msg);
    } else {
      module->handleMessage(msg);
    }
  }
  // A responder is asked just where no module has subscribed; with neither, the message is told
  // that it went unhandled.
  if (!modules.empty()) return;
  if (responder) {
    responder(msg);
  } else {
    msg->answerUnhandled();
  }
}

void Dispatcher::dispatch(std::shared_ptr<Message> msg) {
  if (!msg) return;
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(msg));
  queue_cv_.notify_all();
}

void Dispatcher::dispatchSync(std::shared_ptr<Message> msg) {
  if (msg) deliver(msg, true);
}

void Dispatcher::run() {
  pthread_setname_np(pthread_self(), "dispatcher");
  std::unique_lock lock(mutex_);
  for (;;) {
    queue_cv_.wait(lock, [&] { return !queue_.empty(); });
    auto msg = std::move(queue_.front());
    queue_.pop_front();
    // Set before the lock is released: otherwise waitUntilIdle() would see an empty queue and
    // report idle while this message is still being delivered.
    busy_ = true;
    lock.unlock();
    deliver(msg, false);
    // Drops this thread's reference before idle is reported, so a waiter doesn't find the message
    // kept alive here.
    msg.reset();
    lock.lock();
    busy_ = false;
    queue_cv_.notify_all();
  }
}

bool Dispatcher::waitUntilIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return queue_cv_.wait_for(lock, limit, [&] { return queue_.empty() && !busy_; });
}

int Dispatcher::setTimeoutForMessage(std::shared_ptr<Message> msg, int64_t ms,
                                     std::function<void()> action) {
  std::lock_guard lock(timer_mutex_);
  int id = next_timer_++;
  auto deadline = pw::chrono::SystemClock::now() + std::chrono::milliseconds(ms);
  timers_[id] = Timer{deadline, std::move(action)};
  ++timers_changed_;
  if (msg) msg->setTimerId(id);
  timer_cv_.notify_all();
  return id;
}

void Dispatcher::clearTimeout(int timer_id) {
  std::lock_guard lock(timer_mutex_);
  // An id that has fired or was cleared is no longer in the map, so a late call leaves the timers
  // as they are.
  if (timers_.erase(timer_id) != 0) ++timers_changed_;
  timer_cv_.notify_all();
}

void Dispatcher::informMessageCallbackFinished(std::shared_ptr<Message> msg) {
  if (msg && msg->getTimerId() > 0) clearTimeout(msg->getTimerId());
}

void Dispatcher::runTimers() {
  pthread_setname_np(pthread_self(), "dispatch_timer");
  std::unique_lock lock(timer_mutex_);
  for (;;) {
    if (timers_.empty()) {
      timer_cv_.wait(lock, [&] { return !timers_.empty(); });
      continue;
    }
    auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
      return a.second.deadline < b.second.deadline;
    });
    auto deadline = next->second.deadline;
    if (pw::chrono::SystemClock::now() < deadline) {
      size_t count = timers_.size();
      int first = next->first;
      // Wakes on a new or cleared timer, or at the deadline.
      timer_cv_.wait_until(lock, deadline,
                           [&] { return timers_.size() != count || timers_.count(first) == 0; });
      continue;
    }
    // Taken out and erased before it runs, as the action may set or clear timers itself; from here
    // on clearTimeout() can't stop it.
    auto action = std::move(next->second.action);
    timers_.erase(next);
    ++timers_changed_;
    lock.unlock();
    if (action) action();
    lock.lock();
  }
}
