// Fuzz target: arbitrary ICM45686 FIFO frames into the frame timing and
// the sample handlers. The first byte picks the running sensors (bits 0-1)
// and where a second batch starts (bits 2-7, in frames); the next eight
// bytes give the first interrupt time; the rest are 16-byte frames (at most
// two reads of 128). The second batch comes 40 ms after the first.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vek/sensors/imu/tdk/fifo.h"

namespace {

using namespace vek::sensors::imu;
using namespace vek::sensors::imu::tdk;

uint64_t g_sum = 0;

void Batch(FifoBatchTimestamp& ts, FifoSampleHandler* handlers, uint8_t active,
           const FifoFrame* frames, uint16_t count, uint64_t interrupt_time) {
  if (count == 0) return;
  ts.PrepareNewBatch(frames, count, interrupt_time);
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t t = ts.GetTimestamp(i);
    for (uint8_t type = 0; type < kTdkFifoSensorCount; ++type) {
      if ((active & (1u << type)) != 0) handlers[type].HandleFrame(frames[i], t);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  static FifoFrame frames[2 * kMaxFifoFrames];
  const uint8_t active = data[0] & 0x03;
  uint64_t interrupt_time = 0;
  std::memcpy(&interrupt_time, data + 1, sizeof(interrupt_time));
  interrupt_time &= (1ull << 62) - 1;
  size_t count = (size - 9) / kFrameSize;
  if (count > 2 * kMaxFifoFrames) count = 2 * kMaxFifoFrames;
  std::memcpy(frames, data + 9, count * kFrameSize);
  size_t first = data[0] >> 2;
  if (first == 0 || first > count) first = count;
  if (first > kMaxFifoFrames) first = kMaxFifoFrames;
  size_t second = count - first;
  if (second > kMaxFifoFrames) second = kMaxFifoFrames;

  FifoBatchTimestamp ts;
  FifoSampleHandler handlers[kTdkFifoSensorCount] = {FifoSampleHandler(0x02, 0),
                                                     FifoSampleHandler(0x01, 1)};
  for (auto& h : handlers) {
    h.SetSampleCallback(
        [](uint64_t t, const RawSample& s) { g_sum += t + static_cast<uint16_t>(s.x); });
    h.SetOdrCallback([] { ++g_sum; });
  }
  Batch(ts, handlers, active, frames, static_cast<uint16_t>(first), interrupt_time);
  Batch(ts, handlers, active, frames + first, static_cast<uint16_t>(second),
        interrupt_time + kFifoLatencyNs);
  return 0;
}
