#pragma once

// Text dump entries, each published through a statistics table of its own.
// The manager holds the entries; this build creates, empties and removes it.

#include "vud/vud_err.h"
#include "vud/vud_list.h"
#include "vud/vud_mem.h"
#include "vud/vud_mutex.h"
#include "vud/vud_stat.h"

namespace vud {

class VudTextDumpEntry : public VudBase {
 public:
  VudTextDumpEntry() : list_entry_(this) {}
  VudTextDumpEntry(const VudTextDumpEntry&) = delete;
  VudTextDumpEntry& operator=(const VudTextDumpEntry&) = delete;
  virtual ~VudTextDumpEntry() = default;

  VudListEntry list_entry_;
  refcount::reffed_ptr<VudStatTable> table_;
  refcount::reffed_ptr<VudStatRow> row_;
};

class VudTextDumpMgrInst : public VudBase {
 public:
  VudTextDumpMgrInst() = default;
  VudTextDumpMgrInst(const VudTextDumpMgrInst&) = delete;
  VudTextDumpMgrInst& operator=(const VudTextDumpMgrInst&) = delete;
  ~VudTextDumpMgrInst();

  VudErr Init();
  // Adds an entry the manager then owns.
  void AddDumpEntry(VudTextDumpEntry* entry);
  // Unlinks the entry, removes its row and table and deletes it; null is
  // ignored. Caller holds the manager's mutex.
  void RemoveDumpEntryLocked(VudTextDumpEntry* entry);
  void RemoveAllEntries();

  VudMutex* mutex() const { return mutex_; }
  size_t entry_count() const { return entries_.size(); }

 private:
  VudList entries_;
  VudMutex* mutex_ = nullptr;
};

class VudTextDumpMgr {
 public:
  static VudErr Init();
  static void Deinit();
  // The manager, or null before Init.
  static VudTextDumpMgrInst* Instance();
};

}  // namespace vud
