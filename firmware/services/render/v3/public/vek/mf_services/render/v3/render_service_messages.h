#pragma once

// Session messages on the render link: the sender cuts one message to the
// AP into a header datagram and payload pieces of at most 4061 bytes; the
// receiver puts the AP's header and pieces back together and hands each
// whole message to its session. One message at a time is in transfer in
// each direction.

#include <array>
#include <cstddef>
#include <cstdint>

#include "display_offload/render_session_manager/render_session_manager.h"
#include "pw_allocator/allocator.h"
#include "pw_status/status.h"
#include "vek/mf_services/render/v3/display_offload_over_data_link.h"
#include "vek/mf_services/render/v3/halv3_mcu_message_codec.h"

namespace vek::mf_services::render::v3 {

class RenderServiceMessageSender final : public rsm::platform::MessageSender {
 public:
  static constexpr size_t kMaxPieceSize = kMaxPayloadPieceBytes;

  RenderServiceMessageSender(DisplayOffloadOverDataLink& transport, int32_t session_id)
      : transport_(transport), session_id_(session_id) {}

  using MessageSender::sendMessage;
  void sendMessage(OwnedBuffer header, size_t header_size, OwnedBuffer payload,
                   size_t payload_size) override;

 private:
  DisplayOffloadOverDataLink& transport_;
  int32_t session_id_;
  std::array<std::byte, kMaxDataLinkPayload> buffer_{};
};

class RenderServiceMessageReceiver {
 public:
  RenderServiceMessageReceiver(rsm::RenderSessionManager& manager, pw::Allocator& allocator)
      : manager_(manager), allocator_(allocator) {}

  pw::Status HandleSessionMessageDataHeader(const HalV3McuMessageDecoder& decoder);
  pw::Status HandleSessionMessageDataPayload(const HalV3McuMessageDecoder& decoder);
  void AbortMessageDownload();

  // The session whose message is in transfer, 0 when none.
  int32_t session_id() const { return session_id_; }
  bool in_transfer() const { return expected_ != 0; }

 private:
  uint32_t received_ = 0;
  uint32_t expected_ = 0;
  int32_t session_id_ = 0;
  rsm::RenderSessionManager& manager_;
  pw::Allocator& allocator_;
  rsm::MessageContext context_;
};

}  // namespace vek::mf_services::render::v3
