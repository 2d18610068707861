#pragma once

// The demonstration nodes of vtgraph_demo, registered by type:
//
//   "source"  makes "frames" (init config) NV12 frames of "width" x "height"
//             from a graphic pool of the graph's allocator; frame n holds the
//             bytes (7 i + 13 n) mod 256 and carries their checksum ("crc").
//   "invert"  writes every frame's bytes inverted into a buffer of its own
//             pool and passes the checksum on.
//   "sink"    checks each frame against its checksum (inverting back),
//             completes at the end of the stream; with "hold" = "1" it keeps
//             every work it gets (announcing its "delay" upstream), and it
//             can hand one frame's descriptor to a peer (ShareFrame).
//
// Counters are process-wide so the program's main can report them.

#include <atomic>
#include <cstdint>

#include "ovtest/VTNode.h"

namespace ovtest::demo {

// Byte i of frame n as the source writes it.
inline uint8_t SourceByte(uint64_t frame, size_t i) {
  return static_cast<uint8_t>(i * 7 + frame * 13);
}

// FNV-1a over the bytes, inverted first when `inverted`.
uint64_t Checksum(const uint8_t* bytes, size_t size, bool inverted);

struct DemoCounters {
  std::atomic<int> produced{0};
  std::atomic<int> inverted{0};
  std::atomic<int> checked{0};
  std::atomic<int> mismatches{0};
  std::atomic<int> shared{0};
};
DemoCounters& Counters();

// The sink sends frame `frame` (its descriptor, the frame number and the
// byte count) over the connected Unix socket `socketFd`, and keeps that
// frame's work to the end, so its buffer is not filled again.
void ShareFrame(int socketFd, uint64_t frame);

// Nodes answer this on their own thread once everything posted before has
// been handled.
VTError Barrier(VTNode& node);

}  // namespace ovtest::demo
