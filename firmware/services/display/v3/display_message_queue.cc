#define PW_LOG_MODULE_NAME "DISPLAY"

#include "vek/mf_services/display/v3/display_message_queue.h"

#include <array>
#include <cstring>

#include "pw_log/log.h"
#include "pw_protobuf/encoder.h"
#include "pw_protobuf/stream_decoder.h"

namespace vek::mf_services::display::v3 {
namespace {

using msgframework::Message;
using pw::protobuf::MemoryEncoder;
using pw::protobuf::StreamDecoder;
using render::v3::DisplayOffloadOverDataLink;
using render::v3::Halv3MessageType;

// Envelope fields.
constexpr uint32_t kMessageTypeField = 1;
constexpr uint32_t kBeginDisplayControlResponseField = 12;
constexpr uint32_t kEndDisplayControlResponseField = 13;
constexpr uint32_t kBeginDisplayUpdatesResponseField = 14;
constexpr uint32_t kEndDisplayUpdatesResponseField = 15;
constexpr uint32_t kBeginDisplayControlParamsField = 16;
constexpr uint32_t kSetBrightnessConfigParamsField = 18;
constexpr uint32_t kSetGestureConfigParamsField = 19;
constexpr uint32_t kIsSurfaceShownResponseField = 23;
constexpr uint32_t kFramebufferHeaderField = 24;
constexpr uint32_t kFramebufferPayloadField = 25;
constexpr uint32_t kSetBrightnessRampConfigParamsField = 28;

// The AP's PowerMode and Status values.
constexpr int32_t kApPowerOff = 0;
constexpr int32_t kApPowerDoze = 1;
constexpr int32_t kApPowerOn = 2;
constexpr int32_t kApSuccess = 1;
constexpr int32_t kApFailureUnknown = 2;
constexpr int32_t kApRgb888 = 1;

// The body of the envelope's field `field`; NOT_FOUND when absent.
pw::Result<pw::ConstByteSpan> FindParams(pw::ConstByteSpan datagram, uint32_t field) {
  return render::v3::HalV3McuMessageDecoder(datagram).FindField(field);
}

// Appends one repeated float field (packed or not) to `out`, which holds
// `count` values already; RESOURCE_EXHAUSTED past the capacity.
pw::Status ReadFloats(StreamDecoder& d, float (&out)[kMaxBrightnessPoints], size_t& count) {
  pw::Result<float> single = d.ReadFloat();
  if (single.ok()) {
    if (count == kMaxBrightnessPoints) return pw::Status::ResourceExhausted();
    out[count++] = *single;
    return pw::OkStatus();
  }
  pw::Result<pw::ConstByteSpan> packed = d.ReadBytes();
  if (!packed.ok()) return packed.status();
  if (packed->size() % 4 != 0) return pw::Status::DataLoss();
  for (size_t at = 0; at < packed->size(); at += 4) {
    if (count == kMaxBrightnessPoints) return pw::Status::ResourceExhausted();
    uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i) {
      bits |= static_cast<uint32_t>(static_cast<uint8_t>((*packed)[at + i])) << (8 * i);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    out[count++] = value;
  }
  return pw::OkStatus();
}

// Fields 1 to 5 of a ramp set: the four durations, then the value.
pw::Status ReadRampSet(pw::ConstByteSpan body,
                       brightness::BrightnessRampConfiguration::RampSet& set) {
  StreamDecoder d(body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) return pw::OkStatus();
    if (!next.ok()) return next;
    const uint32_t field = d.FieldNumber().value();
    if (field < 1 || field > 5) continue;
    pw::Result<uint32_t> value = d.ReadUint32();
    if (!value.ok()) return value.status();
    if (field == 5) {
      set.value = static_cast<uint16_t>(*value);
    } else {
      set.durations_ms[field - 1] = *value;
    }
  }
}

pw::Status ReadFade(pw::ConstByteSpan body, brightness::BrightnessRampConfiguration& config) {
  StreamDecoder d(body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) return pw::OkStatus();
    if (!next.ok()) return next;
    const uint32_t field = d.FieldNumber().value();
    if (field != 1 && field != 2) continue;
    pw::Result<uint32_t> value = d.ReadUint32();
    if (!value.ok()) return value.status();
    (field == 1 ? config.fade_in_ms : config.fade_out_ms) = *value;
  }
}

template <typename T>
Message PayloadMessage(MessageType type, const T& value) {
  return Message(type, Message::Payload(new Message::TypedPayload<T>(value)));
}

int32_t ApStatus(pw::Status status) { return status.ok() ? kApSuccess : kApFailureUnknown; }

// Writes the envelope (type, then the parameters `write` fills under
// `field`) into `buffer` and the result to the link.
template <size_t kBytes, typename Fill>
pw::Status SendResponse(Halv3MessageType type, const char* name, uint32_t field, Fill fill,
                        DisplayOffloadOverDataLink& link) {
  std::array<std::byte, kBytes> buffer{};
  MemoryEncoder e(buffer);
  e.WriteInt32(kMessageTypeField, static_cast<int32_t>(type));
  {
    MemoryEncoder params = e.GetNestedEncoder(field);
    fill(params);
    const pw::Status written = params.Finish();
    if (!written.ok()) {
      PW_LOG_ERROR("Failed to encode %s", name);
      return written;
    }
  }
  if (!e.status().ok()) {
    PW_LOG_ERROR("Failed to encode %s", name);
    return e.status();
  }
  return link.Write(e.data());
}

}  // namespace

DisplaySyncData MakeDisplaySyncData(float brightness, int32_t ap_power_mode) {
  // Truncated toward zero; what does not fit 16 bits (negative, too large,
  // not a number) is held to the range.
  uint32_t level = 0;
  if (brightness >= 65535.0f) {
    level = 65535;
  } else if (brightness > 0.0f) {
    level = static_cast<uint32_t>(brightness);
  }
  SyncPowerMode mode = SyncPowerMode::kUnknown;
  switch (ap_power_mode) {
    case kApPowerOff:
      mode = SyncPowerMode::kOff;
      break;
    case kApPowerDoze:
      mode = SyncPowerMode::kAod;
      break;
    case kApPowerOn:
      mode = SyncPowerMode::kOn;
      break;
    default:
      break;
  }
  return level | static_cast<uint32_t>(kSyncRefreshRateHz) << 16 |
         static_cast<uint32_t>(mode) << 24;
}

const char* SyncPowerModeToString(uint8_t mode) {
  switch (mode) {
    case 0:
      return "On";
    case 1:
      return "AoD";
    case 2:
      return "Hbm";
    case 3:
      return "Off";
    case 4:
      return "Unknown";
    default:
      return "Invalid";
  }
}

pw::Result<DisplaySyncData> ParseBeginDisplayControlParams(pw::ConstByteSpan datagram) {
  pw::Result<pw::ConstByteSpan> body = FindParams(datagram, kBeginDisplayControlParamsField);
  if (!body.ok()) return body.status();
  float brightness = 0;
  int32_t mode = 0;
  StreamDecoder d(*body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) break;
    if (!next.ok()) return next;
    const uint32_t field = d.FieldNumber().value();
    if (field == 1) {
      pw::Result<float> value = d.ReadFloat();
      if (!value.ok()) return value.status();
      brightness = *value;
    } else if (field == 2) {
      pw::Result<int32_t> value = d.ReadInt32();
      if (!value.ok()) return value.status();
      mode = *value;
    }
  }
  return MakeDisplaySyncData(brightness, mode);
}

pw::Result<BrightnessConfig> ParseSetBrightnessConfigParams(pw::ConstByteSpan datagram) {
  pw::Result<pw::ConstByteSpan> body = FindParams(datagram, kSetBrightnessConfigParamsField);
  if (!body.ok()) return body.status();
  BrightnessConfig config;
  size_t counts[4] = {};
  float(*lists[4])[kMaxBrightnessPoints] = {&config.aod_lux, &config.interactive_lux,
                                            &config.aod_brightness, &config.interactive_brightness};
  StreamDecoder d(*body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) break;
    if (!next.ok()) return next;
    const uint32_t field = d.FieldNumber().value();
    if (field == 1) {
      pw::Result<int32_t> value = d.ReadInt32();
      if (!value.ok()) return value.status();
      config.display_timeout_ms = static_cast<uint32_t>(*value);
    } else if (field >= 2 && field <= 5) {
      pw::Status read = ReadFloats(d, *lists[field - 2], counts[field - 2]);
      if (!read.ok()) return read;
    }
  }
  config.aod_lux_count = static_cast<uint8_t>(counts[0]);
  return config;
}

pw::Result<GestureConfig> ParseSetGestureConfigParams(pw::ConstByteSpan datagram) {
  pw::Result<pw::ConstByteSpan> body = FindParams(datagram, kSetGestureConfigParamsField);
  if (!body.ok()) return body.status();
  GestureConfig config;
  StreamDecoder d(*body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) return config;
    if (!next.ok()) return next;
    const uint32_t field = d.FieldNumber().value();
    if (field != 1 && field != 2) continue;
    pw::Result<bool> value = d.ReadBool();
    if (!value.ok()) return value.status();
    (field == 1 ? config.wake_on_tilt : config.interactive_on_tilt) = *value;
  }
}

pw::Result<brightness::BrightnessRampConfiguration> ParseSetBrightnessRampConfigParams(
    pw::ConstByteSpan datagram) {
  pw::Result<pw::ConstByteSpan> body = FindParams(datagram, kSetBrightnessRampConfigParamsField);
  if (!body.ok()) return body.status();
  brightness::BrightnessRampConfiguration config;
  StreamDecoder d(*body);
  while (true) {
    pw::Status next = d.Next();
    if (next.IsOutOfRange()) return config;
    if (!next.ok()) return next;
    const uint32_t field = d.FieldNumber().value();
    pw::Status read = pw::OkStatus();
    if (field >= 1 && field <= 3) {
      pw::Result<pw::ConstByteSpan> nested = d.ReadBytes();
      if (!nested.ok()) return nested.status();
      read = field == 1   ? ReadRampSet(*nested, config.aod)
             : field == 2 ? ReadRampSet(*nested, config.nbm)
                          : ReadFade(*nested, config);
    } else if (field == 4) {
      pw::Result<uint32_t> value = d.ReadUint32();
      read = value.status();
      if (value.ok()) config.final_value = static_cast<uint16_t>(*value);
    }
    if (!read.ok()) return read;
  }
}

void DisplayMessageQueue::Post(ServiceId destination, Message&& message) {
  // A failed post is not the AP's to hear of.
  if (sender_ != nullptr) sender_->Post(destination, std::move(message)).IgnoreError();
}

void DisplayMessageQueue::OnMessageReceived(pw::ConstByteSpan) {
  Post(kDisplayServiceId, Message(messages::display::kDisplayControlDatagram));
}

pw::Status DisplayMessageQueue::ProcessReceivedMessage(pw::ByteSpan message) {
  const render::v3::HalV3McuMessageDecoder decoder(message);
  pw::Result<Halv3MessageType> type = decoder.ParseMessageType();
  if (!type.ok()) {
    PW_LOG_ERROR("Parse HALV3 MCU Message Type failed: %s", type.status().str());
    return pw::OkStatus();
  }
  const int32_t wire_type = static_cast<int32_t>(*type);
  PW_LOG_DEBUG("DisplayMessageQueue::ProcessReceivedMessage, type: %u",
               static_cast<unsigned>(wire_type));
  // Parsed parameters go on to `destination` as the payload of `type`; ones
  // that fail to parse are logged and dropped.
  auto post_params = [this](const auto& parsed, const char* what, ServiceId destination,
                            MessageType type) {
    if (!parsed.ok()) {
      PW_LOG_ERROR("Parse HALV3 %s Parameters failed: %s", what, parsed.status().str());
      return;
    }
    Post(destination, PayloadMessage(type, *parsed));
  };
  switch (*type) {
    case Halv3MessageType::BEGIN_DISPLAY_CONTROL: {
      pw::Result<DisplaySyncData> sync = ParseBeginDisplayControlParams(message);
      if (!sync.ok()) {
        PW_LOG_ERROR("Parse HALV3 BeginDisplayControl Parameters failed: %s", sync.status().str());
        break;
      }
      Post(kDisplayServiceId, Message(messages::display::kTakeControl, *sync));
      break;
    }
    case Halv3MessageType::END_DISPLAY_CONTROL:
      Post(kDisplayServiceId, Message(messages::display::kYieldControl));
      break;
    case Halv3MessageType::BEGIN_DISPLAY_UPDATES:
      Post(kDisplayServiceId, Message(messages::display::kBeginDisplayUpdates));
      break;
    case Halv3MessageType::END_DISPLAY_UPDATES:
      Post(kDisplayServiceId, Message(messages::display::kEndDisplayUpdates));
      break;
    case Halv3MessageType::SET_BRIGHTNESS_CONFIG:
      post_params(ParseSetBrightnessConfigParams(message), "SetBrightnessConfig",
                  kBrightnessServiceId, messages::brightness::kDisplayBrightnessConfigFromDOv3);
      break;
    case Halv3MessageType::SET_GESTURE_CONFIG:
      post_params(ParseSetGestureConfigParams(message), "SetGestureConfig", kBrightnessServiceId,
                  messages::brightness::kDisplayGestureConfigFromDOv3);
      break;
    case Halv3MessageType::GET_IS_SURFACE_SHOWN:
      Post(kDisplayServiceId, Message(messages::display::kGetIsSurfaceShown));
      break;
    case Halv3MessageType::GET_FRAMEBUFFER:
      Post(kDisplayServiceId, Message(messages::display::kGetFramebuffer));
      break;
    case Halv3MessageType::GET_NEXT_FRAMEBUFFER_CHUNK:
      Post(kDisplayServiceId, Message(messages::display::kGetNextFramebufferChunk, 0u));
      break;
    case Halv3MessageType::SET_BRIGHTNESS_RAMP_CONFIG:
      post_params(ParseSetBrightnessRampConfigParams(message), "SetBrightnessRampConfig",
                  kBrightnessServiceId, messages::brightness::kDisplayRampConfigFromDOv3);
      break;
    default:
      PW_LOG_WARN("DisplayMessageQueue: Unknown msg type = %d", static_cast<int>(wire_type));
      break;
  }
  return pw::OkStatus();
}

pw::Status SendBeginDisplayControlResponse(pw::Status status, DisplayOffloadOverDataLink& link) {
  return SendResponse<35>(
      Halv3MessageType::BEGIN_DISPLAY_CONTROL_RESPONSE, "BEGIN_DISPLAY_CONTROL_RESPONSE",
      kBeginDisplayControlResponseField,
      [&](MemoryEncoder& p) { p.WriteInt32(1, ApStatus(status)); }, link);
}

pw::Status SendEndDisplayControlResponse(float brightness, hardware::display::DisplayMode mode,
                                         DisplayOffloadOverDataLink& link) {
  const int32_t power = mode == hardware::display::DisplayMode::kIdle ? kApPowerDoze
                        : mode == hardware::display::DisplayMode::kOn ? kApPowerOn
                                                                      : kApPowerOff;
  return SendResponse<40>(
      Halv3MessageType::END_DISPLAY_CONTROL_RESPONSE, "END_DISPLAY_CONTROL_RESPONSE",
      kEndDisplayControlResponseField,
      [&](MemoryEncoder& p) {
        p.WriteFloat(1, brightness);
        p.WriteInt32(2, power);
      },
      link);
}

pw::Status SendBeginDisplayUpdatesResponse(pw::Status status, DisplayOffloadOverDataLink& link) {
  return SendResponse<35>(
      Halv3MessageType::BEGIN_DISPLAY_UPDATES_RESPONSE, "BEGIN_DISPLAY_UPDATES_RESPONSE",
      kBeginDisplayUpdatesResponseField,
      [&](MemoryEncoder& p) { p.WriteInt32(1, ApStatus(status)); }, link);
}

pw::Status SendEndDisplayUpdatesResponse(pw::Status status, DisplayOffloadOverDataLink& link) {
  return SendResponse<35>(
      Halv3MessageType::END_DISPLAY_UPDATES_RESPONSE, "END_DISPLAY_UPDATES_RESPONSE",
      kEndDisplayUpdatesResponseField, [&](MemoryEncoder& p) { p.WriteInt32(1, ApStatus(status)); },
      link);
}

pw::Status SendIsSurfaceShownResponse(bool shown, DisplayOffloadOverDataLink& link) {
  return SendResponse<27>(
      Halv3MessageType::GET_IS_SURFACE_SHOWN_RESPONSE, "GET_IS_SURFACE_SHOWN_RESPONSE",
      kIsSurfaceShownResponseField, [&](MemoryEncoder& p) { p.WriteBool(1, shown); }, link);
}

pw::Status SendFramebufferInfo(int32_t width, int32_t stride_pixels, int32_t height, bool rle,
                               DisplayOffloadOverDataLink& link) {
  return SendResponse<71>(
      Halv3MessageType::FRAMEBUFFER_HEADER, "FRAMEBUFFER_HEADER", kFramebufferHeaderField,
      [&](MemoryEncoder& p) {
        p.WriteInt32(1, width);
        p.WriteInt32(2, height);
        p.WriteInt32(4, stride_pixels);
        p.WriteInt32(3, kApRgb888);
        p.WriteBool(5, rle);
      },
      link);
}

pw::Status SendFramebufferChunk(pw::ConstByteSpan pixels, bool last,
                                DisplayOffloadOverDataLink& link) {
  return SendResponse<501>(
      Halv3MessageType::FRAMEBUFFER_PAYLOAD, "FRAMEBUFFER_PAYLOAD", kFramebufferPayloadField,
      [&](MemoryEncoder& p) {
        p.WriteBytes(1, pixels);
        p.WriteBool(2, last);
      },
      link);
}

}  // namespace vek::mf_services::display::v3
