#pragma once

// Lets firmware code outside the event loop appear to the host as a
// nanoapp. A client registers with a nanoapp identity; host messages for its
// app id go to the client instead of the runtime, its own messages leave as
// nanoapp messages with its app id, and it is listed among the nanoapps
// after the event loop's.
//
// One mutex serialises registration, interception and listing. The
// client's handler runs on the host-receive thread with that mutex held: it
// must not add or remove clients, and should only queue its work.
// SendToHost takes no lock of the interceptor. Registration errors (a
// client registered twice, a third client, removing another interceptor's
// client) stop the firmware.

#include <cstddef>
#include <cstdint>

#include "chre/platform/nanoapp_info.h"
#include "chre/platform/shared/host_protocol_chre.h"
#include "chre/util/dynamic_vector.h"
#include "pw_containers/vector.h"
#include "pw_sync/mutex.h"

namespace chre {

class HostLinkInterceptor {
 public:
  static constexpr size_t kMaxClients = 2;

  class Client {
   public:
    using FreeCallback = void (*)(const void* message, size_t size);

    Client(const char* name, uint64_t appId, uint32_t version, uint32_t permissions);
    virtual ~Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // A host message for this client's app id (host-receive thread, the
    // interceptor's mutex held).
    virtual void HandleMessage(const void* message, uint32_t size, uint16_t hostEndpoint,
                               uint64_t appId, uint32_t messageType, bool isReliable,
                               uint32_t messageSequenceNumber) = 0;

    // Sends a nanoapp message with this client's identity; true when
    // written. `freeCallback`, when given, runs after the attempt whatever
    // its outcome.
    bool SendToHost(const void* message, uint32_t size, uint32_t messageType, uint16_t hostEndpoint,
                    uint32_t messagePermissions, FreeCallback freeCallback = nullptr);

    const chreNslNanoappInfo& info() const { return info_; }

   private:
    friend class HostLinkInterceptor;
    HostLinkInterceptor* interceptor_ = nullptr;
    chreNslNanoappInfo info_;
  };

  virtual ~HostLinkInterceptor() = default;

  void AddClient(Client& client);
  void RemoveClient(Client& client);

  // True when a client took the message.
  bool InterceptMessage(uint64_t appId, uint32_t messageType, uint16_t hostEndpoint,
                        const void* message, uint32_t size, bool isReliable,
                        uint32_t messageSequenceNumber);

  // The list builder and its entries while a nanoapp list is built.
  struct NanoappListContext {
    flatbuffers::FlatBufferBuilder* builder;
    DynamicVector<HostProtocolChre::NanoappListEntries>* entries;
  };
  // Adds one list entry per client (enabled, not system, no RPC services).
  // A null context does nothing.
  void PopulateNanoappListWithClients(void* context);

  size_t client_count();

 private:
  pw::sync::Mutex mutex_;
  pw::Vector<Client*, kMaxClients> clients_;
};

// The firmware's interceptor, created on first use; never null.
HostLinkInterceptor* GetOptionalInterceptor();

}  // namespace chre
