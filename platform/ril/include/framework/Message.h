#pragma once

// Messages of the RIL framework: every message has a registered identity
// (its name, made known to the dispatcher once per process); solicited
// messages carry a callback that their handler answers through.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct message_id_info {
  std::string name;
  int index;
};
using message_id_ref = const message_id_info*;

class Message : public std::enable_shared_from_this<Message> {
 public:
  struct Callback {
    enum class Status {
      SUCCESS = 1,
      FAILURE = 2,
      NO_HANDLER_FOUND = 3,
      TIMEOUT = 4,
      CANCELLED = 5
    };
  };

  explicit Message(message_id_ref id) : id_(id) {}
  virtual ~Message() = default;
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  message_id_ref get_message_id() const { return id_; }
  const std::string& get_message_name() const { return id_->name; }
  virtual std::string dump() { return get_message_name(); }
  virtual bool isSolicited() const { return false; }
  // Answers with NO_HANDLER_FOUND (solicited messages only).
  virtual void answerUnhandled() {}

  // Timer and callback state of the message, kept by the dispatcher.
  void setTimerId(int id) { timer_id_ = id; }
  int getTimerId() const { return timer_id_; }
  bool isCallbackExecuting() const { return callback_executing_; }
  bool isCallbackExecuted() const { return callback_executed_; }
  void setCallbackExecuting() { callback_executing_ = true; }
  void setCallbackExecuted() {
    callback_executing_ = false;
    callback_executed_ = true;
  }
  void cancelling() { cancelling_ = true; }
  void cancelled() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }

 private:
  message_id_ref id_;
  std::atomic<int> timer_id_{-1};
  std::atomic<bool> callback_executing_{false};
  std::atomic<bool> callback_executed_{false};
  std::atomic<bool> cancelling_{false};
  std::atomic<bool> cancelled_{false};
};

// A message the framework reports by itself.
class UnSolicitedMessage : public Message {
 public:
  using Message::Message;
};

// A named response callback for results of type R.
template <typename R>
class GenericCallback {
 public:
  using Fn =
      std::function<void(std::shared_ptr<Message>, Message::Callback::Status, std::shared_ptr<R>)>;
  GenericCallback(std::string name, Fn fn) : name_(std::move(name)), fn_(std::move(fn)) {}
  const std::string& name() const { return name_; }
  void onResponse(std::shared_ptr<Message> msg, Message::Callback::Status status,
                  std::shared_ptr<R> result) {
    if (fn_) fn_(std::move(msg), status, std::move(result));
  }

 private:
  std::string name_;
  Fn fn_;
};

// A request whose result of type R comes back through its callback, once.
template <typename R>
class SolicitedMessage : public Message {
 public:
  using result_type = R;
  // `expiry` in milliseconds; -1: the framework sets no timer.
  SolicitedMessage(message_id_ref id, int expiry) : Message(id), expiry_(expiry) {}

  int getExpiry() const { return expiry_; }
  bool isSolicited() const override { return true; }

  void setCallback(std::shared_ptr<GenericCallback<R>> callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
  }
  void resetCallback() {
    std::lock_guard lock(mutex_);
    callback_.reset();
  }
  bool hasCallback() {
    std::lock_guard lock(mutex_);
    return callback_ != nullptr;
  }

  // Runs the callback once; later answers (and answers after a cancel) are
  // dropped.
  void sendResponse(std::shared_ptr<Message> self, Message::Callback::Status status,
                    std::shared_ptr<R> result) {
    std::shared_ptr<GenericCallback<R>> callback;
    {
      std::lock_guard lock(mutex_);
      if (answered_ || isCancelled()) return;
      answered_ = true;
      callback = callback_;
    }
    setCallbackExecuting();
    if (callback) callback->onResponse(std::move(self), status, std::move(result));
    setCallbackExecuted();
  }
  void answerUnhandled() override {
    sendResponse(shared_from_this(), Message::Callback::Status::NO_HANDLER_FOUND, nullptr);
  }

 private:
  int expiry_;
  std::mutex mutex_;
  bool answered_ = false;
  std::shared_ptr<GenericCallback<R>> callback_;
};

// A request that its sender waits for (Dispatcher::dispatchSyncAndWait).
template <typename R>
class SolicitedSyncMessage : public SolicitedMessage<R> {
 public:
  using SolicitedMessage<R>::SolicitedMessage;
};
