#pragma once

// A stand-in of the trajectory processor until the real one lands: its
// output is the last raw fix moved by a scripted offset (a known
// "smoothing"); calls are counted.

#include "workout_algos/interfaces/trajectory_processor.h"

namespace fitness::doubles {

class TrajectoryProcessorDouble : public morvel::sensors::trajectory::TrajectoryProcessor {
 public:
  void Reset() override { ++resets; }
  void OnGnss(int64_t, uint64_t fix_time_ms, int32_t latitude_e7, int32_t longitude_e7, float,
              float, int32_t) override {
    ++fixes;
    output_ = {fix_time_ms, latitude_e7 + latitude_offset_e7, longitude_e7};
  }
  morvel::sensors::trajectory::Position Output() const override { return output_; }

  int32_t latitude_offset_e7 = 0;
  size_t resets = 0;
  size_t fixes = 0;

 private:
  morvel::sensors::trajectory::Position output_{};
};

}  // namespace fitness::doubles
