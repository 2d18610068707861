#pragma once

// The channels of the link to the application processor: 36 channels
// grouped into 22 message services. Per service: its first channel, its
// number of channels, the priority of its channels (higher is sent first)
// and the size of each channel's receive queue. Both ends number the
// channels this way.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vek::mf_services::ap {

enum class MessageService : uint8_t {
  kComms = 0,
  kVud = 1,  // channels 1-15
  kAudio = 2,
  kDisplay = 3,
  kRender = 4,
  kDebugLog = 5,
  kMetrics = 6,
  kConsole = 7,
  kRpc0 = 8,
  kRpc1 = 9,
  kBrightness = 10,
  kTouch = 11,
  kDisplayK = 12,
  kTivro = 13,
  kBtOffload = 14,
  kTouchK = 15,
  kBootloader = 16,
  kTimeSync = 17,
  kDebugLogDataLink = 18,
  kLogs = 19,
  kRsb = 20,
  kRsbTouchArbitration = 21,
  kNumServices = 22,
};

struct MessageServiceChannels {
  uint8_t first_channel;
  uint8_t channel_count;
  uint8_t priority;
  uint32_t receive_queue_bytes;
};

inline constexpr size_t kNumberChannels = 36;

inline constexpr std::array<MessageServiceChannels,
                            static_cast<size_t>(MessageService::kNumServices)>
    kMessageServiceChannels = {{
        {0, 1, 180, 3072},    // comms
        {1, 15, 120, 3072},   // vud1 ... vud15
        {16, 1, 160, 3072},   // audio
        {17, 1, 160, 3072},   // display
        {18, 1, 140, 10240},  // render
        {19, 1, 30, 3072},    // debuglog
        {20, 1, 130, 3072},   // metrics
        {21, 1, 20, 3072},    // console
        {22, 1, 120, 3072},   // rpc0
        {23, 1, 120, 3072},   // rpc1
        {24, 1, 120, 3072},   // brightness
        {25, 1, 160, 3072},   // touch
        {26, 1, 160, 3072},   // display_k
        {27, 1, 140, 3072},   // tivro
        {28, 1, 140, 3072},   // btoffload
        {29, 1, 160, 3072},   // touch_k
        {30, 1, 120, 3072},   // bootloader
        {31, 1, 255, 3072},   // timesync
        {32, 1, 30, 3072},    // debuglog_dl
        {33, 1, 40, 3072},    // logs
        {34, 1, 160, 3072},   // rsb
        {35, 1, 170, 3072},   // rsb_touch_arbitration
    }};

// The first (for every service but the sensor framework's, the only) channel
// of `service`: what each end opens and sends the service's messages on.
constexpr uint8_t ChannelOf(MessageService service) {
  return kMessageServiceChannels[static_cast<size_t>(service)].first_channel;
}

// The channel names, by channel number.
inline constexpr std::array<const char*, kNumberChannels> kChannelNames = {
    "comms",      "vud1",     "vud2",        "vud3",    "vud4",      "vud5",
    "vud6",       "vud7",     "vud8",        "vud9",    "vud10",     "vud11",
    "vud12",      "vud13",    "vud14",       "vud15",   "audio",     "display",
    "render",     "debuglog", "metrics",     "console", "rpc0",      "rpc1",
    "brightness", "touch",    "display_k",   "tivro",   "btoffload", "touch_k",
    "bootloader", "timesync", "debuglog_dl", "logs",    "rsb",       "rsb_touch_arbitration",
};

// Whether the services' channels follow one another from 0 and cover all
// kNumberChannels channels.
constexpr bool ChannelsContiguous() {
  size_t next = 0;
  for (const MessageServiceChannels& entry : kMessageServiceChannels) {
    if (entry.first_channel != next || entry.channel_count == 0) return false;
    next += entry.channel_count;
  }
  return next == kNumberChannels;
}
static_assert(ChannelsContiguous(), "the message services' channels overlap or leave a gap");

// The service whose channels hold `channel` (kNumServices when none).
constexpr MessageService ServiceOfChannel(uint8_t channel) {
  for (size_t s = 0; s < kMessageServiceChannels.size(); ++s) {
    const auto& entry = kMessageServiceChannels[s];
    if (channel >= entry.first_channel && channel < entry.first_channel + entry.channel_count) {
      return static_cast<MessageService>(s);
    }
  }
  return MessageService::kNumServices;
}

}  // namespace vek::mf_services::ap
