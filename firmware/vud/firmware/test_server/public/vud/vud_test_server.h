#pragma once

// The test server "Test Services" (request type 26): measures on the device
// how late sleeps, one-shot timers and queued work items come back, how
// regular a periodic timer is, how long basic operations take, and how fast
// and cleanly test messages cross a transport. Each request carries one
// instruction; a timing test runs in a session (one at a time) on the
// default worker or, in low-noise mode, on the borrowed "VudTestHiPrio"
// worker, and answers when it ends.

#include <atomic>
#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_msg.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_server.h"
#include "vud/vud_shared_ptr.h"
#include "vud/vud_test_transport.h"
#include "vud/vud_thread.h"
#include "vud/vud_time.h"
#include "vud/vud_vector.h"
#include "vud/vud_work.h"

namespace vud {

// bb a0 87 e8 c9 43 6d 21 5c 6c bc 94 47 39 6f 59 in storage order.
inline constexpr VudUuid kVudTestServerUuid = {
    {0xe887a0bbu, 0x216d43c9u, 0x94bc6c5cu, 0x596f3947u}};

// Asks for a processor performance level: 0xFFFFFFFF the highest, 0
// releases the request. This platform has no such control: kErrNotSupported.
VudErr PlatformSetMips(uint32_t mips);

namespace test {
struct VudProfilingResult;

// The six reported percentiles (50, 90, 95, 98, 99, 100) of `n` latency
// samples: sorts them ascending and takes sample floor(p (n - 1) / 100)
// for each, keeping its low 32 bits. `n` is at least 1.
void VudLatencyPercentiles(uint64_t* samples, uint32_t n, uint32_t out[6]);

// The jitter of n intervals between n + 1 time stamps, in single
// precision: deviation = mean - period, stddev = the population standard
// deviation. `n` is at least 1.
void VudIntervalJitter(const uint64_t* stamps, uint32_t n, uint32_t period_ns, float* deviation,
                       float* stddev);
}  // namespace test

// A test server response under construction: the result table inside a
// VudMsgTestResp, set as the response's data.
class VudTestResp : public VudServerResp {
 public:
  VudTestResp() : fbb_(kVudFbbInitialSize) {}

  void FillVudTestSleepResultResp(const uint32_t percentiles[6]);
  void FillVudTestOneShotTimerResultResp(const uint32_t percentiles[6]);
  void FillVudTestWorkSchedulingResultResp(const uint32_t percentiles[6]);
  void FillVudTestRecurringTimerResultResp(float deviation, float stddev);
  void FillVudTestProfilingResultResp(const VudVector<test::VudProfilingResult>& results);
  void FillVudTestTransportBandwidthResultResp(uint64_t transport_time_ns, uint32_t reordered,
                                               uint32_t duplicate, uint32_t gap,
                                               uint32_t timestamp_decrement, uint32_t size_mismatch,
                                               uint32_t corruption);

 private:
  flatbuffers::Offset<VudTestLatencyDistribution> Latency(const uint32_t percentiles[6]);
  void Finish(VudTestResult tag, flatbuffers::Offset<void> result);

  VudFlatBufferBuilder fbb_;
};

class VudTestServer : public VudServer {
 public:
  // Creates and registers the server; `attrs` are kept for the
  // high-priority worker.
  static VudErr Start(VudThreadAttributes& attrs);
  static void Stop();
  // The running server (null before Start and after Stop).
  static VudTestServer* Instance() { return test_server_.get(); }

  // Replaces PlatformSetMips for tests (null restores it).
  using SetMipsFn = VudErr (*)(uint32_t mips);
  static void SetPlatformSetMipsForTest(SetMipsFn fn);

  ~VudTestServer() override;
  void Deinit() override;

  VudErr ProcessReq(VudServerReq* req) override;
  VudErr CancelAllTests();

  // For tests: the high-priority worker while it is borrowed, whether a
  // session is open, the running stress tests and the bandwidth consumer.
  VudThreadWorker* high_priority_worker();
  bool has_session();
  uint32_t stress_test_count();
  refcount::reffed_ptr<VudTestTransportConsumer> consumer();

 private:
  class TestSession;
  class DefaultTestSession;
  class LowNoiseTestSession;
  class BorrowedHighPriorityWorker;
  class TimerTestContext;
  class TransportStressTestContext;
  class ServerReqWorkData;
  friend class VudTestTransportProducer;

  explicit VudTestServer(const VudThreadAttributes& attrs);

  VudErr ProcessTestReq(VudServerReq* req);
  // Answers `req` with no data; ends the session when `req` opened it.
  VudErr SendSimpleResponse(VudServerReq* req, VudErr err);
  void TerminateTestSession(VudServerReq* req);
  static void EndSessionWork(void* data);
  static VudErr CallPlatformSetMips(uint32_t mips);

  refcount::reffed_ptr<BorrowedHighPriorityWorker> BorrowHighPriorityWorker();
  void ReturnBorrowedHighPriorityWorker(BorrowedHighPriorityWorker& borrowed);

  // Timing tests.
  struct TimingParams {
    uint32_t period_ns;
    uint32_t repetition_count;
    bool reduce_noise;
  };
  VudErr StartTimingTest(VudServerReq* req, VudTestInstruction tag);
  VudErr StartSleepTest(VudServerReq* req, TimerTestContext* ctx);
  VudErr StartOneShotTimerTest(VudServerReq* req, TimerTestContext* ctx);
  VudErr StartRecurringTimerTest(VudServerReq* req, TimerTestContext* ctx);
  VudErr StartWorkSchedulingTest(VudServerReq* req, TimerTestContext* ctx);
  static void RunSleepTestInWorker(void* data);
  static void RunOneShotTimerTestInWorker(void* ctx);
  static void RunRecurringTimerTestInWorker(void* ctx);
  static void RunWorkSchedulingTestInWorker(void* data);
  void ReportLatency(TimerTestContext* ctx, VudTestResult tag);
  void ReportRecurringTimerTestJitter(TimerTestContext* ctx);
  // The context of generation `id` and its session's worker, when both
  // are still current.
  bool CurrentTimingTest(uint32_t id, refcount::reffed_ptr<TimerTestContext>* ctx,
                         refcount::reffed_ptr<VudWorker>* worker);
  void DropTimerTestContext(uint32_t id);

  // Profiling.
  VudErr StartProfilingTest(VudServerReq* req);
  static void RunProfilingTestInWorker(void* data);

  // Transport stress and bandwidth tests.
  VudErr StartTransportStressTest(VudTransport* transport,
                                  const VudTestStartTransportStressTest* table);
  uint32_t AddTransportStressTestContext(VudTransport* transport,
                                         const VudTestStartTransportStressTest* table);
  VudSharedPtr<TransportStressTestContext> FindTransportStressTestContext(uint32_t id);
  void RemoveTransportStressTestContext(uint32_t id);
  static void RunTransportStressTestInWorker(void* data);
  static void StressTimerCallback(void* ctx);
  void RunTransportStressStep(uint32_t id);
  VudErr StartTransportBandwidthTest(VudServerReq* req);
  static void RunTransportBandwidthTestInWorker(void* data);
  void RunTransportBandwidthTest(VudServerReq* req);

  static refcount::reffed_ptr<VudTestServer> test_server_;
  static refcount::reffed_ptr<TestSession> test_session_;

  VudThreadAttributes attrs_;
  VudMutex hi_prio_mutex_;
  uint32_t borrow_count_ = 0;
  refcount::reffed_ptr<VudThreadWorker> hi_prio_worker_;

  VudMutex stress_mutex_;
  VudVector<VudSharedPtr<TransportStressTestContext>> stress_tests_;

  // Guards the session and the timing test context, which the server's
  // worker replaces while a low-noise run reads them on its own thread.
  VudMutex state_mutex_;
  refcount::reffed_ptr<TimerTestContext> timer_ctx_;
  uint32_t next_ctx_id_ = 0;

  refcount::reffed_ptr<VudTestTransportConsumer> consumer_;
  refcount::reffed_ptr<VudTestTransportProducer> producer_;
};

}  // namespace vud
