#pragma once

// Statistics tables. A table is described by a static record descriptor;
// each row points at a live record owned by a framework component (or at a
// loader that builds the record on demand). Counters are updated lock-free
// with atomics by their owners and read with atomic loads.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_string.h"
#include "vud/vud_vector.h"

namespace vud {

enum VudMsgStatType : uint32_t {
  kVudStatTypeU32 = 1,
  kVudStatTypeI32 = 2,
  kVudStatTypeU64 = 3,
  kVudStatTypeI64 = 4,
  kVudStatTypeString = 5,
  kVudStatTypeHex32 = 6,
  kVudStatTypeHex64 = 7,
  kVudStatTypeTicks = 8,
  kVudStatTypeTimestamp = 9,
  kVudStatTypeFloat = 10,
};

// What resetting a table does to a column.
enum VudStatKind : uint32_t {
  kVudStatValue = 0,    // never reset
  kVudStatCounter = 1,  // reset to 0
  kVudStatMax = 2,      // reset to the type's lowest value
  kVudStatMin = 3,      // reset to the type's highest value
};

struct VudStatFieldDesc {
  uint32_t type;
  uint32_t size;
  uint32_t offset;
  const char* name;
  uint32_t kind;
};

struct VudStatRecDesc {
  const VudStatFieldDesc* fields;
  uint32_t field_count;
  uint32_t record_size;
};

// A column `member` of record type `Rec` named `name`.
#define VUD_STAT_FIELD(Rec, member, name, type, kind) \
  ::vud::VudStatFieldDesc { (type), sizeof(Rec::member), offsetof(Rec, member), (name), (kind) }

#define VUD_STAT_REC_DESC(Rec, fields) \
  ::vud::VudStatRecDesc { (fields), sizeof(fields) / sizeof((fields)[0]), sizeof(Rec) }

class VudStatTable;
class VudStatData;

class VudStatRow : public VudRefCounted {
 public:
  // Fills `out` (record-size bytes) with the row's values.
  using Loader = VudErr (*)(VudStatRow* row, void* ctx, void* out);

  // Copies every column of the live record: 32-bit columns with single
  // loads, 64-bit columns with atomic loads, strings byte by byte.
  static VudErr LoadAtomicData(VudStatRow* row, void* ctx, void* out);

  VudErr GetSnapshot(VudStatData* out);

  // Called with the row's loader context after a reset of its table has
  // cleared its counters (statistics lock held), for a row whose loader
  // derives counters from elsewhere.
  using Resetter = void (*)(void* ctx);
  void set_resetter(Resetter resetter) { resetter_ = resetter; }

  void* data() const { return data_; }
  // The table the row belongs to, or null once removed.
  VudStatTable* table() const { return table_; }
  VudStatRow* prev() const { return prev_; }
  VudStatRow* next() const { return next_; }

 private:
  friend class VudStatTable;
  VudStatRow(void* data, Loader loader, void* ctx) : loader_(loader), ctx_(ctx), data_(data) {}

  VudStatRow* prev_ = nullptr;
  VudStatRow* next_ = nullptr;
  VudStatTable* table_ = nullptr;
  Loader loader_;
  void* ctx_;
  void* data_;
  Resetter resetter_ = nullptr;
};

class VudStatTable : public VudRefCounted {
 public:
  ~VudStatTable() override;

  // Appends a row (rows keep their creation order); `out` may be null.
  VudErr AddRow(void* data, VudStatRow::Loader loader, void* ctx,
                refcount::reffed_ptr<VudStatRow>* out);
  VudErr AddRow(void* data, refcount::reffed_ptr<VudStatRow>* out);
  // Only for a row still in this table.
  void RemoveRow(VudStatRow* row);
  VudErr GetRow(int index, refcount::reffed_ptr<VudStatRow>* out);
  uint32_t GetRowCount();
  // Resets the counter, maximum and minimum columns of every row that
  // points at a live record; loader-built rows and values are kept.
  void ResetRows();

  const char* name() const { return name_; }
  const VudStatRecDesc* desc() const { return desc_; }

 private:
  friend class VudStatMgr;
  explicit VudStatTable(const VudStatRecDesc* desc) : desc_(desc) {}

  VudStatTable* prev_ = nullptr;
  VudStatTable* next_ = nullptr;
  bool in_list_ = false;
  char* name_ = nullptr;
  const VudStatRecDesc* desc_;
  VudStatRow* rows_ = nullptr;
};

// A copy of one row's record.
class VudStatData {
 public:
  VudStatData() = default;
  VudStatData(const VudStatData&) = delete;
  VudStatData& operator=(const VudStatData&) = delete;
  virtual ~VudStatData();

  VudErr CreateSnapshot(VudStatRow* row, VudStatRow::Loader loader, void* ctx);

  const VudStatRecDesc* desc() const { return desc_; }
  const uint8_t* buffer() const { return buffer_; }

 private:
  const VudStatRecDesc* desc_ = nullptr;
  uint8_t* buffer_ = nullptr;
};

class VudStatMgr {
 public:
  static VudErr Init();
  static void Deinit();
  static bool IsInitialized();

  // Tables are listed newest first; names are not checked for uniqueness.
  static VudErr AddTable(const char* name, const VudStatRecDesc* desc,
                         refcount::reffed_ptr<VudStatTable>* out);
  static void RemoveTable(VudStatTable* table);
  static VudErr FindTable(const char* name, refcount::reffed_ptr<VudStatTable>* out);
  // The table names, newest first.
  static VudErr ListTables(VudVector<VudString>* out);
  static VudErr ResetTable(const char* name);

  // The statistics server (defined with it, in the server library).
  static VudErr InitServer();
  static void DeinitServer();

  // The one lock of every table and row list.
  static void Lock();
  static void Unlock();
};

// Raises *v to `x`.
template <typename T>
void VudStatStoreMax(std::atomic<T>* v, T x) {
  T current = v->load(std::memory_order_relaxed);
  while (current < x && !v->compare_exchange_weak(current, x, std::memory_order_relaxed)) {
  }
}

}  // namespace vud
