#pragma once

// Statistics tables of this firmware: message queues ("mf_queue_stat"),
// the framework's heaps ("mem_stat") and the build ("build_stat").

#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_stat.h"

namespace vud {

// A row of "mf_queue_stat".
struct VekMfQueueStat {
  char queue_name[32];
  uint32_t depth;
  uint32_t max_depth;
  uint32_t total_count;
};
extern const VudStatRecDesc kVekMfQueueStatDesc;

// "mf_queue_stat": the totals of every message queue ("system"), then the
// first six queues of the message framework's queue list by position.
class VekMfStat {
 public:
  static constexpr int kQueueRows = 6;

  static VudErr Init();
  static void Deinit();
};

// "mem_stat": the "Main" and "Low Power" heap counters.
class VekVudMemStat {
 public:
  static VudErr Init();
  static void Deinit();
};

// A row of "build_stat".
struct VekVudBuildStat {
  char device_target_hw[16];
  char build_version[60];
};
extern const VudStatRecDesc kVekVudBuildStatDesc;

// "build_stat": one row naming the device, its hardware and the version.
class VekVudBuildInfo {
 public:
  static VudErr Init();
  static void Deinit();
};

}  // namespace vud
