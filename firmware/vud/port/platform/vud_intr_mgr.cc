// Keeps one slot per interrupt id and routes each edge of a configured line to the handler
// registered for that id. Lines are bound first, Init copies them into the slots and creates the
// statistics tables, and only then can handlers be registered. An edge enters at HandleEdge, which
// stamps and counts it, then calls the handler directly or queues a copy of the call on the slot's
// worker. Slots, lines and tables are file-level globals shared by registration, the interrupt
// path and Deinit. A small GPIO manager singleton follows at the end.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/platform/vud_intr_mgr.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vud/vud_mem.h"
#include "vud/vud_work.h"

namespace vud {
namespace {

constexpr VudStatFieldDesc kIntrFields[] = {
    VUD_STAT_FIELD(VudIntrStat, intr_id, "intr_id", kVudStatTypeU32, kVudStatValue),
    VUD_STAT_FIELD(VudIntrStat, intr_count, "intr_count", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudIntrStat, error_count, "error_count", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudIntrStat, ts_approx_count, "ts_approx_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudIntrStat, ts_error_count, "ts_error_count", kVudStatTypeU64, kVudStatCounter),
};

constexpr VudStatFieldDesc kIntrMgrFields[] = {
    VUD_STAT_FIELD(VudIntrMgrStat, intr_count, "intr_count", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudIntrMgrStat, error_count, "error_count", kVudStatTypeU64, kVudStatCounter),
    VUD_STAT_FIELD(VudIntrMgrStat, spurious_count, "spurious_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudIntrMgrStat, ts_approx_count, "ts_approx_count", kVudStatTypeU64,
                   kVudStatCounter),
    VUD_STAT_FIELD(VudIntrMgrStat, ts_error_count, "ts_error_count", kVudStatTypeU64,
                   kVudStatCounter),
};

// Only kEntryRegistered means that the line carries a handler and is switched on. The other two
// states both accept a new registration.
enum EntryState : uint8_t {
  kEntryFree = 0,
  kEntryRegistered = 3,
  kEntryUnregistered = 4,
};

struct Entry {
  std::atomic<uint8_t> state{kEntryFree};
  // Equals the slot's index when a line is bound and -1 otherwise, so a slot with id >= 0 has a
  // non-null line.
  int32_t id = -1;
  pw::digital_io::DigitalInterrupt* line = nullptr;
  VudIntrMgr::Handler handler = nullptr;
  void* ctx = nullptr;
  refcount::reffed_ptr<VudWorker> worker;
  refcount::reffed_ptr<VudStatRow> row;
  VudIntrStat stat{};
};

// Copied into the work item of an edge handled on a worker.
struct VudIntrWorkData {
  VudIntrMgr::Handler handler;
  // Copied as a bare pointer, so what it points to must stay valid until the queued work has run.
  void* ctx;
  VudTimestamp timestamp;
};

pw::digital_io::DigitalInterrupt* g_lines[VudIntrMgr::kMaxIntrIds] = {};
Entry g_entries[VudIntrMgr::kMaxIntrIds];
VudIntrMgrStat g_stat{};
bool g_initialized = false;
refcount::reffed_ptr<VudStatTable> g_mgr_table;
refcount::reffed_ptr<VudStatRow> g_mgr_row;
refcount::reffed_ptr<VudStatTable> g_intr_table;

pw::digital_io::InterruptTrigger ToLineTrigger(VudIntrTriggerType trigger) {
  switch (trigger) {
    case kVudIntrTriggerFallingEdge:
      return pw::digital_io::InterruptTrigger::kDeactivatingEdge;
    case kVudIntrTriggerBothEdges:
      return pw::digital_io::InterruptTrigger::kBothEdges;
    case kVudIntrTriggerRisingEdge:
    // RegisterInterrupt rejects unsupported values before calling this, so the default only
    // completes the switch.
    default:
      return pw::digital_io::InterruptTrigger::kActivatingEdge;
  }
}

bool IsSupportedTrigger(VudIntrTriggerType trigger) {
  return trigger == kVudIntrTriggerRisingEdge || trigger == kVudIntrTriggerFallingEdge ||
         trigger == kVudIntrTriggerBothEdges;
}

void RunOnWorker(void* data) {
  const auto* work = static_cast<const VudIntrWorkData*>(data);
  work->handler(work->ctx, work->timestamp);
}

// Interrupt context.
void HandleEdge(Entry* entry) {
  // Read before anything else, so the timestamp does not include the time spent counting or
  // waiting for the worker.
  const uint64_t now = VudGetCurrentTimeNs();
  // Relaxed order is enough because the counters are independent and publish no other data.
  entry->stat.intr_count.fetch_add(1, std::memory_order_relaxed);
  g_stat.intr_count.fetch_add(1, std::memory_order_relaxed);
  const VudTimestamp timestamp = VudMakeNsTimestamp(now);
  VudIntrMgr::Handler handler = entry->handler;
  void* ctx = entry->ctx;
  if (handler == nullptr) return;
  if (VudWorker* worker = entry->worker.get()) {
    const VudIntrWorkData data{handler, ctx, timestamp};
    if (worker->Enqueue(&RunOnWorker, &data, sizeof(data)) != kErrNone) {
      // The edge is lost: count it.
      entry->stat.error_count.fetch_add(1, std::memory_order_relaxed);
      g_stat.error_count.fetch_add(1, std::memory_order_relaxed);
    }
  } else {
    handler(ctx, timestamp);
  }
}

void RemoveEntryRow(Entry& entry) {
  // A slot has no row before its first registration or after a failed one. Dropping the reference
  // here makes a second call harmless.
  if (entry.row) {
    if (VudStatTable* table = entry.row->table()) table->RemoveRow(entry.row.get());
    entry.row.reset();
  }
}

// Takes the line's handler away and switches the line off.
void ReleaseLine(Entry& entry) {
  // Needs a bound line. Callers come here only for registered slots, which have one. A failing
  // status stops the firmware through PW_CHECK_OK.
  PW_CHECK_OK(entry.line->ClearInterruptHandler());
  PW_CHECK_OK(entry.line->Disable());
}

}  // namespace

const VudStatRecDesc kVudIntrStatDesc = VUD_STAT_REC_DESC(VudIntrStat, kIntrFields);
const VudStatRecDesc kVudIntrMgrStatDesc = VUD_STAT_REC_DESC(VudIntrMgrStat, kIntrMgrFields);

VudErr VudIntrMgr::ConfigurIntrPin(uint8_t id, pw::digital_io::DigitalInterrupt* line) {
  // Ids 0 to 31 pass; 32 is refused.
  if (id >= kMaxIntrIds) {
    PW_LOG_ERROR("Invalid interrupt id: %d", id);
    return kErrInvalidValue;
  }
  // Takes effect at the next Init, which is where slots pick up their lines.
  g_lines[id] = line;
  return kErrNone;
}

VudErr VudIntrMgr::Init() {
  PW_LOG_INFO("Initializing VUD interrupt manager.");
  for (uint32_t i = 0; i < kMaxIntrIds; ++i) {
    Entry& entry = g_entries[i];
    entry.state.store(kEntryFree);
    entry.line = g_lines[i];
    entry.id = entry.line != nullptr ? static_cast<int32_t>(i) : -1;
  }
  // Set before the tables are created, because Deinit resets the slots only when this is true and
  // a failure below relies on that.
  g_initialized = true;
  g_stat.intr_count = 0;
  g_stat.error_count = 0;
  g_stat.spurious_count = 0;
  g_stat.ts_approx_count = 0;
  g_stat.ts_error_count = 0;
  // Each step runs only if the previous ones succeeded, so err keeps the first failure. Deinit
  // tests each reference and can therefore undo a partial set-up.
  VudErr err = VudStatMgr::AddTable("intr_mgr_stat", &kVudIntrMgrStatDesc, &g_mgr_table);
  if (err == kErrNone) err = g_mgr_table->AddRow(&g_stat, &g_mgr_row);
  if (err == kErrNone) err = VudStatMgr::AddTable("intr_stat", &kVudIntrStatDesc, &g_intr_table);
  if (err != kErrNone) Deinit();
  return err;
}

void VudIntrMgr::Deinit() {
  if (g_mgr_row && g_mgr_table) g_mgr_table->RemoveRow(g_mgr_row.get());
  g_mgr_row.reset();
  if (g_mgr_table) VudStatMgr::RemoveTable(g_mgr_table.get());
  g_mgr_table.reset();
  if (g_intr_table) VudStatMgr::RemoveTable(g_intr_table.get());
  g_intr_table.reset();
  if (g_initialized) {
    for (Entry& entry : g_entries) {
      // Only registered lines hold a handler and are switched on.
      if (entry.id >= 0 && entry.state.load() == kEntryRegistered) ReleaseLine(entry);
      entry.state.store(kEntryFree);
      RemoveEntryRow(entry);
      entry.handler = nullptr;
      entry.ctx = nullptr;
      entry.worker.reset();
    }
  }
  g_initialized = false;
}

VudErr VudIntrMgr::RegisterInterrupt(uint32_t id, VudIntrTriggerType trigger, Handler handler,
                                     void* ctx, void** handle, VudWorker* worker) {
  // The second argument is a filler that the other overload ignores.
  return RegisterInterrupt(id, 0xFFFFFFFFu, trigger, handler, ctx, handle, worker);
}

VudErr VudIntrMgr::RegisterInterrupt(uint32_t id, uint32_t unused, VudIntrTriggerType trigger,
                                     Handler handler, void* ctx, void** handle, VudWorker* worker) {
  (void)unused;
  if (!g_initialized) return kErrInvalidState;
  Entry* entry = nullptr;
  // At most one slot can match. With a line bound to id 5, g_entries[5].id is 5 and is found;
  // without one it is -1, and the call ends in kErrExhausted.
  for (Entry& e : g_entries) {
    if (e.id >= 0 && static_cast<uint32_t>(e.id) == id) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr) {
    PW_LOG_ERROR("No interrupt entries available.");
    g_stat.error_count.fetch_add(1, std::memory_order_relaxed);
    return kErrExhausted;
  }
  // Checked before the old registration is removed, so a refused trigger leaves the current
  // handler working.
  if (!IsSupportedTrigger(trigger)) {
    PW_LOG_ERROR("Unsupported interrupt trigger type: %d", trigger);
    g_stat.error_count.fetch_add(1, std::memory_order_relaxed);
    return kErrNotSupported;
  }
  // A new registration replaces the old one, line handler included.
  if (entry->state.load() == kEntryRegistered) UnregisterInterrupt(entry);

  entry->handler = handler;
  entry->ctx = ctx;
  // The slot takes its own reference to the worker and holds it until the registration ends. With
  // no worker, HandleEdge calls the handler in interrupt context.
  entry->worker.reset(worker, refcount::kAddRef);
  // Counts start again with each registration and stay readable after unregistering.
  entry->stat.intr_count = 0;
  entry->stat.error_count = 0;
  entry->stat.ts_approx_count = 0;
  entry->stat.ts_error_count = 0;
  entry->stat.intr_id = id;
  const VudErr err =
      g_intr_table ? g_intr_table->AddRow(&entry->stat, &entry->row) : kErrInvalidState;
  // The line has not been touched yet, so there is nothing to release. Any earlier registration is
  // already gone, which leaves the id without a handler.
  if (err != kErrNone) {
    g_stat.error_count.fetch_add(1, std::memory_order_relaxed);
    entry->state.store(kEntryUnregistered);
    entry->handler = nullptr;
    entry->worker.reset();
    return err;
  }
  entry->state.store(kEntryRegistered);
  pw::digital_io::DigitalInterrupt& line = *entry->line;
  // The handler, context and worker are stored before this point, so the first edge finds a
  // complete slot. The captured pointer stays valid because slots are static.
  const pw::Status installed = line.SetInterruptHandler(
      ToLineTrigger(trigger), [entry](pw::digital_io::State) { HandleEdge(entry); });
  PW_CHECK_OK(installed);
  PW_CHECK_OK(line.Enable());
  PW_CHECK_OK(line.EnableInterruptHandler());
  *handle = entry;
  return kErrNone;
}

void VudIntrMgr::UnregisterInterrupt(void* handle) {
  auto* entry = static_cast<Entry*>(handle);
  // The handle is the slot itself, not one particular registration. Repeating the call on an
  // unregistered slot does nothing.
  if (entry == nullptr || entry->state.load() != kEntryRegistered) return;
  RemoveEntryRow(*entry);
  entry->state.store(kEntryUnregistered);
  ReleaseLine(*entry);
  // Cleared only after the line has dropped its handler, since HandleEdge reads these fields.
  entry->handler = nullptr;
  entry->ctx = nullptr;
  entry->worker.reset();
}

const VudIntrMgrStat& VudIntrMgr::stat() { return g_stat; }

const VudIntrStat* VudIntrMgr::intr_stat(uint32_t id) {
  // Valid ids get a pointer even if no line is bound or nothing was ever registered.
  return id < kMaxIntrIds ? &g_entries[id].stat : nullptr;
}

// --- GPIO manager ---

namespace {
VudGpioMgr* g_gpio_mgr = nullptr;
}  // namespace

VudErr VudGpioMgr::Init() {
  // The pointer doubles as the initialised flag, so a second Init fails until Deinit clears it.
  if (g_gpio_mgr != nullptr) return kErrAlreadyExists;
  g_gpio_mgr = static_cast<VudGpioMgr*>(VudAlloc(kVudHeapMain, sizeof(VudGpioMgr)));
  if (g_gpio_mgr == nullptr) {
    PW_LOG_ERROR("Failed to create VUD GPIO manager instance.");
    return kErrNoMem;
  }
  return kErrNone;
}

void VudGpioMgr::Deinit() {
  VudFree(g_gpio_mgr);
  g_gpio_mgr = nullptr;
}

VudGpioMgr* VudGpioMgr::Instance() { return g_gpio_mgr; }

}  // namespace vud
