#pragma once

// tolvek_zlink: one endpoint on one ZLINK packet channel ("/dev/" + name).
//
// connect_interface opens the device (three attempts a second apart) and may
// start a reader thread, which polls the channel and a wake-up pipe and
// hands each packet to the event callback. A hang-up (the co-processor
// restarted) closes the descriptor and reopens it on the reader thread, which
// keeps running; the error callback then gets ZLINK_RECONNECTED. Poll, read
// and write failures give ZLINK_IO_ERROR; after ten in a row the count is
// cleared. On the dfu and rma channels a packet's size comes from its header;
// one that claims more than the channel's largest frame is dropped.
//
// Threads: the reader runs the event callback, the error callback after its
// own failures and the reopen; callers run send_request (and the error
// callback after a failed write) and read_response. The channel mutex covers
// connecting, each write with its retries, and the error count, and is never
// held while a callback runs. An error callback that sends again on the same
// thread is cut off after kMaxNestedResends failed sends in a row.
// Every wait (open retries, write retries, the response time-out) runs on
// pw_chrono_stl's clock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "copro_fw_update/client_wakelock.h"
#include "copro_fw_update/zlink_interface.h"
#include "tolvek/nodes.h"

inline constexpr uint32_t kZlinkDfuReadLength = 44;
inline constexpr uint32_t kZlinkCustomDataReadLength = 44;
inline constexpr uint32_t kZlinkRmaReadLength = 40;

inline constexpr int kZlinkOpenAttempts = 3;
inline constexpr int kZlinkReadRetries = 3;
inline constexpr int kZlinkWriteRetries = 100;
inline constexpr int kZlinkErrorLimit = 10;
inline constexpr int kZlinkResponseTimeoutSeconds = 2;
inline constexpr int kZlinkHangUp = 16;
inline constexpr int kMaxNestedResends = 3;
// The dump channel's largest frame: its 32-byte header and 4096 data bytes.
inline constexpr size_t kRmaMaxFrame = 4096 + 32;

class tolvek_zlink final : public zlink_interface {
 public:
  explicit tolvek_zlink(const zlink_conn_config& config);
  ~tolvek_zlink() override;
  tolvek_zlink(const tolvek_zlink&) = delete;
  tolvek_zlink& operator=(const tolvek_zlink&) = delete;

  int register_cb(zlink_event_cb event_cb, zlink_error_cb error_cb) override;
  int send_request(const uint8_t* data, size_t length) override;
  int read_response(uint8_t* buffer, size_t length) override;
  int connect_interface(bool start_reader) override;
  void disconnect_interface() override;

  // For tests and logs.
  int descriptor() const { return chnl_fd_.load(); }
  std::thread::id reader_id() const;
  int error_count() const;

 private:
  int Connect(const std::string& name, bool start_reader);
  void Disconnect(bool stop_reader);
  void ReaderLoop();
  // The packet's size, or a negative errno.
  int ReadPacket(int fd, std::vector<uint8_t>& buffer, size_t length);
  size_t SizeFromHeader(const std::vector<uint8_t>& buffer, size_t received, bool* too_large) const;
  void HandleResponse(const std::vector<uint8_t>& packet);
  void HandleError(int error, bool notify = true);
  int Write(const uint8_t* data, size_t length);
  void CountError();
  unsigned long long Id() const { return reinterpret_cast<uintptr_t>(this); }

  std::string name_;
  uint32_t initial_read_len_;
  std::atomic<int> chnl_fd_{-1};
  int pipe_read_ = -1;
  int pipe_write_ = -1;
  std::mutex mutex_;
  bool reader_running_ = false;
  std::thread reader_;
  std::atomic<int> error_count_{0};
  std::atomic<bool> reconnecting_{false};
  std::atomic<bool> closing_{false};
  client_wakelock& wakelock_;
  std::shared_ptr<zlink_register_cb> callbacks_;
  mutable std::mutex callbacks_mutex_;
};
