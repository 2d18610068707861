#include "ifmx/NetdAidl.h"

#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <chrono>
#include <thread>

#include "ifmx/LogMgr.h"

namespace Ifmx {

namespace {

constexpr int kLogTrace = 1;
constexpr int kLogError = 4;

using aidl::android::system::net::netd::INetd;

}  // namespace

NetdAidl& NetdAidl::getInstance() {
  static NetdAidl* instance = new NetdAidl();
  return *instance;
}

const char* NetdAidl::typeName(int32_t type) { return type == LOCAL ? "Local" : "Unknown"; }

bool NetdAidl::getServiceHandle() {
  if (!ABinderProcess_setThreadPoolMaxThreadCount(2)) {
    LogMgr::log(kLogError, __FILE__, __LINE__, "Unable to set thread pool max count to 2");
    return false;
  }
  ABinderProcess_startThreadPool();
  return waitForNetdService();
}

bool NetdAidl::waitForNetdService() {
  IFMX_LOG(kLogTrace, "%s(): Waiting for Netd service");
  for (;;) {
    // The wait itself runs without the lock, so that the module's calls fail
    // at once ("No valid netd instance present") while the daemon is away.
    ndk::SpAIBinder binder(AServiceManager_waitForService(kServiceName));
    std::shared_ptr<INetd> netd = INetd::fromBinder(binder);
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_ = false;
    mNetd = netd;
    if (mNetd == nullptr) {
      IFMX_LOG(kLogError, "%s(): Unable to get Netd instance");
      return false;
    }
    IFMX_LOG(kLogTrace, "%s(): Got Netd instance");
    if (death_recipient_ != nullptr) {
      AIBinder_DeathRecipient_delete(death_recipient_);
    }
    death_recipient_ = AIBinder_DeathRecipient_new(deathRecipient);
    if (death_recipient_ == nullptr) {
      LogMgr::log(kLogError, __FILE__, __LINE__, "Unable to register Netd death recipient");
      return false;
    }
    const binder_status_t status = AIBinder_linkToDeath(binder.get(), death_recipient_, this);
    if (status == STATUS_DEAD_OBJECT) {
      // The instance found is one that has died since (its registration not
      // yet gone): no death notice will come for it, so it is dropped and the
      // daemon waited for again.
      IFMX_LOG(kLogError, "%s(): The Netd instance found has died; waiting for the next");
      mNetd.reset();
      waiting_ = true;
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (status != STATUS_OK) {
      IFMX_LOG(kLogError, "%s(): Failed setting up Netd death recipient instance with status %d",
               static_cast<int>(status));
      return false;
    }
    IFMX_LOG(kLogTrace, "%s(): Setup Netd death recipient instance");
    return true;
  }
}

void NetdAidl::startWaiting() {
  // One waiting thread at a time; the caller holds the lock.
  if (waiting_) {
    return;
  }
  waiting_ = true;
  std::thread([this] { waitForNetdService(); }).detach();
}

bool NetdAidl::getNetdInstance() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (mNetd != nullptr) {
    return true;
  }
  startWaiting();
  return mNetd != nullptr;
}

void NetdAidl::deathRecipient(void* cookie) {
  IFMX_LOG(kLogTrace, "%s(): Got Netd restart notification");
  auto* self = static_cast<NetdAidl*>(cookie);
  if (self == nullptr) {
    return;
  }
  self->invalidateDeathRecipient();
  self->invalidateHandle();
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->startWaiting();
}

void NetdAidl::invalidateDeathRecipient() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (death_recipient_ != nullptr) {
    AIBinder_DeathRecipient_delete(death_recipient_);
    death_recipient_ = nullptr;
  }
}

void NetdAidl::invalidateHandle() {
  std::lock_guard<std::mutex> lock(mutex_);
  mNetd.reset();
}

std::shared_ptr<INetd> NetdAidl::netd() {
  if (mNetd == nullptr) {
    IFMX_LOG(kLogError, "%s(): No valid netd instance present");
  }
  return mNetd;
}

bool NetdAidl::createNetwork(int32_t type) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<INetd> service = netd();
  if (service == nullptr || networks_.count(type) != 0) {
    return false;
  }
  int64_t handle = 0;
  int32_t mark = 0;
  if (!service->createNetwork(&handle, &mark).isOk()) {
    return false;
  }
  IFMX_LOG(kLogTrace, "%s(): Created %s network with handle 0x%llX and mark 0x%X ", typeName(type),
           static_cast<unsigned long long>(handle), static_cast<unsigned>(mark));
  networks_[type] = {handle, mark};
  return true;
}

bool NetdAidl::destroyNetwork(int32_t type) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<INetd> service = netd();
  auto it = networks_.find(type);
  if (service == nullptr || it == networks_.end()) {
    return false;
  }
  const int64_t handle = it->second.first;
  IFMX_LOG(kLogTrace, "%s(): Destroying %s network with handle 0x%llX ", typeName(type),
           static_cast<unsigned long long>(handle));
  const bool ok = service->destroyNetwork(handle).isOk();
  networks_.erase(it);
  return ok;
}

bool NetdAidl::addInterfaceToNetwork(int32_t type, const std::string& iface) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<INetd> service = netd();
  auto it = networks_.find(type);
  if (service == nullptr || it == networks_.end()) {
    return false;
  }
  return service->addInterfaceToNetwork(it->second.first, iface).isOk();
}

bool NetdAidl::removeInterfaceFromNetwork(int32_t type, const std::string& iface) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<INetd> service = netd();
  auto it = networks_.find(type);
  if (service == nullptr || it == networks_.end()) {
    return false;
  }
  return service->removeInterfaceFromNetwork(it->second.first, iface).isOk();
}

std::pair<uint64_t, bool> NetdAidl::getLocalNetworkHandle() {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = networks_.find(LOCAL);
  if (it == networks_.end()) {
    return {0, false};
  }
  return {static_cast<uint64_t>(it->second.first), true};
}

std::pair<uint32_t, bool> NetdAidl::getLocalNetworkMark() {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = networks_.find(LOCAL);
  if (it == networks_.end()) {
    return {0, false};
  }
  return {static_cast<uint32_t>(it->second.second), true};
}

bool NetdAidl::setIpForwardEnable(bool enable) {
  std::shared_ptr<INetd> service;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    service = netd();
  }
  // The call itself runs without the lock.
  return service != nullptr && service->setIpForwardEnable(enable).isOk();
}

int NetdAidl::resetNetworks() {
  std::lock_guard<std::mutex> lock(mutex_);
  networks_.clear();
  return 0;
}

bool NetdAidl::setNetworkHandle(int32_t type, uint64_t handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (networks_.count(type) != 0) {
    return false;
  }
  networks_[type] = {static_cast<int64_t>(handle), 0};
  return true;
}

}  // namespace Ifmx
