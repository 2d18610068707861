#define PW_LOG_MODULE_NAME "I2CARB"

#include "vek/mf_services/input_offload/rsb_touch_arbitration_service.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/mf_services/ap/message_service_channels.h"

namespace vek::mf_services::input_offload {
namespace {

using msgframework::Message;

constexpr ap::MessageService kMessageService = ap::MessageService::kRsbTouchArbitration;
constexpr uint8_t kChannel = ap::ChannelOf(kMessageService);

}  // namespace

std::array<uint8_t, arbitration::kMessageBytes> arbitration::Encode(uint8_t command,
                                                                    uint32_t value) {
  return {kVersion,
          command,
          static_cast<uint8_t>(value),
          static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

void RsbTouchArbitrationService::Setup() {
  PW_LOG_INFO("RsbTouchArbitrationService starting");
  PW_CHECK_OK(transport_.AddMessageListener(kMessageService, this));
  const auto hello = arbitration::Encode(arbitration::kBusToMcu, 0);
  transport_.SendMessage(kChannel, hello.data(), hello.size()).IgnoreError();
}

pw::Status RsbTouchArbitrationService::DoOnMessage(uint8_t channel, const uint8_t* data,
                                                   uint32_t size) {
  if (size < arbitration::kMessageBytes) {
    PW_LOG_ERROR("Receive unexpected message id = %d, size =%d (expect=%d)", channel,
                 static_cast<int>(size), static_cast<int>(arbitration::kMessageBytes));
    return pw::Status::InvalidArgument();
  }
  if (data[0] != arbitration::kVersion) {
    PW_LOG_ERROR("Receive unexpected message version = %d, expect =%d)", data[0],
                 arbitration::kVersion);
    return pw::Status::InvalidArgument();
  }
  const uint32_t value = static_cast<uint32_t>(data[2]) | static_cast<uint32_t>(data[3]) << 8 |
                         static_cast<uint32_t>(data[4]) << 16 |
                         static_cast<uint32_t>(data[5]) << 24;
  MessageType type;
  switch (data[1]) {
    case arbitration::kPing:
      type = arbitration::kArbitrationPing;
      break;
    case arbitration::kBusToAp:
      type = arbitration::kI2cBusToAp;
      break;
    case arbitration::kBusToMcu:
      type = arbitration::kI2cBusToMcu;
      break;
    default:
      PW_LOG_ERROR("DoOnMessage: Invalid command type = %d", data[1]);
      return pw::Status::InvalidArgument();
  }
  PostPrivate(Message(type, value)).IgnoreError();
  return pw::OkStatus();
}

void RsbTouchArbitrationService::SendAck(uint32_t value) {
  const auto ack = arbitration::Encode(arbitration::kAck, value);
  transport_.SendMessage(kChannel, ack.data(), ack.size()).IgnoreError();
}

void RsbTouchArbitrationService::PostToSubscribers(MessageType type) {
  for (ServiceId subscriber : {kRsbServiceId, kTouchServiceId}) {
    Post(subscriber, Message(type)).IgnoreError();
  }
}

void RsbTouchArbitrationService::Dispatch(const Message* message) {
  switch (message->Type()) {
    case arbitration::kArbitrationPing:
      PW_LOG_INFO("Received healthy ping message");
      SendAck(message->Value());
      PW_LOG_INFO("Sent the ack for healthy ping to AP");
      return;
    case arbitration::kI2cBusToMcu:
      if (owner_ != Owner::kMcu) {
        PW_LOG_INFO("I2C bus ownership switch to MCU");
        owner_ = Owner::kMcu;
        if (pw::Status enabled = bus_.Enable(); !enabled.ok()) {
          PW_LOG_ERROR("Failed to enable the I2C bus: %s", enabled.str());
        }
        PostToSubscribers(arbitration::kI2cBusToMcu);
      } else {
        PW_LOG_INFO("I2C bus control was already on MCU");
        SendAck(message->Value());
      }
      return;
    case arbitration::kI2cBusToAp:
      if (owner_ == Owner::kMcu) {
        PW_LOG_INFO("I2C bus ownership switch to AP");
        owner_ = Owner::kAp;
        PostToSubscribers(arbitration::kI2cBusToAp);
        bus_.Disable();
      } else {
        PW_LOG_INFO("I2C bus control was already on AP");
      }
      SendAck(message->Value());
      return;
    default:
      PW_LOG_WARN("Dispatch: received an unknown message, Type = 0x%x", message->Type());
      return;
  }
}

}  // namespace vek::mf_services::input_offload
