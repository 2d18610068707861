#pragma once

// The queue of flush requests: one request is sent to the sensor clients at a
// time; the nanoapps' acknowledgements strike off its sensor data types until
// none is left.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "health_service/global_lock.h"
#include "health_service/sensor_data_type.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

class FlushController {
 public:
  struct Request {
    int32_t id = 0;
    // The types still to be acknowledged; absent only in the "none" answer.
    std::optional<std::vector<SensorDataType>> data_types;
  };

  explicit FlushController(GlobalLock& lock) : lock_(lock) {}

  void AddRequest(int32_t id, std::vector<SensorDataType> types);
  // Moves the next queued request into the current one when the current one
  // is idle and answers it; otherwise answers the "none" request (a copy).
  Request GetNextRequest();
  // False when the acknowledgement does not strike off exactly as many
  // entries as it names (or the lock was not obtained).
  bool RemoveFlushedDataTypes(const std::vector<SensorDataType>& types);
  // The current request (a copy), taken under the lock.
  Request Current();
  void SetLastRequestTime(uint64_t time_ns);
  bool DumpDebugInfo(int fd, const char** args, uint32_t count) const;

 private:
  uint64_t last_request_time_ns_ = 0;
  GlobalLock& lock_;
  std::deque<Request> queue_;
  Request current_{0, std::vector<SensorDataType>{}};
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
