#pragma once

// The other virtual machine's calibration file server (service 5016,
// version 1, instance 1) as the display composer's file-transfer client
// meets it. Commands (little-endian u32 header: client id, command id, size,
// status 0) and the answers are those of the client's wire format: query
// (2, 272 bytes) answers 20 bytes with the file's size; retrieve (0, 288)
// fills the client's shared buffer with the file; store (1, 296) writes the
// buffer's first file-size bytes into the file; delete (3, 32) removes every
// stored file. Files sit in "/data/vendor/vmfileserver/" under the path
// root. A status of 0 means done; otherwise an errno value.
//
// The shared buffer is named by its 64-bit memory handle: in this stand-in
// the owner's process id in the high word and its descriptor in the low word
// (composer::SharedMemoryAllocator). The server maps it through
// /proc/<pid>/fd/<fd> and checks its real size against the sizes given.
// Names with "/", "\\" or "..", empty or unterminated names are refused.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovrtr {

inline constexpr uint32_t kFileServerService = 5016;
inline constexpr char kFileServerFolder[] = "/data/vendor/vmfileserver/";
inline constexpr char kFileServerIncoming[] = "/data/vendor/vmfileserver.incoming/";

// One command in, its answer out (empty when the datagram is not a command
// of the file-transfer client: no answer is sent).
std::vector<uint8_t> HandleFileCommand(const uint8_t* command, size_t len);

}  // namespace ovrtr
