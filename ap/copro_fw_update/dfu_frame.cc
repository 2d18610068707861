#include "copro_fw_update/dfu_frame.h"

#include <cerrno>
#include <cstring>

#include "copro_fw_update/tolvek_log.h"
#include "copro_fw_update/zlink_interface.h"

std::vector<uint8_t> mg_updt_req_payload() {
  std::vector<uint8_t> payload(20, 0);
  dfu_write_le32(&payload[0], 1);
  static constexpr char kTag[] = "IMG UPDT";
  std::memcpy(&payload[12], kTag, 8);
  return payload;
}

int send_aon_request(zlink_interface* channel, uint32_t type, const uint8_t* payload,
                     size_t length) {
  TOLVEK_LOGD("send_aon_request");
  pw::Result<std::vector<uint8_t>> frame = build_dfu_frame(type, payload, length);
  if (!frame.ok()) {
    TOLVEK_LOGE("send_aon_request payload of %zu bytes is larger than a frame", length);
    return -EMSGSIZE;
  }
  TOLVEK_LOGD("send_aon_request %x", dfu_read_le32(&(*frame)[kDfuCrcOffset]));
  if (channel == nullptr) {
    TOLVEK_LOGE("zlinkInterface != nullptr");
    return 0;
  }
  return channel->send_request(frame->data(), frame->size());
}
