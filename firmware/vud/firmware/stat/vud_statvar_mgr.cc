#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_statvar_mgr.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "pw_log/log.h"
#include "vek/stats/stat_variable.h"
#include "vud/vud_time.h"
#include "vud/vud_vector.h"

namespace vud {
namespace {

constexpr const char* kTableName = "statvar_stat";

const VudStatFieldDesc kFields[] = {
    VUD_STAT_FIELD(VudStatVarRecord, name, "name", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(VudStatVarRecord, value, "value", kVudStatTypeString, kVudStatValue),
};

refcount::reffed_ptr<VudStatTable> g_table;
// The row contexts: each row's own copy of its variable's name, so a row
// outlives a variable that leaves the dictionary.
VudVector<VudString> g_names;
std::atomic<uint64_t> g_last_refresh_ns{0};

VudErr LoadStatVar(VudStatRow* row, void* ctx, void* out) {
  (void)row;
  const uint64_t now = VudGetCurrentTimeNs();
  uint64_t last = g_last_refresh_ns.load();
  if (now - last > VudStatVarMgr::kLazyRefreshNs &&
      g_last_refresh_ns.compare_exchange_strong(last, now)) {
    vek::stats::StatVars::UpdateLazyStats();
  }
  const char* name = static_cast<const char*>(ctx);
  auto* record = static_cast<VudStatVarRecord*>(out);
  std::memset(record, 0, sizeof(*record));
  std::strncpy(record->name, name, sizeof(record->name) - 1);
  const vek::stats::StatVariableBase* var = vek::stats::StatVars::Find(name);
  if (var != nullptr) {
    var->to_cstring(record->value, sizeof(record->value));
  } else {
    std::memcpy(record->value, "???", 4);
  }
  return kErrNone;
}

}  // namespace

const VudStatRecDesc kVudStatVarDesc = VUD_STAT_REC_DESC(VudStatVarRecord, kFields);

VudErr VudStatVarMgr::Init() {
  if (g_table && g_table->GetRowCount() > 0) {
    PW_LOG_ERROR("StatVar table already populated.");
    return kErrInvalidArg;
  }
  Deinit();
  VudErr err = VudStatMgr::AddTable(kTableName, &kVudStatVarDesc, &g_table);
  if (err == kErrNone) {
    err = g_names.reserve(static_cast<uint32_t>(vek::stats::StatVars::Count()));
  }
  for (const vek::stats::StatVariableBase* var = vek::stats::StatVars::First();
       err == kErrNone && var != nullptr; var = var->next()) {
    VudString name;
    if (name.assign(var->name()) != kErrNone || g_names.push_back(std::move(name)) != kErrNone ||
        g_table->AddRow(nullptr, &LoadStatVar,
                        const_cast<char*>(g_names[g_names.size() - 1].c_str()),
                        nullptr) != kErrNone) {
      PW_LOG_ERROR("Error adding StatVar '%s' to table '%s'.", var->name(), kTableName);
      err = kErrUnknown;
    }
  }
  if (err != kErrNone) Deinit();
  return err;
}

void VudStatVarMgr::Deinit() {
  if (g_table) VudStatMgr::RemoveTable(g_table.get());
  g_table = nullptr;
  g_names.clear();
}

}  // namespace vud
