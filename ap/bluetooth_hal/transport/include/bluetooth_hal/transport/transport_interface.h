#pragma once

// One channel to the controller. The HAL has exactly one active transport at
// a time (TransportFactory); it hands every packet from the controller to
// the callback it was initialised with.

#include <cstdint>
#include <memory>
#include <span>

#include "bluetooth_hal/hal_state.h"
#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/transport/transport_type.h"

namespace bluetooth_hal::transport {

class TransportInstanceCallback {
 public:
  virtual ~TransportInstanceCallback() = default;
  virtual void OnTransportClosed() = 0;
  virtual void OnTransportPacketReady(const hci::HalPacket& packet) = 0;
};

class TransportInstance {
 public:
  virtual ~TransportInstance() = default;
  // Opens the channel and starts delivering received packets to `callback`,
  // which the transport keeps and does not own.
  virtual bool Initialize(TransportInstanceCallback* callback) = 0;
  // Stops, closes the channel and reports OnTransportClosed.
  virtual void Cleanup() = 0;
  virtual bool IsTransportActive() const = 0;
  // True only when every byte of the packet went out.
  virtual bool Send(const hci::HalPacket& packet) = 0;
  virtual TransportType GetInstanceTransportType() const = 0;
  // True while HCI commands wait for their completion events.
  virtual void NotifyHciBusy(bool /*is_busy*/) {}
};

// A transport that wants HAL state changes subscribes to the factory.
class Subscriber {
 public:
  virtual ~Subscriber() = default;
  virtual void NotifyHalStateChange(HalState state) = 0;
};

// Judges a vendor-specific event (0xFF) found while a broken byte stream is
// resynchronised; the span starts at its H4 type byte.
class VendorPacketValidatorInterface {
 public:
  virtual ~VendorPacketValidatorInterface() = default;
  virtual bool IsValidVendorSpecificEvent(std::span<const uint8_t> packet) = 0;

  // The registered validator, else one that accepts nothing.
  static std::unique_ptr<VendorPacketValidatorInterface> Create();
};

}  // namespace bluetooth_hal::transport
