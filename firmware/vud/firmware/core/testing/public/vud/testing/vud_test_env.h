#pragma once

// Test environment of the sensor framework on the host: a running kernel,
// the framework's managers, thread options for workers, and time driven by
// the test (the virtual clock and the kernel tick together).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "pw_thread_freertos/context.h"
#include "pw_thread_freertos/options.h"
#include "vud/vud_thread.h"
#include "vud/vud_work.h"

namespace vud::testing {

// Makes the framework's heap refuse every allocation after the next `n`
// (n < 0: never refuse).
void FailAllocationsAfter(int n);
inline void StopFailingAllocations() { FailAllocationsAfter(-1); }

// Reads a column of row `row` of statistics table `table`.
uint64_t StatU64(const char* table, int row, const char* column);
std::string StatString(const char* table, int row, const char* column);
uint32_t StatRowCount(const char* table);

// Takes every free work item of the pool (as an interrupt would, so none
// comes from the heap), and gives them back.
std::vector<VudWork*> TakeAllWorkItems();
void ReturnWorkItems(std::vector<VudWork*>& items);

class VudTestEnv : public ::testing::Test {
 protected:
  VudTestEnv();
  ~VudTestEnv() override;

  void SetUp() override;
  void TearDown() override;

  // Attributes for one more thread (each comes with its own static context).
  VudThreadAttributes* NewThreadAttrs(const char* name = "vud_test");
  // A started thread worker.
  refcount::reffed_ptr<VudThreadWorker> NewWorker(const char* name);

  // Lets every task run until all are blocked.
  static void Settle();
  // Moves the virtual clock and the kernel tick forward together; due timers
  // fire and every task settles at each millisecond.
  void AdvanceMs(uint32_t ms);
  // Moves only the virtual clock (steady ticks).
  static void AdvanceTicks(uint64_t ticks);

  bool init_managers_ = true;

 private:
  struct ThreadSlot {
    pw::thread::freertos::StaticContextWithStack<1024> context;
    pw::thread::freertos::Options options;
    VudThreadAttributes attrs;
  };

  vek::freertos::test::SchedulerThread scheduler_;
  std::vector<std::unique_ptr<ThreadSlot>> slots_;
  uint64_t elapsed_ms_ = 0;
};

// The environment with the AP power manager running.
class VudPowerMgrTestEnv : public VudTestEnv {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace vud::testing
