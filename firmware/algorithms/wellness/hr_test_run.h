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

inline std::vector<Output> RunTrace(hr_state_t* s, const std::vector<Second>& trace, uint8_t mode) {
  std::vector<Output> out;
  for (const Second& sec : trace) {
    hr_input_t in{};
    in.mode = mode;
    in.ppg = sec.ppg;
    in.changed = sec.changed;
    in.x = sec.x;
    in.y = sec.y;
    in.z = sec.z;
    in.steps_10s = sec.steps_10s;
    in.resting_hr = 60;
    in.age = 35;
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
