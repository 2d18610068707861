// Builds one collection manager in static storage and has the default worker initialise it once
// the sensor clients report ready. StartPpgFoundCollection sets the manager, then the worker, then
// the listener; the ready callback and InitOnWorker later read the first two without a check, so
// that order has to stay.
#define PW_LOG_MODULE_NAME "PPGF"

#include "vek/device/palvine/ppg_found/ppg_found_collection.h"

#include <new>

#include "pw_log/log.h"
#include "vek/sensors/client_base.h"
#include "vud/vud_work.h"

namespace vek::device::palvine::ppg_found {
namespace {

using sensors::ppg_found::PpgFoundManager;

// Raw bytes for placement new: nothing is constructed before the start call, and no destructor
// runs at exit.
alignas(PpgFoundManager) unsigned char manager_storage[sizeof(PpgFoundManager)];
PpgFoundManager* manager = nullptr;
refcount::reffed_ptr<vud::VudWorker> worker;
sensors::ClientReadyListenerImpl* ready_listener = nullptr;
alignas(sensors::ClientReadyListenerImpl) unsigned char listener_storage[sizeof(
    sensors::ClientReadyListenerImpl)];

void InitOnWorker(void*) { (void)manager->Init(worker.get()); }

}  // namespace

void StartPpgFoundCollection(mf_services::debug_log::DebugLogServiceInterface& debug_log) {
  if (manager != nullptr) return;
  manager =
      new (manager_storage) PpgFoundManager(debug_log, sensors::ppg_found::kTekovaAveragingConfig);
  // Without a worker the manager stays built but uninitialised, and no listener is created.
  if (vud::VudWorkMgr::GetDefaultWorker(&worker) != vud::kErrNone || !worker) {
    PW_LOG_ERROR("No worker for the PPG-foundation collection");
    return;
  }
  // The clients need the framework; Init runs on the worker once it is ready.
  ready_listener = new (listener_storage) sensors::ClientReadyListenerImpl();
  ready_listener->SetOnClientReadyCallback([] {
    if (worker->Enqueue(&InitOnWorker, nullptr) != vud::kErrNone) {
      PW_LOG_ERROR("PPG-foundation collection not started");
    }
  });
}

PpgFoundManager* PpgFoundCollection() { return manager; }

}  // namespace vek::device::palvine::ppg_found
