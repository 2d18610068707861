#include "vud/vud_sensor_mgr.h"

#include <new>

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_log/log.h"
#include "vud_ref.h"
#include "vud/vud_critical_section.h"
#include "vud/vud_list.h"
#include "vud/vud_mutex.h"
#include "vud/vud_registry.h"
#include "vud/vud_sample_fifo.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_sensor.h"
#include "vud/vud_server.h"

namespace vud {
namespace {

// Batches never come from the heap: a fixed set of blocks, handed out and
// taken back under the critical section.
constexpr uint32_t kBatchBlockCount = 48;

struct BatchBlock {
  alignas(8) uint8_t bytes[kVudSampleBatchBlockSize];
  BatchBlock* next;
};

BatchBlock g_batch_blocks[kBatchBlockCount];
BatchBlock* g_batch_free = nullptr;

struct SensorMgrState {
  bool initialized = false;
  VudMutex list_mutex;
  // Guards every sensor's transforms.
  VudMutex transform_mutex;
  VudList sensors;
  VudSensorMgrStat stat{};
  refcount::reffed_ptr<VudEventType> list_changed;
  refcount::reffed_ptr<VudEventType> sampling_changed;
};

SensorMgrState* g_state = nullptr;
alignas(SensorMgrState) uint8_t g_state_storage[sizeof(SensorMgrState)];
std::atomic<uint32_t> g_next_sampling_id{1};

void DispatchBareEvent(VudEventType* type, const char* failure) {
  if (type == nullptr) return;
  auto* event = new (kVudHeapMain) VudEvent();
  if (event == nullptr) {
    PW_LOG_ERROR("%s", failure);
    return;
  }
  refcount::reffed_ptr<VudEvent> ref = refcount::AdoptRef(event);
  type->Dispatch(event);
}

}  // namespace

VudErr VudSensorMgr::Init() {
  if (g_state != nullptr) return kErrNone;
  VudErr err = VudSampleEventFifoMgr::Init();
  if (err != kErrNone) return err;
  g_state = new (g_state_storage) SensorMgrState();
  g_state->list_mutex.Init();
  g_state->transform_mutex.Init();
  g_state->list_changed.reset(VudEventType::Create(kVudHeapMain), refcount::kAdoptRef);
  g_state->sampling_changed.reset(VudEventType::Create(kVudHeapMain), refcount::kAdoptRef);
  if (!g_state->list_changed || !g_state->sampling_changed) {
    PW_LOG_ERROR("Failed to create VUD sensor list changed event type.");
    Deinit();
    return kErrNoMem;
  }
  {
    VudCriticalSection cs;
    g_batch_free = nullptr;
    for (uint32_t i = 0; i < kBatchBlockCount; ++i) {
      g_batch_blocks[i].next = g_batch_free;
      g_batch_free = &g_batch_blocks[i];
    }
  }
  g_state->initialized = true;
  return kErrNone;
}

void VudSensorMgr::Deinit() {
  if (g_state == nullptr) return;
  g_state->~SensorMgrState();
  g_state = nullptr;
  VudSampleEventFifoMgr::Deinit();
}

VudMutex* VudSensorTransformMutex() {
  return g_state != nullptr ? &g_state->transform_mutex : nullptr;
}

bool VudSensorMgr::initialized() { return g_state != nullptr && g_state->initialized; }

VudErr VudSensorMgr::AddSensor(VudSensor* sensor) {
  if (g_state == nullptr) return kErrUnavailable;
  VudErr err = VudServerMgr::AddServer(sensor);
  if (err != kErrNone) return err;
  {
    VudLockGuard lock(g_state->list_mutex);
    if (sensor->mgr_entry().list() == nullptr) {
      sensor->AddRef();
      sensor->mgr_entry().set_owner(sensor);
      g_state->sensors.Add(&sensor->mgr_entry());
    }
  }
  DispatchBareEvent(g_state->list_changed.get(), "Failed to create a VUD sensor list changed event.");
  return kErrNone;
}

void VudSensorMgr::RemoveSensor(VudSensor* sensor) {
  if (g_state == nullptr) return;
  VudServerMgr::RemoveServer(sensor);
  bool listed = false;
  {
    VudLockGuard lock(g_state->list_mutex);
    if (sensor->mgr_entry().list() == &g_state->sensors) {
      g_state->sensors.Remove(&sensor->mgr_entry());
      listed = true;
    }
  }
  DispatchBareEvent(g_state->list_changed.get(), "Failed to create a VUD sensor list changed event.");
  if (listed) sensor->Unref();
}

VudErr VudSensorMgr::FindSensor(uint32_t handle, refcount::reffed_ptr<VudSensor>* out) {
  if (g_state == nullptr) return kErrUnavailable;
  VudLockGuard lock(g_state->list_mutex);
  for (VudListEntry* e = g_state->sensors.head(); e != nullptr; e = e->next()) {
    auto* s = static_cast<VudSensor*>(e->owner());
    if (s->handle() == handle) {
      out->reset(s);
      return kErrNone;
    }
  }
  return kErrNotFound;
}

VudErr VudSensorMgr::FindSensor(VudRegistryNode* node, refcount::reffed_ptr<VudSensor>* out) {
  if (g_state == nullptr) return kErrUnavailable;
  VudLockGuard lock(g_state->list_mutex);
  for (VudListEntry* e = g_state->sensors.head(); e != nullptr; e = e->next()) {
    auto* s = static_cast<VudSensor*>(e->owner());
    if (node != nullptr && s->node() == node) {
      out->reset(s);
      return kErrNone;
    }
  }
  return kErrNotFound;
}

VudErr VudSensorMgr::GetSensorList(VudVector<refcount::reffed_ptr<VudSensor>>* out) {
  if (g_state == nullptr) return kErrUnavailable;
  VudLockGuard lock(g_state->list_mutex);
  for (VudListEntry* e = g_state->sensors.head(); e != nullptr; e = e->next()) {
    VudErr err = out->push_back(RefOf(static_cast<VudSensor*>(e->owner())));
    if (err != kErrNone) return err;
  }
  return kErrNone;
}

int64_t VudSensorMgr::GetMinMinDelayNs() {
  if (VudRegistryMgr::Instance() == nullptr) return kVudDefaultMinMinDelayNs;
  refcount::reffed_ptr<VudRegistryNode> node;
  if (VudRegistryMgr::FindNodeByPath("/sensor_config", &node) != kErrNone || !node) {
    return kVudDefaultMinMinDelayNs;
  }
  int value = 0;
  if (node->GetPropValue("min_min_delay_ns", &value) != kErrNone) return kVudDefaultMinMinDelayNs;
  return value;
}

void VudSensorMgr::UpdateSamplingInfo() {
  if (g_state == nullptr) return;
  uint64_t tot_rate = 0;
  uint32_t on_change = 0;
  uint32_t one_shot = 0;
  uint64_t activity = 0;
  uint64_t wu = 0;
  uint64_t nwu = 0;
  {
    VudLockGuard lock(g_state->list_mutex);
    for (VudListEntry* e = g_state->sensors.head(); e != nullptr; e = e->next()) {
      auto* s = static_cast<VudSensor*>(e->owner());
      switch (s->reporting_mode()) {
        case kVudReportingModeOneShot:
          ++one_shot;
          break;
        case kVudReportingModeOnChange:
          ++on_change;
          break;
        case kVudReportingModeContinuous: {
          const int64_t p = s->period_ns();
          tot_rate += p < 2 ? 1 : 1000000000ull / static_cast<uint64_t>(p);
          activity += s->stat().activity_rate_hz.load();
          wu += s->stat().mm_wu_activty_hz.load();
          nwu += s->stat().mm_nwu_activty_hz.load();
          break;
        }
        default:
          break;
      }
    }
  }
  VudSensorMgrStat& st = g_state->stat;
  const bool changed = st.tot_rate.load() != tot_rate || st.on_change_count.load() != on_change ||
                       st.one_shot_count.load() != one_shot ||
                       st.tot_activity_rate.load() != activity;
  st.tot_rate = tot_rate;
  st.on_change_count = on_change;
  st.one_shot_count = one_shot;
  st.tot_activity_rate = activity;
  st.mm_wakeup_rate = wu;
  st.mm_non_wakeup_rate = nwu;
  if (changed) {
    DispatchBareEvent(g_state->sampling_changed.get(),
                      "Failed to create a VUD sampling configuration changed event.");
  }
}

const VudSensorMgrStat& VudSensorMgr::stat() {
  PW_CHECK(g_state != nullptr);
  return g_state->stat;
}

VudEventType* VudSensorMgr::sampling_config_changed_type() {
  return g_state != nullptr ? g_state->sampling_changed.get() : nullptr;
}

VudEventType* VudSensorMgr::sensor_list_changed_type() {
  return g_state != nullptr ? g_state->list_changed.get() : nullptr;
}

VudErr VudSensorMgr::SampleEventBatchAlloc(int32_t max_events, uint32_t values,
                                           VudSampleEventBatchNew** out) {
  BatchBlock* block = nullptr;
  {
    VudCriticalSection cs;
    block = g_batch_free;
    if (block != nullptr) g_batch_free = block->next;
  }
  if (block == nullptr) {
    PW_LOG_ERROR("Failed to allocate a sample event batch from memory pool.");
    return kErrNoMem;
  }
  *out = VudSampleEventBatchNew::CreateIn(block->bytes, sizeof(block->bytes), values, max_events);
  if (*out == nullptr || (*out)->capacity() == 0) {
    SampleEventBatchFree(*out != nullptr ? *out : reinterpret_cast<VudSampleEventBatchNew*>(block));
    *out = nullptr;
    return kErrNoSpace;
  }
  return kErrNone;
}

void VudSensorMgr::SampleEventBatchFree(VudSampleEventBatchNew* batch) {
  if (batch == nullptr) return;
  auto* block = reinterpret_cast<BatchBlock*>(batch);
  PW_CHECK(block >= &g_batch_blocks[0] && block < &g_batch_blocks[kBatchBlockCount]);
  VudCriticalSection cs;
  block->next = g_batch_free;
  g_batch_free = block;
}

uint32_t VudSensorMgr::NextSamplingId() {
  uint32_t id = g_next_sampling_id.fetch_add(1);
  while (id == 0) id = g_next_sampling_id.fetch_add(1);
  return id;
}

}  // namespace vud
