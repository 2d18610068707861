#pragma once

// The low-latency clients of the activity recognition nanoapp: nanoapps
// register with event 0x8000 and unregister with 0x8001 (no data); a
// stopped nanoapp is unregistered. At most kMaxClients; a registration past
// that is refused with a log. On the owner's event thread.

#include <cstdint>

#include "chre/util/fixed_size_vector.h"

namespace chre::activity_wear {

class ClientManager {
 public:
  static constexpr size_t kMaxClients = 8;

  void HandleEvent(uint32_t sender, uint16_t type, const void* data);
  bool RegisterLowLatencyClient(uint32_t instance);
  bool UnregisterLowLatencyClient(uint32_t instance);

  const ::chre::FixedSizeVector<uint32_t, kMaxClients>& clients() const { return clients_; }

 private:
  ::chre::FixedSizeVector<uint32_t, kMaxClients> clients_;
};

}  // namespace chre::activity_wear
