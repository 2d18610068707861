/*
 * Learns which quality-report version the controller speaks, then parses its reports with the
 * layouts of that version and logs them. Start creates the one process-wide handler, through a
 * registered factory if that yields one, and turning Bluetooth on registers the two monitors whose
 * packets reach OnMonitorPacketCallback. While version_ is kNone the callback looks only for the
 * vendor-capabilities answer; once it is set, packets are dispatched by report kind. Turning
 * Bluetooth off clears version_, so an answer must be seen again before reports are parsed.
 */
#include "bluetooth_hal/bqr/bqr_handler.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/provider_factory.h"

namespace bluetooth_hal::bqr {
namespace {

constexpr char kTag[] = "bluetooth_hal.bqr";
constexpr uint8_t kH4Event = 0x04;
constexpr uint8_t kCommandComplete = 0x0E;
constexpr uint8_t kCommandStatus = 0x0F;
constexpr size_t kVendorCapabilityMinSize = 16;

using Registry = util::MultiKeyProviderFactory<util::SingleProviderKey, BqrHandler>;

// The mutex guards the pointer, not the handler behind it: Get releases the lock before its caller
// uses the result.
struct Instance {
  std::mutex mutex;
  std::unique_ptr<BqrHandler> handler;
};

Instance& GetInstance() {
  // Allocated once and never deleted, so the handler's destructor does not run during static
  // destruction at process exit.
  static Instance* instance = new Instance();
  return *instance;
}

// Does no bounds check of its own; the caller must know that position + 1 is inside the packet.
uint16_t Le16(const hci::HalPacket& packet, size_t position) {
  return static_cast<uint16_t>(packet[position] | (packet[position + 1] << 8));
}

// A successful Command Complete or Command Status of the vendor-capabilities
// command.
bool IsVendorCapabilityAnswer(const hci::HalPacket& packet) {
  if (packet.size() < 2 || packet[0] != kH4Event) return false;
  if (packet[1] == kCommandComplete) {
    // Command Complete has a packet count at 3, the opcode at 4-5 and the status at 6, so seven
    // bytes are needed before the status can be read.
    return packet.size() >= 7 && packet[6] == 0 &&
           Le16(packet, 4) == BqrHandler::kVendorCapabilityOpcode;
  }
  if (packet[1] == kCommandStatus) {
    // Command Status puts the status first, at 3, which moves the opcode to 5-6.
    return packet.size() >= 7 && packet[3] == 0 &&
           Le16(packet, 5) == BqrHandler::kVendorCapabilityOpcode;
  }
  return false;
}

}  // namespace

std::optional<BqrVersion> BqrVersionFromVendorCapability(uint16_t key) {
  switch (key) {
    case 0x0001:
    case 0x0101:
      return BqrVersion::kV1ToV3;
    case 0x0201:
      return BqrVersion::kV4;
    case 0x0301:
      return BqrVersion::kV5;
    case 0x0401:
      return BqrVersion::kV6;
    case 0x0501:
      return BqrVersion::kV7;
    default:
      return std::nullopt;
  }
}

BqrHandler::BqrHandler()
    : vendor_capability_monitor_(kVendorCapabilityOpcode),
      quality_report_monitor_(hci::HciMonitorType::kEvent, 0xFF,
                              hci::PacketDirection::kControllerToHost) {
  // Event code 0xFF is shared by all vendor events; requiring 0x58 at byte 3 narrows the monitor
  // to quality reports.
  quality_report_monitor_.MonitorOffsetAsValue(3, 0x58);
}

BqrHandler::~BqrHandler() { Unregister(); }

bool BqrHandler::RegisterBqrHandler(Factory factory) {
  // Tested before the move, because a moved-from factory no longer tells whether it was callable.
  const bool usable = static_cast<bool>(factory);
  Registry::RegisterProviderFactory(util::SingleProviderKey::kDefault, std::move(factory));
  return usable;
}

void BqrHandler::Start() {
  Instance& instance = GetInstance();
  // Held through creation and registration, so two concurrent calls cannot build two handlers. The
  // mutex is not recursive: nothing run from here on this thread may call Get or Start.
  std::lock_guard lock(instance.mutex);
  if (instance.handler) return;
  std::unique_ptr<BqrHandler> handler = Registry::Create(util::SingleProviderKey::kDefault);
  if (!handler) handler = std::make_unique<BqrHandler>();
  handler->Register();
  handler->SyncBluetoothState();
  // Published last, so Get returns null until the handler has been registered and synchronised.
  instance.handler = std::move(handler);
}

BqrHandler* BqrHandler::Get() {
  Instance& instance = GetInstance();
  std::lock_guard lock(instance.mutex);
  return instance.handler.get();
}

void BqrHandler::OnBluetoothEnabled() {
  RegisterMonitor(quality_report_monitor_, hci::MonitorMode::kMonitor);
  RegisterMonitor(vendor_capability_monitor_, hci::MonitorMode::kMonitor);
}

void BqrHandler::OnBluetoothDisabled() {
  version_ = BqrVersion::kNone;
  UnregisterMonitor(quality_report_monitor_);
  UnregisterMonitor(vendor_capability_monitor_);
}

void BqrHandler::OnMonitorPacketCallback(hci::MonitorMode, const hci::HalPacket& packet) {
  if (version_ == BqrVersion::kNone) {
    // Quality reports are not parsed before the version is known.
    if (IsVendorCapabilityAnswer(packet)) HandleVendorCapabilityEvent(packet);
    return;
  }
  // With a version set, a further capabilities answer ends here: its event code is not 0xFF, so it
  // is no valid BqrEvent and version_ stays as it is.
  const BqrEvent event(packet);
  if (!event.IsValid()) return;
  switch (event.GetBqrEventType()) {
    case BqrEventType::kLinkQuality:
      HandleLinkQualityEvent(event);
      break;
    case BqrEventType::kRootInflammation:
      HandleRootInflammationEvent(event);
      break;
    case BqrEventType::kEnergyMonitoring:
      HandleEnergyMonitoringEvent(event);
      break;
    case BqrEventType::kAdvanceRfStats:
      HandleAdvancedRfStatEvent(event);
      break;
    case BqrEventType::kNone:
    case BqrEventType::kControllerHealthMonitor:
      HandleUnspecifiedVendorEvent(event);
      break;
  }
}

void BqrHandler::HandleVendorCapabilityEvent(const hci::HalPacket& packet) {
  // The key occupies bytes 14-15. A shorter answer, such as the seven-byte Command Status form,
  // leaves version_ at kNone.
  if (packet.size() < kVendorCapabilityMinSize) return;
  // Bytes 0x01 0x05 on the wire give 0x0501, which maps to kV7.
  const uint16_t key = Le16(packet, 14);
  const std::optional<BqrVersion> version = BqrVersionFromVendorCapability(key);
  if (!version) {
    version_ = BqrVersion::kNone;
    char text[80];
    std::snprintf(text, sizeof(text), "Unknown BQR version from vendor capability: 0x%x",
                  static_cast<unsigned>(key));
    util::Log(util::LogSeverity::kWarning, kTag, text);
    return;
  }
  version_ = *version;
  util::Log(util::LogSeverity::kInfo, kTag,
            "BQR supported version is " + std::to_string(static_cast<unsigned>(version_)));
}

void BqrHandler::HandleLinkQualityEvent(const BqrEvent& event) {
  const hci::HalPacket& packet = event.GetPacket();
  std::string text;
  // ToString is not virtual, so the packet is parsed again as the exact class of the version. A
  // report too short for that class still logs a line, such as "BqrLinkQualityEventV5(Invalid)".
  switch (version_) {
    case BqrVersion::kV1ToV3:
      text = BqrLinkQualityEventV1ToV3(packet).ToString();
      break;
    case BqrVersion::kV4:
      text = BqrLinkQualityEventV4(packet).ToString();
      break;
    case BqrVersion::kV5:
      text = BqrLinkQualityEventV5(packet).ToString();
      break;
    case BqrVersion::kV6:
      text = BqrLinkQualityEventV6(packet).ToString();
      break;
    case BqrVersion::kV7:
      text = BqrLinkQualityEventV7(packet).ToString();
      break;
    case BqrVersion::kNone:
      return;
  }
  util::Log(util::LogSeverity::kInfo, kTag, text);
}

void BqrHandler::HandleAdvancedRfStatEvent(const BqrEvent& event) {
  const hci::HalPacket& packet = event.GetPacket();
  // Versions below 6 have no layout for these statistics here, so their reports produce no log
  // line.
  if (version_ == BqrVersion::kV6) {
    util::Log(util::LogSeverity::kInfo, kTag, BqrAdvanceRfStatsEvent(packet).ToString());
  } else if (version_ == BqrVersion::kV7) {
    util::Log(util::LogSeverity::kInfo, kTag, BqrAdvanceRfStatsEventV7(packet).ToString());
  }
}

void BqrHandler::HandleEnergyMonitoringEvent(const BqrEvent& event) {
  const hci::HalPacket& packet = event.GetPacket();
  std::string text;
  switch (version_) {
    // Versions 1 to 5 share one energy layout; version 6 is the first to extend it.
    case BqrVersion::kV1ToV3:
    case BqrVersion::kV4:
    case BqrVersion::kV5:
      text = BqrEnergyMonitoringEvent(packet).ToString();
      break;
    case BqrVersion::kV6:
      text = BqrEnergyMonitoringEventV6(packet).ToString();
      break;
    case BqrVersion::kV7:
      text = BqrEnergyMonitoringEventV7(packet).ToString();
      break;
    case BqrVersion::kNone:
      return;
  }
  util::Log(util::LogSeverity::kInfo, kTag, text);
}

void BqrHandler::HandleRootInflammationEvent(const BqrEvent& event) {
  const BqrRootInflammationEvent root_inflammation(event.GetPacket());
  // Unlike the other kinds, a short report is dropped silently, so zeroed error codes never reach
  // the log or the debug centre.
  if (!root_inflammation.IsValid()) return;
  util::Log(util::LogSeverity::kError, kTag,
            "Received a root inflammation event! " + root_inflammation.ToString());
  debug::DebugCentral::Get().HandleRootInflammationEvent(root_inflammation);
}

void BqrHandler::HandleUnspecifiedVendorEvent(const BqrEvent&) {}

}  // namespace bluetooth_hal::bqr
