#include "bluetooth_hal/watch/extensions/ccc/ccc_ranging_chre_handler.h"

#include <string>

#include "bluetooth_hal/util/log.h"
#include "dck.pb.h"
#include "flatbuffers/flatbuffers.h"

namespace bluetooth_hal::zandrel::watch::extensions::ccc {
namespace {

constexpr char kTag[] = "veder.extensions.ccc.chre";
constexpr size_t kBuilderInitialSize = 64;
constexpr uint32_t kAllPermissions = 0xFFFFFFFF;
constexpr uint64_t kMaxUint16 = 0xFFFF;

using bluetooth_hal::util::Log;
using bluetooth_hal::util::LogSeverity;

// The socket's callbacks and the decoder's handler; a new one at each
// connection.
class ChreCallback : public android::chre::SocketClient::ICallbacks,
                     public android::chre::IChreMessageHandlers {
 public:
  explicit ChreCallback(CccRangingChreHandlerImpl* handler) : handler_(handler) {}

  void onMessageReceived(const void* data, size_t length) override {
    if (!android::chre::HostProtocolHost::decodeMessageFromChre(data, length, *this)) {
      Log(LogSeverity::kDebug, kTag, "Failed to decode message");
    }
  }
  void onConnected() override { Log(LogSeverity::kInfo, kTag, "Socket (re)connected"); }
  void onConnectionAborted() override {
    Log(LogSeverity::kWarning, kTag, "Socket (re)connection aborted");
  }
  void onDisconnected() override { Log(LogSeverity::kInfo, kTag, "Socket disconnected"); }
  void handleNanoappMessage(const ::chre::fbs::NanoappMessageT& message) override {
    handler_->HandleNanoappMessage(message);
  }

 private:
  CccRangingChreHandlerImpl* handler_;
};

// A 16-bit field of a request; false (with a warning) when the value does
// not fit, so that no command is sent with a cut value.
bool Fits16(const char* operation, const char* field, int64_t value) {
  if (value >= 0 && static_cast<uint64_t>(value) <= kMaxUint16) return true;
  Log(LogSeverity::kWarning, kTag,
      std::string(operation) + ": " + field + " out of range: " + std::to_string(value));
  return false;
}

void StartRssiMonitor(CccRangingCommandHandler& handler, const dck::Request& request) {
  const dck::StartRssiMonitor& start = request.start_rssi_monitor();
  Log(LogSeverity::kInfo, kTag, "StartRssiMonitor handle: " + std::to_string(start.conn_handle()));
  if (!Fits16("StartRssiMonitor", "poll_rate_ms", start.poll_rate_ms())) return;
  CccConfidenceReportConfig config;
  config.poll_rate = static_cast<uint16_t>(start.poll_rate_ms());
  config.bytes = {static_cast<uint8_t>(start.threshold_low_exit()),
                  static_cast<uint8_t>(start.threshold_low_entry()),
                  static_cast<uint8_t>(start.threshold_med_exit()),
                  static_cast<uint8_t>(start.threshold_med_entry()),
                  static_cast<uint8_t>(start.threshold_high_exit()),
                  static_cast<uint8_t>(start.threshold_high_entry()),
                  static_cast<uint8_t>(start.report_confidence()),
                  static_cast<uint8_t>(request.bt_hal_triggered_by_motion_event() ? 1 : 0)};
  handler.SendStartConfidenceReportCommand(static_cast<uint16_t>(start.conn_handle()), config);
}

void StartProximityMonitor(CccRangingCommandHandler& handler, const dck::Request& request) {
  const dck::StartProximityMonitor& start = request.start_proximity_monitor();
  const BluetoothAddress address = AddressFromUint64(start.address());
  Log(LogSeverity::kInfo, kTag,
      "StartProximityMonitor address: " + address.ToString() +
          ", address_type: " + std::to_string(start.address_type()) +
          ", rssi_threshold: " + std::to_string(start.rssi_threshold()) +
          ", scan_interval: " + std::to_string(start.scan_interval()) +
          ", scan_window: " + std::to_string(start.scan_window()) +
          ", on_lost_timeout: " + std::to_string(start.on_lost_timeout_ms()));
  if (!Fits16("StartProximityMonitor", "scan_interval", start.scan_interval()) ||
      !Fits16("StartProximityMonitor", "scan_window", start.scan_window()) ||
      !Fits16("StartProximityMonitor", "on_lost_timeout_ms", start.on_lost_timeout_ms())) {
    return;
  }
  handler.SendStartPresenceReportCommand(
      address, static_cast<AddressType>(start.address_type() & 0xFF),
      static_cast<int8_t>(start.rssi_threshold() & 0xFF),
      static_cast<uint16_t>(start.scan_interval()), static_cast<uint16_t>(start.scan_window()),
      static_cast<uint16_t>(start.on_lost_timeout_ms()),
      request.bt_hal_triggered_by_motion_event());
}

}  // namespace

uint64_t AddressToUint64(const BluetoothAddress& address) {
  uint64_t value = 0;
  for (const uint8_t byte : address) value = (value << 8) | byte;
  return value;
}

BluetoothAddress AddressFromUint64(uint64_t value) {
  BluetoothAddress address;
  for (size_t i = address.size(); i-- > 0;) {
    address[i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
  return address;
}

CccRangingChreHandler& CccRangingChreHandler::GetHandler() {
  static std::once_flag once;
  static std::shared_ptr<CccRangingChreHandlerImpl>* handler =
      new std::shared_ptr<CccRangingChreHandlerImpl>();
  std::call_once(once,
                 [] { *handler = hci::HciRouterClient::Create<CccRangingChreHandlerImpl>(); });
  return **handler;
}

CccRangingChreHandlerImpl::~CccRangingChreHandlerImpl() { socket_.disconnect(); }

void CccRangingChreHandlerImpl::Start() { CccRangingCommandHandler::Start(); }

void CccRangingChreHandlerImpl::OnBluetoothEnabled() {
  Log(LogSeverity::kInfo, kTag, "OnBluetoothEnabled");
  if (!socket_.connectInBackground(kSocketName, std::make_shared<ChreCallback>(this))) {
    Log(LogSeverity::kError, kTag, "Couldn't connect to socket");
  }
}

void CccRangingChreHandlerImpl::OnBluetoothDisabled() {
  Log(LogSeverity::kInfo, kTag, "OnBluetoothDisabled");
  // Also while still connecting: an attempt left running would connect
  // after the disable and refuse the next enable's connection.
  socket_.disconnect();
}

void CccRangingChreHandlerImpl::HandlePresenceReportEvent(const PresenceReportEvent& event) {
  dck::Event message;
  dck::ProximityPresenceReport* report = message.mutable_proximity_presence_report();
  report->set_address(AddressToUint64(event.GetAddress()));
  report->set_address_type(event.GetAddressType());
  report->set_presence_code(static_cast<dck::ProximityPresenceCode>(event.GetPresenceReport()));
  SendToNanoapp("SendPresenceReportMessageToNanoapp", message);
}

void CccRangingChreHandlerImpl::HandleConfidenceReportEvent(const ConfidenceReportEvent& event) {
  dck::Event message;
  dck::ApproachConfidenceReport* report = message.mutable_approach_confidence_report();
  report->set_error_code(dck::ERROR_NONE);
  report->set_conn_handle(event.GetConnectionHandle());
  report->set_confidence(static_cast<dck::ApproachConfidenceLevel>(event.GetConfidenceLevel()));
  SendToNanoapp("SendConfidenceReportMessageToNanoapp", message);
}

void CccRangingChreHandlerImpl::SendToNanoapp(const char* operation, const dck::Event& event) {
  const std::string payload = event.SerializeAsString();
  flatbuffers::FlatBufferBuilder builder(kBuilderInitialSize);
  ::chre::HostProtocolCommon::encodeNanoappMessage(
      builder, kNanoappId, kEventMessageType, kHostEndpoint, payload.data(), payload.size(),
      kAllPermissions, kAllPermissions, /*wokeHost=*/false, /*isReliable=*/false,
      /*sequenceNumber=*/0);
  Log(LogSeverity::kInfo, kTag,
      std::string(operation) + ": Sending message to nanoapp (" +
          std::to_string(builder.GetSize()) + ") bytes with " + std::to_string(payload.size()) +
          " bytes of payload)");
  if (!socket_.sendMessage(builder.GetBufferPointer(), builder.GetSize())) {
    Log(LogSeverity::kError, kTag, std::string(operation) + ": Failed to send message");
  }
}

void CccRangingChreHandlerImpl::HandleNanoappMessage(const ::chre::fbs::NanoappMessageT& message) {
  if (message.app_id != kNanoappId || message.host_endpoint != kHostEndpoint) return;
  dck::Request request;
  if (!request.ParseFromArray(message.message.data(), static_cast<int>(message.message.size()))) {
    Log(LogSeverity::kWarning, kTag, "HandleNanoappMessage: undecodable request");
    return;
  }
  switch (request.request_case()) {
    case dck::Request::kStartRssiMonitor:
      StartRssiMonitor(*this, request);
      break;
    case dck::Request::kStopRssiMonitor:
      Log(LogSeverity::kInfo, kTag,
          "StopRssiMonitor handle: " + std::to_string(request.stop_rssi_monitor().conn_handle()));
      SendStopConfidenceReportCommand(
          static_cast<uint16_t>(request.stop_rssi_monitor().conn_handle()),
          request.stop_rssi_monitor().stop_all());
      break;
    case dck::Request::kStartProximityMonitor:
      StartProximityMonitor(*this, request);
      break;
    case dck::Request::kStopProximityMonitor: {
      const dck::StopProximityMonitor& stop = request.stop_proximity_monitor();
      const BluetoothAddress address =
          stop.has_address() ? AddressFromUint64(stop.address()) : BluetoothAddress();
      Log(LogSeverity::kInfo, kTag,
          "StopProximityMonitor address: " + address.ToString() +
              ", address_type: " + std::to_string(stop.address_type()));
      SendStopPresenceReportCommand(address, static_cast<AddressType>(stop.address_type() & 0xFF),
                                    request.bt_hal_triggered_by_motion_event(), stop.stop_all());
      break;
    }
    default:
      Log(LogSeverity::kWarning, kTag,
          "unknown request: " + std::to_string(static_cast<int>(request.request_case())));
      break;
  }
}

}  // namespace bluetooth_hal::zandrel::watch::extensions::ccc
