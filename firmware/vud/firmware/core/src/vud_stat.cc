#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_stat.h"

#include <cstring>

#include "pw_log/log.h"
#include "vud/vud_mutex.h"

namespace vud {
namespace {

VudMutex* g_stat_mutex = nullptr;
VudStatTable* g_tables = nullptr;  // newest first

}  // namespace

// --- Manager ---

VudErr VudStatMgr::Init() {
  if (g_stat_mutex != nullptr) return kErrAlreadyExists;
  const VudErr err = VudMutex::Create(kVudHeapMain, &g_stat_mutex);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to create statistics mutex with error %d.", err);
    Deinit();
  }
  return err;
}

void VudStatMgr::Deinit() {
  // Unlist whatever is left; owners still holding a table keep it alive.
  while (g_tables != nullptr) RemoveTable(g_tables);
  VudMutex::Destroy(&g_stat_mutex);
}

bool VudStatMgr::IsInitialized() { return g_stat_mutex != nullptr; }

void VudStatMgr::Lock() {
  if (g_stat_mutex != nullptr) g_stat_mutex->lock();
}

void VudStatMgr::Unlock() {
  if (g_stat_mutex != nullptr) g_stat_mutex->unlock();
}

VudErr VudStatMgr::AddTable(const char* name, const VudStatRecDesc* desc,
                            refcount::reffed_ptr<VudStatTable>* out) {
  if (g_stat_mutex == nullptr) {
    PW_LOG_ERROR("Statistics are not initialized; cannot add table %s.", name);
    return kErrInvalidState;
  }
  refcount::reffed_ptr<VudStatTable> table =
      refcount::AdoptRef(new (kVudHeapMain) VudStatTable(desc));
  if (!table) {
    PW_LOG_ERROR("Failed to create VUD statistic table.");
    return kErrNoMem;
  }
  const size_t length = std::strlen(name);
  table->name_ = static_cast<char*>(VudAlloc(kVudHeapMain, static_cast<uint32_t>(length + 1)));
  if (table->name_ == nullptr) {
    PW_LOG_ERROR("Failed to allocate a statistic name string.");
    return kErrNoMem;
  }
  std::memcpy(table->name_, name, length + 1);

  Lock();
  table->AddRef();  // the list's reference
  table->next_ = g_tables;
  if (g_tables != nullptr) g_tables->prev_ = table.get();
  g_tables = table.get();
  table->in_list_ = true;
  Unlock();
  if (out != nullptr) *out = std::move(table);
  return kErrNone;
}

void VudStatMgr::RemoveTable(VudStatTable* table) {
  if (table == nullptr) return;
  Lock();
  const bool listed = table->in_list_;
  if (listed) {
    if (table->prev_ != nullptr) {
      table->prev_->next_ = table->next_;
    } else {
      g_tables = table->next_;
    }
    if (table->next_ != nullptr) table->next_->prev_ = table->prev_;
    table->prev_ = table->next_ = nullptr;
    table->in_list_ = false;
  }
  Unlock();
  if (listed) table->Unref();
}

VudErr VudStatMgr::FindTable(const char* name, refcount::reffed_ptr<VudStatTable>* out) {
  Lock();
  VudStatTable* found = nullptr;
  for (VudStatTable* t = g_tables; t != nullptr; t = t->next_) {
    if (std::strcmp(t->name_, name) == 0) {
      found = t;
      break;
    }
  }
  if (found != nullptr) out->reset(found, refcount::kAddRef);
  Unlock();
  return found != nullptr ? kErrNone : kErrNotFound;
}

VudErr VudStatMgr::ListTables(VudVector<VudString>* out) {
  Lock();
  uint32_t count = 0;
  for (VudStatTable* t = g_tables; t != nullptr; t = t->next_) ++count;
  VudErr err = out->resize(count);
  uint32_t i = 0;
  for (VudStatTable* t = g_tables; err == kErrNone && t != nullptr; t = t->next_) {
    err = (*out)[i++].assign(t->name_);
  }
  Unlock();
  return err;
}

VudErr VudStatMgr::ResetTable(const char* name) {
  Lock();
  VudStatTable* found = nullptr;
  for (VudStatTable* t = g_tables; t != nullptr; t = t->next_) {
    if (std::strcmp(t->name_, name) == 0) {
      found = t;
      break;
    }
  }
  if (found != nullptr) found->ResetRows();
  Unlock();
  return found != nullptr ? kErrNone : kErrNotFound;
}

// --- Tables ---

void VudStatTable::ResetRows() {
  VudStatMgr::Lock();
  for (VudStatRow* row = rows_; row != nullptr; row = row->next_) {
    if (row->data_ == nullptr) continue;
    uint8_t* rec = static_cast<uint8_t*>(row->data_);
    for (uint32_t i = 0; i < desc_->field_count; ++i) {
      const VudStatFieldDesc& f = desc_->fields[i];
      if (f.kind == kVudStatValue) continue;
      const bool is_max = f.kind == kVudStatMax;
      const bool is_min = f.kind == kVudStatMin;
      void* at = rec + f.offset;
      switch (f.type) {
        case kVudStatTypeU32:
        case kVudStatTypeHex32:
          reinterpret_cast<std::atomic<uint32_t>*>(at)->store(is_min ? 0xFFFFFFFFu : 0u);
          break;
        case kVudStatTypeI32:
          reinterpret_cast<std::atomic<int32_t>*>(at)->store(is_max   ? INT32_MIN
                                                             : is_min ? INT32_MAX
                                                                      : 0);
          break;
        case kVudStatTypeI64:
          reinterpret_cast<std::atomic<int64_t>*>(at)->store(is_max   ? INT64_MIN
                                                             : is_min ? INT64_MAX
                                                                      : 0);
          break;
        case kVudStatTypeFloat:
          reinterpret_cast<std::atomic<float>*>(at)->store(is_max   ? -__builtin_inff()
                                                           : is_min ? __builtin_inff()
                                                                    : 0.0f);
          break;
        case kVudStatTypeU64:
        case kVudStatTypeHex64:
        case kVudStatTypeTicks:
        case kVudStatTypeTimestamp:
          reinterpret_cast<std::atomic<uint64_t>*>(at)->store(is_min ? ~uint64_t{0} : 0u);
          break;
        default:
          break;  // strings are never reset
      }
    }
    if (row->resetter_ != nullptr) row->resetter_(row->ctx_);
  }
  VudStatMgr::Unlock();
}

VudStatTable::~VudStatTable() {
  VudStatMgr::Lock();
  while (rows_ != nullptr) {
    VudStatRow* row = rows_;
    rows_ = row->next_;
    row->prev_ = row->next_ = nullptr;
    row->table_ = nullptr;
    row->Unref();
  }
  VudStatMgr::Unlock();
  VudFree(name_);
}

VudErr VudStatTable::AddRow(void* data, VudStatRow::Loader loader, void* ctx,
                            refcount::reffed_ptr<VudStatRow>* out) {
  VudStatRow* row = new (kVudHeapMain) VudStatRow(data, loader, ctx);
  if (row == nullptr) {
    PW_LOG_ERROR("Failed to create VUD statistic row.");
    return kErrNoMem;
  }
  // The row's first reference belongs to the table.
  VudStatMgr::Lock();
  row->table_ = this;
  if (rows_ == nullptr) {
    rows_ = row;
  } else {
    VudStatRow* last = rows_;
    while (last->next_ != nullptr) last = last->next_;
    last->next_ = row;
    row->prev_ = last;
  }
  if (out != nullptr) out->reset(row, refcount::kAddRef);
  VudStatMgr::Unlock();
  return kErrNone;
}

VudErr VudStatTable::AddRow(void* data, refcount::reffed_ptr<VudStatRow>* out) {
  return AddRow(data, &VudStatRow::LoadAtomicData, nullptr, out);
}

void VudStatTable::RemoveRow(VudStatRow* row) {
  if (row == nullptr) return;
  VudStatMgr::Lock();
  if (row->table_ != this) {
    VudStatMgr::Unlock();
    return;
  }
  if (row->prev_ != nullptr) {
    row->prev_->next_ = row->next_;
  } else {
    rows_ = row->next_;
  }
  if (row->next_ != nullptr) row->next_->prev_ = row->prev_;
  row->prev_ = row->next_ = nullptr;
  row->table_ = nullptr;
  VudStatMgr::Unlock();
  row->Unref();
}

VudErr VudStatTable::GetRow(int index, refcount::reffed_ptr<VudStatRow>* out) {
  VudStatMgr::Lock();
  VudStatRow* row = rows_;
  for (int i = 0; row != nullptr && i < index; ++i) row = row->next_;
  if (index < 0) row = nullptr;
  if (row != nullptr) out->reset(row, refcount::kAddRef);
  VudStatMgr::Unlock();
  return row != nullptr ? kErrNone : kErrNotFound;
}

uint32_t VudStatTable::GetRowCount() {
  VudStatMgr::Lock();
  uint32_t count = 0;
  for (VudStatRow* row = rows_; row != nullptr; row = row->next_) ++count;
  VudStatMgr::Unlock();
  return count;
}

// --- Rows and snapshots ---

VudErr VudStatRow::LoadAtomicData(VudStatRow* row, void* ctx, void* out) {
  (void)ctx;
  VudStatMgr::Lock();
  const VudStatTable* table = row->table_;
  const VudStatRecDesc* desc = table != nullptr ? table->desc() : nullptr;
  VudStatMgr::Unlock();
  if (desc == nullptr || row->data_ == nullptr) return kErrNotFound;

  const auto* src = static_cast<const uint8_t*>(row->data_);
  auto* dst = static_cast<uint8_t*>(out);
  for (uint32_t i = 0; i < desc->field_count; ++i) {
    const VudStatFieldDesc& field = desc->fields[i];
    const uint8_t* from = src + field.offset;
    uint8_t* to = dst + field.offset;
    switch (field.type) {
      case kVudStatTypeU32:
      case kVudStatTypeI32:
      case kVudStatTypeHex32:
      case kVudStatTypeFloat: {
        const uint32_t v =
            __atomic_load_n(reinterpret_cast<const uint32_t*>(from), __ATOMIC_RELAXED);
        std::memcpy(to, &v, sizeof(v));
        break;
      }
      case kVudStatTypeString:
        std::memcpy(to, from, field.size);
        break;
      case kVudStatTypeU64:
      case kVudStatTypeI64:
      case kVudStatTypeHex64:
      case kVudStatTypeTicks:
      case kVudStatTypeTimestamp: {
        const uint64_t v =
            __atomic_load_n(reinterpret_cast<const uint64_t*>(from), __ATOMIC_RELAXED);
        std::memcpy(to, &v, sizeof(v));
        break;
      }
      default:
        PW_LOG_ERROR("Unsupported statistic value type %d.", static_cast<int>(field.type));
        return kErrNotSupported;
    }
  }
  return kErrNone;
}

VudErr VudStatRow::GetSnapshot(VudStatData* out) {
  return out->CreateSnapshot(this, loader_, ctx_);
}

VudStatData::~VudStatData() { VudFree(buffer_); }

VudErr VudStatData::CreateSnapshot(VudStatRow* row, VudStatRow::Loader loader, void* ctx) {
  VudFree(buffer_);
  buffer_ = nullptr;
  VudStatMgr::Lock();
  desc_ = row->table() != nullptr ? row->table()->desc() : nullptr;
  VudStatMgr::Unlock();
  if (desc_ == nullptr) return kErrNotFound;
  buffer_ = static_cast<uint8_t*>(VudAlloc(kVudHeapMain, desc_->record_size));
  if (buffer_ == nullptr) {
    PW_LOG_ERROR("Failed to allocate statistic data snapshot of size %zu.",
                 static_cast<size_t>(desc_->record_size));
    return kErrNoMem;
  }
  std::memset(buffer_, 0, desc_->record_size);
  return loader(row, ctx, buffer_);
}

}  // namespace vud
