#include "pw_async2/dispatcher.h"

#include <mutex>
#include <utility>

namespace pw::async2 {

Waker::Waker(Waker&& other) noexcept
    : dispatcher_(std::exchange(other.dispatcher_, nullptr)),
      task_(std::exchange(other.task_, nullptr)) {}

Waker& Waker::operator=(Waker&& other) noexcept {
  dispatcher_ = std::exchange(other.dispatcher_, nullptr);
  task_ = std::exchange(other.task_, nullptr);
  return *this;
}

void Waker::Wake() && {
  Dispatcher* dispatcher = std::exchange(dispatcher_, nullptr);
  Task* task = std::exchange(task_, nullptr);
  if (dispatcher != nullptr && task != nullptr) dispatcher->Wake(*task);
}

void Context::ReEnqueue() { dispatcher_.Wake(task_); }

void Dispatcher::Post(Task& task) {
  {
    std::lock_guard lock(lock_);
    task.dispatcher_ = this;
    tasks_.push_back(task);
    task.ready_ = true;
    ++ready_count_;
  }
  notification_.release();
}

void Dispatcher::Wake(Task& task) {
  {
    std::lock_guard lock(lock_);
    if (task.dispatcher_ != this) return;
    if (task.running_) {
      task.woken_while_running_ = true;
      return;
    }
    if (task.ready_) return;
    task.ready_ = true;
    ++ready_count_;
  }
  notification_.release();
}

Task* Dispatcher::TakeReady() {
  std::lock_guard lock(lock_);
  if (ready_count_ == 0) return nullptr;
  for (Task& task : tasks_) {
    if (task.ready_) {
      task.ready_ = false;
      task.running_ = true;
      task.woken_while_running_ = false;
      --ready_count_;
      return &task;
    }
  }
  return nullptr;
}

Poll<> Dispatcher::RunUntilStalled() {
  while (Task* task = TakeReady()) {
    Context context(*this, *task);
    const bool done = task->DoPend(context).IsReady();
    std::lock_guard lock(lock_);
    task->running_ = false;
    if (done) {
      tasks_.remove(*task);
      task->dispatcher_ = nullptr;
    } else if (task->woken_while_running_ && !task->ready_) {
      task->ready_ = true;
      ++ready_count_;
    }
  }
  std::lock_guard lock(lock_);
  return tasks_.empty() ? Poll<>(Ready()) : Pending();
}

void Dispatcher::RunToCompletion() {
  while (RunUntilStalled().IsPending()) {
    notification_.acquire();
  }
}

}  // namespace pw::async2
