// Keeps a single manager instance with a mutex-guarded list of text dump entries, each of which
// may hold a stat table and a row in it. Adding an entry hands it over to the manager, and
// removing it withdraws its row and table and deletes it. Init publishes the instance only after
// its mutex was created; Deinit deletes it, which empties the list before the mutex is destroyed.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_text_dump.h"

#include "pw_log/log.h"

namespace vud {
namespace {

VudTextDumpMgrInst* g_inst = nullptr;

}  // namespace

VudTextDumpMgrInst::~VudTextDumpMgrInst() {
  RemoveAllEntries();
  VudMutex::Destroy(&mutex_);
}

VudErr VudTextDumpMgrInst::Init() { return VudMutex::Create(kVudHeapMain, &mutex_); }

void VudTextDumpMgrInst::AddDumpEntry(VudTextDumpEntry* entry) {
  VudLockGuard guard(mutex_);
  entries_.Add(&entry->list_entry_);
}

// The caller holds mutex_. The row leaves its table before the table is removed, and the entry is
// deleted last, so `entry` is invalid afterwards.
void VudTextDumpMgrInst::RemoveDumpEntryLocked(VudTextDumpEntry* entry) {
  if (entry == nullptr) return;
  entries_.Remove(&entry->list_entry_);
  if (entry->row_ && entry->row_->table() != nullptr)
    entry->row_->table()->RemoveRow(entry->row_.get());
  entry->row_.reset();
  if (entry->table_) VudStatMgr::RemoveTable(entry->table_.get());
  entry->table_.reset();
  delete entry;
}

void VudTextDumpMgrInst::RemoveAllEntries() {
  if (mutex_ == nullptr) return;
  VudLockGuard guard(mutex_);
  while (!entries_.empty()) {
    RemoveDumpEntryLocked(static_cast<VudTextDumpEntry*>(entries_.head()->owner()));
  }
}

VudErr VudTextDumpMgr::Init() {
  if (g_inst != nullptr) return kErrAlreadyExists;
  VudTextDumpMgrInst* inst = new (kVudHeapMain) VudTextDumpMgrInst();
  if (inst == nullptr) {
    PW_LOG_ERROR("Failed to create VUD text dump manager instance.");
    return kErrNoMem;
  }
  const VudErr err = inst->Init();
  if (err != kErrNone) {
    delete inst;
    return err;
  }
  g_inst = inst;
  return kErrNone;
}

void VudTextDumpMgr::Deinit() {
  delete g_inst;
  g_inst = nullptr;
}

VudTextDumpMgrInst* VudTextDumpMgr::Instance() { return g_inst; }

}  // namespace vud
