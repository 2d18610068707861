#pragma once

// The facts of the links between the MCU and the application processor that
// the code of both ends builds on: the largest packets of the links, the
// largest snoop-log piece of one RPC answer and the receive windows. Both
// processors' link code, their users and the watch's tests take them from
// here; a number written again elsewhere drifts from its peer
// (tools/ci/check_number_tables.py fails on one).
//
// The channels the links run on are numbered once, with their message
// services, in vek/mf_services/ap/message_service_channels.h (`ChannelOf`,
// platform/korrima_wire), which both ends include as well.

#include <cstddef>
#include <cstdint>

namespace vek::shared::data_link {

// The RPC links ("rpc0", "rpc1"): the largest packet either end sends or
// receives; one packet carries one RPC packet.
inline constexpr size_t kRpcPacketBytes = 750;

// The log links ("debuglog_dl", "logs"): the largest packet the MCU sends;
// the application processor only receives on them.
inline constexpr size_t kLogPacketBytes = 1012;

// The legacy sensor-framework link ("/dev/pellak"): the largest packet the
// application processor receives on it.
inline constexpr size_t kLegacyVudReceivePacketBytes = 1012;

// The largest piece of the Bluetooth snoop log one RPC answer carries, so
// that the answer with its RPC framing fits one RPC packet.
inline constexpr size_t kSnoopLogChunkBytes = 713;

// The receive windows: datagrams the receiver grants, and the count of
// datagrams freed after which it grants them again.
struct ReceiveWindow {
  uint8_t max_receive_datagrams;
  uint8_t send_sync_on_every_datagram_count_freed;
};

// The application processor's windows of the RPC links and the log links.
inline constexpr ReceiveWindow kApRpcWindow = {6, 6};
inline constexpr ReceiveWindow kApDebugLogWindow = {64, 58};
inline constexpr ReceiveWindow kApLogsWindow = {16, 15};
inline constexpr ReceiveWindow kApLegacyVudWindow = {64, 58};

// The MCU's RPC links queue this many received packets (a window of five
// datagrams, granted again at four).
inline constexpr size_t kMcuRpcReceiveSlots = 2;

}  // namespace vek::shared::data_link
