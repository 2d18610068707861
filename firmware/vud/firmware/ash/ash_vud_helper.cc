// Carries calibrations from the C functions at the end to the framework sensors, and keeps
// parameter records in a list filled by saves and by first loads from the registry. Init() has to
// run first: until it publishes the helper, the C functions have nothing to work on and return
// false for valid arguments. A calibration crosses to the sensor's worker as a reference-counted
// copy. Records go back to the registry only in the script callback, as text that parsePersisted
// can read again.
#define PW_LOG_MODULE_NAME "ASH"

#include "ash/ash_vud_helper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vud/chre/vud_helper.h"
#include "vud/vud_mem.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_string.h"
#include "vud/vud_vector.h"
#include "vud/vud_work.h"

namespace ash {
namespace {

constexpr int8_t kRuntimeCalibrationLevel = 2;
constexpr uint8_t kChreAccelerometer = 1;
constexpr uint8_t kChreGyroscope = 6;
constexpr uint8_t kChreMagnetometer = 8;

AshVudHelper* g_helper = nullptr;
vud::VudMutex g_dump_mutex;

bool supported(uint8_t type) {
  return type == kChreAccelerometer || type == kChreGyroscope || type == kChreMagnetometer;
}

// The framework type behind a calibration slot.
vud::VudSensorType vudTypeOfSlot(uint8_t slot) {
  // Slots 0-2 belong to sensor index 0 and slots 3-5 to index 1, in the same type order. Slot 4
  // gives 4 % 3 = 1, so framework type 2, the gyroscope. The order must match getCalSensorIndex.
  static constexpr vud::VudSensorType kTypes[3] = {1, 2, 6};
  return kTypes[slot % 3];
}

// A copy of a calibration that travels to the sensor's worker.
class CalInfoRef : public vud::VudRefCounted {
 public:
  explicit CalInfoRef(const ashCalInfo& info) : info(info) {}
  ashCalInfo info;
};

// Each pointer carries one reference, which applyCalibration drops once the work has run.
struct CalWorkData {
  vud::VudSensor* sensor;
  CalInfoRef* info;
};
static_assert(sizeof(CalWorkData) <= 16);

void applyCalibration(void* data) {
  CalWorkData work;
  // The queue hands over raw bytes, so they are copied into a properly aligned struct before use.
  std::memcpy(&work, data, sizeof(work));
  const ashCalInfo& info = work.info->info;
  (void)work.sensor->SetTransform(kRuntimeCalibrationLevel, work.sensor->GetDataVectorSize(),
                                  info.compMatrix, info.bias,
                                  AshVudHelper::toVudAccuracy(info.accuracy));
  // `info` refers into this object, so the references may go only after SetTransform has returned.
  // They go whatever its result was.
  work.info->Unref();
  work.sensor->Unref();
}

}  // namespace

AshVudHelper* AshVudHelper::Instance() { return g_helper; }
void AshVudHelper::SetInstance(AshVudHelper* helper) { g_helper = helper; }

// Each step runs only if those before it succeeded, and the first error goes to the log and makes
// the result false.
bool AshVudHelper::init() {
  vud::VudErr err = vud::VudLoopbackTransportClient::Create(&mTransport, vud::kVudHeapLowPower);
  if (err == vud::kErrNone) err = mTransport->Connect();
  if (err == vud::kErrNone) {
    // The mutex must be ready before the callback is registered, because the callback locks it.
    mMutex.Init();
    mMutexReady = true;
    err =
        vud::VudRegistryMgr::RegisterProdScriptCallback(&AshVudHelper::onRegistryProdScript, this);
    mCallbackRegistered = err == vud::kErrNone;
  }
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("ASH: VUD failure %hhu: line %d", static_cast<uint8_t>(err), 82);
    deinit();
    return false;
  }
  return true;
}

// Undoes only the steps that init() completed, and does nothing on a second call. A failed init()
// and the later destructor can therefore both run it.
void AshVudHelper::deinit() {
  if (mTransport) {
    mTransport->Disconnect();
    mTransport = nullptr;
  }
  if (mCallbackRegistered) {
    vud::VudRegistryMgr::UnregisterProdScriptCallback(&AshVudHelper::onRegistryProdScript);
    mCallbackRegistered = false;
  }
}

// The slot is the type's position plus 3 per sensor index: gyroscope index 1 is 1 + 3 = 4.
// kNoCalSlot equals the length of mSensors, so callers must test for it before indexing.
uint8_t AshVudHelper::getCalSensorIndex(uint8_t sensorType, uint8_t index) {
  if (index > 1) return kNoCalSlot;
  switch (sensorType) {
    case kChreAccelerometer:
      return static_cast<uint8_t>(0 + 3 * index);
    case kChreGyroscope:
      return static_cast<uint8_t>(1 + 3 * index);
    case kChreMagnetometer:
      return static_cast<uint8_t>(2 + 3 * index);
    default:
      return kNoCalSlot;
  }
}

uint8_t AshVudHelper::toVudAccuracy(uint8_t ashAccuracy) {
  return ashAccuracy <= 3 ? static_cast<uint8_t>(ashAccuracy + 1) : uint8_t{1};
}

vud::VudSensor* AshVudHelper::getCalSensor(uint8_t sensorType, uint8_t index) {
  const uint8_t slot = getCalSensorIndex(sensorType, index);
  if (index > 1) {
    PW_LOG_ERROR("ASH: Invalid sensor (type = %hhu index = %hhu)", sensorType, index);
    return nullptr;
  }
  if (slot == kNoCalSlot) return nullptr;
  // A sensor is searched for once and then kept. If none matches, the slot stays empty and the
  // next call searches again. The pointer returned is borrowed from the slot, so a caller that
  // hands it on takes its own reference.
  if (!mSensors[slot]) {
    vud::VudVector<refcount::reffed_ptr<vud::VudSensor>> list;
    const vud::VudErr err = vud::VudSensorMgr::GetSensorList(&list);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("ASH: VUD failure %hhu: line %d", static_cast<uint8_t>(err), 280);
      return nullptr;
    }
    for (uint32_t i = 0; i < list.size(); ++i) {
      vud::VudSensor* sensor = list[i].get();
      if (sensor->type == vudTypeOfSlot(slot) &&
          chre::VudHelper::getSensorIndex(*sensor) == index) {
        mSensors[slot] = list[i];
        break;
      }
    }
  }
  return mSensors[slot].get();
}

// True means that the calibration is queued, not that it is applied yet. The caller's struct is
// copied because it may be gone when the worker runs.
bool AshVudHelper::sendCalData(uint8_t sensorType, uint8_t index, const ashCalInfo& info) {
  vud::VudSensor* sensor = getCalSensor(sensorType, index);
  if (sensor == nullptr || sensor->worker() == nullptr) return false;
  auto* copy = new (vud::kVudHeapLowPower) CalInfoRef(info);
  if (copy == nullptr) return false;
  // Taken before Enqueue, since the worker may run the work and drop its references before Enqueue
  // returns.
  sensor->AddRef();
  const CalWorkData work{sensor, copy};
  if (sensor->worker()->Enqueue(&applyCalibration, &work, sizeof(work)) != vud::kErrNone) {
    // The work will not run, so nothing else would drop these two references.
    copy->Unref();
    sensor->Unref();
    return false;
  }
  return true;
}

// The caller holds mMutex. A known key has its record replaced, so the list keeps one record per
// key.
void AshVudHelper::storeLocked(const char* key, const ashCalParams& params) {
  for (size_t i = 0; i < mLocalCalParams.size(); ++i) {
    if (std::strncmp(mLocalCalParams[i].key, key, sizeof(LocalCalParams::key)) == 0) {
      mLocalCalParams[i].params = params;
      return;
    }
  }
  // A list that cannot grow is fatal here, not reported to the caller.
  PW_CHECK(mLocalCalParams.emplace_back());
  LocalCalParams& entry = mLocalCalParams.back();
  std::snprintf(entry.key, sizeof(entry.key), "%.25s", key);
  entry.params = params;
}

// Changes memory only; the record reaches the registry at the next script callback that covers the
// node.
bool AshVudHelper::saveCalParams(const char* key, const ashCalParams& params) {
  vud::VudLockGuard lock(mMutex);
  storeLocked(key, params);
  return true;
}

bool AshVudHelper::parsePersisted(const char* text, size_t length, ashCalParams* out) {
  // 72 bytes at three characters each make 216; any other length is refused before parsing.
  if (length != kPersistedLength) return false;
  uint8_t bytes[kCalParamsSize];
  const char* p = text;
  const char* const end = text + length;
  for (size_t i = 0; i < kCalParamsSize; ++i) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    // Exactly one or two hexadecimal digits per byte.
    size_t digits = 0;
    unsigned value = 0;
    while (p < end && digits < 2) {
      const char c = *p;
      unsigned d;
      if (c >= '0' && c <= '9') {
        d = static_cast<unsigned>(c - '0');
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<unsigned>(c - 'A' + 10);
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<unsigned>(c - 'a' + 10);
      } else {
        break;
      }
      // "A3" becomes 10 * 16 + 3 = 163. Two digits give at most 255, so the value fits a byte.
      value = value * 16 + d;
      ++digits;
      ++p;
    }
    // The text ended early or holds a character that is neither a blank nor a hexadecimal digit.
    if (digits == 0) return false;
    bytes[i] = static_cast<uint8_t>(value);
  }
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p != end) return false;
  // Reached only when the whole text has parsed, so a refused text leaves `*out` untouched.
  std::memcpy(out, bytes, sizeof(bytes));
  return true;
}

bool AshVudHelper::loadCalParams(const char* key, ashCalParams* out) {
  {
    // Memory is asked first, so a record that was saved but not yet written wins over an older one
    // in the registry.
    vud::VudLockGuard lock(mMutex);
    for (size_t i = 0; i < mLocalCalParams.size(); ++i) {
      if (std::strncmp(mLocalCalParams[i].key, key, sizeof(LocalCalParams::key)) == 0) {
        *out = mLocalCalParams[i].params;
        return true;
      }
    }
  }
  // Declared outside the registry lock so that its text can be parsed after the lock is released.
  vud::VudRegistryPropValue value;
  {
    vud::VudLockGuard registry(vud::VudRegistryMgr::GetMutex());
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    vud::VudErr err = vud::VudRegistryMgr::GetRootNode()->FindNodeByPath(kCalRegName, &node);
    // A missing node or key is normal before the first write, so both return false without a log
    // line.
    if (err == vud::kErrNotFound || !node) return false;
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("ASH: VUD failure %hhu: line %d", static_cast<uint8_t>(err), 177);
      return false;
    }
    err = node->GetPropValue(key, &value);
    if (err == vud::kErrNotFound) return false;
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("ASH: VUD failure %hhu: line %d", static_cast<uint8_t>(err), 188);
      return false;
    }
  }
  ashCalParams params;
  const char* text = value.Get() != nullptr ? value.Get() : "";
  if (!parsePersisted(text, std::strlen(text), &params)) {
    PW_LOG_ERROR("ASH: Loaded calibration parameters are invalid");
    return false;
  }
  vud::VudLockGuard lock(mMutex);
  // Later loads find the record in memory, and the next script callback writes it out again.
  storeLocked(key, params);
  *out = params;
  return true;
}

void AshVudHelper::onRegistryProdScript(void* context, vud::VudRegistryNode* node) {
  auto* self = static_cast<AshVudHelper*>(context);
  // The node is created on the first callback and kept. If that fails, this callback writes
  // nothing and the next one tries again.
  if (!self->mCalNode &&
      vud::VudRegistryMgr::AddNodeWithPath(kCalRegName, &self->mCalNode) != vud::kErrNone) {
    return;
  }
  if (!self->mCalNode) return;
  bool covered = false;
  // Walks from the calibration node up to the root. A script for "/persist" or for the node itself
  // covers it; one for a sibling does not.
  for (vud::VudRegistryNode* n = self->mCalNode.get(); n != nullptr; n = n->parent()) {
    if (n == node) covered = true;
  }
  if (!covered) return;
  vud::VudLockGuard lock(self->mMutex);
  for (size_t i = 0; i < self->mLocalCalParams.size(); ++i) {
    const LocalCalParams& entry = self->mLocalCalParams[i];
    const auto* bytes = reinterpret_cast<const uint8_t*>(&entry.params);
    char text[kPersistedLength + 1];
    bool ok = true;
    for (size_t b = 0; b < kCalParamsSize; ++b) {
      // The size 4 counts the terminator, which the next byte's blank overwrites. Byte 71 fills
      // characters 213-215 and its terminator lands in text[216], the one extra place.
      if (std::snprintf(text + 3 * b, 4, " %02X", bytes[b]) != 3) {
        PW_LOG_ERROR("ASH: Failed to write calibration params into buffer");
        ok = false;
        break;
      }
    }
    // A record that fails is skipped; the others are still written.
    if (!ok) continue;
    const vud::VudErr err = self->mCalNode->SetProp(entry.key, text, false);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("ASH: VUD failure %hhu: line %d", static_cast<uint8_t>(err), 260);
    }
  }
}

bool isSupportedType(uint8_t sensorType) { return supported(sensorType); }

bool getSensorTypePropName(uint8_t sensorType, uint8_t index, uint8_t calibration, char* out,
                           size_t size) {
  const char* name = nullptr;
  switch (sensorType) {
    case kChreAccelerometer:
      name = "accel";
      break;
    case kChreGyroscope:
      name = "gyro";
      break;
    case kChreMagnetometer:
      name = "mag";
      break;
    default:
      return false;
  }
  if (out == nullptr || size == 0) return false;
  char key[64];
  // Even "accel_255_255_params" has only 20 characters, so the cut to 24 shortens no key formed
  // here.
  std::snprintf(key, sizeof(key), "%s_%hhu_%hhu_params", name, index, calibration);
  std::snprintf(out, size, "%.24s", key);
  return true;
}

void Init() {
  g_dump_mutex.Init();
  // Static storage needs no heap, and placement new means that no destructor runs at exit. A
  // second Init() reuses the same object.
  alignas(AshVudHelper) static unsigned char storage[sizeof(AshVudHelper)];
  static AshVudHelper* helper = nullptr;
  if (helper == nullptr) helper = new (storage) AshVudHelper();
  if (!helper->init()) PW_CRASH("ASH failed to be initialized");
  // Published only after init() succeeded, so the C functions don't meet a helper that is half set
  // up.
  AshVudHelper::SetInstance(helper);
}

}  // namespace ash

// --- The C interface ---

namespace {

ash::AshVudHelper* helper() { return ash::AshVudHelper::Instance(); }

bool keyFor(uint8_t sensorType, uint8_t index, uint8_t calibration, char* key, size_t size) {
  if (!ash::getSensorTypePropName(sensorType, index, calibration, key, size)) {
    PW_LOG_ERROR("ASH: Failed to get property: sensor type %hhu index %hhu cal %hhu buf %p",
                 sensorType, index, calibration, static_cast<void*>(key));
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

bool ashSetCalibration(uint8_t sensorType, const ashCalInfo* calInfo) {
  // Null is fatal here, whereas saving and loading return false for it.
  PW_CHECK(calInfo);
  if (!ash::isSupportedType(sensorType)) {
    PW_LOG_ERROR("ASH: Setting calibration info not supported for type %hhu", sensorType);
    return false;
  }
  // True again means queued. A supported type still fails if the framework lists no such sensor or
  // the sensor has no worker.
  if (helper() == nullptr || !helper()->sendCalData(sensorType, 0, *calInfo)) {
    PW_LOG_ERROR("ASH: Failed to send sensor type %hhu calibration info", sensorType);
    return false;
  }
  return true;
}

bool ashSaveCalibrationParams(uint8_t sensorType, const ashCalParams* calParams) {
  if (!ash::isSupportedType(sensorType)) {
    PW_LOG_ERROR("ASH: Saving calibration params not supported for type %hhu", sensorType);
    return false;
  }
  char key[ash::kMaxKeyLength + 1];
  // Index and calibration are both 0, so each type has one record, such as "accel_0_0_params".
  if (calParams == nullptr || helper() == nullptr || !keyFor(sensorType, 0, 0, key, sizeof(key))) {
    return false;
  }
  return helper()->saveCalParams(key, *calParams);
}

bool ashLoadCalibrationParams(uint8_t sensorType, uint8_t storage, ashCalParams* calParams) {
  if (!ash::isSupportedType(sensorType)) {
    PW_LOG_ERROR("ASH: Loading calibration params not supported for type %hhu", sensorType);
    return false;
  }
  // Storage 0 is the only one accepted, and it is checked before the key is formed or any record
  // is read.
  if (storage != ASH_CAL_STORAGE_ASH) {
    PW_LOG_ERROR("ASH: Loading params from invalid storage %hhu", storage);
    return false;
  }
  char key[ash::kMaxKeyLength + 1];
  if (calParams == nullptr || helper() == nullptr || !keyFor(sensorType, 0, 0, key, sizeof(key))) {
    return false;
  }
  return helper()->loadCalParams(key, calParams);
}

}  // extern "C"
