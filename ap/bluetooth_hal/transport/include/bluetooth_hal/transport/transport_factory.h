#pragma once

// The process-wide owner of the active transport: picks the transport type
// from the configured priority list (falling back to UART H4), creates the
// built-in UART H4 transport or a registered vendor transport (types 100 to
// 199), and passes HAL state changes to the subscribed transports.

#include <functional>
#include <memory>
#include <utility>

#include "bluetooth_hal/hal_state.h"
#include "bluetooth_hal/transport/transport_interface.h"
#include "bluetooth_hal/transport/transport_type.h"

namespace bluetooth_hal::transport {

class TransportFactory {
 public:
  using VendorFactory = std::function<std::unique_ptr<TransportInstance>()>;

  static constexpr int kMinVendorType = 100;
  static constexpr int kMaxVendorType = 199;

  // The active transport; with none, selects and creates one (created, not
  // initialised).
  static TransportInstance* GetTransport();
  // Makes a transport of `type` active; true if one is active afterwards.
  static bool UpdateTransportType(TransportType type);
  static std::pair<std::unique_ptr<TransportInstance>, TransportType> CreateOrAcquireTransport(
      TransportType type);
  static void CleanupTransport();
  static bool RegisterVendorTransport(TransportType type, VendorFactory factory);
  static TransportType GetTransportType();
  static void NotifyHalStateChange(HalState state);
  static void Subscribe(Subscriber& subscriber);
  static void Unsubscribe(Subscriber& subscriber);

  // The builder of the built-in UART H4 transport. Until the UART driver is
  // linked in, the default builds a transport that cannot open.
  static void SetUartH4Builder(VendorFactory builder);

  // For tests: no transport, no vendor factories, no subscribers, the last
  // notified state back to kInit, the default UART H4 builder.
  static void ResetForTesting();
};

}  // namespace bluetooth_hal::transport
