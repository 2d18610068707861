// Publishes three statistics tables: message queues, heaps and build information. Each Init
// registers its table and adds the rows, and on a failure after that it calls its own Deinit so
// that no half-filled table stays behind. Queue rows are computed by a callback when they are
// read, heap rows refer to the shared heap counters, and the build row holds texts written once at
// Init. The table references live in globals, so each table exists once per program.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/platform/vud_vek_stat.h"

#include <cstdio>
#include <cstring>

#include "boot/build_info.h"
#include "vek/msgframework/queue.h"
#include "vud/vud_mem.h"
#include "vud/vud_mem_pool.h"

namespace vud {
namespace {

using refcount::reffed_ptr;
using vek::msgframework::QueueLList;

constexpr VudStatFieldDesc kMfQueueFields[] = {
    VUD_STAT_FIELD(VekMfQueueStat, queue_name, "queue_name", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(VekMfQueueStat, depth, "depth", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VekMfQueueStat, max_depth, "max_depth", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VekMfQueueStat, total_count, "total_count", kVudStatTypeU32, kVudStatValue),
};

constexpr VudStatFieldDesc kBuildFields[] = {
    VUD_STAT_FIELD(VekVudBuildStat, device_target_hw, "device_target_hw", kVudStatTypeString,
                   kVudStatValue),
    VUD_STAT_FIELD(VekVudBuildStat, build_version, "build_version", kVudStatTypeString,
                   kVudStatValue),
};

reffed_ptr<VudStatTable> g_mf_table;
reffed_ptr<VudStatTable> g_mem_table;
reffed_ptr<VudStatRow> g_mem_rows[2];
reffed_ptr<VudStatTable> g_build_table;
VekVudBuildStat g_build_stat;

// An empty reference is accepted, so Deinit also works after an Init that stopped early or when
// called twice.
void RemoveTable(reffed_ptr<VudStatTable>* table) {
  if (*table) VudStatMgr::RemoveTable(table->get());
  table->reset();
}

// Row 0: the system totals; row n: the n-th queue of the list, if any.
VudErr LoadMfQueueStat(VudStatRow*, void* ctx, void* out) {
  // The context is no address but the row number itself, packed into the pointer by Init.
  const int index = static_cast<int>(reinterpret_cast<uintptr_t>(ctx));
  auto* rec = static_cast<VekMfQueueStat*>(out);
  QueueLList::Statistics stats;
  const char* name = "n/a";
  if (index == 0) {
    name = "system";
    QueueLList::GetSystemStatistics(&stats);
  } else {
    // Queues count from 1 because row 0 is the totals. For row 2 the first queue compares 1 with 2
    // and is passed over, and the second one matches.
    int position = 1;
    for (QueueLList& queue : QueueLList::GetList()) {
      if (position++ != index) continue;
      name = queue.name() != nullptr ? queue.name() : "";
      queue.GetStatistics(&stats);
      break;
    }
  }
  // A row beyond the end of the list still loads without an error, as "n/a" with the values of an
  // untouched Statistics. Longer names are cut to the field.
  std::snprintf(rec->queue_name, sizeof(rec->queue_name), "%s", name);
  rec->depth = stats.depth;
  rec->max_depth = stats.max_depth;
  rec->total_count = stats.total_count;
  return kErrNone;
}

}  // namespace

const VudStatRecDesc kVekMfQueueStatDesc = VUD_STAT_REC_DESC(VekMfQueueStat, kMfQueueFields);
const VudStatRecDesc kVekVudBuildStatDesc = VUD_STAT_REC_DESC(VekVudBuildStat, kBuildFields);

VudErr VekMfStat::Init() {
  VudErr err = VudStatMgr::AddTable("mf_queue_stat", &kVekMfQueueStatDesc, &g_mf_table);
  // The bound is inclusive: the totals row plus kQueueRows queues, so 6 queues make 7 rows.
  for (int i = 0; err == kErrNone && i <= kQueueRows; ++i) {
    err = g_mf_table->AddRow(nullptr, &LoadMfQueueStat,
                             reinterpret_cast<void*>(static_cast<uintptr_t>(i)), nullptr);
  }
  if (err != kErrNone) Deinit();
  return err;
}

void VekMfStat::Deinit() { RemoveTable(&g_mf_table); }

VudErr VekVudMemStat::Init() {
  VudErr err = VudStatMgr::AddTable("mem_stat", &kVudMemStatDesc, &g_mem_table);
  // Nothing has been added yet at this point, so there is nothing to undo.
  if (err != kErrNone) return err;
  // The heap names are written before the rows are added, so a reader never finds a row without
  // its name.
  std::snprintf(g_mem_stat_list[kVudHeapMain].heap_name,
                sizeof(g_mem_stat_list[kVudHeapMain].heap_name), "%s", "Main");
  std::snprintf(g_mem_stat_list[kVudHeapLowPower].heap_name,
                sizeof(g_mem_stat_list[kVudHeapLowPower].heap_name), "%s", "Low Power");
  err = g_mem_table->AddRow(&g_mem_stat_list[kVudHeapMain], &g_mem_rows[0]);
  if (err == kErrNone)
    err = g_mem_table->AddRow(&g_mem_stat_list[kVudHeapLowPower], &g_mem_rows[1]);
  if (err != kErrNone) Deinit();
  return err;
}

void VekVudMemStat::Deinit() {
  for (reffed_ptr<VudStatRow>& row : g_mem_rows) {
    // A row may already have lost its table, so that is checked before the removal. The rows go
    // before the table does.
    if (row && row->table() != nullptr) row->table()->RemoveRow(row.get());
    row.reset();
  }
  RemoveTable(&g_mem_table);
}

VudErr VekVudBuildInfo::Init() {
  // Device and hardware are joined by an underscore and cut to the field's size. This happens
  // before the table is registered, so the row is complete when it appears.
  std::snprintf(g_build_stat.device_target_hw, sizeof(g_build_stat.device_target_hw), "%s_%s",
                vek::build::info::Device(), vek::build::info::TargetHw());
  std::snprintf(g_build_stat.build_version, sizeof(g_build_stat.build_version), "%s",
                vek::build::info::VersionString());
  VudErr err = VudStatMgr::AddTable("build_stat", &kVekVudBuildStatDesc, &g_build_table);
  if (err == kErrNone) err = g_build_table->AddRow(&g_build_stat, nullptr);
  if (err != kErrNone) Deinit();
  return err;
}

void VekVudBuildInfo::Deinit() { RemoveTable(&g_build_table); }

}  // namespace vud
