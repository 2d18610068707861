// The misc-data part of tolvek_fw_updater: the resources go to the
// co-processor one at a time (start, data packets, last packet, CRC), each
// packet answered by a 24-byte response before the next is written.
#include <algorithm>
#include <cstring>
#include <utility>

#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/tolvek_fw_updater.h"
#include "copro_fw_update/tolvek_log.h"
#include "copro_fw_update/tolvek_zlink.h"

namespace {

constexpr int kResourceAttempts = 3;

std::vector<uint8_t> Packet(uint32_t kind, uint32_t word1, uint32_t word2, uint32_t word3,
                            const uint8_t* data = nullptr, size_t length = 0) {
  std::vector<uint8_t> packet(kShmHeaderSize + length);
  dfu_write_le32(&packet[0], kind);
  dfu_write_le32(&packet[4], word1);
  dfu_write_le32(&packet[8], word2);
  dfu_write_le32(&packet[12], word3);
  if (length != 0) std::memcpy(&packet[kShmHeaderSize], data, length);
  return packet;
}

}  // namespace

zlink__shm_packet_response parse_shm_response(const uint8_t* bytes, size_t size) {
  zlink__shm_packet_response response;
  uint32_t words[6] = {0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < 6 && i * 4 + 4 <= size; ++i) words[i] = dfu_read_le32(bytes + 4 * i);
  std::memcpy(response.words, words, sizeof(response.words));
  response.status = words[4];
  response.max_payload = words[5];
  return response;
}

uint32_t shm_packet_limit(const zlink__shm_packet_response& response) {
  if (response.status != 0 || response.max_payload == 0) return kShmDefaultLimit;
  if (response.max_payload <= kShmHeaderSize) return 0;
  return response.max_payload;
}

std::vector<uint32_t> shm_chunks(uint32_t size, uint32_t limit) {
  std::vector<uint32_t> chunks;
  if (limit <= kShmHeaderSize) return chunks;
  const uint32_t chunk = limit - static_cast<uint32_t>(kShmHeaderSize);
  uint32_t left = size;
  while (left > chunk) {
    chunks.push_back(chunk);
    left -= chunk;
  }
  chunks.push_back(left);
  return chunks;
}

void tolvek_fw_updater::startTolvekSHMUpdater(std::shared_ptr<Callback> callback) {
  TOLVEK_LOGI("startTolvekSHMUpdater");
  {
    Lock lock(mutex_);
    callback_ = std::move(callback);
  }
  ReportShm("Tolvek SHM Updater:: Waiting for Zlink channel open", STATUS_START);
  Lock lock(mutex_);
  if (!shm_channel_) {
    shm_channel_ = std::make_unique<tolvek_zlink>(
        zlink_conn_config{kZlinkCustomDataChannel, kZlinkCustomDataReadLength});
    TOLVEK_LOGI("About to connect with zlinkInterface %p without callback",
                static_cast<void*>(shm_channel_.get()));
    if (shm_channel_->connect_interface(false) != 0) {
      ReportShm("Tolvek SHM Updater:: Zlink channel open failed", STATUS_CHANNEL_FAILED);
    }
  }
  images_.truncateMiscFwResources();
  images_.loadAndSaveMiscFw();
}

int tolvek_fw_updater::tolvekMiscDataUpdateReq() {
  TOLVEK_LOGI("### Starting Tolvek Misc Data Resources Update. ###");
  ReportShm("### Starting Tolvek Misc Data Resources Update. ###", STATUS_START);
  Lock lock(mutex_);
  const auto& resources = images_.misc_resources();
  if (resources.empty()) {
    ReportShm("### Tolvek Misc Data Resources Update Failed. ###", STATUS_ERROR);
    return 0;
  }
  zlink__shm_packet_response response;
  bool all_sent = true;
  for (const auto& resource : resources) {
    int result = -1;
    for (int attempt = 0; attempt < kResourceAttempts && result < 0; ++attempt) {
      const std::vector<uint8_t> data = resource->data;
      result = prepare_send_data_buffer(resource->type, data, response);
      ReportShm("Finished transfer for type: " + std::to_string(resource->type) +
                    " with response code: " + std::to_string(response.status),
                STATUS_PROGRESS);
    }
    // Every resource counts: one that did not go fails the transfer.
    if (result < 1) all_sent = false;
  }
  if (!all_sent) {
    ReportShm("### Tolvek Misc Data Resources Update Failed. ###", STATUS_ERROR);
    return 0;
  }
  if (send_finish_data_buffer(response) >= 1) {
    ReportShm("### Tolvek Misc Data Resources Update finished. ###", STATUS_SUCCESS);
    return 1;
  }
  return 0;
}

int tolvek_fw_updater::prepare_send_data_buffer(Offload_Type type, const std::vector<uint8_t>& data,
                                                zlink__shm_packet_response& response) {
  TOLVEK_LOGI("%s : Type:%d and res size:%d ", __func__, static_cast<int>(type),
              static_cast<int>(data.size()));
  ReportShm("Sending Data buffer for type: " + std::to_string(type), STATUS_PROGRESS);
  const int start = send_start_data_buffer(type, data, response);
  if (start < 1) {
    TOLVEK_LOGE("send_start_data_buffer failed with : %d", static_cast<int>(response.status));
    ReportShm("Sending Data buffer failed for type: " + std::to_string(type), STATUS_PROGRESS);
    return -1;
  }
  const uint32_t limit = shm_packet_limit(response);
  if (response.status == 0)
    TOLVEK_LOGI("%s: MAX_PAYLOAD_SIZE = %d)", __func__, static_cast<int>(limit));
  const std::vector<uint32_t> chunks = shm_chunks(static_cast<uint32_t>(data.size()), limit);
  if (chunks.empty()) {
    TOLVEK_LOGE("packet limit %u cannot carry data", response.max_payload);
    ReportShm("Sending Data buffer failed for type: " + std::to_string(type), STATUS_PROGRESS);
    return -1;
  }
  size_t offset = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const uint32_t sequence = static_cast<uint32_t>(i + 1);
    const bool last = i + 1 == chunks.size();
    if (last) {
      TOLVEK_LOGE("%s Last buffer with payload size :%d ", __func__, static_cast<int>(chunks[i]));
    } else {
      TOLVEK_LOGI("%s %d Buffer with payload size :%d ", __func__, static_cast<int>(sequence),
                  static_cast<int>(chunks[i]));
    }
    const int sent = send_data_to_aon(Packet(last ? SHM_LAST : SHM_DATA, type, chunks[i], sequence,
                                             data.data() + offset, chunks[i]),
                                      &response);
    offset += chunks[i];
    if (sent < 1) {
      TOLVEK_LOGE("send_data_to_aon failed for some packets with: %d",
                  static_cast<int>(response.status));
      ReportShm("Some packets Data buffer failed for type: " + std::to_string(type),
                STATUS_PROGRESS);
      return -1;
    }
  }
  const int crc = send_crc_data_buffer(type, data, response);
  if (crc < 0) {
    TOLVEK_LOGE("send_crc_data_buffer failed with: %d", static_cast<int>(response.status));
    ReportShm("CRC check for Data buffer failed for type: " + std::to_string(type),
              STATUS_PROGRESS);
    return -1;
  }
  return crc;
}

int tolvek_fw_updater::send_start_data_buffer(Offload_Type type, const std::vector<uint8_t>& data,
                                              zlink__shm_packet_response& response) {
  TOLVEK_LOGI("send_start_data_buffer type:%d", static_cast<int>(type));
  const int result =
      send_data_to_aon(Packet(SHM_START, type, static_cast<uint32_t>(data.size()), 0), &response);
  TOLVEK_LOGI("send_start_data_buffer ret_val:%d", result);
  return result;
}

int tolvek_fw_updater::send_crc_data_buffer(Offload_Type type, const std::vector<uint8_t>& data,
                                            zlink__shm_packet_response& response) {
  const uint32_t crc = dfu_crc32(data.data(), data.size());
  TOLVEK_LOGI("send_crc_data_buffer type: %d value: %x", static_cast<int>(type), crc);
  uint8_t word[4];
  dfu_write_le32(word, crc);
  return send_data_to_aon(Packet(SHM_CRC, type, 4, 0, word, 4), &response);
}

int tolvek_fw_updater::send_finish_data_buffer(zlink__shm_packet_response& response) {
  TOLVEK_LOGI("send_finish_data_buffer");
  return send_data_to_aon(Packet(SHM_FINISH, 0, 0, 0), &response);
}

int tolvek_fw_updater::send_data_to_aon(const std::vector<uint8_t>& packet,
                                        zlink__shm_packet_response* response) {
  TOLVEK_LOGI("send_data_to_aon");
  Lock lock(mutex_);
  if (!shm_channel_) {
    TOLVEK_LOGE("zlinkInterface != nullptr");
    return -1;
  }
  const int result = shm_channel_->send_request(packet.data(), packet.size());
  if (result < 1) {
    TOLVEK_LOGE("%s: send failed (%d)", __func__, result);
    return -1;
  }
  if (response != nullptr) {
    uint8_t bytes[sizeof(zlink__shm_packet_response)] = {};
    if (shm_channel_->read_response(bytes, sizeof(bytes)) != 0) {
      TOLVEK_LOGE("%s: read failed (error %s)", __func__, "no response");
      return -1;
    }
    *response = parse_shm_response(bytes, sizeof(bytes));
    if (response->status != 0) {
      TOLVEK_LOGE("%s: AON(error %d)", __func__, static_cast<int>(response->status));
      return -1;
    }
  }
  return result;
}

void tolvek_fw_updater::endTolvekSHMUpdater() {
  TOLVEK_LOGI("endTolvekSHMUpdater");
  std::unique_ptr<zlink_interface> channel;
  {
    Lock lock(mutex_);
    images_.truncateMiscFwResources();
    channel = std::move(shm_channel_);
  }
  channel.reset();
  ReportShm("Tolvek Misc Data Resources Update Done", STATUS_DONE);
}
