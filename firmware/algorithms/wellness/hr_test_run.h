// Runs generated seconds (hr_test_signals.h) through the one-second
// heart-rate pipeline, for the pipeline tests and the picture. With HR_TRACE
// set in the environment, prints each second's output and tracker state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hr_test_signals.h"
#include "wellness/hr_algo.h"

namespace hr_test {

struct Output {
  int bpm, confidence, source;
  uint8_t path, reason;
};

// One second's input record of the one-second step, for a wearer of 35
// with the given resting rate.
inline hr_input_t MakeInput(uint8_t mode, const uint32_t* ppg, uint32_t changed, const int16_t* x,
                            const int16_t* y, const int16_t* z, int16_t steps_10s,
                            uint8_t resting_hr = 60) {
  hr_input_t in{};
  in.mode = mode;
  in.ppg = ppg;
  in.changed = changed;
  in.x = x;
  in.y = y;
  in.z = z;
  in.steps_10s = steps_10s;
  in.resting_hr = resting_hr;
  in.age = 35;
  return in;
}

inline std::vector<Output> RunTrace(hr_state_t* s, const std::vector<Second>& trace, uint8_t mode) {
  std::vector<Output> out;
  for (const Second& sec : trace) {
    const hr_input_t in = MakeInput(mode, sec.ppg, sec.changed, sec.x, sec.y, sec.z, sec.steps_10s);
    const uint32_t r = hr_algo_process_samples_1Hz(s, &in, hralgo_get_config_constants());
    if (std::getenv("HR_TRACE")) {
      std::printf(
          "%3zu truth %5.1f bpm %3u conf %u src %u path %2u reason %2u obs %6.1f kf %6.1f "
          "gain %d ratio %d range %d td %d m %d v0 %d\n",
          out.size(), sec.truth_bpm, r & 0xFF, (r >> 8) & 0xFF, (r >> 16) & 0xFF, s->book.last_path,
          s->book.last_reason, s->kf.history[9] / 256.0, s->kf.x / 256.0, (int)s->norm.gain,
          s->book.ratio, (int)(s->pda.estimate), s->td_estimate, s->timedomain.matches,
          s->previous_raw[0]);
    }
    out.push_back({static_cast<int>(r & 0xFF), static_cast<int>((r >> 8) & 0xFF),
                   static_cast<int>((r >> 16) & 0xFF), s->book.last_path, s->book.last_reason});
  }
  return out;
}

}  // namespace hr_test
