// Connects sensor algorithms that speak a C interface to the VUD sensor framework. Init builds the
// one Controller, and its worker runs setup, teardown, pending samples and the registry, power and
// display callbacks. Starting a published Sensor leads to configureSensor, where the algorithm may
// request physical sensors; the requests on one physical sensor are merged into a single sampling.
// Physical batches wait in a ring until the worker hands them to the requesting algorithms, whose
// results leave through publishSensorEvent. During an algorithm call mCurrentSensor names the
// acting sensor, so calls coming back through the C interface can be booked on it.
#define PW_LOG_MODULE_NAME "VSC"

#include "vsc/vsc_controller.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "chre/core/sensor_type_helpers.h"
#include "chre/platform/memory.h"
#include "chre/target_platform/platform_sensor_type_helpers_base.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vsc/vsc_types.h"
#include "vud/vud_mem.h"
#include "vud/vud_power_mgr.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_small_servers.h"
#include "vud/vud_startup_mgr.h"

namespace vsc {
namespace {

// The C functions carry no controller argument and find it here. It is null until SetInstance is
// called, and controllerOrDie halts the program in that state. The pointer owns nothing.
Controller* g_controller = nullptr;

constexpr uint32_t kRegistryEventMask = 8;

const vud::VudStatFieldDesc kRequestStatFields[] = {
    VUD_STAT_FIELD(VscSensorRequestStat, requesting_sensor, "requesting_sensor",
                   vud::kVudStatTypeString, vud::kVudStatValue),
    VUD_STAT_FIELD(VscSensorRequestStat, vsc_sensor_type, "vsc_sensor_type", vud::kVudStatTypeU32,
                   vud::kVudStatValue),
    VUD_STAT_FIELD(VscSensorRequestStat, period_ns, "period_ns", vud::kVudStatTypeI64,
                   vud::kVudStatValue),
    VUD_STAT_FIELD(VscSensorRequestStat, max_latency_ns, "max_latency_ns", vud::kVudStatTypeI64,
                   vud::kVudStatValue),
};
const vud::VudStatRecDesc kRequestStatDesc =
    VUD_STAT_REC_DESC(VscSensorRequestStat, kRequestStatFields);

// Caps numbers at INT64_MAX and lets kDefault through unchanged. The cap keeps the sum in
// deadlineOf from wrapping: twice INT64_MAX is 2^64 - 2, which still fits in 64 bits.
uint64_t clampValue(uint64_t v) {
  return (v != VscSensorRequest::kDefault && v > uint64_t{INT64_MAX}) ? uint64_t{INT64_MAX} : v;
}

// The longest time a request accepts between a reading and its delivery: one interval plus the
// batching latency. If either half is kDefault there is no such bound, and the result is kDefault
// too.
uint64_t deadlineOf(uint64_t interval, uint64_t latency) {
  if (interval == VscSensorRequest::kDefault || latency == VscSensorRequest::kDefault) {
    return VscSensorRequest::kDefault;
  }
  return interval + latency;
}

// Bytes one reading of an output payload takes.
size_t payloadStride(PayloadKind kind) {
  // Each reading starts with a 4-byte time delta, followed by its values: three floats make 4 + 12
  // = 16, sixteen make 4 + 64 = 68. A single byte is padded to 8, and a 64-bit value starts at
  // offset 8 and so takes 16. publishSensorEvent steps through payloads by these sizes, so they
  // must match the layout the algorithms fill in.
  switch (kind) {
    case PayloadKind::ThreeAxis:
      return 16;
    case PayloadKind::Quaternion:
      return 20;
    case PayloadKind::QuaternionAccuracy:
      return 24;
    case PayloadKind::SixAxis:
      return 28;
    case PayloadKind::SixteenAxis:
      return 68;
    case PayloadKind::Float:
    case PayloadKind::Byte:
      return 8;
    case PayloadKind::Uint64:
      return 16;
    case PayloadKind::Occurrence:
      return 4;
    case PayloadKind::None:
      break;
  }
  return 0;
}

// Read back on the worker with memcpy, so its members must stay trivially copyable. The set is
// named by position because the sets may be rebuilt before the work runs, and a pointer would then
// dangle.
struct LastSampleDelivery {
  Sensor* sensor;
  uint32_t setIndex;
};

}  // namespace

// --- Requests ---

VscSensorRequest::VscSensorRequest(Sensor* sensor, uint64_t intervalNs, uint64_t latencyNs)
    : mSensor(sensor), mIntervalNs(clampValue(intervalNs)), mLatencyNs(clampValue(latencyNs)) {}

// Narrows this request until it satisfies both: the shorter interval and the earlier deadline,
// with the latency being what the deadline leaves after the interval. For 20 ms with 100 ms
// latency against 50 ms with 0, the deadlines are 120 and 50, so the result is 20 ms with 30 ms
// latency. Taking the smaller latency would give 0, tighter than either request needs. Returns
// whether this request changed.
bool VscSensorRequest::mergeWith(const VscSensorRequest& other) {
  const uint64_t interval = mIntervalNs < other.mIntervalNs ? mIntervalNs : other.mIntervalNs;
  const uint64_t a = deadlineOf(mIntervalNs, mLatencyNs);
  const uint64_t b = deadlineOf(other.mIntervalNs, other.mLatencyNs);
  const uint64_t deadline = a < b ? a : b;
  // With real numbers the subtraction cannot go below zero: each deadline is at least its own
  // interval, and so at least the smaller of the two.
  const uint64_t latency = deadline != kDefault
                               ? deadline - interval
                               : (mLatencyNs < other.mLatencyNs ? mLatencyNs : other.mLatencyNs);
  const bool changed = interval != mIntervalNs || latency != mLatencyNs;
  mIntervalNs = interval;
  mLatencyNs = latency;
  return changed;
}

// --- Pending samples ---

PendingSampleRing::~PendingSampleRing() {
  // Batches still queued belong to the ring and are released with it.
  Sample sample;
  while (pop(&sample)) chre::memoryFree(sample.batch);
}

// Takes over sample.batch whatever happens: it is either queued, to be released by whoever pops
// it, or freed here. A full queue gives up its oldest entry for the new one, and that batch must
// be freed before the pop, as its pointer goes with the entry.
bool PendingSampleRing::push(const Sample& sample) {
  bool dropped = false;
  if (mQueue.full()) {
    chre::memoryFree(mQueue.front().batch);
    mQueue.pop();
    dropped = true;
    PW_LOG_WARN("Pending sample queue full, oldest samples dropped.");
  }
  if (!mQueue.push(sample)) {
    PW_LOG_WARN("Failed to push sample to pending sample buffer.");
    chre::memoryFree(sample.batch);
  }
  return !dropped;
}

// Passes ownership of the batch to the caller, who must free it. An empty queue leaves out
// unwritten.
bool PendingSampleRing::pop(Sample* out) {
  if (mQueue.empty()) return false;
  *out = mQueue.front();
  mQueue.pop();
  return true;
}

// --- Published sensors ---

Sensor::Sensor(const VscSensorListItem& item, Controller& controller)
    : VudSensor(uint32_t{0}),
      mSensorInfo(*item.info),
      mControl(*item.control),
      mController(controller) {
  set_name(mSensorInfo.name);
  vendor = mSensorInfo.vendor;
  type = getVudSensorTypeFromVscSensorType(mSensorInfo.sensorType);
  max_range = mSensorInfo.maxRange;
  resolution = mSensorInfo.resolution;
  // Delays are multiplied by 1000 into nanoseconds, so 10000 becomes 10,000,000. A zero or
  // negative delay sets nothing here.
  if (mSensorInfo.minDelay > 0) min_delay_ns = int64_t{mSensorInfo.minDelay} * 1000;
  if (mSensorInfo.maxDelay > 0) max_delay_ns = mSensorInfo.maxDelay * 1000;
  mValuesPerSample = getDataSizeFromVscSensorType(mSensorInfo.sensorType);
  set_worker(refcount::reffed_ptr<vud::VudWorker>(controller.worker(), refcount::kAddRef));
}

// Also serves ApplyConfig when the period or latency of an active sensor changes. configureSensor
// tells a first start from an update by whether an algorithm instance exists.
vud::VudErr Sensor::StartSampling() {
  return mController.configureSensor(this, true) ? vud::kErrNone : vud::kErrFailure;
}

vud::VudErr Sensor::StopSampling() {
  return mController.configureSensor(this, false) ? vud::kErrNone : vud::kErrFailure;
}

vud::VudErr Sensor::ApplyConfig() { return active() ? StartSampling() : StopSampling(); }

// --- Controller ---

Controller::Controller(vud::VudThreadAttributes* attributes, std::span<const InitConfig> modules)
    : mAttributes(attributes), mModules(modules) {}

Controller::~Controller() { stop(); }

Controller* Controller::Instance() { return g_controller; }
void Controller::SetInstance(Controller* controller) { g_controller = controller; }

// The C interface has no sensor argument, so a call made outside an algorithm's turn cannot be
// attributed to a sensor and halts the program.
Sensor* Controller::currentSensorOrDie() const {
  PW_CHECK(mCurrentSensor != nullptr);
  return mCurrentSensor;
}

// Runs fn with mCurrentSensor set, so that C functions called from inside it know which sensor is
// acting. Calls cannot nest: entering while another algorithm has its turn halts the program.
template <typename Fn>
void Controller::callAlgorithm(Sensor* sensor, Fn fn) {
  PW_CHECK(mCurrentSensor == nullptr);
  mCurrentSensor = sensor;
  fn();
  mCurrentSensor = nullptr;
}

// A worker left from an earlier start is reused. The result covers only creating the worker and
// queuing InitWork; a failure inside init happens later on the worker, ends in deinit and does not
// reach the caller.
vud::VudErr Controller::start() {
  if (!mWorker) {
    const vud::VudErr err = vud::VudWorkMgr::CreateWorker(kVscWorkerThreadName, &mWorker,
                                                          vud::kVudHeapLowPower, mAttributes);
    if (err != vud::kErrNone) return err;
  }
  mStarted = true;
  return mWorker->Enqueue(&Controller::InitWork, this);
}

// Teardown is queued on the worker, where the rest of this state is handled, and the wait lets it
// finish before the worker reference is dropped. mStarted makes a second call, such as the
// destructor's, return at once.
void Controller::stop() {
  if (!mStarted || !mWorker) return;
  mStarted = false;
  (void)mWorker->Enqueue(&Controller::DeinitWork, this);
  vud::VudWorkerIdleWaiter waiter;
  (void)waiter.Wait(mWorker.get());
  mWorker = nullptr;
}

void Controller::InitWork(void* ctx) { static_cast<Controller*>(ctx)->init(); }
void Controller::DeinitWork(void* ctx) { static_cast<Controller*>(ctx)->deinit(); }

// Runs on the worker. A required step that fails ends in deinit, which undoes what was set up so
// far. The power and display services are optional: if one is absent, its listener is left out and
// setup goes on.
void Controller::init() {
  mHelper.init(this, mWorker.get(), nullptr, kVscClientParam);

  if (vud::VudRegistryMgr::AddNodeWithPath(kVscRegistryPath, &mVscNode) != vud::kErrNone ||
      !mVscNode) {
    deinit();
    return;
  }
  // A readable "enable" property decides; otherwise the current mEnabled is written, so the node
  // has the property from then on. Any nonzero number becomes 1, so a stored 5 later compares
  // equal to 1 in onRegistryEvent.
  unsigned int enable = 0;
  if (mVscNode->GetPropValue("enable", &enable) == vud::kErrNone) {
    mEnabled = enable != 0 ? 1 : 0;
  } else if (mVscNode->SetProp("enable", static_cast<int>(mEnabled), false) != vud::kErrNone) {
    deinit();
    return;
  }
  vud::VudRegistryMgr::RegisterEventListener(&mRegistryListener, kVscRegistryPath,
                                             kRegistryEventMask, &Controller::RegistryCallback,
                                             this, mWorker.get());
  if (!mRegistryListener) {
    PW_LOG_ERROR("Failed to create listener on VSC registry node.");
    deinit();
    return;
  }
  if (vud::VudPowerMgrInst* power = vud::VudPowerMgr::Instance()) {
    (void)power->ap_power_event_type()->AddListener(mWorker.get(), &Controller::ApPowerCallback,
                                                    this, &mApPowerListener);
    // Starting from the present state lets onApPowerState ignore a first event that merely repeats
    // it.
    mApPowerState = static_cast<uint8_t>(power->state());
  }
  if (vud::VudEventType* display = vud::VudDispInfoServerMgr::GetDispEventType()) {
    (void)display->AddListener(mWorker.get(), &Controller::DisplayCallback, this,
                               &mDisplayListener);
  }
  // An entry's position equals its display id, and onDisplayInfo indexes the array that way.
  // Status 0 is also what it stores for statuses it does not know.
  mDisplayInfo[0] = {0, 0};
  mDisplayInfo[1] = {1, 0};
  // The table comes before the sensors, since addRequest gives a new request a row only if the
  // table exists.
  if (vud::VudStatMgr::AddTable(kVscRequestStatName, &kRequestStatDesc, &mStatTable) !=
      vud::kErrNone) {
    deinit();
    return;
  }
  initSensors();
  mPendingMutex.Init();
  // Readiness is signalled after the sensors are set up, and also when "enable" is 0 and none were
  // published, so a disabled glue still reports ready.
  if (vud::VudStartupMgr* startup = vud::VudStartupMgr::Instance()) {
    PW_LOG_INFO("VSC glue started with %zu sensors: \"VSC Ready\".",
                static_cast<size_t>(mSensors.size()));
    startup->GetVscReady()->SetIsMet();
  }
}

// Serves both stop and a half-finished init, so each part is tested before it is undone. The
// sensors go first, while the table that holds their request rows still exists.
void Controller::deinit() {
  deinitSensors();
  if (mStatTable) {
    vud::VudStatMgr::RemoveTable(mStatTable.get());
    mStatTable = nullptr;
  }
  mRegistryListener = nullptr;
  if (mApPowerListener != nullptr) {
    if (vud::VudPowerMgrInst* power = vud::VudPowerMgr::Instance()) {
      power->ap_power_event_type()->RemoveListener(mApPowerListener);
    }
    mApPowerListener = nullptr;
  }
  if (mDisplayListener != nullptr) {
    if (vud::VudEventType* display = vud::VudDispInfoServerMgr::GetDispEventType()) {
      display->RemoveListener(mDisplayListener);
    }
    mDisplayListener = nullptr;
  }
  mBiasSensorCount = 0;
  std::memset(mBiasCounts, 0, sizeof(mBiasCounts));
}

// Runs at start and again when "enable" turns from 0 to 1. A module's own registry key overrides
// its built-in default, so a module enabled by default is skipped if its key holds 0; with no key,
// or an unreadable one, the default stands. The request sets are built last, and until then
// findRequestSet finds nothing.
void Controller::initSensors() {
  if (!mEnabled) return;
  for (const InitConfig& module : mModules) {
    bool enabled = module.enabledByDefault;
    if (module.enableKey != nullptr && mVscNode) {
      uint8_t value = 0;
      if (mVscNode->GetPropValue(module.enableKey, &value) == vud::kErrNone) enabled = value != 0;
    }
    if (enabled) module.init();
  }
  (void)discoverVudSensors();
}

// Withdraws the published sensors first, then stops whatever physical sampling is still active,
// then cancels bias updates for slots with a nonzero count. lastSample is a raw pointer, so it has
// to be freed by hand before the sets are cleared.
void Controller::deinitSensors() {
  for (size_t i = 0; i < mSensors.size(); ++i) {
    Sensor* sensor = mSensors[i].get();
    vud::VudSensorMgr::RemoveSensor(sensor);
    sensor->Deinit();
  }
  mSensors.clear();
  // The physical sensors are found again when the glue is enabled again.
  for (size_t i = 0; i < mRequestSets.size(); ++i) {
    PhysicalSensorRequestSet& set = mRequestSets[i];
    if (set.active) (void)mHelper.stopSampling(set.serverHandle, set.samplingId);
    chre::memoryFree(set.lastSample);
    set.lastSample = nullptr;
  }
  mRequestSets.clear();
  for (size_t slot = 0; slot < mBiasSensorCount; ++slot) {
    if (mBiasCounts[slot] > 0 && mBiasSensors[slot] != nullptr) {
      mHelper.unregisterForBiasUpdates(mBiasSensors[slot]);
    }
    mBiasCounts[slot] = 0;
    mBiasSensors[slot] = nullptr;
  }
  mBiasSensorCount = 0;
}

// Builds a request set for each expected physical sensor that the framework lists. A listed sensor
// may map to several CHRE types, and both type and index must agree with the expected entry.
// Listed sensors that nothing expects are passed over.
bool Controller::discoverVudSensors() {
  vud::VudVector<refcount::reffed_ptr<vud::VudSensor>> list;
  if (mHelper.getSensorList(&list) != vud::kErrNone) {
    PW_LOG_ERROR("%s: getSensorList failed", "discoverVudSensors");
    return false;
  }
  PW_LOG_INFO("%s: getSensorList size %zu", "discoverVudSensors", static_cast<size_t>(list.size()));
  // Counting from the size down to 1 and reading n - 1 lets the unsigned counter stop at zero,
  // also for an empty list.
  for (uint32_t n = list.size(); n > 0; --n) {
    vud::VudSensor* vudSensor = list[n - 1].get();
    chre::DynamicVector<uint8_t> types;
    if (!chre::PlatformSensorTypeHelpersBase::convertVudToChreSensorType(vudSensor->type, &types)) {
      continue;
    }
    const uint8_t index = chre::VudHelper::getSensorIndex(*vudSensor);
    for (size_t t = 0; t < types.size(); ++t) {
      for (uint32_t expected : kExpectedPhysicalSensors) {
        uint8_t expectedIndex = 0;
        if (getSensorTypeFromVscSensorType(expected, &expectedIndex) != types[t] ||
            expectedIndex != index) {
          continue;
        }
        if (!mRequestSets.emplace_back()) return false;
        PhysicalSensorRequestSet& set = mRequestSets.back();
        set.chreType = types[t];
        set.index = index;
        set.flag = true;
        set.serverHandle = vudSensor->handle();
        // Joins the set's position with kVscClientParam; getSensorType and processSample mask the
        // parameter off again. The third set gets 2 | kVscClientParam, which masks back to 2. Sets
        // must therefore keep their positions while their samplings run.
        set.clientHandle = static_cast<uint32_t>(mRequestSets.size() - 1) | kVscClientParam;
        // mBiasSensors, mBiasTypes and mBiasCounts share one slot number, so an entry's sensor and
        // type must be filled in together. A sensor found after the slots are used up still gets a
        // request set, but bias requests for it fail.
        if (isBiasSensor(expected) && mBiasSensorCount < kBiasSlots) {
          mBiasSensors[mBiasSensorCount] = vudSensor;
          mBiasTypes[mBiasSensorCount] = expected | (uint32_t{index} << kVscIndexShift);
          ++mBiasSensorCount;
        }
      }
    }
  }
  return true;
}

// Publishes in steps, and a failure undoes the steps before it: RemoveSensor for AddSensor, Deinit
// for Init. item.info and item.control must not be null, since the Sensor constructor copies from
// both. handle may be null and is written only on success.
bool Controller::addSensor(const VscSensorListItem& item, uint32_t* handle) {
  const char* name = item.info != nullptr ? item.info->name : "";
  const vud::VudHeapEnum heap = vud::kVudHeapMain;
  refcount::reffed_ptr<Sensor> sensor(new (heap) Sensor(item, *this), refcount::kAdoptRef);
  if (!sensor) {
    PW_LOG_ERROR("[%s] %s: Failed to instantiate sensor.", name, "addSensor");
    return false;
  }
  vud::VudErr err = sensor->Init(nullptr);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("[%s] %s: Init failed with error %d.", name, "addSensor", static_cast<int>(err));
    return false;
  }
  err = vud::VudSensorMgr::AddSensor(sensor.get());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("[%s] %s: Add failed with error %d.", name, "addSensor", static_cast<int>(err));
    sensor->Deinit();
    return false;
  }
  if (!mSensors.push_back(sensor)) {
    vud::VudSensorMgr::RemoveSensor(sensor.get());
    sensor->Deinit();
    return false;
  }
  if (handle != nullptr) *handle = sensor->handle();
  PW_LOG_INFO("[%s] %s: Published %s sensor, type 0x%x", name, "addSensor",
              sensor->lowPower() ? "low power" : "default",
              static_cast<unsigned>(item.info->sensorType));
  return true;
}

// Starts, updates or stops the algorithm behind a published sensor. mCurrentSensor stays set
// throughout, because getNewInstance, configure and disable may call back into the C interface,
// and those calls need to know their sensor.
bool Controller::configureSensor(Sensor* sensor, bool enable) {
  PW_CHECK(mCurrentSensor == nullptr);
  mCurrentSensor = sensor;
  bool result = true;
  if (enable) {
    int64_t interval = sensor->period_ns();
    const int64_t latency = sensor->latency_ns();
    // Bits 1 to 3 of flags hold the reporting mode, so flags of 0x3 give mode 1. Only mode 0 with
    // a maximum delay has its interval limited. The maximum is applied last and wins if the limits
    // cross: a minimum of 20 ms and a maximum of 10 ms give 10 ms.
    const uint64_t reportingMode = (sensor->mSensorInfo.flags >> 1) & 0x7;
    if (reportingMode == 0 && sensor->max_delay_ns > 0) {
      const int64_t minDelay = sensor->GetMinDelayNs(vud::VudSensorMgr::GetMinMinDelayNs());
      if (interval < minDelay) interval = minDelay;
      if (interval > sensor->max_delay_ns) interval = sensor->max_delay_ns;
    }
    const bool existed = sensor->mInstance != nullptr;
    if (!existed) sensor->mInstance = sensor->mControl.getNewInstance();
    if (sensor->mInstance == nullptr) {
      PW_LOG_ERROR("Could not instantiate algo instance with sensor handle %u",
                   static_cast<unsigned>(sensor->handle()));
      result = false;
    } else if (!(existed && (sensor->mControl.keepConfiguration & 0xFF) != 0)) {
      // A new instance is always configured. One that existed before is left alone if the low byte
      // of keepConfiguration is nonzero, and the result then stays true.
      result = sensor->mControl.configure(sensor->mInstance, interval, latency);
    }
  } else {
    if (sensor->mInstance != nullptr && sensor->mControl.disable != nullptr) {
      result = sensor->mControl.disable(sensor->mInstance);
    }
    // Cleared even if disable failed, so no later event reaches the instance: the delivery paths
    // test mInstance first.
    sensor->mInstance = nullptr;
    // Sweeps up whatever the algorithm left requested, so a stopped sensor holds no physical
    // request and no bias slot. The results are dropped; the outcome reported is that of disable.
    for (size_t i = 0; i < mRequestSets.size(); ++i) (void)removeRequest(mRequestSets[i], sensor);
    for (size_t slot = 0; slot < kBiasSlots; ++slot) {
      if (sensor->mBiasRegistered[slot]) unregisterBiasSlot(sensor, slot);
    }
  }
  mCurrentSensor = nullptr;
  return result;
}

// Gives fn the same standing as an algorithm callback, on the worker, and returns once the worker
// is idle. Only a pointer to call is queued, and call lives in this stack frame, so returning
// before the work has run would leave it with a dead pointer.
void Controller::runAsSensor(Sensor* sensor, void (*fn)(void*), void* arg) {
  struct Call {
    Controller* controller;
    Sensor* sensor;
    void (*fn)(void*);
    void* arg;
  };
  Call call{this, sensor, fn, arg};
  auto work = [](void* data) {
    Call* c = *static_cast<Call**>(data);
    c->controller->callAlgorithm(c->sensor, [c] { c->fn(c->arg); });
  };
  Call* pointer = &call;
  (void)mWorker->Enqueue(work, &pointer, sizeof(pointer));
  vud::VudWorkerIdleWaiter waiter;
  (void)waiter.Wait(mWorker.get());
}

// Prefers the set whose flag agrees with the current sensor's lowPower. Otherwise the last set
// matching type and index is returned, or null if there is none.
PhysicalSensorRequestSet* Controller::findRequestSet(uint32_t vscType) {
  uint8_t index = 0;
  const uint8_t chreType = getSensorTypeFromVscSensorType(vscType, &index);
  PhysicalSensorRequestSet* found = nullptr;
  for (size_t i = 0; i < mRequestSets.size(); ++i) {
    PhysicalSensorRequestSet& set = mRequestSets[i];
    if (set.chreType != chreType || set.index != index) continue;
    found = &set;
    if (mCurrentSensor != nullptr && set.flag == mCurrentSensor->lowPower()) return &set;
  }
  return found;
}

bool Controller::requestSensorEvents(uint32_t vscType, uint64_t intervalNs, uint64_t latencyNs) {
  currentSensorOrDie();
  PhysicalSensorRequestSet* set = findRequestSet(vscType);
  return set != nullptr && addRequest(*set, vscType, intervalNs, latencyNs);
}

bool Controller::stopSensorEvents(uint32_t vscType) {
  Sensor* sensor = currentSensorOrDie();
  PhysicalSensorRequestSet* set = findRequestSet(vscType);
  return set != nullptr && removeRequest(*set, sensor);
}

// A sensor holds at most one request per set: asking again replaces the first. The physical sensor
// is touched only if the merged request changed. mCurrentSensor must be set, which
// requestSensorEvents has checked.
bool Controller::addRequest(PhysicalSensorRequestSet& set, uint32_t vscType, uint64_t intervalNs,
                            uint64_t latencyNs) {
  Sensor* sensor = mCurrentSensor;
  chre::DynamicVector<VscSensorRequest>& requests = set.requests.getRequests();
  VscSensorRequest request(sensor, intervalNs, latencyNs);
  size_t index = requests.size();
  for (size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].sensor() == sensor) index = i;
  }
  const bool isNew = index == requests.size();
  bool changed = false;
  if (!isNew) {
    // The statistics object is shared by reference, so the numbers stored below go to the record
    // that the existing row was made from.
    request.stat = requests[index].stat;
    set.requests.updateRequest(index, request, &changed);
  } else {
    request.stat.reset(new (vud::kVudHeapMain) VscSensorRequestStatRef(), refcount::kAdoptRef);
    if (!request.stat) return false;
    std::snprintf(request.stat->record.requesting_sensor,
                  sizeof(request.stat->record.requesting_sensor), "%s", sensor->name());
    request.stat->record.vsc_sensor_type = vscType & kVscTypeMask;
    if (mStatTable) (void)mStatTable->AddRow(&request.stat->record, &request.stat->row);
    if (!set.requests.addRequest(request, &index, &changed)) {
      // The request was not stored, so removeRequest would not find it later; its row has to be
      // removed here.
      if (request.stat->row && mStatTable) mStatTable->RemoveRow(request.stat->row.get());
      return false;
    }
  }
  request.stat->record.period_ns.store(static_cast<int64_t>(request.intervalNs()));
  request.stat->record.max_latency_ns.store(static_cast<int64_t>(request.latencyNs()));
  // If sampling cannot follow, the request is taken out again. This also applies to a sensor that
  // was only changing its request: it is left with none on this set.
  if (changed && !updateSampling(set)) {
    (void)removeRequest(set, sensor);
    return false;
  }
  // An on-change sensor that already runs for another requester may stay silent until its value
  // next changes, so a newcomer is given the stored last sample.
  if (isNew && chre::SensorTypeHelpers::isOnChange(set.chreType) && requests.size() > 1 &&
      set.lastSample != nullptr) {
    // Queued rather than called directly, because the requesting algorithm still has its turn and
    // callAlgorithm would halt the program. By the time the work runs the set, the instance or the
    // sample may be gone, hence the tests inside.
    const LastSampleDelivery delivery{sensor, static_cast<uint32_t>(&set - &mRequestSets[0])};
    (void)mWorker->Enqueue(
        [](void* data) {
          LastSampleDelivery d;
          std::memcpy(&d, data, sizeof(d));
          Controller* c = Controller::Instance();
          if (c == nullptr || d.setIndex >= c->mRequestSets.size() ||
              d.sensor->mInstance == nullptr || d.sensor->mControl.onSensorEvent == nullptr) {
            return;
          }
          PhysicalSensorRequestSet& s = c->mRequestSets[d.setIndex];
          if (s.lastSample == nullptr) return;
          const uint32_t type = getVscSensorTypeFromSensorType(s.chreType, s.index);
          c->callAlgorithm(d.sensor, [&] {
            d.sensor->mControl.onSensorEvent(d.sensor->mInstance, type, s.lastSample);
          });
        },
        &delivery, sizeof(delivery));
  }
  return true;
}

// Having no request from this sensor counts as success, which lets configureSensor sweep all sets.
// The row is removed first, while the request that holds it still exists. If the merged request
// changed, updateSampling follows and stops the sampling once the list is empty.
bool Controller::removeRequest(PhysicalSensorRequestSet& set, Sensor* sensor) {
  chre::DynamicVector<VscSensorRequest>& requests = set.requests.getRequests();
  for (size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].sensor() != sensor) continue;
    if (requests[i].stat && requests[i].stat->row && mStatTable) {
      mStatTable->RemoveRow(requests[i].stat->row.get());
    }
    bool changed = false;
    set.requests.removeRequest(i, &changed);
    return changed ? updateSampling(set) : true;
  }
  return true;
}

// Brings the physical sensor in line with the merged request: stop if no request is left,
// reconfigure if sampling already runs, start otherwise. active and samplingId change only after
// the framework call succeeded, so a failure leaves them describing the earlier state.
bool Controller::updateSampling(PhysicalSensorRequestSet& set) {
  if (set.serverHandle == 0) {
    PW_LOG_ERROR("Invalid handle for sensor %u.", static_cast<unsigned>(set.chreType));
    return false;
  }
  if (set.requests.getRequests().empty()) {
    if (!set.active) return true;
    if (!mHelper.stopSampling(set.serverHandle, set.samplingId)) return false;
    set.active = false;
    set.samplingId = 0;
    return true;
  }
  const VscSensorRequest& merged = set.requests.getCurrentMaximalRequest();
  const bool continuous = chre::SensorTypeHelpers::isContinuous(set.chreType);
  // Only continuous sensors may be batched; the other kinds get latency 0, so their events are not
  // held back.
  const uint64_t latency = continuous ? merged.latencyNs() : 0;
  if (set.active) {
    return mHelper.reconfigureSampling(set.serverHandle, set.samplingId,
                                       {merged.intervalNs(), latency, false}) == vud::kErrNone;
  }
  const uint8_t mode = chre::PlatformSensorTypeHelpersBase::getVudReportingMode(
      chre::SensorTypeHelpers::getReportingMode(set.chreType));
  const chre::VudHelper::StartSamplingParams params{mode,
                                                    merged.intervalNs(),
                                                    latency,
                                                    /*passive=*/false,
                                                    set.flag,
                                                    mode == vud::kVudReportingModeContinuous,
                                                    /*transformLevel=*/3,
                                                    set.clientHandle};
  uint32_t samplingId = 0;
  if (!mHelper.startSampling(set.serverHandle, params, &samplingId)) return false;
  set.active = true;
  set.samplingId = samplingId;
  return true;
}

// --- Physical samples ---

void Controller::onSensorDataEvent(uint8_t sensorType, uint32_t handle, void* event) {
  {
    // The mutex guards the ring between this producer and processPendingSamples. From the push on,
    // the ring owns event.
    vud::VudLockGuard lock(mPendingMutex);
    (void)mPending.push({sensorType, handle, event});
  }
  // If queuing fails, the batch stays in the ring and is handled by the next PendingWork that does
  // run.
  const vud::VudErr err = mWorker->Enqueue(&Controller::PendingWork, this);
  if (err == vud::kErrNone) {
    mHelper.UpdatePendingSampleProcessWorkState(0);
  } else {
    PW_LOG_ERROR("Failed to schedule work to consume pending samples, VUD err code: %d",
                 static_cast<int>(err));
  }
}

// A handle pointing past the last set yields false and leaves sensorType unwritten.
bool Controller::getSensorType(uint32_t handle, uint8_t* sensorType) {
  const uint32_t position = handle & ~kVscClientParam;
  if (position >= mRequestSets.size()) return false;
  *sensorType = mRequestSets[position].chreType;
  return true;
}

void Controller::PendingWork(void* ctx) { static_cast<Controller*>(ctx)->processPendingSamples(); }

// One run drains the whole ring, so a run queued for a later batch may find nothing left. The lock
// covers only the pop: algorithms run without it, and new batches can arrive meanwhile. The batch
// is freed after processSample, so an algorithm must not keep the pointer beyond its callback.
void Controller::processPendingSamples() {
  for (;;) {
    PendingSampleRing::Sample sample;
    {
      vud::VudLockGuard lock(mPendingMutex);
      if (!mPending.pop(&sample)) break;
    }
    processSample(sample);
    chre::memoryFree(sample.batch);
  }
  mHelper.UpdatePendingSampleProcessWorkState(1);
}

void Controller::processSample(const PendingSampleRing::Sample& sample) {
  const uint32_t position = sample.clientHandle & ~kVscClientParam;
  if (position >= mRequestSets.size()) return;
  PhysicalSensorRequestSet& set = mRequestSets[position];
  // A handle is only a position, so a batch queued before the sets were rebuilt could now name a
  // different sensor. A type mismatch drops it.
  if (set.chreType != sample.chreType) return;
  // A one-shot sensor is finished after one event. Clearing active makes the next updateSampling
  // start a new sampling instead of reconfiguring the old one.
  if (chre::SensorTypeHelpers::isOneShot(set.chreType)) {
    (void)mHelper.stopSampling(set.serverHandle, set.samplingId);
    set.active = false;
    set.samplingId = 0;
  } else if (chre::SensorTypeHelpers::isOnChange(set.chreType)) {
    const size_t reading = chre::PlatformSensorTypeHelpersBase::getReadingSize(set.chreType);
    if (reading == 0) {
      PW_LOG_ERROR("Unhandled SensorSampleType for SensorType %hhu", set.chreType);
    } else {
      // The new copy is made before the old one is freed, so a failed allocation keeps the earlier
      // sample for later requesters.
      void* copy = chre::memoryAlloc(16 + reading);
      if (copy == nullptr) {
        PW_LOG_ERROR("Failed to allocate memory of size %zu", 16 + reading);
      } else {
        chre::SensorTypeHelpers::copyLastSample(sample.batch, reading, copy);
        chre::memoryFree(set.lastSample);
        set.lastSample = copy;
      }
    }
  }
  const uint32_t vscType = getVscSensorTypeFromSensorType(set.chreType, set.index);
  chre::DynamicVector<VscSensorRequest>& requests = set.requests.getRequests();
  for (size_t i = 0; i < requests.size();) {
    Sensor* sensor = requests[i].sensor();
    if (sensor->mInstance != nullptr && sensor->mControl.onSensorEvent != nullptr) {
      callAlgorithm(sensor, [&] {
        sensor->mControl.onSensorEvent(sensor->mInstance, vscType, sample.batch);
      });
    }
    // The callback may have removed its own request, and then another request can sit at position
    // i. The index advances only if the same sensor is still there; with two requests, if the
    // first removes itself, the second moves to position 0 and is served next.
    if (i < requests.size() && requests[i].sensor() == sensor) {
      ++i;
    } else if (!requests.empty() && requests.back().sensor() == sensor) {
      PW_LOG_INFO("[%s] %s: VSC algo has reinserted a sensor request.", sensor->name(),
                  "processSample");
    }
  }
}

// --- Outputs ---

bool Controller::publishSensorEvent(uint32_t vscType, const void* payload) {
  // Splits one batch from the acting algorithm into single sample events for the framework. The
  // payload is a header followed by readingCount readings, each payloadStride bytes long.
  Sensor* sensor = currentSensorOrDie();
  const PayloadKind kind = getPayloadKindFromVscSensorType(vscType);
  if (kind == PayloadKind::None || payload == nullptr) {
    PW_LOG_ERROR("[%s] %s: Unhandled type 0x%x", sensor->name(), "publishSensorEvent",
                 static_cast<unsigned>(vscType));
    return false;
  }
  // The check's message names what an algorithm got wrong.
  const VscSensorInfo& mSensorInfo = sensor->mSensorInfo;
  const uint32_t vscSensorType = vscType;
  // An algorithm may publish only under the type its sensor was listed with; any other type halts
  // the program.
  PW_CHECK(vscSensorType == static_cast<uint32_t>(mSensorInfo.sensorType));
  const auto* bytes = static_cast<const uint8_t*>(payload);
  chreSensorDataHeader header;
  // Copied out instead of read through a cast, since a const void* promises no alignment. The
  // deltas and values below are treated the same way.
  std::memcpy(&header, bytes, sizeof(header));
  const size_t stride = payloadStride(kind);
  // Each delta counts from the reading before it, so the time is accumulated: a base of 1000 with
  // deltas 0, 20, 20 gives 1000, 1020, 1040.
  uint64_t time = header.baseTimestamp;
  for (uint16_t k = 0; k < header.readingCount; ++k) {
    const uint8_t* reading = bytes + sizeof(header) + k * stride;
    uint32_t delta = 0;
    std::memcpy(&delta, reading, sizeof(delta));
    time += delta;
    float values[16] = {};
    uint32_t count = 0;
    switch (kind) {
      case PayloadKind::ThreeAxis:
        count = 3;
        break;
      case PayloadKind::Quaternion:
        count = 4;
        break;
      case PayloadKind::QuaternionAccuracy:
        count = 5;
        break;
      case PayloadKind::SixAxis:
        count = 6;
        break;
      case PayloadKind::SixteenAxis:
        count = 16;
        break;
      case PayloadKind::Float:
        count = 1;
        break;
      case PayloadKind::Byte:
        // The byte is converted by value, so 3 is sent as 3.0.
        values[0] = static_cast<float>(reading[4]);
        count = 1;
        break;
      case PayloadKind::Uint64:
        // The 64 bits are copied unchanged into two floats, not converted, so the receiver must
        // reassemble them bit for bit. The value starts after the delta and 4 bytes of padding.
        std::memcpy(values, reading + 8, 8);
        count = 2;
        break;
      case PayloadKind::Occurrence:
      case PayloadKind::None:
        break;
    }
    // An Occurrence has count 0, so nothing is copied and its event carries only time and
    // accuracy. SixteenAxis, the largest kind, fills values exactly.
    if (kind != PayloadKind::Byte && kind != PayloadKind::Uint64) {
      std::memcpy(values, reading + 4, count * sizeof(float));
    }
    if (sensor->ProcessSampleEvent(values, count, time,
                                   static_cast<vud::VudSampleAccuracy>(header.accuracy)) !=
        vud::kErrNone) {
      // Readings before the failed one have already been delivered; the rest of the batch is
      // dropped.
      return false;
    }
  }
  return true;
}

// --- Bias ---

size_t Controller::biasSlotOf(uint32_t vscType) const {
  for (size_t slot = 0; slot < mBiasSensorCount; ++slot) {
    if (mBiasTypes[slot] == vscType) return slot;
  }
  return kNoBiasSlot;
}

// Bias updates are counted per slot across sensors: the first user turns them on at the physical
// sensor and the last one to leave turns them off. mBiasRegistered keeps each sensor's own share,
// so asking twice for the same state changes nothing. A type without a slot fails.
bool Controller::requestSensorBiasEvents(uint32_t vscType, bool enable) {
  Sensor* sensor = currentSensorOrDie();
  const size_t slot = biasSlotOf(vscType);
  if (slot == kNoBiasSlot || mBiasSensors[slot] == nullptr) return false;
  if ((sensor->mBiasRegistered[slot] != 0) == enable) return true;
  PW_LOG_DEBUG("[%s] %s: sensor 0x%x, enable %d.", sensor->name(), "requestSensorBiasEvents",
               static_cast<unsigned>(vscType), enable ? 1 : 0);
  if (!enable) {
    unregisterBiasSlot(sensor, slot);
    return true;
  }
  // The helper is asked before the flag is set, so a refusal leaves both flag and count as they
  // were.
  if (mBiasCounts[slot] == 0 && !mHelper.registerForBiasUpdates(mBiasSensors[slot])) return false;
  sensor->mBiasRegistered[slot] = 1;
  if (mBiasCounts[slot] >= mSensors.size()) {
    PW_LOG_WARN("[%s] %s: All sensors already registered for index 0x%zu", sensor->name(),
                "requestSensorBiasEvents", slot);
  } else {
    ++mBiasCounts[slot];
  }
  return true;
}

// Also used by configureSensor for slots a stopped sensor still holds. A count of 1 means this is
// the last user, so the physical updates are cancelled before the count drops to 0. An empty count
// returns early, as lowering it would go past zero.
void Controller::unregisterBiasSlot(Sensor* sensor, size_t slot) {
  sensor->mBiasRegistered[slot] = 0;
  if (mBiasCounts[slot] == 0) {
    PW_LOG_WARN("[%s] %s: Bias already unregistered for index 0x%zu", sensor->name(),
                "unregisterBiasSlot", slot);
    return;
  }
  if (mBiasCounts[slot] == 1) mHelper.unregisterForBiasUpdates(mBiasSensors[slot]);
  --mBiasCounts[slot];
}

// Takes over bias and frees it at the end, also when no slot matches or nobody is registered.
// Algorithms must not keep the pointer after their callback.
void Controller::onBiasUpdate(uint8_t sensorType, uint8_t sensorIndex,
                              chreSensorThreeAxisData* bias) {
  const uint32_t vscType = getVscSensorTypeFromSensorType(sensorType, sensorIndex);
  const size_t slot = biasSlotOf(vscType);
  if (slot != kNoBiasSlot) {
    for (size_t i = 0; i < mSensors.size(); ++i) {
      Sensor* sensor = mSensors[i].get();
      if (!sensor->mBiasRegistered[slot] || sensor->mInstance == nullptr ||
          sensor->mControl.onSensorBiasEvent == nullptr) {
        continue;
      }
      callAlgorithm(sensor,
                    [&] { sensor->mControl.onSensorBiasEvent(sensor->mInstance, vscType, bias); });
    }
  }
  chre::memoryFree(bias);
}

// The result tells a genuine zero bias from a missing one: if the helper has none, bias is zeroed
// and false returned. A type without a slot also returns false, but leaves bias unwritten.
bool Controller::getSensorThreeAxisBias(uint32_t vscType, chreSensorThreeAxisData* bias) {
  currentSensorOrDie();
  const size_t slot = biasSlotOf(vscType);
  if (bias == nullptr || slot == kNoBiasSlot || mBiasSensors[slot] == nullptr) return false;
  if (mHelper.getThreeAxisBias(mBiasSensors[slot]->type, bias)) return true;
  std::memset(bias, 0, sizeof(*bias));
  return false;
}

// --- Framework events ---

void Controller::RegistryCallback(void* ctx, vud::VudRegistryEvent* event) {
  static_cast<Controller*>(ctx)->onRegistryEvent(event);
}

// The event only says the property may have changed, so the value is read again and compared with
// the state in force. Without the comparison, a repeated 1 would run initSensors again on top of
// the sensors already published.
void Controller::onRegistryEvent(vud::VudRegistryEvent* event) {
  if (event == nullptr || !event->PropMayHaveChanged(kVscRegistryPath, "enable") || !mVscNode) {
    return;
  }
  unsigned int value = 0;
  const vud::VudErr err = mVscNode->GetPropValue("enable", &value);
  if (err != vud::kErrNone) {
    PW_LOG_DEBUG("%s: Error %d in reading registry for enable.", "onRegistryEvent",
                 static_cast<int>(err));
    return;
  }
  const uint8_t enabled = value != 0 ? 1 : 0;
  if (enabled == mEnabled) return;
  mEnabled = enabled;
  if (enabled) {
    initSensors();
  } else {
    deinitSensors();
  }
}

void Controller::ApPowerCallback(void* ctx, vud::VudEvent* event) {
  if (ctx == nullptr || event == nullptr) return;
  static_cast<Controller*>(ctx)->onApPowerState(
      static_cast<uint8_t>(static_cast<vud::VudApPowerStateEvent*>(event)->state()));
}

// State 0 and repeats are ignored. Algorithms are told true for state 1 and false for any other,
// so 2 followed by 3 calls them twice with false.
void Controller::onApPowerState(uint8_t state) {
  if (state == 0 || state == mApPowerState) return;
  mApPowerState = state;
  for (size_t i = 0; i < mSensors.size(); ++i) {
    Sensor* sensor = mSensors[i].get();
    if (sensor->mInstance == nullptr || sensor->mControl.onApPowerStateEvent == nullptr) continue;
    callAlgorithm(sensor,
                  [&] { sensor->mControl.onApPowerStateEvent(sensor->mInstance, state == 1); });
  }
}

void Controller::DisplayCallback(void* ctx, vud::VudEvent* event) {
  if (ctx == nullptr || event == nullptr) return;
  const vud::VudDispInfoContent& content = static_cast<vud::VudDispEvent*>(event)->content();
  static_cast<Controller*>(ctx)->onDisplayInfo(content.display_id, content.status);
}

void Controller::onDisplayInfo(uint8_t display, uint8_t status) {
  // Only displays 0 and 1 exist; the state of any other is not ours to keep.
  if (display >= kDisplayCount) return;
  // Statuses outside 1 to 5 are folded into 0 before the comparison, so a 9 followed by a 0 counts
  // as one state and does not notify twice.
  constexpr uint8_t kLastStatus = 5;
  const uint8_t known = status >= 1 && status <= kLastStatus ? status : 0;
  vscDisplayInfo& info = mDisplayInfo[display];
  if (info.displayStatus == known) return;
  info.displayStatus = known;
  for (size_t i = 0; i < mSensors.size(); ++i) {
    Sensor* sensor = mSensors[i].get();
    if (sensor->mInstance == nullptr || sensor->mControl.onDispInfoEvent == nullptr) continue;
    // Algorithms get a pointer to a local copy, valid only during the call, and not to the stored
    // state.
    const vscDisplayInfo copy = info;
    callAlgorithm(sensor, [&] { sensor->mControl.onDispInfoEvent(sensor->mInstance, &copy); });
  }
}

// --- Registry values and memory ---

bool Controller::getRegistryValue(uint32_t registryType, void* out, uint32_t size) {
  currentSensorOrDie();
  const RegistryValue* value = vsc::getRegistryValue(registryType);
  if (value == nullptr || out == nullptr || !mVscNode) return false;
  const bool isArray =
      value->kind == RegistryValue::FloatArray || value->kind == RegistryValue::IntArray;
  // Array kinds accept a larger buffer and are asked for as many elements as it holds: for a
  // 12-byte array value, 24 bytes ask for six elements and 8 bytes are refused. The other kinds,
  // Floats included, need the exact size.
  if (isArray ? size < value->size : size != value->size) return false;
  refcount::reffed_ptr<vud::VudRegistryNode> node = mVscNode;
  if (value->child != nullptr) {
    // The child is looked up on each call, and node is cleared first, so a failed lookup cannot
    // end up reading the key from the parent.
    node = nullptr;
    if (mVscNode->FindChild(value->child, &node) != vud::kErrNone || !node) return false;
  }
  switch (value->kind) {
    case RegistryValue::U8:
      return node->GetPropValue(value->key, static_cast<uint8_t*>(out)) == vud::kErrNone;
    case RegistryValue::U32:
      return node->GetPropValue(value->key, static_cast<unsigned int*>(out)) == vud::kErrNone;
    case RegistryValue::Int:
      return node->GetPropValue(value->key, static_cast<int*>(out)) == vud::kErrNone;
    case RegistryValue::Floats:
    case RegistryValue::FloatArray:
      return node->GetPropArray(value->key, size / 4, static_cast<float*>(out)) == vud::kErrNone;
    case RegistryValue::IntArray:
      return node->GetPropArray(value->key, size / 4, static_cast<int*>(out)) == vud::kErrNone;
  }
  return false;
}

// A low-power sensor tries the low-power heap first and falls back to the main heap; the others go
// straight to the main heap. The memory comes back zeroed and is released with vscMemFree. Null
// means that the main heap failed too.
void* Controller::memAlloc(uint32_t size) {
  Sensor* sensor = currentSensorOrDie();
  void* p = nullptr;
  if (sensor->lowPower()) p = vud::VudAlloc(vud::kVudHeapLowPower, size);
  if (p == nullptr) p = vud::VudAlloc(vud::kVudHeapMain, size);
  if (p == nullptr) {
    PW_LOG_ERROR("[%s] %s: Failed to alloc size %zu.", sensor->name(), "vscMemAlloc",
                 static_cast<size_t>(size));
    return nullptr;
  }
  std::memset(p, 0, size);
  return p;
}

vud::VudErr Init(vud::VudThreadAttributes* attributes, std::span<const InitConfig> modules) {
  // The process's one controller, built in static storage on first use.
  alignas(Controller) static unsigned char storage[sizeof(Controller)];
  static Controller* controller = nullptr;
  // Only the first call's arguments are used; later calls start the existing controller. modules
  // is kept as a span, so the array behind it must outlive the controller. An object built in raw
  // storage gets no destructor call at exit, so teardown has to come from stop.
  if (controller == nullptr) controller = new (storage) Controller(attributes, modules);
  Controller::SetInstance(controller);
  return controller->start();
}

}  // namespace vsc

// --- The C interface ---

namespace {
vsc::Controller& controllerOrDie() {
  vsc::Controller* c = vsc::Controller::Instance();
  PW_CHECK(c != nullptr);
  return *c;
}
}  // namespace

extern "C" {

// The null tests belong here because addSensor reads both parts straight away. Publishing needs no
// acting sensor, unlike requesting events or memory.
bool vscPublishSensor(uint32_t* handle, const VscSensorListItem* item) {
  if (item == nullptr || item->info == nullptr || item->control == nullptr) return false;
  return controllerOrDie().addSensor(*item, handle);
}

bool vscRequestSensorEvents(uint32_t vscSensorType, uint64_t intervalNs, uint64_t latencyNs) {
  return controllerOrDie().requestSensorEvents(vscSensorType, intervalNs, latencyNs);
}

bool vscStopSensorEvents(uint32_t vscSensorType) {
  return controllerOrDie().stopSensorEvents(vscSensorType);
}

bool vscRequestSensorBiasEvents(uint32_t vscSensorType, bool enable) {
  return controllerOrDie().requestSensorBiasEvents(vscSensorType, enable);
}

bool vscGetSensorThreeAxisBias(uint32_t vscSensorType, chreSensorThreeAxisData* bias) {
  return controllerOrDie().getSensorThreeAxisBias(vscSensorType, bias);
}

bool vscPublishSensorEvent(uint32_t vscSensorType, const void* payload) {
  return controllerOrDie().publishSensorEvent(vscSensorType, payload);
}

bool vscGetRegistryValue(uint32_t registryType, void* out, uint32_t size) {
  return controllerOrDie().getRegistryValue(registryType, out, size);
}

void* vscMemAlloc(uint32_t size) { return controllerOrDie().memAlloc(size); }

void vscMemFree(void* pointer) {
  // Called only for its check: freeing outside an algorithm's turn halts the program, just as
  // allocating does.
  controllerOrDie().currentSensorOrDie();
  vud::VudFree(pointer);
}

void VudVscLogE(const char* format, ...) {
  // Text beyond 255 characters is cut, and vsnprintf still terminates it. The finished text is
  // logged through "%s", so a percent sign in it is not read as a format again.
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  PW_LOG_ERROR("%s", text);
}

void VudVscLogI(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  PW_LOG_INFO("%s", text);
}

}  // extern "C"
