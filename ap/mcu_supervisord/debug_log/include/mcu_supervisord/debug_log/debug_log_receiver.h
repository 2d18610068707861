#pragma once

// Receives the MCU debug-log service's tagged records, over the
// "DebugLogService" data link or from the legacy channel node, and appends
// each record's payload to the rotated file of its tag
// ("/data/vendor/log/mcu/debug_log.tag<N>"). A completed crash snapshot
// (tag 7 bytes, then a tag 8 status of 0) goes to the crash reporter.
//
// Every tag costs a writer, an open file and an inotify watch: at most
// kMaxTags tags are held; records of further tags are dropped and counted.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "mcu_supervisord/base/crash_snapshot_handler.h"
#include "mcu_supervisord/base/rotated_log_writer.h"
#include "mcu_supervisord/io_loop/io_loop.h"
#include "pw_chrono_stl/time_source.h"
#include "pw_sync/binary_semaphore.h"
#include "vek/shared/data_link/data_link.h"
#include "vek/shared/data_link/links.h"

namespace mcu_supervisord {

inline constexpr char kDebugLogBasePath[] = "/data/vendor/log/mcu/debug_log";
inline constexpr char kDebugLogFolder[] = "/data/vendor/log/mcu";
inline constexpr char kLegacyDebugLogNode[] = "/dev/pellak_debug_log";
inline constexpr int kDebugLogRotations = 6;
inline constexpr uint32_t kDebugLogMaxBytes = 1048576;

class DebugLogReceiver final : public vek::shared::data_link::DataLink::Client {
 public:
  enum class Transport : uint8_t { kDataLink = 0, kPellak = 1 };

  static constexpr size_t kReceiveBufferSize = vek::shared::data_link::kLogPacketBytes;
  static constexpr size_t kLegacyReadSize = 255;
  static constexpr uint16_t kSnapshotTag = 7;
  static constexpr uint16_t kSnapshotStatusTag = 8;
  static constexpr size_t kRecordHeaderSize = 6;
  static constexpr uint32_t kMaxReopens = 8;
  static constexpr uint32_t kLegacyOpenTries = 7;
  // The tags held at once; the MCU uses about a dozen.
  static constexpr size_t kMaxTags = 32;

  // With kDataLink creates the "DebugLogService" link; nothing is opened.
  DebugLogReceiver(IoLoop* io_loop, CrashSnapshotHandler* crash_reporter, Transport transport);
  // With kDataLink over the given link (tests).
  DebugLogReceiver(IoLoop* io_loop, CrashSnapshotHandler* crash_reporter, Transport transport,
                   std::unique_ptr<vek::shared::data_link::DataLink> link);
  ~DebugLogReceiver() override;
  DebugLogReceiver(const DebugLogReceiver&) = delete;
  DebugLogReceiver& operator=(const DebugLogReceiver&) = delete;

  // Starts the opening thread; once per receiver.
  void OpenInBackground();
  void CloseBlocking();

  bool snapshot_in_progress() const { return snapshot_in_progress_; }
  pw::sync::BinarySemaphore& snapshot_done() { return snapshot_done_; }

  // Splits a received buffer into records and stores them.
  void HandlePacket(const std::byte* data, size_t length);
  // Records dropped because kMaxTags tags were already held.
  uint64_t dropped_records() const { return dropped_records_; }

  // DataLink::Client
  void HandleConnectionStatus(bool connected) override;
  void HandleReadResult(pw::Result<pw::ByteSpan> result) override;
  void HandleWriteResult(pw::Status status) override;

 private:
  RotatedLogWriter* GetWriter(uint16_t tag);
  void HandleSnapshotDone();
  void OpenThread();
  bool OpenLegacyPellakDevice();
  void HandleLegacyPellakEvents(uint32_t events);
  void StopLegacyPellak();
  void BlockingCloseDataLink();
  void PostRead();

  std::map<uint16_t, std::unique_ptr<RotatedLogWriter>> writers_;
  IoLoop* const io_loop_;
  CrashSnapshotHandler* const crash_reporter_;
  std::optional<int> legacy_fd_;
  std::optional<std::thread> open_thread_;
  std::byte receive_buffer_[kReceiveBufferSize]{};
  std::unique_ptr<vek::shared::data_link::DataLink> link_;
  std::mutex mutex_;
  pw::chrono::stl::ConditionVariable close_cv_;
  bool stopping_ = false;  // ends the legacy opening thread's waits
  bool close_requested_ = false;
  bool open_requested_ = false;
  uint32_t reopen_count_ = 0;
  const Transport transport_;
  std::atomic<bool> snapshot_in_progress_{false};
  pw::sync::BinarySemaphore snapshot_done_;
  std::atomic<uint64_t> dropped_records_{0};
};

}  // namespace mcu_supervisord
