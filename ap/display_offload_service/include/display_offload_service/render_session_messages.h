#pragma once

// Session messages between a client and its renderer on the MCU. To the MCU
// a message goes as one header packet and as many payload packets as its
// payload needs, each serialized packet at most the transport's limit; from
// the MCU the pieces are put together again by the service object.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "aidl/vendor/norvale_hathwick/displayoffload3/BnRenderSessionMessageSender.h"
#include "aidl/vendor/norvale_hathwick/displayoffload3/IRenderSessionMessageReceiver.h"
#include "display_offload_service/display_offload_transport.h"

namespace vendor::norvale_hathwick::displayoffload3 {

namespace aidl_do = ::aidl::vendor::norvale_hathwick::displayoffload3;

// Payloads from the MCU up to this size reach the client inline; larger ones
// in new shared memory.
inline constexpr size_t kMaxInlinePayloadBytes = 16384;
// The largest payload the service puts together from the MCU's pieces; a
// header announcing more (or a negative size) is refused.
inline constexpr int32_t kMaxMcuPayloadBytes = 8 * 1024 * 1024;

class RenderSessionMessageSender : public aidl_do::BnRenderSessionMessageSender {
 public:
  struct ShmPayload {
    ndk::ScopedFileDescriptor fd;
    size_t size = 0;
  };
  using Payload = std::variant<std::string, ShmPayload>;

  RenderSessionMessageSender(int32_t session_id, DisplayOffloadTransport& render_transport)
      : session_id_(session_id), render_transport_(render_transport) {}

  // An empty header or shared memory smaller than its stated size is
  // refused with STATUS_BAD_VALUE; a message not all of which could be
  // handed to the transport with EX_SERVICE_SPECIFIC; a message of a closed
  // session with EX_ILLEGAL_STATE (its id may be another client's by now).
  ndk::ScopedAStatus sendMessage(const aidl_do::RenderSessionMessage& message) override;

  // Sends the session's CLOSE_SESSION `close` between two whole messages
  // (never inside one), and refuses every message after it; the
  // transport's answer.
  pw::Status SendClose(const Halv3McuMessage& close);
  // The session ended without a close of its own (the MCU's failure, a
  // reset): later messages are refused.
  void MarkClosed() { closed_ = true; }

  // The splitter; the process-wide send mutex is held. OK when every packet
  // of the message was handed to the transport; else it stops at the first
  // packet the transport refused (that status), at shared memory that does
  // not hold the stated size (INVALID_ARGUMENT) or at a packet that cannot
  // be made (INTERNAL).
  pw::Status processMessage(const std::string& header, const Payload& payload);

  // The process's estimate of a payload packet's protobuf overhead.
  static size_t overhead_estimate();
  // Starts the estimate again at 20 bytes, not yet measured.
  static void ResetOverheadForTesting();

 private:
  const int32_t session_id_;
  DisplayOffloadTransport& render_transport_;
  std::atomic<bool> closed_{false};
};

// Delivers one complete message from the MCU to `receiver` (which may be
// null: the message is dropped).
void DeliverMessageFromMcu(int32_t session_id,
                           const std::shared_ptr<aidl_do::IRenderSessionMessageReceiver>& receiver,
                           const std::string& header, const std::vector<uint8_t>& payload);

}  // namespace vendor::norvale_hathwick::displayoffload3
