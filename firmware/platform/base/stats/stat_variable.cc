#include "vek/stats/stat_variable.h"

#include <cstring>
#include <mutex>

#include "pw_sync/interrupt_spin_lock.h"

namespace vek::stats {
namespace {

// The dictionary, kept sorted by name. Built during static construction,
// before anything else runs: constinit state only.
constinit pw::sync::InterruptSpinLock g_lock;
constinit StatVariableBase* g_first = nullptr;
constinit LazyStat* g_lazy = nullptr;

}  // namespace

bool StatVars::is_initialized_ = false;

StatVariableBase::StatVariableBase(const char* name, bool persistent)
    : name_(name), name_hash_(HashName(name)), persistent_(persistent ? 1 : 0) {
  StatVars::Insert(*this);
}

StatVariableBase::~StatVariableBase() { StatVars::Remove(*this); }

void StatVariableBase::HandleFormatError(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  if (size > 3) {
    std::memcpy(buffer, "ERR", 4);
  } else {
    buffer[0] = '\0';
  }
}

void StatVars::Insert(StatVariableBase& variable) {
  std::lock_guard lock(g_lock);
  StatVariableBase** at = &g_first;
  while (*at != nullptr && std::strcmp((*at)->name_, variable.name_) < 0) at = &(*at)->next_;
  variable.next_ = *at;
  *at = &variable;
}

void StatVars::Remove(StatVariableBase& variable) {
  std::lock_guard lock(g_lock);
  for (StatVariableBase** at = &g_first; *at != nullptr; at = &(*at)->next_) {
    if (*at == &variable) {
      *at = variable.next_;
      return;
    }
  }
}

const StatVariableBase* StatVars::First() { return g_first; }

size_t StatVars::Count() {
  size_t n = 0;
  for (const StatVariableBase* v = g_first; v != nullptr; v = v->next()) ++n;
  return n;
}

const StatVariableBase* StatVars::Find(const char* name) {
  for (const StatVariableBase* v = g_first; v != nullptr; v = v->next()) {
    if (std::strcmp(v->name(), name) == 0) return v;
  }
  return nullptr;
}

void StatVars::AddLazyStat(LazyStat& stat) {
  std::lock_guard lock(g_lock);
  LazyStat** at = &g_lazy;
  while (*at != nullptr) at = &(*at)->next;
  stat.next = nullptr;
  *at = &stat;
}

void StatVars::UpdateLazyStats() {
  for (LazyStat* s = g_lazy; s != nullptr; s = s->next) s->function(s->argument);
}

}  // namespace vek::stats
