// Shares one heart-rate source among several metric types and decides when that source should run.
// The base class counts its users, keeps a callback per type, and runs the on-desk and off-body
// clients from the first started type to the last stopped one. Desk and charger state and the
// enabled flag go through UpdateClientsState(), which asks the derived class to start or suspend.
// In the nanoapp variant readings arrive from another thread through injectHrData(), are queued to
// the worker, and reach the callback by way of InjectData() and OnSample(). g_instance links the
// two threads and is set only between OnStart() and OnStop().
#define PW_LOG_MODULE_NAME "HrAlgo"

#include "vek/sensors/hr/heart_rate_algorithm.h"

#include <atomic>
#include <mutex>

#include "pw_log/log.h"
#include "vek/sensors/hr/nanoapp_heart_rate.h"
#include "vud/vud_mem.h"

namespace vek::sensors::hr {
namespace {

constexpr int64_t kObdClientPeriodNs = 1000000000;
// Accuracies 1 to 4 are passed on; InjectData() turns others into 0.
constexpr uint8_t kMaxValidAccuracy = 4;

ClientDefaultConfig ObdClientConfig() {
  ClientDefaultConfig config;
  config.sampling_period_ns = kObdClientPeriodNs;
  config.max_latency_ns = 0;
  config.passive = false;
  config.unused = true;
  config.android_time = false;
  config.src = true;
  config.reporting_mode = 1;
  config.transform_level = 3;
  return config;
}

// One word, written on the sensor's worker, read on the context hub's
// thread.
std::atomic<NanoappHeartRateAlgorithmImpl*> g_instance{nullptr};

// A reading on its way from the context hub's thread to the worker.
struct InjectWork {
  // A plain pointer that keeps nothing alive: the algorithm must outlive the work queued for it.
  NanoappHeartRateAlgorithmImpl* algorithm;
  uint64_t timestamp;
  int32_t heart_rate;
  int32_t accuracy;
};

// Runs on the worker and owns the block that ScheduleInjectData() allocated, so it frees it after
// the reading is handled.
void RunInjectWork(void* arg) {
  auto* work = static_cast<InjectWork*>(arg);
  work->algorithm->InjectData(work->timestamp, work->heart_rate, work->accuracy);
  vud::VudFree(work);
}

// Counts a lost reading and logs the first of every kLostInjectionLogEvery.
bool ShouldLogLoss(pw::metric::TypedMetric<uint32_t>& counter) {
  counter.Increment();
  // The counter is raised first, so the first loss gives remainder 1 and is logged. The interval
  // must be above 1, since a remainder by 1 is always 0 and nothing would be logged.
  return counter.value() % kLostInjectionLogEvery == 1;
}

}  // namespace

HrStats& Stats() {
  static HrStats stats;
  return stats;
}

vek::stats::StatVariable<uint64_t>& LastHrTimestamp() {
  static vek::stats::StatVariable<uint64_t> v("hr::last_hr_timestamp", "%llu");
  return v;
}
vek::stats::StatVariable<uint64_t>& LastOffwristTimestamp() {
  static vek::stats::StatVariable<uint64_t> v("hr::last_offwrist_timestamp", "%llu");
  return v;
}
vek::stats::StatVariable<uint64_t>& LastNoContactTimestamp() {
  static vek::stats::StatVariable<uint64_t> v("hr::last_no_contact_timestamp", "%llu");
  return v;
}

// --- HeartRateAlgorithm ---

HeartRateAlgorithm::HeartRateAlgorithm()
    : on_desk_client_([this](obd::OnDeskClient::Iterator* it) {
        // Only the newest sample of a batch matters, because it replaces the state; a batch
        // without one changes nothing.
        obd::OnDeskSample last{};
        if (obd::LastSample(it, last)) OnOnDesk(last);
      }),
      obd_client_([this](obd::LowLatencyOffBodyDetectClient::Iterator* it) {
        obd::LowLatencyObdSample last{};
        if (obd::LastSample(it, last)) OnLowLatencyBodyDetection(last);
      }) {}

// Counts its callers, and only the first call does the work. The count becomes 1 after every step
// has succeeded, so after a failure the next call goes through all the steps again.
vud::VudErr HeartRateAlgorithm::Init(vud::VudWorker* worker) {
  // Later callers share the first worker; their own argument is not looked at, not even for null.
  if (init_count_ > 0) {
    ++init_count_;
    return vud::kErrNone;
  }
  if (worker == nullptr) {
    PW_LOG_ERROR("null worker");
    return vud::kErrInvalidArg;
  }
  worker_ = refcount::reffed_ptr<vud::VudWorker>(worker, refcount::kAddRef);
  vud::VudErr err = on_desk_client_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init on_desk client", static_cast<int>(err));
    return err;
  }
  err = obd_client_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init LLOBD client", static_cast<int>(err));
    return err;
  }
  err = InitDerived();
  if (err != vud::kErrNone) return err;
  // An empty callback marks a type nobody listens to; OnSample() and PostNoContactEvent() rely on
  // that.
  for (Callback& callback : callbacks_) callback = nullptr;
  init_count_ = 1;
  return vud::kErrNone;
}

// Undoes one Init(). After two Inits the first Deinit only lowers the count from 2 to 1, and the
// second tears down in the reverse order of the setup.
void HeartRateAlgorithm::Deinit() {
  if (init_count_ == 0) {
    PW_LOG_ERROR("Zero dereference");
    return;
  }
  if (--init_count_ > 0) return;
  DeinitDerived();
  obd_client_.Deinit();
  on_desk_client_.Deinit();
  active_types_.reset();
  worker_ = nullptr;
}

// Starts one metric type. Starting a type that is already active succeeds but keeps the callback
// given first; the new one is dropped.
vud::VudErr HeartRateAlgorithm::Start(AlgorithmType type, Callback callback) {
  if (Index(type) >= kNumTypes) return vud::kErrNotSupported;
  if (active_types_.test(Index(type))) return vud::kErrNone;
  PW_LOG_INFO("Start algo_id %d, algo_type %d", GetHeartRateAlgorithmId(), static_cast<int>(type));
  vud::VudErr err = OnStart(type);
  if (err != vud::kErrNone) return err;
  // Tested before this type's bit is set, so it holds for the first active type only; later types
  // find the clients running.
  if (active_types_.none()) {
    err = StartObdClients();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to start OnDesk and Llob", static_cast<int>(err));
      return err;
    }
  }
  // The callback is stored before the source is asked to run, so the first reading already has a
  // receiver. The bit must be set before UpdateClientsState(), which does nothing while no type is
  // active.
  callbacks_[Index(type)] = std::move(callback);
  active_types_.set(Index(type));
  (void)UpdateClientsState();
  return vud::kErrNone;
}

vud::VudErr HeartRateAlgorithm::Stop(AlgorithmType type) {
  if (Index(type) >= kNumTypes) return vud::kErrNotSupported;
  if (!active_types_.test(Index(type))) return vud::kErrNone;
  active_types_.reset(Index(type));
  vud::VudErr err = OnStop(type);
  if (err != vud::kErrNone) return err;
  PW_LOG_INFO("Stop algo_id %d, algo_type %d", GetHeartRateAlgorithmId(), static_cast<int>(type));
  // While another type is active the source and the clients keep running for it.
  if (active_types_.none()) {
    OnClientsStop();
    err = StopObdClients();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to stop OnDesk and Llob", static_cast<int>(err));
      return err;
    }
  }
  callbacks_[Index(type)] = nullptr;
  return vud::kErrNone;
}

vud::VudErr HeartRateAlgorithm::StartObdClients() {
  if (clients_started_) return vud::kErrNone;
  const ClientDefaultConfig config = ObdClientConfig();
  vud::VudErr err = on_desk_client_.Start(config);
  if (err != vud::kErrNone) return err;
  err = obd_client_.Start(config);
  if (err != vud::kErrNone) return err;
  clients_started_ = true;
  return vud::kErrNone;
}

// Stops both clients even if the first one fails, and returns the first error.
vud::VudErr HeartRateAlgorithm::StopObdClients() {
  if (!clients_started_) return vud::kErrNone;
  const vud::VudErr desk_err = on_desk_client_.Stop();
  const vud::VudErr obd_err = obd_client_.Stop();
  clients_started_ = false;
  return desk_err != vud::kErrNone ? desk_err : obd_err;
}

// Delivers a reading to its type's listener, or drops it when there is none, before any statistic
// is touched. Off the body the reading still goes out, but as unreliable: 72 with accuracy 3
// arrives as 72 with accuracy 0.
void HeartRateAlgorithm::OnSample(AlgorithmType type, const Metric& metric) {
  Callback& callback = callbacks_[Index(type)];
  if (!callback) return;
  const bool heart_rate = type == AlgorithmType::kHeartRate;
  if (heart_rate) {
    Stats().last_hr_value.Set(metric.count > 0 ? static_cast<uint32_t>(metric.values[0]) : 0u);
    LastHrTimestamp().Set(metric.timestamp);
    Stats().last_hr_accuracy.Set(metric.accuracy);
  }
  if (on_body_) {
    callback(type, metric);
    return;
  }
  Metric unreliable = metric;
  unreliable.accuracy = 0;
  if (heart_rate) {
    Stats().last_hr_accuracy.Set(0);
    LastNoContactTimestamp().Set(metric.timestamp);
  }
  callback(type, unreliable);
}

// Sends zeros with accuracy 0 to every type that has a callback. It bypasses OnSample(), so the
// last heart-rate statistics keep the last real reading. No entry of kMetricWidths may exceed the
// four zeros here.
void HeartRateAlgorithm::PostNoContactEvent(uint64_t timestamp) {
  static constexpr float kZeros[4] = {};
  for (size_t i = 0; i < kNumTypes; ++i) {
    if (!callbacks_[i]) continue;
    const Metric metric{timestamp, kZeros, kMetricWidths[i], 0};
    callbacks_[i](static_cast<AlgorithmType>(i), metric);
  }
}

// Picks the first reason to suspend, in the order not enabled, charger, desk, and otherwise
// starts. The previous decision is not remembered, so a repeated call repeats the request to the
// derived class. Being off the body is not a reason; it only lowers the accuracy in OnSample().
vud::VudErr HeartRateAlgorithm::UpdateClientsState() {
  if (active_types_.none()) return vud::kErrNone;
  PrintInfo();
  if (!enabled_) {
    PW_LOG_INFO("HR sensor suspended by not enabled");
    OnClientsStop();
  } else if (charger_control_enabled_ && charger_online_) {
    PW_LOG_INFO("HR sensor suspended by charger");
    OnClientsStop();
  } else if (on_desk_control_enabled_ && on_desk_) {
    PW_LOG_INFO("HR sensor suspended by OnDesk");
    OnClientsStop();
  } else {
    OnClientsStart();
  }
  return vud::kErrNone;
}

void HeartRateAlgorithm::PrintInfo() const {
  PW_LOG_INFO("Info: %d, %d, %d, %d, %d, %d", enabled_, charger_control_enabled_, charger_online_,
              on_desk_control_enabled_, on_desk_, on_body_);
  PW_LOG_INFO("HR: %lld, %d, %d", static_cast<long long>(LastHrTimestamp().value()),
              static_cast<int>(Stats().last_hr_value.value()),
              static_cast<int>(Stats().last_hr_accuracy.value()));
}

vud::VudErr HeartRateAlgorithm::SetCommonConfig(vud::VudRegistryNode* settings) {
  if (settings == nullptr) return vud::kErrInvalidArg;
  uint8_t values[3] = {};
  const char* const keys[3] = {"charger_online", "enable_charger_control", "enable_od_control"};
  for (int i = 0; i < 3; ++i) {
    const vud::VudErr err = settings->GetPropValue(keys[i], &values[i]);
    if (err != vud::kErrNone) return err;
  }
  // Stored only after all three reads succeed, so a missing property leaves the old settings
  // whole.
  StoreCommonConfig(values[0] != 0, values[1] != 0, values[2] != 0);
  return vud::kErrNone;
}

void HeartRateAlgorithm::OnOnDesk(const obd::OnDeskSample& last) {
  // The step through int32_t keeps a negative value defined: -1.0 becomes -1 and then 4294967295,
  // while converting a negative float straight to unsigned is undefined.
  Stats().last_on_desk_value.Set(static_cast<uint32_t>(static_cast<int32_t>(last.value)));
  on_desk_ = last.value == 0.0f;
  (on_desk_ ? Stats().is_on_desk_count : Stats().is_off_desk_count).Increment();
  // Listeners get the zeros before the source is suspended below; with on_desk_ already set,
  // readings still in the queue are then dropped by InjectData().
  if (on_desk_control_enabled_ && on_desk_) PostNoContactEvent(last.timestamp);
  (void)UpdateClientsState();
}

// Only records the state, without a new gating decision; the next reading through OnSample() takes
// it into account.
void HeartRateAlgorithm::OnLowLatencyBodyDetection(const obd::LowLatencyObdSample& last) {
  on_body_ = last.value != 0.0f;
  Stats().last_obd_value.Set(static_cast<uint32_t>(static_cast<int32_t>(last.value)));
  if (!on_body_) LastOffwristTimestamp().Set(last.timestamp);
}

// --- NanoappHeartRateAlgorithmImpl ---

NanoappHeartRateAlgorithmImpl& NanoappHeartRateAlgorithmImpl::GetInstance() {
  static NanoappHeartRateAlgorithmImpl instance;
  return instance;
}

NanoappHeartRateAlgorithmImpl* NanoappHeartRateAlgorithmImpl::started_instance() {
  // Pairs with the release store in OnStart(), so a thread that sees the pointer also sees what
  // was written before it.
  return g_instance.load(std::memory_order_acquire);
}

vud::VudErr NanoappHeartRateAlgorithmImpl::OnStart(AlgorithmType type) {
  if (type != AlgorithmType::kHeartRate) return vud::kErrNotSupported;
  if (g_instance.load() != nullptr) return vud::kErrInvalidArg;
  g_instance.store(this, std::memory_order_release);
  return vud::kErrNone;
}

vud::VudErr NanoappHeartRateAlgorithmImpl::OnStop(AlgorithmType type) {
  if (type != AlgorithmType::kHeartRate) return vud::kErrNotSupported;
  if (g_instance.load() != this) return vud::kErrInvalidArg;
  // This stops new injections only. Readings already queued still run, and OnSample() drops them
  // once Stop() has cleared the callback.
  g_instance.store(nullptr, std::memory_order_release);
  return vud::kErrNone;
}

// Does not report the current request to the new callback; ReplayGating() serves that purpose.
void NanoappHeartRateAlgorithmImpl::SetChreGatingHeartRateCallback(GatingCallback callback) {
  std::lock_guard lock(gating_lock_);
  gating_callback_ = callback;
}

NanoappHeartRateAlgorithmImpl::GatingCallback NanoappHeartRateAlgorithmImpl::gating_callback()
    const {
  std::lock_guard lock(gating_lock_);
  return gating_callback_;
}

// Hands the last request to the given function under the lock, so no newer request can slip in
// between. A negative gating_requested_ means none was made, and nothing is replayed.
void NanoappHeartRateAlgorithmImpl::ReplayGating(const pw::Function<void(bool run)>& replay) {
  std::lock_guard lock(gating_lock_);
  if (replay != nullptr && gating_requested_ >= 0) replay(gating_requested_ == 1);
}

void NanoappHeartRateAlgorithmImpl::RequestGating(bool run) {
  std::lock_guard lock(gating_lock_);
  // Remembered even when no callback is set, so that a later replay can deliver it.
  gating_requested_ = run ? 1 : 0;
  if (gating_callback_ != nullptr) gating_callback_(run);
}

void NanoappHeartRateAlgorithmImpl::OnClientsStart() { RequestGating(true); }

void NanoappHeartRateAlgorithmImpl::OnClientsStop() { RequestGating(false); }

// Called on the injecting thread, so it touches no algorithm state and only copies the reading
// into a heap block for the worker. The block belongs to RunInjectWork() once it is queued.
void NanoappHeartRateAlgorithmImpl::ScheduleInjectData(uint64_t timestamp, int32_t heart_rate,
                                                       int32_t accuracy) {
  auto* work = static_cast<InjectWork*>(vud::VudAlloc(vud::kVudHeapMain, sizeof(InjectWork)));
  if (work == nullptr) {
    if (ShouldLogLoss(Stats().inject_alloc_failed)) {
      PW_LOG_ERROR("Failed to allocate memory for HR work data (%u lost)",
                   static_cast<unsigned>(Stats().inject_alloc_failed.value()));
    }
    return;
  }
  *work = {this, timestamp, heart_rate, accuracy};
  // A missing worker, as after the last Deinit(), is counted as a failed enqueue.
  vud::VudWorker* target = worker();
  const vud::VudErr err =
      target != nullptr ? target->Enqueue(&RunInjectWork, work) : vud::kErrInvalidState;
  if (err != vud::kErrNone) {
    // RunInjectWork() will not run for this block, so it is freed here.
    vud::VudFree(work);
    if (ShouldLogLoss(Stats().inject_enqueue_failed)) {
      PW_LOG_ERROR("Failed to enqueue HR callback (%d), %u lost", static_cast<int>(err),
                   static_cast<unsigned>(Stats().inject_enqueue_failed.value()));
    }
  }
}

void NanoappHeartRateAlgorithmImpl::InjectData(uint64_t timestamp, int32_t heart_rate,
                                               int32_t accuracy) {
  ++injection_count_;
  // Repeats are judged on the low 16 bits only, so 65608 would match 72; the published value keeps
  // all 32.
  const uint16_t value = static_cast<uint16_t>(heart_rate);
  if (value == last_value_) {
    ++repeat_count_;
  } else {
    last_value_ = value;
  }
  if (timestamp > next_summary_time_) {
    next_summary_time_ = timestamp + kSummaryPeriodNs;
    PW_LOG_INFO("%llu: %u, %u", static_cast<unsigned long long>(timestamp),
                static_cast<unsigned>(injection_count_), static_cast<unsigned>(repeat_count_));
    // Only the repeats start afresh with each summary; the injection count is a running total.
    repeat_count_ = 0;
  }
  // Readings can still arrive after the source was asked to stop. They are counted above but not
  // published.
  if ((charger_control_enabled() && charger_online()) || (on_desk_control_enabled() && on_desk())) {
    return;
  }
  const float values[2] = {static_cast<float>(heart_rate), 0.0f};
  // The range is checked before narrowing: 260 cast to eight bits would pass as 4, but here it
  // becomes 0, as do 5 and -1.
  const uint8_t published_accuracy =
      accuracy >= 1 && accuracy <= kMaxValidAccuracy ? static_cast<uint8_t>(accuracy) : 0;
  const Metric metric{timestamp, values, 2, published_accuracy};
  OnSample(AlgorithmType::kHeartRate, metric);
}

// Entry point for the context hub's thread. A reading that arrives while nothing is started is
// counted and dropped, not kept for the next start.
void injectHrData(uint64_t time_ns, int32_t heart_rate, int32_t accuracy) {
  NanoappHeartRateAlgorithmImpl* instance = NanoappHeartRateAlgorithmImpl::started_instance();
  if (instance == nullptr) {
    if (ShouldLogLoss(Stats().inject_while_stopped)) {
      PW_LOG_WARN("Heart rate injected while the sensor is stopped (%u dropped)",
                  static_cast<unsigned>(Stats().inject_while_stopped.value()));
    }
    return;
  }
  instance->ScheduleInjectData(time_ns, heart_rate, accuracy);
}

}  // namespace vek::sensors::hr
