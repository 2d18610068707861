#pragma once

// Sample event channels: the last step of the sample road. A message channel
// sends compact sample batch messages over its request's transport; a local
// channel hands batches to a callback inside the firmware, with flow control.

#include <atomic>
#include <cstdint>

#include "vud/vud_condition_queue.h"
#include "vud/vud_err.h"
#include "vud/vud_list.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_sample_event.h"
#include "vud/vud_server.h"
#include "vud/vud_stat.h"
#include "vud/vud_transport.h"
#include "vud/vud_work.h"

namespace vud {

class VudSampleReporter;
class VudLocalSampleEventChannel;

// What one sender (a reporter) keeps of the batches it hands over at once
// through a local channel without a worker: its batch in flight and its
// packets, written by the reporter's road alone with plain stores and read
// by the channel with relaxed loads. The channel lists its senders under its
// pause lock.
struct VudInlineSampleSender {
  std::atomic<uint32_t> in_flight{0};
  std::atomic<uint32_t> packets{0};
  // The channel this sender is listed with (set on its road), or null.
  VudLocalSampleEventChannel* channel = nullptr;
  VudInlineSampleSender* next = nullptr;
};

class VudSampleEventChannel : public VudRefCounted {
 public:
  VudSampleEventChannel() : entry_(this) {}
  ~VudSampleEventChannel() override = default;

  virtual VudErr Init(VudServerReq* req);
  virtual VudErr SendSampleEvents(VudSampleReporter* reporter, VudSampleEventBatchNew* batch);
  virtual VudErr SendSampleReport(VudSampleReporter* reporter, const VudSensorSampleReport* report);
  virtual VudErr SendSampleEvent(VudSampleReporter* reporter, const float* values, uint32_t count,
                                 uint64_t timestamp_ns, uint8_t accuracy) = 0;
  virtual VudConditionQueue* GetReadyToSendConditionQueue() { return nullptr; }

  uint32_t handle() const { return handle_; }
  VudTransport* transport() const { return transport_.get(); }

 protected:
  friend class VudSampleEventChannelMgr;
  refcount::reffed_ptr<VudTransport> transport_;
  uint32_t handle_ = 0;
  bool in_list_ = false;
  VudListEntry entry_;
};

// Sends compact sample batch messages (raw message type 9) on the request's
// transport.
class VudMsgSampleEventChannel : public VudSampleEventChannel {
 public:
  VudErr Init(VudServerReq* req) override;
  VudErr SendSampleEvents(VudSampleReporter* reporter, VudSampleEventBatchNew* batch) override;
  VudErr SendSampleEvent(VudSampleReporter* reporter, const float* values, uint32_t count,
                         uint64_t timestamp_ns, uint8_t accuracy) override;
  // Compact messages of at most 968 bytes of samples each, in order.
  VudErr SendSampleReport(VudSampleReporter* reporter,
                          const VudSensorSampleReport* report) override;
  VudConditionQueue* GetReadyToSendConditionQueue() override;
};

// Hands copies of batches to a callback in the firmware.
class VudLocalSampleEventChannel : public VudSampleEventChannel {
 public:
  struct CallbackData {
    uint32_t sensor_handle;
    uint8_t sensor_type;
    uint32_t sampling_id;
    uint64_t client_id;
    const VudSampleEventBatchNew* batch;
  };
  using Callback = void (*)(void* ctx, const CallbackData* data);
  using ReportCallback = VudErr (*)(void* ctx, VudSampleReporter* reporter,
                                    const VudSensorSampleReport* report);

  // One row of "local_sample_event_channel_stat" (columns up to
  // `longest_pause_time`; pause times in steady-clock ticks).
  // `packet_count` is brought up to date when the row is read.
  struct Stat {
    char client_name[8];
    std::atomic<uint32_t> packet_count;
    std::atomic<uint32_t> pause_count;
    std::atomic<uint64_t> total_pause_time;
    std::atomic<uint64_t> longest_pause_time;
    std::atomic<uint32_t> max_outstanding;
  };

  // The "local_sample_event_channel_stat" table: every local channel
  // initialised while it exists has a row in it.
  static VudErr RegisterStats();
  static void UnregisterStats();

  VudErr InitLocal(VudTransport* transport, VudWorker* worker, const char* client_name,
                   uint32_t pause_limit, uint32_t resume_level);
  void Deinit() override;
  VudErr SendSampleEvents(VudSampleReporter* reporter, VudSampleEventBatchNew* batch) override;
  VudErr SendSampleReport(VudSampleReporter* reporter,
                          const VudSensorSampleReport* report) override;
  VudErr SendSampleEvent(VudSampleReporter* reporter, const float* values, uint32_t count,
                         uint64_t timestamp_ns, uint8_t accuracy) override;
  VudConditionQueue* GetReadyToSendConditionQueue() override { return ready_.get(); }

  void SetCallback(Callback cb, void* ctx) {
    callback_ = cb;
    callback_ctx_ = ctx;
  }
  void SetReportCallback(ReportCallback cb, void* ctx) {
    report_callback_ = cb;
    report_ctx_ = ctx;
  }
  // A batch held in the client's own work counts as outstanding until the
  // client frees it: the channel pauses and resumes on the total.
  void OnBatchBufferedInLocalWork();
  void OnBufferedBatchFreed();
  // Batches handed out and not yet freed, and packets handed out: the flow
  // word's and the inline senders'.
  uint32_t outstanding();
  uint32_t packet_count();
  // Takes a sender off the list (its reporter goes); its packets stay
  // counted.
  void RemoveInlineSender(VudInlineSampleSender* sender);
  uint32_t pause_limit() const { return pause_limit_; }
  uint32_t resume_level() const { return resume_level_; }
  bool paused() const { return paused_.load(); }
  const Stat& stat() const { return stat_; }

 private:
  struct DeliveryWork;
  VudErr SendSampleBatch(VudSampleReporter* reporter, VudSampleEventBatchNew* copy);
  void CheckTimestamps(VudSampleReporter* reporter, const VudSampleEventBatchNew* batch);
  void Deliver(VudSampleReporter* reporter, VudSampleEventBatchNew* batch);
  void FreeBatch(VudSampleEventBatchNew* batch);
  // Adds `add` to the flow word and pauses when the outstanding count
  // reaches the limit.
  void CountOutstanding(uint64_t add);
  // Resumes when paused and the outstanding count is at most the resume
  // level (pause lock held).
  void ResumeIfLowLocked();
  void AddInlineSender(VudInlineSampleSender* sender);
  // The inline senders' batches in flight (pause lock held).
  uint32_t InlineInFlightLocked() const;
  static void DeliveryWorkFunc(void* data);
  static VudErr LoadStat(VudStatRow* row, void* ctx, void* out);
  static void ResetStat(void* ctx);

  // The low half counts the batches outstanding, the high half the packets
  // handed out, so that a batch is counted as both in one addition.
  static constexpr uint64_t kOneOutstanding = 1;
  static constexpr uint64_t kOnePacket = uint64_t{1} << 32;

  refcount::reffed_ptr<VudWorker> worker_;
  Callback callback_ = nullptr;
  void* callback_ctx_ = nullptr;
  ReportCallback report_callback_ = nullptr;
  void* report_ctx_ = nullptr;
  uint32_t pause_limit_ = 4;
  uint32_t resume_level_ = 2;
  std::atomic<uint64_t> flow_{0};
  // The packet count at the last reset of the statistics (their lock held).
  uint32_t packet_base_ = 0;
  refcount::reffed_ptr<VudConditionQueue> ready_;
  VudMutex pause_mutex_;
  std::atomic<bool> paused_{false};
  // Senders that hand batches over at once (under the pause lock), their
  // number (read without it), and the packets of senders gone.
  VudInlineSampleSender* inline_senders_ = nullptr;
  std::atomic<uint32_t> inline_sender_count_{0};
  uint32_t inline_retired_packets_ = 0;
  uint64_t pause_start_ticks_ = 0;
  Stat stat_{};
  refcount::reffed_ptr<VudStatRow> stat_row_;
};

// The client's shared region that a direct channel writes into.
class VudDirectChannelRegion : public VudRefCounted {
 public:
  // Writes `size` bytes at `offset` of the region and hands them to the
  // client; bytes written by one call reach the client before those of a
  // later call.
  virtual VudErr Write(uint32_t offset, const void* bytes, uint32_t size) = 0;
  virtual uint32_t size() const = 0;
};

// Makes the region of a registration request (shared-memory handle, size,
// the client's transport).
using VudDirectRegionFactory = VudErr (*)(uint64_t sh_mem_handle, uint32_t size,
                                          VudTransport* transport,
                                          refcount::reffed_ptr<VudDirectChannelRegion>* out);

// Writes each sample as a 104-byte record into a ring in the client's
// shared region; the record's sequence counter is published last.
class VudDirectSampleEventChannel : public VudSampleEventChannel {
 public:
  static constexpr uint32_t kRecordSize = 104;
  static constexpr uint32_t kMaxValues = 16;

  VudErr Init(VudServerReq* req) override;
  void Deinit() override;
  VudErr SendSampleEvent(VudSampleReporter* reporter, const float* values, uint32_t count,
                         uint64_t timestamp_ns, uint8_t accuracy) override;

  uint32_t write_offset() const { return write_offset_; }
  uint32_t sequence() const { return sequence_; }
  void SetSequenceForTest(uint32_t s) { sequence_ = s; }

 private:
  refcount::reffed_ptr<VudDirectChannelRegion> region_;
  uint32_t ring_size_ = 0;
  uint32_t write_offset_ = 0;
  uint32_t sequence_ = 1;
};

class VudSampleEventChannelMgr {
 public:
  static VudErr Init();
  static void Deinit();
  // The channel named by the start request's channel handle, or a new
  // message channel for the request.
  static VudErr GetChannel(VudServerReq* req, refcount::reffed_ptr<VudSampleEventChannel>* out);
  static VudErr CreateLocalChannel(VudTransport* transport, VudWorker* worker,
                                   refcount::reffed_ptr<VudLocalSampleEventChannel>* out,
                                   uint64_t client_id);
  static VudErr FindChannel(uint32_t handle, refcount::reffed_ptr<VudSampleEventChannel>* out);
  static void UnregisterChannel(VudSampleEventChannel* channel);
  static VudErr UnregisterChannel(uint32_t handle);
  static VudErr AddChannelToRegisteredChannelList(VudSampleEventChannel* channel);
  // A direct channel for a registration request (type 15), registered.
  static VudErr RegisterChannel(VudServerReq* req,
                                refcount::reffed_ptr<VudSampleEventChannel>* out);
  // How direct channels reach the shared regions of their clients.
  static void SetDirectRegionFactory(VudDirectRegionFactory factory);
  static VudDirectRegionFactory direct_region_factory();
};

// The name of the client behind a start request's client id, for logs and
// statistics.
const char* VudSamplingClientName(uint64_t client_id);

}  // namespace vud
