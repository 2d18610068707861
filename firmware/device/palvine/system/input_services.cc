#include "vek/device/palvine/input_services.h"

#include <cstddef>
#include <new>
#include <utility>

#include "vek/device/hollin/system/display.h"
#include "vek/device/palvine/thread_options.h"
#include "vek/device/palvine/ttw/ttw_sensors.h"
#include "vek/mf_services/brightness/vud_sensor_ports.h"
#include "xrb/board.h"

// The services and their ports lie in PSRAM on the device (ordinary statics
// on the host).
#if defined(VEK_MCU)
#define VEK_PSRAM_BSS __attribute__((section(".psram_bss")))
#else
#define VEK_PSRAM_BSS
#endif

namespace vek::device::palvine::system {
namespace {

// Storage for one object built in place on first use and never destroyed
// (the queues' threads outlive static destruction).
template <typename T>
struct alignas(T) Storage {
  std::byte bytes[sizeof(T)];
  template <typename... Args>
  T& Build(Args&&... args) {
    return *new (bytes) T(std::forward<Args>(args)...);
  }
};

// The touch bus's initiator as the arbitration switches it.
class TouchBus final : public mf_services::input_offload::BusController {
 public:
  explicit TouchBus(i2c::RsbTouchI2cController& controller) : controller_(controller) {}
  pw::Status Enable() override { return controller_.Enable(); }
  void Disable() override { controller_.Disable(); }

 private:
  i2c::RsbTouchI2cController& controller_;
};

}  // namespace

mf_services::brightness::BrightnessService& GetBrightnessService(
    mf_services::ap::PellakTransport& transport) {
  using namespace mf_services::brightness;
  VEK_PSRAM_BSS static Storage<VudLightSensorPort> light_storage;
  VEK_PSRAM_BSS static Storage<VudLightSensorPort> monitor_storage;
  VEK_PSRAM_BSS static Storage<VudTiltSensorPort> tilt_storage;
  VEK_PSRAM_BSS static Storage<BrightnessService> service_storage;
  static TiltToWakeAlgorithmControl tilt_to_wake(ttw::TiltToWakeGestures());
  static SynchronizerLuxOverride lux_override;
  static BrightnessService& service = service_storage.Build(
      transport,
      BrightnessService::Sensors{light_storage.Build(), monitor_storage.Build(),
                                 tilt_storage.Build(), tilt_to_wake},
      DsiBrightnessConfig{hollin::system::kMaxNormalDbv, hollin::system::kMaxIdleDbv});
  // The light sensor's first report to the application processor takes the
  // lux the service last reported with its brightness.
  sensors::als::SetLuxOverrideSource(&lux_override);
  return service;
}

mf_services::input_offload::RsbTouchArbitrationService& GetRsbTouchArbitrationService(
    mf_services::ap::PellakTransport& transport) {
  static TouchBus bus(xrb::Board::Instance().rsb_touch_i2c());
  static mf_services::input_offload::RsbTouchArbitrationService service(transport, bus);
  return service;
}

mf_services::rsb::Rsb& GetRsbService(mf_services::ap::PellakTransport& transport) {
  VEK_PSRAM_BSS static Storage<mf_services::rsb::Rsb> storage;
  static mf_services::rsb::Rsb& service =
      storage.Build(transport, xrb::Board::Instance().rsb(), &RsbReaderTaskThreadOptions());
  return service;
}

mf_services::touch::TouchServiceOffload& GetTouchService(
    mf_services::ap::PellakTransport& transport) {
  static const mf_services::touch::TouchService::Config config;
  static mf_services::touch::TouchServiceOffload service(
      config, transport, xrb::Board::Instance().touch(), /*wait_for_ap=*/true);
  return service;
}

}  // namespace vek::device::palvine::system
