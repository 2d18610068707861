#pragma once

// The host of a heart-rate algorithm: it owns the on-desk and off-body
// clients, one result callback per algorithm type and the gating state
// (sensor enabled, charger, desk, wrist).
//
// Results reach the callback of their type through OnSample; off the wrist
// they arrive with accuracy 0. Gating (UpdateClientsState) asks the
// implementation to start or stop its clients: never while no type is
// active; suspended while the sensor is disabled, on the charger (when
// charger control is on) or on a desk (when on-desk control is on).
//
// Everything runs on the worker given to Init, except what an
// implementation states otherwise.

#include <array>
#include <bitset>
#include <cstdint>

#include "pw_function/function.h"
#include "pw_metric/metric.h"
#include "pw_sync/mutex.h"
#include "vek/sensors/obd/obd_clients.h"
#include "vek/stats/stat_variable.h"
#include "vud/vud_err.h"
#include "vud/vud_registry.h"
#include "vud/vud_work.h"

namespace vek::sensors::hr {

// The heart-rate statistics shared by the heart-rate code.
struct HrStats {
  pw::metric::Group group{"hr"};
  pw::metric::TypedMetric<uint32_t> last_hr_value{"last_hr_value", 0u, group};
  pw::metric::TypedMetric<uint32_t> last_hr_accuracy{"last_hr_accuracy", 0u, group};
  pw::metric::TypedMetric<uint32_t> is_on_desk_count{"is_on_desk_count", 0u, group};
  pw::metric::TypedMetric<uint32_t> is_off_desk_count{"is_off_desk_count", 0u, group};
  pw::metric::TypedMetric<uint32_t> last_on_desk_value{"last_on_desk_value", 0u, group};
  pw::metric::TypedMetric<uint32_t> last_obd_value{"last_obd_value", 0u, group};
  // Injections that could not be delivered (no allocation, no enqueue,
  // sensor stopped).
  pw::metric::TypedMetric<uint32_t> inject_alloc_failed{"inject_alloc_failed", 0u, group};
  pw::metric::TypedMetric<uint32_t> inject_enqueue_failed{"inject_enqueue_failed", 0u, group};
  pw::metric::TypedMetric<uint32_t> inject_while_stopped{"inject_while_stopped", 0u, group};
};
HrStats& Stats();

vek::stats::StatVariable<uint64_t>& LastHrTimestamp();
vek::stats::StatVariable<uint64_t>& LastOffwristTimestamp();
vek::stats::StatVariable<uint64_t>& LastNoContactTimestamp();

class HeartRateAlgorithm {
 public:
  enum class AlgorithmType : uint8_t { kHeartRate = 0, kType1 = 1, kType2 = 2 };
  static constexpr size_t kNumTypes = 3;
  // Values per metric of each type.
  static constexpr std::array<uint32_t, kNumTypes> kMetricWidths = {2, 1, 4};

  struct Metric {
    uint64_t timestamp;
    const float* values;
    uint32_t count;
    uint8_t accuracy;
  };
  using Callback = pw::Function<void(AlgorithmType, const Metric&)>;

  HeartRateAlgorithm();
  virtual ~HeartRateAlgorithm() = default;
  HeartRateAlgorithm(const HeartRateAlgorithm&) = delete;
  HeartRateAlgorithm& operator=(const HeartRateAlgorithm&) = delete;

  // Reference-counted: the first call takes the worker and initialises the
  // clients.
  vud::VudErr Init(vud::VudWorker* worker);
  void Deinit();
  vud::VudErr Start(AlgorithmType type, Callback callback);
  vud::VudErr Stop(AlgorithmType type);
  void OnSample(AlgorithmType type, const Metric& metric);
  void PostNoContactEvent(uint64_t timestamp);
  vud::VudErr UpdateClientsState();
  void PrintInfo() const;
  // Reads "charger_online", "enable_charger_control", "enable_od_control"
  // of "/settings"; the first failure is returned and nothing is stored.
  virtual vud::VudErr SetCommonConfig(vud::VudRegistryNode* settings);

  virtual uint8_t GetHeartRateAlgorithmId() const = 0;
  virtual vud::VudErr OnStart(AlgorithmType type) = 0;
  virtual vud::VudErr OnStop(AlgorithmType type) = 0;

  // The last sample of an on-desk or off-body batch.
  void OnOnDesk(const obd::OnDeskSample& last);
  void OnLowLatencyBodyDetection(const obd::LowLatencyObdSample& last);

  void set_enabled(bool enabled) { enabled_ = enabled; }
  void set_sampling_rate_conversion(bool enabled) { src_enabled_ = enabled; }
  bool enabled() const { return enabled_; }
  // The sampling-rate conversion flag ("enable_src"); the nanoapp algorithm
  // does not consult it.
  bool sampling_rate_conversion() const { return src_enabled_; }
  bool on_desk() const { return on_desk_; }
  bool on_body() const { return on_body_; }
  bool charger_online() const { return charger_online_; }
  bool charger_control_enabled() const { return charger_control_enabled_; }
  bool on_desk_control_enabled() const { return on_desk_control_enabled_; }
  bool clients_started() const { return clients_started_; }
  bool any_active() const { return active_types_.any(); }
  vud::VudWorker* worker() const { return worker_.get(); }

 protected:
  virtual vud::VudErr InitDerived() { return vud::kErrNone; }
  virtual void DeinitDerived() {}
  virtual void OnClientsStart() {}
  virtual void OnClientsStop() {}
  // Starting and stopping the two clients (1 s, latency 0).
  virtual vud::VudErr StartObdClients();
  virtual vud::VudErr StopObdClients();
  // What SetCommonConfig stores.
  void StoreCommonConfig(bool charger_online, bool charger_control, bool on_desk_control) {
    charger_online_ = charger_online;
    charger_control_enabled_ = charger_control;
    on_desk_control_enabled_ = on_desk_control;
  }

 private:
  static size_t Index(AlgorithmType type) { return static_cast<size_t>(type); }

  refcount::reffed_ptr<vud::VudWorker> worker_;
  obd::OnDeskClient on_desk_client_;
  obd::LowLatencyOffBodyDetectClient obd_client_;
  std::bitset<kNumTypes> active_types_;
  std::array<Callback, kNumTypes> callbacks_;
  bool charger_control_enabled_ = false;
  bool on_desk_control_enabled_ = false;
  bool on_desk_ = true;
  bool charger_online_ = false;
  bool clients_started_ = false;
  bool on_body_ = true;
  bool src_enabled_ = true;
  uint32_t init_count_ = 0;
  bool enabled_ = true;
};

// The heart-rate algorithm of this build (id 2): results computed by the
// heart-rate nanoapp, injected from the context hub's thread.
class NanoappHeartRateAlgorithmImpl : public HeartRateAlgorithm {
 public:
  using GatingCallback = void (*)(bool run);
  static constexpr uint8_t kAlgorithmId = 2;
  static constexpr uint64_t kSummaryPeriodNs = 300ull * 1000000000ull;

  static NanoappHeartRateAlgorithmImpl& GetInstance();
  // The started instance, or null (read from the context hub's thread).
  static NanoappHeartRateAlgorithmImpl* started_instance();

  void SetChreGatingHeartRateCallback(GatingCallback callback);
  GatingCallback gating_callback() const;
  // Context hub thread: hands `replay` the gating state last asked for when
  // it was run (a nanoapp registering after the sensor started still learns
  // that it is to run); nothing before the first request. A request of the
  // worker waits for it, so the two cannot cross.
  void ReplayGating(const pw::Function<void(bool run)>& replay);

  uint8_t GetHeartRateAlgorithmId() const override { return kAlgorithmId; }
  vud::VudErr OnStart(AlgorithmType type) override;
  vud::VudErr OnStop(AlgorithmType type) override;

  // Context hub thread: hands the reading to the worker. A reading that
  // cannot be allocated or enqueued is counted and logged (rate-limited).
  virtual void ScheduleInjectData(uint64_t timestamp, int32_t heart_rate, int32_t accuracy);
  // Worker: counts, gates and delivers one reading.
  void InjectData(uint64_t timestamp, int32_t heart_rate, int32_t accuracy);

  uint32_t injection_count() const { return injection_count_; }
  uint32_t repeat_count() const { return repeat_count_; }
  uint64_t next_summary_time() const { return next_summary_time_; }

 protected:
  NanoappHeartRateAlgorithmImpl() = default;
  void OnClientsStart() override;
  void OnClientsStop() override;

 private:
  uint32_t injection_count_ = 0;
  uint32_t repeat_count_ = 0;
  uint16_t last_value_ = 0;
  uint64_t next_summary_time_ = 0;
  // The callback and the last request (-1 none, 0 stop, 1 run), under the
  // lock.
  mutable pw::sync::Mutex gating_lock_;
  GatingCallback gating_callback_ = nullptr;
  int8_t gating_requested_ = -1;
  void RequestGating(bool run);
};

// Rate limit of the lost-injection log: once per this many losses.
inline constexpr uint32_t kLostInjectionLogEvery = 20;

}  // namespace vek::sensors::hr
