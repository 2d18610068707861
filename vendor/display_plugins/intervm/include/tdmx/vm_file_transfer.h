#pragma once

// libvmfiletransfer: calibration files moved between this virtual machine
// and the file server of another one (service 5016, version 1, instance 1).
// Commands and answers travel as OVRTR datagrams; file contents travel in a
// shared buffer from the composer's tdmx::BufferAllocator, which both
// machines map.
//
// SetParameter: kVMFileTransferParamRetrieve (VMFileTransferRetrieveInput)
// copies a server file into a local one, kVMFileTransferParamsStore
// (VMFileTransferStoreInput) stores a local file under its base name,
// kVMFileTransferParamDelete (VMFileTransferDeleteInput) deletes on the
// server. ProcessOps kVMFileTransferOpsQueryFile: VmFile in,
// VMFileTransferQueryOutput (the size) out. Init waits for the server and
// every command for its answer at most the wait time-out (2 s unless the
// process sets another): -1 when no server appeared, -5 when no answer came.

#include <cstdint>
#include <memory>
#include <string>

#include "tdmx/buffer_allocator.h"
#include "tdmx/generic_intf.h"
#include "tdmx/generic_payload.h"
#include "tdmx/ipc_server.h"

namespace tdmx {

enum VMFileTransferParams : uint32_t {
  VMFileTransferParamRetrieve = 1,
  VMFileTransferParamsStore = 2,
  VMFileTransferParamDelete = 4,
};
enum VMFileTransferOps : uint32_t {
  VMFileTransferOpsQueryFile = 0,
};

inline constexpr uint32_t kVmFileServerService = 5016;

// The composer's records. Their strings are std::string, so their sizes (the
// payloads' type tags) are this build's: 12, 16 and 28 bytes with the
// device's 32-bit string.
struct VmFile {
  std::string name;
};
struct VMFileTransferQueryOutput {
  uint32_t file_size;
};
struct VMFileTransferStoreInput {
  std::string local_path;
  uint8_t server_bytes[2];
};
struct VMFileTransferRetrieveInput {
  std::string server_name;
  std::string local_path;
  uint8_t unused[4];
};
struct VMFileTransferDeleteInput {
  uint32_t words[2];
  uint8_t bytes[2];
  uint8_t unused[6];
};

using VmFileTransferIntf = GenericIntf<VMFileTransferParams, VMFileTransferOps, GenericPayload>;

class VmFileTransferClientFactIntf {
 public:
  virtual ~VmFileTransferClientFactIntf() = default;
  // Service 5016, version 1, instance 1 and an allocator give a client;
  // anything else an empty pointer.
  virtual std::shared_ptr<VmFileTransferIntf> CreateVmFileTransferClient(
      IpcServer server, BufferAllocator* allocator) = 0;
};

}  // namespace tdmx

extern "C" tdmx::VmFileTransferClientFactIntf* GetVmFileTransferClientFactIntf();
