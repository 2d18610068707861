#pragma once

// A statistics table that keeps the newest N rows: each new row takes the
// slot of the oldest one, which leaves the table first.

#include <cstdint>
#include <new>

#include "vud/vud_err.h"
#include "vud/vud_stat.h"

namespace vud {

template <typename Columns, uint32_t N>
class VudRotatingStatTable {
  static_assert(N > 0, "a rotating table keeps at least one row");

 public:
  VudRotatingStatTable() = default;
  VudRotatingStatTable(const VudRotatingStatTable&) = delete;
  VudRotatingStatTable& operator=(const VudRotatingStatTable&) = delete;
  ~VudRotatingStatTable() {
    for (refcount::reffed_ptr<VudStatRow>& row : rows_) {
      if (row && row->table() != nullptr) row->table()->RemoveRow(row.get());
      row.reset();
    }
    if (table_) VudStatMgr::RemoveTable(table_.get());
  }

  VudErr Init(const char* name, const VudStatRecDesc* desc) {
    return VudStatMgr::AddTable(name, desc, &table_);
  }

  // Starts a new row in the ring and returns its cleared record; null when
  // the table is missing or the row cannot be added.
  Columns* AddRow() {
    if (!table_) return nullptr;
    const uint32_t index = (empty_ || newest_ == N - 1) ? 0 : newest_ + 1;
    refcount::reffed_ptr<VudStatRow>& row = rows_[index];
    if (row) {
      if (row->table() != nullptr) row->table()->RemoveRow(row.get());
      row.reset();
    }
    records_[index].~Columns();
    new (&records_[index]) Columns{};
    if (table_->AddRow(&records_[index], &row) != kErrNone) return nullptr;
    newest_ = index;
    empty_ = false;
    return &records_[index];
  }

  VudStatTable* table() const { return table_.get(); }

 private:
  refcount::reffed_ptr<VudStatTable> table_;
  Columns records_[N] = {};
  refcount::reffed_ptr<VudStatRow> rows_[N];
  uint32_t newest_ = 0;
  bool empty_ = true;
};

}  // namespace vud
