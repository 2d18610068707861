/*
 * Turns the C sensor calls into binder calls on the sensor service and brings its samples back to
 * the caller's looper. The first lookup of a service instance builds a manager with a copy of the
 * sensor list; later lookups find it by the binder's address. Creating a queue hands the service a
 * callback object that shares a buffer and an eventfd with the queue: onEvent fills the buffer and
 * raises the descriptor, the looper wakes, and getEvents empties the buffer and lowers it again.
 * Binder threads and the caller's thread meet in that buffer, so its mutex covers both sides.
 */
#include "android/sensor.h"

#include <aidl/android/frameworks/sensorservice/BnEventQueueCallback.h>
#include <aidl/android/frameworks/sensorservice/ISensorManager.h>
#include <android/binder_manager.h>
#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace ss = ::aidl::android::frameworks::sensorservice;

namespace {
constexpr char kServiceInstance[] = "android.frameworks.sensorservice.ISensorManager/default";
}  // namespace

struct ASensor {
  ss::SensorInfo info;
};

// What the callback and the queue share: the samples not yet taken, and the
// eventfd that is readable while some wait.
struct QueueState {
  // Non-blocking, so that getEvents can read the counter when it is already zero without hanging.
  // A failed eventfd leaves -1, which createEventQueue checks.
  QueueState() : fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~QueueState() { close(fd); }
  const int fd;
  std::mutex mutex;
  std::deque<ASensorEvent> events;  // guarded by mutex
};

// Holds the shared state and not the queue itself, so an event that arrives while or after the
// queue is destroyed still finds a live buffer and an open descriptor.
class QueueCallback : public ss::BnEventQueueCallback {
 public:
  explicit QueueCallback(std::shared_ptr<QueueState> state) : state_(std::move(state)) {}
  ndk::ScopedAStatus onEvent(const ss::SensorEvent& event) override {
    // Zeroed first, so the data slots that the event does not fill read as 0: an event with two
    // values sets data[0] and data[1] and leaves the other 14 at 0.
    ASensorEvent sample{};
    sample.version = sizeof(ASensorEvent);
    sample.sensor = event.sensorHandle;
    sample.type = event.type;
    sample.timestamp = event.timestamp;
    std::copy_n(event.data.begin(), std::min<size_t>(event.data.size(), 16), sample.data);
    std::lock_guard lock(state_->mutex);
    if (state_->events.size() >= ASENSOR_QUEUE_CAPACITY) {
      return ndk::ScopedAStatus::ok();  // full: dropped until read
    }
    state_->events.push_back(sample);
    // The eventfd adds up what is written, so several samples before a read make one readable
    // state, not one wake-up each.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(state_->fd, &one, sizeof(one));
    return ndk::ScopedAStatus::ok();
  }

 private:
  const std::shared_ptr<QueueState> state_;
};

struct ASensorEventQueue {
  ALooper* looper;
  std::shared_ptr<QueueState> state;
  std::shared_ptr<ss::IEventQueue> remote;
};

struct ASensorManager {
  ndk::SpAIBinder binder;
  std::shared_ptr<ss::ISensorManager> service;
  // Each sensor has its own allocation, so the raw pointers in `list`, which callers keep, stay
  // valid when this vector grows.
  std::vector<std::unique_ptr<ASensor>> sensors;
  std::vector<ASensorRef> list;
  // The queues made on this instance, woken once when its process ends.
  std::mutex queues_mutex;
  // Weak, so the manager does not keep the buffer and descriptor of a destroyed queue alive.
  std::vector<std::weak_ptr<QueueState>> queues;  // guarded by queues_mutex
  bool dead = false;                              // guarded by queues_mutex
};

namespace {

// Guards the map below and the making of a manager.
std::mutex managers_mutex;
// One manager per service instance, for the life of the process.
std::map<AIBinder*, ASensorManager*>& Managers() {
  static auto* managers = new std::map<AIBinder*, ASensorManager*>();
  return *managers;
}

// The service's process ended: each of its queues' descriptors becomes
// readable once, so that a looper waiting on it wakes up and its owner sees
// the service gone.
void OnServiceDied(void* cookie) {
  auto* manager = static_cast<ASensorManager*>(cookie);
  std::lock_guard lock(manager->queues_mutex);
  // Set under the same lock as the walk below, so a queue being created is either in the list and
  // woken here, or sees the flag and wakes itself.
  manager->dead = true;
  for (const std::weak_ptr<QueueState>& weak : manager->queues) {
    if (std::shared_ptr<QueueState> state = weak.lock()) {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(state->fd, &one, sizeof(one));
    }
  }
  manager->queues.clear();
}

// One recipient serves every manager; the cookie given at linking tells OnServiceDied which of
// them lost its service.
AIBinder_DeathRecipient* ServiceDeathRecipient() {
  static AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new(OnServiceDied);
  return recipient;
}

// A refused argument, such as a handle the service does not know, becomes -EINVAL; other failures,
// a dead service among them, become -EPIPE.
int Failure(const ndk::ScopedAStatus& status) {
  if (status.isOk()) return 0;
  return status.getExceptionCode() == EX_ILLEGAL_ARGUMENT ? -EINVAL : -EPIPE;
}

}  // namespace

extern "C" {

ASensorManager* ASensorManager_getInstanceForPackage(const char* /*packageName*/) {
  ndk::SpAIBinder binder(AServiceManager_checkService(kServiceInstance));
  if (binder.get() == nullptr) return nullptr;
  // Held through the calls to the service, so two threads that ask at once cannot each build a
  // manager for the same instance.
  std::lock_guard lock(managers_mutex);
  auto found = Managers().find(binder.get());
  if (found != Managers().end()) return found->second;
  auto service = ss::ISensorManager::fromBinder(binder);
  std::vector<ss::SensorInfo> sensors;
  // Nothing is stored on failure, so the next call tries again.
  if (service == nullptr || !service->getSensorList(&sensors).isOk()) return nullptr;
  auto* manager = new ASensorManager();
  manager->binder = binder;
  manager->service = service;
  for (ss::SensorInfo& info : sensors) {
    manager->sensors.push_back(std::make_unique<ASensor>(ASensor{std::move(info)}));
    manager->list.push_back(manager->sensors.back().get());
  }
  // A service of another process (the manager lives as long as this one).
  AIBinder_linkToDeath(binder.get(), ServiceDeathRecipient(), manager);
  // The binder is kept, so its address names this instance only.
  Managers()[binder.get()] = manager;
  return manager;
}

int ASensorManager_getSensorList(ASensorManager* manager, ASensorList* list) {
  if (manager == nullptr || list == nullptr) return -EINVAL;
  *list = manager->list.data();
  return static_cast<int>(manager->list.size());
}

ASensorEventQueue* ASensorManager_createEventQueue(ASensorManager* manager, ALooper* looper,
                                                   int ident, ALooper_callbackFunc callback,
                                                   void* data) {
  if (manager == nullptr || looper == nullptr) return nullptr;
  auto state = std::make_shared<QueueState>();
  if (state->fd < 0) return nullptr;
  std::shared_ptr<ss::IEventQueue> remote;
  auto sink = ndk::SharedRefBase::make<QueueCallback>(state);
  if (!manager->service->createEventQueue(sink, &remote).isOk() || remote == nullptr) {
    return nullptr;
  }
  // Gives 1 on success. It refuses, for one, a null callback on a looper that was not prepared to
  // allow that.
  if (ALooper_addFd(looper, state->fd, ident, ALOOPER_EVENT_INPUT, callback, data) != 1) {
    return nullptr;
  }
  {
    std::lock_guard lock(manager->queues_mutex);
    // Drops the entries of destroyed queues, so the list does not grow with each queue ever made.
    std::erase_if(manager->queues, [](const std::weak_ptr<QueueState>& w) { return w.expired(); });
    // The service may have died since the manager was looked up; OnServiceDied has then already
    // run, so the new queue raises its own descriptor.
    if (manager->dead) {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(state->fd, &one, sizeof(one));
    } else {
      manager->queues.push_back(state);
    }
  }
  return new ASensorEventQueue{looper, std::move(state), std::move(remote)};
}

int ASensorManager_destroyEventQueue(ASensorManager* manager, ASensorEventQueue* queue) {
  if (manager == nullptr || queue == nullptr) return -EINVAL;
  // Comes before the delete, which may close the descriptor; the looper must not go on watching a
  // closed number that the system can hand out again.
  ALooper_removeFd(queue->looper, queue->state->fd);
  // The queue does not record what it enabled, so each sensor of the manager is switched off; the
  // results are ignored, as the service may be gone.
  for (ASensorRef sensor : manager->list) {
    queue->remote->disableSensor(sensor->info.handle);
  }
  delete queue;
  return 0;
}

int ASensorEventQueue_enableSensor(ASensorEventQueue* queue, ASensor const* sensor) {
  if (queue == nullptr || sensor == nullptr) return -EINVAL;
  // Starts at the sensor's shortest period; setEventRate can slow it down afterwards.
  return Failure(queue->remote->enableSensor(sensor->info.handle, sensor->info.minDelayUs, 0));
}

int ASensorEventQueue_disableSensor(ASensorEventQueue* queue, ASensor const* sensor) {
  if (queue == nullptr || sensor == nullptr) return -EINVAL;
  return Failure(queue->remote->disableSensor(sensor->info.handle));
}

int ASensorEventQueue_setEventRate(ASensorEventQueue* queue, ASensor const* sensor, int32_t usec) {
  if (queue == nullptr || sensor == nullptr || usec < 0) return -EINVAL;
  // Sent as another enableSensor call. The period is raised to the sensor's minimum: with a
  // minimum of 20000, a request for 5000 becomes 20000 and one for 50000 stays.
  return Failure(
      queue->remote->enableSensor(sensor->info.handle, std::max(usec, sensor->info.minDelayUs), 0));
}

ssize_t ASensorEventQueue_getEvents(ASensorEventQueue* queue, ASensorEvent* events, size_t count) {
  if (queue == nullptr || (events == nullptr && count > 0)) return -EINVAL;
  std::lock_guard lock(queue->state->mutex);
  size_t taken = std::min(count, queue->state->events.size());
  std::copy_n(queue->state->events.begin(), taken, events);
  queue->state->events.erase(queue->state->events.begin(),
                             queue->state->events.begin() + static_cast<ptrdiff_t>(taken));
  // Lowered only when nothing is left, so a partial read keeps the looper waking. This also clears
  // the wake-up sent on the service's death. It runs under the lock, or a sample pushed in between
  // would lose its signal.
  if (queue->state->events.empty()) {
    uint64_t drained;
    [[maybe_unused]] ssize_t n = read(queue->state->fd, &drained, sizeof(drained));
  }
  return static_cast<ssize_t>(taken);
}

// This and the accessors below need a non-null sensor. The strings belong to the manager's copy
// and are not the caller's to free.
const char* ASensor_getName(ASensor const* sensor) { return sensor->info.name.c_str(); }
const char* ASensor_getStringType(ASensor const* sensor) { return sensor->info.stringType.c_str(); }
int ASensor_getType(ASensor const* sensor) { return sensor->info.type; }
int ASensor_getHandle(ASensor const* sensor) { return sensor->info.handle; }
int ASensor_getMinDelay(ASensor const* sensor) { return sensor->info.minDelayUs; }
bool ASensor_isWakeUpSensor(ASensor const* sensor) { return sensor->info.wakeUp; }

}  // extern "C"
