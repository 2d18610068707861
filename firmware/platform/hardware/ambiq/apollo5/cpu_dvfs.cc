/*
 * Switches the CPU between its two performance modes according to a bit mask of clients that want
 * the boost. A CpuDvfsClient takes a bit index when constructed, and its nested locks reach the
 * manager as one vote. The first vote selects the fast mode and notes the time; the release that
 * empties the mask selects the slow mode and adds the elapsed time to the metric. Votes change
 * under a mutex, so they belong in task context.
 */
#include "hardware/ambiq/apollo5/cpu_dvfs.h"

#include <limits>
#include <mutex>

#include "am_hal_pwrctrl.h"
#include "am_hal_status.h"
#include "pw_assert/check.h"
#include "pw_metric/metric.h"
#include "vek/chrono/steady_clock.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

pw::metric::TypedMetric<float>& TimeBoostedMetric() {
  static PW_METRIC_GROUP_GLOBAL(group, "cpu_dvfs");
  static PW_METRIC(group, time_boosted, "time_boosted", 0.0f);
  return time_boosted;
}

uint64_t Now() {
  return static_cast<uint64_t>(chrono::SteadyClock::now().time_since_epoch().count());
}

}  // namespace

uint32_t CpuDvfsManager::RegisterClient(const char* name) {
  PW_CHECK_PTR_NE(name, nullptr);
  std::lock_guard lock(lock_);
  PW_CHECK_UINT_NE(allocated_clients_mask_, std::numeric_limits<uint32_t>::max());
  // Picks the lowest free bit: with clients 0, 1 and 3 taken the result is 2. The check above
  // keeps the argument from being 0, for which __builtin_ctz is undefined.
  const uint32_t index = static_cast<uint32_t>(__builtin_ctz(~allocated_clients_mask_));
  allocated_clients_mask_ |= 1u << index;
  client_names_[index] = name;
  return index;
}

void CpuDvfsManager::AcquireBoost(uint32_t index) {
  PW_CHECK_INT_LT(index, kMaxNumClients);
  std::lock_guard lock(mutex_);
  // Only the first vote changes the mode; later ones just set their bit, so the start time stays
  // that of the whole boosted period.
  if (active_clients_mask_ == 0) {
    boost_start_ = Now();
    const uint32_t status =
        am_hal_pwrctrl_mcu_mode_select(AM_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE);
    PW_CHECK_UINT_EQ(status, AM_HAL_STATUS_SUCCESS);
  }
  active_clients_mask_ |= 1u << index;
}

void CpuDvfsManager::ReleaseBoost(uint32_t index) {
  PW_CHECK_INT_LT(index, kMaxNumClients);
  std::lock_guard lock(mutex_);
  active_clients_mask_ &= ~(1u << index);
  if (active_clients_mask_ != 0) return;
  const uint32_t status = am_hal_pwrctrl_mcu_mode_select(AM_HAL_PWRCTRL_MCU_MODE_LOW_POWER);
  PW_CHECK_UINT_EQ(status, AM_HAL_STATUS_SUCCESS);
  // A release with no boost under way finds no start time and adds nothing.
  if (boost_start_.has_value()) {
    // Steady ticks become seconds: 49152 ticks add 1.5.
    time_boosted_ += static_cast<float>(Now() - *boost_start_) * (1.0f / 32768.0f);
    TimeBoostedMetric().Set(time_boosted_);
    boost_start_.reset();
  }
}

uint32_t CpuDvfsManager::ActiveClientMask() {
  std::lock_guard lock(mutex_);
  return active_clients_mask_;
}

uint32_t CpuDvfsManager::AllocatedClientMask() {
  std::lock_guard lock(mutex_);
  return allocated_clients_mask_;
}

const char* CpuDvfsManager::ClientName(uint32_t index) {
  PW_CHECK_INT_LT(index, kMaxNumClients);
  std::lock_guard lock(lock_);
  return client_names_[index];
}

float CpuDvfsManager::TimeBoosted() {
  std::lock_guard lock(mutex_);
  return time_boosted_;
}

CpuDvfsClient::CpuDvfsClient(const char* name, CpuDvfsManager& manager)
    : name_(name), manager_(manager), index_(manager.RegisterClient(name)) {}

void CpuDvfsClient::DoLockOperation(Operation operation) {
  std::lock_guard lock(mutex_);
  if (operation == Operation::kLock) {
    // Only the outermost lock votes; nested ones just raise the count.
    if (hold_count_++ == 0) manager_.AcquireBoost(index_);
    return;
  }
  if (hold_count_ > 0) --hold_count_;
  if (hold_count_ == 0) manager_.ReleaseBoost(index_);
}

}  // namespace vek::hardware::ambiq::apollo5
