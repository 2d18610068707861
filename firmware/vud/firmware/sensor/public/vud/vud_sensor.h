#pragma once

// The base of every sensor of the framework: a server that accepts sensor
// requests, merges its sampling requests into one hardware configuration and
// takes in samples through ProcessSampleEvent.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_list.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_sample_event.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_sensor_transform.h"
#include "vud/vud_server.h"
#include "vud/vud_stat.h"
#include "vud/vud_time.h"
#include "vud/vud_vector.h"

namespace vud {

class VudRegistryNode;
class VudSampleEventFifo;
class VudSampleReporter;

enum VudSensorReportingMode : uint8_t {
  kVudReportingModeNone = 0,
  kVudReportingModeContinuous = 1,
  kVudReportingModeOnChange = 2,
  kVudReportingModeOneShot = 3,
};

inline constexpr int32_t kVudReqDataInjectionStatus = 803;

struct VudSensorStat {
  char name[32];
  std::atomic<uint64_t> period_ns;
  std::atomic<uint64_t> max_latency_ns;
  std::atomic<uint64_t> hw_period_ns;
  std::atomic<uint64_t> interp_events;
  std::atomic<uint64_t> sample_events;
  std::atomic<uint64_t> dropped_events;
  std::atomic<uint64_t> activity_rate_hz;
  std::atomic<uint64_t> mm_wu_activty_hz;
  std::atomic<uint64_t> mm_nwu_activty_hz;
  std::atomic<uint64_t> last_enable;
};

// One row of "sample_latency_stat": the longest delays seen at each step
// of the sample road, and the sample timer's misses.
struct VudSampleLatencyStat {
  char name[32];
  std::atomic<uint64_t> driver_1_ns;
  std::atomic<uint64_t> driver_2_ns;
  std::atomic<uint64_t> driver_3_ns;
  std::atomic<uint64_t> process_start_ns;
  std::atomic<uint64_t> send_channel_ns;
  std::atomic<uint64_t> send_client_ns;
  std::atomic<uint64_t> sample_time_delay_ns;
  std::atomic<uint64_t> large_time_delay_count;
  std::atomic<uint64_t> early_timer_fired_count;
};

class VudSensor;

// Told to listeners of a sensor's sampling event type.
class VudSensorSamplingEvent : public VudEvent {
 public:
  static void DispatchSamplingChangedEvent(VudSensor* sensor, uint64_t period_ns,
                                           uint64_t latency_ns, bool active);
  VudSensor* sensor() const { return sensor_.get(); }
  uint64_t period_ns() const { return period_ns_; }
  uint64_t latency_ns() const { return latency_ns_; }
  bool active() const { return active_; }

 private:
  refcount::reffed_ptr<VudSensor> sensor_;
  uint64_t period_ns_ = 0;
  uint64_t latency_ns_ = 0;
  bool active_ = false;
};

class VudSensor : public VudServer {
 public:
  explicit VudSensor(const VudUuid* uuid);
  explicit VudSensor(uint32_t handle = 0);
  ~VudSensor() override;

  void Deinit() override;
  VudErr ProcessReq(VudServerReq* req) override;
  virtual int64_t GetMinDelayNs(int64_t floor);
  virtual VudErr CreateContinuousSampleReporter(refcount::reffed_ptr<VudSampleReporter>* out);
  virtual VudErr CreateSrcSampleReporter(refcount::reffed_ptr<VudSampleReporter>* out);
  virtual VudErr CreateOnChangeSampleReporter(refcount::reffed_ptr<VudSampleReporter>* out);
  virtual VudErr CreateOneShotSampleReporter(refcount::reffed_ptr<VudSampleReporter>* out);
  virtual uint32_t GetDataVectorSize() = 0;
  virtual uint32_t GetMaxDataVectorSize() { return GetDataVectorSize(); }
  virtual VudErr StartSampleTimer(uint64_t period_ns);
  virtual VudErr StartSampling() = 0;
  virtual VudErr StopSampling() = 0;
  virtual void ProcessSamples(uint64_t time_ns) { (void)time_ns; }
  virtual VudErr UpdateSampling();
  virtual VudErr ApplyConfig();
  virtual void OnChargingCurrentUpdate(int64_t current, int32_t type, int32_t method);
  virtual VudErr RunSelfTest(bool* passed);
  virtual void UpdateActivityRates();
  virtual void LogStartSamplingRequest(int level);
  virtual void LogStopSamplingRequest(int level);
  virtual VudErr FlushHwFifo() { return kErrNone; }
  virtual VudErr SetTransform(int8_t level, uint32_t dim, const float* matrix, const float* offset,
                              uint8_t accuracy);
  // Injection hooks: the base refuses to power the sensor down.
  virtual VudErr StartDataInjection(bool power_down_sensor);
  virtual VudErr StopDataInjection() { return kErrNone; }

  // Called by the derived sensor's Init; `node` may be null.
  VudErr Init(VudRegistryNode* node);

  // The only way samples enter the framework. The FIFO's readers are run
  // from here, so a driver calls it on the sensor's worker (or on a thread
  // that never runs at the same time as that worker).
  VudErr ProcessSampleEvent(const float* data, uint32_t count, uint64_t timestamp_ns,
                            VudSampleAccuracy accuracy, bool injected = false);
  VudErr ProcessSampleEvent(const VudSampleEventNew* event, bool injected = false);

  void StartBatch();
  void EndBatch();
  void SetHwFifoFlushTime(uint64_t time_ns);
  uint32_t GetNumOfActiveSampleReporters();
  void OnFifoFlushComplete();
  void StopSampleTimer();

  // Sampling control.
  VudErr AddSampleReporter(VudSampleReporter* r);
  VudErr RemoveSampleReporter(VudSampleReporter* r);
  VudErr ReconfigSampleReporter(VudSampleReporter* r, const VudMsgStartSamplingReq* msg);

  // The sensor's FIFO (type 0 only).
  VudErr GetSampleFifo(uint32_t type, bool create, refcount::reffed_ptr<VudSampleEventFifo>* out);
  VudErr SampleFifoInit();
  void SampleFifoDeinit();

  // Identity, set by the derived sensor before the first request.
  VudSensorType type = 0;
  float max_range = 0;
  float resolution = 0;
  float requantization_step = 0;
  int64_t min_delay_ns = 0;
  int64_t max_delay_ns = 0;
  int64_t min_batching_latency_ns = 0;
  int32_t priority = 0;
  const char* vendor = "Unknown";
  bool src_supported = false;
  float on_change_threshold = 0;
  bool hidden = false;
  bool timestamp_check = true;
  bool keep_fifo_when_idle = false;
  bool estimate_batch_start = true;
  double interpolation_factor = 0;
  // The injection mode while injection runs (mode 5 skips the timestamp check).
  int32_t injection_mode = 0;
  bool injection_active = false;

  // Sampling state.
  const VudList& reporters() const { return reporters_; }
  int64_t period_ns() const { return period_ns_; }
  int64_t latency_ns() const { return latency_ns_; }
  int64_t hw_period_ns() const { return hw_period_ns_; }
  void set_hw_period_ns(int64_t p) { hw_period_ns_ = p; }
  int64_t effective_period_ns() const { return hw_period_ns_ != 0 ? hw_period_ns_ : period_ns_; }
  uint8_t reporting_mode() const { return reporting_mode_; }
  bool active() const { return active_; }
  bool batching() const { return batching_; }
  bool has_latency() const { return has_latency_; }
  uint32_t batch_depth() const { return batch_depth_; }
  VudSampleEventFifo* fifo() const { return fifo_.get(); }
  // The sample road's cache in front of the batch pool: for the sensor's
  // worker and its ingest only.
  VudSampleBatchCache* batch_cache() { return &batch_cache_; }
  VudEventType* sampling_event_type() const { return sampling_event_type_.get(); }
  const VudSensorStat& stat() const { return stat_; }
  VudSensorStat& mutable_stat() { return stat_; }
  VudSampleLatencyStat& latency_stat() { return latency_stat_; }
  // Raises `column` to the time from `start_ns` until now.
  static void UpdateSampleLatencyStat(std::atomic<uint64_t>* column, uint64_t start_ns);
  const VudSampleEventNew& last_sample() const { return last_sample_; }
  bool last_sample_valid() const { return last_sample_valid_; }
  const VudSampleEventNew& last_injected_sample() const { return last_injected_; }
  bool last_injected_sample_valid() const { return last_injected_valid_; }
  // The axis remap table (GetDataVectorSize entries, k or -k for value k-1).
  void SetAxisRemap(const int32_t* table) { axis_remap_ = table; }

  VudListEntry& mgr_entry() { return mgr_entry_; }
  refcount::reffed_ptr<VudStatRow>& stat_row() { return stat_row_; }
  refcount::reffed_ptr<VudStatRow>& latency_row() { return latency_row_; }
  VudRegistryNode* node() const { return node_.get(); }

  // Transforms and axis tables.
  VudErr ClearTransform(int8_t level);
  // Inline: without a transform (the usual case) nothing changes the sample
  // and no call is made.
  void TransformSampleEvent(int8_t level, bool requantize, VudSampleEventNew* event) {
    if (xf_.any.load(std::memory_order_acquire)) ApplyTransforms(level, requantize, event);
  }
  void UpdateRequantizeData(VudSampleEventNew* event);
  float RequantizeCalibratedReading(float value) const;
  VudErr SetOrientationTransform(const int32_t* table, uint32_t dim, bool additional);
  VudErr UpdateOrientationFromRegistry(VudRegistryNode* node, const char* prop, bool additional);
  void ApplyAdditionalOrientation(VudSampleEventNew* event) const {
    if (xf_.additional_axes != nullptr) ApplyAdditionalAxes(event);
  }
  // Appends up to min(count, room) values of the runtime calibration's
  // offset (zeros without one); returns how many.
  uint32_t AppendRuntimeCalibrationBias(VudSampleEventNew* event, uint32_t room);
  // Copies the runtime calibration's offset (up to `room` values) and its
  // accuracy; false, with nothing copied, when no runtime calibration is set.
  bool GetRuntimeCalibrationBias(float* offset, uint32_t room, uint8_t* accuracy);
  VudEventType* transform_config_event_type() const { return xf_.config_event_type.get(); }
  int8_t highest_transform_level() const { return xf_.highest_level; }
  void set_transform_level_cap(int8_t cap) { xf_.level_cap = cap; }

  // Factory calibration and temperature compensation.
  VudErr ReadAndApplyFactoryCalibration(VudRegistryNode* node, bool* applied);
  VudErr UpdateFactoryCalibrationFromRegistry();
  static void FacCalPropEventHandler(void* ctx, VudRegistryEvent* event);
  VudErr UpdateTempCompSensor();
  void ClearTempCompSensor();
  VudErr StartTempCompSampling();
  void StopTempCompSampling();
  static void SensorListChangedHandler(void* ctx, VudEvent* event);
  // Adds (T_ref - temperature) * s[j] to every value when s has the
  // event's value count.
  void CompensateTemperature(VudSampleEventNew* event, float temperature) const;
  VudSensor* temp_comp_sensor() const { return xf_.temp_sensor.get(); }
  float fac_cal_temp() const { return xf_.fac_cal_temp; }

  // Data injection.
  static uint32_t GetCDDMinSampleFifoEventCap(VudSensorType type);
  static void InjectedSampleTimerCallback(void* ctx);
  const VudSensorInjectionState& injection() const { return inj_; }

 protected:
  VudErr ProcessSensorInfoReq(VudServerReq* req);
  VudErr ProcessStartSamplingReq(VudServerReq* req);
  VudErr ProcessStopSamplingReq(VudServerReq* req);
  VudErr ProcessReconfigSamplingReq(VudServerReq* req);
  VudErr ProcessFlushSamplesReq(VudServerReq* req);
  VudErr ProcessSelfTestReq(VudServerReq* req);
  VudErr ProcessUsbChargingCurrentReq(VudServerReq* req);
  // An answer without data: no response type, only the request's id.
  VudErr SendEmptyResp(VudServerReq* req, bool non_wake_up = false);
  VudErr ProcessSetSampleTransformReq(VudServerReq* req);
  VudErr ProcessClrSampleTransformReq(VudServerReq* req);
  VudErr ProcessGetSampleTransformReq(VudServerReq* req);
  VudErr ProcessStartDataInjectionReq(VudServerReq* req);
  VudErr ProcessStopDataInjectionReq(VudServerReq* req);
  VudErr ProcessDataInjectionReq(VudServerReq* req);
  VudErr ProcessDataInjectionStatusReq(VudServerReq* req);
  VudErr ProcessDataInjectionRepeatedReq(VudServerReq* req);
  VudErr SendResultResp(VudServerReq* req, int32_t type, VudErr result);
  // Transform, calibration and injection set-up of Init, and their release.
  VudErr TransformInit();
  void TransformDeinit();

 private:
  void Interpolate(VudSampleEventNew* sample);
  // The bodies of TransformSampleEvent and ApplyAdditionalOrientation.
  void ApplyTransforms(int8_t level, bool requantize, VudSampleEventNew* event);
  void ApplyAdditionalAxes(VudSampleEventNew* event) const;
  static void SampleTimerCallback(void* ctx);
  static void ProcessSamplesWorkFunc(void* data);
  void ProcessSamplesWork(uint64_t t);

  VudList reporters_;
  int64_t period_ns_ = 0;
  int64_t latency_ns_ = 0;
  int64_t hw_period_ns_ = 0;
  uint8_t reporting_mode_ = kVudReportingModeNone;
  bool active_ = false;
  bool batching_ = false;
  bool has_latency_ = false;
  // Set when the hardware may not match the stored period and latency
  // (a failed ApplyConfig), so that the next merge applies again.
  bool config_dirty_ = false;
  VudVector<VudFlushRequest> pending_flushes_;
  uint32_t batch_depth_ = 0;

  VudSampleEventNewHeap current_;
  uint64_t last_ts_ = 0;
  bool last_ts_valid_ = false;
  const int32_t* axis_remap_ = nullptr;
  VudSampleEventNewHeap last_sample_;
  bool last_sample_valid_ = false;
  VudSampleEventNewHeap interp_last_;
  bool interp_last_valid_ = false;
  VudSampleEventNewHeap last_injected_;
  bool last_injected_valid_ = false;
  refcount::reffed_ptr<VudSampleEventFifo> fifo_;
  VudSampleBatchCache batch_cache_;

  refcount::reffed_ptr<VudTimer> sample_timer_;
  uint64_t next_deadline_ns_ = 0;
  uint64_t timer_start_ns_ = 0;

  refcount::reffed_ptr<VudEventType> sampling_event_type_;
  refcount::reffed_ptr<VudRegistryNode> node_;
  char* name_copy_ = nullptr;
  VudSensorStat stat_{};
  VudSampleLatencyStat latency_stat_{};
  refcount::reffed_ptr<VudStatRow> stat_row_;
  refcount::reffed_ptr<VudStatRow> latency_row_;
  VudListEntry mgr_entry_;
  VudSensorTransformState xf_;
  VudSensorInjectionState inj_;

  void RecomputeTransformLevels();
  // Gives every reporter a reader of the temperature sensor's FIFO.
  VudErr AttachTempConsumers();
  void InjectedSampleTimerWork();
  VudErr ArmInjectionTimer(uint64_t delay_ns);
  void SetReportersInjecting(bool injecting);
};

}  // namespace vud
