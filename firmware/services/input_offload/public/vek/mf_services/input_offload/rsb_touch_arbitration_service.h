#pragma once

// The ownership of the touch/side-button I2C bus between the application
// processor and the MCU: ServiceId 13, "I2cArbitration", on
// "rsb_touch_queue", on the "rsb_touch_arbitration" channel (message
// service 21). The application processor hands the bus over or takes it
// back; the service switches the bus's initiator and tells the side-button
// (26) and touch (34) services to take or release their devices: after the
// bus is enabled, before it is disabled.
//
// Every message is 6 bytes: u8 version (1), u8 command, u32 value (LE).
// Commands: 0 ping (echoed in the ack), 1 ack (MCU to AP), 2 bus to the
// AP, 3 bus to the MCU ({1, 3, 0} is sent once at start-up).
//
// `DoOnMessage` runs on the link's callback thread and only posts.

#include <array>
#include <cstdint>

#include "pw_status/status.h"
#include "vek/korrima/pellak_transport.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::input_offload {

// The bus's initiator switch.
class BusController {
 public:
  virtual ~BusController() = default;
  virtual pw::Status Enable() = 0;
  virtual void Disable() = 0;
};

namespace arbitration {
inline constexpr uint8_t kVersion = 1;
inline constexpr size_t kMessageBytes = 6;
inline constexpr uint8_t kPing = 0;
inline constexpr uint8_t kAck = 1;
inline constexpr uint8_t kBusToAp = 2;
inline constexpr uint8_t kBusToMcu = 3;

inline constexpr MessageType kArbitrationPing = MessageTypeOf(kI2cArbitrationService, 0x01);
inline constexpr MessageType kI2cBusToAp = MessageTypeOf(kI2cArbitrationService, 0x02);
inline constexpr MessageType kI2cBusToMcu = MessageTypeOf(kI2cArbitrationService, 0x03);

std::array<uint8_t, kMessageBytes> Encode(uint8_t command, uint32_t value);
}  // namespace arbitration

class RsbTouchArbitrationService final : public ap::PellakTransport::MessageListener,
                                         public msgframework::Service {
 public:
  static constexpr ServiceId kServiceId = kI2cArbitrationService;
  static constexpr ServiceId kRsbServiceId = kRsbService;
  static constexpr ServiceId kTouchServiceId = kTouchService;
  enum class Owner : uint8_t { kAp = 0, kMcu = 1 };

  RsbTouchArbitrationService(ap::PellakTransport& transport, BusController& bus)
      : Service(kServiceId, "I2cArbitration"), transport_(transport), bus_(bus) {}

  void Setup() override;
  void Teardown() override {}
  void Dispatch(const msgframework::Message* message) override;
  pw::Status DoOnMessage(uint8_t channel, const uint8_t* data, uint32_t size) override;

  Owner owner() const { return owner_; }

 private:
  void SendAck(uint32_t value);
  void PostToSubscribers(MessageType type);

  ap::PellakTransport& transport_;
  BusController& bus_;
  Owner owner_ = Owner::kAp;
};

}  // namespace vek::mf_services::input_offload
