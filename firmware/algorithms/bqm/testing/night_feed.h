#ifndef BQM_TESTING_NIGHT_FEED_H_
#define BQM_TESTING_NIGHT_FEED_H_

// Feeding the generated night into the breathing-quality algorithm, one
// 25 Hz sample at a time, with a model double that the night's script
// answers.

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "generated_night.h"

namespace bqm_night {

// Takes the windows' requests (and the size of each input); FeedSample
// answers them with the night's script.
template <typename Inference>
class ScriptedNightModel final : public Inference {
 public:
  ScriptedNightModel() : Inference(3) {}
  bool RequestInference(std::span<const uint8_t> input, const void* cookie) override {
    input_sizes.push_back(input.size());
    pending.push_back(cookie);
    return true;
  }
  std::vector<const void*> pending;
  std::vector<size_t> input_sizes;
};

// The controller's LED current once a second, the accelerometer and PPG
// samples at `t`, then the script's answer to every window asked so far.
template <typename Algorithm, typename Model>
void FeedSample(Algorithm& algorithm, Model& model, uint64_t t) {
  if (t % kSecond == 0) {
    const float led = Led(t);
    algorithm.AddPpgControllerData({t, led, led, led}).IgnoreError();
  }
  const Accel a = AccelAt(t);
  algorithm.AddAccelerometerSample({t, a.x, a.y, a.z}).IgnoreError();
  const Ppg p = PpgAt(t);
  algorithm.AddPpgSample({t, p.c[0], p.c[1], p.c[2]}).IgnoreError();
  for (const void* cookie : model.pending) {
    uint64_t window_end;
    std::memcpy(&window_end, cookie, sizeof(window_end));
    const uint8_t byte = ScriptedByte(window_end);
    algorithm.OnInferenceResult({&byte, 1}, cookie, true).IgnoreError();
  }
  model.pending.clear();
}

}  // namespace bqm_night

#endif  // BQM_TESTING_NIGHT_FEED_H_
