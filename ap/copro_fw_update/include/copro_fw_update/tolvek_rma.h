#pragma once

// tolvek_rma: the dump client on "zlink_pkt_tolvek_rma". A co-processor
// without flash keeps a memory region in a file on the application processor
// ("/data/vendor/aon/<memory id><file-name word><memory id>"): it connects
// naming the region and its size, the host creates the file (zeros) when it
// is missing, and the co-processor then writes and reads at offsets it
// chooses and disconnects. The host only answers.
//
// Frames (tolvek/rma_frame.h) that fail their checks are dropped. A region
// larger than kRmaMaxRegionBytes is refused (no file, no answer).
// Reads and writes are clamped to the file and the frame: a read answers the
// bytes that exist (at most kRmaMaxData); a write whose data would reach past
// its frame or the file is refused with status 1.
//
// Threads: frames are handled one at a time on the channel's reader thread;
// the start runs on the daemon's thread. One mutex guards the fields and the
// channel; a channel is deleted with the mutex released.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "copro_fw_update/zlink_interface.h"
#include "tolvek/rma_frame.h"

inline constexpr char kRmaDirectory[] = "/data/vendor/aon/";
// The largest region the co-processor may name: its dump and persistent
// data.
inline constexpr uint32_t kRmaMaxRegionBytes = 16u * 1024 * 1024;

class tolvek_rma {
 public:
  tolvek_rma() = default;
  ~tolvek_rma();
  tolvek_rma(const tolvek_rma&) = delete;
  tolvek_rma& operator=(const tolvek_rma&) = delete;

  void startTolvekRmaConnection();
  void rma_conn_res_event_cb(const uint8_t* bytes, size_t length);
  void rma_conn_error_cb(zlink_interface_error error);
  int send_aon_request(uint32_t type, const uint8_t* payload, size_t length);
  // `length` bytes from `offset` of the file, or as many as exist.
  std::vector<uint8_t> readFile(const std::string& file_name, uint32_t offset, uint32_t length);
  int AppendToFile(const std::string& path, uint32_t offset, uint32_t length, const uint8_t* bytes);

  bool connected() const;

 private:
  void HandleConnect(const rma_frame& frame, size_t size);
  std::string FileName(uint32_t last) const;

  mutable std::recursive_mutex mutex_;
  uint32_t memory_id_ = 0;
  uint32_t client_value_ = 0;
  uint32_t file_memory_id_ = 0;
  uint32_t file_name_word_ = 0;
  bool connecting_ = false;
  bool open_failed_ = false;
  std::unique_ptr<zlink_interface> channel_;
};
