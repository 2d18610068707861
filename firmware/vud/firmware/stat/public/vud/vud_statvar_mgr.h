#pragma once

// The firmware's statistics variables as the statistics table
// "statvar_stat": one row per variable, in dictionary order, with its name
// and its value as text.

#include "vud/vud_err.h"
#include "vud/vud_stat.h"

namespace vud {

struct VudStatVarRecord {
  char name[32];
  char value[32];
};

extern const VudStatRecDesc kVudStatVarDesc;

class VudStatVarMgr {
 public:
  // Lazily computed variables are refreshed at most this often by reads.
  static constexpr uint64_t kLazyRefreshNs = 500000000;

  static VudErr Init();
  static void Deinit();
};

}  // namespace vud
