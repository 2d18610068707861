/*
 * Checks the usage reports and the worker-side delivery of inference results. Atoms pass from the
 * logger through a real stats service into a recording sender, which keeps their bytes for the
 * tests to decode. Time moves only when a test advances it, so durations can be compared exactly.
 * Inferences are completed by hand through a fake that holds on to the callback.
 */
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "vek/mf_services/stats/stats_service.h"
#include "vek/sensors/sensor_usage_logger.h"
#include "vek/sensors/vud_inference.h"
#include "vud/testing/vud_test_env.h"

namespace vek::sensors {
namespace {

class RecordingSender : public mf_services::ap::BufferedApSenderInterface {
 public:
  void DoRequestFlush() override {}
  // One call makes one atom: the records are joined in order and their bytes copied, as a Record
  // only points at its data.
  void DoEnqueue(std::initializer_list<Record> records) override {
    std::vector<uint8_t> bytes;
    for (const Record& r : records) {
      const auto* p = static_cast<const uint8_t*>(r.data);
      bytes.insert(bytes.end(), p, p + r.size);
    }
    atoms.push_back(bytes);
  }
  // The i32 fields of an atom made only of them.
  static std::vector<int32_t> Ints(const std::vector<uint8_t>& atom, uint32_t* id) {
    // An atom is a 4-byte id, a count byte n, n bytes that are skipped here, then n 4-byte values.
    // With 7 fields the values start at offset 12 and the atom has 40 bytes. That offset need not
    // be aligned for other counts, hence memcpy.
    std::memcpy(id, atom.data(), 4);
    const size_t n = atom[4];
    std::vector<int32_t> out(n);
    std::memcpy(out.data(), atom.data() + 5 + n, 4 * n);
    return out;
  }
  std::vector<std::vector<uint8_t>> atoms;
};

class UsageTest : public vud::testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    mf_services::stats::SetAtomOutlet(&stats_);
    worker_ = NewWorker("sensor");
  }
  void TearDown() override {
    // The outlet is set outside the fixture, so it is cleared before stats_ is destroyed.
    mf_services::stats::SetAtomOutlet(nullptr);
    worker_ = nullptr;
    VudTestEnv::TearDown();
  }
  std::vector<int32_t> LastAtom() {
    uint32_t id = 0;
    EXPECT_FALSE(sender_.atoms.empty());
    // EXPECT_FALSE does not return, so this keeps back() from being called on an empty vector.
    if (sender_.atoms.empty()) return {};
    std::vector<int32_t> fields = RecordingSender::Ints(sender_.atoms.back(), &id);
    EXPECT_EQ(id, 100107u);
    return fields;
  }

  RecordingSender sender_;
  mf_services::stats::StatsService stats_{sender_, {}};
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
};

TEST_F(UsageTest, WindowCountsEnablesTimeAndSamples) {
  telemetry::SensorUsageLogger logger(4, 0);
  EXPECT_EQ(logger.Init(), vud::kErrUnknown);  // no worker yet
  logger.set_worker(worker_);
  ASSERT_EQ(logger.Init(), vud::kErrNone);
  logger.LogSensorEnable();
  AdvanceMs(1000);
  logger.LogSample();
  logger.LogSensorDisable();
  AdvanceMs(1000);
  logger.LogSensorEnable();
  AdvanceMs(500);
  logger.PushAtom();
  // The window is 1000 + 1000 + 500 = 2500 ms and the sensor was on for 1000 + 500 = 1500 ms, with
  // two enables and one sample.
  EXPECT_EQ(LastAtom(), (std::vector<int32_t>{4, 0, 0, 2500, 1500, 2, 1}));
  // Enabled all through the next window: no enables, the whole window on.
  AdvanceMs(2000);
  logger.PushAtom();
  EXPECT_EQ(LastAtom(), (std::vector<int32_t>{4, 0, 0, 2000, 2000, 0, 0}));
  // A second enable without a disable is counted but measured from the first.
  logger.LogSensorDisable();
  AdvanceMs(1000);
  logger.LogSensorEnable();
  AdvanceMs(1000);
  logger.LogSensorEnable();
  AdvanceMs(1000);
  logger.PushAtom();
  // The disable came right at the window's start and adds 0 ms. The sensor was then off for 1000
  // ms and on for 2000 ms of the 3000.
  EXPECT_EQ(LastAtom(), (std::vector<int32_t>{4, 0, 0, 3000, 2000, 2, 0}));
}

// Keeps the callback instead of running it, so a test decides when, and on which thread, the
// inference completes.
class FakeInference : public mf_services::ml::Inference {
 public:
  // The base only keeps these; the fake never reaches the ML service.
  FakeInference()
      : Inference(*reinterpret_cast<const vek::ml::ModelConfig*>(config_storage),
                  *reinterpret_cast<mf_services::ml::MlService*>(service_storage)) {}
  // Static storage, so that it exists before the base constructor takes references to it.
  alignas(vek::ml::ModelConfig) static inline unsigned char config_storage[sizeof(
      vek::ml::ModelConfig)] = {};
  alignas(mf_services::ml::MlService) static inline unsigned char service_storage[sizeof(
      mf_services::ml::MlService)] = {};
  void DoInvoke(pw::span<const uint8_t>, pw::span<uint8_t>,
                mf_services::ml::MlRequest::Callback&& callback, void* context) override {
    pending = std::move(callback);
    pending_context = context;
  }
  mf_services::ml::MlRequest::Callback pending;
  void* pending_context = nullptr;
};

TEST_F(UsageTest, InferenceResultsArriveOnTheWorker) {
  FakeInference ml;
  std::vector<std::pair<void*, bool>> results;
  int marker = 0;
  {
    VudInference inference(ml, worker_, [&](void* ctx, bool ok) { results.emplace_back(ctx, ok); });
    uint8_t in[4] = {}, out[4] = {};
    EXPECT_TRUE(inference.Invoke(in, out, &marker));
    EXPECT_EQ(inference.in_progress(), 1);
    ml.pending(ml.pending_context, true);
    // The completion above ran on the test thread and only queued the result; the callback runs on
    // the worker.
    Settle();
    EXPECT_EQ(inference.in_progress(), 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], std::make_pair(static_cast<void*>(&marker), true));
  }
  // No worker can take the result: one failure, nothing left in progress.
  VudInference orphan(ml, nullptr, [&](void* ctx, bool ok) { results.emplace_back(ctx, ok); });
  uint8_t in[4] = {}, out[4] = {};
  EXPECT_TRUE(orphan.Invoke(in, out, &marker));
  ml.pending(ml.pending_context, true);
  // No Settle is needed: without a worker the callback runs inside the completion call, and the
  // reported success turns into a failure.
  EXPECT_EQ(orphan.in_progress(), 0);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[1].second);
}

TEST_F(UsageTest, InferenceDestroyedWhileRunningIsFatal) {
  auto destroy_running = [this] {
    FakeInference ml;
    VudInference inference(ml, worker_, nullptr);
    uint8_t in[1] = {};
    uint8_t out[1] = {};
    inference.Invoke(in, out, nullptr);
  };
  // The body runs in a child process, so the crash leaves this one intact. The pattern matches the
  // failed condition's text in the check's message.
  EXPECT_DEATH(destroy_running(), "inferences_in_progress_");
}

// The report timer: one atom per 15-minute window, each covering its window.
TEST_F(UsageTest, TheReportComesEveryFifteenMinutes) {
  constexpr uint64_t kTicksPerSecond = 32768;
  telemetry::SensorUsageLogger logger(4, 0);
  logger.set_worker(worker_);
  ASSERT_EQ(logger.Init(), vud::kErrNone);
  logger.LogSensorEnable();
  // Stops one second short of the 15 minutes, which are 29,491,200 ticks.
  AdvanceTicks(15 * 60 * kTicksPerSecond - kTicksPerSecond);
  Settle();
  EXPECT_TRUE(sender_.atoms.empty());
  // The ten extra ticks are about 0.3 ms, which the division to whole milliseconds drops.
  AdvanceTicks(kTicksPerSecond + 10);
  Settle();
  ASSERT_EQ(sender_.atoms.size(), 1u);
  EXPECT_EQ(LastAtom(), (std::vector<int32_t>{4, 0, 0, 900000, 900000, 1, 0}));
  AdvanceTicks(15 * 60 * kTicksPerSecond);
  Settle();
  ASSERT_EQ(sender_.atoms.size(), 2u);
  EXPECT_EQ(LastAtom(), (std::vector<int32_t>{4, 0, 0, 900000, 900000, 0, 0}));
}

}  // namespace
}  // namespace vek::sensors
