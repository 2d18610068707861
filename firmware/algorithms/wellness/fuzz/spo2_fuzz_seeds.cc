// Seeds of spo2_fuzz, written as operation streams of generated seconds:
//   spo2_fuzz_seeds <corpus-dir>
// (firmware/algorithms/wellness/fuzz/spo2_corpus).

#include <cmath>
#include <vector>

#include "fuzz_testing/seed_writer.h"
#include "spo2_ops.h"

namespace {

using namespace spo2_fuzz;
using vek::fuzz::Seed;

// `seconds` seconds of channel 0 at 25 Hz: red / infrared / third PPG at a
// fixed ratio, the accelerometer 5 ms after each PPG sample, still or
// moving.
Seed Session(int seconds, bool moving, bool driver_change) {
  Seed s = {kStart};
  const double dc[3] = {13000.0, 15000.0, 14000.0}, amp[3] = {312.0, 600.0, 448.0};
  for (int sec = 0; sec < seconds; ++sec) {
    s.insert(s.end(),
             {kBatch, 0, static_cast<uint8_t>(driver_change && sec == seconds / 2), 25, 25});
    for (int i = 0; i < 25; ++i) {
      const double t = sec + i / 25.0;
      s.push_back(static_cast<uint8_t>(sec == 0 && i == 0 ? 5 : 40));
      s.push_back(static_cast<uint8_t>(moving ? static_cast<int8_t>(40 * std::sin(18.0 * t)) : 0));
      s.push_back(0);
      s.push_back(32);
    }
    for (int i = 0; i < 25; ++i) {
      const double t = sec + i / 25.0;
      s.push_back(static_cast<uint8_t>(sec == 0 && i == 0 ? 0 : 40));
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = static_cast<uint32_t>(dc[c] - amp[c] * std::sin(2 * M_PI * t));
        s.push_back(static_cast<uint8_t>(v >> 8));
        s.push_back(static_cast<uint8_t>(v));
      }
    }
  }
  s.push_back(kStop);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 1;
  writer.Add("still", Session(130, false, false));
  writer.Add("moving", Session(70, true, false));
  writer.Add("driver", Session(70, false, true));
  writer.Add("refused", {kStart, kBatch, 2, 0, 1,      1, 10, 0,  0, 0,       10, 0,  0,
                         0,      0,      0, 0, kBatch, 0, 0,  26, 0, kConfig, 64, 36, kStop});
  return writer.Finish();
}
