#pragma once

// Sample reporters: one per accepted start-sampling request of a sensor. A
// reporter reads the sensor's FIFO through its own consumer, applies its
// kind's reporting rule and hands batches to its sample event channel.

#include <atomic>
#include <cstdint>

#include "vud/vud_condition_queue.h"
#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_list.h"
#include "vud/vud_msg.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_sample_event.h"
#include "vud/vud_sample_event_channel.h"
#include "vud/vud_sample_fifo.h"
#include "vud/vud_server.h"
#include "vud/vud_stat.h"
#include "vud/vud_transport.h"

namespace vud {

class VudSampleEventChannel;
class VudSampleReporter;
class VudSensor;

// One row of "sampling_config".
struct VudSamplingConfigStat {
  char sensor_name[32];
  uint32_t id;
  int64_t period_ns;
  int64_t max_latency_ns;
  uint32_t non_wake_up;
  uint64_t sh_mem_handle;
  std::atomic<uint64_t> samples;
  std::atomic<uint64_t> head;
  uint32_t lp_memory;
  uint32_t passive;
  uint32_t src;
  uint32_t rpt_mode;
  char client_name[9];
  uint64_t client_id;
  int32_t transform_lvl;
  uint32_t include_bias;
};

extern const VudStatRecDesc kVudSamplingConfigStatDesc;

class VudSampleReporterFifoConsumer : public VudSampleEventFifoConsumer {
 public:
  explicit VudSampleReporterFifoConsumer(VudSampleReporter* reporter) : reporter_(reporter) {}

  void Consume() override;
  void ConsumeAll() override;
  void UpdateFlushingState(uint64_t now_ns) override;
  void UpdateBatchStartTime() override;
  uint64_t GetBatchExpirationNs() override;
  bool GetNonWakeUp() override;
  bool TakeAtOnce(const VudSampleEventNew& event) override;
  uint64_t GetBatchStartTimeNs();

  uint64_t batch_start_ns() const { return batch_start_ns_; }

  // Called by the sensor as it drops its reference to the reporter: while a
  // hand-over runs (a removal from inside the delivery), that reference is
  // kept and released when the hand-over ends; returns whether it was kept.
  bool KeepReleaseForHandOver();

 private:
  static void ConsumeWorkFunc(void* data);

  VudSampleReporter* reporter_;
  uint64_t batch_start_ns_ = 0;
  bool consume_work_queued_ = false;
  // Hand-overs running (nested when a delivery feeds the sensor again) and
  // whether the sensor's reference waits for them; both are written and read
  // by the ingest's thread or by the sensor's worker, never at once (see
  // TakeAtOnce).
  std::atomic<uint32_t> taking_{0};
  std::atomic<bool> release_after_take_{false};
};

enum VudSampleReporterKind : uint8_t {
  kVudReporterContinuous = 0,
  kVudReporterSrc = 1,
  kVudReporterOnChange = 2,
  kVudReporterOneShot = 3,
};

class VudSampleReporter : public VudRefCounted {
 public:
  static constexpr uint32_t kMaxBatchBytes = 1024;
  static constexpr int kMaxReadyQueues = 4;

  static VudErr CreateReporter(VudSensor* sensor, VudServerReq* req,
                               refcount::reffed_ptr<VudSampleReporter>* out);
  static VudSampleReporter* FindReporter(const VudList& list, uint32_t sampling_id);
  static VudSampleReporter* FromEntry(VudListEntry* e) {
    return static_cast<VudSampleReporter*>(e->owner());
  }

  VudSampleReporter();
  ~VudSampleReporter() override;

  void Deinit() override;
  virtual void InvalidateLastReportedEvent() {}
  virtual VudErr Init(VudSensor* sensor, VudServerReq* req);
  void OnConsume(uint32_t n) { (void)n; }
  virtual VudSampleReporterKind kind() const = 0;
  // kind(), kept by Init for the sample path.
  VudSampleReporterKind kind_code() const { return kind_code_; }
  virtual VudErr PostProcessSampleEvents(VudSampleEventBatchNew* batch) = 0;

  VudErr Reconfig(const VudMsgStartSamplingReq* msg);
  VudErr Reconfig(const VudMsgReconfigSamplingReq* msg);
  VudErr Attach();
  void Detach();
  void Remove();
  void SetSampleFifo(VudSampleEventFifo* fifo);

  VudErr ProcessSampleEvents(uint32_t n);
  // The same for one sample that was never stored in the FIFO.
  VudErr ProcessSampleEvent(const VudSampleEventNew& event);
  VudErr ProcessSampleEvents(VudSampleEventBatchNew* batch);
  VudErr SendSampleEvents(VudSampleEventBatchNew* batch);
  VudErr SendSampleEvent(const float* values, uint32_t count, uint64_t timestamp_ns,
                         uint8_t accuracy);

  // Whether every queue the reporter waits on has its condition met
  // (inline: asked for every sample handed over at once).
  bool IsReadyToProcess() const {
    for (int i = 0; i < ready_count_; ++i) {
      if (!ready_queues_[i]->condition_met()) return false;
    }
    return true;
  }
  void ConsumeWhenReadyToProcess();

  VudSensor* sensor() const { return sensor_; }
  VudServerReq* req() const { return req_.get(); }
  const VudMsgStartSamplingReq* msg() const { return msg_; }
  VudTransport* transport() const;
  VudSampleEventChannel* channel() const { return channel_.get(); }
  uint32_t sampling_id() const { return sampling_id_; }
  int64_t period_ns() const { return period_ns_; }
  int64_t latency_ns() const { return latency_ns_; }
  uint8_t reporting_mode() const { return reporting_mode_; }
  bool passive() const { return passive_; }
  bool non_wake_up() const { return non_wake_up_; }
  bool low_power_memory() const { return low_power_memory_; }
  bool include_runtime_bias() const { return include_runtime_bias_; }
  uint32_t client_id() const { return client_id_; }
  // The request's whole client id while the reporter has its request (0
  // after Deinit), kept for the local channel's deliveries.
  uint64_t request_client_id() const { return request_client_id_; }
  uint64_t attach_time_ns() const { return attach_time_ns_; }
  uint64_t start_time_ns() const { return start_time_ns_; }
  void set_attach_time_ns(uint64_t t) { attach_time_ns_ = t; }
  void set_start_time_ns(uint64_t t) { start_time_ns_ = t; }
  bool no_delivery_path() const { return no_delivery_path_; }
  bool flush_requested() const { return flush_requested_; }
  void set_flush_requested(bool f) { flush_requested_ = f; }
  uint64_t samples() const { return stat_.samples.load(); }
  uint64_t head() const { return stat_.head.load(); }
  VudSampleReporterFifoConsumer& consumer() { return consumer_; }
  // What a local channel without a worker keeps of this reporter's
  // deliveries (on the reporter's road).
  VudInlineSampleSender* inline_sender() { return &inline_sender_; }
  int8_t transform_level() const { return transform_level_; }
  // While data injection runs the reporter applies no transform; its own
  // level comes back when injection stops.
  void SetInjecting(bool injecting);
  // Reads the temperature sensor's FIFO for temperature compensation (null
  // stops reading it).
  void SetTempFifo(VudSampleEventFifo* fifo);
  VudSampleEventFifo* temp_fifo() const { return temp_consumer_.fifo(); }
  // Compensates every event with the temperature of its time: the next
  // temperature samples up to the event's time, else the temperature
  // sensor's latest sample.
  void CompensateTemperature(VudSampleEventBatchNew* batch);
  VudListEntry& list_entry() { return list_entry_; }

 protected:
  // Copies period, latency and passive into the statistics row.
  void UpdateStat();
  // Whether a sample of this time is delivered: a continuous reporter takes
  // samples from its start, a one-shot from its attachment, on-change all.
  bool Delivers(uint64_t timestamp_ns) const;

  VudSensor* sensor_ = nullptr;
  refcount::reffed_ptr<VudServerReq> req_;
  const VudMsgStartSamplingReq* msg_ = nullptr;
  uint32_t sampling_id_ = 0;
  int64_t period_ns_ = 0;
  int64_t latency_ns_ = 0;
  uint64_t attach_time_ns_ = 0;
  uint64_t start_time_ns_ = 0;
  uint8_t reporting_mode_ = 0;
  VudSampleReporterKind kind_code_ = kVudReporterContinuous;
  bool passive_ = false;
  bool non_wake_up_ = false;
  int8_t transform_level_ = -1;
  int8_t saved_transform_level_ = -1;
  bool injecting_ = false;
  bool low_power_memory_ = false;
  bool include_runtime_bias_ = false;
  bool unrestricted_period_ = false;
  uint32_t client_id_ = 0;
  uint64_t request_client_id_ = 0;
  uint8_t transport_kind_ = 0;
  bool no_delivery_path_ = false;
  bool flush_requested_ = false;
  VudSamplingConfigStat stat_{};
  refcount::reffed_ptr<VudStatRow> stat_row_;
  refcount::reffed_ptr<VudSampleEventChannel> channel_;

 private:
  friend class VudSampleReporterFifoConsumer;
  static void ReadyToProcessWaiterFunc(VudConditionQueue::Waiter* waiter);
  static void RemoveWorkFunc(void* data);
  static void ConnectionEventHandler(void* ctx, VudEvent* event);

  VudConditionQueue* ready_queues_[kMaxReadyQueues] = {};
  refcount::reffed_ptr<VudConditionQueue> ready_queue_refs_[kMaxReadyQueues];
  refcount::reffed_ptr<VudConditionQueue::Waiter> waiters_[kMaxReadyQueues];
  int ready_count_ = 0;
  VudEventListener* connection_listener_ = nullptr;
  VudSampleReporterFifoConsumer consumer_;
  // Temperature samples are taken when events need them, never on arrival.
  class TempFifoConsumer : public VudSampleEventFifoConsumer {
   public:
    void Consume() override {}
  };
  TempFifoConsumer temp_consumer_;
  VudSampleEventNewHeap temp_sample_;
  bool temp_valid_ = false;
  VudListEntry list_entry_;
  VudInlineSampleSender inline_sender_;
};

class VudContinuousSampleReporter final : public VudSampleReporter {
 public:
  VudSampleReporterKind kind() const override { return kVudReporterContinuous; }
  VudErr PostProcessSampleEvents(VudSampleEventBatchNew* batch) override;
};

// Sample-rate conversion: a first-order low-pass filter and decimation by
// 2^k so that the output runs near the requested period.
class VudSrcSampleReporter final : public VudSampleReporter {
 public:
  VudErr Init(VudSensor* sensor, VudServerReq* req) override;
  VudSampleReporterKind kind() const override { return kVudReporterSrc; }
  VudErr PostProcessSampleEvents(VudSampleEventBatchNew* batch) override;
  static uint8_t CalculateDecimateFactor(uint64_t measured_ns, uint64_t requested_ns);

  uint8_t decimate_exponent() const { return k_; }

 private:
  VudErr ApplySrcAndSend(const VudSampleEventNew& ev, VudSampleEventBatchNew** out);

  uint64_t hw_period_ = 0;
  uint64_t hw_hi_ = 0;
  uint64_t hw_lo_ = 0;
  int64_t last_requested_ = -1;
  uint64_t last_measured_ = 0;
  uint8_t k_ = 0;
  bool primed_ = false;
  uint64_t counter_ = 0;
  uint64_t last_ts_ = 0;
  VudSampleEventNewHeap state_;
};

class VudOnChangeSampleReporter : public VudSampleReporter {
 public:
  VudErr Init(VudSensor* sensor, VudServerReq* req) override;
  void InvalidateLastReportedEvent() override { last_valid_ = false; }
  VudSampleReporterKind kind() const override { return kVudReporterOnChange; }
  VudErr PostProcessSampleEvents(VudSampleEventBatchNew* batch) override;
  virtual bool ShouldReportNewEvent(const VudSampleEventNew& event);
  virtual bool IsChangeEvent(const float* values, uint32_t count);

 private:
  static void ReportLastSampleWork(void* data);

  VudSampleEventNewHeap last_;
  bool last_valid_ = false;
};

class VudOneShotSampleReporter final : public VudSampleReporter {
 public:
  VudErr Init(VudSensor* sensor, VudServerReq* req) override;
  VudSampleReporterKind kind() const override { return kVudReporterOneShot; }
  VudErr PostProcessSampleEvents(VudSampleEventBatchNew* batch) override;

 private:
  bool fired_ = false;
};

}  // namespace vud
