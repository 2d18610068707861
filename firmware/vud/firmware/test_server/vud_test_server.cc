// Runs timing, profiling, transport stress and bandwidth tests at a peer's request and sends the
// results back. ProcessTestReq chooses the test by the request's instruction; timing tests run on
// the worker of a session, the others on the server's own worker. Most queued work and timers
// carry just an identifier and look their state up again under a lock, so a test cancelled
// meanwhile is not found and its callback does nothing. Such callbacks also need the instance that
// Start stores. Stop cancels the tests before it removes the server.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_test_server.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pw_log/log.h"
#include "vud/vud_profiling_test.h"

namespace vud {

refcount::reffed_ptr<VudTestServer> VudTestServer::test_server_;
// At most one session is current, and a timing test is refused while this is set. It is static,
// yet guarded by the server instance's state_mutex_.
refcount::reffed_ptr<VudTestServer::TestSession> VudTestServer::test_session_;

namespace {

constexpr uint32_t kMipsMax = 0xFFFFFFFFu;
constexpr uint32_t kMipsRelease = 0;
constexpr char kHiPrioWorkerName[] = "VudTestHiPrio";

// When set, this replaces PlatformSetMips for each call made through CallPlatformSetMips; null
// restores the platform function.
VudTestServer::SetMipsFn g_set_mips_for_test = nullptr;

// Timer callbacks receive a bare pointer-sized argument. An identifier travels in it instead of an
// object's address, so a firing that comes after its test ended fails the lookup and touches no
// freed memory.
void* IdToCtx(uint32_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }
uint32_t CtxToId(void* ctx) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ctx)); }

}  // namespace

// This body refuses each request. A low-noise session ignores that and runs anyway, while the
// profiling test stops and answers with the error.
VudErr PlatformSetMips(uint32_t mips) {
  (void)mips;
  return kErrNotSupported;
}

namespace test {

// Sorts `samples` in place, so their original order is lost, and needs n to be at least 1. The
// values are narrowed to 32 bits on output.
void VudLatencyPercentiles(uint64_t* samples, uint32_t n, uint32_t out[6]) {
  static constexpr uint32_t kPercentiles[6] = {50, 90, 95, 98, 99, 100};
  std::sort(samples, samples + n);
  for (int i = 0; i < 6; ++i) {
    const uint64_t p = kPercentiles[i];
    // This is (n - 1) * p / 100 rounded down, so p = 100 gives the last sample and the index stays
    // inside the array. With n = 3 the median is index 100 / 100 = 1, p = 99 gives 198 / 100 = 1,
    // and p = 100 gives 2. The 64-bit arithmetic keeps n * p from overflowing.
    const uint64_t index = (uint64_t{n} * p - p) / 100;
    out[i] = static_cast<uint32_t>(samples[index]);
  }
}

// Reads n + 1 stamps for n intervals, and n must not be 0, as it is a divisor. For stamps 0, 1000,
// 2100 and 3000 with n = 3 and a period of 1000, the intervals are 1000, 1100 and 900: the mean is
// 1000, the deviation 0 and the standard deviation about 81.6.
void VudIntervalJitter(const uint64_t* stamps, uint32_t n, uint32_t period_ns, float* deviation,
                       float* stddev) {
  float sum = 0;
  // The subtraction is done on integers and only the difference becomes a float. A float holds 24
  // significant bits, so converting the nanosecond stamps first would lose the jitter.
  for (uint32_t i = 0; i < n; ++i) sum += static_cast<float>(stamps[i + 1] - stamps[i]);
  const float mean = sum / static_cast<float>(n);
  float squares = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const float d = static_cast<float>(stamps[i + 1] - stamps[i]) - mean;
    squares += d * d;
  }
  *stddev = std::sqrt(squares / static_cast<float>(n));
  *deviation = mean - static_cast<float>(period_ns);
}

}  // namespace test

// --- Responses ---

flatbuffers::Offset<VudTestLatencyDistribution> VudTestResp::Latency(const uint32_t p[6]) {
  return CreateVudTestLatencyDistribution(fbb_, p[0], p[1], p[2], p[3], p[4], p[5]);
}

// The last step of each Fill method: `result` must already be built in fbb_. It marks the response
// as successful, so a caller that wants to report an error with the data calls SetErr afterwards,
// as the profiling test does.
void VudTestResp::Finish(VudTestResult tag, flatbuffers::Offset<void> result) {
  fbb_.Finish(CreateVudMsgTestResp(fbb_, tag, result));
  SetRespType(kVudReqTest);
  SetErr(kErrNone);
  SetData(fbb_.GetBufferPointer(), fbb_.GetSize());
}

// The distribution is built before the result table because flatbuffers does not allow one table
// to be started inside another. The other Fill methods keep the same order.
void VudTestResp::FillVudTestSleepResultResp(const uint32_t percentiles[6]) {
  const auto latency = Latency(percentiles);
  Finish(VudTestResult::VudTestSleepResult, CreateVudTestSleepResult(fbb_, latency).Union());
}

void VudTestResp::FillVudTestOneShotTimerResultResp(const uint32_t percentiles[6]) {
  const auto latency = Latency(percentiles);
  Finish(VudTestResult::VudTestOneShotTimerResult,
         CreateVudTestOneShotTimerResult(fbb_, latency).Union());
}

void VudTestResp::FillVudTestWorkSchedulingResultResp(const uint32_t percentiles[6]) {
  const auto latency = Latency(percentiles);
  Finish(VudTestResult::VudTestWorkSchedulingResult,
         CreateVudTestWorkSchedulingResult(fbb_, latency).Union());
}

void VudTestResp::FillVudTestRecurringTimerResultResp(float deviation, float stddev) {
  const auto jitter = CreateVudTestIntervalJitter(fbb_, deviation, stddev);
  Finish(VudTestResult::VudTestRecurringTimerResult,
         CreateVudTestRecurringTimerResult(fbb_, jitter).Union());
}

void VudTestResp::FillVudTestProfilingResultResp(
    const VudVector<test::VudProfilingResult>& results) {
  // Built into the response's own buffer, one record per result in order.
  flatbuffers::Offset<VudTestProfilingData> stack_records[test::kVudProfilingTargetCount];
  // The offsets live in a fixed array, so results beyond kVudProfilingTargetCount are left out
  // instead of overrunning it.
  const uint32_t n = std::min(results.size(), test::kVudProfilingTargetCount);
  for (uint32_t i = 0; i < n; ++i) {
    // The string has to be finished before the record that refers to it is started.
    const auto name = fbb_.CreateString(results[i].name.c_str());
    stack_records[i] = CreateVudTestProfilingData(fbb_, name, results[i].cycle_count,
                                                  results[i].execution_time_ns);
  }
  const auto list = fbb_.CreateVector(stack_records, n);
  Finish(VudTestResult::VudTestProfilingResult, CreateVudTestProfilingResult(fbb_, list).Union());
}

void VudTestResp::FillVudTestTransportBandwidthResultResp(
    uint64_t transport_time_ns, uint32_t reordered, uint32_t duplicate, uint32_t gap,
    uint32_t timestamp_decrement, uint32_t size_mismatch, uint32_t corruption) {
  Finish(VudTestResult::VudTestTransportBandwidthResult,
         CreateVudTestTransportBandwidthResult(fbb_, transport_time_ns, reordered, duplicate, gap,
                                               timestamp_decrement, size_mismatch, corruption)
             .Union());
}

// --- Sessions, the borrowed worker and the timing test context ---

class VudTestServer::TestSession : public VudRefCounted {
 public:
  bool valid() const { return valid_; }
  uint32_t id() const { return id_; }
  virtual void GetSessionWorker(refcount::reffed_ptr<VudWorker>* out) const = 0;
  VudServerReq* GetSessionServerReq() const { return req_.get(); }

 protected:
  // The counter is raised before use, so the first session gets 1. The request is held with its
  // own reference, which keeps the pointer compared in TerminateTestSession from being reused by
  // another request while the session exists.
  explicit TestSession(VudServerReq* req) : req_(req, refcount::kAddRef), id_(++id_counter_) {}

  bool valid_ = false;

 private:
  static uint32_t id_counter_;
  refcount::reffed_ptr<VudServerReq> req_;
  const uint32_t id_;
};

uint32_t VudTestServer::TestSession::id_counter_ = 0;

// One borrow of the shared high-priority worker. The server counts these, creates the worker for
// the first and stops it after the last.
class VudTestServer::BorrowedHighPriorityWorker : public VudRefCounted {
 public:
  BorrowedHighPriorityWorker(VudTestServer* server, VudThreadWorker* worker)
      : server_(server, refcount::kAddRef), worker_(worker, refcount::kAddRef) {}
  void Deinit() override {
    // The worker goes back first, while server_ is still set; clearing server_ earlier would leave
    // nothing to call.
    server_->ReturnBorrowedHighPriorityWorker(*this);
    worker_ = nullptr;
    server_ = nullptr;
  }
  VudThreadWorker* worker() const { return worker_.get(); }

 private:
  refcount::reffed_ptr<VudTestServer> server_;
  refcount::reffed_ptr<VudThreadWorker> worker_;
};

// The session used when noise reduction is not asked for: it runs on the framework's default
// worker, which it neither creates nor stops.
class VudTestServer::DefaultTestSession : public TestSession {
 public:
  static refcount::reffed_ptr<TestSession> Create(VudServerReq* req) {
    refcount::reffed_ptr<DefaultTestSession> session(new (kVudHeapMain) DefaultTestSession(req),
                                                     refcount::kAdoptRef);
    if (!session || !session->valid()) return nullptr;
    return session;
  }
  void GetSessionWorker(refcount::reffed_ptr<VudWorker>* out) const override { *out = worker_; }

 private:
  explicit DefaultTestSession(VudServerReq* req) : TestSession(req) {
    valid_ = VudWorkMgr::GetDefaultWorker(&worker_) == kErrNone && worker_;
  }

  refcount::reffed_ptr<VudWorker> worker_;
};

// Runs the test on the borrowed high-priority worker and asks for the maximum MIPS for as long as
// the session lives. Dropping the last reference can wait for that worker to become idle, so it
// must not happen on that worker's thread.
class VudTestServer::LowNoiseTestSession : public TestSession {
 public:
  static refcount::reffed_ptr<TestSession> Create(
      VudServerReq* req, refcount::reffed_ptr<BorrowedHighPriorityWorker> borrowed) {
    refcount::reffed_ptr<LowNoiseTestSession> session(
        new (kVudHeapMain) LowNoiseTestSession(req, std::move(borrowed)), refcount::kAdoptRef);
    if (!session || !session->valid()) return nullptr;
    return session;
  }
  ~LowNoiseTestSession() override {
    // Only a valid session asked for the maximum, so only a valid one releases it. The destructor
    // body runs before borrowed_ is destroyed, so the release comes before the session's hold on
    // the worker goes.
    if (valid_) (void)CallPlatformSetMips(kMipsRelease);
  }
  void GetSessionWorker(refcount::reffed_ptr<VudWorker>* out) const override {
    out->reset(borrowed_ ? borrowed_->worker() : nullptr);
  }

 private:
  LowNoiseTestSession(VudServerReq* req, refcount::reffed_ptr<BorrowedHighPriorityWorker> borrowed)
      : TestSession(req), borrowed_(std::move(borrowed)) {
    // Without the worker (its creation failed) there is nothing to run on.
    if (borrowed_ && borrowed_->worker() != nullptr) {
      (void)CallPlatformSetMips(kMipsMax);
      // Set whatever the platform answered: without MIPS control the test still runs, only with
      // more noise.
      valid_ = true;
    }
  }

  refcount::reffed_ptr<BorrowedHighPriorityWorker> borrowed_;
};

// The state of one timing test, shared between the server and the callbacks on the session's
// worker. timer_ctx_ refers to the current one, and a callback takes its own reference for the
// time it runs.
class VudTestServer::TimerTestContext : public VudRefCounted {
 public:
  TimerTestContext(uint32_t ctx_id, VudServerReq* request)
      : id(ctx_id), req(request, refcount::kAddRef) {}
  void Deinit() override {
    // Cancelling here keeps a periodic timer from firing on after its test is gone.
    if (timer) timer->Cancel();
    timer = nullptr;
  }

  const uint32_t id;
  refcount::reffed_ptr<VudServerReq> req;
  refcount::reffed_ptr<VudTimer> timer;
  uint32_t period_ns = 0;
  uint32_t repetition_count = 0;
  // In the one-shot and work scheduling tests this is the index of the sample being measured; in
  // the recurring test it is the number of stamps taken.
  uint32_t counter = 0;
  // In the one-shot and work scheduling tests a slot first holds the start time of its repetition
  // and is then overwritten with the latency.
  VudVector<uint64_t> samples;
  // Used by the recurring test only, with one entry more than the repetition count.
  VudVector<uint64_t> stamps;
  // Set when the server let the test go (cancelled or replaced): a run
  // still going stops early.
  std::atomic<bool> dropped{false};
};

// The state of one stress test. stress_tests_ holds a shared pointer and each running step holds
// another, so a cancel can empty the list while a step is still sending.
class VudTestServer::TransportStressTestContext {
 public:
  static uint32_t id_counter;

  TransportStressTestContext(VudTransport* from, const VudTestStartTransportStressTest* table)
      : id(++id_counter),
        transport(from, refcount::kAddRef),
        stop_time_ns(table->duration_ms() == 0
                         ? ~uint64_t{0}
                         : VudGetCurrentTimeNs() + uint64_t{table->duration_ms()} * 1000000u),
        packet_size(table->packet_size_byte()),
        interval_ms(table->interval_ms()) {}
  TransportStressTestContext(const TransportStressTestContext&) = delete;
  TransportStressTestContext& operator=(const TransportStressTestContext&) = delete;
  ~TransportStressTestContext() {
    if (timer) timer->Cancel();
    VudFree(payload);
  }

  // Raised before use from 0, so the first is 1. AddTransportStressTestContext relies on that, as
  // it returns 0 for failure.
  const uint32_t id;
  refcount::reffed_ptr<VudTransport> transport;
  std::atomic<bool> stop{false};
  // Fixed when the request is accepted, not when the first message goes out. A duration of 0
  // becomes the largest 64-bit value, which means running until cancelled. The product is taken in
  // 64 bits because 5000 ms is already 5000000000 ns, more than 32 bits hold.
  const uint64_t stop_time_ns;
  const uint32_t packet_size;
  const uint32_t interval_ms;
  // The send loop's state between its steps.
  bool started = false;
  uint64_t next_ns = 0;
  uint64_t counter = 0;
  uint8_t* payload = nullptr;
  refcount::reffed_ptr<VudTimer> timer;
};

uint32_t VudTestServer::TransportStressTestContext::id_counter = 0;

// Work payloads: the server and the request, or an identifier.
class VudTestServer::ServerReqWorkData : public VudWorkDataImpl<ServerReqWorkData> {
 public:
  ServerReqWorkData(VudTestServer* s, VudServerReq* r)
      : server(s, refcount::kAddRef), req(r, refcount::kAddRef) {}
  refcount::reffed_ptr<VudTestServer> server;
  refcount::reffed_ptr<VudServerReq> req;
};

namespace {

// The payload of work that names its session or test by identifier and holds no reference to it.
struct IdWork {
  uint32_t id;
};

}  // namespace

// --- Server ---

VudTestServer::VudTestServer(const VudThreadAttributes& attrs)
    : VudServer(&kVudTestServerUuid), attrs_(attrs) {
  set_name("Test Services");
  hi_prio_mutex_.Init();
  stress_mutex_.Init();
  state_mutex_.Init();
}

VudTestServer::~VudTestServer() = default;

void VudTestServer::Deinit() {
  (void)CancelAllTests();
  VudServer::Deinit();
}

// On failure Stop clears the instance, so Instance-based callers and callbacks see either a
// registered server or null. `attrs` is also kept by the server and used later for the
// high-priority worker.
VudErr VudTestServer::Start(VudThreadAttributes& attrs) {
  test_server_.reset(new (kVudHeapMain) VudTestServer(attrs), refcount::kAdoptRef);
  if (!test_server_) {
    PW_LOG_ERROR("Failed to create a VUD test server, err = %d.", 0);
    Stop();
    return kErrNoMem;
  }
  const VudErr err = VudServerMgr::AddServer(test_server_.get());
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to add VUD test server to server manager, err = %d.", err);
    Stop();
    return err;
  }
  PW_LOG_INFO("VUD test server online.");
  return kErrNone;
}

void VudTestServer::Stop() {
  if (!test_server_) return;
  // A session holds the server through its borrowed worker: end it first.
  (void)test_server_->CancelAllTests();
  VudServerMgr::RemoveServer(test_server_.get());
  test_server_ = nullptr;
}

void VudTestServer::SetPlatformSetMipsForTest(SetMipsFn fn) { g_set_mips_for_test = fn; }

VudErr VudTestServer::CallPlatformSetMips(uint32_t mips) {
  return g_set_mips_for_test != nullptr ? g_set_mips_for_test(mips) : PlatformSetMips(mips);
}

// Null while nobody borrows the worker. The returned pointer carries no reference, and the lock
// covers only the read.
VudThreadWorker* VudTestServer::high_priority_worker() {
  VudLockGuard lock(hi_prio_mutex_);
  return hi_prio_worker_.get();
}

bool VudTestServer::has_session() {
  VudLockGuard lock(state_mutex_);
  return static_cast<bool>(test_session_);
}

uint32_t VudTestServer::stress_test_count() {
  VudLockGuard lock(stress_mutex_);
  return stress_tests_.size();
}

refcount::reffed_ptr<VudTestTransportConsumer> VudTestServer::consumer() { return consumer_; }

VudErr VudTestServer::ProcessReq(VudServerReq* req) {
  if (req->GetReqType() == kVudReqTest) return ProcessTestReq(req);
  return VudServer::ProcessReq(req);
}

// Cancel and stress requests are answered here, the latter as soon as the test is queued. Timing,
// profiling and bandwidth requests are answered later from a worker, unless a timing test is
// refused at the start. The message is decoded again in StartTimingTest and
// RunTransportBandwidthTest, because only the request is passed on.
VudErr VudTestServer::ProcessTestReq(VudServerReq* req) {
  const VudMsgTestReq* msg = nullptr;
  const VudErr err = VudServerReqGetMsg(req, &msg);
  if (err != kErrNone) return SendSimpleResponse(req, err);
  const VudTestInstruction tag = msg->test_instruction_type();
  switch (tag) {
    case VudTestInstruction::VudTestCancelAllTests:
      (void)CancelAllTests();
      return SendSimpleResponse(req, kErrNone);
    case VudTestInstruction::VudTestStartTransportStressTest: {
      const VudErr result = StartTransportStressTest(
          req->transport(), msg->test_instruction_as_VudTestStartTransportStressTest());
      return SendSimpleResponse(req, result);
    }
    case VudTestInstruction::VudTestStartSleepTest:
    case VudTestInstruction::VudTestStartOneShotTimerTest:
    case VudTestInstruction::VudTestStartRecurringTimerTest:
    case VudTestInstruction::VudTestStartWorkSchedulingTest:
      return StartTimingTest(req, tag);
    case VudTestInstruction::VudTestStartProfilingTest:
      return StartProfilingTest(req);
    case VudTestInstruction::VudTestStartTransportBandwidthTest:
      return StartTransportBandwidthTest(req);
    default:
      PW_LOG_ERROR("Unhandled test command: %d", static_cast<int>(tag));
      return SendSimpleResponse(req, kErrNotSupported);
  }
}

// Answers with a status and no data. It also ends the session that `req` opened, if there is one,
// so the error paths of a timing test need no clean-up of the session themselves.
VudErr VudTestServer::SendSimpleResponse(VudServerReq* req, VudErr err) {
  TerminateTestSession(req);
  VudServerResp resp;
  resp.SetRespType(kVudReqTest);
  resp.SetErr(err);
  return SendResp(req, &resp);
}

// Only the session that `req` opened ends: a request refused while another
// test runs must not take that test's session away. The session is named by
// its identifier: a reference taken here could be the last one, and a
// low-noise session must not go on its own worker's thread.
void VudTestServer::TerminateTestSession(VudServerReq* req) {
  IdWork work{0};
  {
    VudLockGuard lock(state_mutex_);
    // Requests are compared by address. For a request refused because another test runs, the
    // addresses differ and the running session stays.
    if (!test_session_ || test_session_->GetSessionServerReq() != req) return;
    work.id = test_session_->id();
  }
  // The lock is already released here. EndSessionWork takes the same one on the server's worker.
  const VudErr err = worker()->Enqueue(&EndSessionWork, &work, sizeof(work));
  if (err != kErrNone)
    PW_LOG_ERROR("Failed to enqueue the end of the test session, err = %d.", err);
}

void VudTestServer::EndSessionWork(void* data) {
  VudTestServer* server = test_server_.get();
  if (server == nullptr) return;
  const uint32_t id = static_cast<IdWork*>(data)->id;
  refcount::reffed_ptr<TestSession> ended;
  {
    VudLockGuard lock(server->state_mutex_);
    // The identifier is checked again because a cancel, and even a new session, can come between
    // the queueing and this call. Then nothing matches and the newer session is kept.
    if (test_session_ && test_session_->id() == id) ended = std::move(test_session_);
  }
  // The session goes here, on the server's worker, outside the lock: a
  // low-noise session waits for its worker to be idle.
}

// Ends everything without waiting for a stress step that is under way. The references are moved
// out under the locks and the timing context and session are dropped outside them. It must not run
// on the borrowed high-priority worker, since dropping a low-noise session waits for that worker.
VudErr VudTestServer::CancelAllTests() {
  PW_LOG_INFO("Canceling all tests.");
  {
    VudLockGuard lock(stress_mutex_);
    // A step that already holds the context sees this flag before its next message; a step still
    // queued finds no context under its identifier.
    for (auto& ctx : stress_tests_) ctx->stop.store(true);
    stress_tests_.clear();
  }
  refcount::reffed_ptr<TimerTestContext> ctx;
  refcount::reffed_ptr<TestSession> session;
  {
    VudLockGuard lock(state_mutex_);
    ctx = std::move(timer_ctx_);
    session = std::move(test_session_);
  }
  // Marked before the session goes: a sleep run on the high-priority worker then stops after its
  // current sleep, which shortens the wait for an idle worker below.
  if (ctx) ctx->dropped.store(true);
  ctx = nullptr;
  // The sender is stopped before the consumer that takes its messages is released.
  if (producer_) producer_->Cancel();
  producer_ = nullptr;
  consumer_ = nullptr;
  session = nullptr;
  (void)CallPlatformSetMips(kMipsRelease);
  return kErrNone;
}

refcount::reffed_ptr<VudTestServer::BorrowedHighPriorityWorker>
VudTestServer::BorrowHighPriorityWorker() {
  VudLockGuard lock(hi_prio_mutex_);
  // Only the first borrower creates the worker. If that fails, the count stays raised and the
  // borrow is made with a null worker; the session then turns out invalid, and ending the borrow
  // lowers the count again.
  if (borrow_count_++ == 0) {
    VudWorkMgrInst* mgr = VudWorkMgr::Instance();
    const VudErr err = mgr != nullptr ? mgr->CreateThreadWorker(kHiPrioWorkerName, kVudHeapLowPower,
                                                                &attrs_, &hi_prio_worker_)
                                      : kErrInvalidState;
    if (err != kErrNone) {
      PW_LOG_ERROR("Failed to create the %s worker, err = %d.", kHiPrioWorkerName, err);
    }
  }
  refcount::reffed_ptr<BorrowedHighPriorityWorker> borrowed(
      new (kVudHeapMain) BorrowedHighPriorityWorker(this, hi_prio_worker_.get()),
      refcount::kAdoptRef);
  if (!borrowed) {
    // Nothing holds the borrow: give it back at once.
    if (--borrow_count_ == 0 && hi_prio_worker_) {
      // Waiting for idle lets work already queued finish before the thread is stopped. This
      // repeats the end of ReturnBorrowedHighPriorityWorker because that method takes
      // hi_prio_mutex_, which is already held here.
      VudWorkerIdleWaiter idle;
      (void)idle.Wait(hi_prio_worker_.get());
      hi_prio_worker_->Stop();
      hi_prio_worker_ = nullptr;
    }
  }
  return borrowed;
}

void VudTestServer::ReturnBorrowedHighPriorityWorker(BorrowedHighPriorityWorker& borrowed) {
  (void)borrowed;
  VudLockGuard lock(hi_prio_mutex_);
  if (borrow_count_ > 0) --borrow_count_;
  // With two borrows the first return only lowers the count from 2 to 1, and the worker is stopped
  // on the second.
  if (borrow_count_ == 0 && hi_prio_worker_) {
    VudWorkerIdleWaiter idle;
    (void)idle.Wait(hi_prio_worker_.get());
    hi_prio_worker_->Stop();
    hi_prio_worker_ = nullptr;
  }
}

// --- Timing tests ---

VudErr VudTestServer::StartTimingTest(VudServerReq* req, VudTestInstruction tag) {
  // Two timing tests at once would disturb each other's measurements, and there is room for one
  // session and one context only.
  if (has_session()) {
    PW_LOG_ERROR("A test session already exists.");
    return SendSimpleResponse(req, kErrAlreadyExists);
  }
  const VudMsgTestReq* msg = nullptr;
  VudErr err = VudServerReqGetMsg(req, &msg);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to decode server request, err = %d", err);
    return SendSimpleResponse(req, err);
  }
  TimingParams params{};
  // The tag and the table are separate fields of the message, so the accessor can give null
  // although the tag matches. The parameters then stay zero for the log lines, and the request is
  // refused after them.
  bool have_table = true;
  switch (tag) {
    case VudTestInstruction::VudTestStartSleepTest: {
      const auto* t = msg->test_instruction_as_VudTestStartSleepTest();
      have_table = t != nullptr;
      if (have_table) params = {t->sleep_time_ns(), t->repetition_count(), t->reduce_noise()};
      PW_LOG_INFO("Starting sleep test w/ parameters:");
      PW_LOG_INFO(" - sleep time: %u ns", static_cast<unsigned>(params.period_ns));
      break;
    }
    case VudTestInstruction::VudTestStartOneShotTimerTest: {
      const auto* t = msg->test_instruction_as_VudTestStartOneShotTimerTest();
      have_table = t != nullptr;
      if (have_table) params = {t->timer_period_ns(), t->repetition_count(), t->reduce_noise()};
      PW_LOG_INFO("Starting one shot timer test w/ parameters:");
      PW_LOG_INFO(" - timer period: %u ns", static_cast<unsigned>(params.period_ns));
      break;
    }
    case VudTestInstruction::VudTestStartRecurringTimerTest: {
      const auto* t = msg->test_instruction_as_VudTestStartRecurringTimerTest();
      have_table = t != nullptr;
      if (have_table) params = {t->timer_period_ns(), t->repetition_count(), t->reduce_noise()};
      PW_LOG_INFO("Starting recurring timer test w/ parameters:");
      PW_LOG_INFO(" - timer period: %u ns", static_cast<unsigned>(params.period_ns));
      break;
    }
    // Only the work scheduling instruction gets here, as ProcessTestReq passes on four tags. It
    // has no period, hence the 0.
    default: {
      const auto* t = msg->test_instruction_as_VudTestStartWorkSchedulingTest();
      have_table = t != nullptr;
      if (have_table) params = {0, t->repetition_count(), t->reduce_noise()};
      PW_LOG_INFO("Starting work scheduling test w/ parameters:");
      break;
    }
  }
  PW_LOG_INFO(" - repetition count: %u times", static_cast<unsigned>(params.repetition_count));
  PW_LOG_INFO(" - reduce noise: %s", params.reduce_noise ? "true" : "false");
  if (!have_table) {
    PW_LOG_ERROR("Test instruction %d carries no parameters.", static_cast<int>(tag));
    return SendSimpleResponse(req, kErrInvalidMsg);
  }
  // Nothing to measure: no percentile to pick, no interval to average.
  if (params.repetition_count == 0) {
    PW_LOG_ERROR("A timing test needs a repetition count of at least 1.");
    return SendSimpleResponse(req, kErrInvalidArg);
  }

  // If the borrow or its worker could not be made, Create returns null and the request ends as
  // unavailable.
  refcount::reffed_ptr<TestSession> session =
      params.reduce_noise ? LowNoiseTestSession::Create(req, BorrowHighPriorityWorker())
                          : DefaultTestSession::Create(req);
  if (!session) {
    PW_LOG_ERROR("Failed to create test session.");
    return SendSimpleResponse(req, kErrUnavailable);
  }
  refcount::reffed_ptr<TimerTestContext> ctx(
      new (kVudHeapMain) TimerTestContext(++next_ctx_id_, req), refcount::kAdoptRef);
  refcount::reffed_ptr<TimerTestContext> previous;
  {
    // The session and the context are stored under one lock because CurrentTimingTest needs both.
    // They must be in place before a Start method runs, which fetches its worker through that
    // lookup.
    VudLockGuard lock(state_mutex_);
    test_session_ = session;
    previous = std::move(timer_ctx_);
    timer_ctx_ = ctx;
  }
  // A run that still works on the replaced context sees the flag and stops early. The reference is
  // dropped outside the lock, since it may be the last one and cancel a timer.
  if (previous) previous->dropped.store(true);
  previous = nullptr;
  // Checked only after the session is stored, so that SendSimpleResponse finds the session under
  // this request and ends it.
  if (!ctx) {
    PW_LOG_ERROR("Failed to create the timer test context.");
    return SendSimpleResponse(req, kErrNoMem);
  }
  ctx->period_ns = params.period_ns;
  ctx->repetition_count = params.repetition_count;

  switch (tag) {
    case VudTestInstruction::VudTestStartSleepTest:
      err = StartSleepTest(req, ctx.get());
      break;
    case VudTestInstruction::VudTestStartOneShotTimerTest:
      err = StartOneShotTimerTest(req, ctx.get());
      break;
    case VudTestInstruction::VudTestStartRecurringTimerTest:
      err = StartRecurringTimerTest(req, ctx.get());
      break;
    default:
      err = StartWorkSchedulingTest(req, ctx.get());
      break;
  }
  // The context goes first, so a callback that was queued after all finds nothing; the response
  // then ends the session.
  if (err != kErrNone) {
    DropTimerTestContext(ctx->id);
    return SendSimpleResponse(req, err);
  }
  return kErrNone;
}

// The gate that each timing callback passes: it succeeds only while test `id` is current and has a
// session and a worker. It hands out references to the context and the worker but not to the
// session, so a callback can never hold the last reference to a session on that session's own
// worker.
bool VudTestServer::CurrentTimingTest(uint32_t id, refcount::reffed_ptr<TimerTestContext>* ctx,
                                      refcount::reffed_ptr<VudWorker>* worker) {
  VudLockGuard lock(state_mutex_);
  if (!timer_ctx_ || timer_ctx_->id != id || !test_session_) return false;
  *ctx = timer_ctx_;
  test_session_->GetSessionWorker(worker);
  return static_cast<bool>(*worker);
}

// Clears the current context only if it still belongs to test `id`, so a late caller cannot remove
// a newer test. The reference is released after the lock.
void VudTestServer::DropTimerTestContext(uint32_t id) {
  refcount::reffed_ptr<TimerTestContext> dropped;
  {
    VudLockGuard lock(state_mutex_);
    if (timer_ctx_ && timer_ctx_->id == id) dropped = std::move(timer_ctx_);
  }
  if (dropped) dropped->dropped.store(true);
}

VudErr VudTestServer::StartSleepTest(VudServerReq* req, TimerTestContext* ctx) {
  (void)req;
  // All samples are allocated before the test starts, so no allocation falls into the measured
  // time.
  VudErr err = ctx->samples.resize(ctx->repetition_count);
  refcount::reffed_ptr<VudWorker> worker;
  if (err == kErrNone) {
    refcount::reffed_ptr<TimerTestContext> current;
    if (!CurrentTimingTest(ctx->id, &current, &worker)) err = kErrUnavailable;
  }
  if (err == kErrNone) {
    const IdWork work{ctx->id};
    err = worker->Enqueue(&RunSleepTestInWorker, &work, sizeof(work));
  }
  if (err != kErrNone) PW_LOG_ERROR("Failed to enqueue sleep test work, err = %d", err);
  return err;
}

// Runs all repetitions in one piece of work and so keeps the session's worker busy throughout. A
// cancel takes effect between two sleeps.
void VudTestServer::RunSleepTestInWorker(void* data) {
  const uint32_t id = static_cast<IdWork*>(data)->id;
  VudTestServer* server = test_server_.get();
  refcount::reffed_ptr<TimerTestContext> ctx;
  refcount::reffed_ptr<VudWorker> worker;
  if (server == nullptr || !server->CurrentTimingTest(id, &ctx, &worker)) return;
  for (uint32_t i = 0; i < ctx->repetition_count; ++i) {
    if (ctx->dropped.load()) return;
    const uint64_t t0 = VudGetCurrentTimeNs();
    VudSleepNs(ctx->period_ns);
    const uint64_t t1 = VudGetCurrentTimeNs();
    // Keeps only the time slept beyond the request: for a sleep of 1000000 ns that took 1000350 ns
    // the sample is 350.
    ctx->samples[i] = t1 - t0 - ctx->period_ns;
  }
  // The test may have been cancelled during its last sleep. This second lookup keeps a cancelled
  // run from sending a result.
  refcount::reffed_ptr<TimerTestContext> still;
  if (!server->CurrentTimingTest(id, &still, &worker)) return;
  server->ReportLatency(ctx.get(), VudTestResult::VudTestSleepResult);
}

VudErr VudTestServer::StartOneShotTimerTest(VudServerReq* req, TimerTestContext* ctx) {
  (void)req;
  VudErr err = ctx->samples.resize(ctx->repetition_count);
  refcount::reffed_ptr<VudWorker> worker;
  if (err == kErrNone) {
    refcount::reffed_ptr<TimerTestContext> current;
    if (!CurrentTimingTest(ctx->id, &current, &worker)) err = kErrUnavailable;
  }
  if (err == kErrNone) {
    // The start time and the index are set before the timer is armed, because the callback runs on
    // another worker and reads both as soon as it fires.
    ctx->samples[0] = VudGetCurrentTimeNs();
    ctx->counter = 0;
    err = VudTimer::AddTimer(ctx->period_ns, VudTimer::kOneShot, worker.get(),
                             &RunOneShotTimerTestInWorker, IdToCtx(ctx->id), &ctx->timer,
                             kVudHeapMain);
  }
  if (err != kErrNone) PW_LOG_ERROR("Failed to create one-shot timer, err = %d", err);
  return err;
}

// Each firing closes one repetition and arms the timer for the next, so the time spent between the
// two is not part of any sample.
void VudTestServer::RunOneShotTimerTestInWorker(void* arg) {
  const uint32_t id = CtxToId(arg);
  VudTestServer* server = test_server_.get();
  refcount::reffed_ptr<TimerTestContext> ctx;
  refcount::reffed_ptr<VudWorker> worker;
  if (server == nullptr || !server->CurrentTimingTest(id, &ctx, &worker)) return;
  const uint64_t now = VudGetCurrentTimeNs();
  const uint32_t n = ctx->repetition_count;
  if (ctx->counter < n) {
    // The slot still holds the start time. Armed at 5000 with a period of 2000000 and fired at
    // 2005700, the sample becomes 700.
    ctx->samples[ctx->counter] = now - ctx->samples[ctx->counter] - ctx->period_ns;
  }
  ctx->counter += 1;
  if (ctx->counter < n) {
    ctx->samples[ctx->counter] = VudGetCurrentTimeNs();
    const VudErr err =
        VudTimer::AddTimer(ctx->period_ns, VudTimer::kOneShot, worker.get(),
                           &RunOneShotTimerTestInWorker, IdToCtx(id), &ctx->timer, kVudHeapMain);
    if (err != kErrNone) {
      PW_LOG_ERROR("Failed to create one-shot timer, err = %d", err);
      (void)server->SendSimpleResponse(ctx->req.get(), err);
      // The response above has queued the end of the session. Dropping the context as well keeps
      // timer_ctx_ from pointing at a test that no longer runs.
      server->DropTimerTestContext(id);
    }
    return;
  }
  server->ReportLatency(ctx.get(), VudTestResult::VudTestOneShotTimerResult);
  server->DropTimerTestContext(id);
}

VudErr VudTestServer::StartRecurringTimerTest(VudServerReq* req, TimerTestContext* ctx) {
  (void)req;
  // n repetitions take n + 1 time stamps; beyond 32 bits there is no room.
  VudErr err = ctx->repetition_count == UINT32_MAX ? kErrNoMem
                                                   : ctx->stamps.resize(ctx->repetition_count + 1);
  refcount::reffed_ptr<VudWorker> worker;
  if (err == kErrNone) {
    refcount::reffed_ptr<TimerTestContext> current;
    if (!CurrentTimingTest(ctx->id, &current, &worker)) err = kErrUnavailable;
  }
  if (err == kErrNone) {
    // Reset before the timer is armed, as the first firing already uses it as an index.
    ctx->counter = 0;
    err = VudTimer::AddTimer(ctx->period_ns, VudTimer::kPeriodic, worker.get(),
                             &RunRecurringTimerTestInWorker, IdToCtx(ctx->id), &ctx->timer,
                             kVudHeapMain);
  }
  if (err != kErrNone) PW_LOG_ERROR("Failed to create recurring timer, err = %d", err);
  return err;
}

// Collects one time stamp per firing and calculates nothing until the last. The first interval
// starts at the first firing, so the delay of arming the timer is not counted. Three repetitions
// take four firings.
void VudTestServer::RunRecurringTimerTestInWorker(void* arg) {
  const uint32_t id = CtxToId(arg);
  VudTestServer* server = test_server_.get();
  refcount::reffed_ptr<TimerTestContext> ctx;
  refcount::reffed_ptr<VudWorker> worker;
  if (server == nullptr || !server->CurrentTimingTest(id, &ctx, &worker)) return;
  const uint32_t stamps = ctx->repetition_count + 1;
  // A firing that was already queued when the timer was cancelled must not write past the end of
  // the stamps.
  if (ctx->counter >= stamps) return;
  ctx->stamps[ctx->counter] = VudGetCurrentTimeNs();
  ctx->counter += 1;
  if (ctx->counter < stamps) return;
  if (ctx->timer) ctx->timer->Cancel();
  server->ReportRecurringTimerTestJitter(ctx.get());
  server->DropTimerTestContext(id);
}

VudErr VudTestServer::StartWorkSchedulingTest(VudServerReq* req, TimerTestContext* ctx) {
  (void)req;
  VudErr err = ctx->samples.resize(ctx->repetition_count);
  refcount::reffed_ptr<VudWorker> worker;
  if (err == kErrNone) {
    refcount::reffed_ptr<TimerTestContext> current;
    if (!CurrentTimingTest(ctx->id, &current, &worker)) err = kErrUnavailable;
  }
  if (err == kErrNone) {
    // Set before the work is queued, since the worker may run it at once. The measured time
    // therefore includes the Enqueue call itself.
    ctx->samples[0] = VudGetCurrentTimeNs();
    ctx->counter = 0;
    const IdWork work{ctx->id};
    err = worker->Enqueue(&RunWorkSchedulingTestInWorker, &work, sizeof(work));
  }
  if (err != kErrNone) PW_LOG_ERROR("Failed to schedule work, err = %d", err);
  return err;
}

// Each run records how long it waited and queues the next one, so there is never more than one
// outstanding piece of work for a test.
void VudTestServer::RunWorkSchedulingTestInWorker(void* data) {
  const uint32_t id = static_cast<IdWork*>(data)->id;
  VudTestServer* server = test_server_.get();
  refcount::reffed_ptr<TimerTestContext> ctx;
  refcount::reffed_ptr<VudWorker> worker;
  if (server == nullptr || !server->CurrentTimingTest(id, &ctx, &worker)) return;
  const uint64_t now = VudGetCurrentTimeNs();
  const uint32_t n = ctx->repetition_count;
  // Turns the stored queueing time into a latency: queued at 400 and started at 950 gives 550.
  // There is no period to subtract, unlike in the one-shot test.
  if (ctx->counter < n) ctx->samples[ctx->counter] = now - ctx->samples[ctx->counter];
  ctx->counter += 1;
  if (ctx->counter < n) {
    ctx->samples[ctx->counter] = VudGetCurrentTimeNs();
    const IdWork work{id};
    const VudErr err = worker->Enqueue(&RunWorkSchedulingTestInWorker, &work, sizeof(work));
    if (err != kErrNone) {
      PW_LOG_ERROR("Failed to schedule work, err = %d", err);
      (void)server->SendSimpleResponse(ctx->req.get(), err);
      server->DropTimerTestContext(id);
    }
    return;
  }
  server->ReportLatency(ctx.get(), VudTestResult::VudTestWorkSchedulingResult);
  server->DropTimerTestContext(id);
}

// Sends the percentiles as the answer to the request that started the test, then ends its session.
// A failed send is only logged, and the session ends all the same.
void VudTestServer::ReportLatency(TimerTestContext* ctx, VudTestResult tag) {
  uint32_t percentiles[6];
  // This sorts the samples themselves, so it must come after the last repetition. There is at
  // least one, because StartTimingTest refuses a count of 0.
  test::VudLatencyPercentiles(ctx->samples.data(), ctx->samples.size(), percentiles);
  VudTestResp resp;
  if (tag == VudTestResult::VudTestSleepResult) {
    resp.FillVudTestSleepResultResp(percentiles);
  } else if (tag == VudTestResult::VudTestOneShotTimerResult) {
    resp.FillVudTestOneShotTimerResultResp(percentiles);
  } else {
    resp.FillVudTestWorkSchedulingResultResp(percentiles);
  }
  const VudErr err = SendResp(ctx->req.get(), &resp);
  if (err != kErrNone) PW_LOG_ERROR("Failed to send the test result, err = %d.", err);
  // This runs on the session's own worker, so the session is only queued to end on the server's
  // worker and not released here.
  TerminateTestSession(ctx->req.get());
}

void VudTestServer::ReportRecurringTimerTestJitter(TimerTestContext* ctx) {
  float deviation = 0;
  float stddev = 0;
  // The number of intervals is passed, which is one less than the number of stamps.
  test::VudIntervalJitter(ctx->stamps.data(), ctx->repetition_count, ctx->period_ns, &deviation,
                          &stddev);
  VudTestResp resp;
  resp.FillVudTestRecurringTimerResultResp(deviation, stddev);
  const VudErr err = SendResp(ctx->req.get(), &resp);
  if (err != kErrNone) PW_LOG_ERROR("Failed to send the test result, err = %d.", err);
  TerminateTestSession(ctx->req.get());
}

// --- Profiling ---

VudErr VudTestServer::StartProfilingTest(VudServerReq* req) {
  // The work carries references to the server and the request rather than an identifier, because a
  // profiling test has no entry that could be looked up.
  const ServerReqWorkData data(this, req);
  return worker()->Enqueue(&RunProfilingTestInWorker, &data, sizeof(data));
}

void VudTestServer::RunProfilingTestInWorker(void* data) {
  auto* work = static_cast<ServerReqWorkData*>(data);
  VudTestServer* server = work->server.get();
  VudServerReq* req = work->req.get();
  PW_LOG_INFO("Starting profiling test");
  VudErr err = CallPlatformSetMips(kMipsMax);
  // Unlike the low-noise session, profiling does not run without the maximum MIPS. There is
  // nothing to release on this path.
  if (err != kErrNone) {
    PW_LOG_ERROR("Profiling test set MIPS to max failed.");
    (void)server->SendSimpleResponse(req, err);
    return;
  }
  VudVector<test::VudProfilingResult> results;
  err = test::RunProfilingTest(&results);
  if (err != kErrNone) {
    PW_LOG_ERROR("Profiling test failed, err = %d.", err);
    (void)CallPlatformSetMips(kMipsRelease);
    (void)server->SendSimpleResponse(req, err);
    return;
  }
  VudTestResp resp;
  resp.FillVudTestProfilingResultResp(results);
  // Released before the response is sent. If that fails, the response still carries the measured
  // data but reports the error.
  err = CallPlatformSetMips(kMipsRelease);
  if (err != kErrNone) {
    PW_LOG_ERROR("Profiling test set MIPS to 0 failed.");
    resp.SetErr(err);
  }
  err = server->SendResp(req, &resp);
  // When the full response cannot be sent, a short one with the error is tried so that the peer
  // may still get an answer.
  if (err != kErrNone) (void)server->SendSimpleResponse(req, err);
}

// --- Transport stress test ---

VudErr VudTestServer::StartTransportStressTest(VudTransport* transport,
                                               const VudTestStartTransportStressTest* table) {
  if (table == nullptr) {
    PW_LOG_ERROR("Transport stress test request carries no parameters.");
    return kErrInvalidMsg;
  }
  PW_LOG_INFO("Starting transport stress test w/ parameters:");
  PW_LOG_INFO(" - duration: %u ms", static_cast<unsigned>(table->duration_ms()));
  PW_LOG_INFO(" - packet size: %u byte", static_cast<unsigned>(table->packet_size_byte()));
  PW_LOG_INFO(" - interval: %u ms", static_cast<unsigned>(table->interval_ms()));
  // A request made inside the firmware has no transport to send on.
  if (transport == nullptr) {
    PW_LOG_ERROR("Transport stress test needs a request from a transport.");
    return kErrUnavailable;
  }
  const uint32_t id = AddTransportStressTestContext(transport, table);
  if (id == 0) return kErrNoMem;
  const IdWork work{id};
  const VudErr err = worker()->Enqueue(&RunTransportStressTestInWorker, &work, sizeof(work));
  // Without queued work no step would ever run to remove the entry, so it is removed here.
  if (err != kErrNone) RemoveTransportStressTestContext(id);
  return err;
}

uint32_t VudTestServer::AddTransportStressTestContext(
    VudTransport* transport, const VudTestStartTransportStressTest* table) {
  auto ctx = VudSharedPtr<TransportStressTestContext>::make(kVudHeapMain, transport, table);
  if (!ctx) return 0;
  VudLockGuard lock(stress_mutex_);
  // If the list cannot grow, the local reference is the only one, and the context is freed on
  // return.
  if (stress_tests_.push_back(ctx) != kErrNone) return 0;
  return ctx->id;
}

VudSharedPtr<VudTestServer::TransportStressTestContext>
VudTestServer::FindTransportStressTestContext(uint32_t id) {
  VudLockGuard lock(stress_mutex_);
  for (auto& ctx : stress_tests_) {
    // Returns a further reference, so the context outlives its removal from the list while the
    // caller uses it.
    if (ctx->id == id) return ctx;
  }
  return VudSharedPtr<TransportStressTestContext>();
}

void VudTestServer::RemoveTransportStressTestContext(uint32_t id) {
  // Declared before the lock so that it is destroyed after the unlock: the last reference cancels
  // a timer and frees the payload, which should not happen under stress_mutex_.
  VudSharedPtr<TransportStressTestContext> removed;
  VudLockGuard lock(stress_mutex_);
  for (uint32_t i = 0; i < stress_tests_.size(); ++i) {
    if (stress_tests_[i]->id == id) {
      removed = stress_tests_[i];
      (void)stress_tests_.erase(i);
      return;
    }
  }
}

void VudTestServer::RunTransportStressTestInWorker(void* data) {
  if (VudTestServer* server = test_server_.get(); server != nullptr) {
    server->RunTransportStressStep(static_cast<IdWork*>(data)->id);
  }
}

// Runs on the server's worker, the one given to AddTimer, so a step started by a timer and one
// started by queued work do not overlap.
void VudTestServer::StressTimerCallback(void* ctx) {
  if (VudTestServer* server = test_server_.get(); server != nullptr) {
    server->RunTransportStressStep(CtxToId(ctx));
  }
}

// One step of the send loop. The loop gives the server's worker back
// between messages, so that requests (a cancel among them) are served
// while it runs: a message not yet due is waited for with a timer, and
// with no interval the next step is queued behind whatever else waits.
void VudTestServer::RunTransportStressStep(uint32_t id) {
  VudSharedPtr<TransportStressTestContext> ctx = FindTransportStressTestContext(id);
  if (!ctx) return;
  if (!ctx->started) {
    // The schedule starts with the first step, not with the request, so time spent in the queue
    // does not make the first message late.
    ctx->next_ns = VudGetCurrentTimeNs();
    // One byte is allocated for an empty packet, because an allocation of size 0 could return null
    // and be taken for a failure.
    ctx->payload =
        static_cast<uint8_t*>(VudAlloc(kVudHeapMain, ctx->packet_size > 0 ? ctx->packet_size : 1));
    if (ctx->payload == nullptr) {
      PW_LOG_ERROR("Failed to allocate buffer of size %u to build test message.",
                   static_cast<unsigned>(ctx->packet_size));
      RemoveTransportStressTestContext(id);
      return;
    }
    VudFillIncrementalPattern(ctx->payload, ctx->packet_size);
    PW_LOG_DEBUG("TransportStressTest worker: starting test at %llu.",
                 static_cast<unsigned long long>(VudGetCurrentTimeNs()));
    PW_LOG_DEBUG("TransportStressTest worker: scheduled stop time is %llu.",
                 static_cast<unsigned long long>(ctx->stop_time_ns));
    ctx->started = true;
  }
  for (;;) {
    // Checked before each message. With a duration of 20 ms and an interval of 5 ms, messages are
    // due at 0, 5, 10 and 15 ms after the first step; the next would be due at 20 ms, which is
    // past the stop time, so the test ends straight after the fourth.
    if (ctx->stop.load() || ctx->next_ns >= ctx->stop_time_ns) {
      PW_LOG_DEBUG("TransportStressTest worker: stopping at %llu",
                   static_cast<unsigned long long>(VudGetCurrentTimeNs()));
      RemoveTransportStressTestContext(id);
      return;
    }
    const uint64_t now = VudGetCurrentTimeNs();
    // Only a message that is not due yet gives the worker back here. If the loop has fallen
    // behind, it goes on at once and sends the overdue messages one after another.
    if (now < ctx->next_ns) {
      const VudErr err =
          VudTimer::AddTimer(ctx->next_ns - now, VudTimer::kOneShot, worker(), &StressTimerCallback,
                             IdToCtx(id), &ctx->timer, kVudHeapMain);
      if (err != kErrNone) {
        PW_LOG_ERROR("Failed to arm the transport stress test timer, err = %d.", err);
        RemoveTransportStressTestContext(id);
      }
      return;
    }
    // Advances from the planned time and not from `now`, so a late step does not shift the
    // messages after it.
    ctx->next_ns += uint64_t{ctx->interval_ms} * 1000000u;
    uint64_t android_ns = 0;
    const VudErr time_err = VudTimeMgr::GetAndroidTimeNs(&android_ns);
    if (time_err != kErrNone) {
      PW_LOG_ERROR("VudTimeMgr::GetAndroidTimeNs() failed with %d.", time_err);
    } else {
      // Counted only when a time stamp was obtained, so a failed clock read skips a message
      // without leaving a gap in the sequence numbers. The first message has number 1. A failed
      // send does use up its number.
      ++ctx->counter;
      const VudErr err = VudSendTestMsg(ctx->transport.get(), android_ns, ctx->counter,
                                        ctx->payload, ctx->packet_size);
      if (err != kErrNone) PW_LOG_ERROR("transport_server->SendMsg() failed with %d.", err);
    }
    if (ctx->interval_ms == 0) {
      const IdWork work{id};
      const VudErr err = worker()->Enqueue(&RunTransportStressTestInWorker, &work, sizeof(work));
      if (err != kErrNone) {
        PW_LOG_ERROR("Failed to queue the transport stress test, err = %d.", err);
        RemoveTransportStressTestContext(id);
      }
      return;
    }
  }
}

// --- Transport bandwidth test ---

VudErr VudTestServer::StartTransportBandwidthTest(VudServerReq* req) {
  const ServerReqWorkData data(this, req);
  return worker()->Enqueue(&RunTransportBandwidthTestInWorker, &data, sizeof(data));
}

void VudTestServer::RunTransportBandwidthTestInWorker(void* data) {
  auto* work = static_cast<ServerReqWorkData*>(data);
  work->server->RunTransportBandwidthTest(work->req.get());
}

// Serves one of four roles chosen by the transport type. consumer_ and producer_ outlive the
// request, so a peer sets up a run with one request and fetches the figures with a later one of
// type 4.
void VudTestServer::RunTransportBandwidthTest(VudServerReq* req) {
  const VudMsgTestReq* msg = nullptr;
  VudErr err = VudServerReqGetMsg(req, &msg);
  if (err != kErrNone) {
    (void)SendSimpleResponse(req, err);
    return;
  }
  const auto* table = msg->test_instruction_as_VudTestStartTransportBandwidthTest();
  if (table == nullptr) {
    PW_LOG_ERROR("Transport bandwidth test request carries no parameters.");
    (void)SendSimpleResponse(req, kErrInvalidMsg);
    return;
  }
  const uint32_t repetitions = table->repetition_count();
  const uint32_t packet_size = table->packet_size_byte();
  const uint32_t type = table->transport_type();
  PW_LOG_INFO("Starting transport bandwidth test w/ parameters:");
  PW_LOG_INFO(" - repetition count: %u times", static_cast<unsigned>(repetitions));
  PW_LOG_INFO(" - packet size: %u byte", static_cast<unsigned>(packet_size));
  PW_LOG_INFO(" - transport type: %d", static_cast<int>(type));
  (void)CallPlatformSetMips(kMipsMax);

  const auto make_consumer = [&]() -> VudErr {
    const VudErr e = VudTestTransportConsumer::Create(&consumer_, repetitions, packet_size);
    if (e != kErrNone) {
      PW_LOG_ERROR("Failed to create transport test consumer with error %d.", e);
      return e;
    }
    if (!consumer_) {
      PW_LOG_ERROR("Failed to create transport test consumer with a null pointer");
      return kErrNoMem;
    }
    return kErrNone;
  };
  const auto make_producer = [&](VudTransport* transport) -> VudErr {
    // A producer from an earlier run is stopped first, so that its messages do not mix with those
    // of the new one.
    if (producer_) producer_->Cancel();
    const VudErr e = VudTestTransportProducer::Create(
        refcount::reffed_ptr<VudWorker>(worker(), refcount::kAddRef), &producer_,
        refcount::reffed_ptr<VudTransport>(transport, refcount::kAddRef), repetitions, packet_size);
    if (e != kErrNone) {
      PW_LOG_ERROR("Failed to create transport test producer with error %d.", e);
      return e;
    }
    if (!producer_) {
      PW_LOG_ERROR("Failed to create transport test producer with a null pointer");
      return kErrNoMem;
    }
    return kErrNone;
  };

  switch (type) {
    // The peer sends the messages in this role, so the answer tells it that the consumer is ready.
    case 1:
      (void)SendSimpleResponse(req, make_consumer());
      return;
    case 2: {
      // A request made inside the firmware has no host to send to.
      err = req->transport() != nullptr ? make_producer(req->transport()) : kErrUnavailable;
      (void)SendSimpleResponse(req, err);
      // Started only after the response has been handed over, so the peer can learn the outcome of
      // its request before the test messages begin.
      if (err == kErrNone) (void)producer_->Start();
      return;
    }
    case 3: {
      refcount::reffed_ptr<VudLoopbackTransportClient> client;
      err = VudLoopbackTransportClient::Create(&client, kVudHeapMain);
      if (err != kErrNone) {
        PW_LOG_ERROR("Failed to create VUD transport client with error %d.", err);
        (void)SendSimpleResponse(req, err);
        return;
      }
      err = client->Connect();
      if (err != kErrNone) {
        PW_LOG_ERROR("Failed to connect to VUD with error %d.", err);
        (void)SendSimpleResponse(req, err);
        return;
      }
      err = make_consumer();
      // The consumer is made first, so that it exists before any message is sent. The producer
      // takes its own reference to the client, which therefore outlives this function.
      if (err == kErrNone) err = make_producer(client.get());
      (void)SendSimpleResponse(req, err);
      if (err == kErrNone) (void)producer_->Start();
      return;
    }
    case 4: {
      if (!consumer_) {
        PW_LOG_ERROR("Transport test consumer is not exist.");
        (void)SendSimpleResponse(req, kErrInvalidState);
        return;
      }
      VudTestTransportConsumer::Result result;
      // Blocks the server's worker until the consumer has its result or the wait fails. Work
      // queued on that worker, such as a stress step, waits meanwhile.
      err = consumer_->WaitForResult(result);
      if (err != kErrNone) {
        PW_LOG_ERROR("VUD transport test consumer wait for finished timed out.");
        (void)SendSimpleResponse(req, err);
        return;
      }
      VudTestResp resp;
      resp.FillVudTestTransportBandwidthResultResp(
          result.transport_time_ns, result.seqnum_reordered, result.seqnum_duplicate,
          result.seqnum_gap, result.timestamp_decrement, result.buffer_size_mismatch,
          result.buffer_corruption);
      err = SendResp(req, &resp);
      if (err != kErrNone) PW_LOG_ERROR("Failed to send the bandwidth result, err = %d.", err);
      // The result is handed out once: a second request of type 4 gets kErrInvalidState. After a
      // failed wait the consumer is kept, so the result can be asked for again.
      consumer_ = nullptr;
      return;
    }
    default:
      PW_LOG_ERROR("Get Unknown request for transport badnwidth test");
      (void)SendSimpleResponse(req, kErrNotFound);
      return;
  }
}

}  // namespace vud
