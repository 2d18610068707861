#pragma once

// The RIL daemon's dispatcher: gives message identities, delivers messages
// to the modules that subscribed to them (queued on the dispatcher thread,
// or at once on the caller's thread), runs message timers on its timer
// thread, and on the host lets a test or rild_host script the modules this
// system does not have (responders, by message name).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/Message.h"
#include "pw_chrono_stl/time_source.h"

class Module;

class Dispatcher {
 public:
  using Responder = std::function<void(std::shared_ptr<Message>)>;

  static Dispatcher& getInstance();

  // The identity of a message name, the same for the life of the process.
  message_id_ref registerMessage(const std::string& name);
  // Subscribes `module` to a message (Module::init).
  void registerHandler(message_id_ref id, Module* module);
  void unregisterModule(Module* module);

  // Queues the message for the dispatcher thread, which hands it to its
  // subscribers, else its responder; a solicited message nobody takes is
  // answered NO_HANDLER_FOUND.
  void dispatch(std::shared_ptr<Message> msg);
  // The same, at once on the calling thread.
  void dispatchSync(std::shared_ptr<Message> msg);

  // Runs `action` on the timer thread once `ms` milliseconds have passed;
  // returns the timer's id (>= 1).
  int setTimeoutForMessage(std::shared_ptr<Message> msg, int64_t ms, std::function<void()> action);
  void clearTimeout(int timer_id);
  // A synchronous answer was taken: its timer is no longer needed.
  void informMessageCallbackFinished(std::shared_ptr<Message> msg);

  // Host scripting: the responder of a message name (empty: none).
  void setResponder(const std::string& name, Responder responder);
  // Waits (real time, at most `limit`) until the dispatcher thread has
  // nothing queued and is idle.
  bool waitUntilIdle(std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

  // Sends a synchronous request and waits for its answer or its expiry.
  template <typename M>
  std::pair<Message::Callback::Status, std::shared_ptr<typename M::result_type>>
  dispatchSyncAndWait(std::shared_ptr<M> msg);

 private:
  Dispatcher();
  ~Dispatcher() = delete;
  void deliver(const std::shared_ptr<Message>& msg, bool sync);
  void run();
  void runTimers();

  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<message_id_info>> ids_;
  std::map<message_id_ref, std::vector<Module*>> handlers_;
  std::map<std::string, Responder> responders_;

  std::condition_variable queue_cv_;
  std::deque<std::shared_ptr<Message>> queue_;
  bool busy_ = false;

  struct Timer {
    pw::chrono::SystemClock::time_point deadline;
    std::function<void()> action;
  };
  pw::chrono::stl::ConditionVariable timer_cv_;
  std::mutex timer_mutex_;
  std::map<int, Timer> timers_;
  uint64_t timers_changed_ = 0;  // counts additions and removals
  int next_timer_ = 1;

  std::thread thread_;
  std::thread timer_thread_;
};

void LogFrameworkDebug(const std::string& text);

// The synchronous session of one request: answered flag, status and result
// under its lock; the request's expiry timer ends the wait with TIMEOUT.
template <typename M>
std::pair<Message::Callback::Status, std::shared_ptr<typename M::result_type>>
Dispatcher::dispatchSyncAndWait(std::shared_ptr<M> msg) {
  using R = typename M::result_type;
  struct Session {
    std::string name = "Dispatcher-Sync-Token";
    std::mutex mutex;
    std::condition_variable cv;
    bool answered = false;
    Message::Callback::Status status = Message::Callback::Status::FAILURE;
    std::shared_ptr<R> result;
  };
  auto session = std::make_shared<Session>();
  std::weak_ptr<Session> weak_session = session;
  std::weak_ptr<M> weak_msg = msg;
  msg->setCallback(std::make_shared<GenericCallback<R>>(
      session->name, [this, weak_session](std::shared_ptr<Message> m,
                                          Message::Callback::Status status, std::shared_ptr<R> r) {
        auto s = weak_session.lock();
        if (!s) return;
        std::lock_guard lock(s->mutex);
        LogFrameworkDebug("[Sync]: unblocking for " + (m ? m->dump() : std::string("null")));
        informMessageCallbackFinished(m);
        s->status = status;
        s->result = std::move(r);
        s->answered = true;
        s->cv.notify_all();
      }));
  int timer = setTimeoutForMessage(msg, msg->getExpiry(), [weak_session, weak_msg] {
    auto s = weak_session.lock();
    auto m = weak_msg.lock();
    if (!s || !m) return;
    {
      std::lock_guard lock(s->mutex);
      if (s->answered || m->isCallbackExecuting() || m->isCallbackExecuted()) return;
    }
    LogFrameworkDebug("[Timer]: *************************TIME-OUT for sync msg = " + m->dump());
    m->cancelling();
    {
      std::lock_guard lock(s->mutex);
      s->status = Message::Callback::Status::TIMEOUT;
      s->result.reset();
      s->answered = true;
      s->cv.notify_all();
    }
    m->cancelled();
  });
  LogFrameworkDebug("[" + msg->get_message_name() + "]: timer_id =  " + std::to_string(timer));
  dispatchSync(msg);
  std::unique_lock lock(session->mutex);
  if (!session->answered) {
    LogFrameworkDebug("[Sync]: blocking until " + msg->dump() + " is answered");
    session->cv.wait(lock, [&] { return session->answered; });
  }
  auto out = std::make_pair(session->status, session->result);
  lock.unlock();
  clearTimeout(timer);
  msg->resetCallback();
  return out;
}
