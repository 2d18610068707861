/*
 * Boots a simulated MCU with the kernel scheduler and the framework's managers before a test and
 * takes them down again afterwards. Heap requests pass through an allocation budget that a test
 * can set, so failures start at a chosen request. Statistics helpers look up a table, copy one row
 * and decode one column through the table's descriptor. Time moves only when a test asks:
 * AdvanceMs steps clock and kernel together, AdvanceTicks the clock alone. The power variant adds
 * its manager on top and removes it first.
 */
#include "vud/testing/vud_test_env.h"

#include <cstdlib>
#include <cstring>

#include "am_sim/sim.h"
#include "freertos_host.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "vud/vud_event.h"
#include "vud/vud_mem.h"
#include "vud/vud_mem_pool.h"
#include "vud/vud_power_mgr.h"
#include "vud/vud_stat.h"
#include "vud/vud_time.h"

namespace vud {
namespace internal {

namespace {
// Number of allocations that will still succeed; negative means no limit.
std::atomic<int> g_allocations_left{-1};
}  // namespace

// The test programs' heap behind the framework: the system heap, refusing
// on demand.
void* SystemHeapAlloc(size_t size) {
  int left = g_allocations_left.load();
  // A failed compare_exchange_weak reloads `left`, so the zero check runs again before another
  // try. With a budget of 1, the first request takes it to 0 and reaches malloc; later ones get
  // null until a new budget is stored.
  while (left >= 0) {
    if (left == 0) return nullptr;
    if (g_allocations_left.compare_exchange_weak(left, left - 1)) break;
  }
  return std::malloc(size);
}

void SystemHeapFree(void* p) { std::free(p); }

}  // namespace internal

namespace testing {

void FailAllocationsAfter(int n) { internal::g_allocations_left.store(n); }

namespace {

const VudStatFieldDesc* FindColumn(VudStatTable* table, const char* column) {
  const VudStatRecDesc* desc = table->desc();
  for (uint32_t i = 0; i < desc->field_count; ++i) {
    if (std::strcmp(desc->fields[i].name, column) == 0) return &desc->fields[i];
  }
  return nullptr;
}

// Copies the row into `data`, so callers decode a fixed copy while the counters go on changing.
// Any miss records a test failure and returns false.
bool Snapshot(const char* table_name, int row_index, const char* column, VudStatData* data,
              const VudStatFieldDesc** field) {
  refcount::reffed_ptr<VudStatTable> table;
  if (VudStatMgr::FindTable(table_name, &table) != kErrNone) {
    ADD_FAILURE() << "no table " << table_name;
    return false;
  }
  *field = FindColumn(table.get(), column);
  refcount::reffed_ptr<VudStatRow> row;
  if (*field == nullptr || table->GetRow(row_index, &row) != kErrNone ||
      row->GetSnapshot(data) != kErrNone) {
    ADD_FAILURE() << "no value " << table_name << "[" << row_index << "]." << column;
    return false;
  }
  return true;
}

}  // namespace

uint64_t StatU64(const char* table, int row, const char* column) {
  VudStatData data;
  const VudStatFieldDesc* field;
  if (!Snapshot(table, row, column, &data, &field)) return ~uint64_t{0};
  // The descriptor's size picks the width: 4-byte columns are widened, others are read as 8 bytes.
  if (field->size == 4) {
    uint32_t v;
    std::memcpy(&v, data.buffer() + field->offset, sizeof(v));
    return v;
  }
  uint64_t v;
  std::memcpy(&v, data.buffer() + field->offset, sizeof(v));
  return v;
}

std::string StatString(const char* table, int row, const char* column) {
  VudStatData data;
  const VudStatFieldDesc* field;
  if (!Snapshot(table, row, column, &data, &field)) return "";
  const char* text = reinterpret_cast<const char*>(data.buffer() + field->offset);
  // The field size bounds the search for the terminator, so text that fills its field is still
  // read correctly.
  return std::string(text, strnlen(text, field->size));
}

uint32_t StatRowCount(const char* table_name) {
  refcount::reffed_ptr<VudStatTable> table;
  if (VudStatMgr::FindTable(table_name, &table) != kErrNone) return 0;
  return table->GetRowCount();
}

std::vector<VudWork*> TakeAllWorkItems() {
  std::vector<VudWork*> items;
  hostsim::RunAsInterrupt([&] {
    VudWork* work;
    while (VudWorkMgr::AllocWork(&work) == kErrNone) items.push_back(work);
  });
  return items;
}

void ReturnWorkItems(std::vector<VudWork*>& items) {
  for (VudWork* work : items) VudWorkMgr::FreeWork(work);
  items.clear();
}

VudTestEnv::VudTestEnv() = default;
VudTestEnv::~VudTestEnv() = default;

void VudTestEnv::SetUp() {
  using vek::hardware::ambiq::apollo5::ClockSource;
  using vek::hardware::ambiq::apollo5::SteadyClockInternal;
  using vek::hardware::ambiq::apollo5::SteadyTimerCallbackStimer;
  vek::freertos::test::ResetPort();
  // A powered-on MCU (time 0) with the steady clock and its timers on the
  // simulated STIMER.
  am_sim::PowerOnReset();
  SteadyClockInternal::ResetForTest();
  SteadyTimerCallbackStimer::ResetForTest();
  SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
  SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
  StopFailingAllocations();
  scheduler_.Start();
  // A fixture that clears this flag before SetUp gets the clocks and scheduler without managers.
  if (!init_managers_) return;
  ASSERT_EQ(VudStatMgr::Init(), kErrNone);
  ASSERT_EQ(VudMemPoolMgr::Init(), kErrNone);
  ASSERT_EQ(VudThreadMgr::Init(), kErrNone);
  ASSERT_EQ(VudWorkMgr::Init(NewThreadAttrs("VudDefaultWorker")), kErrNone);
  ASSERT_EQ(VudPreconditionMgr::Init(), kErrNone);
  ASSERT_EQ(VudTimeMgr::Init(), kErrNone);
}

// Undoes SetUp in reverse order. Lifting the allocation limit comes first, so a test may end with
// it still in force.
void VudTestEnv::TearDown() {
  StopFailingAllocations();
  Settle();
  VudTimeMgr::Deinit();
  VudPreconditionMgr::Deinit();
  VudWorkMgr::Deinit();
  VudThreadMgr::Deinit();
  VudMemPoolMgr::Deinit();
  VudStatMgr::Deinit();
  scheduler_.Stop();
}

VudThreadAttributes* VudTestEnv::NewThreadAttrs(const char* name) {
  // Slots are held by pointer because the attributes refer to options and context inside the slot,
  // whose address must survive growth of the vector.
  slots_.push_back(std::make_unique<ThreadSlot>());
  ThreadSlot& slot = *slots_.back();
  slot.options.set_name(name).set_priority(2).set_static_context(slot.context);
  slot.attrs.SetOptions(&slot.options);
  return &slot.attrs;
}

refcount::reffed_ptr<VudThreadWorker> VudTestEnv::NewWorker(const char* name) {
  refcount::reffed_ptr<VudThreadWorker> worker;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros can't be used in a function that
  // returns a value.
  EXPECT_EQ(
      VudWorkMgr::Instance()->CreateThreadWorker(name, kVudHeapMain, NewThreadAttrs(name), &worker),
      kErrNone);
  Settle();
  return worker;
}

void VudTestEnv::Settle() { vek_freertos_host_WaitUntilIdle(); }

void VudTestEnv::AdvanceMs(uint32_t ms) {
  auto& clock = hostsim::VirtualClock::Get();
  for (uint32_t i = 0; i < ms; ++i) {
    ++elapsed_ms_;
    // Computed from the total, so rounding never adds up: at 32768 ticks per second, the first
    // three milliseconds would end at 32, 65 and 98.
    const uint64_t target = elapsed_ms_ * hostsim::kTicksPerSecond / 1000;
    // AdvanceTicks may have put the clock ahead already; then only the kernel tick moves until the
    // target catches up.
    if (target > clock.Now()) vek::freertos::test::AdvanceClockTo(target);
    vek::freertos::test::TickAndSettle(1);
  }
}

void VudTestEnv::AdvanceTicks(uint64_t ticks) {
  vek::freertos::test::AdvanceClockTo(hostsim::VirtualClock::Get().Now() + ticks);
}

void VudPowerMgrTestEnv::SetUp() {
  VudTestEnv::SetUp();
  ASSERT_EQ(VudPowerMgr::Init(), kErrNone);
}

void VudPowerMgrTestEnv::TearDown() {
  // Pending work finishes while the power manager and the managers below it still exist.
  Settle();
  VudPowerMgr::Deinit();
  VudTestEnv::TearDown();
}

}  // namespace testing
}  // namespace vud
