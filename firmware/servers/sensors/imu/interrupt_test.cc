#include <cstdint>
#include <functional>
#include <vector>

#include "gtest/gtest.h"
#include "testing/imu_sim_fixture.h"
#include "vek/sensors/imu/interrupt.h"
#include "vud/testing/vud_test_env.h"

namespace vek::sensors::imu::testing {
namespace {

// The watermark pin on the framework's interrupt manager, its work on a
// worker that runs only when the test says so: edges come faster than the
// work runs, on the test's clock.
class ImuInterruptTest : public ImuSimFixture {
 protected:
  void SetUp() override {
    SetUpBus();
    held_ = refcount::AdoptRef(new vud::VudQueueWorker(
        refcount::AdoptRef<vud::VudWorkerStatLogger>(new vud::VudDefaultWorkerStatLogger())));
    ASSERT_EQ(held_->Init("held"), vud::kErrNone);
    pin_.SetWorker(refcount::reffed_ptr<vud::VudWorker>(held_.get(), refcount::kAddRef));
    ASSERT_EQ(pin_.Init(node_.get()), vud::kErrNone);
    ASSERT_EQ(pin_.Enable([this](uint64_t t) {
      runs_.push_back(t);
      if (on_run_) on_run_();
    }),
              vud::kErrNone);
  }
  void TearDown() override {
    pin_.Disable();
    held_->ClearRemainingWork();
    held_->Deinit();
    held_ = nullptr;
    TearDownAll();
  }

  // The chip asserts the watermark line (active low).
  void Edge() { int1_.Fire(pw::digital_io::State::kInactive); }
  // Runs what the worker holds; the number of items run.
  int RunHeld() {
    int n = 0;
    while (held_->ProcessHeadWorkItem()) ++n;
    return n;
  }
  static uint64_t PoolInUse() { return vud::testing::StatU64("work_stat", 0, "pool_alloc_count"); }

  VudInterrupt pin_{"intr_id_1"};
  refcount::reffed_ptr<vud::VudQueueWorker> held_;
  std::vector<uint64_t> runs_;
  std::function<void()> on_run_;
};

TEST_F(ImuInterruptTest, EdgesFasterThanTheWorkShareOneWorkItem) {
  const uint64_t in_use = PoolInUse();
  const uint32_t coalesced = ImuMetricValue("intr_coalesced");
  const uint64_t first = NowNs();
  // More edges than the framework has work items.
  for (int i = 0; i < 500; ++i) {
    Edge();
    AdvanceTicks(1);
  }
  EXPECT_EQ(PoolInUse(), in_use + 1);
  EXPECT_EQ(ImuMetricValue("intr_coalesced"), coalesced + 499);
  EXPECT_EQ(RunHeld(), 1);
  ASSERT_EQ(runs_.size(), 1u);
  EXPECT_EQ(runs_[0], first);  // the time the line was first asserted
  EXPECT_EQ(PoolInUse(), in_use);
  // Once run, the next edge is queued again.
  const uint64_t next = NowNs();
  Edge();
  EXPECT_EQ(RunHeld(), 1);
  ASSERT_EQ(runs_.size(), 2u);
  EXPECT_EQ(runs_[1], next);
}

TEST_F(ImuInterruptTest, AnEdgeDuringTheHandlerGetsARunOfItsOwn) {
  // As the FIFO re-arms its line from the handler.
  on_run_ = [this] {
    if (runs_.size() == 1) Edge();
  };
  Edge();
  EXPECT_EQ(RunHeld(), 2);
  EXPECT_EQ(runs_.size(), 2u);
}

TEST_F(ImuInterruptTest, AnEdgeThePoolCannotTakeLeavesThePinOpen) {
  std::vector<vud::VudWork*> all = vud::testing::TakeAllWorkItems();
  const uint32_t failed = ImuMetricValue("enqueue_intr_failed");
  Edge();
  EXPECT_EQ(ImuMetricValue("enqueue_intr_failed"), failed + 1);
  EXPECT_FALSE(pin_.queued());
  vud::testing::ReturnWorkItems(all);
  Edge();
  EXPECT_EQ(RunHeld(), 1);
  EXPECT_EQ(runs_.size(), 1u);
}

}  // namespace
}  // namespace vek::sensors::imu::testing
