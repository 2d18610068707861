#pragma once

// A carrier of engine offload messages over a connected stream socket (a
// socketpair between two processes or threads), standing in for the host
// bridge and the MCU render session of the device.
//
// Each message travels as a frame: u32 header length, u32 payload length
// (little-endian), then the header buffer and the payload buffer, written
// together with one gathered write. The receiver reads the two buffers
// apart again and hands them to the engine's offload message callback; a
// payload that the parsed header names a memory kind for (a CACHE BUFFER) is
// allocated from the engine with that kind, and stays the engine's when the
// callback keeps it.
//
// Attach() binds an engine to a socket and installs the process's offload
// host hooks (one table for every attached engine; each hook finds its
// engine's socket). Send and Pump may run on different threads; one thread
// pumps a given engine.

#include <cstdint>
#include <vector>

#include "glue/glue_types.h"

namespace pruli::offload_carrier {

enum : uint32_t {
  kFrameHeadSize = 8,
  // Larger frames are refused: the reader would otherwise allocate whatever
  // a corrupt length names.
  kMaxFrameHeader = 4096,
  kMaxFramePayload = 16u << 20,
};

struct EngineOptions {
  // What the host reports to the engine's offload state machine.
  bool capable = true;
  uint32_t peer_version = 0x00150014;
};

// Binds the engine to the socket (the carrier does not own the socket).
void Attach(gluecontext* ctx, int fd, const EngineOptions& options = {});
void Detach(gluecontext* ctx);

// Writes one frame: 0 on success, else the errno.
int SendFrame(int fd, const uint8_t* header, uint32_t header_length, const uint8_t* payload,
              uint32_t payload_length);
// Reads one frame: 1 with a frame, 0 at the end of the stream, -1 on an
// error or a frame over the limits.
int ReceiveFrame(int fd, std::vector<uint8_t>& header, std::vector<uint8_t>& payload);

// Hands one message to the engine's offload message callback, the payload
// in the engine's memory when the header names a memory kind for it: 1
// delivered (or dropped by an engine without a link), -1 when the engine
// had no memory for the payload.
int Deliver(gluecontext* ctx, const std::vector<uint8_t>& header, std::vector<uint8_t>& payload);

// Reads one frame from the engine's socket and delivers it: 1 delivered, 0
// at the end of the stream, -1 on an error.
int Pump(gluecontext* ctx);

}  // namespace pruli::offload_carrier
