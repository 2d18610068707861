#pragma once

// The context hub's client of the sensor framework: one for the runtime's
// platform sensor manager (the board's, handed to the manager at bring-up)
// and one the VSC glue owns.
//
// `init` (once, from the CHRE task or the VSC worker) creates the local
// sensor client and a loopback transport client of its own. Sample reports
// arrive on the helper's worker ("ChreVudWorker" for the runtime, "VSC" for
// the VSC glue) from either: the local client's reports, and the compact
// sample batches that subscriptions made over the transport send back on
// it. Both are converted into CHRE sensor events and handed to the callback
// interface, as are sampling-status, bias (runtime calibration) and AP power
// changes.
// Subscriptions, flushes and bias registrations are made from the CHRE task
// (or the VSC worker). A client id is the caller's handle with the client
// parameter bit (0x40000 for the runtime, 0x20000 for the VSC glue) set.
//
// The bias cache (one entry per framework accelerometer, gyroscope and
// magnetometer) is written on the worker and read by getThreeAxisBias on
// other threads under its own lock.

#include <cstdint>

#include "chre.h"
#include "chre/target_platform/vud_helper_callback.h"
#include "chre/util/dynamic_vector.h"
#include "pw_sync/mutex.h"
#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_local_sensor_client.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_sample_event.h"
#include "vud/vud_sensor.h"
#include "vud/vud_thread.h"
#include "vud/vud_transport.h"
#include "vud/vud_vector.h"
#include "vud/vud_work.h"

namespace chre {

class VudHelper {
 public:
  struct StartSamplingParams {
    uint8_t reportingMode;  // the framework's
    uint64_t periodNs;
    uint64_t maxLatencyNs;
    bool passive;
    bool useLowPowerMemory;
    bool enableSrc;
    uint8_t transformLevel;
    uint32_t clientId;
  };
  struct ReconfigSamplingParams {
    uint64_t periodNs;
    uint64_t maxLatencyNs;
    bool passive;
  };

  VudHelper() = default;
  ~VudHelper();
  VudHelper(const VudHelper&) = delete;
  VudHelper& operator=(const VudHelper&) = delete;

  // A null callback or any framework failure is fatal. Without a worker the
  // helper makes its own ("ChreVudHelper") with `attributes`.
  void init(VudHelperCallbackInterface* callback, vud::VudWorker* worker,
            vud::VudThreadAttributes* attributes, uint32_t clientParam);
  // Only sets the callback and the client parameter: for tests that feed
  // reports directly.
  void setCallback(VudHelperCallbackInterface* callback, uint32_t clientParam) {
    mCallback = callback;
    mClientParam = clientParam;
  }
  bool registerForApPowerStateUpdates();

  // Waits until virtual devices are ready, then lists the framework's
  // sensors.
  vud::VudErr getSensorList(vud::VudVector<refcount::reffed_ptr<vud::VudSensor>>* out);
  // Which sensor of its framework type `sensor` is: its rank by handle
  // among the registered sensors of the same type.
  static uint8_t getSensorIndex(const vud::VudSensor& sensor);

  bool startSampling(uint32_t serverHandle, const StartSamplingParams& params,
                     uint32_t* samplingId);
  vud::VudErr reconfigureSampling(uint32_t serverHandle, uint32_t samplingId,
                                  const ReconfigSamplingParams& params);
  bool stopSampling(uint32_t serverHandle, uint32_t samplingId);
  bool flushAsync(uint32_t serverHandle, void* cookie, uint32_t* requestId);

  bool registerForStatusUpdates(vud::VudSensor* sensor);
  bool registerForBiasUpdates(vud::VudSensor* sensor);
  void unregisterForBiasUpdates(vud::VudSensor* sensor);
  bool biasUpdatesRegistered(const vud::VudSensor* sensor) const;
  // The cached bias of a framework accelerometer, gyroscope or magnetometer
  // (zeroed, count 1, when none is known); false for other types. The
  // record's handle is left to the caller.
  bool getThreeAxisBias(vud::VudSensorType vudType, chreSensorThreeAxisData* bias) const;

  static uint8_t vudErrorToChreError(vud::VudErr error);
  void UpdatePendingSampleProcessWorkState(int status);

  // Worker entry points (public for the listeners' trampolines and tests).
  void processSensorSampleReport(const vud::VudSensorSampleReport* report);
  // A message received on the helper's transport: compact sample batches
  // are read as sample reports, anything else is ignored.
  void processTransportMsgEvent(const vud::VudTransportMsgEvent* event);
  void processStatusUpdate(const vud::VudSensorSamplingEvent* event);
  void processBiasUpdate(const vud::VudSensorTransformConfigEvent* event);
  void processApPowerStateUpdate(uint8_t state);

  vud::VudWorker* worker() const { return mWorker.get(); }
  // The helper's own loopback transport client (null before init).
  vud::VudLoopbackTransportClient* transport() const { return mTransport.get(); }
  uint32_t clientParam() const { return mClientParam; }

 private:
  struct BiasCacheEntry {
    uint64_t timestampNs = 0;
    float bias[3] = {};
    bool valid = false;
    uint8_t accuracy = 0;
  };
  struct BiasListener {
    vud::VudSensor* sensor;
    vud::VudEventListener* listener;
  };
  static constexpr int kBiasCacheEntries = 3;
  // Cache entry of a framework type; -1 when none.
  static int biasCacheIndex(vud::VudSensorType vudType);

  void sendSensorEvent(const vud::VudSensorSampleReport* report);
  void initFailed(vud::VudErr error, int line);
  void storeBias(vud::VudSensorType vudType, uint64_t timestampNs, const float* bias,
                 uint8_t chreAccuracy, bool valid);

  static void onSensorSample(void* ctx, const vud::VudSensorSampleReport* report);
  static void onStatusEvent(void* ctx, vud::VudEvent* event);
  static void onBiasEvent(void* ctx, vud::VudEvent* event);
  static void onApPowerEvent(void* ctx, vud::VudEvent* event);
  static void onTransportEvent(void* ctx, vud::VudEvent* event);
  static void flushAsyncCallback(vud::VudReq* req, const vud::VudResp* resp, void* context);
  static void flushCompleteWork(void* data);

  VudHelperCallbackInterface* mCallback = nullptr;
  refcount::reffed_ptr<vud::VudWorker> mWorker;
  vud::LocalSensorClient* mLocalClient = nullptr;
  refcount::reffed_ptr<vud::VudLoopbackTransportClient> mTransport;
  uint32_t mClientParam = 0;
  vud::VudErr mInitError = vud::kErrNone;
  DynamicVector<vud::VudEventListener*> mListeners;
  DynamicVector<vud::VudEventType*> mListenerTypes;
  DynamicVector<BiasListener> mBiasListeners;
  mutable pw::sync::Mutex mBiasCacheMutex;
  BiasCacheEntry mBiasCache[kBiasCacheEntries];
};

}  // namespace chre
