#include "chre/host_link/host_link_interceptor.h"

#include <mutex>

#include "chre/core/event_loop_manager.h"
#include "chre/platform/host_link.h"
#include "chre/platform/power_control_manager.h"
#include "pw_assert/check.h"

namespace chre {

HostLinkInterceptor::Client::Client(const char* name, uint64_t appId, uint32_t version,
                                    uint32_t permissions)
    : info_{
          .magic = kChreNslNanoappInfoMagic,
          .structMinorVersion = kChreNslNanoappInfoStructMinorVersion,
          .flags = 0,
          .reserved = 0,
          .targetApiVersion = 0x010C0000,
          .vendor = "Norvale-VEK",
          .name = name,
          .appId = appId,
          .appVersion = version,
          .entryPoints = {nullptr, nullptr, nullptr},
          .appVersionString = "<undefined>",
          .appPermissions = permissions,
          .minChreApiVersion = 0x010C0000,
          .priority = 0,
      } {}

bool HostLinkInterceptor::Client::SendToHost(const void* message, uint32_t size,
                                             uint32_t messageType, uint16_t hostEndpoint,
                                             uint32_t messagePermissions,
                                             FreeCallback freeCallback) {
  const bool hostAwake =
      EventLoopManagerSingleton::isInitialized()
          ? EventLoopManagerSingleton::get()->getPowerControlManager().hostIsAwake()
          : true;
  ChreFlatBufferBuilder builder(size + 88);
  HostProtocolCommon::encodeNanoappMessage(builder, info_.appId, messageType, hostEndpoint, message,
                                           size, info_.appPermissions, messagePermissions,
                                           /*wokeHost=*/!hostAwake, /*isReliable=*/false,
                                           /*sequenceNumber=*/0);
  const bool sent =
      !builder.failed() && HostLinkBase::send(builder.GetBufferPointer(), builder.GetSize());
  if (freeCallback != nullptr) freeCallback(message, size);
  return sent;
}

void HostLinkInterceptor::AddClient(Client& client) {
  std::lock_guard lock(mutex_);
  PW_CHECK(client.interceptor_ == nullptr);
  PW_CHECK(!clients_.full());
  for (size_t i = 0; i < clients_.size(); ++i) PW_CHECK(clients_[i] != &client);
  client.interceptor_ = this;
  clients_.push_back(&client);
}

void HostLinkInterceptor::RemoveClient(Client& client) {
  std::lock_guard lock(mutex_);
  PW_CHECK(client.interceptor_ == this);
  for (auto it = clients_.begin(); it != clients_.end(); ++it) {
    if (*it == &client) {
      client.interceptor_ = nullptr;
      clients_.erase(it);
      return;
    }
  }
}

bool HostLinkInterceptor::InterceptMessage(uint64_t appId, uint32_t messageType,
                                           uint16_t hostEndpoint, const void* message,
                                           uint32_t size, bool isReliable,
                                           uint32_t messageSequenceNumber) {
  std::lock_guard lock(mutex_);
  for (Client* client : clients_) {
    if (client->info_.appId == appId) {
      client->HandleMessage(message, size, hostEndpoint, appId, messageType, isReliable,
                            messageSequenceNumber);
      return true;
    }
  }
  return false;
}

void HostLinkInterceptor::PopulateNanoappListWithClients(void* context) {
  if (context == nullptr) return;
  auto* list = static_cast<NanoappListContext*>(context);
  std::lock_guard lock(mutex_);
  for (Client* client : clients_) {
    HostProtocolChre::addNanoappListEntry(*list->builder, *list->entries, client->info_.appId,
                                          client->info_.appVersion, /*enabled=*/true,
                                          /*isSystemNanoapp=*/false, client->info_.appPermissions,
                                          /*rpcServices=*/nullptr, /*rpcServiceCount=*/0);
  }
}

size_t HostLinkInterceptor::client_count() {
  std::lock_guard lock(mutex_);
  return clients_.size();
}

HostLinkInterceptor* GetOptionalInterceptor() {
  static HostLinkInterceptor interceptor;
  return &interceptor;
}

}  // namespace chre
