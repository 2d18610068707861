#pragma once

// The sensor proxy's connection to the firmware's sensor framework: an
// in-firmware client (`vud::LocalSensorClient`) whose sample reports arrive
// on the proxy's own "Sensor Proxy" worker.
//
// `StartSensorProxy` is called once from the init task and never blocks it:
// the worker it creates waits (up to 60 s) for the framework to be ready,
// connects the client, installs it in the proxy and then asks the DSP to
// resynchronise its subscriptions. Until then the proxy drops the DSP's
// requests ("Cannot access VUD").

#include <cstdint>

#include "pw_result/result.h"
#include "pw_thread_freertos/options.h"
#include "vek/hardware/adsp/sensor_proxy.h"
#include "vud/vud_err.h"
#include "vud/vud_local_sensor_client.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_thread.h"
#include "vud/vud_work.h"

namespace vek::hardware::adsp {

// How long the proxy waits for the framework to come up.
inline constexpr uint64_t kVudReadyTimeoutNs = 60ull * 1000 * 1000 * 1000;
// The proxy's client id with the framework (a firmware-internal client).
inline constexpr uint32_t kSensorProxyClientId = 0x50006;

// `SensorFramework` over a local sensor client of the framework.
class VudSensorFramework final : public SensorFramework {
 public:
  VudSensorFramework() = default;
  ~VudSensorFramework() override;
  VudSensorFramework(const VudSensorFramework&) = delete;
  VudSensorFramework& operator=(const VudSensorFramework&) = delete;

  // Creates and connects the client; its sample reports go to `proxy` on
  // `worker`. A previous client is destroyed first.
  vud::VudErr Connect(SensorProxy& proxy, vud::VudWorker* worker);
  bool connected() const { return client_ != nullptr; }

  pw::Result<Sensor> FindSensor(uint32_t type) override;
  bool HasActiveSubscription(uint32_t handle, uint32_t sampling_id) override;
  void RemoveSubscription(uint32_t handle, uint32_t sampling_id) override;
  pw::Result<uint32_t> Subscribe(uint32_t handle, uint32_t sampling_id,
                                 const SubscriptionConfig& config) override;
  uint64_t NowNs() override;

 private:
  static void OnSamples(void* ctx, const vud::VudSensorSampleReport* report);
  void Destroy();

  SensorProxy* proxy_ = nullptr;
  vud::LocalSensorClient* client_ = nullptr;
};

// Brings the proxy up without blocking the caller (see above). `options`
// are the "Sensor Proxy" thread's; they and `framework` must outlive the
// proxy. Called once.
void StartSensorProxy(SensorProxy& proxy, VudSensorFramework& framework,
                      const pw::thread::freertos::Options& options);

// The worker StartSensorProxy made (null before, or when it could not be
// made).
vud::VudWorker* SensorProxyWorker();

}  // namespace vek::hardware::adsp
