// Fuzz target: arbitrary FIFO words from the chip into the sorter and the
// timestamping of every sensor. The first byte picks the running sensors
// (bits 0-2) and a rate change in the batch (bit 3); the next eight bytes
// give the interrupt time; the rest are 7-byte FIFO words (at most the read
// buffer's 257).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vek/sensors/imu/st/lsm6dsv256x/fifo.h"

namespace {

using namespace vek::sensors::imu;
using namespace vek::sensors::imu::st::lsm6dsv256x;

struct Harness {
  FifoBuffer buffer;
  FifoSampleTimestamping timestamping[kFifoSensorCount] = {
      FifoSampleTimestamping(0), FifoSampleTimestamping(1), FifoSampleTimestamping(2)};
  uint64_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  static Harness* harness = [] {
    auto* h = new Harness;
    for (auto& ts : h->timestamping) {
      ts.SetCallback(
          [h](uint64_t t, const RawSample& s) { h->sum += t + static_cast<uint16_t>(s.x); });
    }
    return h;
  }();
  const uint8_t active = data[0] & 0x07;
  const bool odr_change = (data[0] & 0x08) != 0;
  uint64_t interrupt_time = 0;
  std::memcpy(&interrupt_time, data + 1, sizeof(interrupt_time));
  interrupt_time &= (1ull << 62) - 1;
  const uint8_t* words = data + 9;
  size_t count = (size - 9) / kFifoWordSize;
  if (count > kRawBufferWords) count = kRawBufferWords;
  // The sorter reads the words where the driver's read put them.
  static uint8_t raw[kRawBufferWords * kFifoWordSize];
  std::memcpy(raw, words, count * kFifoWordSize);
  if (harness->buffer.Sort(raw, static_cast<uint16_t>(count)) != vud::kErrNone) return 0;
  const FifoFrame* frames = harness->buffer.frames();
  const uint16_t n = harness->buffer.frame_count();
  for (uint8_t type = 0; type < kFifoSensorCount; ++type) {
    if ((active & (1u << type)) == 0) continue;
    FifoSampleTimestamping& ts = harness->timestamping[type];
    ts.PrepareOnANewBatch();
    for (uint16_t i = 0; i < n; ++i) ts.CountSample(frames[i].mask, i);
    ts.SetOdrChange(odr_change ? interrupt_time / 2 + 1 : 0);
    if (!ts.HandleBatchWhileOdrUpdated(frames, n, interrupt_time)) {
      (void)ts.HandleBatchWhileOdrStable(frames, n, interrupt_time, interrupt_time + data[0]);
    }
  }
  return 0;
}
