#define PW_LOG_MODULE_NAME "SENSORS"

#include "vek/device/palvine/sensors.h"

#include <array>
#include <cstddef>
#include <new>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/chrono/android_elapsed_realtime.h"
#include "vek/device/palvine/board_registry.h"
#include "vek/device/palvine/chre_mgr.h"
#include "vek/device/palvine/sensor_manager.h"
#include "vek/device/palvine/thread_options.h"
#include "vsc/vsc_controller.h"
#include "vud/platform/vud_intr_mgr.h"
#include "vud/platform/vud_vek_android_time_source.h"
#include "vud/platform/vud_vek_ap_power_monitor.h"
#include "vud/platform/vud_vek_stat.h"
#include "vud/vud_bus.h"
#include "vud/vud_debug.h"
#include "vud/vud_device_mgr.h"
#include "vud/vud_event.h"
#include "vud/vud_flat_buffer.h"
#include "vud/vud_local_sensor_client.h"
#include "vud/vud_mem_pool.h"
#include "vud/vud_power_mgr.h"
#include "vud/vud_profile_mgr.h"
#include "vud/vud_registry.h"
#include "vud/vud_registry_script.h"
#include "vud/vud_req.h"
#include "vud/vud_sample_event_channel.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_server.h"
#include "vud/vud_spi_transport.h"
#include "vud/vud_startup_mgr.h"
#include "vud/vud_stat.h"
#include "vud/vud_statvar_mgr.h"
#include "vud/vud_test_server.h"
#include "vud/vud_text_dump.h"
#include "vud/vud_thread.h"
#include "vud/vud_time.h"
#include "vud/vud_transport.h"
#include "vud/vud_vek_bus.h"
#include "vud/vud_work.h"
#include "xrb/board.h"

namespace vek::device::palvine::system {
// The link service's transport to the application processor (the
// composition root's).
mf_services::ap::PellakTransport& GetApTransport();
}  // namespace vek::device::palvine::system

namespace vek::device::palvine::system::sensors {
namespace {

using vud::VudErr;

vud::VudThreadAttributes vud_default_worker_attrs;

// The firmware waits for the application processor's registry content: a
// client sets "loaded" on "/" once its part is in place.
constexpr bool VUD_PLATFORM_VEK_WAIT_FOR_AP_REGISTRY = true;

// The bring-up's own objects: the sensor framework's transports on the link
// channels, the framework's view of the application processor's power and
// the context hub. Built on first use, once the board exists.
vud::SpiTransportMgr& TransportManager() {
  static vud::SpiTransportMgr transport_manager(GetApTransport());
  return transport_manager;
}
vud::VudVekApPowerMonitor& ApPowerMonitor() {
  static vud::VudVekApPowerMonitor ap_power_monitor(xrb::Board::Instance().ap_power_monitor());
  return ap_power_monitor;
}
ChreMgr chre_manager;

// The application processor's clock for the rest of the firmware, read from
// the time manager. Never destroyed: the services that read the clock
// outlive a host program's static destructors.
vud::VudVekAndroidTimeSource& AndroidTimeSource() {
  alignas(
      vud::VudVekAndroidTimeSource) static std::byte storage[sizeof(vud::VudVekAndroidTimeSource)];
  static vud::VudVekAndroidTimeSource* source = new (storage) vud::VudVekAndroidTimeSource();
  return *source;
}

// A step whose component this image does not contain: named in the log so
// that the boot log shows what the bring-up left out.
[[maybe_unused]] void SkipStep(const char* step) {
  PW_LOG_INFO("Skipping %s: not in this image.", step);
}

// Loads the built-in registry, then the board's own nodes; without an
// application processor to wait for, the registry counts as loaded at once.
VudErr VudVekRegistryInit(bool wait_for_ap_registry) {
  vud::VudRegistryScriptParser parser;
  VudErr err = parser.ParseRegScript(vud::vud_registry::kVudRegistry);
  if (err != VudErr::kErrNone) return err;
  vud::VudRegistryScriptParser board_parser;
  err = board_parser.ParseRegScript(kBoardRegistry);
  if (err != VudErr::kErrNone || wait_for_ap_registry) return err;
  vud::VudRegistryNode* root = vud::VudRegistryMgr::GetRootNode();
  return root != nullptr ? root->SetProp("loaded", 1, true) : VudErr::kErrInvalidState;
}

// The board's SPI devices and I2C initiators by sensor-framework bus
// number, as the bus controllers take them (they keep the spans).
std::array<vud::VudVekSpiDeviceEntry, 2> vek_spi_devices;
std::array<vud::VudVekI2cInitiatorEntry, 4> vek_i2c_initiators;

// Buses: the interrupt manager takes over the lines bound before; the bus
// controllers follow, SPI first.
void OnRegistryLoaded(void* ctx, vud::VudEvent* event) {
  (void)ctx;
  (void)event;
  PW_CHECK(vud::VudIntrMgr::Init() == VudErr::kErrNone);
  const xrb::Board& board = xrb::Board::Instance();
  const auto spi_devices = board.GetSpiDevices();
  PW_CHECK(spi_devices.size() == vek_spi_devices.size());
  for (size_t i = 0; i < spi_devices.size(); ++i) {
    vek_spi_devices[i] = {spi_devices[i].bus_id, spi_devices[i].device};
  }
  const auto i2c_initiators = board.GetI2cInitiators();
  PW_CHECK(i2c_initiators.size() == vek_i2c_initiators.size());
  for (size_t i = 0; i < i2c_initiators.size(); ++i) {
    vek_i2c_initiators[i] = {i2c_initiators[i].bus_id, i2c_initiators[i].initiator};
  }
  PW_CHECK(vud::VudVekSpiControllerMgr::Init(vek_spi_devices) == VudErr::kErrNone);
  PW_CHECK(vud::VudVekI2cControllerMgr::Init(vek_i2c_initiators) == VudErr::kErrNone);
}

// The framework is ready: the context hub starts.
void OnFrameworkReady(void* ctx, vud::VudEvent* event) {
  (void)ctx;
  (void)event;
  PW_LOG_INFO("Sensor framework start-up reached \"VUD Ready\".");
  const ChreMgr::Config chre_mgr_cfg{&ChreTaskThreadOptions(), &ChreTimerWorkerThreadOptions(),
                                     &ChreVudWorkerThreadOptions()};
  PW_CHECK(chre_manager.CreateThreads(chre_mgr_cfg) == VudErr::kErrNone);
}

refcount::reffed_ptr<vud::VudWorker> DefaultWorker() {
  refcount::reffed_ptr<vud::VudWorker> default_worker;
  (void)vud::VudWorkMgr::GetDefaultWorker(&default_worker);
  PW_CHECK(default_worker.get() != nullptr);
  return default_worker;
}

}  // namespace

void ConfigureInterruptPins(pw::span<const InterruptPin> intr_pins) {
  for (size_t idx = 0; idx < intr_pins.size(); ++idx) {
    // The check's message quotes the condition as written.
    // clang-format off
    PW_CHECK(vud::VudIntrMgr::ConfigurIntrPin(
                 intr_pins[idx].vud_pin, intr_pins[idx].digital_interrupt) == VudErr::kErrNone,
             "Configuring interrupt pin %d failed.", static_cast<int>(idx));
    // clang-format on
  }
}

void Init(SensorManager& sensor_manager) {
  // The framework's own managers.
  PW_CHECK(vud::VudStatMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudTextDumpMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudProfileMgr::Init() == VudErr::kErrNone);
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
  PW_CHECK(vud::VudTimeMgr::InitServer() == VudErr::kErrNone);
  // The application processor's clock starts with its first time sync.
  PW_CHECK(AndroidTimeSource().Init() == VudErr::kErrNone);
  vek::chrono::AndroidElapsedRealtime::SetSource(&AndroidTimeSource());
  PW_CHECK(vud::VudRegistryMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudDebugMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudDebugMgr::InitServer() == VudErr::kErrNone);
  PW_CHECK(vud::VudTransportMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudSharedLoopbackTransportClient::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudPowerMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudDeviceMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudGpioMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudSpiMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudI2cMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudSampleEventChannelMgr::Init() == VudErr::kErrNone);
  PW_CHECK(vud::VudSensorMgr::Init(vud::kVudSensorMgrWithoutWorker) == VudErr::kErrNone);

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
    refcount::reffed_ptr<vud::VudWorker> default_worker = DefaultWorker();
    vud::VudEventListener* listener = nullptr;
    PW_CHECK(startup->GetRegistryLoaded()->met_event_type()->AddListener(
                 default_worker.get(), &OnRegistryLoaded, nullptr, &listener) == VudErr::kErrNone);
  }

  PW_CHECK(VudVekRegistryInit(VUD_PLATFORM_VEK_WAIT_FOR_AP_REGISTRY) == VudErr::kErrNone);
  PW_CHECK(vud::VudStatVarMgr::Init() == VudErr::kErrNone);
  vud::VudVekApPowerMonitor& ap_power_monitor = ApPowerMonitor();
  PW_CHECK(ap_power_monitor.Init() == VudErr::kErrNone);
  PW_CHECK(chre_manager.Init() == VudErr::kErrNone);

  // The context hub starts once the whole framework is ready.
  {
    refcount::reffed_ptr<vud::VudWorker> default_worker = DefaultWorker();
    vud::VudEventListener* listener = nullptr;
    PW_CHECK(startup->GetVudReady()->met_event_type()->AddListener(
                 default_worker.get(), &OnFrameworkReady, nullptr, &listener) == VudErr::kErrNone);
  }

  PW_CHECK(sensor_manager.Init() == VudErr::kErrNone);
  vud::SpiTransportMgr& transport_manager = TransportManager();
  PW_CHECK(transport_manager.Init() == VudErr::kErrNone);

  // The test server keeps these attributes for its high-priority worker.
  static vud::VudThreadAttributes vud_test_worker_attrs;
  vud_test_worker_attrs.SetOptions(&VudTestWorkerThreadOptions());
  PW_CHECK(vud::VudTestServer::Start(vud_test_worker_attrs) == VudErr::kErrNone);

  // The framework's services are up: start-up may proceed.
  startup->GetVudServicesReady()->SetIsMet();
}

}  // namespace vek::device::palvine::system::sensors

namespace vud {

// The framework's VSC stage: the VSC glue with the image's fusion sensors,
// on the board's "VSC" thread.
VudErr VudStartupInitializeVsc() {
  static VudThreadAttributes vsc_attributes;
  vsc_attributes.SetOptions(&vek::device::palvine::system::VscThreadOptions());
  return vsc::Init(&vsc_attributes, vsc::DefaultModules());
}

}  // namespace vud
