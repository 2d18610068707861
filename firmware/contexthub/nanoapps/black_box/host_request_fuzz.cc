// Host requests to the black box and the gaze watcher, with sensor readings
// and timer expiries between them. The input is a sequence of records:
//   u8 kind, u8 message type, u8 length, `length` bytes
// kind 0: black-box host message; 1: gaze host message; 2: black-box
// reading (the bytes' first 4 give the sensor index and time step);
// 3: gaze reading, timer or host wake-up.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "black_box/black_box.h"
#include "gaze/gaze.h"

namespace {

namespace bb = vek::nanoapps::black_box;
namespace gz = vek::nanoapps::gaze;

class FuzzHost final : public bb::Host, public gz::Environment {
 public:
  bool Send(uint32_t, uint16_t, void* data, size_t) override {
    Free(data);
    return true;
  }
  void* Allocate(size_t size) override { return std::malloc(size); }
  void Free(void* data) override { std::free(data); }
  bool SensorOn() override { return true; }
  void SensorOff() override {}
  uint32_t SetTimer(uint64_t, uint32_t) override { return ++timers; }
  void CancelTimer(uint32_t) override {}
  bool HostAwake() override { return (timers & 1) != 0; }
  bool Send(uint16_t, void* data, size_t size) override {
    if (size > gz::kResponseBufferSize) std::abort();
    Free(data);
    return true;
  }
  uint32_t timers = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHost host;
  auto recorder = std::make_unique<bb::Recorder>(host);
  gz::Watcher watcher(host);
  uint64_t time_ns = 0;
  size_t at = 0;
  while (size - at >= 3) {
    const uint8_t kind = data[at];
    const uint8_t type = data[at + 1];
    size_t length = data[at + 2];
    at += 3;
    if (length > size - at) length = size - at;
    const uint8_t* payload = data + at;
    at += length;
    switch (kind % 4) {
      case 0:
        recorder->HandleHostMessage(type, 7, payload, length);
        break;
      case 1:
        watcher.HandleHostMessage(7, payload, length);
        break;
      case 2: {
        const bb::SensorConfig& sensor = bb::kSensors[type % bb::kSensorCount];
        time_ns += (length > 0 ? payload[0] : 1) * 1'000'000ull;
        const float values[3] = {1, 2, 3};
        for (int i = 0; i < 1 + type / 16; ++i) {
          time_ns += 10'000'000;
          if (sensor.entry_size == 16) {
            recorder->AddThreeAxis(sensor.sensor_type, time_ns, values);
          } else {
            recorder->AddFloat(sensor.sensor_type, time_ns, values[0]);
          }
        }
        break;
      }
      default:
        if (type % 3 == 0) watcher.HandleGazeReading(length > 0 && payload[0] ? 1.0f : 0.5f);
        if (type % 3 == 1) watcher.HandleTimer(watcher.request_id());
        if (type % 3 == 2) watcher.HandleHostAwake();
        break;
    }
  }
  return 0;
}
