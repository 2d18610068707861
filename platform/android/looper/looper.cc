/*
 * Turns readiness on an epoll set into callbacks or identifiers. Registrations live both in the
 * epoll set and in the requests map, and the mutex keeps the two in step. A poll waits without the
 * mutex, sorts the ready descriptors under it into callbacks to run and responses to queue, then
 * runs the callbacks with the mutex free. Responses left over are handed out by later polls before
 * they wait again. Loopers are counted references: a thread holds one on its own, and the process
 * holds one on the first.
 */
#include "android/looper.h"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

struct ALooper {
  struct Request {
    int ident;
    int events;
    ALooper_callbackFunc callback;
    void* data;
    uint64_t serial;  // tells a replaced entry from the one an event was for
  };
  // A ready descriptor without callback, copied from its request. One wait can find several of
  // them while a poll returns a single identifier, so the rest wait in a queue.
  struct Response {
    int fd;
    int ident;
    int events;
    void* data;
  };

  explicit ALooper(int opts)
      : allow_non_callbacks((opts & ALOOPER_PREPARE_ALLOW_NON_CALLBACKS) != 0),
        epoll_fd(epoll_create1(EPOLL_CLOEXEC)),
        wake_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    epoll_event wake{};
    wake.events = EPOLLIN;
    // The wake descriptor has no entry in requests; PollOnce knows it by this number.
    wake.data.fd = wake_fd;
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &wake);
  }
  ~ALooper() {
    close(wake_fd);
    close(epoll_fd);
  }

  int PollOnce(int timeout_millis, int* out_fd, int* out_events, void** out_data);
  // Takes the oldest waiting response into the out-parameters, if any.
  bool TakeResponse(int* out_fd, int* out_events, void** out_data, int* out_ident);

  const bool allow_non_callbacks;
  const int epoll_fd;
  const int wake_fd;
  // Starts at one, the reference that the preparing thread's ThreadLooper gives back.
  std::atomic<int> references{1};
  std::mutex mutex;
  std::map<int, Request> requests;  // guarded by mutex
  std::deque<Response> responses;   // guarded by mutex
  uint64_t next_serial = 1;         // guarded by mutex
};

namespace {

constexpr int kMaxEventsPerPoll = 16;

// Errors and hang-ups need no bit here, because epoll reports them whether asked for or not.
uint32_t EpollEvents(int events) {
  uint32_t out = 0;
  if (events & ALOOPER_EVENT_INPUT) out |= EPOLLIN;
  if (events & ALOOPER_EVENT_OUTPUT) out |= EPOLLOUT;
  return out;
}

int LooperEvents(uint32_t events) {
  int out = 0;
  if (events & EPOLLIN) out |= ALOOPER_EVENT_INPUT;
  if (events & EPOLLOUT) out |= ALOOPER_EVENT_OUTPUT;
  if (events & EPOLLERR) out |= ALOOPER_EVENT_ERROR;
  if (events & EPOLLHUP) out |= ALOOPER_EVENT_HANGUP;
  return out;
}

// The thread's looper and the reference it holds.
struct ThreadLooper {
  ALooper* looper = nullptr;
  // Runs when the thread ends. The first looper lives on through the reference in first_looper.
  ~ThreadLooper() {
    if (looper != nullptr) ALooper_release(looper);
  }
};
thread_local ThreadLooper thread_looper;

std::mutex first_mutex;
ALooper* first_looper = nullptr;  // guarded by first_mutex; holds a reference

// No reference is taken for the caller: the thread's own looper lasts as long as the thread, and
// first_looper is never reset once set.
ALooper* LooperToPoll() {
  if (thread_looper.looper != nullptr) return thread_looper.looper;
  std::lock_guard<std::mutex> lock(first_mutex);
  return first_looper;
}

}  // namespace

int ALooper::PollOnce(int timeout_millis, int* out_fd, int* out_events, void** out_data) {
  int ident;
  // Queued responses go out before any wait. If one wait found identifiers 3 and 4, the first poll
  // returns 3 and the next returns 4 at once, whatever its timeout.
  if (TakeResponse(out_fd, out_events, out_data, &ident)) {
    return ident;
  }
  {
    epoll_event ready[kMaxEventsPerPoll];
    int count = epoll_wait(epoll_fd, ready, kMaxEventsPerPoll, timeout_millis);
    if (count < 0) {
      // A signal that interrupts the wait counts as a wake-up, so the caller gets control back.
      return errno == EINTR ? ALOOPER_POLL_WAKE : ALOOPER_POLL_ERROR;
    }
    if (count == 0) {
      return ALOOPER_POLL_TIMEOUT;
    }
    struct Call {
      int fd;
      int events;
      Request request;
    };
    Call calls[kMaxEventsPerPoll];
    int call_count = 0;
    {
      // Requests are copied out under the lock so that the callbacks run without it. A callback
      // may add or remove descriptors, which takes this same mutex and would deadlock if it were
      // still held.
      std::lock_guard<std::mutex> lock(mutex);
      for (int i = 0; i < count; ++i) {
        int fd = ready[i].data.fd;
        if (fd == wake_fd) {
          uint64_t drained;
          // One read returns the whole counter and resets it: after two wakes it yields 2, and the
          // next read fails because the descriptor does not block. Without draining, epoll would
          // report the descriptor on every later poll.
          while (read(wake_fd, &drained, sizeof(drained)) > 0) {
          }
          continue;
        }
        auto found = requests.find(fd);
        // Another thread may have removed the descriptor between the wait and the lock.
        if (found == requests.end()) continue;
        int events = LooperEvents(ready[i].events);
        if (found->second.callback != nullptr) {
          calls[call_count++] = Call{fd, events, found->second};
        } else {
          responses.push_back(Response{fd, found->second.ident, events, found->second.data});
        }
      }
    }
    for (int i = 0; i < call_count; ++i) {
      const Call& call = calls[i];
      if (call.request.callback(call.fd, call.events, call.request.data) == 0) {
        std::lock_guard<std::mutex> lock(mutex);
        // Example: a callback registered with serial 3 adds its own descriptor again, giving
        // serial 4, and returns 0. The serials differ, so the new entry stays.
        auto found = requests.find(call.fd);
        // Removed only if not replaced meanwhile.
        if (found != requests.end() && found->second.serial == call.request.serial) {
          epoll_ctl(epoll_fd, EPOLL_CTL_DEL, call.fd, nullptr);
          requests.erase(found);
        }
      }
    }
    // An identifier takes precedence over the callback result, even when callbacks ran in this
    // same poll.
    if (TakeResponse(out_fd, out_events, out_data, &ident)) {
      return ident;
    }
    // With no callback run and no response queued, the result is a wake-up; this also covers
    // events whose entries were all gone.
    return call_count > 0 ? ALOOPER_POLL_CALLBACK : ALOOPER_POLL_WAKE;
  }
}

bool ALooper::TakeResponse(int* out_fd, int* out_events, void** out_data, int* out_ident) {
  std::lock_guard<std::mutex> lock(mutex);
  if (responses.empty()) return false;
  Response response = responses.front();
  responses.pop_front();
  if (out_fd != nullptr) *out_fd = response.fd;
  if (out_events != nullptr) *out_events = response.events;
  if (out_data != nullptr) *out_data = response.data;
  *out_ident = response.ident;
  return true;
}

extern "C" {

ALooper* ALooper_forThread(void) { return thread_looper.looper; }

ALooper* ALooper_prepare(int opts) {
  // A looper that exists is returned as it is, and opts is then ignored.
  if (thread_looper.looper == nullptr) {
    thread_looper.looper = new ALooper(opts);
    std::lock_guard<std::mutex> lock(first_mutex);
    if (first_looper == nullptr) {
      // This extra reference keeps the first looper alive after its thread ends, so other threads
      // can still poll it.
      ALooper_acquire(thread_looper.looper);
      first_looper = thread_looper.looper;
    }
  }
  return thread_looper.looper;
}

void ALooper_acquire(ALooper* looper) { looper->references.fetch_add(1); }

void ALooper_release(ALooper* looper) {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  if (looper->references.fetch_sub(1) == 1) delete looper;
}

int ALooper_pollOnce(int timeoutMillis, int* outFd, int* outEvents, void** outData) {
  ALooper* looper = LooperToPoll();
  if (looper == nullptr) return ALOOPER_POLL_ERROR;
  return looper->PollOnce(timeoutMillis, outFd, outEvents, outData);
}

int ALooper_pollAll(int timeoutMillis, int* outFd, int* outEvents, void** outData) {
  int result;
  do {
    result = ALooper_pollOnce(timeoutMillis, outFd, outEvents, outData);
  } while (result == ALOOPER_POLL_CALLBACK);
  return result;
}

void ALooper_wake(ALooper* looper) {
  uint64_t one = 1;
  ssize_t written = write(looper->wake_fd, &one, sizeof(one));
  (void)written;  // a full counter is already a pending wake-up
}

int ALooper_addFd(ALooper* looper, int fd, int ident, int events, ALooper_callbackFunc callback,
                  void* data) {
  if (fd < 0) return -1;
  if (callback == nullptr && (ident < 0 || !looper->allow_non_callbacks)) return -1;
  // The caller's identifier is dropped when there is a callback, so any value is accepted,
  // negative ones too.
  if (callback != nullptr) ident = ALOOPER_POLL_CALLBACK;
  std::lock_guard<std::mutex> lock(looper->mutex);
  epoll_event entry{};
  entry.events = EpollEvents(events);
  entry.data.fd = fd;
  bool replacing = looper->requests.count(fd) != 0;
  // epoll is changed before the map, so a refusal leaves the map as it was. A descriptor already
  // in the map needs MOD, as ADD fails for one that epoll already watches.
  if (epoll_ctl(looper->epoll_fd, replacing ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &entry) < 0) {
    return -1;
  }
  // A replacement gets a fresh serial too, which is how PollOnce notices it.
  looper->requests[fd] = ALooper::Request{ident, events, callback, data, looper->next_serial++};
  return 1;
}

int ALooper_removeFd(ALooper* looper, int fd) {
  std::lock_guard<std::mutex> lock(looper->mutex);
  auto found = looper->requests.find(fd);
  if (found == looper->requests.end()) return 0;
  epoll_ctl(looper->epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
  looper->requests.erase(found);
  return 1;
}

}  // extern "C"
