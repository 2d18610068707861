#pragma once

// The process's one reporter of vendor atoms to the platform's statistics
// service. Until the service is reachable (which on a booting system takes a
// while) atoms are buffered, at most 50, the oldest dropped first; a worker
// looks for the service every 10 s, flushes the buffer in order once found,
// and from then on atoms are reported directly.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "aidl/android/frameworks/stats/IStats.h"
#include "pw_chrono_stl/time_source.h"

namespace mcu_supervisord {

using ::aidl::android::frameworks::stats::IStats;
using ::aidl::android::frameworks::stats::VendorAtom;

// The statistics service. Without waiting: empty unless "sys.boot_completed"
// is "1"; then the declared service without waiting for it. With waiting:
// boot completion (up to 300 s), then the declared service.
std::shared_ptr<IStats> GetStatsService(bool wait);

namespace base_stats_helper {

class BaseStatsHelper {
 public:
  virtual ~BaseStatsHelper() = default;
  virtual bool WaitForServiceAndReportVendorAtom(const VendorAtom& atom) = 0;
  virtual bool ReportVendorAtom(const VendorAtom& atom) = 0;
};

}  // namespace base_stats_helper

class StatsHelper final : public base_stats_helper::BaseStatsHelper {
 public:
  static constexpr size_t kMaxBufferedAtoms = 50;
  static constexpr std::chrono::seconds kRetryPeriod{10};

  // `get_service` replaces GetStatsService(false) (tests).
  explicit StatsHelper(std::function<std::shared_ptr<IStats>()> get_service = nullptr);
  ~StatsHelper() override;
  StatsHelper(const StatsHelper&) = delete;
  StatsHelper& operator=(const StatsHelper&) = delete;

  // Starting it twice ends the process.
  void StartWorkerThreadInBackground();

  bool WaitForServiceAndReportVendorAtom(const VendorAtom& atom) override;
  bool ReportVendorAtom(const VendorAtom& atom) override;

 private:
  void ConnectToStatsServiceAndFlushBuffer();
  bool Report(const std::shared_ptr<IStats>& service, const VendorAtom& atom,
              const char* failure_format);

  std::function<std::shared_ptr<IStats>()> get_service_;
  std::mutex buffer_mutex_;
  std::optional<std::deque<VendorAtom>> buffer_{std::deque<VendorAtom>()};
  std::atomic<bool> stop_{false};
  std::mutex thread_mutex_;
  std::optional<std::thread> worker_;
  std::mutex wait_mutex_;  // for the worker's sleep, woken by the destructor
  pw::chrono::stl::ConditionVariable wait_cv_;
  std::shared_ptr<IStats> service_;
};

}  // namespace mcu_supervisord

namespace android::zandrel::metrics {

// Atoms of 1 to 4 integer values, each the int member of its value.
class VekAtoms {
 public:
  static ::aidl::android::frameworks::stats::VendorAtom createVendorAtom(
      int32_t atom_id, const std::string& reverse_domain_name, int32_t v1);
  static ::aidl::android::frameworks::stats::VendorAtom createVendorAtom(
      int32_t atom_id, const std::string& reverse_domain_name, int32_t v1, int32_t v2);
  static ::aidl::android::frameworks::stats::VendorAtom createVendorAtom(
      int32_t atom_id, const std::string& reverse_domain_name, int32_t v1, int32_t v2, int32_t v3);
  static ::aidl::android::frameworks::stats::VendorAtom createVendorAtom(
      int32_t atom_id, const std::string& reverse_domain_name, int32_t v1, int32_t v2, int32_t v3,
      int32_t v4);
};

}  // namespace android::zandrel::metrics
