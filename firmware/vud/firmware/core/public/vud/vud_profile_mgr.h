#pragma once

// Base of the profiling manager: owns the "profile_stat" table, one row per
// profiling target, and leaves the platform's part to the derived manager.

#include <atomic>
#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_stat.h"

namespace vud {

// A row of "profile_stat".
struct VudProfileStat {
  char name[32];
  std::atomic<uint64_t> op_count;
};
extern const VudStatRecDesc kVudProfileStatDesc;

class VudProfileMgrInstBase {
 public:
  VudProfileMgrInstBase() = default;
  VudProfileMgrInstBase(const VudProfileMgrInstBase&) = delete;
  VudProfileMgrInstBase& operator=(const VudProfileMgrInstBase&) = delete;
  virtual ~VudProfileMgrInstBase();

  // Creates "profile_stat", then runs the platform's initialisation; a
  // failure removes the table again.
  VudErr Init();
  void Deinit();

  VudStatTable* table() const { return table_.get(); }

 protected:
  virtual VudErr PlatformInit() { return kErrNone; }

 private:
  refcount::reffed_ptr<VudStatTable> table_;
};

// The framework's profiling manager: the platform's derived manager when the
// board supplies one, else the base (the table without targets).
class VudProfileMgr {
 public:
  static VudErr Init(VudProfileMgrInstBase* platform = nullptr);
  static void Deinit();
  // Null before Init.
  static VudProfileMgrInstBase* Instance();
};

}  // namespace vud
