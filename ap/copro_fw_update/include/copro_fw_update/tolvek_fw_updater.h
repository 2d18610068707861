#pragma once

// tolvek_fw_updater: a firmware update of the co-processor over the
// "zlink_pkt_tolvek_dfu" channel, and the push of the misc-data resources
// over "zlink_pkt_tolvek_custom_data".
//
// Update: the host erases the erasable partitions one at a time, asks for
// the co-processor's update state and then answers what the co-processor
// asks for (image sizes, fragments, the session end) from the installed
// image set. After a channel error or a co-processor restart it asks for the
// state again and goes on from there. Every step is reported to a Callback.
//
// Threads: the caller's thread starts; the dfu channel's reader thread (and a
// thread whose send failed) runs every later step. One mutex guards the image
// lists, the flags, the callback and the channels; it is recursive because a
// failed send calls the error callback on the same thread. Channels are
// deleted (which joins their reader) only with the mutex released.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "copro_fw_update/tolvek_image_set.h"
#include "copro_fw_update/zlink_interface.h"
#include "tolvek/update_protocol.h"

inline constexpr char kTolvekDfuUpdateProperty[] = "persist.vendor.ov_aon.dfu_update";
inline constexpr uint32_t kWholeFlashLength = 0x00FFFFFF;

// The record of a misc-data answer of `size` bytes (missing words 0).
zlink__shm_packet_response parse_shm_response(const uint8_t* bytes, size_t size);
// The largest packet for a resource after a start answer: the answer's
// limit, 4096 when it gives none (0) or refused; 0 when the limit cannot
// carry a data byte behind the header.
uint32_t shm_packet_limit(const zlink__shm_packet_response& response);
// The data lengths of the packets of a resource of `size` bytes under
// `limit`: every one at most limit - 16; all but the last SHM_DATA.
std::vector<uint32_t> shm_chunks(uint32_t size, uint32_t limit);

// The state's name as the reports give it ("" for an unknown value).
const char* dfu_state_name(uint32_t state);
// The special-operation answer in a received DFU record's payload words.
dfu_spcl_cmd_response dfu_spcl_from_payload(const uint32_t* words);

class tolvek_fw_updater {
 public:
  enum Status : int {
    STATUS_START = 0,
    STATUS_PROGRESS = 1,
    STATUS_DONE = 2,
    STATUS_ERROR = 3,
    STATUS_SUCCESS = 4,
    STATUS_END = 5,
    STATUS_CHANNEL_FAILED = 6,
  };

  class Callback {
   public:
    virtual void handleDFUResponse(const std::string& text, Status status) = 0;
    virtual void handleSHMResponse(const std::string& text, Status status) = 0;
    virtual void onDFUStateRecived(DFUState state) = 0;
    virtual ~Callback() = default;
  };

  // Sets the log facility's tag to "tolvek_fw_updater" and its level to 4.
  tolvek_fw_updater();
  ~tolvek_fw_updater();
  tolvek_fw_updater(const tolvek_fw_updater&) = delete;
  tolvek_fw_updater& operator=(const tolvek_fw_updater&) = delete;

  // The process's updater (the tool's), created on first use, never deleted.
  static tolvek_fw_updater* get_instance();
  void registerCallback(std::shared_ptr<Callback> callback);

  // Update session.
  void startTolvekDownloaderWithCallback(std::shared_ptr<Callback> callback);
  void eraseAllRAWPartitionAndContinueDownload();
  void getCurrentDFUStateAndContinueDownload();
  void eraseAllRAWPartition();
  void sendGetDFUStateReq();
  void sendRAWFlashEraseReq(uint32_t offset, uint32_t length);
  void sendRAWFlashEraseReq() { sendRAWFlashEraseReq(0, kWholeFlashLength); }
  void tolvekFirmwareUpdateReq();
  void endTolvekDownloader();
  // The caller gave the update up (the co-processor cancelled it): the images
  // are dropped and a later hang-up of the channel, such as the co-processor's
  // restart to its flash firmware, no longer resumes it. The channel stays, as
  // this runs on its reader thread; the next start clears the mark.
  void abandonDownload();
  double timeTaken();
  void getTolvekVersionFromMeta();

  // Channel callbacks (the dfu channel's reader thread).
  void conn_res_event_cb(const uint8_t* bytes, size_t length);
  void conn_error_cb(zlink_interface_error error);

  // Replies.
  void sendtolvekImageInfoRes(uint32_t image_id);
  void sendtolvekImageOffsetRes(uint32_t image_id, uint32_t offset, uint32_t length);
  void sendSessionEndRes();
  void handleDFUSplCmdResposnse(const dfu_spcl_cmd_response& response);

  // Misc data (the caller's thread).
  void startTolvekSHMUpdater(std::shared_ptr<Callback> callback);
  // 1 when every resource went and SHM_FINISH was accepted; 0 otherwise.
  int tolvekMiscDataUpdateReq();
  void endTolvekSHMUpdater();
  int prepare_send_data_buffer(Offload_Type type, const std::vector<uint8_t>& data,
                               zlink__shm_packet_response& response);
  int send_start_data_buffer(Offload_Type type, const std::vector<uint8_t>& data,
                             zlink__shm_packet_response& response);
  int send_crc_data_buffer(Offload_Type type, const std::vector<uint8_t>& data,
                           zlink__shm_packet_response& response);
  int send_finish_data_buffer(zlink__shm_packet_response& response);
  int send_data_to_aon(const std::vector<uint8_t>& packet, zlink__shm_packet_response* response);

  tolvek_image_set& images() { return images_; }
  bool finished() const;

 private:
  using Lock = std::unique_lock<std::recursive_mutex>;
  void Report(const std::string& text, Status status);
  void ReportShm(const std::string& text, Status status);
  int Send(uint32_t type, const std::vector<uint8_t>& payload);
  void ResetStart();
  const tolvek_fw_resource* Resource(uint32_t image_id) const;

  mutable std::recursive_mutex mutex_;
  tolvek_image_set images_;
  time_t start_time_ = 0;
  uint8_t continue_flag_ = 0;
  uint8_t finished_flag_ = 0;
  bool abandoned_ = false;
  bool connecting_ = false;
  bool open_failed_ = false;
  std::shared_ptr<Callback> callback_;
  std::unique_ptr<zlink_interface> channel_;
  std::unique_ptr<zlink_interface> shm_channel_;
};
