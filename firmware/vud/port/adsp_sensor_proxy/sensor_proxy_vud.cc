// Connects the sensor proxy to the sensor framework through a local sensor client.
// StartSensorProxy creates a worker and queues the connection there, so its caller does not wait
// for the framework to become ready. Once connected, the proxy's requests become lookups and
// subscriptions on the client, and sample reports return through OnSamples. Startup ends with a
// Sync whether or not it succeeded. The worker and the bring-up record are file-level state that
// serves a single proxy and framework pair.
#define PW_LOG_MODULE_NAME "ADSP"

#include "vek/hardware/adsp/sensor_proxy_vud.h"

#include "pw_log/log.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_startup_mgr.h"
#include "vud/vud_time.h"
#include "vud/vud_vector.h"

namespace vek::hardware::adsp {
namespace {

using refcount::reffed_ptr;
using Subscription = vud::LocalSensorClient::Subscription;

// The worker and its thread attributes live as long as the image.
vud::VudThreadAttributes worker_attrs;
reffed_ptr<vud::VudWorker> proxy_worker;

struct Bringup {
  SensorProxy* proxy = nullptr;
  VudSensorFramework* framework = nullptr;
};
// The worker reads this after StartSensorProxy may have returned, so it cannot be a local there.
Bringup bringup;

// Runs on the "Sensor Proxy" worker: waits for the framework, connects and
// asks the DSP to resynchronise.
void ConnectOnWorker(void* arg) {
  auto* b = static_cast<Bringup*>(arg);
  PW_LOG_INFO("Waiting for VUD");
  vud::VudStartupMgr* startup = vud::VudStartupMgr::Instance();
  vud::VudPrecondition* ready = startup != nullptr ? startup->GetVudReady() : nullptr;
  // A missing manager or precondition becomes an error code, so it takes the same path as a failed
  // wait.
  const vud::VudErr err = ready != nullptr ? ready->Wait(kVudReadyTimeoutNs) : vud::kErrUnavailable;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("VUD failed to start, err=%d", static_cast<int>(err));
  } else {
    PW_LOG_INFO("VUD Ready");
    const vud::VudErr connect = b->framework->Connect(*b->proxy, proxy_worker.get());
    if (connect == vud::kErrNone) {
      // Handed over only after Connect succeeds, so the proxy does not get a framework that has no
      // client.
      b->proxy->SetFramework(b->framework);
    } else {
      PW_LOG_ERROR("VudConnect: failed to connect the sensor client, err=%d",
                   static_cast<int>(connect));
    }
  }
  // Comes after SetFramework so that the requests the DSP repeats find the framework in place.
  b->proxy->Sync();
}

}  // namespace

VudSensorFramework::~VudSensorFramework() { Destroy(); }

void VudSensorFramework::Destroy() {
  delete client_;
  client_ = nullptr;
}

// Any earlier client is deleted first. The new one is stored only once it has connected; on
// failure client_ stays null, which the other methods check for.
vud::VudErr VudSensorFramework::Connect(SensorProxy& proxy, vud::VudWorker* worker) {
  Destroy();
  // Set before the client connects, because OnSamples drops reports while it is null.
  proxy_ = &proxy;
  const vud::LocalSensorClient::EventHandler handler{this, &VudSensorFramework::OnSamples};
  vud::LocalSensorClient* client = vud::LocalSensorClient::Create(
      /*low_power_memory=*/false, kSensorProxyClientId, handler, worker);
  if (client == nullptr) return vud::kErrNoMem;
  const vud::VudErr err = client->Connect();
  if (err != vud::kErrNone) {
    delete client;
    return err;
  }
  client_ = client;
  return vud::kErrNone;
}

// Static because the handler is a plain function with a context pointer; the context is the object
// that Connect put in the handler.
void VudSensorFramework::OnSamples(void* ctx, const vud::VudSensorSampleReport* report) {
  auto* self = static_cast<VudSensorFramework*>(ctx);
  if (report == nullptr || self->proxy_ == nullptr) return;
  self->proxy_->OnSampleReport(*report);
}

pw::Result<SensorFramework::Sensor> VudSensorFramework::FindSensor(uint32_t type) {
  vud::VudVector<reffed_ptr<vud::VudSensor>> sensors;
  if (const vud::VudErr err = vud::VudSensorMgr::GetSensorList(&sensors); err != vud::kErrNone) {
    PW_LOG_DEBUG("Sensor list: err=%d", static_cast<int>(err));
    // Kept distinct from NotFound, which means the list was read but holds no sensor of this type.
    return pw::Status::Unavailable();
  }
  for (uint32_t i = 0; i < sensors.size(); ++i) {
    const vud::VudSensor* sensor = sensors[i].get();
    if (sensor != nullptr && sensor->type == type) {
      // Sensors stay registered while the image runs, so the name outlives
      // the list.
      return Sensor{sensor->handle(), sensor->name()};
    }
  }
  return pw::Status::NotFound();
}

bool VudSensorFramework::HasActiveSubscription(uint32_t handle, uint32_t sampling_id) {
  return client_ != nullptr && client_->FindActiveSubscription(handle, sampling_id) != nullptr;
}

void VudSensorFramework::RemoveSubscription(uint32_t handle, uint32_t sampling_id) {
  if (client_ == nullptr) return;
  reffed_ptr<Subscription> sub = client_->FindActiveSubscription(handle, sampling_id);
  // Removing an unknown or already removed id does nothing.
  if (!sub) return;
  (void)sub->Stop();
  client_->RemoveSubscription(sub.get());
}

// Reuses the subscription if the id is still active, otherwise adds one. A stale id can thus come
// back as a different one, so the caller must keep the returned id.
pw::Result<uint32_t> VudSensorFramework::Subscribe(uint32_t handle, uint32_t sampling_id,
                                                   const SubscriptionConfig& config) {
  if (client_ == nullptr) return pw::Status::Unavailable();
  reffed_ptr<Subscription> sub;
  if (sampling_id != 0) {
    sub = client_->FindActiveSubscription(handle, sampling_id);
    // Stopped before its settings are rewritten; Start below applies the new ones.
    if (sub) (void)sub->Stop();
  }
  if (!sub) {
    sub = client_->AddSubscription(handle, config.reporting_mode);
    if (!sub) return pw::Status::Unavailable();
  }
  sub->reporting_mode = config.reporting_mode;
  // Without batching the requested latency is ignored and set to 0.
  sub->latency_ns = config.batching ? config.latency_ns : 0;
  sub->period_ns = config.period_ns;
  sub->include_runtime_bias = config.calibration != 0;
  const vud::VudErr err = sub->Start();
  if (err != vud::kErrNone) {
    // Nobody records a subscription that did not start: drop it here so the
    // client does not keep it.
    client_->RemoveSubscription(sub.get());
    return pw::Status::Internal();
  }
  return sub->sampling_id();
}

uint64_t VudSensorFramework::NowNs() { return vud::VudGetCurrentTimeNs(); }

void StartSensorProxy(SensorProxy& proxy, VudSensorFramework& framework,
                      const pw::thread::freertos::Options& options) {
  PW_LOG_INFO("Sensor Proxy Starting");
  worker_attrs.SetOptions(&options);
  if (vud::VudWorkMgr::CreateWorker("Sensor Proxy", &proxy_worker, vud::kVudHeapMain,
                                    &worker_attrs) != vud::kErrNone) {
    PW_LOG_ERROR("VudConnect: failed to create Sensor Proxy worker");
    // Leaves SensorProxyWorker returning null after a failed creation.
    proxy_worker = nullptr;
    proxy.Sync();
    return;
  }
  // Filled before Enqueue, since the worker may run the function at once.
  bringup.proxy = &proxy;
  bringup.framework = &framework;
  if (proxy_worker->Enqueue(&ConnectOnWorker, &bringup) != vud::kErrNone) {
    PW_LOG_ERROR("VudConnect: failed to create Sensor Proxy worker");
    proxy.Sync();
  }
}

// Null until StartSensorProxy has created the worker. The pointer is borrowed: the file-level
// reference keeps the worker alive.
vud::VudWorker* SensorProxyWorker() { return proxy_worker.get(); }

}  // namespace vek::hardware::adsp
