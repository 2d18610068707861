// The service manager and the process's thread pool entry points.

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "pathroot/pathroot.h"
#include "transport.h"

namespace vek::binder_ndk {
namespace {

std::mutex& ServicesMutex() {
  static std::mutex mutex;
  return mutex;
}

// Services registered by this process (strong references, kept for the life
// of the process).
std::map<std::string, AIBinder*>& LocalServices() {
  static auto* services = new std::map<std::string, AIBinder*>();
  return *services;
}

// Event descriptors of threads in AServiceManager_waitForService.
std::vector<int>& Waiters() {
  static auto* waiters = new std::vector<int>();
  return *waiters;
}

void WakeWaitersLocked() {
  uint64_t one = 1;
  for (int fd : Waiters()) {
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof(one));
  }
}

}  // namespace

std::vector<std::pair<std::string, AIBinder*>> TakeLocalServicesSnapshot() {
  std::lock_guard lock(ServicesMutex());
  std::vector<std::pair<std::string, AIBinder*>> snapshot;
  for (auto& [name, binder] : LocalServices()) {
    AIBinder_incStrong(binder);
    snapshot.emplace_back(name, binder);
  }
  return snapshot;
}

}  // namespace vek::binder_ndk

using namespace vek::binder_ndk;

extern "C" {

binder_exception_t AServiceManager_addService(AIBinder* binder, const char* instance) {
  if (binder == nullptr || instance == nullptr || binder->remote ||
      !transport::ValidServiceName(instance)) {
    return EX_ILLEGAL_ARGUMENT;
  }
  AIBinder_incStrong(binder);
  AIBinder* previous = nullptr;
  {
    std::lock_guard lock(ServicesMutex());
    AIBinder*& slot = LocalServices()[instance];
    previous = std::exchange(slot, binder);
    WakeWaitersLocked();
  }
  AIBinder_decStrong(previous);
  // Other processes find the service only once it is published: a service
  // that cannot be published is not registered, and the caller hears so.
  if (transport::IsThreadPoolStarted() &&
      !transport::PublishService(instance, static_cast<LocalBinder*>(binder))) {
    AIBinder* refused = nullptr;
    {
      std::lock_guard lock(ServicesMutex());
      auto it = LocalServices().find(instance);
      if (it != LocalServices().end() && it->second == binder) {
        refused = it->second;
        LocalServices().erase(it);
      }
    }
    AIBinder_decStrong(refused);
    return EX_TRANSACTION_FAILED;
  }
  return EX_NONE;
}

binder_status_t AServiceManager_registerLazyService(AIBinder* binder, const char* instance) {
  if (binder == nullptr || instance == nullptr) return STATUS_UNEXPECTED_NULL;
  switch (AServiceManager_addService(binder, instance)) {
    case EX_NONE:
      return STATUS_OK;
    case EX_TRANSACTION_FAILED:
      return STATUS_FAILED_TRANSACTION;
    default:
      return STATUS_BAD_VALUE;
  }
}

AIBinder* AServiceManager_checkService(const char* instance) {
  if (instance == nullptr || !transport::ValidServiceName(instance)) return nullptr;
  {
    std::lock_guard lock(ServicesMutex());
    auto it = LocalServices().find(instance);
    if (it != LocalServices().end()) {
      AIBinder_incStrong(it->second);
      return it->second;
    }
  }
  return transport::LookupService(instance);
}

bool AServiceManager_isDeclared(const char* instance) {
  if (instance == nullptr || !transport::ValidServiceName(instance)) return false;
  std::ifstream manifest(vek::pathroot::Resolve("/vendor/etc/vintf/declared_instances"));
  std::string line;
  while (std::getline(manifest, line)) {
    if (line == instance) return true;
  }
  AIBinder* binder = AServiceManager_checkService(instance);
  if (binder == nullptr) return false;
  AIBinder_decStrong(binder);
  return true;
}

AIBinder* AServiceManager_getService(const char* instance) {
  return AServiceManager_checkService(instance);
}

AIBinder* AServiceManager_waitForService(const char* instance) {
  if (instance == nullptr || !transport::ValidServiceName(instance)) return nullptr;
  int event_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (event_fd < 0) return nullptr;
  {
    std::lock_guard lock(ServicesMutex());
    Waiters().push_back(event_fd);
  }
  int watch_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch_fd >= 0) {
    std::string dir = transport::ServicesDir();
    if (::inotify_add_watch(watch_fd, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
      ::close(watch_fd);
      watch_fd = -1;
    }
  }
  AIBinder* binder = nullptr;
  for (;;) {
    binder = AServiceManager_checkService(instance);
    if (binder != nullptr) break;
    pollfd fds[2] = {{event_fd, POLLIN, 0}, {watch_fd, POLLIN, 0}};
    ::poll(fds, watch_fd >= 0 ? 2 : 1, -1);
    char drain[4096];
    while (::read(event_fd, drain, sizeof(uint64_t)) > 0) {
    }
    while (watch_fd >= 0 && ::read(watch_fd, drain, sizeof(drain)) > 0) {
    }
  }
  {
    std::lock_guard lock(ServicesMutex());
    auto& waiters = Waiters();
    waiters.erase(std::find(waiters.begin(), waiters.end(), event_fd));
  }
  ::close(event_fd);
  if (watch_fd >= 0) ::close(watch_fd);
  return binder;
}

void ABinderProcess_startThreadPool(void) { transport::StartThreadPool(); }

bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads) {
  return transport::SetMaxThreadCount(numThreads);
}

bool ABinderProcess_isThreadPoolStarted(void) { return transport::IsThreadPoolStarted(); }

void ABinderProcess_joinThreadPool(void) { transport::JoinThreadPool(); }

}  // extern "C"
