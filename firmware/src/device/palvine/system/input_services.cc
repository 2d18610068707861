/*
 * Builds the brightness, touch arbitration, RSB and touch services, each as a function-local
 * static over the given transport and the board's devices. The transport counts only on the first
 * call to each getter: later calls return the existing service and ignore the argument. Helper
 * objects are statics declared ahead of their service, so they are constructed before it and
 * destroyed after it.
 */
#include "vek/device/palvine/input_services.h"

#include "vek/device/hollin/system/display.h"
#include "vek/device/palvine/thread_options.h"
#include "vek/device/palvine/ttw/ttw_sensors.h"
#include "vek/mf_services/brightness/vud_sensor_ports.h"
#include "xrb/board.h"

namespace vek::device::palvine::system {
namespace {

// The touch bus's initiator as the arbitration switches it.
class TouchBus final : public mf_services::input_offload::BusController {
 public:
  explicit TouchBus(i2c::RsbTouchI2cController& controller) : controller_(controller) {}
  pw::Status Enable() override { return controller_.Enable(); }
  void Disable() override { controller_.Disable(); }

 private:
  // Held by reference, so the controller must outlive this adapter.
  i2c::RsbTouchI2cController& controller_;
};

}  // namespace

mf_services::brightness::BrightnessService& GetBrightnessService(
    mf_services::ap::PellakTransport& transport) {
  using namespace mf_services::brightness;
  static VudLightSensorPort auto_brightness_light;
  static VudLightSensorPort monitor_light;
  static VudTiltSensorPort tilt;
  static TiltToWakeAlgorithmControl tilt_to_wake(ttw::TiltToWakeAlgorithmInstance());
  // The first two ports have the same type, so swapping them would compile unnoticed; keep them in
  // the order auto brightness, then monitor.
  static BrightnessService service(
      transport, {auto_brightness_light, monitor_light, tilt, tilt_to_wake},
      DsiBrightnessConfig{hollin::system::kMaxNormalDbv, hollin::system::kMaxIdleDbv});
  return service;
}

mf_services::input_offload::RsbTouchArbitrationService& GetRsbTouchArbitrationService(
    mf_services::ap::PellakTransport& transport) {
  static TouchBus bus(xrb::Board::Instance().rsb_touch_i2c());
  static mf_services::input_offload::RsbTouchArbitrationService service(transport, bus);
  return service;
}

mf_services::rsb::Rsb& GetRsbService(mf_services::ap::PellakTransport& transport) {
  // The options go in by pointer. The accessor returns a reference, so this is the address of a
  // lasting object and not of a temporary.
  static mf_services::rsb::Rsb service(transport, xrb::Board::Instance().rsb(),
                                       &RsbReaderTaskThreadOptions());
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
