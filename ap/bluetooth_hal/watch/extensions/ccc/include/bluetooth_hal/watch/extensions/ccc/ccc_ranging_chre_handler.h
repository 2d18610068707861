#pragma once

// The bridge to the car key's motion-gating nanoapp: while Bluetooth is
// enabled it holds the context hub's socket "chre", turns the nanoapp's
// requests (dck.Request) into ranging commands and sends every presence and
// confidence report of the controller to the nanoapp (dck.Event, message
// type 3). Requests arrive on the socket's receive thread; reports, enable
// and disable on the router thread.

#include <cstdint>
#include <memory>

#include "bluetooth_hal/watch/extensions/ccc/ccc_ranging_handler.h"
#include "chre_host/host_protocol_host.h"
#include "chre_host/socket_client.h"
#include "vek/shared/nanoapp_ids.h"

namespace dck {
class Event;
}  // namespace dck

namespace bluetooth_hal::zandrel::watch::extensions::ccc {

class CccRangingChreHandler {
 public:
  static constexpr uint64_t kNanoappId = vek::nanoapp_ids::kMotionGating;
  static constexpr uint16_t kHostEndpoint = 0x9028;
  static constexpr uint32_t kEventMessageType = 3;
  static constexpr char kSocketName[] = "chre";

  virtual ~CccRangingChreHandler() = default;

  // The process-wide bridge, made and registered with the router on the
  // first call.
  static CccRangingChreHandler& GetHandler();

  // Registers the report monitors.
  virtual void Start() = 0;
};

class CccRangingChreHandlerImpl : public CccRangingChreHandler, public CccRangingCommandHandler {
 public:
  ~CccRangingChreHandlerImpl() override;

  void Start() override;
  void OnBluetoothEnabled() override;
  void OnBluetoothDisabled() override;

  // A message of the socket: acted on only when it comes from the nanoapp
  // to this endpoint.
  void HandleNanoappMessage(const ::chre::fbs::NanoappMessageT& message);

 protected:
  void HandlePresenceReportEvent(const PresenceReportEvent& event) override;
  void HandleConfidenceReportEvent(const ConfidenceReportEvent& event) override;

 private:
  void SendToNanoapp(const char* operation, const dck::Event& event);

  android::chre::SocketClient socket_;
};

// The 64-bit form of an address in the nanoapp's messages: the first byte
// of the display order in bits 47 to 40, the last in bits 7 to 0.
uint64_t AddressToUint64(const BluetoothAddress& address);
BluetoothAddress AddressFromUint64(uint64_t value);

}  // namespace bluetooth_hal::zandrel::watch::extensions::ccc
