#pragma once

// libvmipcclient: a command channel to a server in another virtual machine.
// ProcessOps 0 sends the command the input payload holds (any record of at
// least 16 bytes that begins with the common header: client id, command id,
// size of the whole message, status; element size times count equal to
// that size) and copies the whole answer into the output payload, whose
// size field the caller pre-fills with the answer's expected size. Init
// waits for the server and each command for its answer at most the wait
// time-out (2 s unless the process sets another): -1 and -5 then.

#include <cstdint>
#include <memory>

#include "tdmx/generic_intf.h"
#include "tdmx/generic_payload.h"
#include "tdmx/ipc_server.h"

namespace tdmx {

enum VmIpcClientParams : uint32_t {};
enum VmIpcClientOps : uint32_t {
  VmIpcClientOpsSendCommand = 0,
};

using VmIpcClientIntf = GenericIntf<VmIpcClientParams, VmIpcClientOps, GenericPayload>;

class VmIpcClientUvmFactIntf {
 public:
  virtual ~VmIpcClientUvmFactIntf() = default;
  // Any description gives a client.
  virtual std::shared_ptr<VmIpcClientIntf> CreateVmIpcClientIntf(IpcServer server) = 0;
};

}  // namespace tdmx

extern "C" tdmx::VmIpcClientUvmFactIntf* GetVmIpcClientFactIntf();
