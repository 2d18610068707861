#pragma once

// The server in the other virtual machine that an inter-VM client talks
// to, as the composer describes it to a client factory.

#include <cstdint>

namespace tdmx {

// The composer's server-death notifier: called once when the server goes,
// with a pointer to the client's number (0 file transfer, 1 IPC client).
class IpcServerNotify {
 public:
  virtual void NotifyServerDeath(int* client) = 0;

 protected:
  ~IpcServerNotify() = default;
};

struct IpcServer {
  uint32_t service_id = 0;
  uint32_t version = 0;               // passed to the lookup as 16 bits
  uint32_t instance = 0;              // passed to the lookup as 16 bits
  IpcServerNotify* notify = nullptr;  // may be null
};

}  // namespace tdmx
