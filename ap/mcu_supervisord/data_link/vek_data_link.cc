/*
 * Turns a link id into a ready DataLink. CreateVekDataLink looks the id up in a constant table,
 * and the transmit limit in the matching row picks the class: 0 gives a receive-only link, while
 * each other listed size selects a template instance with that size built in. An id without a row,
 * or a row whose size has no case, ends in DL_FATAL. Names come from a separate array that is
 * indexed by the id itself.
 */
#include "mcu_supervisord/data_link/vek_data_link.h"

#include "mcu_supervisord/data_link/ap_check.h"

namespace vek::shared::data_link {
namespace {

// The position is the numeric value of VekDataLink, so the order must follow the enum. Having a
// name does not make a link creatable: TXM_Logs is named here but has no row in kLinks.
constexpr std::array<const char*, kVekDataLinkCount> kNames = {
    "Bluetooth",
    "Bootloader",
    "DebugLogService",
    "DisplayControl",
    "Logs",
    "TXM_Logs",
    "TZM_Logs",
    "Renderer",
    "RPC0",
    "RPC1",
    "TXM_RPC0",
    "TXM_RPC1",
    "TZM_RPC0",
    "TZM_RPC1",
    "LegacyVud",
    "VudTools0",
    "VudTools1",
    "VudTools2",
    "VudTools3",
    "VudTools4",
    "VudTools5",
    "VudTools6",
    "VudTools7",
    "VudTools8",
    "VudTools9",
    "VudSensorHal",
    "VudChre",
    "VudPowerStats",
    "VudVekd",
    "TxmDebugLogService",
    "TzmDebugLogService",
    "TxmStatsService",
    "TzmStatsService",
};

// The first number of a row is the local transmit limit and the second the receive limit:
// LegacyVud sends up to 256 bytes and takes up to 1012. A new transmit limit also needs its own
// case in CreateVekDataLink.
constexpr VekDataLinkParameters kLinks[] = {
    {VekDataLink::kBluetooth, "/dev/pellak_bt", 2800, 2800, 24, 22},
    {VekDataLink::kBootloader, "/dev/pellak_vek_bootloader", 1024, 1024, 5, 5},
    {VekDataLink::kDebugLogService, "/dev/pellak_debug_log_data_link", 0, 1012, 64, 58},
    {VekDataLink::kDisplayControl, "/dev/pellak_display", 512, 512, 3, 3},
    {VekDataLink::kLogs, "/dev/pellak_logs", 0, 1012, 16, 15},
    {VekDataLink::kRenderer, "/dev/pellak_render", 5076, 5076, 120, 108},
    {VekDataLink::kRpc0, "/dev/pellak_rpc0", 750, 750, 6, 6},
    {VekDataLink::kRpc1, "/dev/pellak_rpc1", 750, 750, 6, 6},
    {VekDataLink::kLegacyVud, "/dev/pellak", 256, 1012, 64, 58},
};

template <size_t N>
std::unique_ptr<DataLink> Make(const VekDataLinkParameters& parameters,
                               internal::FileDescriptorInterface& fd_interface) {
  return std::make_unique<ApPellakDataLinkWithStorage<N>>(parameters, fd_interface);
}

}  // namespace

const char* VekDataLinkAsString(VekDataLink id) {
  const size_t index = static_cast<size_t>(id);
  // The bound check keeps an id cast from an out-of-range number from indexing past the array.
  return index < kNames.size() ? kNames[index] : "Unknown";
}

const VekDataLinkParameters* FindVekDataLinkParameters(VekDataLink id) {
  for (const VekDataLinkParameters& link : kLinks) {
    if (link.id == id) return &link;
  }
  return nullptr;
}

// The base is constructed before the members, so it is handed link_ before that object exists; its
// constructor may bind to link_ but must not use it.
ApPellakDataLinkReadOnly::ApPellakDataLinkReadOnly(const VekDataLinkParameters& parameters,
                                                   internal::FileDescriptorInterface& fd_interface)
    : OwningApPellakDataLink(link_),
      transport_(parameters.device_node, VekDataLinkAsString(parameters.id), fd_interface),
      link_(ApPellakDataLink::ReadOnlyConfig{transport_, parameters.max_receive_packet_size_bytes,
                                             parameters.max_receive_datagrams,
                                             parameters.send_sync_on_every_datagram_count_freed}) {}

std::unique_ptr<DataLink> CreateVekDataLink(VekDataLink id,
                                            internal::FileDescriptorInterface& fd_interface) {
  const VekDataLinkParameters* parameters = FindVekDataLinkParameters(id);
  if (parameters == nullptr) {
    DL_FATAL(kLogTag, "Unsupported data link requested: %s", VekDataLinkAsString(id));
  }
  // A template argument must be a compile-time constant, so the run-time size is mapped case by
  // case to an instance.
  switch (parameters->local_max_transmit_packet_size_bytes) {
    case 0:
      return std::make_unique<ApPellakDataLinkReadOnly>(*parameters, fd_interface);
    case 256:
      return Make<256>(*parameters, fd_interface);
    case 512:
      return Make<512>(*parameters, fd_interface);
    case 750:
      return Make<750>(*parameters, fd_interface);
    case 1024:
      return Make<1024>(*parameters, fd_interface);
    case 2800:
      return Make<2800>(*parameters, fd_interface);
    case 5076:
      return Make<5076>(*parameters, fd_interface);
    default:
      break;
  }
  DL_FATAL(kLogTag, "Unsupported data link requested: %s", VekDataLinkAsString(id));
}

}  // namespace vek::shared::data_link
