#pragma once

// The trajectory processor as the trajectory nanoapp drives it: raw fixes
// in, the smoothed position read after each. On the nanoapp's thread.

#include <cstdint>

namespace morvel::sensors::trajectory {

struct Position {
  uint64_t time_ms;
  int32_t latitude_e7;
  int32_t longitude_e7;
};

class TrajectoryProcessor {
 public:
  virtual ~TrajectoryProcessor() = default;
  virtual void Reset() = 0;
  virtual void OnGnss(int64_t now_ns, uint64_t fix_time_ms, int32_t latitude_e7,
                      int32_t longitude_e7, float speed, float bearing, int32_t accuracy_m) = 0;
  virtual Position Output() const = 0;
};

}  // namespace morvel::sensors::trajectory
