// A single-channel noise suppressor assembled from the shared blocks, for
// measuring what they reach together: analysis (256-point frames, 160 new
// samples), band noise floor, band gains, start-up gain ceiling, comfort
// noise and synthesis. Test tool only: it allocates its states on the heap.
#ifndef VX_TEST_SUPPRESSOR_H
#define VX_TEST_SUPPRESSOR_H

#include <cstdint>
#include <vector>

namespace vx::kit {

struct SuppressorTuning {
  int16_t bands = 24;
  int16_t corner_hz = 700;
  int16_t min_gain = 4915;       // Q15, per band
  int16_t oversubtract_exp = 2;  // the band weights times 2^this
  int16_t comfort_level = 8000;  // Q15
  int16_t comfort_shift = 0;
  bool comfort = true;
};

class TestSuppressor {
 public:
  explicit TestSuppressor(const SuppressorTuning& t = SuppressorTuning());
  ~TestSuppressor();
  TestSuppressor(const TestSuppressor&) = delete;
  TestSuppressor& operator=(const TestSuppressor&) = delete;

  // Processes whole 160-sample frames of 16 kHz audio; the output is the
  // input delayed by the framing's 80 samples.
  std::vector<int16_t> Process(const std::vector<int16_t>& in);
  static constexpr int32_t kDelay = 80;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vx::kit

#endif  // VX_TEST_SUPPRESSOR_H
