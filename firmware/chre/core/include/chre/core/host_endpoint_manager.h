#pragma once

// The host endpoints the host announced as connected. The announcements
// arrive on the host-receive thread and are only posted from there; the
// list itself is read and written on the first event loop, without a lock.

#include <cstdint>

#include "chre/core/nanoapp.h"
#include "chre/host_endpoint.h"
#include "chre/util/dynamic_vector.h"
#include "chre/util/unique_ptr.h"

namespace chre {

class HostEndpointManager : public NonCopyable {
 public:
  // Host-receive thread: post the change to the event loop.
  void postHostEndpointConnected(const chreHostEndpointInfo& info);
  void postHostEndpointDisconnected(uint16_t hostEndpointId);

  // Event loop thread.
  bool getHostEndpointInfo(uint16_t hostEndpointId, chreHostEndpointInfo* info) const;
  bool isHostEndpointConnected(uint16_t hostEndpointId, size_t* index) const;
  size_t getConnectedCount() const { return mHostEndpoints.size(); }

  // A nanoapp's notification registration for one endpoint (its loop).
  static bool configureHostEndpointNotifications(Nanoapp& nanoapp, uint16_t hostEndpointId,
                                                 bool enable);

 private:
  static void onConnectedCallback(uint16_t type, void* data, void* extraData);
  static void onDisconnectedCallback(uint16_t type, void* data, void* extraData);

  void onHostEndpointConnected(UniquePtr<chreHostEndpointInfo> info);
  void onHostEndpointDisconnected(uint16_t hostEndpointId);

  DynamicVector<UniquePtr<chreHostEndpointInfo>> mHostEndpoints;
};

}  // namespace chre
