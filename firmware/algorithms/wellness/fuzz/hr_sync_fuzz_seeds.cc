// Seeds of hr_sync_fuzz, written as operation streams of generated seconds:
//   hr_sync_fuzz_seeds <corpus-dir>
// (firmware/algorithms/wellness/fuzz/hr_corpus).

#include <vector>

#include "../hr_test_signals.h"
#include "fuzz_testing/seed_writer.h"
#include "hr_sync_ops.h"

namespace {

using namespace hr_sync_fuzz;
using vek::fuzz::Seed;

// Each second: five PPG batches of 5 samples on time, each preceded by 20
// accelerometer samples, and a read.
Seed Stream(const std::vector<hr_test::Second>& trace, uint8_t mode, bool with_changes) {
  // Sets the mode and announces one batch of 5 samples with no skew. As it has no accelerometer
  // counterpart, the harness's PPG clock stays 200 ms ahead through the whole stream.
  Seed s = {kMode, mode, kPpg, 5, 128, 0x1F, 0};
  for (int k = 0; k < 5; ++k) s.insert(s.end(), {0x10, 0x00});
  for (const auto& sec : trace) {
    for (int part = 0; part < 5; ++part) {
      s.insert(s.end(), {kAccel, 20, 1});
      for (int k = 0; k < 20; ++k) {
        // Each 25 Hz trace value is repeated four times to make 100 Hz: part 2 takes values 10 to
        // 14.
        const int i = part * 5 + k / 4;
        s.push_back(static_cast<uint8_t>(static_cast<int8_t>(sec.x[i] / 128)));
        s.push_back(static_cast<uint8_t>(static_cast<int8_t>(sec.y[i] / 128)));
        // Without the limit, 16384 / 128 = 128 would turn into -128 as a signed byte.
        s.push_back(
            static_cast<uint8_t>(static_cast<int8_t>(sec.z[i] / 128 > 127 ? 127 : sec.z[i] / 128)));
      }
      s.insert(s.end(),
               {kPpg, 5, 128, 0x1F, static_cast<uint8_t>(with_changes && part == 2 ? 1 : 0)});
      for (int k = 0; k < 5; ++k) {
        const uint32_t raw = sec.raw[part * 5 + k];
        // Inverts the harness's scaling: 616000 gives 2000, which is read back as 600000 + 2000 *
        // 8. Values below the base become 0 instead of wrapping.
        const uint32_t v = raw > kPpgBase ? (raw - kPpgBase) / 8 : 0;
        s.push_back(static_cast<uint8_t>(v >> 8));
        s.push_back(static_cast<uint8_t>(v));
      }
    }
    // One read per second lets the pipeline keep up with the windows.
    s.push_back(kRead);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 1;
  hr_test::TraceOptions rest;
  rest.cardiac_counts = 2000;
  writer.Add("rest", Stream(hr_test::MakeTrace(20, rest), 0, false));
  hr_test::TraceOptions run;
  run.bpm = [](double) { return 150.0; };
  run.cadence_spm = 170;
  run.artefact_counts = 3000;
  writer.Add("run", Stream(hr_test::MakeTrace(20, run), 1, false));
  // Mode 2 with a change flagged on channel 0 in the third batch of each of the 12 seconds.
  writer.Add("settings", Stream(hr_test::MakeTrace(12, rest), 2, true));
  writer.Add("overflow", {kPpg, 5,    128, 1,    0,  0,   0,      0,      0,    0,  0,    0,
                          0,    0,    0,   kPpg, 25, 128, 1,      0,      kPpg, 25, 128,  1,
                          0,    kPpg, 25,  128,  1,  0,   kReset, kAccel, 30,   0,  kRead});
  return writer.Finish();
}
