#define PW_LOG_MODULE_NAME "SENSORS"

#include "vek/device/palvine/sensors.h"

#include <array>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/device/palvine/sensor_manager.h"
#include "vek/device/palvine/thread_options.h"
#include "vud/platform/vud_intr_mgr.h"
#include "vud/platform/vud_vek_stat.h"
#include "vud/vud_debug.h"
#include "vud/vud_device_mgr.h"
#include "vud/vud_event.h"
#include "vud/vud_flat_buffer.h"
#include "vud/vud_local_sensor_client.h"
#include "vud/vud_mem_pool.h"
#include "vud/vud_power_mgr.h"
#include "vud/vud_registry.h"
#include "vud/vud_req.h"
#include "vud/vud_sample_event_channel.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_server.h"
#include "vud/vud_startup_mgr.h"
#include "vud/vud_stat.h"
#include "vud/vud_text_dump.h"
#include "vud/vud_thread.h"
#include "vud/vud_time.h"
#include "vud/vud_transport.h"
#include "vud/vud_work.h"
#include "xrb/board.h"

namespace vek::device::palvine::system::sensors {
namespace {

using vud::VudErr;

vud::VudThreadAttributes vud_default_worker_attrs;

// Buses: the interrupt manager takes over the lines bound before.
void OnRegistryLoaded(void* ctx, vud::VudEvent* event) {
  (void)ctx;
  (void)event;
  PW_CHECK(vud::VudIntrMgr::Init() == VudErr::kErrNone);
}

}  // namespace

void ConfigureInterruptPins(pw::span<const InterruptPin> intr_pins) {
  for (size_t idx = 0; idx < intr_pins.size(); ++idx) {
    PW_CHECK(vud::VudIntrMgr::ConfigurIntrPin(
                 intr_pins[idx].vud_pin, intr_pins[idx].digital_interrupt) == VudErr::kErrNone,
             "Configuring interrupt pin %d failed.", static_cast<int>(idx));
  }
}

void Init(SensorManager& sensor_manager) {
  // The framework's own managers.
  PW_CHECK(vud::VudStatMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudTextDumpMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudMemPoolMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudFlatBufferMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudThreadMgr::Init() == VudErr::kErrNone);
  vud_default_worker_attrs.SetOptions(&VudDefaultWorkerThreadOptions());
  PW_CHECK(vud::VudWorkMgr::Init(&vud_default_worker_attrs) == VudErr::kErrNone);
  PW_CHECK(vud::VudPreconditionMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudStartupMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudReqMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudServerMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudStatMgr::InitServer() == VudErr::kErrNone);
  PW_CHECK(vud::VudTimeMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudRegistryMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudDebugMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudDebugMgr::InitServer() == VudErr::kErrNone);
  PW_CHECK(vud::VudTransportMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudSharedLoopbackTransportClient::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudPowerMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudDeviceMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudGpioMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudSampleEventChannelMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudSensorMgr::Init() == VudErr::kErrNone);

  // Statistics of the platform.
  PW_CHECK(vud::VekVudBuildInfo::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VekVudMemStat::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VekMfStat::Init() == VudErr::kErrNone);

  // The board's sensor interrupt lines.
  const auto board_pins = xrb::Board::Instance().vud_sensor_interrupt_pins();
  std::array<InterruptPin, 6> intr_pins{};
  PW_CHECK(board_pins.size() <= intr_pins.size());
  for (size_t i = 0; i < board_pins.size(); ++i) {
    intr_pins[i] = {board_pins[i].id, board_pins[i].line};
  }
  ConfigureInterruptPins(pw::span<const InterruptPin>(intr_pins.data(), board_pins.size()));

  // Buses come up once the registry is loaded.
  vud::VudStartupMgr* startup = vud::VudStartupMgr::Instance();
  {
    refcount::reffed_ptr<vud::VudWorker> default_worker;
    (void)vud::VudWorkMgr::GetDefaultWorker(&default_worker);
    PW_CHECK(default_worker.get() != nullptr);
    vud::VudEventListener* listener = nullptr;
    PW_CHECK(startup->GetRegistryLoaded()->met_event_type()->AddListener(
                 default_worker.get(), &OnRegistryLoaded, nullptr, &listener) ==
             VudErr::kErrNone);
  }

  PW_CHECK(sensor_manager.Init() == VudErr::kErrNone);

  // The framework's services are up: start-up may proceed.
  startup->GetVudServicesReady()->SetIsMet();
}

}  // namespace vek::device::palvine::system::sensors
