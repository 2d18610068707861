/*
 * Carries HCI packets between the HAL and the data-link helper, splitting off the leading type
 * byte on the way out and putting it back on the way in. Initialize powers the controller and
 * installs the receivers, Send writes through the helper, and Cleanup closes the link again. The
 * callback and the HAL state are atomics, so receivers and Send can read them while another thread
 * changes them.
 */
#include "bluetooth_hal/watch/transport/data_link_transport.h"

#include <string>
#include <vector>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/legacy/uart/bt_hw_control.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::zandrel::watch::transport {
namespace {

using android::hardware::bluetooth::hci::DataLinkHelper;
using bluetooth_hal::util::Log;
using bluetooth_hal::util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.data_link_interface";
// The platform's Bluetooth property that turns sniff offload on.
constexpr char kSniffOffloadProperty[] = "bluetooth.enable_sniff_offload";
constexpr uint16_t kDownloadMinidriverOpcode = 0xFC4C;

// Send tests 1 to 5 as one range, so these values must stay contiguous.
constexpr uint8_t kCommand = 1;
constexpr uint8_t kAcl = 2;
constexpr uint8_t kSco = 3;
constexpr uint8_t kEvent = 4;
constexpr uint8_t kIso = 5;
constexpr uint8_t kThread = 0x70;
constexpr uint8_t kVendorType = 0x7E;

bool SniffOffloadFromProperty() {
  // The static keeps the first answer for the life of the process, so a later property change has
  // no effect.
  static const bool enabled =
      util::AndroidBaseWrapper::GetWrapper().GetBoolProperty(kSniffOffloadProperty, false);
  return enabled;
}

// The kernel Bluetooth driver's mode, through the sleep driver's "btmode"
// node (a missing node only warns).
void LogModeRequest(int mode) {
  Log(LogSeverity::kInfo, kTag, "SetBluetoothMode: " + std::to_string(mode));
  android::hardware::bluetooth::hwcontrol::BtHwControl::Get().SetBluetoothMode(mode);
}

// The helper's section of the HAL dump, from the first transport on.
class DataLinkDebugClient : public debug::DebugClient {
 public:
  std::vector<debug::Coredump> Dump() override {
    return {{"Data Link Transport", DataLinkHelper::Get().DumpText()}};
  }
};

DataLinkHelper& HelperWithDumpSection() {
  // Made on the first call and never deleted, so further transports add no second dump client.
  static DataLinkDebugClient* client = new DataLinkDebugClient();
  (void)client;
  return DataLinkHelper::Get();
}

}  // namespace

DataLinkTransportInstance::DataLinkTransportInstance()
    : DataLinkTransportInstance(HelperWithDumpSection(), LogModeRequest,
                                SniffOffloadFromProperty()) {}

// The helper is held by reference and must outlive the transport's use of it.
DataLinkTransportInstance::DataLinkTransportInstance(DataLinkHelper& helper,
                                                     BluetoothModeSetter set_mode,
                                                     bool sniff_offload)
    : helper_(helper), set_mode_(std::move(set_mode)), sniff_offload_(sniff_offload) {}

DataLinkTransportInstance::~DataLinkTransportInstance() {
  // The exchange clears the pointer as it takes it, so OnTransportClosed is not reported after
  // Cleanup, which has already cleared it.
  bluetooth_hal::transport::TransportInstanceCallback* callback = callback_.exchange(nullptr);
  if (callback != nullptr) callback->OnTransportClosed();
}

bool DataLinkTransportInstance::Initialize(
    bluetooth_hal::transport::TransportInstanceCallback* callback) {
  bluetooth_hal::transport::TransportFactory::Subscribe(*this);
  callback_ = callback;
  const config::HalConfigLoader& config = config::HalConfigLoader::GetLoader();
  set_mode_(1);
  if (!helper_.PrepareTransport(true)) return false;
  set_mode_(2);
  if (!helper_.SnoopLogEnable(config.IsBtSnoopLogFullModeOn())) return false;
  // Off before on, so a controller that was left powered is switched off first.
  if (!helper_.PowerControl(false, true)) return false;
  if (!helper_.PowerControl(true, true)) return false;
  if (!helper_.UserialOpen(true)) return false;
  // Builds one receiver per packet type, since the helper's bytes come without it: an event 0E 04
  // 01 03 0C 00 reaches the callback as 04 0E 04 01 03 0C 00.
  auto receiver = [this](uint8_t type) {
    return [this, type](const std::vector<uint8_t>& bytes) {
      hci::HalPacket packet;
      packet.reserve(bytes.size() + 1);
      packet.push_back(type);
      packet.insert(packet.end(), bytes.begin(), bytes.end());
      // Loaded once, so the null check and the call use the same pointer; with no callback set the
      // packet is dropped.
      bluetooth_hal::transport::TransportInstanceCallback* callback = callback_.load();
      if (callback != nullptr) callback->OnTransportPacketReady(packet);
    };
  };
  helper_.InitializeCallback(receiver(kEvent), receiver(kAcl), receiver(kSco), receiver(kIso));
  low_power_mode_ = config.IsLowPowerModeSupported();
  return true;
}

void DataLinkTransportInstance::Cleanup() {
  bluetooth_hal::transport::TransportFactory::Unsubscribe(*this);
  // Low-power mode is turned off while the serial link is still open; callback_ is cleared last,
  // after DeinitializeCallback.
  if (low_power_mode_) helper_.LpmEnable(false);
  set_mode_(3);
  helper_.UserialOpen(false);
  helper_.PowerControl(false, true);
  helper_.Deinitialize();
  helper_.DeinitializeCallback();
  callback_ = nullptr;
}

bool DataLinkTransportInstance::IsTransportActive() const { return helper_.IsUserialReady(); }

bool DataLinkTransportInstance::Send(const hci::HalPacket& packet) {
  if (packet.empty()) {
    Log(LogSeverity::kError, kTag, "Send: an empty packet, not sent");
    // True, since false would tell the core that a command failed.
    return true;
  }
  const uint8_t first = packet[0];
  const bool known =
      (first >= kCommand && first <= kIso) || first == kThread || first == kVendorType;
  const uint8_t type = known ? first : 0;
  bool is_command = type == kCommand;
  // Bytes 1 and 2 hold the opcode low byte first: 4C FC gives 0xFC4C. Only the flag changes here;
  // type stays kCommand, so a short write is still reported as failed.
  if (is_command && hal_state_.load() == HalState::kFirmwareDownloading && packet.size() >= 3 &&
      static_cast<uint16_t>(packet[1] | (packet[2] << 8)) == kDownloadMinidriverOpcode) {
    is_command = false;
  }
  const uint32_t count = static_cast<uint32_t>(packet.size() - 1);
  const uint32_t sent =
      helper_.SendHci(type, count > 0 ? packet.data() + 1 : nullptr, count, is_command);
  // A command that did not go will never be answered: the core completes it
  // as failed when told so. Other packets are not reported.
  return type != kCommand || sent == count;
}

bluetooth_hal::transport::TransportType DataLinkTransportInstance::GetInstanceTransportType()
    const {
  return static_cast<bluetooth_hal::transport::TransportType>(kDataLinkTransportType);
}

void DataLinkTransportInstance::NotifyHalStateChange(HalState state) {
  // Stored before the helper calls, so a concurrent Send already sees the new state while the
  // speed change runs.
  hal_state_ = state;
  switch (state) {
    case HalState::kFirmwareDownloading:
    case HalState::kFirmwareReady:
      Log(LogSeverity::kInfo, kTag, "NotifyHalStateChange: Baudrate change to 3M");
      helper_.BaudrateChange(3000000);
      break;
    case HalState::kFirmwareDownloadCompleted:
      Log(LogSeverity::kInfo, kTag, "NotifyHalStateChange: Baudrate change to 115200");
      helper_.BaudrateChange(115200);
      break;
    case HalState::kBtChipReady:
      if (low_power_mode_) helper_.LpmEnable(true);
      // Called with false as well, which turns sniff offload off explicitly.
      helper_.SniffOffloadEnable(sniff_offload_);
      break;
    default:
      break;
  }
}

}  // namespace bluetooth_hal::zandrel::watch::transport
