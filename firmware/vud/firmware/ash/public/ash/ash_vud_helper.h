#pragma once

// The calibration glue on the sensor framework.
//
// A calibration becomes the framework sensor's runtime calibration transform
// (level 2), applied on that sensor's own worker. Parameter records are kept
// in memory by key ("accel_0_0_params", ...), loaded on first use from the
// registry node "/persist/ash_cal" (one string property per key: the 72
// bytes as " %02X" each, 216 characters) and written back there whenever
// the registry produces a script that covers the node.
//
// The C functions may be called from any thread; the parameter list is
// guarded by the helper's mutex, and registry reads take the registry's
// lock after that mutex is released.

#include <cstddef>
#include <cstdint>

#include "ash/ash.h"
#include "chre/util/dynamic_vector.h"
#include "vud/vud_err.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_registry.h"
#include "vud/vud_sensor.h"
#include "vud/vud_transport.h"

namespace ash {

inline constexpr char kCalRegName[] = "/persist/ash_cal";
inline constexpr size_t kCalParamsSize = sizeof(ashCalParams);
inline constexpr size_t kPersistedLength = 3 * kCalParamsSize;  // " %02X" per byte
inline constexpr size_t kMaxKeyLength = 24;
inline constexpr uint8_t kNoCalSlot = 6;
static_assert(kCalParamsSize == 72);

class AshVudHelper {
 public:
  struct LocalCalParams {
    char key[28];
    ashCalParams params;
  };

  AshVudHelper() = default;
  ~AshVudHelper() { deinit(); }
  AshVudHelper(const AshVudHelper&) = delete;
  AshVudHelper& operator=(const AshVudHelper&) = delete;

  bool init();
  void deinit();

  bool sendCalData(uint8_t sensorType, uint8_t index, const ashCalInfo& info);
  bool saveCalParams(const char* key, const ashCalParams& params);
  bool loadCalParams(const char* key, ashCalParams* out);
  vud::VudSensor* getCalSensor(uint8_t sensorType, uint8_t index);
  static uint8_t getCalSensorIndex(uint8_t sensorType, uint8_t index);
  // ASH accuracy 0-3 is framework accuracy 1-4; anything larger is 1.
  static uint8_t toVudAccuracy(uint8_t ashAccuracy);
  // Parses a persisted value; false unless it is 72 hexadecimal bytes in
  // exactly 216 characters.
  static bool parsePersisted(const char* text, size_t length, ashCalParams* out);

  static AshVudHelper* Instance();
  static void SetInstance(AshVudHelper* helper);

 private:
  static void onRegistryProdScript(void* context, vud::VudRegistryNode* node);
  void storeLocked(const char* key, const ashCalParams& params);

  refcount::reffed_ptr<vud::VudSensor> mSensors[kNoCalSlot];
  refcount::reffed_ptr<vud::VudLoopbackTransportClient> mTransport;
  chre::DynamicVector<LocalCalParams> mLocalCalParams;
  vud::VudMutex mMutex;
  bool mMutexReady = false;
  bool mCallbackRegistered = false;
  refcount::reffed_ptr<vud::VudRegistryNode> mCalNode;
};

// Sets up the debug-dump lock and the helper; failures are fatal.
void Init();

// CHRE sensor types with calibration: 1, 6 and 8.
bool isSupportedType(uint8_t sensorType);

// Forms "<type>_<index>_<calibration>_params" cut to 24 characters; false
// for types without calibration.
bool getSensorTypePropName(uint8_t sensorType, uint8_t index, uint8_t calibration, char* out,
                           size_t size);

}  // namespace ash
